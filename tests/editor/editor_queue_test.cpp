// The render queue on the render page, as a user works with it: ADD TO QUEUE
// of three recordings gives their rows, names and times; a row is renamed,
// dragged to another place and deleted; a name typed with "/" or ".." still
// names a file inside the output folder; RENDER ALL writes every row with its
// own codec (ffprobe reads each file) while the batch dialog counts them, and
// a cancel stops the batch after the file being written, which keeps the
// frames done as a finished video, and ends as cancelled; RENDER SELECTED
// exports the selected row even when another is the current one; output
// settings pasted onto a row of another kind ask first and change only the
// rows of the copied kind; the row the page shows, edits and exports stays
// the highlighted one through a run and a visit to the editor page; the
// view shows only that row's picture when rows are clicked quickly; and an
// export cancelled as its read is asked for and started again at once,
// while other recordings are still read, ends whole.

#include "EditorTestSupport.h"

#include "app/RenderWorker.h"
#include "views/WriterWidget.h"
#include "widgets/FileIcon.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/PromptWindow.h"
#include "widgets/QTextWindow.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>

#include <opencv2/imgproc.hpp>

#include <set>
#include <tuple>
#include <utility>

namespace {

using namespace editor_test;
namespace fs = std::filesystem;

class EditorQueueTest : public testing::TestWithParam<const char*> {
protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
};

// `n` copies of the small 360° recording under names of their own, with the
// refined.xml beside them: "O360_queue_1.mp4" and so on.
std::vector<std::string> recordings(int n)
{
    const fs::path folder = scratch("sources");
    fs::create_directories(folder);
    const fs::path source(editor_media::video360());
    fs::copy_file(source.parent_path() / "refined.xml", folder / "refined.xml", fs::copy_options::overwrite_existing);
    std::vector<std::string> files;
    for (int i = 1; i <= n; ++i) {
        const fs::path copy = folder / ("O360_queue_" + std::to_string(i) + ".mp4");
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy.string());
    }
    return files;
}

std::string outputDir()
{
    return scratch("sources") + "/TSOutput";
}

// Opens the files in the editor, as dropped together, and waits for the
// preview of the last one.
void openSources(Window& w, const std::vector<std::string>& files)
{
    w.openEditor();
    QStringList paths;
    for (const std::string& f : files)
        paths << QString::fromStdString(f);
    ASSERT_TRUE(dropFiles(w.window.get(), paths));
    ASSERT_TRUE(w.waitAdded());
    ASSERT_TRUE(w.waitShown(0));
}

std::vector<FileIcon*> icons(Window& w)
{
    std::vector<FileIcon*> list;
    QLayout* layout = w.ui().scrollAreaWidgetContents->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* icon = qobject_cast<FileIcon*>(layout->itemAt(i)->widget()))
            list.push_back(icon);
    return list;
}

// Clicks the tile of editor source `index`, which makes it the selected one.
void selectSource(Window& w, int index)
{
    click(w->sources().items.at(index).icon);
    ASSERT_EQ(w->currentSourceIndex(), index);
}

void selectAllSources(Window& w)
{
    QTest::keyClick(icons(w).front(), Qt::Key_A, Qt::ControlModifier);
}

QStringList column(Window& w, int c)
{
    QStringList texts;
    const QAbstractItemModel* model = w.ui().tableView->model();
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, c).data().toString();
    return texts;
}

// The rows' output names as the queue's records hold them, and the editor
// source each was taken from.
QStringList recordNames(Window& w)
{
    QStringList names;
    const SourceList& queue = w->renderList();
    for (int r = 0; r < queue.count; ++r)
        names << queue.items.at(r).output.baseName + QLatin1Char('@') + QString::number(queue.sourceIndices.at(r));
    return names;
}

QPoint rowCentre(Window& w, int row)
{
    MyTableView* view = w.ui().tableView;
    return view->visualRect(view->model()->index(row, 0)).center();
}

void clickRow(Window& w, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* viewport = w.ui().tableView->viewport();
    send(viewport, QEvent::MouseButtonPress, rowCentre(w, row), Qt::LeftButton, Qt::LeftButton, modifiers);
    send(viewport, QEvent::MouseButtonRelease, rowCentre(w, row), Qt::LeftButton, Qt::NoButton, modifiers);
}

QList<int> selectedRows(Window& w)
{
    QList<int> rows;
    for (const QModelIndex& index : w.ui().tableView->selectionModel()->selectedRows(0))
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Types `text` into `w` key by key, each key carrying its character (the
// test's own key clicks carry Latin-1 only).
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The text of the notice shown now; empty when none is.
QString visibleToast(Window& w)
{
    for (QTextWindow* toast : w->findChildren<QTextWindow*>())
        if (toast->isVisible())
            return toast->findChild<QLabel*>(QStringLiteral("label_MainPrompt"))->text();
    return QString();
}

// RENAME on row `row`: the name typed over the old one and committed with
// Return (or, when `escape`, given up with Escape after the prompt).
void renameRow(Window& w, int row, const QString& typed, bool escape = false)
{
    // The editor of an earlier rename is deleted from the event loop, as
    // between two renames of a user.
    MyTableView* view = w.ui().tableView;
    ASSERT_TRUE(waitFor([view] { return view->findChildren<QLineEdit*>().isEmpty(); }));
    clickRow(w, row);
    click(w.ui().pushButton_render_rename);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(row, 0)));
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    typeText(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    if (escape)
        QTest::keyClick(editor, Qt::Key_Escape);
}

// Drags row `from` onto the upper or lower half of row `onto`, as the view's
// own drag delivers it: the press on the row, then enter, move and drop on
// the view (the drag's loop takes the release).
void dragRow(Window& w, int from, int onto, bool lowerHalf)
{
    QWidget* viewport = w.ui().tableView->viewport();
    send(viewport, QEvent::MouseButtonPress, rowCentre(w, from), Qt::LeftButton, Qt::LeftButton);
    QMimeData data;
    data.setText(column(w, 0).at(from));
    const QPoint at = rowCentre(w, onto) + QPoint(0, lowerHalf ? 8 : -8);
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

// Runs when a widget is shown, from the event loop that shows it.
class OnShow : public QObject {
public:
    OnShow(QWidget* watched, std::function<void()> action) : m_watched(watched), m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }
    ~OnShow() override { m_watched->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, m_action);
        return false;
    }

private:
    QWidget* m_watched;
    std::function<void()> m_action;
};

// A right click on row `row` (or the keyboard's menu key, which selects
// nothing): the context menu is read (shown or not, which
// entries are enabled), photographed, and `pick` clicked when it is enabled.
struct MenuSeen {
    bool shown = false;
    bool copyEnabled = false;
    bool pasteEnabled = false;
};

MenuSeen contextMenu(Window& w, int row, QAction* pick, const QString& shot, bool keyboard = false)
{
    MyTableView* view = w.ui().tableView;
    QMenu* menu = view->menu;
    MenuSeen seen;
    OnShow onShow(menu, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu, 60000));
        seen.shown = true;
        seen.copyEnabled = view->copyAction->isEnabled();
        seen.pasteEnabled = view->pasteAction->isEnabled();
        screenshot(shot);
        if (pick && pick->isEnabled()) {
            const QPoint at = menu->actionGeometry(pick).center();
            send(menu, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
            click(menu, at);
        }
        if (menu->isVisible())
            menu->close();
    });
    QWidget* viewport = view->viewport();
    const QPoint at = rowCentre(w, row);
    if (!keyboard) {
        send(viewport, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        send(viewport, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    }
    QContextMenuEvent event(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                            viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return seen;
}

// A batch run followed in its dialog: the counter texts in the order shown,
// the total bar's values, and the text it ends with. With `cancelAtItem`
// above 0, Cancel is pressed once that item's bar has passed 20.
struct BatchRun {
    QStringList counters;
    std::vector<int> totals;
    QString endText;
    bool ended = false;
    bool cancelled = false;
};

BatchRun runBatch(Window& w, QAbstractButton* start, const QString& shot, int cancelAtItem = 0)
{
    BatchRun run;
    ProgressDialogBatchRender* dialog = w->batchProgressDialog();
    auto* item = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* total = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar_Toal"));
    auto* counter = dialog->findChild<QLabel*>(QStringLiteral("label_progress"));
    auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("label_prompt"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
    const auto noteCounter = [&] {
        if (run.counters.isEmpty() || run.counters.back() != counter->text())
            run.counters << counter->text();
    };
    const QMetaObject::Connection itemProgress = QObject::connect(item, &QProgressBar::valueChanged, [&](int value) {
        noteCounter();
        const int n = w->renderList().count;
        if (cancelAtItem > 0 && !run.cancelled && value >= 20 &&
            counter->text() == QStringLiteral("%1/%2").arg(cancelAtItem).arg(n) && cancel->isVisible()) {
            run.cancelled = true;
            // Before the click: the end of the run follows from inside it.
            screenshot(shot + QStringLiteral("_cancel_pressed"));
            click(cancel);
        }
    });
    const QMetaObject::Connection totalProgress = QObject::connect(total, &QProgressBar::valueChanged, [&](int value) {
        noteCounter();
        run.totals.push_back(value);
        if (value > 0 && run.totals.size() == 1)
            screenshot(shot + QStringLiteral("_running"));
    });
    OnShow onOk(ok, [&] {
        if (!QTest::qWaitForWindowExposed(dialog, 60000))
            return;
        noteCounter();
        run.endText = prompt->text();
        run.ended = true;
        screenshot(shot + QStringLiteral("_end"));
        click(ok);
    });
    click(start);
    EXPECT_TRUE(waitFor([&] { return run.ended && !dialog->isVisible() && w->workMode() == State::PREVIEW; }));
    QObject::disconnect(itemProgress);
    QObject::disconnect(totalProgress);
    return run;
}

std::string probe(const std::string& file, const std::string& entries)
{
    return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries + " -of default=nw=1 " +
               quoted(file))
        .output;
}

std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

TEST_P(EditorQueueTest, RowsAreAddedRenamedMovedAndDeleted)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(3)));
    selectAllSources(w);
    click(w.ui().pushButton_AddToQueue);
    EXPECT_EQ(visibleToast(w), QCoreApplication::translate("QTextWindow", "Add Successfully"));

    // The last tile's row first; every row one second long.
    EXPECT_EQ(column(w, 0), (QStringList{QStringLiteral("Output_O360_queue_3"), QStringLiteral("Output_O360_queue_2"),
                                         QStringLiteral("Output_O360_queue_1")}));
    EXPECT_EQ(column(w, 1), (QStringList{QStringLiteral("00:01"), QStringLiteral("00:01"), QStringLiteral("00:01")}));
    EXPECT_EQ(recordNames(w),
              (QStringList{QStringLiteral("Output_O360_queue_3@2"), QStringLiteral("Output_O360_queue_2@1"),
                           QStringLiteral("Output_O360_queue_1@0")}));
    EXPECT_EQ(w->currentRenderIndex(), 2);
    EXPECT_EQ(selectedRows(w), QList<int>{2});
    EXPECT_TRUE(w.ui().pushButton_render_rename->isEnabled());
    EXPECT_TRUE(w.ui().pushButton_render_del->isEnabled());

    // The same source again: the name gets the next free number.
    selectSource(w, 0);
    click(w.ui().pushButton_AddToQueue);
    selectSource(w, 0);
    click(w.ui().pushButton_Render);
    EXPECT_EQ(w.ui().stackedWidgetMain->currentWidget(), w.ui().pageRender);
    EXPECT_EQ(column(w, 0).mid(3),
              (QStringList{QStringLiteral("Output_O360_queue_1_(1)"), QStringLiteral("Output_O360_queue_1_(2)")}));
    screenshot(QStringLiteral("01_render_page"));

    // Rename: the row's output takes the name, the view shows it.
    renameRow(w, 1, QStringLiteral("harbour"));
    EXPECT_EQ(column(w, 0).at(1), QStringLiteral("harbour"));
    EXPECT_EQ(w->renderList().items.at(1).output.baseName, QStringLiteral("harbour"));
    screenshot(QStringLiteral("02_renamed"));

    // Row 0 dropped below row 2, then row 4 dropped above row 1: the records
    // move with the view's rows.
    dragRow(w, 0, 2, true);
    EXPECT_EQ(column(w, 0).mid(0, 3), (QStringList{QStringLiteral("harbour"), QStringLiteral("Output_O360_queue_1"),
                                                   QStringLiteral("Output_O360_queue_3")}));
    dragRow(w, 4, 1, false);
    const QStringList order{QStringLiteral("harbour@1"), QStringLiteral("Output_O360_queue_1_(2)@0"),
                            QStringLiteral("Output_O360_queue_1@0"), QStringLiteral("Output_O360_queue_3@2"),
                            QStringLiteral("Output_O360_queue_1_(1)@0")};
    EXPECT_EQ(recordNames(w), order);
    QStringList shown;
    for (const QString& r : order)
        shown << r.section(QLatin1Char('@'), 0, 0);
    EXPECT_EQ(column(w, 0), shown);
    // The dropped row is the current one, and its output folder is shown.
    EXPECT_EQ(w->currentRenderIndex(), 1);
    EXPECT_EQ(w.ui().lineEdit_OutputFile->text(), QString::fromStdString(outputDir()));

    // Rows 1 and 3 deleted (after the question) while row 3 is current:
    // three rows left, the former row 2 current.
    clickRow(w, 3);
    clickRow(w, 1, Qt::ControlModifier);
    clickRow(w, 3, Qt::ControlModifier);
    clickRow(w, 3, Qt::ControlModifier);
    ASSERT_EQ(selectedRows(w), (QList<int>{1, 3}));
    w.modals.shotPrefix = QStringLiteral("03_delete_question");
    QSignalSpy previews(w.window.get(), &OrvicaStudio::previewAt);
    click(w.ui().pushButton_render_del);
    ASSERT_EQ(w.modals.seen.size(), 1u);
    EXPECT_EQ(w.modals.seen.back().kind, QStringLiteral("InfoWindow"));
    EXPECT_EQ(recordNames(w), (QStringList{order[0], order[2], order[4]}));
    EXPECT_EQ(column(w, 0), (QStringList{shown[0], shown[2], shown[4]}));
    EXPECT_EQ(w->currentRenderIndex(), 1);
    // The current row is previewed from its own editor source (0), not from
    // the source that shares its row number.
    ASSERT_FALSE(previews.isEmpty());
    EXPECT_EQ(previews.last().at(0).toInt(), 0);
    EXPECT_EQ(selectedRows(w), QList<int>{1});
    screenshot(QStringLiteral("04_deleted"));

    // Deleting every row empties the page.
    clickRow(w, 0);
    clickRow(w, 2, Qt::ShiftModifier);
    click(w.ui().pushButton_render_del);
    EXPECT_EQ(w->renderList().count, 0);
    EXPECT_EQ(w.ui().tableView->model()->rowCount(), 0);
    EXPECT_EQ(w.ui().stackedWidget_render_tool_bottom->currentIndex(), 0);
    EXPECT_FALSE(w.ui().pushButton_render_rename->isEnabled());
    EXPECT_FALSE(w.ui().pushButton_render_del->isEnabled());
    screenshot(QStringLiteral("05_empty"));
}

TEST_P(EditorQueueTest, TypedNamesNeverLeaveTheOutputFolder)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(2)));
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 2);
    renameRow(w, 0, QStringLiteral("taken"));
    ASSERT_EQ(column(w, 0).at(0), QStringLiteral("taken"));

    struct Case {
        const char* typed;
        const char* stored;
        bool nameInUse;  // the view's prompt, then Escape
    };
    const Case cases[] = {
        {"../escape", "_escape", false},
        {"../../etc/passwd", "_.._etc_passwd", false},
        {"/tmp/absolute", "_tmp_absolute", false},
        {"sub/dir", "sub_dir", false},
        {"back\\slash", "back_slash", false},
        {"..", "", false},  // nothing usable: the old name stays
        {"...", "", false},
        {".", "", false},
        {"", "", false},
        {"   ", "", false},
        {".hidden", "hidden", false},
        {"夏天/海边", "夏天_海边", false},
        {"taken", "", true},
        {" taken ", "taken_(1)", false},  // blanks do not make another name
        {"tak/en", "tak_en", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = w->renderList().items.at(1).output.baseName;
        const size_t prompts = w.modals.seen.size();
        renameRow(w, 1, QString::fromUtf8(c.typed), c.nameInUse);
        const QString expected = *c.stored ? QString::fromUtf8(c.stored) : before;
        EXPECT_EQ(w->renderList().items.at(1).output.baseName, expected);
        EXPECT_EQ(column(w, 0).at(1), expected);
        EXPECT_EQ(w.modals.seen.size(), prompts + (c.nameInUse ? 1 : 0));
        if (c.nameInUse) {
            EXPECT_EQ(w.modals.seen.back().kind, QStringLiteral("PromptWindow"));
        }
    }

    // Exported under the name typed as "../escape": the file lies in the
    // output folder, nothing outside it.
    renameRow(w, 1, QStringLiteral("../escape"));
    const std::set<std::string> around = filesIn(scratch("sources"));
    clickRow(w, 1);
    ProgressDialog* single = w->progressDialog();
    auto* ok = single->findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
    bool ended = false;
    OnShow onOk(ok, [&] {
        ended = true;
        click(ok);
    });
    click(w.ui().pushButton_RenderSelected);
    ASSERT_TRUE(waitFor([&] { return ended && w->workMode() == State::PREVIEW; }));
    EXPECT_EQ(filesIn(outputDir()), std::set<std::string>{"_escape.mp4"});
    std::set<std::string> after = filesIn(scratch("sources"));
    after.erase("TSOutput");
    std::set<std::string> before = around;
    before.erase("TSOutput");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(scratch() + "/escape.mp4"));
}

TEST_P(EditorQueueTest, RenderSelectedExportsTheSelectedRowNotTheCurrentOne)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(2)));
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 2);
    // Row 0 added to the selection, row 1 taken out of it: row 1 is the
    // current row, row 0 the only selected one.
    clickRow(w, 1);
    clickRow(w, 0, Qt::ControlModifier);
    clickRow(w, 1, Qt::ControlModifier);
    ASSERT_EQ(selectedRows(w), QList<int>{0});
    ASSERT_EQ(w->currentRenderIndex(), 1);
    const std::string selected = w->renderList().items.at(0).output.baseName.toStdString();

    ProgressDialog* dialog = w->progressDialog();
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
    bool ended = false;
    OnShow onOk(ok, [&] {
        screenshot(QStringLiteral("render_selected_end"));
        ended = true;
        click(ok);
    });
    click(w.ui().pushButton_RenderSelected);
    ASSERT_TRUE(waitFor([&] { return ended && w->workMode() == State::PREVIEW; }));
    EXPECT_FALSE(w->batchProgressDialog()->isVisible());
    EXPECT_EQ(filesIn(outputDir()), std::set<std::string>{selected + ".mp4"});
    EXPECT_TRUE(w.modals.seen.empty());
    // The export moved no current row: the page's edits still go to row 1,
    // which it shows.
    EXPECT_EQ(w.ui().tableView->currentIndex().row(), 1);
    EXPECT_EQ(w->currentRenderIndex(), 1);
}

TEST_P(EditorQueueTest, RenderAllWritesEveryRowWithItsOwnCodec)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(3)));
    // Each source's codec before it is queued: the rows take a snapshot.
    const std::string codecs[] = {"libx264", "libx265", "prores"};
    for (int i = 0; i < 3; ++i) {
        selectSource(w, i);
        w->updateOutputCodec(codecs[i]);
    }
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 3);
    EXPECT_EQ(visibleToast(w), QString()) << "RENDER shows no notice";

    const BatchRun batch = runBatch(w, w.ui().pushButton_RenderAll, QStringLiteral("render_all"));
    EXPECT_EQ(batch.counters, (QStringList{QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3")}));
    EXPECT_TRUE(std::is_sorted(batch.totals.begin(), batch.totals.end()));
    EXPECT_EQ(batch.endText, OrvicaStudio::tr("Completed"));
    EXPECT_TRUE(w.modals.seen.empty());

    struct Expected {
        const char* file;
        const char* codec;
        const char* pixelFormat;
    };
    // Rows in queue order: the last tile's (ProRes) first.
    const Expected expected[] = {
        {"Output_O360_queue_3.mov", "prores", "yuv422p10le"},
        {"Output_O360_queue_2.mp4", "hevc", "yuv420p"},
        {"Output_O360_queue_1.mp4", "h264", "yuv420p"},
    };
    std::set<std::string> files;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.file);
        files.insert(e.file);
        const std::string file = outputDir() + "/" + e.file;
        const std::string stream = probe(file, "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames");
        EXPECT_NE(stream.find(std::string("codec_name=") + e.codec), std::string::npos) << stream;
        EXPECT_NE(stream.find(std::string("pix_fmt=") + e.pixelFormat), std::string::npos) << stream;
        EXPECT_NE(stream.find("width=3840"), std::string::npos) << stream;
        EXPECT_NE(stream.find("height=1920"), std::string::npos) << stream;
        EXPECT_NE(stream.find("r_frame_rate=30/1"), std::string::npos) << stream;
        EXPECT_NE(stream.find("nb_read_frames=" + std::to_string(editor_media::kFrames)), std::string::npos) << stream;
        const std::string side = probe(file, "stream_side_data");
        EXPECT_NE(side.find("side_data_type=Spherical Mapping"), std::string::npos) << side;
        EXPECT_NE(side.find("projection=equirectangular"), std::string::npos) << side;
    }
    EXPECT_EQ(filesIn(outputDir()), files);
}

TEST_P(EditorQueueTest, CancelStopsTheBatchAfterTheFileBeingWritten)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(3)));
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 3);
    const BatchRun batch = runBatch(w, w.ui().pushButton_RenderAll, QStringLiteral("render_all_cancel"), 2);
    EXPECT_TRUE(batch.cancelled);
    EXPECT_EQ(batch.counters, (QStringList{QStringLiteral("1/3"), QStringLiteral("2/3")}));
    EXPECT_EQ(batch.endText, OrvicaStudio::tr("Canceled"));
    // The first file whole, the second the frames done before the cancel
    // (a finished video with its metadata), the third never started.
    const std::string first = "Output_O360_queue_3.mp4";
    const std::string second = "Output_O360_queue_2.mp4";
    EXPECT_EQ(filesIn(outputDir()), (std::set<std::string>{first, second}));
    const std::string stream = probe(outputDir() + "/" + first, "stream=nb_read_frames");
    EXPECT_NE(stream.find("nb_read_frames=" + std::to_string(editor_media::kFrames)), std::string::npos) << stream;
    const std::string cut = probe(outputDir() + "/" + second, "stream=nb_read_frames");
    const size_t at = cut.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << cut;
    const int done = std::atoi(cut.c_str() + at + std::string("nb_read_frames=").size());
    EXPECT_GE(done, 1) << cut;
    EXPECT_LT(done, editor_media::kFrames) << cut;
    EXPECT_NE(probe(outputDir() + "/" + second, "stream_side_data").find("projection=equirectangular"),
              std::string::npos);
    EXPECT_TRUE(w.modals.seen.empty());
}

TEST_P(EditorQueueTest, CancelWhileTheNextFileIsPreparedEndsTheBatch)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(3)));
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 3);
    // Cancel pressed the moment the second file's preparation is asked for.
    auto* cancel = w->batchProgressDialog()->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
    int prepared = 0;
    const QMetaObject::Connection onPrepare = QObject::connect(w.window.get(), &OrvicaStudio::prepareToStitch, [&] {
        if (++prepared == 2)
            click(cancel);
    });
    const BatchRun batch = runBatch(w, w.ui().pushButton_RenderAll, QStringLiteral("render_all_cancel_preparing"));
    QObject::disconnect(onPrepare);
    EXPECT_EQ(prepared, 2);
    EXPECT_EQ(batch.endText, OrvicaStudio::tr("Canceled"));
    // The first file whole; the second's reserved name given back (no frame
    // was done), the third never started.
    EXPECT_EQ(filesIn(outputDir()), std::set<std::string>{"Output_O360_queue_3.mp4"});
    EXPECT_TRUE(w.modals.seen.empty());
}

// A row that fails in a batch is named where the failure is shown: in the
// prompt and in the batch dialog's last text.
TEST_P(EditorQueueTest, ABatchFailureNamesItsRow)
{
    Window w(lang());
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(3)));
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 3);
    // The second row's folder cannot be made: a regular file stands where its
    // parent should be.
    const std::string blocker = scratch("sources") + "/not_a_folder";
    QFile file(QString::fromStdString(blocker));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    clickRow(w, 1);
    QLineEdit* folder = w.ui().lineEdit_OutputFile;
    folder->setFocus();
    folder->selectAll();
    QTest::keyClicks(folder, QString::fromStdString(blocker + "/TSOutput"));
    QTest::keyClick(folder, Qt::Key_Return);
    ASSERT_EQ(w->renderList().items[1].output.outputDir, QString::fromStdString(blocker + "/TSOutput"));
    clickRow(w, 0);
    const QString failedName = w->renderList().items[1].output.baseName;
    const BatchRun batch = runBatch(w, w.ui().pushButton_RenderAll, QStringLiteral("render_all_row_failed"));
    EXPECT_TRUE(batch.endText.contains(failedName)) << batch.endText.toStdString();
    EXPECT_TRUE(batch.endText.contains(QStringLiteral("2"))) << batch.endText.toStdString();
    for (int other : {0, 2})
        EXPECT_FALSE(batch.endText.contains(w->renderList().items[other].output.baseName + QStringLiteral(":")))
            << batch.endText.toStdString();
    ASSERT_FALSE(w.modals.seen.empty());
    EXPECT_TRUE(w.modals.seen.back().message.contains(failedName)) << w.modals.seen.back().message.toStdString();
}

TEST_P(EditorQueueTest, PastingOntoAnotherKindAsksAndChangesOnlyTheCopiedKind)
{
    Window w(lang());
    std::vector<std::string> files = recordings(2);
    const std::string stereo = scratch("sources180") + "/" + fs::path(editor_media::video180()).filename().string();
    fs::create_directories(scratch("sources180"));
    fs::copy_file(editor_media::video180(), stereo);
    fs::copy_file(fs::path(editor_media::video180()).parent_path() / "refined.xml",
                  scratch("sources180") + "/refined.xml");
    files.push_back(stereo);
    ASSERT_NO_FATAL_FAILURE(openSources(w, files));
    selectSource(w, 0);
    w->updateOutputCodec("libx265");
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    // Rows: 0 the 180° video, 1 a 360° video in H.264, 2 the 360° video in H.265.
    ASSERT_EQ(w->renderList().count, 3);
    ASSERT_EQ(w->renderList().sources.at(0).cameraMode, 2);
    ASSERT_EQ(w->renderList().items.at(2).output.videoCodec, "libx265");
    MyTableView* view = w.ui().tableView;

    // Nothing copied yet: paste is offered disabled.
    MenuSeen menu = contextMenu(w, 2, view->copyAction, QStringLiteral("menu_copy"));
    EXPECT_TRUE(menu.shown);
    EXPECT_TRUE(menu.copyEnabled);
    EXPECT_FALSE(menu.pasteEnabled);

    // Two rows selected: copying is not offered, pasting is.
    clickRow(w, 0);
    clickRow(w, 1, Qt::ControlModifier);
    ASSERT_EQ(selectedRows(w), (QList<int>{0, 1}));
    w.modals.shotPrefix = QStringLiteral("paste_question");
    menu = contextMenu(w, 1, view->pasteAction, QStringLiteral("menu_paste"));
    EXPECT_FALSE(menu.copyEnabled);
    EXPECT_TRUE(menu.pasteEnabled);
    ASSERT_EQ(w.modals.seen.size(), 1u);
    EXPECT_EQ(w.modals.seen.back().kind, QStringLiteral("PromptWindow"));
    const QString question = lang() == QLatin1String("en")
                                 ? QStringLiteral("This Settings just take effect at  360°Video(s)")
                                 : QStringLiteral("该设置参数仅对选中的  360°视频  素材生效");
    EXPECT_EQ(w.modals.seen.back().message, question);
    // Confirmed: the 360° row takes the codec, the 180° row keeps its own.
    EXPECT_EQ(w->renderList().items.at(1).output.videoCodec, "libx265");
    EXPECT_EQ(w->renderList().items.at(0).output.videoCodec, "libx264");
    EXPECT_EQ(w->renderList().items.at(1).output.baseName, QStringLiteral("Output_O360_queue_2"));

    // Both rows taken out of the selection: the current row stays, but the
    // menu key shows no menu.
    clickRow(w, 0, Qt::ControlModifier);
    clickRow(w, 1, Qt::ControlModifier);
    ASSERT_TRUE(selectedRows(w).isEmpty());
    ASSERT_TRUE(view->currentIndex().isValid());
    menu = contextMenu(w, 1, nullptr, QStringLiteral("menu_none"), true);
    EXPECT_FALSE(menu.shown);
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorQueueTest, testing::Values("en", "zh"));

// A user reads four recordings at their last frame (each seek-bar release
// asks the source's reader for that picture), goes to the render page and
// presses RENDER SELECTED for a fifth, cancels the moment its read is asked
// for, and presses RENDER SELECTED again at once: the second run writes
// every frame and completes, whatever became of the cancelled read.
TEST(EditorRenderAgainTest, AnExportStartedAgainRightAfterACancelEndsWhole)
{
    Window w(QStringLiteral("en"));
    ASSERT_NO_FATAL_FAILURE(openSources(w, recordings(5)));
    ASSERT_NO_FATAL_FAILURE(selectSource(w, 4));
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);
    const std::string name = w->renderList().items.at(0).output.baseName.toStdString();

    click(w.ui().radioButton_NavigatorEditor);
    QxtSpanSlider* seekBar = w.ui().slider_SeekBar;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(selectSource(w, i));
        drag(seekBar, handleAt(seekBar, seekBar->middleValue()), handleAt(seekBar, seekBar->upperValue()));
    }
    click(w.ui().radioButton_NavigatorRender);

    auto* cancel = w->progressDialog()->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
    bool cancelled = false;
    const QMetaObject::Connection onStart = QObject::connect(w.window.get(), &OrvicaStudio::startStitching, [&] {
        if (!cancelled) {
            cancelled = true;
            click(cancel);
        }
    });
    const ExportRun first = exportSelected(w, QStringLiteral("render_again_cancelled"));
    QObject::disconnect(onStart);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(first.endText, OrvicaStudio::tr("Canceled"));

    const ExportRun again = exportSelected(w, QStringLiteral("render_again"));
    EXPECT_EQ(again.endText, OrvicaStudio::tr("Completed"));
    ASSERT_FALSE(again.values.empty());
    EXPECT_EQ(again.values.back(), 100);
    // The cancelled run's name was given back or kept its few frames; the
    // second run's file is whole.
    const std::set<std::string> written = filesIn(outputDir());
    const std::string whole = written.count(name + " (1).mp4") ? name + " (1).mp4" : name + ".mp4";
    ASSERT_TRUE(written.count(whole)) << whole;
    const std::string stream = probe(outputDir() + "/" + whole, "stream=nb_read_frames");
    EXPECT_NE(stream.find("nb_read_frames=" + std::to_string(editor_media::kFrames)), std::string::npos) << stream;
    EXPECT_TRUE(w.modals.seen.empty());
}

// --- one current row ----------------------------------------------------------------

// The highlighted row of the queue, the title above the render page's
// preview, the output panel with its folder, the preview, the row a panel
// edit changes and the row RENDER SELECTED exports are one row, also after
// an export run and after the user went to the editor page and back.

// How a run over the whole queue ends.
enum class RunEnd { CancelledInFirstRow, Completed, FailedInSecondRow };
// How the user comes back to the render page after it.
enum class Back { Stays, TabSwitch, TileDeleted };

struct CurrentRowCase {
    const char* name;
    int userRow;  // the row the user clicked before RENDER ALL
    RunEnd end;
    Back back;
};

void PrintTo(const CurrentRowCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorCurrentRowTest : public testing::TestWithParam<CurrentRowCase> {};

// The window with three recordings opened and all of them queued. Rows, in
// queue order: a 360° video, a 180° photo, a 180° video.
void queueMixedSources(Window& w)
{
    // Dropped in this order, they give tiles 0..2; the last tile's row comes first.
    const std::vector<std::string> files = {copyRecording(editor_media::video180(), scratch("video180")),
                                            copyRecording(editor_media::photo180(), scratch("photo180")),
                                            copyRecording(editor_media::video360(), scratch("video360"))};
    ASSERT_NO_FATAL_FAILURE(openSources(w, files));
    selectAllSources(w);
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 3);
}

std::string rowFolder(int row)
{
    return scratch("out_row" + std::to_string(row));
}

QLabel* renderTitle(Window& w)
{
    QGridLayout* top = w.ui().gridLayoutRenderTop;
    for (int i = 0; i < top->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        top->getItemPosition(i, &row, &column, &rows, &columns);
        if (auto* label = qobject_cast<QLabel*>(top->itemAt(i)->widget()); label && columns == 3)
            return label;
    }
    return nullptr;
}

// The output panel of a row of that kind: 1 360° video, 2 180° video, 3 360° photo, 4 180° photo.
int panelOf(const SourceInfo& info)
{
    return info.mediaType == 2 ? (info.cameraMode == 1 ? 1 : 2) : (info.cameraMode == 1 ? 3 : 4);
}

// The size and the format list of output panel `panel`.
std::pair<QComboBox*, QComboBox*> panelLists(Window& w, int panel)
{
    const Ui::OrvicaStudioClass& ui = w.ui();
    const std::pair<QComboBox*, QComboBox*> lists[] = {
        {nullptr, nullptr},
        {ui.comboBox_Resolution_video360, ui.comboBox_render_Format_video360},
        {ui.comboBox_Resolution_video180, ui.comboBox_render_Format_video180},
        {ui.comboBox_Resolution_image360, ui.comboBox_render_Format_image360},
        {ui.comboBox_Resolution_image180, ui.comboBox_render_Format_image180},
    };
    return lists[panel];
}

// Waits until the render page's view has drawn a preview of queue row
// `row`, asked for as request `since` or later, and the render worker has
// nothing else to do.
bool waitRowPreview(Window& w, int row, uint64_t since = 0)
{
    const int source = w->renderList().sourceIndices.at(row);
    RenderEngine* engine = w->renderEngine();
    return waitDrawn(w->writerWidget(), [engine, source, since] {
        RenderWorker* worker = engine->worker();
        const pRenderJob job = engine->currentJob();
        return worker && job && job->output_view && job->work_mode == State::PREVIEW && job->frame &&
               job->frame->sourceIndex == source && job->request_order >= since && worker->queuedJobs() == 0 &&
               !worker->currentJob();
    });
}

// Everything the render page shows, and the window edits, is of row `row`.
void expectOneRow(Window& w, int row, const QString& shot)
{
    SCOPED_TRACE(shot.toStdString());
    const SourceList& queue = w->renderList();
    ASSERT_TRUE(queue.contains(row));
    EXPECT_EQ(selectedRows(w), QList<int>{row});
    EXPECT_EQ(w.ui().tableView->currentIndex().row(), row);
    EXPECT_EQ(w->currentRenderIndex(), row);
    QLabel* title = renderTitle(w);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(), queue.items.at(row).output.baseName.toStdString());
    EXPECT_EQ(w.ui().stackedWidget_render_tool_bottom->currentIndex(), panelOf(queue.sources.at(row)));
    EXPECT_EQ(w.ui().lineEdit_OutputFile->text().toStdString(), queue.items.at(row).output.outputDir.toStdString());
    const bool previewed = waitRowPreview(w, row);
    screenshot(shot);
    ASSERT_TRUE(previewed) << "the view shows no preview of the row";
}

TEST_P(EditorCurrentRowTest, TheRenderPageShowsEditsAndExportsOneRow)
{
    const CurrentRowCase& c = GetParam();
    Window w(QStringLiteral("en"));
    ASSERT_NO_FATAL_FAILURE(queueMixedSources(w));
    const SourceList& queue = w->renderList();
    const int kinds[3][2] = {{2, 1}, {1, 2}, {2, 2}};  // media type, camera mode
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(queue.sources.at(r).mediaType == 2 ? 2 : 1, kinds[r][0]) << r;
        ASSERT_EQ(queue.sources.at(r).cameraMode, kinds[r][1]) << r;
    }
    ASSERT_TRUE(waitRowPreview(w, 2));

    // Each row writes to a folder of its own; the failing case's second row
    // to one that cannot be made (a file stands where its parent should be).
    QLineEdit* folder = w.ui().lineEdit_OutputFile;
    for (int r = 0; r < 3; ++r) {
        clickRow(w, r);
        ASSERT_EQ(w->currentRenderIndex(), r);
        std::string dir = rowFolder(r);
        if (r == 1 && c.end == RunEnd::FailedInSecondRow) {
            QFile blocker(QString::fromStdString(scratch("not_a_folder")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            dir = scratch("not_a_folder") + "/out";
        }
        folder->setFocus();
        folder->selectAll();
        QTest::keyClicks(folder, QString::fromStdString(dir));
        QTest::keyClick(folder, Qt::Key_Return);
        ASSERT_EQ(queue.items.at(r).output.outputDir, QString::fromStdString(dir));
        // As a user looks at a row before the next: each source is read on a
        // thread of its own, and a row's preview asked for before another's
        // may be drawn after it.
        ASSERT_TRUE(waitRowPreview(w, r));
    }
    clickRow(w, c.userRow);
    ASSERT_NO_FATAL_FAILURE(expectOneRow(w, c.userRow, QStringLiteral("%1_01_clicked").arg(c.name)));

    // No preview of another row is asked for from here on.
    QSignalSpy previews(w.window.get(), &OrvicaStudio::previewAt);
    const BatchRun batch = runBatch(w, w.ui().pushButton_RenderAll, QStringLiteral("%1_02_run").arg(c.name),
                                    c.end == RunEnd::CancelledInFirstRow ? 1 : 0);
    ASSERT_TRUE(batch.ended);
    ASSERT_NO_FATAL_FAILURE(expectOneRow(w, c.userRow, QStringLiteral("%1_03_after_ok").arg(c.name)));

    if (c.back != Back::Stays) {
        click(w.ui().radioButton_NavigatorEditor);
        ASSERT_EQ(w.ui().stackedWidgetMain->currentIndex(), 0);
        if (c.back == Back::TileDeleted) {
            // The tile of the first row's source, selected, then deleted.
            click(w->sources().items.at(queue.sourceIndices.at(0)).icon);
            const size_t prompts = w.modals.seen.size();
            click(w.ui().pushButton_Delete);
            ASSERT_EQ(w.modals.seen.size(), prompts + 1);
            ASSERT_TRUE(w->sources().sources.at(queue.sourceIndices.at(0)).removed);
            screenshot(QStringLiteral("%1_04_tile_deleted").arg(c.name));
        }
        click(w.ui().radioButton_NavigatorRender);
        ASSERT_EQ(w.ui().stackedWidgetMain->currentWidget(), w.ui().pageRender);
        ASSERT_NO_FATAL_FAILURE(expectOneRow(w, c.userRow, QStringLiteral("%1_05_back").arg(c.name)));
    }
    // Clicking the highlighted row again keeps it.
    clickRow(w, c.userRow);
    ASSERT_NO_FATAL_FAILURE(expectOneRow(w, c.userRow, QStringLiteral("%1_06_clicked_again").arg(c.name)));
    // Those of the render page's view (the editor page previews its own source).
    for (const QList<QVariant>& preview : previews) {
        if (preview.at(1).value<pRenderJob>()->output_view) {
            EXPECT_EQ(preview.at(0).toInt(), queue.sourceIndices.at(c.userRow)) << "a preview of another row";
        }
    }

    // The second format, and the smallest size where the panel offers more
    // than one, picked in the panel shown: the row takes them, the other
    // rows keep theirs.
    const auto outputOf = [&queue](int r) {
        const OutputInfo& o = queue.items.at(r).output;
        return std::make_tuple(o.outputSize, o.videoCodec, o.imageFormat);
    };
    decltype(outputOf(0)) outputs[3];
    for (int r = 0; r < 3; ++r)
        outputs[r] = outputOf(r);
    const int panel = w.ui().stackedWidget_render_tool_bottom->currentIndex();
    ASSERT_GE(panel, 1);
    ASSERT_LE(panel, 4);
    const auto [sizes, formats] = panelLists(w, panel);
    ASSERT_NO_FATAL_FAILURE(choose(formats, 1));
    if (sizes->count() > 2) {  // the sizes, then Custom
        ASSERT_NO_FATAL_FAILURE(choose(sizes, sizes->count() - 2));
    }
    const QStringList picked = sizes->currentText().split(QLatin1Char('*'));
    ASSERT_EQ(picked.size(), 2);
    const QSize size(picked[0].toInt(), picked[1].toInt());
    const bool video = queue.sources.at(c.userRow).mediaType == 2;
    EXPECT_EQ(queue.items.at(c.userRow).output.outputSize, size);
    if (video) {
        EXPECT_EQ(queue.items.at(c.userRow).output.videoCodec, "libx265");
    } else {
        EXPECT_EQ(queue.items.at(c.userRow).output.imageFormat, 1);
    }
    for (int r = 0; r < 3; ++r) {
        if (r != c.userRow) {
            EXPECT_EQ(outputOf(r), outputs[r]) << "row " << r << " changed";
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectOneRow(w, c.userRow, QStringLiteral("%1_07_output_picked").arg(c.name)));

    // RENDER SELECTED writes that row, as picked, into its folder, and nothing else.
    std::set<std::string> before[3];
    for (int r = 0; r < 3; ++r)
        before[r] = filesIn(rowFolder(r));
    const ExportRun exported = exportSelected(w, QStringLiteral("%1_08_render_selected").arg(c.name));
    EXPECT_TRUE(exported.endedOk);
    std::string written;
    for (int r = 0; r < 3; ++r) {
        std::set<std::string> added;
        for (const std::string& file : filesIn(rowFolder(r)))
            if (!before[r].count(file))
                added.insert(file);
        EXPECT_EQ(added.size(), r == c.userRow ? 1u : 0u) << "row " << r;
        if (r == c.userRow && added.size() == 1)
            written = *added.begin();
    }
    // The row's name, or that name numbered when an earlier run took it.
    const std::string name = queue.items.at(c.userRow).output.baseName.toStdString();
    EXPECT_EQ(written.rfind(name, 0), 0u) << written;
    EXPECT_EQ(fs::path(written).extension(), video ? ".mp4" : ".png");
    const std::string stream = probe(rowFolder(c.userRow) + "/" + written, "stream=codec_name,width,height");
    EXPECT_NE(stream.find(video ? "codec_name=hevc" : "codec_name=png"), std::string::npos) << stream;
    EXPECT_NE(stream.find("width=" + std::to_string(size.width())), std::string::npos) << stream;
    EXPECT_NE(stream.find("height=" + std::to_string(size.height())), std::string::npos) << stream;
    ASSERT_NO_FATAL_FAILURE(expectOneRow(w, c.userRow, QStringLiteral("%1_09_exported").arg(c.name)));
}

const CurrentRowCase currentRowCases[] = {
    {"CancelThenTabSwitch", 2, RunEnd::CancelledInFirstRow, Back::TabSwitch},
    {"CancelThenTileDeleted", 2, RunEnd::CancelledInFirstRow, Back::TileDeleted},
    {"CompletedRun", 1, RunEnd::Completed, Back::Stays},
    {"FailedRun", 0, RunEnd::FailedInSecondRow, Back::TabSwitch},
};

INSTANTIATE_TEST_SUITE_P(Roads, EditorCurrentRowTest, testing::ValuesIn(currentRowCases),
                         [](const testing::TestParamInfo<CurrentRowCase>& info) { return info.param.name; });

// --- the render page's preview of quickly clicked rows ------------------------------

// Each source is read on a thread of its own, and a source's reader runs the
// first of its queued jobs and drops the others: when rows are clicked
// quickly, the preview of a row clicked before can come back after the
// current row's, and the current row's request can be dropped for it. The
// view under the title still shows the picture of the row the title names,
// and nothing while that row's picture is still being read.

// How the previous row's preview comes back late.
enum class Late {
    AfterTheRowsPicture,  // a copy of its rendered frame handed to the render service again
    WhileTheRowLoads,     // the same, while the row's own request waits at the reader service
    InsteadOfTheRows,     // the row and at once the previous one clicked again: at their common
                          // reader, the row's request comes first and runs, the later one is dropped
};

struct LateCase {
    const char* name;
    int previous;  // the row shown before
    int row;       // the row clicked
    Late late;
};

// The render page's view as the user sees it, at a size that pictures drawn
// at other sizes are compared at.
cv::Mat outputShown(Window& w)
{
    cv::Mat small;
    cv::resize(viewPicture(w->writerWidget()), small, cv::Size(96, 48), 0, 0, cv::INTER_AREA);
    return small;
}

// The mean difference of two pictures of one size, in levels.
double meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::mean(diff.reshape(1))[0];
}

// The newest request among the previews the window has asked for.
class Requests {
public:
    explicit Requests(Window& w)
    {
        m_connection = QObject::connect(w.window.get(), &OrvicaStudio::previewAt,
                                        [this](int, const pRenderJob& job) { newest = job->request_order; });
    }
    ~Requests() { QObject::disconnect(m_connection); }
    uint64_t newest = 0;

private:
    QMetaObject::Connection m_connection;
};

TEST(EditorRowPreviewTest, TheViewShowsOnlyTheClickedRowsPicture)
{
    Window w(QStringLiteral("en"));
    ASSERT_NO_FATAL_FAILURE(queueMixedSources(w));
    const SourceList& queue = w->renderList();
    Requests requests(w);
    // A fourth row: the 180° video of row 2 again, set to mono on the render
    // page, so that two rows of one source show other pictures.
    click(w.ui().radioButton_NavigatorEditor);
    click(w->sources().items.at(queue.sourceIndices.at(2)).icon);
    click(w.ui().pushButton_AddToQueue);
    click(w.ui().radioButton_NavigatorRender);
    ASSERT_EQ(queue.count, 4);
    ASSERT_EQ(queue.sourceIndices.at(3), queue.sourceIndices.at(2));
    clickRow(w, 3);
    ASSERT_TRUE(waitRowPreview(w, 3));
    uint64_t since = requests.newest + 1;
    clickButton(w.ui().radioButton_OutputMono_video180);
    ASSERT_EQ(queue.configs.at(3).stereo_output, RenderConfig::LEFT_EYE);
    ASSERT_TRUE(waitRowPreview(w, 3, since));

    // Each row's picture, shown on its own; the rows the cases use differ.
    std::vector<cv::Mat> pictures;
    std::vector<pRenderJob> previews;
    for (int r = 0; r < queue.count; ++r) {
        since = requests.newest + 1;
        clickRow(w, r);
        ASSERT_TRUE(waitRowPreview(w, r, since)) << r;
        pictures.push_back(outputShown(w));
        previews.push_back(w->renderEngine()->currentJob());
        screenshot(QStringLiteral("row_preview_row%1").arg(r));
    }
    for (const auto& [a, b] : {std::pair{0, 2}, std::pair{2, 3}}) {
        ASSERT_GT(meanDifference(pictures[a], pictures[b]), 40) << "rows " << a << " and " << b << " look alike";
    }

    RenderEngine* engine = w->renderEngine();
    const auto deliverLate = [&](int row) {
        pRenderJob late(new RenderJob(*previews[row]));
        engine->previewFrame(late);
        return waitFor([&] { return engine->currentJob() == late; });
    };
    const auto expectShown = [&](int row, const QString& shot) {
        EXPECT_EQ(renderTitle(w)->text().toStdString(), queue.items.at(row).output.baseName.toStdString());
        const cv::Mat shown = outputShown(w);
        screenshot(shot);
        cv::imwrite(scratch(shot.toStdString() + ".png"), shown);
        EXPECT_LT(meanDifference(shown, pictures[row]), 2)
            << "not row " << row << "'s picture: " << shot.toStdString() << ".png in " << scratch();
    };
    const auto expectNothing = [&](const QString& shot) {
        const cv::Mat shown = viewPicture(w->writerWidget());
        screenshot(shot);
        cv::imwrite(scratch(shot.toStdString() + ".png"), shown);
        EXPECT_TRUE(showsNothing(shown)) << "another row's picture: " << shot.toStdString() << ".png in " << scratch();
    };

    const LateCase cases[] = {
        {"another_source_late", 0, 2, Late::AfterTheRowsPicture},
        {"and_back", 2, 0, Late::AfterTheRowsPicture},
        {"same_source_late", 2, 3, Late::AfterTheRowsPicture},
        {"same_source_and_back", 3, 2, Late::AfterTheRowsPicture},
        {"another_source_while_loading", 2, 0, Late::WhileTheRowLoads},
        {"same_source_while_loading", 2, 3, Late::WhileTheRowLoads},
        {"same_source_dropped", 3, 2, Late::InsteadOfTheRows},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shot = QStringLiteral("row_preview_%1").arg(QLatin1String(c.name));
        if (w.ui().tableView->currentIndex().row() != c.previous) {
            since = requests.newest + 1;
            clickRow(w, c.previous);
            ASSERT_TRUE(waitRowPreview(w, c.previous, since));
        }
        switch (c.late) {
        case Late::AfterTheRowsPicture:
            since = requests.newest + 1;
            clickRow(w, c.row);
            ASSERT_TRUE(waitRowPreview(w, c.row, since));
            ASSERT_TRUE(deliverLate(c.previous));
            expectShown(c.row, shot);
            break;
        case Late::WhileTheRowLoads: {
            ReaderGate gate(w->sourceReader());
            since = requests.newest + 1;
            clickRow(w, c.row);
            expectNothing(shot + QStringLiteral("_loading"));
            ASSERT_TRUE(deliverLate(c.previous));
            expectNothing(shot + QStringLiteral("_late"));
            gate.release();
            ASSERT_TRUE(waitRowPreview(w, c.row, since));
            expectShown(c.row, shot);
            break;
        }
        case Late::InsteadOfTheRows: {
            // Both clicks wait at the reader service and reach the source's
            // reader together: it runs the first request and drops the others.
            ReaderGate gate(w->sourceReader());
            clickRow(w, c.row);
            since = requests.newest + 1;
            clickRow(w, c.previous);
            gate.release();
            ASSERT_TRUE(waitRowPreview(w, c.previous, since));
            expectShown(c.previous, shot);
            break;
        }
        }
    }
}

}  // namespace
