// The flow layout of the source tiles: where each item lands and the height
// the rows need, for given margins and spacings and for the style's own.

#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/FlowLayout.h"

namespace {

// Owns the container, and through it the items, so the items live as long as the test holds this
// struct.
struct Laid {
    QWidget container;
    // Non-owning pointers in the order added, matched by index with the sizes passed to fill.
    std::vector<QWidget*> items;
};

// Fixed-size items in a layout that is not installed on any widget.
std::unique_ptr<Laid> fill(FlowLayout& layout, const std::vector<QSize>& sizes)
{
    // On the heap so the QWidget member stays at one address and the item pointers stay valid
    // after the return.
    auto laid = std::make_unique<Laid>();
    for (const QSize& size : sizes) {
        auto* item = new QWidget(&laid->container);
        item->setFixedSize(size);
        item->show();  // a hidden item takes no place
        // The layout is not installed on the container, so item geometry changes only through the
        // layout's own setGeometry.
        layout.addWidget(item);
        laid->items.push_back(item);
    }
    return laid;
}

}  // namespace

class FlowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void geometryTable()
    {
        struct Case {
            const char* name;
            // Layout margin on every side, gap between items in a row, and gap between rows.
            int margin, hSpacing, vSpacing;
            std::vector<QSize> sizes;
            int width;
            // The expected top-left corner of each item, in order.
            std::vector<QPoint> positions;
            int height;  // heightForWidth(width)
        };
        // Traced: three of 100 with gap 10 put the second at 110; the third would end at 320 >
        // 300, so it wraps to y = 40 + 10 = 50, height 50 + 40 = 90. With margin 5, width 310
        // leaves 300 inside and height 90 + 10 = 100. An item wider than the row still takes a row
        // of its own at x = margin. Empty leaves only the two margins: 7 + 7 = 14.
        const Case cases[] = {
            {"three of 100 in a 300 row",
             0,
             10,
             10,
             {{100, 40}, {100, 40}, {100, 40}},
             300,
             {{0, 0}, {110, 0}, {0, 50}},
             90},
            {"the same inside margins",
             5,
             10,
             10,
             {{100, 40}, {100, 40}, {100, 40}},
             310,
             {{5, 5}, {115, 5}, {5, 55}},
             100},
            {"exact fit stays on the row",
             0,
             0,
             0,
             {{100, 20}, {100, 20}, {100, 20}},
             300,
             {{0, 0}, {100, 0}, {200, 0}},
             20},
            {"one pixel short wraps", 0, 0, 0, {{100, 20}, {100, 20}, {100, 20}}, 299, {{0, 0}, {100, 0}, {0, 20}}, 40},
            {"wider than the row first",
             0,
             10,
             6,
             {{400, 30}, {50, 20}, {50, 50}},
             300,
             {{0, 0}, {0, 36}, {60, 36}},
             86},
            {"wider than the row between",
             0,
             10,
             10,
             {{100, 20}, {400, 30}, {100, 20}},
             300,
             {{0, 0}, {0, 30}, {0, 70}},
             90},
            {"rows as tall as their tallest",
             2,
             4,
             8,
             {{60, 10}, {60, 30}, {60, 20}, {60, 5}},
             136,
             {{2, 2}, {66, 2}, {2, 40}, {66, 40}},
             62},
            {"empty", 7, 10, 10, {}, 300, {}, 14},
        };
        // "Rows as tall as their tallest": x runs 2, 66, 130; the third would end at 190 beyond
        // 134 (136 − 2), so it wraps to y = 2 + 30 + 8 = 40, and the height is 40 + 20 + 2 = 62.
        for (const Case& c : cases) {
            FlowLayout layout(c.margin, c.hSpacing, c.vSpacing);
            const auto laid = fill(layout, c.sizes);
            // The height is asked before any setGeometry, so it cannot rely on an earlier layout
            // pass.
            QVERIFY2(
                layout.heightForWidth(c.width) == c.height,
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name)).arg(layout.heightForWidth(c.width))));
            // A height of 1000 exceeds what any case needs, so only the width decides where rows
            // break.
            layout.setGeometry(QRect(0, 0, c.width, 1000));
            QCOMPARE(layout.geometry(), QRect(0, 0, c.width, 1000));
            // For the empty case the loop body never runs.
            for (size_t i = 0; i < c.sizes.size(); ++i)
                QVERIFY2(laid->items[i]->geometry() == QRect(c.positions[i], c.sizes[i]),
                         qPrintable(QStringLiteral("%1: item %2 at %3,%4")
                                        .arg(QLatin1String(c.name))
                                        .arg(i)
                                        .arg(laid->items[i]->x())
                                        .arg(laid->items[i]->y())));
        }
    }

    void measuringMovesNothing()
    {
        FlowLayout layout(0, 10, 10);
        const auto laid = fill(layout, {{100, 40}, {100, 40}});
        // A position no layout pass would give, so any move by heightForWidth would show.
        laid->items[1]->move(7, 9);
        // At width 150 only one 100 wide item fits per row: 40 + 10 + 40 = 90.
        QCOMPARE(layout.heightForWidth(150), 90);
        QCOMPARE(laid->items[1]->pos(), QPoint(7, 9));
    }

    void itemsAndSizes()
    {
        FlowLayout layout(6, 10, 10);
        const auto laid = fill(layout, {{100, 40}, {30, 70}});
        QCOMPARE(layout.count(), 2);
        QVERIFY(layout.itemAt(1));
        QVERIFY(!layout.itemAt(2));
        QVERIFY(!layout.itemAt(-1));
        // An out-of-range take returns null and leaves the count unchanged.
        QVERIFY(!layout.takeAt(5));
        QCOMPARE(layout.expandingDirections(), Qt::Orientations());
        QVERIFY(layout.hasHeightForWidth());
        // The largest item in each direction plus the margin on both sides.
        QCOMPARE(layout.minimumSize(), QSize(112, 82));
        // The hint equals the minimum: widest 100 + 2 × 6 = 112, tallest 70 + 2 × 6 = 82.
        QCOMPARE(layout.sizeHint(), QSize(112, 82));
        // The taken item belongs to the caller; its widget stays a child of the container.
        QLayoutItem* taken = layout.takeAt(0);
        QCOMPARE(taken->widget(), laid->items[0]);
        delete taken;
        QCOMPARE(layout.count(), 1);
    }

    void styleSpacing()
    {
        // Installed on a widget: that widget's style spacing.
        QWidget page;
        // -1 for both spacings asks the layout to derive them, here from the widget it is
        // installed on.
        auto* installed = new FlowLayout(&page, 0, -1, -1);
        QStyle* style = page.style();
        const int h = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &page);
        const int v = style->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &page);
        QCOMPARE(installed->horizontalSpacing(), h);
        QCOMPARE(installed->verticalSpacing(), v);

        // Inside another layout: that layout's spacing.
        QWidget outerPage;
        auto* outer = new QVBoxLayout(&outerPage);
        // An explicit 13, so the nested layout can report 13 only by taking the outer layout's
        // spacing.
        outer->setSpacing(13);
        auto* nested = new FlowLayout(0, -1, -1);
        outer->addLayout(nested);
        QCOMPARE(nested->horizontalSpacing(), 13);
        QCOMPARE(nested->verticalSpacing(), 13);

        // Alone: each item's style spacing between two push buttons.
        FlowLayout alone(0, -1, -1);
        // Without a parent widget or layout the getter reports -1; the gap is then found per item
        // at layout time.
        QCOMPARE(alone.horizontalSpacing(), -1);
        const auto laid = fill(alone, {{50, 20}, {50, 20}});
        // The style's horizontal gap between two push-button policies, the value the layout is
        // expected to use between items.
        const int gap =
            laid->items[0]->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        alone.setGeometry(QRect(0, 0, 300, 100));
        // The second item starts after the first one's 50 px plus that gap.
        QCOMPARE(laid->items[1]->x(), 50 + gap);
    }
};

WIDGETS_TEST_MAIN(FlowLayoutTest)
#include "flow_layout_test.moc"
