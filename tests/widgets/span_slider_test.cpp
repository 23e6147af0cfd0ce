// The seek bar's three-handle slider: values and their signals, drags and
// keys. Every press and drag point comes from the style's own handle and
// groove rectangles, so the tests hold for any style and slider size.

#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <memory>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/QxtSpanSlider.h"

namespace {

// Reaches the slider's style option, which QSlider keeps protected.
class ProbeSlider : public QxtSpanSlider {
public:
    using QxtSpanSlider::QxtSpanSlider;

    // The style's handle rectangle for a handle standing at value.
    QRect handleRect(int value) const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        opt.sliderPosition = value;
        opt.sliderValue = value;
        opt.tickPosition = NoTicks;
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }

    int maximumDragDistance() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->pixelMetric(QStyle::PM_MaximumDragDistance, &opt, this);
    }
};

// Mouse events go straight to the slider: the pointer of the shared X
// server is left alone, so parallel tests cannot move it under us.
void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses the handle standing at `from` and drags it by the pixel distance
// between the handle rectangles of `from` and `to`; releases unless told not to.
void drag(ProbeSlider& s, int from, int to, bool release = true)
{
    const QPoint press = s.handleRect(from).center();
    const QPoint shift = s.handleRect(to).topLeft() - s.handleRect(from).topLeft();
    send(&s, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    send(&s, QEvent::MouseMove, press + shift, Qt::NoButton, Qt::LeftButton);
    if (release)
        send(&s, QEvent::MouseButtonRelease, press + shift, Qt::LeftButton, Qt::NoButton);
}

void moveTo(ProbeSlider& s, int pressedAt, int to)
{
    const QPoint press = s.handleRect(pressedAt).center();
    const QPoint shift = s.handleRect(to).topLeft() - s.handleRect(pressedAt).topLeft();
    send(&s, QEvent::MouseMove, press + shift, Qt::NoButton, Qt::LeftButton);
}

void release(ProbeSlider& s)
{
    send(&s, QEvent::MouseButtonRelease, QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
}

std::unique_ptr<ProbeSlider> makeSlider(int lower, int upper, int middle)
{
    auto s = std::make_unique<ProbeSlider>(Qt::Horizontal);
    s->resize(420, 43);
    s->setRange(0, 100);
    s->setSpan(lower, upper);
    s->setMiddleValue(middle);
    return s;
}

// Leftmost column holding the middle handle's picture (its accent colour).
int pictureLeft(QWidget& w)
{
    const QImage image = w.grab().toImage();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == QColor(69, 164, 161))
                return x;
    return -1;
}

}  // namespace

class SpanSliderTest : public QObject {
    Q_OBJECT

private slots:
    void spanIsSortedAndBounded()
    {
        struct Case {
            const char* name;
            int lower, upper;
            int wantLower, wantUpper;
            int lowerSignals, upperSignals, spanSignals;
        };
        // Starting from 0..100 each time.
        const Case cases[] = {
            {"reversed", 80, 20, 20, 80, 1, 1, 1},
            {"out of range", -5, 500, 0, 100, 0, 0, 0},
            {"lower only", 30, 100, 30, 100, 1, 0, 1},
            {"unchanged", 0, 100, 0, 100, 0, 0, 0},
        };
        for (const Case& c : cases) {
            QxtSpanSlider s;
            s.setRange(0, 100);
            QSignalSpy lower(&s, &QxtSpanSlider::lowerValueChanged);
            QSignalSpy upper(&s, &QxtSpanSlider::upperValueChanged);
            QSignalSpy span(&s, &QxtSpanSlider::spanChanged);
            s.setSpan(c.lower, c.upper);
            QVERIFY2(s.lowerValue() == c.wantLower && s.upperValue() == c.wantUpper, c.name);
            QVERIFY2(lower.size() == c.lowerSignals && upper.size() == c.upperSignals && span.size() == c.spanSignals,
                     c.name);
        }
        QCOMPARE(QString::fromLatin1(qxtVersion()), QStringLiteral("0.7.0"));
    }

    void rangeChangeRebindsSpanOnly()
    {
        QxtSpanSlider s;
        s.setRange(0, 100);
        s.setSpan(10, 100);
        s.setMiddleValue(80);
        QSignalSpy upper(&s, &QxtSpanSlider::upperValueChanged);
        QSignalSpy span(&s, &QxtSpanSlider::spanChanged);
        s.setRange(0, 50);
        QCOMPARE(s.upperValue(), 50);
        QCOMPARE(upper.size(), 1);
        QCOMPARE(upper.at(0).at(0).toInt(), 50);
        QCOMPARE(span.size(), 1);
        QCOMPARE(s.middleValue(), 80);  // the play position is not re-bounded

        QSignalSpy middle(&s, &QxtSpanSlider::middleValueChanged);
        s.setMiddleValue(150);
        QCOMPARE(s.middleValue(), 50);
        s.setMiddleValue(50);
        QCOMPARE(middle.size(), 1);
        QCOMPARE(middle.at(0).at(0).toInt(), 50);
    }

    void drags()
    {
        using H = QxtSpanSlider;
        struct Case {
            const char* name;
            H::HandleMovementMode mode;
            int lower, upper, middle;
            int from;  // value of the pressed handle
            int to;
            int wantLower, wantUpper, wantMiddle;
            int middleReleases;
        };
        const Case cases[] = {
            {"lower inside the span", H::FreeMovement, 20, 60, 90, 20, 35, 35, 60, 90, 0},
            {"upper inside the span", H::FreeMovement, 20, 60, 90, 60, 45, 20, 45, 90, 0},
            // The other handle stays where it was.
            {"lower past upper swaps", H::FreeMovement, 20, 60, 90, 20, 80, 60, 80, 90, 0},
            {"upper past lower swaps", H::FreeMovement, 20, 60, 90, 60, 5, 5, 20, 90, 0},
            {"no crossing stops at upper", H::NoCrossing, 20, 40, 90, 20, 70, 40, 40, 90, 0},
            {"no overlapping stops below upper", H::NoOverlapping, 20, 40, 90, 20, 70, 39, 40, 90, 0},
            {"no overlapping upper", H::NoOverlapping, 20, 40, 90, 40, 0, 20, 21, 90, 0},
            // The middle handle is drawn on top and takes the press; the
            // other two never hold it back.
            {"middle over lower", H::NoCrossing, 30, 60, 30, 30, 75, 30, 60, 75, 1},
            {"middle over upper", H::NoCrossing, 30, 60, 60, 60, 10, 30, 60, 10, 1},
        };
        for (const Case& c : cases) {
            auto s = makeSlider(c.lower, c.upper, c.middle);
            s->setHandleMovementMode(c.mode);
            QSignalSpy released(s.get(), &QxtSpanSlider::sliderMiddleHandleReleased);
            drag(*s, c.from, c.to);
            const QString got = QStringLiteral("%1: %2 %3 %4")
                                    .arg(QLatin1String(c.name))
                                    .arg(s->lowerValue())
                                    .arg(s->upperValue())
                                    .arg(s->middleValue());
            QVERIFY2(s->lowerValue() == c.wantLower, qPrintable(got));
            QVERIFY2(s->upperValue() == c.wantUpper, qPrintable(got));
            QVERIFY2(s->middleValue() == c.wantMiddle, qPrintable(got));
            QVERIFY2(released.size() == c.middleReleases, qPrintable(got));
            QVERIFY(!s->isSliderDown());
        }
    }

    void swappedHandleKeepsFollowingTheCursor()
    {
        auto s = makeSlider(20, 60, 90);
        QSignalSpy pressed(s.get(), QOverload<QxtSpanSlider::SpanHandle>::of(&QxtSpanSlider::sliderPressed));
        drag(*s, 20, 80, false);
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.at(0).at(0).value<QxtSpanSlider::SpanHandle>(), QxtSpanSlider::LowerHandle);
        QCOMPARE(s->lowerValue(), 60);
        QCOMPARE(s->upperValue(), 80);
        moveTo(*s, 20, 70);  // the dragged handle is now the upper one
        QCOMPARE(s->lowerValue(), 60);
        QCOMPARE(s->upperValue(), 70);
        moveTo(*s, 20, 40);  // and crosses back
        QCOMPARE(s->lowerValue(), 40);
        QCOMPARE(s->upperValue(), 60);
        release(*s);
        QCOMPARE(s->lowerValue(), 40);
        QCOMPARE(s->upperValue(), 60);
    }

    void withoutTrackingValuesCommitOnRelease()
    {
        auto s = makeSlider(20, 60, 90);
        s->setTracking(false);
        QSignalSpy lowerPos(s.get(), &QxtSpanSlider::lowerPositionChanged);
        drag(*s, 20, 35, false);
        QCOMPARE(s->lowerPosition(), 35);
        QCOMPARE(s->lowerValue(), 20);
        QCOMPARE(lowerPos.size(), 1);
        release(*s);
        QCOMPARE(s->lowerValue(), 35);
    }

    void farAwayCursorReturnsTheHandle()
    {
        auto s = makeSlider(20, 60, 90);
        // A style that has a maximum drag distance (Fusion has none).
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        QVERIFY(windows);
        s->setStyle(windows.get());
        const int m = s->maximumDragDistance();
        QVERIFY(m >= 0);
        const QPoint press = s->handleRect(20).center();
        send(s.get(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        moveTo(*s, 20, 40);
        QCOMPARE(s->lowerValue(), 40);
        const QPoint far(s->handleRect(40).center().x(), s->height() + m + 5);
        send(s.get(), QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(s->lowerValue(), 20);
        const QPoint near(s->handleRect(40).center().x(), s->height() + m - 1);
        send(s.get(), QEvent::MouseMove, near, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(s->lowerValue(), 40);
        release(*s);
        s->setStyle(nullptr);
    }

    void emptyRangeIgnoresPresses()
    {
        auto s = makeSlider(0, 0, 0);
        s->setRange(10, 10);
        QSignalSpy pressed(s.get(), QOverload<QxtSpanSlider::SpanHandle>::of(&QxtSpanSlider::sliderPressed));
        drag(*s, 10, 10);
        QCOMPARE(pressed.size(), 0);
        QVERIFY(!s->isSliderDown());
        // A press on the groove away from the handles moves nothing either.
        s->setRange(0, 100);
        s->setSpan(0, 10);
        s->setMiddleValue(5);
        const QPoint groove = s->handleRect(70).center();
        send(s.get(), QEvent::MouseButtonPress, groove, Qt::LeftButton, Qt::LeftButton);
        send(s.get(), QEvent::MouseMove, groove + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
        release(*s);
        QCOMPARE(pressed.size(), 0);
        QCOMPARE(s->lowerValue(), 0);
        QCOMPARE(s->upperValue(), 10);
    }

    void keysMoveTheLowerAndUpperHandles()
    {
        struct Case {
            Qt::Key key;
            int wantLower, wantUpper;
        };
        // Horizontal, lower handle main, from 40..60 with single step 3.
        const Case horizontal[] = {{Qt::Key_Left, 37, 60}, {Qt::Key_Right, 43, 60}, {Qt::Key_Up, 40, 63},
                                   {Qt::Key_Down, 40, 57}, {Qt::Key_Home, 0, 60},   {Qt::Key_End, 40, 100}};
        for (const Case& c : horizontal) {
            auto s = makeSlider(40, 60, 50);
            s->setSingleStep(3);
            QTest::keyClick(s.get(), c.key);
            QVERIFY2(s->lowerValue() == c.wantLower && s->upperValue() == c.wantUpper,
                     qPrintable(QStringLiteral("%1: %2 %3").arg(c.key).arg(s->lowerValue()).arg(s->upperValue())));
            QCOMPARE(s->middleValue(), 50);  // the middle handle has no keys
        }

        // After a crossing drag the upper handle is main: the arrows follow
        // it, while Home and End still move the lower and the upper handle.
        const Case swapped[] = {
            {Qt::Key_Left, 60, 77}, {Qt::Key_Up, 63, 80}, {Qt::Key_Home, 0, 80}, {Qt::Key_End, 60, 100}};
        for (const Case& c : swapped) {
            auto s = makeSlider(20, 60, 90);
            drag(*s, 20, 80);
            s->setSingleStep(3);
            QTest::keyClick(s.get(), c.key);
            QVERIFY2(
                s->lowerValue() == c.wantLower && s->upperValue() == c.wantUpper,
                qPrintable(QStringLiteral("swapped %1: %2 %3").arg(c.key).arg(s->lowerValue()).arg(s->upperValue())));
        }

        // Inverted appearance turns Left and Right round; inverted controls Up and Down.
        auto s = makeSlider(40, 60, 50);
        s->setInvertedAppearance(true);
        QTest::keyClick(s.get(), Qt::Key_Left);
        QCOMPARE(s->lowerValue(), 41);
        s->setInvertedControls(true);
        QTest::keyClick(s.get(), Qt::Key_Up);
        QCOMPARE(s->upperValue(), 59);

        // Vertical: Up and Down move the main (lower) handle.
        ProbeSlider v(Qt::Vertical);
        v.setRange(0, 100);
        v.setSpan(40, 60);
        QTest::keyClick(&v, Qt::Key_Up);
        QCOMPARE(v.lowerValue(), 41);
        QTest::keyClick(&v, Qt::Key_Right);
        QCOMPARE(v.upperValue(), 61);
    }

    void middleHandleLeansAwayFromTheSpanEnd()
    {
        struct Case {
            int middle;
            int valuetype;  // -1: none given
            int shift;
        };
        const Case cases[] = {{25, 1, -4}, {25, 0, +4}, {75, 1, -4}, {75, 0, +4}, {25, -1, -4}, {75, -1, 0}};
        for (const Case& c : cases) {
            auto s = makeSlider(10, 90, 0);
            if (c.valuetype >= 0)
                s->setMiddleValue(c.middle, c.valuetype);
            else
                s->setMiddleValue(c.middle);
            QCOMPARE(pictureLeft(*s), s->handleRect(c.middle).left() + c.shift);
        }
    }

    void seekBarOnScreen()
    {
        QWidget window;
        window.setStyleSheet(QStringLiteral("background-color:#2a2b2b;"));
        window.resize(600, 80);
        auto* s = new ProbeSlider(Qt::Horizontal, &window);
        s->setGeometry(20, 20, 560, 43);
        s->setRange(0, 100);
        s->setSpan(20, 70);
        s->setMiddleValue(45, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // As the X server shows it, once the slider has painted.
        QImage shot;
        auto painted = [&] {
            shot = widgets_test::grabScreen(window);
            return shot.pixelColor(s->geometry().topLeft() + QPoint(s->handleRect(20).left() + 2, 10)) ==
                   QColor(QStringLiteral("#bababa"));
        };
        QVERIFY(QTest::qWaitFor(painted, 60000));
        QVERIFY(shot.save(widgets_test::screenshotPath(QStringLiteral("seek_bar.png"))));
        // The span between the two handles, the upper handle, the play position.
        const QPoint origin = s->geometry().topLeft();
        const int spanRow = QRect(s->handleRect(20).center(), s->handleRect(70).center()).center().y();
        QCOMPARE(shot.pixelColor(origin + QPoint(s->handleRect(35).center().x(), spanRow)), QColor(46, 102, 99));
        QCOMPARE(shot.pixelColor(origin + QPoint(s->handleRect(70).left() + 5, 12)), QColor(QStringLiteral("#bababa")));
        QCOMPARE(shot.pixelColor(origin + QPoint(s->handleRect(45).left() - 4, s->handleRect(45).top())),
                 QColor(69, 164, 161));
    }
};

WIDGETS_TEST_MAIN(SpanSliderTest)
#include "span_slider_test.moc"
