/*
 * Arranges items left to right in rows, wrapping to a new row when an item would cross the right
 * edge. setGeometry and heightForWidth both run doLayout, one placing the items and the other only
 * measuring, so the height reported for a width matches what gets placed. A spacing of -1 falls
 * back to the parent's style or layout, and then to each widget's own style.
 */
#include "widgets/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : m_hSpace(hSpacing), m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpace(hSpacing), m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

// The layout owns its items. takeAt returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_itemList.append(item);
}

int FlowLayout::horizontalSpacing() const
{
    // A negative stored spacing defers to smartSpacing, which may itself yield -1; doLayout then
    // asks each item's widget style instead.
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::count() const
{
    return m_itemList.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // QList::value returns null for an out-of-range index instead of failing.
    return m_itemList.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index >= 0 && index < m_itemList.size())
        return m_itemList.takeAt(index);
    return nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // No expanding direction: the layout never claims more room than its items' hints.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_itemList)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    // The result is the largest single item's minimum plus twice the left and top margins, enough
    // for a one-column arrangement.
    size += QSize(2 * margins.left(), 2 * margins.top());
    return size;
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(+left, +top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem* item : m_itemList) {
        const QWidget* widget = item->widget();
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        const QSize hint = item->sizeHint();
        // Example: width 200, no margins, spacing 10, three 90x50 items. The first sits at x 0.
        // The second sits at x 100 and ends at 190. The third would end at 290, so it wraps to y
        // 60, and the returned height is 110.
        int nextX = x + hint.width() + spaceX;
        // nextX - spaceX is the first column after the item: an item that
        // ends exactly at the right edge still fits. An item wider than the
        // row gets a row of its own.
        if (nextX - spaceX > effective.right() + 1 && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject* parentObject = parent();
    if (!parentObject)
        return -1;
    if (parentObject->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(parentObject);
        return widget->style()->pixelMetric(pm, nullptr, widget);
    }
    // A parent that is not a widget is a layout here, and its own spacing is used.
    return static_cast<QLayout*>(parentObject)->spacing();
}
