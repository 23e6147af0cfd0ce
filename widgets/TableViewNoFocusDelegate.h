#pragma once
// The render queue's item delegate: rows are drawn without a focus frame.

#include <QStyledItemDelegate>

class TableViewNoFocusDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    TableViewNoFocusDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
