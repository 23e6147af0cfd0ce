// The aspect-ratio layout of the preview views: where the one widget lands
// for a table of rectangles, ratios, margins and alignments, and what the
// layout does with a second item, a spacer and a ratio it cannot use.

#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/AspectRatioSingleItemLayout.h"

// Each private slot below runs as its own test case through WIDGETS_TEST_MAIN.
class AspectRatioLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void geometryTable()
    {
        struct Case {
            const char* name;
            QRect rect;
            double ratio;
            int margin;
            Qt::Alignment alignment;  // set after the widget was added
            QRect expected;
        };
        // Worked cases: 1000x400 at 2:1 gives width 800 and x = (1000 − 800) / 2 = 100; with
        // margin 3 and right alignment the inner 994x394 gives width 788 and x = 3 + 994 − 788 =
        // 209; 500x400 at 3:1 gives height 500 / 3 → 166 and y = (400 − 166) / 2 = 117.
        const Case cases[] = {
            {"2:1 in a wide rectangle, centred across", {0, 0, 1000, 400}, 2.0, 0, {}, {100, 0, 800, 400}},
            {"2:1 in a tall rectangle, centred down", {0, 0, 1000, 600}, 2.0, 0, {}, {0, 50, 1000, 500}},
            {"16:9 fills 1920x1080 exactly", {0, 0, 1920, 1080}, 16.0 / 9.0, 0, {}, {0, 0, 1920, 1080}},
            {"margins on every side", {0, 0, 1010, 410}, 2.0, 5, {}, {105, 5, 800, 400}},
            {"offset rectangle", {30, 20, 1000, 400}, 2.0, 0, {}, {130, 20, 800, 400}},
            {"left", {0, 0, 1000, 400}, 2.0, 0, Qt::AlignLeft, {0, 0, 800, 400}},
            {"right, inside margins", {0, 0, 1000, 400}, 2.0, 3, Qt::AlignRight, {209, 3, 788, 394}},
            {"top", {0, 0, 1000, 600}, 2.0, 0, Qt::AlignTop, {0, 0, 1000, 500}},
            {"bottom", {0, 0, 1000, 600}, 2.0, 0, Qt::AlignBottom, {0, 100, 1000, 500}},
            {"top wins over bottom", {0, 0, 1000, 600}, 2.0, 0, Qt::AlignTop | Qt::AlignBottom, {0, 0, 1000, 500}},
            {"odd space centres by integer halves", {0, 0, 1002, 333}, 3.0, 0, {}, {1, 0, 999, 333}},
            {"width from the ratio truncates", {0, 0, 500, 400}, 3.0, 0, {}, {0, 117, 500, 166}},
        };
        for (const Case& c : cases) {
            // The owner deletes the view; the layout sits on the stack and is laid out only by the
            // setGeometry call below.
            QWidget owner;
            auto* view = new QWidget(&owner);
            AspectRatioSingleItemLayout layout;
            layout.setContentsMargins(c.margin, c.margin, c.margin, c.margin);
            layout.setAspectRatio(c.ratio);
            layout.addWidget(view);
            // Alignment is set on the item, after adding, since the layout places the item by it.
            if (c.alignment)
                layout.itemAt(0)->setAlignment(c.alignment);
            layout.setGeometry(c.rect);
            QVERIFY2(view->geometry() == c.expected, qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                                                    .arg(QLatin1String(c.name))
                                                                    .arg(view->x())
                                                                    .arg(view->y())
                                                                    .arg(view->width())
                                                                    .arg(view->height())));
        }
    }

    void oneItemAtATime()
    {
        QWidget owner;
        auto* first = new QWidget(&owner);
        auto* second = new QWidget(&owner);
        AspectRatioSingleItemLayout layout;
        // Without a call the ratio is 16:9 and there are no items.
        QCOMPARE(layout.aspectRatio(), 16.0 / 9.0);
        QCOMPARE(layout.count(), 0);
        layout.addWidget(first);
        // The second widget's item replaces the first's; the first widget
        // lives on, no longer laid out.
        layout.addWidget(second);
        QCOMPARE(layout.count(), 1);
        QCOMPARE(layout.itemAt(0)->widget(), second);
        QVERIFY(!layout.itemAt(1));
        // Moving the first widget by hand shows the layout no longer touches it, while the second
        // fills 200x100 at 2:1.
        first->setGeometry(1, 2, 3, 4);
        layout.setAspectRatio(2.0);
        layout.setGeometry(QRect(0, 0, 200, 100));
        QCOMPARE(first->geometry(), QRect(1, 2, 3, 4));
        QCOMPARE(second->geometry(), QRect(0, 0, 200, 100));

        // An index past the count still returns the one item; the caller then owns and deletes it.
        QLayoutItem* taken = layout.takeAt(5);
        QVERIFY(taken);
        QCOMPARE(taken->widget(), second);
        delete taken;
        QCOMPARE(layout.count(), 0);
        QVERIFY(!layout.takeAt(0));
        // Must simply return with no item present.
        layout.setGeometry(QRect(0, 0, 50, 50));  // nothing to lay out
    }

    void sizesAndDirections()
    {
        QWidget owner;
        auto* view = new QWidget(&owner);
        view->setMinimumSize(200, 100);
        AspectRatioSingleItemLayout layout;
        // With no item the minimum is zero and the hint is just the margins, 4 + 4 on each axis.
        QCOMPARE(layout.minimumSize(), QSize(0, 0));
        layout.setContentsMargins(4, 4, 4, 4);
        QCOMPARE(layout.sizeHint(), QSize(8, 8));
        layout.addWidget(view);
        // The widget's 200x100 minimum plus 8 of margins each way.
        QCOMPARE(layout.minimumSize(), QSize(208, 108));
        QCOMPARE(layout.expandingDirections(), Qt::Horizontal | Qt::Vertical);
        // The layout reports no height-for-width, yet answers it: 408 − 8 = 400 wide, / 2 = 200,
        // plus 8 of margins.
        QVERIFY(!layout.hasHeightForWidth());
        layout.setAspectRatio(2.0);
        QCOMPARE(layout.heightForWidth(408), 8 + 200);
    }

    void unusableItemsAndRatios()
    {
        // A spacer has no widget to place; a ratio of 0 or less is not used.
        AspectRatioSingleItemLayout spacerLayout;
        // Laying out a spacer must pass without harm, as it has no widget to move.
        spacerLayout.addItem(new QSpacerItem(10, 10));
        spacerLayout.setGeometry(QRect(0, 0, 100, 100));

        QWidget owner;
        auto* view = new QWidget(&owner);
        view->setGeometry(1, 2, 3, 4);
        AspectRatioSingleItemLayout layout;
        layout.addWidget(view);
        // With either ratio the view keeps the geometry set by hand.
        for (double ratio : {0.0, -2.0}) {
            layout.setAspectRatio(ratio);
            layout.setGeometry(QRect(0, 0, 100, 100));
            QCOMPARE(view->geometry(), QRect(1, 2, 3, 4));
        }
    }

    void ratioChangeLaysOutAgain()
    {
        // As the editor uses it: nested in a box layout of a shown widget; a
        // new ratio followed by updateGeometry() moves the view.
        QWidget page;
        page.resize(1000, 400);
        auto* box = new QVBoxLayout(&page);
        box->setContentsMargins(0, 0, 0, 0);
        auto* layout = new AspectRatioSingleItemLayout;
        layout->setAspectRatio(2.0);
        auto* view = new QWidget;
        layout->addWidget(view);
        box->addLayout(layout);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // QTRY_COMPARE retries until the event loop has applied the layout.
        QTRY_COMPARE(view->geometry(), QRect(100, 0, 800, 400));
        layout->setAspectRatio(1.0);
        view->updateGeometry();
        QTRY_COMPARE(view->geometry(), QRect(300, 0, 400, 400));
    }
};

WIDGETS_TEST_MAIN(AspectRatioLayoutTest)
#include "aspect_ratio_layout_test.moc"
