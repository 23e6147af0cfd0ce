// The render queue view: rows reordered through drag-and-drop events (the
// events Qt delivers to the view while a drag runs), renaming in place with
// the duplicate-name check, selection keys, the context menu and the
// delegate without focus frame.

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QUrl>

#include <memory>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/MyTableView.h"
#include "widgets/PromptWindow.h"
#include "widgets/TableViewNoFocusDelegate.h"

namespace {

constexpr int kRow = 30;  // the view's row pitch

// Builds a shown queue of `rows` rows whose two columns hold a letter and its lower case (A a, B
// b, ...), so order() spells the whole arrangement, e.g. "AaBbCc" for three rows. Each test case
// makes its own Queue, so no state carries over between cases.
struct Queue {
    QStandardItemModel model;
    MyTableView view;

    explicit Queue(int rows)
    {
        for (int r = 0; r < rows; ++r) {
            const QString name(QChar(u'A' + r));
            model.appendRow({new QStandardItem(name), new QStandardItem(name.toLower())});
        }
        view.setStandardModel(&model);
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        // Fixing both the minimum and the default section size at kRow makes every row exactly
        // kRow pixels tall. A viewport y of r * kRow + 10 then falls inside row r, and r * kRow +
        // 20 falls in its lower half.
        view.verticalHeader()->setMinimumSectionSize(kRow);
        view.verticalHeader()->setDefaultSectionSize(kRow);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.resize(300, 220);
        view.show();
    }

    QString order() const
    {
        QString text;
        for (int r = 0; r < model.rowCount(); ++r)
            text += model.item(r, 0)->text() + model.item(r, 1)->text();
        return text;
    }

    QWidget* viewport() { return view.viewport(); }

    // mouseClick sends a press and a release at pos, in viewport coordinates.
    void press(QPoint pos) { QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, pos); }

    // Pressing on the row arms the drag; the events after it are those Qt
    // delivers to the view while the drag runs.
    bool dropAt(const QMimeData& data, QPoint pos)
    {
        // Enter, move and drop all go straight to the viewport at one position. A refused enter
        // returns false at once without sending the move and the drop; otherwise the result is the
        // drop's accepted flag.
        QDragEnterEvent enter(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QDropEvent drop(pos, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drop);
        return drop.isAccepted();
    }

    // The inline editor is looked up as a QLineEdit child of the view; the result is null while no
    // rename is open.
    QLineEdit* editor() { return view.findChild<QLineEdit*>(); }
};

QMimeData* rowData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// Answers every name-in-use prompt the view opens, counting them.
class PromptAnswerer : public QObject {
public:
    PromptAnswerer()
    {
        // The prompt can open while the test is still inside QTest::keyClick, so a 10 ms timer
        // scans the top-level widgets instead of code after the key click. Each visible prompt it
        // finds is counted and rejected.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* prompt = qobject_cast<PromptWindow*>(w))
                    if (prompt->isVisible()) {
                        ++seen;
                        prompt->reject();
                    }
        });
        m_timer.start(10);
    }
    int seen = 0;

private:
    QTimer m_timer;
};

}  // namespace

class TableViewTest : public QObject {
    Q_OBJECT

private slots:
    // QSignalSpy has to store itemChanged's QStandardItem* argument in a QVariant, so the type is
    // registered before any spy on that signal is made.
    void initTestCase() { qRegisterMetaType<QStandardItem*>("QStandardItem*"); }

    void dropsReorderRows()
    {
        // dropY is in viewport pixels, and signalTo is the insertion position counted in rows
        // before the move. The moved row ends at signalTo - 1 when it moves down and at signalTo
        // when it moves up. For example, row 0 dropped on the upper half of row 2 (y = 65) gives
        // signalTo 2 and ends selected at row 1.
        struct Case {
            const char* name;
            int rows;
            int from;
            int dropY;      // in the viewport
            int signalTo;   // -1: no signal
            QString order;  // column 0 and 1 of every row afterwards
            int selected;
        };
        // The last two cases bound the drops that change nothing. Row 2 dropped on its own lower
        // half (y = 85) still reports 2 to 3 with the order unchanged, while its own upper half (y
        // = 62) emits nothing.
        const Case cases[] = {
            {"row 0 to the upper half of row 2", 5, 0, 2 * kRow + 5, 2, QStringLiteral("BbAaCcDdEe"), 1},
            {"row 0 of 4 to the lower half of row 2", 4, 0, 2 * kRow + 20, 3, QStringLiteral("BbCcAaDd"), 2},
            {"row 3 to the upper half of row 1", 5, 3, 1 * kRow + 3, 1, QStringLiteral("AaDdBbCcEe"), 1},
            {"row 1 below the last of 5", 5, 1, 5 * kRow + 12, 5, QStringLiteral("AaCcDdEeBb"), 4},
            {"into its own lower half", 5, 2, 2 * kRow + 25, 3, QStringLiteral("AaBbCcDdEe"), 2},
            {"into its own upper half", 5, 2, 2 * kRow + 2, -1, QStringLiteral("AaBbCcDdEe"), 2},
        };
        for (const Case& c : cases) {
            Queue q(c.rows);
            QVERIFY(QTest::qWaitForWindowExposed(&q.view));
            QSignalSpy moved(&q.view, &MyTableView::sigRowChange);
            QSignalSpy itemChanged(&q.model, &QStandardItemModel::itemChanged);
            // Pressing the source row first makes it the row the view moves; the mime text is that
            // row's column-0 name.
            q.press(QPoint(40, c.from * kRow + 10));
            const std::unique_ptr<QMimeData> data(rowData(q.model.item(c.from, 0)->text()));
            QVERIFY2(q.dropAt(*data, QPoint(40, c.dropY)), c.name);

            if (c.signalTo < 0) {
                QVERIFY2(moved.isEmpty(), c.name);
            } else {
                QVERIFY2(moved.size() == 1, c.name);
                QCOMPARE(moved.at(0).at(0).toInt(), c.from);
                QCOMPARE(moved.at(0).at(1).toInt(), c.signalTo);
                // The drop line stood at the insertion position.
                auto* line = q.view.findChild<QLabel*>();
                // The drop indicator is the view's QLabel, 2 pixels high, inset 1 pixel on each
                // side and placed at y = kRow * signalTo. A drop on the lower half of row 2 puts
                // it at y = 90, the boundary below row 2; after the drop it must be hidden.
                QCOMPARE(line->geometry(), QRect(1, kRow * c.signalTo, q.view.width() - 2, 2));
                QVERIFY(line->isHidden());
            }
            QVERIFY2(q.order() == c.order, qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + q.order()));
            // The current index and the selection both follow the moved row to its new place, with
            // exactly one row selected.
            QCOMPARE(q.view.currentIndex().row(), c.selected);
            const QModelIndexList rows = q.view.selectionModel()->selectedRows();
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().row(), c.selected);
            QVERIFY2(itemChanged.isEmpty(), c.name);  // the window is told by sigRowChange alone
        }
    }

    // Neither a file URL with matching text nor image data counts as a row move: dropAt fails at
    // the enter or at the drop, no sigRowChange is emitted, and the order stays AaBbCc.
    void filesFromOutsideAreNotTaken()
    {
        Queue q(3);
        QVERIFY(QTest::qWaitForWindowExposed(&q.view));
        QSignalSpy moved(&q.view, &MyTableView::sigRowChange);
        q.press(QPoint(40, 10));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/media/VID_0001.mp4"))});
        files.setText(QStringLiteral("/media/VID_0001.mp4"));
        QVERIFY(!q.dropAt(files, QPoint(40, 2 * kRow + 20)));
        QMimeData image;
        image.setImageData(QImage(4, 4, QImage::Format_RGB32));
        QVERIFY(!q.dropAt(image, QPoint(40, 2 * kRow + 20)));
        QVERIFY(moved.isEmpty());
        QCOMPARE(q.order(), QStringLiteral("AaBbCc"));
    }

    void renameChecksTheName()
    {
        struct Case {
            const char* name;
            QString typed;
            Qt::Key key;
            QString stored;  // row 1's name afterwards
            int prompts;
            bool stillEditing;
        };
        // stored is row 1's column-0 text after the key. Only a name held by another row opens a
        // prompt and keeps the editor open. Blank input and Escape keep "B" without a prompt, and
        // a different case ("c" against "C") counts as a new name.
        const Case cases[] = {
            {"new name", QStringLiteral("VID_0002_stitched"), Qt::Key_Return, QStringLiteral("VID_0002_stitched"), 0,
             false},
            {"enter key", QStringLiteral("B2"), Qt::Key_Enter, QStringLiteral("B2"), 0, false},
            {"name of another row", QStringLiteral("C"), Qt::Key_Return, QStringLiteral("B"), 1, true},
            {"blank", QStringLiteral("  "), Qt::Key_Return, QStringLiteral("B"), 0, false},
            {"escape", QStringLiteral("Z"), Qt::Key_Escape, QStringLiteral("B"), 0, false},
            // Case and blanks count: these are other names.
            {"other case", QStringLiteral("c"), Qt::Key_Return, QStringLiteral("c"), 0, false},
        };
        for (const Case& c : cases) {
            Queue q(3);
            QVERIFY(QTest::qWaitForWindowExposed(&q.view));
            // The current index is on column 1, yet the editor and the stored name are checked on
            // column 0 of the same row: the rename acts on the row's name cell.
            q.view.setCurrentIndex(q.model.index(1, 1));
            q.view.renameCurrentItem();
            QLineEdit* editor = q.editor();
            QVERIFY2(editor, c.name);
            QCOMPARE(editor->selectedText(), QStringLiteral("B"));
            QVERIFY(q.view.selectchange_isediting());

            PromptAnswerer answerer;
            // Selecting all first makes the typed text replace the old name rather than being
            // inserted into it.
            editor->selectAll();
            QTest::keyClicks(editor, c.typed);
            QTest::keyClick(editor, c.key);
            QVERIFY2(answerer.seen == c.prompts, c.name);
            QVERIFY2(q.model.item(1, 0)->text() == c.stored,
                     qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + q.model.item(1, 0)->text()));
            QVERIFY2(q.view.isPersistentEditorOpen(q.model.index(1, 0)) == c.stillEditing, c.name);
            QVERIFY2(q.view.selectchange_isediting() == c.stillEditing, c.name);
            if (c.stillEditing) {
                // A second rename request commits or, as here, keeps asking.
                editor->setText(QStringLiteral("B3"));
                q.view.renameCurrentItem();
                QVERIFY(!q.view.isPersistentEditorOpen(q.model.index(1, 0)));
                QCOMPARE(q.model.item(1, 0)->text(), QStringLiteral("B3"));
            }
        }
    }

    void pressOnTheViewCommitsTheRename()
    {
        Queue q(3);
        QVERIFY(QTest::qWaitForWindowExposed(&q.view));
        QSignalSpy clicked(&q.view, &MyTableView::tableclick);
        QSignalSpy itemChanged(&q.model, &QStandardItemModel::itemChanged);
        q.view.setCurrentIndex(q.model.index(2, 0));
        q.view.renameCurrentItem();
        q.editor()->setText(QStringLiteral("Render 3"));
        // Below the rows: the rename is committed, the selection stays.
        q.press(QPoint(40, 3 * kRow + 20));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(itemChanged.size(), 1);
        QCOMPARE(q.model.item(2, 0)->text(), QStringLiteral("Render 3"));
        QCOMPARE(q.view.currentIndex().row(), 2);
        QCOMPARE(q.view.selectionModel()->selectedRows().size(), 1);
        // Plainly below the rows with nothing to commit.
        q.press(QPoint(40, 3 * kRow + 50));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(q.view.currentIndex().row(), 2);
    }

    void currentRowReturnsToTheEditedRow()
    {
        Queue q(4);
        QVERIFY(QTest::qWaitForWindowExposed(&q.view));
        q.view.setCurrentIndex(q.model.index(1, 0));
        q.view.renameCurrentItem();
        // Moving the current row away while the rename is open does not stick: within the hang
        // guard the current row returns to row 1. deletecurrentItem then ends the editing state.
        q.view.setCurrentIndex(q.model.index(3, 0));
        QVERIFY(q.view.selectchange_isediting());
        QTRY_COMPARE_WITH_TIMEOUT(q.view.currentIndex().row(), 1, widgets_test::kHangGuardMs);
        q.view.deletecurrentItem();
        QVERIFY(!q.view.selectchange_isediting());
    }

    void controlAAlone()
    {
        struct Case {
            Qt::KeyboardModifiers modifiers;
            bool all;
        };
        // Only Control alone selects all five rows; Control with Shift, or A without modifiers,
        // leaves the selection short of five rows.
        for (const Case& c : {Case{Qt::ControlModifier, true}, Case{Qt::ControlModifier | Qt::ShiftModifier, false},
                              Case{Qt::NoModifier, false}}) {
            Queue q(5);
            q.view.selectRow(2);
            QTest::keyClick(&q.view, Qt::Key_A, c.modifiers);
            QCOMPARE(q.view.selectionModel()->selectedRows().size() == 5, c.all);
        }
    }

    void contextMenuInBothLanguages()
    {
        Queue q(2);
        struct Case {
            QString language;
            QString copy, paste;
        };
        const Case cases[] = {
            {QStringLiteral("en"), QStringLiteral("Copy Settings..."), QStringLiteral("Paste Settings...")},
            {QStringLiteral("zh"), QStringLiteral("复制设置..."), QStringLiteral("粘贴设置...")},
        };
        for (const Case& c : cases) {
            QVERIFY(widgets_test::useCatalogue(c.language));
            q.view.translateLanguage();
            QCOMPARE(q.view.copyAction->text(), c.copy);
            QCOMPARE(q.view.pasteAction->text(), c.paste);
        }
        // The empty language removes the installed catalogue, so later tests see the untranslated
        // texts.
        widgets_test::useCatalogue(QString());
        // The context menu holds exactly these two actions, in this order.
        QCOMPARE(q.view.menu->actions(), (QList<QAction*>{q.view.copyAction, q.view.pasteAction}));

        QSignalSpy menu(&q.view, &MyTableView::signalsContextMenu);
        QSignalSpy copy(&q.view, &MyTableView::tabselectcopy);
        QSignalSpy paste(&q.view, &MyTableView::tabselectpaste);
        // Emitting customContextMenuRequested directly checks that the position reaches
        // signalsContextMenu unchanged. Each action's trigger then gives exactly one emission of
        // its own signal.
        emit q.view.customContextMenuRequested(QPoint(12, 34));
        QCOMPARE(menu.size(), 1);
        QCOMPARE(menu.at(0).at(0).toPoint(), QPoint(12, 34));
        q.view.copyAction->trigger();
        q.view.pasteAction->trigger();
        QCOMPARE(copy.size(), 1);
        QCOMPARE(paste.size(), 1);
    }

    void delegateDrawsNoFocusFrame()
    {
        // A style that draws focus frames on items.
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        QWidget owner;
        owner.setStyle(windows.get());
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("VID_0001")));
        const QModelIndex index = model.index(0, 0);

        // Each call paints the one item into a fresh white 120 by 30 image with the owner's style,
        // so two renders compare equal only if the delegate drew the same pixels.
        auto render = [&](const QStyledItemDelegate& delegate, QStyle::State state) {
            QImage image(120, 30, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.initFrom(&owner);
            option.widget = &owner;
            option.rect = image.rect();
            option.state = state;
            delegate.paint(&painter, option, index);
            return image;
        };
        const QStyle::State focused = QStyle::State_Enabled | QStyle::State_HasFocus;
        QStyledItemDelegate plain;
        TableViewNoFocusDelegate noFocus;
        // This check shows the style really draws something for focus; without it, the next
        // comparison would pass for any delegate.
        QVERIFY(render(plain, focused) != render(plain, QStyle::State_Enabled));
        QCOMPARE(render(noFocus, focused), render(plain, QStyle::State_Enabled));
        owner.setStyle(nullptr);
    }
};

// Expands to a main() that runs the tests through widgets_test::run, inside a temporary HOME and
// with the interface font loaded.
WIDGETS_TEST_MAIN(TableViewTest)
#include "table_view_test.moc"
