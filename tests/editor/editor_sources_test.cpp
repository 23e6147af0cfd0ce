// Sources that cannot be added: each gives the prompt of its kind and the
// window goes on working; a source removed while the reader still opens it
// is not brought back by the reader's late report; which drags the window
// takes; the jobs a new source's preview is built with; and the preview of
// a newly added source, which never shows another source's picture.

#include "EditorTestSupport.h"

#include "app/SourceReader.h"
#include "widgets/FileIcon.h"
#include "widgets/FlowLayout.h"
#include "widgets/PromptWindow.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUrl>

#include <filesystem>
#include <memory>

namespace {

using namespace editor_test;

class EditorSourcesTest : public testing::TestWithParam<const char*> {
protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
};

// The message a prompt of `type` shows, in the language installed.
QString promptText(int type, const QString& text = QString())
{
    PromptWindow prompt(nullptr, type, text, 0);
    return prompt.findChild<QLabel*>(QStringLiteral("LabInfo"))->text();
}

int tiles(Window& w)
{
    return w.ui().scrollAreaWidgetContents->layout()->count();
}

TEST_P(EditorSourcesTest, FilesThatCannotBeAddedGiveTheirPrompt)
{
    Window w(lang());
    w.openEditor();
    struct Case {
        const char* name;
        std::string path;
        bool byDialog;  // else dropped
        int prompt;
        QString text;  // the prompt's text, if it takes one
    };
    // A path that names no file is said to be missing, as orvica_export says
    // it, not damaged.
    const auto missing = [&](const std::string& path) {
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        return (lang() == QLatin1String("zh") ? QStringLiteral("文件不存在：%1")
                                              : QStringLiteral("File does not exist: %1"))
            .arg(name);
    };
    const std::string missingFolder = editor_media::path("no_such_folder/O360_20240101_120000_000001.mp4");
    // A folder is said to be one, whatever its name.
    const std::string folder = editor_media::path("dropped_folder/rec.mp4");
    std::filesystem::create_directories(folder);
    const QString folderText =
        (lang() == QLatin1String("zh") ? QStringLiteral("%1 是文件夹，不是可以打开的文件。")
                                       : QStringLiteral("%1 is a folder, not a file that can be opened."))
            .arg(QStringLiteral("rec.mp4"));
    const Case cases[] = {
        {"not_a_recording", editor_media::garbage(), true, PromptFileCorrupted, {}},
        // Valid media that no camera made: told apart from a damaged file.
        {"no_calibration", editor_media::uncalibrated(), false, PromptForeignFile, {}},
        {"plain_photo", editor_media::plainPhoto(), true, PromptForeignFile, {}},
        {"missing", editor_media::missing(), false, PromptText, missing(editor_media::missing())},
        {"missing_folder", missingFolder, false, PromptText, missing(missingFolder)},
        {"folder", folder, false, PromptText, folderText},
        {"not_a_media_type", editor_media::textFile(), true, PromptBadExtension, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = w.modals.seen.size();
        w.modals.shotPrefix = QStringLiteral("prompt_") + QLatin1String(c.name);
        const QString path = QString::fromStdString(c.path);
        if (c.byDialog) {
            w.modals.answerFileDialog({path});
            w->form().actionAddFile->trigger();
        } else {
            ASSERT_TRUE(dropFiles(w.window.get(), {path}));
        }
        ASSERT_TRUE(w.waitAdded());
        // The file dialog, if any, then the prompt.
        ASSERT_EQ(w.modals.seen.size(), before + (c.byDialog ? 2 : 1));
        EXPECT_EQ(w.modals.seen.back().kind, QStringLiteral("PromptWindow"));
        EXPECT_EQ(w.modals.seen.back().message.toStdString(), promptText(c.prompt, c.text).toStdString());
        EXPECT_EQ(tiles(w), 0) << "no tile stays for it";
        EXPECT_EQ(w->sources().findSource(path), -1);
    }

    // Still usable: a recording opens and previews; the same path again
    // gives the prompt that names it.
    const QString video = QString::fromStdString(editor_media::video360());
    ASSERT_TRUE(dropFiles(w.window.get(), {video}));
    ASSERT_TRUE(w.waitAdded());
    ASSERT_TRUE(w.waitShown(0));
    EXPECT_EQ(tiles(w), 1);
    screenshot(QStringLiteral("usable_after_failures"));
    w.modals.shotPrefix = QStringLiteral("prompt_already_added");
    ASSERT_TRUE(dropFiles(w.window.get(), {video}));
    ASSERT_TRUE(w.waitAdded());
    EXPECT_EQ(w.modals.seen.back().message, promptText(PromptFileExists, QFileInfo(video).fileName()));
    EXPECT_EQ(tiles(w), 1);
    EXPECT_GE(w->currentSourceIndex(), 0);
}

// A calibration the user placed beside a recording and the stitch cannot use:
// the source opens with its own calibration, and a prompt says which file
// was set aside and why, as the other prompts of opening do.
TEST_P(EditorSourcesTest, ACalibrationSetAsideIsToldAndTheSourceOpens)
{
    Window w(lang());
    w.openEditor();
    const size_t before = w.modals.seen.size();
    w.modals.shotPrefix = QStringLiteral("prompt_refused_calibration");
    ASSERT_TRUE(w.dropAndShow(editor_media::refusedCalibration()));
    ASSERT_EQ(w.modals.seen.size(), before + 1);
    EXPECT_EQ(w.modals.seen.back().kind, QStringLiteral("PromptWindow"));
    const QString message = w.modals.seen.back().message;
    const QString refined = QFileInfo(QString::fromStdString(editor_media::refusedCalibration())).absolutePath() +
                            QStringLiteral("/refined.xml");
    EXPECT_TRUE(message.contains(refined)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("has 2 lenses"))) << message.toStdString();
    EXPECT_EQ(tiles(w), 1);
    EXPECT_EQ(w->sources().findSource(QString::fromStdString(editor_media::refusedCalibration())), 0);
}

// A file manager names a file whose name is not UTF-8 by its bytes,
// percent-encoded in the URL: the recording opens.
TEST(EditorDropTest, ARecordingNamedInAnotherEncodingOpens)
{
    const std::string folder = editor_media::path("latin1");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string bytes = folder + "/O360_caf\xe9.mp4";
    std::filesystem::copy_file(editor_media::video360(), bytes);

    Window w(QStringLiteral("en"));
    w.openEditor();
    const size_t before = w.modals.seen.size();
    const QUrl url = fileUrl(bytes);
    ASSERT_TRUE(url.isValid());
    ASSERT_TRUE(dropUrls(w.window.get(), {url}));
    ASSERT_TRUE(w.waitAdded());
    EXPECT_EQ(w.modals.seen.size(), before) << "no prompt";
    ASSERT_EQ(tiles(w), 1);
    ASSERT_TRUE(w.waitShown(0));
    EXPECT_EQ(w->sources().sources.at(0).filePathLocal8Bit, bytes);
}

TEST_P(EditorSourcesTest, DropsOnTheHomePageOpenInTheEditor)
{
    // Before the editor was ever shown its preview view cannot set up a
    // source: the drop shows the editor first.
    Window w(lang());
    ASSERT_TRUE(dropFiles(w.window.get(), {QString::fromStdString(editor_media::video360())}));
    ASSERT_TRUE(w.waitAdded());
    EXPECT_EQ(w.ui().Page_MainView->currentWidget(), w.ui().page_main);
    ASSERT_TRUE(w.waitShown(0));
    screenshot(QStringLiteral("dropped_on_home"));
}

TEST(EditorLateReportTest, ARemovedSourceStaysRemovedWhenItsReportComes)
{
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(editor_media::photo360()));

    for (const std::string& late : {editor_media::video360(), editor_media::garbage()}) {
        SCOPED_TRACE(late);
        // The photo is the selected source (removing one leaves none selected).
        click(w->sources().items.at(0).icon);
        ASSERT_TRUE(w.waitShown(0));
        const int index = w->sources().count;
        ReaderGate gate(w->sourceReader());
        w->openSourceFiles({QString::fromStdString(late)});
        FileIcon* icon = w->sources().items.at(index).icon;
        ASSERT_TRUE(icon);
        // The user picks the tile that still loads and deletes it.
        click(icon);
        EXPECT_TRUE(icon->isChecked());
        const size_t prompts = w.modals.seen.size();
        click(w.ui().pushButton_Delete);
        ASSERT_EQ(w.modals.seen.size(), prompts + 1);  // the question, answered Yes
        EXPECT_EQ(w.modals.seen.back().kind, QStringLiteral("InfoWindow"));
        ASSERT_TRUE(w->sources().sources.at(index).removed);
        ASSERT_FALSE(w->sources().items.at(index).icon);

        gate.release();
        ASSERT_TRUE(w.waitAdded());
        EXPECT_TRUE(w->sources().sources.at(index).removed);
        EXPECT_FALSE(w->sources().items.at(index).icon);
        EXPECT_EQ(w.modals.seen.size(), prompts + 1) << "no prompt for a file the user removed";
        EXPECT_EQ(tiles(w), 1);
    }
    // The remaining source still works.
    click(w->sources().items.at(0).icon);
    ASSERT_TRUE(w.waitShown(0));
}

// Holds the source reader's thread at its report that a source opened, so
// that the window selects the new source while the reader cannot yet read
// its first frame.
class OpenedReportGate {
public:
    explicit OpenedReportGate(SourceReader* reader)
    {
        m_connection = QObject::connect(
            reader, &SourceReader::fileOpenSuccess, reader, [this](const SourceInfo&, int) { m_open.acquire(); },
            Qt::DirectConnection);
    }
    ~OpenedReportGate() { release(); }
    void release()
    {
        QObject::disconnect(m_connection);
        if (!m_released)
            m_open.release();
        m_released = true;
    }

private:
    QMetaObject::Connection m_connection;
    QSemaphore m_open;
    bool m_released = false;
};

TEST(EditorNewSourceViewTest, OnlyTheSelectedSourcesPictureIsShown)
{
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(editor_media::video180()));
    RenderEngine* view = w->renderEngine();
    const pRenderJob previous = view->currentJob();
    ASSERT_TRUE(previous && previous->frame && previous->frame->sourceIndex == 0);
    const cv::Mat previousShown = viewPicture(w->renderEngine());
    ASSERT_FALSE(showsNothing(previousShown));

    // The previous source's preview, read before the new source was chosen,
    // reaches the render engine late; the engine has taken it when it comes
    // back from the render thread. It does not become the view's job: a
    // drag on the view goes on with the shown source's settings.
    const auto deliverLate = [&]() -> testing::AssertionResult {
        pRenderJob late(new RenderJob(*previous));
        bool back = false;
        const QMetaObject::Connection rendered =
            QObject::connect(view->worker(), &RenderWorker::workerJobRendered, view,
                             [&](pRenderJob job, QSize) { back |= job == late; });
        view->previewFrame(late);
        const bool came = waitFor([&] { return back; });
        QObject::disconnect(rendered);
        if (!came)
            return testing::AssertionFailure() << "the late preview never came back";
        if (view->currentJob() == late)
            return testing::AssertionFailure() << "the late preview of the previous source is the view's job";
        return testing::AssertionSuccess();
    };

    // A second recording dropped; its first frame is not read until the
    // gate opens.
    auto gate = std::make_unique<OpenedReportGate>(w->sourceReader());
    ASSERT_TRUE(dropFiles(w.window.get(), {QString::fromStdString(editor_media::video360())}));
    ASSERT_TRUE(w.waitAdded());
    ASSERT_EQ(w->currentSourceIndex(), 1);
    // The title over the view: the label the editor's top grid spans over
    // its three columns.
    QLabel* title = nullptr;
    QGridLayout* top = w.ui().gridLayoutEditTop;
    for (int i = 0; i < top->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        top->getItemPosition(i, &row, &column, &rows, &columns);
        if (auto* label = qobject_cast<QLabel*>(top->itemAt(i)->widget()); label && columns == 3)
            title = label;
    }
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QFileInfo(QString::fromStdString(editor_media::video360())).fileName());

    // Under the new title, while it loads: no picture, also after the
    // previous source's late preview.
    EXPECT_TRUE(showsNothing(viewPicture(w->renderEngine())));
    ASSERT_TRUE(deliverLate());
    const cv::Mat loading = viewPicture(w->renderEngine());
    screenshot(QStringLiteral("new_source_loading"));
    cv::imwrite(scratch("loading.png"), loading);
    EXPECT_TRUE(showsNothing(loading)) << "the previous source's picture under the new title: loading.png in "
                                       << scratch();

    // Its first frame read: its picture, which the previous source's late
    // preview leaves in place.
    gate->release();
    ASSERT_TRUE(w.waitShown(0));
    const cv::Mat newShown = viewPicture(w->renderEngine());
    EXPECT_FALSE(showsNothing(newShown));
    EXPECT_GT(maxDifference(newShown, previousShown), 16);
    ASSERT_TRUE(deliverLate());
    const cv::Mat afterLate = viewPicture(w->renderEngine());
    screenshot(QStringLiteral("new_source_shown"));
    cv::imwrite(scratch("shown.png"), afterLate);
    EXPECT_LE(maxDifference(afterLate, newShown), 1) << "shown.png in " << scratch();
}

TEST(EditorDragTest, DragsTheWindowTakes)
{
    Window w(QStringLiteral("en"));
    w.openEditor();
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"file:///data/Clip.mp4", true},   {"file:///data/clip.MOV", true},  {"file:///data/photo.jpg", true},
        {"file:///data/photo.PNG", true},  {"file:///data/clip.bmp", false},  // the file dialog still takes it
        {"file:///data/clip.tiff", false}, {"file:///data/A.MOV.txt", true},  // the later type check refuses it
        {"file:///data/notes.txt", false},
    };
    const auto entered = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.window.get(), &enter);
        return enter.isAccepted();
    };
    for (const Case& c : cases)
        EXPECT_EQ(entered({QUrl(QString::fromLatin1(c.url))}), c.accepted) << c.url;
    // One file the window takes is enough for the drag.
    EXPECT_TRUE(entered({QUrl(QStringLiteral("file:///a.bmp")), QUrl(QStringLiteral("file:///b.mp4"))}));
    // Not on the render page.
    click(w.ui().radioButton_NavigatorRender);
    EXPECT_FALSE(entered({QUrl(QStringLiteral("file:///data/Clip.mp4"))}));
}

TEST(EditorJobsTest, PreviewJobsCarryTheSourcesSettings)
{
    Window w(QStringLiteral("en"));
    w.openEditor();
    QSignalSpy previews(w.window.get(), &OrvicaStudio::previewAt);
    ASSERT_TRUE(w.dropAndShow(editor_media::video360()));
    ASSERT_FALSE(previews.isEmpty());
    const pRenderJob job = previews.last().at(1).value<pRenderJob>();
    EXPECT_EQ(previews.last().at(0).toInt(), 0);
    EXPECT_EQ(job->work_mode, State::PREVIEW);
    EXPECT_TRUE(job->keep_in_queue);  // a selection's preview is never dropped as stale
    EXPECT_TRUE(job->config.decode_yuv);
    EXPECT_TRUE(job->config.readback_i420);
    EXPECT_EQ(job->config.render_mode, RenderConfig::RENDER_360);
    EXPECT_EQ(job->config.stabilization, RenderConfig::STAB_FULL);
    // One lens image wide (the rig's first camera), half as high.
    EXPECT_EQ(job->config.camera_width, editor_media::kWidth);
    EXPECT_EQ(job->config.output_width, editor_media::kWidth);
    EXPECT_EQ(job->config.output_height, editor_media::kHeight);
    EXPECT_EQ(job->config.output_kind, RenderConfig::OUTPUT_VIDEO);
    EXPECT_FALSE(job->high_frame_rate);
    EXPECT_EQ(job->current_index, 0);
    EXPECT_EQ(job->config.start_frame, 0);
    EXPECT_EQ(job->config.end_frame, 1);

    // The job is a copy: settings changed after the dispatch do not reach it.
    const float yaw = job->config.yaw;
    w.window->mainViewDragged(0, 0, 1.0);
    EXPECT_EQ(job->config.yaw, yaw);
    EXPECT_EQ(w->sources().configs.at(0).yaw, 57.0f);  // 1 rad in whole degrees
    // An angle past a half turn comes back by one turn: 3.5 rad is -159 degrees.
    w.window->mainViewDragged(0, 0, 3.5);
    EXPECT_EQ(w->sources().configs.at(0).yaw, -159.0f);
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorSourcesTest, testing::Values("en", "zh"));

}  // namespace
