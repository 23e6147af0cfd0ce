/*
 * Adds the frameless flag to a window and drives its resizing and moving from one event filter,
 * installed on the window and on registered widgets. A 400 ms timer polls the global pointer
 * position so that the cursor shape follows the border without any mouse-move events. A left press
 * fixes region and mode and stops the timer. The following moves either resize the window through
 * resize() or move it, until the release restarts the timer.
 */
#include "widgets/FramelessHelper.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "widgets/FramelessHelper_p.h"

FramelessHelperPrivate::FramelessHelperPrivate(QObject* windowObject)
    : QObject(windowObject), window(qobject_cast<QWidget*>(windowObject))
{
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    window->installEventFilter(this);
    timer = new QTimer(this);
    timer->setInterval(400);
    connect(timer, &QTimer::timeout, this, &FramelessHelperPrivate::checkPos);
    timer->start();
}

void FramelessHelperPrivate::updateButtons()
{
    // Exactly one of the restore and maximize buttons stays visible, matching the window's state.
    maximized = window->windowState() & Qt::WindowMaximized;
    if (restoreButton)
        restoreButton->setVisible(maximized);
    if (maxButton)
        maxButton->setVisible(!maximized);
}

void FramelessHelperPrivate::checkPos()
{
    updateRegion(QCursor::pos());
}

void FramelessHelperPrivate::updateRegion(const QPoint& p)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = frame.marginsRemoved(edges);
    // The border band is the frame minus the edge margins. There is no region while the window is
    // maximized or inactive, or when the point lies outside the frame or inside the inner
    // rectangle; the cursor then reverts.
    if ((window->windowState() & Qt::WindowMaximized) || !window->isActiveWindow() || !frame.contains(p) ||
        inner.contains(p)) {
        region = 0;
        window->unsetCursor();
        return;
    }
    const bool above = p.y() < inner.top();
    const bool below = p.y() > inner.bottom();
    // Example with 5-pixel edges: a point left of the inner rectangle and above its top is region
    // 3, top-left.
    if (p.x() < inner.left())
        region = above ? 3 : below ? 5 : 1;
    else if (p.x() > inner.right())
        region = above ? 4 : below ? 6 : 2;
    else
        region = above ? 7 : 8;

    // Indexed by region; opposite corners on the same diagonal share a diagonal cursor.
    static const Qt::CursorShape shapes[] = {Qt::ArrowCursor,     Qt::SizeHorCursor,   Qt::SizeHorCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeVerCursor};
    window->setCursor(shapes[region]);
}

bool FramelessHelperPrivate::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange: updateButtons(); return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || (window->windowState() & Qt::WindowMaximized))
            return false;
        // The press's own position: the pointer may have moved on since.
        updateRegion(mouse->globalPos());
        const bool onWindow = object == window;
        auto* widget = qobject_cast<QWidget*>(object);
        // Resizing starts on the window or on a resize widget. Moving starts only from a drag
        // widget, and only away from the border. Returning true keeps the press from reaching the
        // widget.
        if (region != 0 && (onWindow || resizeWidgets.contains(widget))) {
            pressed = true;
            mode = 1;
            timer->stop();
            return true;
        }
        if (region == 0 && dragWidgets.contains(widget)) {
            pressed = true;
            mode = 2;
            // The press's offset from the window's top-left, kept constant while moving.
            dragOffset = mouse->globalPos() - window->pos();
            timer->stop();
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!pressed)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mode == 2) {
            window->move(mouse->globalPos() - dragOffset);
        } else if (mode == 1) {
            // Moves go to the widget that took the press, so its local position is mapped into
            // window coordinates before resizing.
            QPoint p = mouse->pos();
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget && widget != window)
                p = widget->mapTo(window, p);
            resize(p);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressed || mouse->button() != Qt::LeftButton)
            return false;
        pressed = false;
        mode = 0;
        // Polling resumes, so the cursor shape follows the pointer again.
        timer->start();
        return true;
    }
    default: return false;
    }
}

void FramelessHelperPrivate::resize(QPoint p)
{
    const QSize s = window->size();
    const QPoint o = window->pos();
    QRect r(o, s);
    switch (region) {
    // p is in window coordinates. For the left edge, a pointer at x -10 on a window at x 100 that
    // is 400 wide gives x 90 and width 410. The right and bottom edges take p directly as the new
    // size.
    case 1: r = QRect(o.x() + p.x(), o.y(), s.width() - p.x(), s.height()); break;
    case 2: r = QRect(o.x(), o.y(), p.x(), s.height()); break;
    case 3: r = QRect(o.x() + p.x(), o.y() + p.y(), s.width() - p.x(), s.height() - p.y()); break;
    case 4: r = QRect(o.x(), o.y() + p.y(), p.x(), s.height() - p.y()); break;
    case 5: r = QRect(o.x() + p.x(), o.y(), s.width() - p.x(), p.y()); break;
    case 6: r = QRect(o.x(), o.y(), p.x(), p.y()); break;
    case 7: r = QRect(o.x(), o.y() + p.y(), s.width(), s.height() - p.y()); break;
    case 8: r = QRect(o.x(), o.y(), s.width(), p.y()); break;
    default: return;
    }
    // A size below the window's minimum, or no larger than both edge margins together, is dropped
    // whole and the window stays as it was.
    if (r.height() < window->minimumHeight() || r.width() < window->minimumWidth() ||
        r.width() <= edges.left() + edges.right() || r.height() <= edges.top() + edges.bottom())
        return;
    window->move(r.topLeft());
    window->resize(r.size());
}

FramelessHelper::FramelessHelper(QObject* window) : QObject(window), m_d(new FramelessHelperPrivate(window)) {}

void FramelessHelper::addDragWidget(QWidget* widget)
{
    if (m_d->dragWidgets.contains(widget))
        return;
    m_d->dragWidgets.append(widget);
    // A widget in both lists still gets the filter installed only once.
    if (!m_d->resizeWidgets.contains(widget))
        widget->installEventFilter(m_d);
}

void FramelessHelper::addResizeWidget(QWidget* widget)
{
    if (m_d->resizeWidgets.contains(widget))
        return;
    m_d->resizeWidgets.append(widget);
    if (!m_d->dragWidgets.contains(widget))
        widget->installEventFilter(m_d);
}

namespace {

template <typename Slot>
void connectButton(QWidget* button, QWidget* window, Slot slot)
{
    // Only QAbstractButton subclasses are connected; any other widget is just stored.
    if (auto* clickable = qobject_cast<QAbstractButton*>(button))
        QObject::connect(clickable, &QAbstractButton::clicked, window, slot);
}

}  // namespace

void FramelessHelper::setCloseButton(QWidget* button, bool alsoResize)
{
    m_d->closeButton = button;
    connectButton(button, m_d->window, &QWidget::close);
    if (alsoResize)
        addResizeWidget(button);
}

void FramelessHelper::setMaximizeButton(QWidget* button, bool alsoResize)
{
    m_d->maxButton = button;
    connectButton(button, m_d->window, &QWidget::showMaximized);
    if (alsoResize)
        addResizeWidget(button);
    m_d->updateButtons();
}

void FramelessHelper::setMinimizeButton(QWidget* button, bool alsoResize)
{
    m_d->minButton = button;
    connectButton(button, m_d->window, &QWidget::showMinimized);
    if (alsoResize)
        addResizeWidget(button);
}

void FramelessHelper::setRestoreButton(QWidget* button, bool alsoResize)
{
    m_d->restoreButton = button;
    connectButton(button, m_d->window, &QWidget::showNormal);
    if (alsoResize)
        addResizeWidget(button);
    m_d->updateButtons();
}

void FramelessHelper::setEdgeMargins(const QMargins& margins)
{
    // The edges set both the width of the border band and the smallest size resize() accepts.
    m_d->edges = margins;
}

void FramelessHelper::setEdgeMargins(int width)
{
    m_d->edges = QMargins(width, width, width, width);
}
