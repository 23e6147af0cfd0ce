/*
 * Implements the three-handle slider. The private object holds each handle's committed value and
 * its drag position; mouse and key events move positions, and triggerAction commits them through
 * setSpan and setMiddleValue. While tracking is on, the position setters call triggerAction, which
 * sets blockTracking so that the setters it calls do not re-enter it. With tracking off, releasing
 * the slider leads to movePressedHandle, which commits the pressed handle. Painting draws the base
 * groove only, then the span, the two squares and the middle picture, each placed from the style's
 * handle rectangle.
 */
#include "widgets/QxtSpanSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QStylePainter>

#include "widgets/QxtSpanSlider_p.h"

const char* qxtVersion()
{
    return "0.7.0";
}

// The middle handle's picture is loaded once from the application's resources.
QxtSpanSliderPrivate::QxtSpanSliderPrivate()
    : middleFrame(QStringLiteral(":/OrvicaStudio/ImageResource/middle_frame.png"))
{}

void QxtSpanSliderPrivate::initStyleOption(QStyleOptionSlider* option, QxtSpanSlider::SpanHandle handle) const
{
    qxt_p().initStyleOption(option);
    // NoHandle falls to the default branch together with UpperHandle.
    switch (handle) {
    case QxtSpanSlider::LowerHandle:
        option->sliderPosition = lowerPos;
        option->sliderValue = lower;
        break;
    case QxtSpanSlider::MiddleHandle:
        option->sliderPosition = middlePos;
        option->sliderValue = middle;
        break;
    default:
        option->sliderPosition = upperPos;
        option->sliderValue = upper;
        break;
    }
    option->tickPosition = QSlider::NoTicks;
}

int QxtSpanSliderPrivate::pick(const QPoint& point) const
{
    // Reduces a point to its coordinate along the slider's axis.
    return qxt_p().orientation() == Qt::Horizontal ? point.x() : point.y();
}

int QxtSpanSliderPrivate::valueAtPixel(int pixel) const
{
    const QxtSpanSlider& p = qxt_p();
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = p.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &p);
    const QRect handle = p.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &p);
    int start = 0;
    int end = 0;
    if (p.orientation() == Qt::Horizontal) {
        start = groove.x();
        // The last handle position is the groove end minus one handle length, so a pixel stands
        // for the handle's leading edge.
        end = groove.right() - handle.width() + 1;
    } else {
        start = groove.y();
        end = groove.bottom() - handle.height() + 1;
    }
    // Example: a groove from x 0 to 199 and a 10-pixel handle give end 190; pixel 95 in range
    // 0..100 maps to 50. Pixels past either end are bounded by sliderValueFromPosition.
    return QStyle::sliderValueFromPosition(p.minimum(), p.maximum(), pixel - start, end - start, opt.upsideDown);
}

void QxtSpanSliderPrivate::handleMousePress(const QPoint& pos, QStyle::SubControl& control, int value,
                                            QxtSpanSlider::SpanHandle handle)
{
    QxtSpanSlider& p = qxt_p();
    QStyleOptionSlider opt;
    initStyleOption(&opt, handle);
    const QStyle::SubControl before = control;
    // control is one of the three pressed fields, passed by reference, so the hit result stays
    // stored for mouseMoveEvent to read.
    control = p.style()->hitTestComplexControl(QStyle::CC_Slider, &opt, pos, &p);
    const QRect rect = p.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &p);
    // A hit records the handle's value for the drag-distance snap-back and the press's distance
    // from the handle's leading edge, and emits this class's sliderPressed with the handle.
    if (control == QStyle::SC_SliderHandle) {
        position = value;
        offset = pick(pos - rect.topLeft());
        lastPressed = handle;
        // setSliderDown(true) also makes the base emit its own sliderPressed, and lets the
        // position setters emit their signals while dragging.
        p.setSliderDown(true);
        emit p.sliderPressed(handle);
    }
    if (control != before)
        p.update(rect);
}

void QxtSpanSliderPrivate::drawSpan(QPainter* painter, const QRect& rect) const
{
    const QxtSpanSlider& p = qxt_p();
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect groove = p.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &p);
    const QColor fill(46, 102, 99);
    if (p.orientation() == Qt::Horizontal) {
        // The groove loses one pixel at its far edge before the span is clipped to it; horizontal
        // spans get a light outline, vertical ones an outline in the fill colour.
        groove.adjust(0, 0, -1, 0);
        painter->setPen(QPen(QColor(QStringLiteral("#bababa")), 1));
    } else {
        groove.adjust(0, 0, 0, -1);
        painter->setPen(QPen(fill, 1));
    }
    painter->setBrush(fill);
    painter->drawRect(rect.intersected(groove));
}

void QxtSpanSliderPrivate::drawHandle(QPainter* painter, QxtSpanSlider::SpanHandle handle) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt, handle);
    opt.subControls = QStyle::SC_SliderHandle;
    const QRect styled = qxt_p().style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // Only the left edge of the style's rectangle is used: the lower and upper handles are each a
    // fixed 10×10 square at y 8. The style is given the private widget, not the slider.
    painter->fillRect(QRect(styled.left(), 8, 10, 10), QColor(QStringLiteral("#bababa")));
}

void QxtSpanSliderPrivate::drawMiddleHandle(QPainter* painter, int grooveWidth) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt, QxtSpanSlider::MiddleHandle);
    opt.subControls = QStyle::SC_SliderHandle;
    QRect rect = qxt_p().style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The picture leans away from the span end the play position came from,
    // so that it does not hide the lower or upper handle it sits on.
    const int half = grooveWidth / 2;
    int left = rect.left();
    // Example with a 400-pixel groove (half 200): left 50 moves to 54 after the upper handle and
    // to 46 otherwise; left 300 moves to 296 after the lower handle, to 304 after the upper or
    // middle one, and stays put with no handle pressed.
    if (left < half)
        left += lastPressed == QxtSpanSlider::UpperHandle ? 4 : -4;
    else if (lastPressed == QxtSpanSlider::LowerHandle)
        left -= 4;
    else if (lastPressed != QxtSpanSlider::NoHandle)
        left += 4;
    // The picture is 10 pixels wide and as tall as the style's handle.
    rect = QRect(left, rect.top(), 10, rect.height());
    painter->drawPixmap(rect, middleFrame);
}

void QxtSpanSliderPrivate::triggerAction(QAbstractSlider::SliderAction action, bool main)
{
    QxtSpanSlider& p = qxt_p();
    blockTracking = true;
    // main picks mainControl's handle and not main the other one; upperTarget says which of lower
    // and upper the action moves.
    bool upperTarget =
        (main && mainControl == QxtSpanSlider::UpperHandle) || (!main && mainControl == QxtSpanSlider::LowerHandle);
    const int min = p.minimum();
    const int max = p.maximum();
    bool move = true;
    int v = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        // Steps are taken from the committed value, not the drag position, and bounded to the
        // range.
        v = qBound(min, (upperTarget ? upper : lower) + p.singleStep(), max);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        v = qBound(min, (upperTarget ? upper : lower) - p.singleStep(), max);
        break;
    case QAbstractSlider::SliderToMinimum: v = min; break;
    case QAbstractSlider::SliderToMaximum: v = max; break;
    case QAbstractSlider::SliderMove:
    // These two compute no value: the positions already set are only committed below.
    case QAbstractSlider::SliderNoAction: move = false; break;
    default:
        qWarning("QxtSpanSliderPrivate::triggerAction: Unknown action");
        upperTarget = false;
        break;
    }

    // Example in FreeMovement with lower = upper = 30: a step up on the lower handle gives v = 31
    // > 30, so the handles swap and the former lower handle becomes the upper one at 31.
    // NoCrossing would hold v at 30, and NoOverlapping at 29.
    if (move && !upperTarget) {
        if (movement == QxtSpanSlider::NoCrossing)
            v = qMin(v, upper);
        else if (movement == QxtSpanSlider::NoOverlapping)
            v = qMin(v, upper - 1);
        if (movement == QxtSpanSlider::FreeMovement && v > upper) {
            swapHandles();
            p.setUpperPosition(v);
        } else {
            p.setLowerPosition(v);
        }
    } else if (move) {
        // Mirror of the branch above for the upper handle, held at lower or lower + 1.
        if (movement == QxtSpanSlider::NoCrossing)
            v = qMax(v, lower);
        else if (movement == QxtSpanSlider::NoOverlapping)
            v = qMax(v, lower + 1);
        if (movement == QxtSpanSlider::FreeMovement && v < lower) {
            swapHandles();
            p.setLowerPosition(v);
        } else {
            p.setUpperPosition(v);
        }
    }

    qDebug("mindvalue %d", middlePos);
    blockTracking = false;
    // Both positions at once: after a swap the stored values are crossed
    // (lower above upper), and committing one against the other's stale value
    // would drag the handle that was not touched.
    p.setSpan(lowerPos, upperPos);
    // The middle position is committed as well; setMiddleValue bounds it and emits nothing when it
    // is unchanged.
    p.setMiddleValue(middlePos);
}

void QxtSpanSliderPrivate::swapHandles()
{
    // A handle keeps its position when it changes role.
    qSwap(lower, upper);
    qSwap(lowerPos, upperPos);
    qSwap(lowerPressed, upperPressed);
    // Both fields flip between lower and upper; a lastPressed of MiddleHandle or NoHandle becomes
    // LowerHandle.
    lastPressed = lastPressed == QxtSpanSlider::LowerHandle ? QxtSpanSlider::UpperHandle : QxtSpanSlider::LowerHandle;
    mainControl = mainControl == QxtSpanSlider::LowerHandle ? QxtSpanSlider::UpperHandle : QxtSpanSlider::LowerHandle;
}

// Connected to rangeChanged; setSpan bounds with the new minimum and maximum and emits only for
// ends that change.
void QxtSpanSliderPrivate::updateRange(int, int)
{
    // Re-bounds the lower and upper values; the middle one keeps its value.
    qxt_p().setSpan(lower, upper);
}

// Reached through the base's sliderReleased: a handle whose drag position differs from its
// committed value, as after a drag with tracking off, is committed by a SliderMove action. With no
// handle pressed there is nothing to commit.
void QxtSpanSliderPrivate::movePressedHandle()
{
    int pos = 0;
    int value = 0;
    switch (lastPressed) {
    case QxtSpanSlider::LowerHandle:
        pos = lowerPos;
        value = lower;
        break;
    case QxtSpanSlider::UpperHandle:
        pos = upperPos;
        value = upper;
        break;
    case QxtSpanSlider::MiddleHandle:
        pos = middlePos;
        value = middle;
        break;
    default: return;
    }
    if (pos != value)
        triggerAction(QAbstractSlider::SliderMove, mainControl == lastPressed);
}

// The private object has no parent and is deleted in the destructor.
QxtSpanSlider::QxtSpanSlider(QWidget* parent) : QSlider(parent), m_d(new QxtSpanSliderPrivate)
{
    // sliderPressed may cross threads and be recorded by signal spies.
    qRegisterMetaType<QxtSpanSlider::SpanHandle>("QxtSpanSlider::SpanHandle");
    // QXT_setPublic must come before anything reaches qxt_p(), whose pointer is null until then.
    m_d->QXT_setPublic(this);
    // rangeChanged re-bounds the span; sliderReleased commits a drag made with tracking off.
    connect(this, &QSlider::rangeChanged, m_d, &QxtSpanSliderPrivate::updateRange);
    connect(this, &QSlider::sliderReleased, m_d, &QxtSpanSliderPrivate::movePressedHandle);
}

// Same set-up as the other constructor, with an orientation.
QxtSpanSlider::QxtSpanSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), m_d(new QxtSpanSliderPrivate)
{
    qRegisterMetaType<QxtSpanSlider::SpanHandle>("QxtSpanSlider::SpanHandle");
    m_d->QXT_setPublic(this);
    connect(this, &QSlider::rangeChanged, m_d, &QxtSpanSliderPrivate::updateRange);
    connect(this, &QSlider::sliderReleased, m_d, &QxtSpanSliderPrivate::movePressedHandle);
}

QxtSpanSlider::~QxtSpanSlider()
{
    delete m_d;
}

QxtSpanSlider::HandleMovementMode QxtSpanSlider::handleMovementMode() const
{
    return qxt_d().movement;
}

void QxtSpanSlider::setHandleMovementMode(HandleMovementMode mode)
{
    qxt_d().movement = mode;
}

// min and max keep the answer ordered even while the stored lower and upper are crossed, as after
// a swap inside triggerAction.
int QxtSpanSlider::lowerValue() const
{
    return qMin(qxt_d().lower, qxt_d().upper);
}

int QxtSpanSlider::upperValue() const
{
    return qMax(qxt_d().lower, qxt_d().upper);
}

int QxtSpanSlider::middleValue() const
{
    return qxt_d().middle;
}

// Positions are what is being dragged and can differ from lowerValue and upperValue until they are
// committed.
int QxtSpanSlider::lowerPosition() const
{
    return qxt_d().lowerPos;
}

int QxtSpanSlider::upperPosition() const
{
    return qxt_d().upperPos;
}

// Goes through setSpan, so with lower 20 and upper 60, setLowerValue(80) stores 60 and 80 instead
// of being refused.
void QxtSpanSlider::setLowerValue(int lower)
{
    setSpan(lower, qxt_d().upper);
}

void QxtSpanSlider::setUpperValue(int upper)
{
    setSpan(qxt_d().lower, upper);
}

// Bounded to the range; the drag position follows the value, and an unchanged value emits nothing
// and does not repaint.
void QxtSpanSlider::setMiddleValue(int middle)
{
    QxtSpanSliderPrivate& d = qxt_d();
    const int m = qBound(minimum(), middle, maximum());
    if (m == d.middle)
        return;
    d.middle = m;
    d.middlePos = m;
    emit middleValueChanged(m);
    update();
}

void QxtSpanSlider::setMiddleValue(int middle, int valuetype)
{
    // With valuetype 1, lastPressed becomes LowerHandle, so a picture in the groove's right half
    // leans 4 pixels toward lower values.
    qxt_d().lastPressed = valuetype != 0 ? LowerHandle : UpperHandle;
    setMiddleValue(middle);
}

void QxtSpanSlider::setSpan(int lower, int upper)
{
    QxtSpanSliderPrivate& d = qxt_d();
    // Orders the pair, then bounds each end: setSpan(120, -5) in 0..100 stores 0 and 100.
    const int low = qBound(minimum(), qMin(lower, upper), maximum());
    const int upp = qBound(minimum(), qMax(lower, upper), maximum());
    if (low == d.lower && upp == d.upper)
        return;
    // Each changed end also resets its drag position and emits its own signal; spanChanged follows
    // once.
    if (low != d.lower) {
        d.lower = low;
        d.lowerPos = low;
        emit lowerValueChanged(low);
    }
    if (upp != d.upper) {
        d.upper = upp;
        d.upperPos = upp;
        emit upperValueChanged(upp);
    }
    emit spanChanged(d.lower, d.upper);
    update();
}

// Moves the drag position only. Without tracking it just repaints; position signals go out only
// while a handle is held down. With tracking, and unless triggerAction is already running, the
// position is committed at once.
void QxtSpanSlider::setLowerPosition(int lower)
{
    QxtSpanSliderPrivate& d = qxt_d();
    if (d.lowerPos == lower)
        return;
    d.lowerPos = lower;
    if (!hasTracking())
        update();
    if (isSliderDown())
        emit lowerPositionChanged(lower);
    if (hasTracking() && !d.blockTracking)
        d.triggerAction(SliderMove, d.mainControl == LowerHandle);
}

void QxtSpanSlider::setUpperPosition(int upper)
{
    QxtSpanSliderPrivate& d = qxt_d();
    if (d.upperPos == upper)
        return;
    d.upperPos = upper;
    if (!hasTracking())
        update();
    if (isSliderDown())
        emit upperPositionChanged(upper);
    if (hasTracking() && !d.blockTracking)
        d.triggerAction(SliderMove, d.mainControl == UpperHandle);
}

// Same steps for the middle handle; triggerAction commits it through setMiddleValue.
void QxtSpanSlider::setMiddlePosition(int middle)
{
    QxtSpanSliderPrivate& d = qxt_d();
    if (d.middlePos == middle)
        return;
    d.middlePos = middle;
    if (!hasTracking())
        update();
    if (isSliderDown())
        emit middlePositionChanged(middle);
    if (hasTracking() && !d.blockTracking)
        d.triggerAction(SliderMove, d.mainControl == MiddleHandle);
}

void QxtSpanSlider::keyPressEvent(QKeyEvent* event)
{
    // The base slider handles the key first, which also moves its own single value.
    QSlider::keyPressEvent(event);
    const bool horizontal = orientation() == Qt::Horizontal;
    SliderAction action = SliderNoAction;
    bool main = true;
    // An arrow across the slider's orientation gives main false and so moves the handle that is
    // not mainControl. Home always moves the lower handle and End always moves the upper one,
    // whatever mainControl is.
    switch (event->key()) {
    case Qt::Key_Left:
        main = horizontal;
        action = invertedAppearance() ? SliderSingleStepAdd : SliderSingleStepSub;
        break;
    case Qt::Key_Right:
        main = horizontal;
        action = invertedAppearance() ? SliderSingleStepSub : SliderSingleStepAdd;
        break;
    case Qt::Key_Up:
        main = !horizontal;
        action = invertedControls() ? SliderSingleStepSub : SliderSingleStepAdd;
        break;
    case Qt::Key_Down:
        main = !horizontal;
        action = invertedControls() ? SliderSingleStepAdd : SliderSingleStepSub;
        break;
    case Qt::Key_Home:
        main = qxt_d().mainControl == LowerHandle;
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        main = qxt_d().mainControl == UpperHandle;
        action = SliderToMaximum;
        break;
    // Other keys are ignored so that they reach the parent.
    default: event->ignore(); return;
    }
    event->accept();
    qxt_d().triggerAction(action, main);
}

void QxtSpanSlider::mousePressEvent(QMouseEvent* event)
{
    QxtSpanSliderPrivate& d = qxt_d();
    // A press is ignored on an empty range or when another mouse button is already held, since
    // buttons() then holds more than the pressed one.
    if (minimum() == maximum() || (event->buttons() ^ event->button())) {
        event->ignore();
        return;
    }
    // The middle handle is drawn on top, so it takes a press that also hits
    // the lower or upper handle.
    d.handleMousePress(event->pos(), d.middlePressed, d.middle, MiddleHandle);
    if (d.middlePressed != QStyle::SC_SliderHandle)
        d.handleMousePress(event->pos(), d.lowerPressed, d.lower, LowerHandle);
    if (d.middlePressed != QStyle::SC_SliderHandle && d.lowerPressed != QStyle::SC_SliderHandle)
        d.handleMousePress(event->pos(), d.upperPressed, d.upper, UpperHandle);
    // Arms the one-time check in mouseMoveEvent for lower and upper handles that coincide.
    d.firstMovement = true;
    event->accept();
}

void QxtSpanSlider::mouseMoveEvent(QMouseEvent* event)
{
    QxtSpanSliderPrivate& d = qxt_d();
    if (d.lowerPressed != QStyle::SC_SliderHandle && d.upperPressed != QStyle::SC_SliderHandle &&
        d.middlePressed != QStyle::SC_SliderHandle) {
        event->ignore();
        return;
    }

    QStyleOptionSlider opt;
    d.initStyleOption(&opt);
    qDebug("offset %d", d.offset);
    // Subtracting the press offset turns the pointer coordinate into the handle's leading edge,
    // which valueAtPixel maps to a value.
    const int pixel = d.pick(event->pos()) - d.offset;
    int n = d.valueAtPixel(pixel);
    qDebug("qxt_d().pick(event->pos()) - qxt_d().offset %d", pixel);
    const int m = style()->pixelMetric(QStyle::PM_MaximumDragDistance, &opt, this);
    // A negative metric means no limit; otherwise a pointer that far outside the widget puts the
    // handle back at its value from the press.
    if (m >= 0) {
        const QRect r = rect().adjusted(-m, -m, m, m);
        if (!r.contains(event->pos()))
            n = d.position;
    }

    // While lower and upper coincide, a first move below them swaps the handles. The check ends
    // with that swap, or with the first move made while the values differ.
    if (d.firstMovement) {
        if (d.lower == d.upper && n < lowerValue()) {
            d.swapHandles();
            d.firstMovement = false;
        } else if (d.lower != d.upper) {
            d.firstMovement = false;
        }
    }

    // The lower and upper handles are held according to the movement mode and swap roles when they
    // cross in FreeMovement, as in triggerAction.
    if (d.lowerPressed == QStyle::SC_SliderHandle) {
        if (d.movement == NoCrossing)
            n = qMin(n, upperValue());
        else if (d.movement == NoOverlapping)
            n = qMin(n, upperValue() - 1);
        if (d.movement == FreeMovement && n > d.upper) {
            d.swapHandles();
            setUpperPosition(n);
        } else {
            setLowerPosition(n);
        }
    } else if (d.upperPressed == QStyle::SC_SliderHandle) {
        if (d.movement == NoCrossing)
            n = qMax(n, lowerValue());
        else if (d.movement == NoOverlapping)
            n = qMax(n, lowerValue() + 1);
        if (d.movement == FreeMovement && n < d.lower) {
            d.swapHandles();
            setLowerPosition(n);
        } else {
            setUpperPosition(n);
        }
    } else {
        setMiddlePosition(n);
    }
    event->accept();
}

void QxtSpanSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QxtSpanSliderPrivate& d = qxt_d();
    QSlider::mouseReleaseEvent(event);
    // setSliderDown(false) emits the base's sliderReleased, which commits an uncommitted drag
    // through movePressedHandle.
    setSliderDown(false);
    d.lowerPressed = QStyle::SC_None;
    d.upperPressed = QStyle::SC_None;
    d.middlePressed = QStyle::SC_None;
    update();
    // lastPressed is kept after release, so the draw order and the middle picture's lean stay as
    // they were.
    if (d.lastPressed == MiddleHandle)
        emit sliderMiddleHandleReleased();
}

void QxtSpanSlider::paintEvent(QPaintEvent*)
{
    QxtSpanSliderPrivate& d = qxt_d();
    QStylePainter painter(this);

    // Groove, without a handle of the base slider's own.
    QStyleOptionSlider opt;
    d.initStyleOption(&opt);
    opt.sliderValue = 0;
    opt.sliderPosition = 0;
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    // Only the groove and tick marks are drawn; the rectangle loses 3 pixels on the left, and
    // grooveWidth is measured from it.
    opt.rect.setLeft(opt.rect.left() + 3);
    painter.drawComplexControl(QStyle::CC_Slider, opt);
    const int grooveWidth = opt.rect.width();

    // Span between the lower and upper handles.
    opt.sliderPosition = d.lowerPos;
    // The option still carries the narrowed rectangle, so the handle rectangles used for the span
    // are taken from it too.
    const QRect lr = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    opt.sliderPosition = d.upperPos;
    const QRect ur = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int lv = d.pick(lr.center());
    const int uv = d.pick(ur.center());
    const QPoint c = QRect(lr.center(), ur.center()).center();
    QRect span;
    // Horizontal spans run between the two handle centres and are 11 pixels tall (c.y - 6 to c.y +
    // 4); vertical ones are 4 pixels wide.
    if (orientation() == Qt::Horizontal)
        span = QRect(QPoint(qMin(lv, uv), c.y() - 6), QPoint(qMax(lv, uv), c.y() + 4));
    else
        span = QRect(QPoint(c.x() - 2, qMin(lv, uv)), QPoint(c.x() + 1, qMax(lv, uv)));
    d.drawSpan(&painter, span);

    // The handle pressed last lies on top of the other.
    if (d.lastPressed == LowerHandle) {
        d.drawHandle(&painter, UpperHandle);
        d.drawHandle(&painter, LowerHandle);
    } else {
        d.drawHandle(&painter, LowerHandle);
        d.drawHandle(&painter, UpperHandle);
    }
    // The middle picture is drawn last, so it lies over both handles, matching mousePressEvent
    // testing it first.
    d.drawMiddleHandle(&painter, grooveWidth);
}
