/*
 * Draws a fixed picture rotated by the stored angle and emits mouseclicked on a left-button press.
 * setAngle stores the angle and calls update(), so the change shows at the next paint.
 */
#include "widgets/WidgetImageAngle.h"

#include <QMouseEvent>
#include <QPainter>

WidgetImageAngle::WidgetImageAngle(QWidget* parent)
    : QWidget(parent), m_picture(QStringLiteral(":/OrvicaStudio/ImageResource/nor1.png"))
{}

void WidgetImageAngle::setAngle(double degrees)
{
    m_angle = degrees;
    update();
}

void WidgetImageAngle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit mouseclicked();
}

void WidgetImageAngle::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // Turn about the centre of the 22 x 22 square the picture is drawn into.
    painter.translate(11, 11);
    painter.rotate(m_angle);
    painter.translate(-11, -11);
    // Smooth filtering keeps the downscaled, rotated picture from looking jagged.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(0, 0, 22, 22), m_picture);
}
