/*
 * Paints each item through the standard delegate after clearing the focus state from a copy of the
 * option, so the current cell gets no focus frame.
 */
#include "widgets/TableViewNoFocusDelegate.h"

void TableViewNoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    if (option.state & QStyle::State_HasFocus)
        item.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, item, index);
}
