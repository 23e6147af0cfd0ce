#pragma once
// A layout of one widget that gives it the largest rectangle of a fixed
// width-to-height ratio inside the layout's rectangle less its margins,
// centred unless the item's alignment says otherwise. The editor's preview
// and output views and the live view sit in one each; their owner sets the
// ratio and calls updateGeometry() on the widget to lay it out again.

#include <QLayout>

class AspectRatioSingleItemLayout : public QLayout {
public:
    explicit AspectRatioSingleItemLayout(QWidget* parent = nullptr);
    ~AspectRatioSingleItemLayout() override;

    // Width / height of the widget's rectangle, 16/9 at construction. With a
    // ratio of 0 or less the widget is not laid out (keeps its geometry).
    double aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(double ratio) { m_aspectRatio = ratio; }

    // Keeps `item` (deleting the previous one) and clears its alignment.
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    // Returns the item and forgets it, whatever the index.
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* m_item = nullptr;
    double m_aspectRatio = 16.0 / 9.0;
};
