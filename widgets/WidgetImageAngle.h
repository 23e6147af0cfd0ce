#pragma once
// A 22 x 22 direction indicator: a picture turned by an angle (degrees,
// positive = clockwise on screen) that reports left clicks.

#include <QPixmap>
#include <QWidget>

class WidgetImageAngle : public QWidget {
    Q_OBJECT

public:
    explicit WidgetImageAngle(QWidget* parent = nullptr);

    void setAngle(double degrees);

signals:
    void mouseclicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double m_angle = 0;
    QPixmap m_picture;  // 70 x 70, drawn into 22 x 22
};
