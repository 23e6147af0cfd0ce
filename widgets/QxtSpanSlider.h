#pragma once
// The preview's seek bar: a slider with three handles on one integer range.
// The lower and upper handles bound the part of a clip to export, the middle
// handle is the play position. Values are committed from positions by slider
// actions, as in QSlider: with tracking on while dragging, else on release.

#include <QSlider>

class QxtSpanSliderPrivate;

// The version of the span-slider code this widget follows.
const char* qxtVersion();

class QxtSpanSlider : public QSlider {
    Q_OBJECT
    Q_PROPERTY(int lowerValue READ lowerValue WRITE setLowerValue)
    Q_PROPERTY(int upperValue READ upperValue WRITE setUpperValue)
    Q_PROPERTY(int lowerPosition READ lowerPosition WRITE setLowerPosition)
    Q_PROPERTY(int upperPosition READ upperPosition WRITE setUpperPosition)
    Q_PROPERTY(HandleMovementMode handleMovementMode READ handleMovementMode WRITE setHandleMovementMode)

public:
    // How the lower and upper handles may pass each other; the middle handle
    // is never held back by them.
    enum HandleMovementMode { FreeMovement, NoCrossing, NoOverlapping };
    Q_ENUM(HandleMovementMode)

    enum SpanHandle { NoHandle, LowerHandle, UpperHandle, MiddleHandle };
    Q_ENUM(SpanHandle)

    explicit QxtSpanSlider(QWidget* parent = nullptr);
    explicit QxtSpanSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~QxtSpanSlider() override;

    HandleMovementMode handleMovementMode() const;
    void setHandleMovementMode(HandleMovementMode mode);

    int lowerValue() const;
    int upperValue() const;
    int middleValue() const;
    int lowerPosition() const;
    int upperPosition() const;

signals:
    void spanChanged(int lower, int upper);
    void lowerValueChanged(int lower);
    void upperValueChanged(int upper);
    void middleValueChanged(int middle);
    void lowerPositionChanged(int lower);
    void upperPositionChanged(int upper);
    void middlePositionChanged(int middle);
    // Hides QAbstractSlider::sliderPressed(), which the base still emits.
    void sliderPressed(QxtSpanSlider::SpanHandle handle);
    void sliderMiddleHandleReleased();

public slots:
    void setLowerValue(int lower);
    void setUpperValue(int upper);
    void setMiddleValue(int middle);
    // valuetype non-zero: the jump came from the lower handle's side (the
    // start of the span), zero: from the upper handle's (its end). The side
    // decides how the handles are drawn.
    void setMiddleValue(int middle, int valuetype);
    void setSpan(int lower, int upper);
    void setLowerPosition(int lower);
    void setUpperPosition(int upper);
    void setMiddlePosition(int middle);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class QxtSpanSliderPrivate;
    QxtSpanSliderPrivate& qxt_d() { return *m_d; }
    const QxtSpanSliderPrivate& qxt_d() const { return *m_d; }

    QxtSpanSliderPrivate* m_d;
};
