// Frameless windows under the suite's X server: which border region a point
// falls in, the cursor it shows, and how a press and drag there resizes or
// moves the window. Presses and drags are sent to the window as the X server
// would deliver them; the window is made the active one right before each,
// since on a shared server without window manager another test's window may
// hold the activation.

#include <QCursor>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>

#include <memory>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/FramelessHelper.h"

namespace {

const QRect kStart(100, 120, 400, 300);

struct Window {
    QWidget widget;
    FramelessHelper* helper;

    Window() : helper(new FramelessHelper(&widget))
    {
        widget.setMinimumSize(200, 150);
        widget.setGeometry(kStart);
        widget.show();
    }

    // Waits until the X server has placed the window where it was asked.
    bool settle(const QRect& geometry = kStart)
    {
        return QTest::qWaitForWindowExposed(&widget) &&
               QTest::qWaitFor([&] { return widget.frameGeometry() == geometry; }, 60000);
    }

    // Frame-relative point to global.
    QPoint at(int x, int y) const { return widget.frameGeometry().topLeft() + QPoint(x, y); }

    bool send(QObject* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons, bool activate = true)
    {
        if (activate)
            QApplication::setActiveWindow(&widget);
        QWidget* w = qobject_cast<QWidget*>(target);
        QMouseEvent event(type, w->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // Plain widgets ignore mouse events (which then go on to the
        // parent): the event stays accepted only when a filter took it.
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    bool press(QPoint global, bool activate = true)
    {
        return send(&widget, QEvent::MouseButtonPress, global, Qt::LeftButton, activate);
    }
    void moveTo(QPoint global) { send(&widget, QEvent::MouseMove, global, Qt::LeftButton); }
    void release(QPoint global) { send(&widget, QEvent::MouseButtonRelease, global, Qt::NoButton); }

    Qt::CursorShape cursor() const { return widget.cursor().shape(); }
};

// A window whose cursor was never set, or unset, reports the arrow.
constexpr Qt::CursorShape kNone = Qt::ArrowCursor;

}  // namespace

class FramelessHelperTest : public QObject {
    Q_OBJECT

private slots:
    void borderRegions()
    {
        // Points relative to the 400 x 300 frame; the drag goes 10 px right
        // and 10 px down. Each resize moves the edges of the pressed region.
        struct Case {
            const char* name;
            QPoint press;
            Qt::CursorShape cursor;
            QRect after;  // window geometry after the drag
        };
        const int x = kStart.x(), y = kStart.y();
        const Case cases[] = {
            {"top-left corner", {3, 3}, Qt::SizeFDiagCursor, {x + 13, y + 13, 387, 287}},
            {"top-right corner", {397, 1}, Qt::SizeBDiagCursor, {x, y + 11, 407, 289}},
            {"bottom-left corner", {0, 299}, Qt::SizeBDiagCursor, {x + 10, y, 390, 309}},
            {"bottom-right corner", {398, 296}, Qt::SizeFDiagCursor, {x, y, 408, 306}},
            {"left edge", {4, 150}, Qt::SizeHorCursor, {x + 14, y, 386, 300}},
            {"right edge", {399, 150}, Qt::SizeHorCursor, {x, y, 409, 300}},
            {"top edge", {200, 0}, Qt::SizeVerCursor, {x, y + 10, 400, 290}},
            {"bottom edge", {200, 295}, Qt::SizeVerCursor, {x, y, 400, 305}},
            {"inside", {5, 5}, kNone, kStart},
            {"inside the bottom-right", {394, 294}, kNone, kStart},
        };
        for (const Case& c : cases) {
            Window w;
            QVERIFY(w.settle());
            const QPoint press = w.at(c.press.x(), c.press.y());
            const bool taken = w.press(press);
            QVERIFY2(w.cursor() == c.cursor, c.name);
            QVERIFY2(taken == (c.cursor != kNone), c.name);
            w.moveTo(press + QPoint(10, 10));
            w.release(press + QPoint(10, 10));
            QVERIFY2(w.widget.frameGeometry() == c.after, qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                                                         .arg(QLatin1String(c.name))
                                                                         .arg(w.widget.x())
                                                                         .arg(w.widget.y())
                                                                         .arg(w.widget.width())
                                                                         .arg(w.widget.height())));
        }
    }

    void leftBorderDraggedRightKeepsTheRightEdge()
    {
        Window w;
        QVERIFY(w.settle());
        const int right = w.widget.frameGeometry().right();
        QVERIFY(w.press(w.at(0, 150)));
        w.moveTo(w.at(0, 150) + QPoint(40, 0));
        w.release(w.at(0, 150));
        QCOMPARE(w.widget.frameGeometry().left(), kStart.left() + 40);
        QCOMPARE(w.widget.frameGeometry().right(), right);
    }

    void tooSmallIsRefused()
    {
        Window w;
        QVERIFY(w.settle());
        const QPoint press = w.at(399, 150);
        QVERIFY(w.press(press));
        w.moveTo(w.at(150, 150));  // 150 wide: below the minimum width of 200
        QCOMPARE(w.widget.frameGeometry(), kStart);
        w.moveTo(w.at(250, 150));  // the same drag goes on
        QCOMPARE(w.widget.frameGeometry(), QRect(kStart.topLeft(), QSize(250, 300)));
        w.release(w.at(250, 150));
        // Nor narrower than both side borders, whatever the minimum.
        w.widget.setMinimumSize(0, 0);
        const QPoint left = w.at(0, 150);
        QVERIFY(w.press(left));
        w.moveTo(left + QPoint(245, 0));
        QCOMPARE(w.widget.width(), 250);
        w.moveTo(left + QPoint(239, 0));
        QCOMPARE(w.widget.width(), 11);
        w.release(left);
    }

    void noResizeWhileInactiveOrMaximized()
    {
        Window w;
        QVERIFY(w.settle());
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!w.press(w.at(3, 3), false));
        QCOMPARE(w.cursor(), kNone);
        w.moveTo(w.at(40, 40));
        QCOMPARE(w.widget.frameGeometry(), kStart);

        auto* maximize = new QPushButton(&w.widget);
        auto* restore = new QPushButton(&w.widget);
        w.helper->setMaximizeButton(maximize, false);
        w.helper->setRestoreButton(restore, false);
        QVERIFY(!maximize->isHidden());
        QVERIFY(restore->isHidden());
        w.widget.setWindowState(Qt::WindowMaximized);
        QVERIFY(maximize->isHidden());
        QVERIFY(!restore->isHidden());
        const QPoint corner = w.at(1, 1);
        QVERIFY(!w.press(corner));
        QCOMPARE(w.cursor(), kNone);
        const QRect maximized = w.widget.frameGeometry();
        w.moveTo(corner + QPoint(40, 40));
        QCOMPARE(w.widget.frameGeometry(), maximized);
    }

    void restingOnTheBorderShowsTheCursor()
    {
        // The pointer itself this time: the timer reads it. Another test on
        // the same server may move it, so it is put back until the cursor
        // shows.
        Window w;
        QVERIFY(w.settle());
        const QPoint corner = w.at(3, 3);
        const QPoint before = QCursor::pos();
        const auto putBack = qScopeGuard([before] { QCursor::setPos(before); });
        QElapsedTimer guard;
        guard.start();
        while (w.cursor() != Qt::SizeFDiagCursor && guard.elapsed() < 60000) {
            QApplication::setActiveWindow(&w.widget);
            QCursor::setPos(corner);
            QTest::qWait(50);
        }
        QCOMPARE(w.cursor(), Qt::SizeFDiagCursor);
        while (w.cursor() != kNone && guard.elapsed() < 120000) {
            QApplication::setActiveWindow(&w.widget);
            QCursor::setPos(w.at(200, 150));
            QTest::qWait(50);
        }
        QCOMPARE(w.cursor(), kNone);
    }

    void dragWidgetMovesTheWindow()
    {
        Window w;
        auto* title = new QWidget(&w.widget);
        title->setGeometry(0, 0, 400, 34);
        title->show();
        w.helper->addDragWidget(title);
        w.helper->addDragWidget(title);  // once is enough
        QVERIFY(w.settle());
        const QPoint grab = w.at(120, 20);
        QVERIFY(w.send(title, QEvent::MouseButtonPress, grab, Qt::LeftButton));
        QVERIFY(w.send(title, QEvent::MouseMove, grab + QPoint(-30, 45), Qt::LeftButton));
        QVERIFY(w.send(title, QEvent::MouseButtonRelease, grab + QPoint(-30, 45), Qt::NoButton));
        QCOMPARE(w.widget.frameGeometry(), kStart.translated(-30, 45));
        // As a resize widget too, its border part resizes the window.
        w.helper->addResizeWidget(title);
        QVERIFY(w.send(title, QEvent::MouseButtonPress, w.at(200, 1), Qt::LeftButton));
        QVERIFY(w.send(title, QEvent::MouseMove, w.at(200, -19), Qt::LeftButton));
        QCOMPARE(w.widget.height(), 319);
        QCOMPARE(w.widget.y(), kStart.y() + 45 - 19);
        w.send(title, QEvent::MouseButtonRelease, w.at(200, 1), Qt::NoButton);
    }

    void closeButtonClosesTheWindow()
    {
        Window w;
        QVERIFY(w.widget.windowFlags() & Qt::FramelessWindowHint);
        auto* close = new QPushButton(&w.widget);
        w.helper->setCloseButton(close, false);
        QVERIFY(w.widget.isVisible());
        close->click();
        QVERIFY(!w.widget.isVisible());
    }
};

WIDGETS_TEST_MAIN(FramelessHelperTest)
#include "frameless_helper_test.moc"
