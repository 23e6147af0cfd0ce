#pragma once
// A layout that places its items left to right in rows, starting a new row
// when the next item would pass the right edge, like words in a paragraph.
// The editor's list of source tiles uses one.

#include <QLayout>
#include <QList>
#include <QStyle>

class FlowLayout : public QLayout {
public:
    // A margin or spacing of -1 lets the style decide.
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QLayoutItem* takeAt(int index) override;

private:
    // Places the items in rect (or only measures, when testOnly) and returns
    // the height they need.
    int doLayout(const QRect& rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;

    QList<QLayoutItem*> m_itemList;
    int m_hSpace;
    int m_vSpace;
};
