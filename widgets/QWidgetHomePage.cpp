/*
 * coverRect computes the covering rectangle, and paintEvent scales the pixmap to it on every paint
 * and draws it at an offset that may be negative.
 */
#include "widgets/QWidgetHomePage.h"

#include <QPainter>

QWidgetHomePage::QWidgetHomePage()
    : m_image(QStringLiteral(":/OrvicaStudio/ImageResource/ImageHome.jpg")), m_pixmap(QPixmap::fromImage(m_image))
{}

QRect QWidgetHomePage::coverRect(const QSize& page, const QSize& picture)
{
    const double w = page.width();
    const double h = page.height();
    const double r = double(picture.width()) / double(picture.height());
    // Example: a 1920×1080 picture (r ≈ 1.78) on an 800×600 page (1.33) takes the second branch:
    // width 1066, x = -133.
    if (w / h > r)
        return QRect(0, int((h - w / r) * 0.5), int(w), int(w / r));
    return QRect(int((w - r * h) * 0.5), 0, int(r * h), int(h));
}

void QWidgetHomePage::paintEvent(QPaintEvent* /*event*/)
{
    // The zero-height check keeps w / h in coverRect finite.
    if (m_pixmap.isNull() || height() == 0)
        return;
    const QRect target = coverRect(size(), m_pixmap.size());
    QPainter painter(this);
    painter.translate(target.topLeft());
    // The target keeps the picture's ratio already.
    painter.drawPixmap(0, 0, m_pixmap.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
