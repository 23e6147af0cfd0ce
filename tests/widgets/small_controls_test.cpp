// The small controls of the editor and live forms: the bounding spin box,
// the line edit that reports Return and selects on focus, the direction
// indicator, the home page picture and the busy bar.

#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/LineEditUserControl.h"
#include "widgets/QScrollLabel.h"
#include "widgets/QSpinBoxControl.h"
#include "widgets/QWidgetHomePage.h"
#include "widgets/WidgetImageAngle.h"

namespace {

// Focus changes are sent to the control itself: the tests may share one X
// server without a window manager, where another test's window can hold the
// activation, so a window of ours is not reliably active.
void focusIn(QWidget* control)
{
    QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(control, &event);
}

void leaveField(QWidget* control)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(control, &event);
}

int blockRightEdge(QScrollLabel& bar)
{
    const QImage image = bar.grab().toImage();
    int right = 0;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 2) == QColor(69, 164, 161))
            right = x + 1;
    return right;
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class SmallControlsTest : public QObject {
    Q_OBJECT

private slots:
    void spinBoxBoundsWhatWasTyped()
    {
        struct Case {
            const char* name;
            QString input;
            bool paste;
            QString editing;  // the field's text before it loses the focus
            int value;        // after it lost the focus
        };
        const Case cases[] = {
            {"typed above the range", QStringLiteral("250"), false, QStringLiteral("250"), 100},
            {"pasted below the range", QStringLiteral("-5"), true, QStringLiteral("-5"), 0},
            {"typed inside the range", QStringLiteral("42"), false, QStringLiteral("42"), 42},
            {"typed upper bound", QStringLiteral("100"), false, QStringLiteral("100"), 100},
            // Not a number: the ordinary spin box rules refuse the letters.
            {"letters", QStringLiteral("abc"), false, QString(), 7},
            {"pasted letters", QStringLiteral("1x"), true, QString(), 7},
        };
        for (const Case& c : cases) {
            QSpinBoxControl control;
            QSpinBoxControl* spin = &control;
            spin->setRange(0, 100);
            spin->setValue(7);
            spin->show();
            QVERIFY(QTest::qWaitForWindowExposed(spin));
            focusIn(spin);
            spin->selectAll();
            QTest::keyClick(spin, Qt::Key_Delete);
            if (c.paste) {
                QGuiApplication::clipboard()->setText(c.input);
                QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
            } else {
                QTest::keyClicks(spin, c.input);
            }
            QVERIFY2(
                spin->findChild<QLineEdit*>()->text() == c.editing,
                qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + spin->findChild<QLineEdit*>()->text()));
            leaveField(spin);
            QVERIFY2(spin->value() == c.value, c.name);
            QCOMPARE(spin->text(), QString::number(c.value));
        }
    }

    void spinBoxWithSuffixKeepsOrdinaryRules()
    {
        QSpinBoxControl spin;
        spin.setRange(0, 100);
        spin.setSuffix(QStringLiteral(" kbps"));
        QString text = QStringLiteral("50 kbps");
        int pos = 0;
        QCOMPARE(spin.validate(text, pos), QValidator::Acceptable);
        text = QStringLiteral("250");
        QCOMPARE(spin.validate(text, pos), QValidator::Intermediate);
        spin.fixup(text);
        QCOMPARE(text, QStringLiteral("100"));
        // In hexadecimal display, text is read in that base.
        spin.setSuffix(QString());
        spin.setDisplayIntegerBase(16);
        text = QStringLiteral("ff");
        QCOMPARE(spin.validate(text, pos), QValidator::Intermediate);
        spin.fixup(text);
        QCOMPARE(text, QStringLiteral("64"));
    }

    void lineEditReportsReturnOnly()
    {
        LineEditUserControl field;
        LineEditUserControl* edit = &field;
        edit->setText(QStringLiteral("/home/user/视频"));
        QSignalSpy enter(edit, &LineEditUserControl::enterDown);
        edit->show();
        QVERIFY(QTest::qWaitForWindowExposed(edit));

        // A click into the field: the focus arrives first, then the press
        // places the cursor; the whole text is selected afterwards.
        focusIn(edit);
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(5, edit->height() / 2));
        QVERIFY(edit->selectedText().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(edit->selectedText(), QStringLiteral("/home/user/视频"), widgets_test::kHangGuardMs);

        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(enter.size(), 1);
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(enter.size(), 2);
        leaveField(edit);
        QCOMPARE(enter.size(), 2);
    }

    void directionIndicatorTurnsClockwise()
    {
        WidgetImageAngle indicator;
        indicator.resize(22, 22);
        // The needle points up at 0 degrees; a positive angle turns it
        // clockwise. Its accent pixels' centroid shows where it points.
        struct Case {
            double angle;
            QPointF direction;
        };
        for (const Case& c : {Case{0, {0, -1}}, Case{90, {1, 0}}, Case{180, {0, 1}}, Case{-90, {-1, 0}}}) {
            indicator.setAngle(c.angle);
            const QImage image = indicator.grab().toImage();
            QPointF sum;
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (near(image.pixelColor(x, y), QColor(69, 164, 161), 50)) {
                        sum += QPointF(x + 0.5, y + 0.5);
                        ++count;
                    }
            QVERIFY(count > 5);
            const QPointF offset = sum / count - QPointF(11, 11);
            // Mostly along the expected direction, at least 2 px out.
            const double along = offset.x() * c.direction.x() + offset.y() * c.direction.y();
            const double across = offset.x() * c.direction.y() - offset.y() * c.direction.x();
            QVERIFY2(along > 2 && qAbs(across) < along / 3,
                     qPrintable(QStringLiteral("%1: %2, %3").arg(c.angle).arg(offset.x()).arg(offset.y())));
        }

        QSignalSpy clicks(&indicator, &WidgetImageAngle::mouseclicked);
        QTest::mouseClick(&indicator, Qt::RightButton);
        QCOMPARE(clicks.size(), 0);
        QTest::mouseClick(&indicator, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);
    }

    void homePageCoversThePage()
    {
        struct Case {
            QSize page;
            QRect picture;
        };
        const Case cases[] = {
            {{1200, 600}, {0, -120, 1200, 840}}, {{500, 700}, {-250, 0, 1000, 700}}, {{1000, 700}, {0, 0, 1000, 700}}};
        for (const Case& c : cases)
            QCOMPARE(QWidgetHomePage::coverRect(c.page, {1000, 700}), c.picture);

        // The drawn picture: the dark centre of its emblem (at 500, 260 in
        // the 1000 x 700 picture) lands where the cover rectangle puts it.
        for (const Case& c : cases) {
            QWidgetHomePage page;
            page.resize(c.page);
            const QImage image = page.grab().toImage();
            const double scale = c.picture.width() / 1000.0;
            const QPoint centre(c.picture.x() + int(500 * scale), c.picture.y() + int(260 * scale));
            QVERIFY(near(image.pixelColor(centre), QColor(30, 30, 30), 25));
            // 70 picture pixels out: the accent ring.
            const QPoint ring(centre.x() + int(101 * scale), centre.y());
            QVERIFY(near(image.pixelColor(ring), QColor(69, 164, 161), 40));
        }
    }

    void busyBarContinuesWhereItStopped()
    {
        QWidget window;
        auto* bar = new QScrollLabel(&window);
        QCOMPARE(bar->minimumSize(), QSize(174, 4));
        QCOMPARE(bar->maximumSize(), QSize(174, 4));
        QCOMPARE(bar->palette().color(QPalette::Window), QColor(25, 25, 25));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        bar->startScrolling();
        QVERIFY(bar->isVisible());
        // The block enters from the left, 6 px per tick.
        QTRY_VERIFY_WITH_TIMEOUT(blockRightEdge(*bar) >= 12, 30000);
        bar->stopScrolling();
        QVERIFY(!bar->isVisible());
        const int stoppedAt = blockRightEdge(*bar);
        QCOMPARE(stoppedAt % 6, 0);
        bar->startScrolling();
        QCOMPARE(blockRightEdge(*bar), stoppedAt);
        // And wraps after a pass: the right edge falls back below 36 + 138.
        QTRY_VERIFY_WITH_TIMEOUT(blockRightEdge(*bar) < stoppedAt, 30000);
        bar->stopScrolling();
    }
};

WIDGETS_TEST_MAIN(SmallControlsTest)
#include "small_controls_test.moc"
