/*
 * Lays out a single item by hand. setGeometry computes the largest rectangle of the stored ratio
 * that fits inside the margins and moves the widget there directly. The size queries report the
 * item's own sizes plus the margin on both sides. The layout owns its item: addItem and the
 * destructor delete it, and takeAt hands it back to the caller.
 */
#include "widgets/AspectRatioSingleItemLayout.h"

#include <QWidget>

AspectRatioSingleItemLayout::AspectRatioSingleItemLayout(QWidget* parent) : QLayout(parent) {}

AspectRatioSingleItemLayout::~AspectRatioSingleItemLayout()
{
    delete m_item;
}

void AspectRatioSingleItemLayout::addItem(QLayoutItem* item)
{
    // Deleting the earlier item keeps the count at one, so a second added widget replaces the
    // first item.
    delete m_item;
    m_item = item;
    // Cleared so that setGeometry centres the widget by default; an alignment set later still
    // moves it toward an edge.
    item->setAlignment(Qt::Alignment());
}

QLayoutItem* AspectRatioSingleItemLayout::itemAt(int index) const
{
    return index == 0 ? m_item : nullptr;
}

QLayoutItem* AspectRatioSingleItemLayout::takeAt(int)
{
    QLayoutItem* item = m_item;
    m_item = nullptr;
    return item;
}

int AspectRatioSingleItemLayout::count() const
{
    return m_item ? 1 : 0;
}

QSize AspectRatioSingleItemLayout::sizeHint() const
{
    const int m = 2 * margin();
    return m_item ? m_item->sizeHint() + QSize(m, m) : QSize(m, m);
}

QSize AspectRatioSingleItemLayout::minimumSize() const
{
    const int m = 2 * margin();
    return m_item ? m_item->minimumSize() + QSize(m, m) : QSize(m, m);
}

Qt::Orientations AspectRatioSingleItemLayout::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

bool AspectRatioSingleItemLayout::hasHeightForWidth() const
{
    // Kept off so that the layout fills whatever rectangle it gets, and the fitting happens in
    // setGeometry.
    return false;
}

int AspectRatioSingleItemLayout::heightForWidth(int width) const
{
    const int m = margin();
    return static_cast<int>(2 * m + (width - 2 * m) / m_aspectRatio);
}

void AspectRatioSingleItemLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Spacers and nested layouts are not laid out: only a widget item is.
    if (!m_item || !m_item->widget() || !(m_aspectRatio > 0))
        return;
    const int m = margin();
    const int availableW = rect.width() - 2 * m;
    const int availableH = rect.height() - 2 * m;
    const Qt::Alignment align = m_item->alignment();
    // Example: a 1920 x 1200 rectangle, margin 0, ratio 16/9. fitW is 2133, more than 1920, so the
    // widget gets 1920 x 1080 at y = 60.
    const int fitW = static_cast<int>(availableH * m_aspectRatio);
    int width = 0, height = 0, x = m, y = m;
    if (fitW > availableW) {
        // The full height would be too wide: the width decides.
        width = availableW;
        height = static_cast<int>(availableW / m_aspectRatio);
        if (align & Qt::AlignTop)
            y = m;
        else if (align & Qt::AlignBottom)
            y = rect.height() - height - m;
        else
            y = m + (availableH - height) / 2;
    } else {
        // Here the height decides, and the horizontal alignment places the leftover width.
        width = fitW;
        height = availableH;
        if (align & Qt::AlignLeft)
            x = m;
        else if (align & Qt::AlignRight)
            x = rect.width() - width - m;
        else
            x = m + (availableW - width) / 2;
    }
    // x and y are offsets inside rect, so the rect's origin is added back.
    m_item->widget()->setGeometry(rect.x() + x, rect.y() + y, width, height);
}
