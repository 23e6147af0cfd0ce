#pragma once
// The state of a QxtSpanSlider, kept apart from the public widget.

#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include "widgets/QxtSpanSlider.h"

class QPainter;
class QStyleOptionSlider;

// Holds the back pointer from a private object to its public one.
template <typename Pub>
class QxtPrivate {
public:
    virtual ~QxtPrivate() = default;
    void QXT_setPublic(Pub* pub) { m_qxtPublic = pub; }

protected:
    Pub& qxt_p() { return *m_qxtPublic; }
    const Pub& qxt_p() const { return *m_qxtPublic; }

private:
    Pub* m_qxtPublic = nullptr;
};

// A QWidget only so that it can be handed to the style when the handles are
// drawn; it has no parent and is never shown.
class QxtSpanSliderPrivate : public QWidget, public QxtPrivate<QxtSpanSlider> {
    Q_OBJECT

public:
    QxtSpanSliderPrivate();

    // The slider's own option with one handle's position and value and no
    // tick marks; the upper handle's when none is named.
    void initStyleOption(QStyleOptionSlider* option,
                         QxtSpanSlider::SpanHandle handle = QxtSpanSlider::UpperHandle) const;
    int pick(const QPoint& point) const;
    int valueAtPixel(int pixel) const;
    void handleMousePress(const QPoint& pos, QStyle::SubControl& control, int value, QxtSpanSlider::SpanHandle handle);
    void drawSpan(QPainter* painter, const QRect& rect) const;
    void drawHandle(QPainter* painter, QxtSpanSlider::SpanHandle handle) const;
    void drawMiddleHandle(QPainter* painter, int grooveWidth) const;
    void triggerAction(QAbstractSlider::SliderAction action, bool main);
    void swapHandles();

    int lower = 0;
    int lowerPos = 0;
    int upper = 100;
    int upperPos = 100;
    int middle = 0;
    int middlePos = 0;
    int offset = 0;    // pixels from the pressed handle's leading edge to the press
    int position = 0;  // the pressed handle's value at the press
    QxtSpanSlider::SpanHandle lastPressed = QxtSpanSlider::NoHandle;
    QxtSpanSlider::SpanHandle mainControl = QxtSpanSlider::LowerHandle;
    QStyle::SubControl lowerPressed = QStyle::SC_None;
    QStyle::SubControl upperPressed = QStyle::SC_None;
    QStyle::SubControl middlePressed = QStyle::SC_None;
    QxtSpanSlider::HandleMovementMode movement = QxtSpanSlider::FreeMovement;
    bool firstMovement = false;
    bool blockTracking = false;  // an action runs: setters start no nested one
    QPixmap middleFrame;

public slots:
    void updateRange(int min, int max);
    void movePressedHandle();
};
