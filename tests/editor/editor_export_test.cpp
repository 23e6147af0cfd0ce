// An export started from the editor window, as a user runs it: RENDER puts
// the selected recording in the render queue and opens the render page,
// RENDER SELECTED exports it with the progress dialog. The file lands in
// the output folder the page shows; ffprobe reads its frames, size, rate,
// sound and 360° metadata; its frames are orvica_export's of the same source
// and settings, checksum for checksum. A second export takes the next free
// name, and one cancelled halfway keeps the frames done, as orvica_export's
// Ctrl-C keeps them, and ends as cancelled, not as completed.
// A 360° and a 180° recording whose names do not say their mode, exported
// with untouched settings, give orvica_export's frames of the same file; so
// does each stabilisation mode of either layout, chosen on its radio button.
// A 180° recording that visited the Fisheye layout exports with the
// stabilisation its user chose before it.
// A source in a folder named in another encoding is exported beside it,
// under those bytes; a range of one frame at the recording's end exports
// that frame.

#include "EditorTestSupport.h"
#include "widgets/FileIcon.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

using namespace editor_test;

class EditorExportTest : public testing::TestWithParam<const char*> {
protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
};

// The video frames' checksums as ffmpeg decodes them, in order.
std::vector<std::string> frameChecksums(const std::string& video)
{
    const Command r = run("ffmpeg -nostdin -v error -i " + quoted(video) + " -map 0:v -f framemd5 -");
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> sums;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.rfind(',') + 2));
    return sums;
}

// The frames orvica_export makes of `source` with `options`, written to the
// scratch folder as `name`.
std::vector<std::string> toolFrames(const std::string& source, const std::string& options, const std::string& name)
{
    const std::string tool = scratch(name);
    const Command exported =
        run(std::string(ORVICA_EXPORT_TOOL) + " " + options + " " + quoted(source) + " " + quoted(tool));
    EXPECT_EQ(exported.status, 0) << exported.output;
    return frameChecksums(tool);
}

// The window's export is the tool's, frame for frame; the count of equal
// frames says how far apart two exports are when they are not.
void expectToolFrames(const std::vector<std::string>& windowFrames, const std::vector<std::string>& tool)
{
    size_t equal = 0;
    for (size_t i = 0; i < windowFrames.size() && i < tool.size(); ++i)
        equal += windowFrames[i] == tool[i];
    EXPECT_EQ(equal, windowFrames.size()) << "frames equal to the tool's";
    EXPECT_EQ(windowFrames, tool);
}

std::string probe(const std::string& video, const std::string& stream, const std::string& entries)
{
    return run("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries " + entries +
               " -of default=nw=1 " + quoted(video))
        .output;
}

QByteArray fileChecksum(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
}

TEST_P(EditorExportTest, ExportsFromTheWindowAsTheToolDoes)
{
    // A copy of its own: the outputs go beside it.
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::video4k(), folder);
    Window w(lang());
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    screenshot(QStringLiteral("01_editor"));

    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);
    EXPECT_EQ(w.ui().stackedWidgetMain->currentWidget(), w.ui().pageRender);
    const QString outputDir = QString::fromStdString(folder) + QStringLiteral("/TSOutput");
    EXPECT_EQ(w.ui().lineEdit_OutputFile->text(), outputDir);
    EXPECT_EQ(w->renderList().items.at(0).output.outputSize, QSize(3840, 1920));
    screenshot(QStringLiteral("02_render_page"));

    const ExportRun first = exportSelected(w, QStringLiteral("03_export"));
    EXPECT_TRUE(w.modals.seen.empty());
    const std::string name = "Output_" + std::filesystem::path(source).stem().string();
    const std::string video = outputDir.toStdString() + "/" + name + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << video;
    EXPECT_EQ(first.endText, OrvicaStudio::tr("Completed"));
    EXPECT_TRUE(first.endImage) << "the tick";
    // The bar went up frame by frame to the end.
    ASSERT_GE(first.values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(first.values.begin(), first.values.end()));
    EXPECT_EQ(first.values.back(), 100);

    const std::string picture = probe(video, "v:0", "stream=width,height,nb_read_frames,r_frame_rate");
    EXPECT_NE(picture.find("width=3840"), std::string::npos) << picture;
    EXPECT_NE(picture.find("height=1920"), std::string::npos) << picture;
    EXPECT_NE(picture.find("r_frame_rate=30/1"), std::string::npos) << picture;
    EXPECT_NE(picture.find("nb_read_frames=" + std::to_string(editor_media::kFourKFrames)), std::string::npos)
        << picture;
    const std::string side = probe(video, "v:0", "stream_side_data");
    EXPECT_NE(side.find("side_data_type=Spherical Mapping"), std::string::npos) << side;
    EXPECT_NE(side.find("projection=equirectangular"), std::string::npos) << side;
    EXPECT_NE(probe(video, "a:0", "stream=codec_name").find("codec_name=aac"), std::string::npos);

    // orvica_export with the settings of a new 360° source in the editor.
    const std::string tool = scratch("tool/tool.mp4");
    std::filesystem::create_directories(scratch("tool"));
    const Command exported =
        run(std::string(ORVICA_EXPORT_TOOL) + " --stabilization 2 " + quoted(source) + " " + quoted(tool));
    ASSERT_EQ(exported.status, 0) << exported.output;
    const std::vector<std::string> windowFrames = frameChecksums(video);
    const std::vector<std::string> toolFrames = frameChecksums(tool);
    ASSERT_EQ(windowFrames.size(), size_t(editor_media::kFourKFrames));
    EXPECT_EQ(windowFrames[windowFrames.size() / 2], toolFrames.at(toolFrames.size() / 2)) << "the middle frame";
    EXPECT_EQ(windowFrames, toolFrames);

    // Again: the next free name; the first file stays as it was.
    const QByteArray firstBytes = fileChecksum(QString::fromStdString(video));
    const ExportRun second = exportSelected(w, QStringLiteral("04_export_again"));
    const std::string again = outputDir.toStdString() + "/" + name + " (1).mp4";
    EXPECT_TRUE(std::filesystem::exists(again)) << again;
    EXPECT_EQ(fileChecksum(QString::fromStdString(video)), firstBytes);
    EXPECT_EQ(frameChecksums(again), windowFrames);

    // Cancelled after a fifth of its frames: the dialog says so, without
    // the tick of a completed run; the frames written before the cancel
    // stay under the name it was written to, a finished video with its 360°
    // metadata; nothing half-finished beside it; and the window previews
    // again.
    const ExportRun cancelled = exportSelected(w, QStringLiteral("05_export_cancel"), 20);
    EXPECT_LT(cancelled.values.back(), 100);
    EXPECT_TRUE(cancelled.endedOk);
    EXPECT_EQ(cancelled.endText, OrvicaStudio::tr("Canceled"));
    EXPECT_NE(cancelled.endText, OrvicaStudio::tr("Completed"));
    EXPECT_FALSE(cancelled.endImage) << "no tick for a cancel";
    const std::string kept = outputDir.toStdString() + "/" + name + " (2).mp4";
    ASSERT_TRUE(std::filesystem::exists(kept)) << kept;
    const std::vector<std::string> keptFrames = frameChecksums(kept);
    ASSERT_GE(keptFrames.size(), 1u);
    EXPECT_LT(keptFrames.size(), windowFrames.size());
    EXPECT_NE(probe(kept, "v:0", "stream_side_data").find("projection=equirectangular"), std::string::npos);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(outputDir.toStdString()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{name + ".mp4", name + " (1).mp4", name + " (2).mp4"}));
    EXPECT_EQ(w->workMode(), State::PREVIEW);
    click(w.ui().radioButton_NavigatorEditor);
    ASSERT_TRUE(w.waitShown(0));
    screenshot(QStringLiteral("06_back_in_editor"));
    EXPECT_TRUE(w.modals.seen.empty());
}

// An output folder that cannot be made: the writer's message reaches the
// user, and the run ends in the failed state, not as "Completed".
TEST_P(EditorExportTest, AnExportThatCannotBeWrittenEndsFailed)
{
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::video360(), folder);
    // A file where the output folder's parent should be.
    std::ofstream(scratch("taken")) << "a file, not a folder\n";
    Window w(lang());
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    click(w.ui().pushButton_Render);
    // Typed into the output folder's field and committed with Enter.
    QLineEdit* output = w.ui().lineEdit_OutputFile;
    click(output);
    output->selectAll();
    QTest::keyClicks(output, QString::fromStdString(scratch("taken")) + QStringLiteral("/TSOutput"));
    QTest::keyClick(output, Qt::Key_Return);
    EXPECT_EQ(w->renderList().items.at(0).output.outputDir, output->text());
    w.modals.shotPrefix = QStringLiteral("07_export_failed_prompt");
    const ExportRun failed = exportSelected(w, QStringLiteral("07_export_failed"));
    ASSERT_EQ(w.modals.seen.size(), 1u);
    EXPECT_EQ(w.modals.seen.front().kind, QStringLiteral("PromptWindow"));
    EXPECT_FALSE(w.modals.seen.front().message.isEmpty());
    EXPECT_NE(failed.endText, OrvicaStudio::tr("Completed"));
    EXPECT_EQ(failed.endText, w.modals.seen.front().message);
    EXPECT_EQ(w->workMode(), State::PREVIEW);
}

// A queued recording that is deleted, emptied or overwritten before RENDER
// SELECTED cannot be read when its export starts: the run ends failed with
// a message naming the file, not as "Completed", and leaves no output.
TEST_P(EditorExportTest, AQueuedSourceThatCannotBeReadEndsFailed)
{
    const struct {
        const char* name;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"deleted", [](const std::string& file) { std::filesystem::remove(file); }},
        {"emptied", [](const std::string& file) { std::ofstream(file, std::ios::trunc); }},
        {"overwritten", [](const std::string& file) { std::ofstream(file, std::ios::trunc) << "no video any more\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch(std::string("source_") + c.name);
        const std::string source = copyRecording(editor_media::video360(), folder);
        Window w(lang());
        w.openEditor();
        ASSERT_TRUE(w.dropAndShow(source));
        click(w.ui().pushButton_Render);
        ASSERT_EQ(w->renderList().count, 1);
        c.spoil(source);
        const ExportRun run = exportSelected(w, QStringLiteral("08_source_") + QString::fromLatin1(c.name));
        EXPECT_TRUE(run.endedOk);
        EXPECT_NE(run.endText, OrvicaStudio::tr("Completed"));
        EXPECT_TRUE(run.endText.contains(QString::fromStdString(std::filesystem::path(source).filename().string())))
            << run.endText.toStdString();
        EXPECT_TRUE(run.endImage) << "the failed state";
        const std::string outputDir = folder + "/TSOutput";
        EXPECT_TRUE(!std::filesystem::exists(outputDir) || std::filesystem::is_empty(outputDir));
        EXPECT_EQ(w->workMode(), State::PREVIEW);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorExportTest, testing::Values("en", "zh"));

// A range of one frame at the recording's end, made by dragging the seek
// bar's start handle onto its end handle: the export is that last frame, as
// orvica_export makes it, and the run completes.
TEST(EditorRangeExportTest, AOneFrameRangeAtTheLastFrameExportsThatFrame)
{
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::video360(), folder);
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    QxtSpanSlider* seekBar = w.ui().slider_SeekBar;
    const int end = seekBar->maximum();
    ASSERT_EQ(seekBar->upperValue(), end);
    // The play handle lies on the start handle: once it is at the end, the
    // start handle is free to be dragged there too. Each is let go past the
    // bar's end, as a user's drag overshoots it.
    const QPoint pastTheEnd(seekBar->width() - 1, handleAt(seekBar, end).y());
    drag(seekBar, handleAt(seekBar, seekBar->middleValue()), pastTheEnd);
    drag(seekBar, handleAt(seekBar, seekBar->lowerValue()), pastTheEnd);
    ASSERT_EQ(seekBar->lowerValue(), end);
    ASSERT_EQ(seekBar->upperValue(), end);
    const int last = editor_media::kFrames - 1;
    ASSERT_TRUE(w.waitShown(last));
    screenshot(QStringLiteral("one_frame_range"));

    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);
    const ExportRun exportRun = exportSelected(w, QStringLiteral("one_frame_range_export"));
    EXPECT_TRUE(w.modals.seen.empty());
    EXPECT_EQ(exportRun.endText.toStdString(), OrvicaStudio::tr("Completed").toStdString());
    const std::string video = folder + "/TSOutput/Output_" + std::filesystem::path(source).stem().string() + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << video;
    EXPECT_NE(probe(video, "v:0", "stream=nb_read_frames").find("nb_read_frames=1\n"), std::string::npos);
    expectToolFrames(frameChecksums(video), toolFrames(source, "--frame " + std::to_string(last), "tool.mp4"));
}

// A recording or photo in a folder whose name is not UTF-8 (one from
// another system): its export goes to the output folder beside it, under
// those bytes, whole and tagged as 360°, and the run completes.
TEST(EditorBytesExportTest, ASourceInAFolderNamedInAnotherEncodingIsExportedBesideIt)
{
    const struct {
        const char* name;
        std::string (*recording)();
        const char* extension;
    } cases[] = {
        {"video", editor_media::video360, ".mp4"},
        {"photo", editor_media::photo360, ".jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch(std::string(c.name) + "_caf\xe9");
        const std::string source = copyRecording(c.recording(), folder);
        Window w(QStringLiteral("en"));
        w.openEditor();
        ASSERT_TRUE(dropUrls(w.window.get(), {fileUrl(source)}));
        ASSERT_TRUE(w.waitAdded());
        ASSERT_TRUE(w.waitShown(0));
        click(w.ui().pushButton_Render);
        ASSERT_EQ(w->renderList().count, 1);
        const ExportRun exportRun = exportSelected(w, QStringLiteral("bytes_") + QLatin1String(c.name));
        EXPECT_TRUE(w.modals.seen.empty());
        EXPECT_EQ(exportRun.endText.toStdString(), OrvicaStudio::tr("Completed").toStdString());
        const std::string outputDir = folder + "/TSOutput";
        const std::string output = outputDir + "/Output_" + std::filesystem::path(source).stem().string() + c.extension;
        ASSERT_TRUE(std::filesystem::is_regular_file(output)) << output;
        // Nothing left beside it (the metadata's copy is renamed over it).
        std::set<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(outputDir))
            made.insert(entry.path().string());
        EXPECT_EQ(made, std::set<std::string>{output});
        if (std::string(c.extension) == ".mp4") {
            EXPECT_NE(probe(output, "v:0", "stream=nb_read_frames")
                          .find("nb_read_frames=" + std::to_string(editor_media::kFrames)),
                      std::string::npos);
            EXPECT_NE(probe(output, "v:0", "stream_side_data").find("projection=equirectangular"), std::string::npos);
        } else {
            EXPECT_EQ(run("exiftool -s3 -XMP-GPano:ProjectionType " + quoted(output)).output, "equirectangular\n");
        }
    }
}

// A recording whose name does not say its mode (a file renamed by the user,
// or one orvica_make_recording wrote): the window learns the mode when it
// opens the file, and from then on it starts from the tool's settings. Its
// export with untouched settings is orvica_export's of the same file with
// no options, frame for frame.
struct UntouchedCase {
    const char* name;
    std::string (*recording)();
    QWidget* (*page)(Ui::OrvicaStudioClass&);
    QAbstractButton* (*stabilisation)(Ui::OrvicaStudioClass&);  // the radio the tool's default stands for
    int frames;
};

const UntouchedCase kUntouchedCases[] = {
    {"locked_360", editor_media::video360, [](Ui::OrvicaStudioClass& ui) { return ui.page_Tool_360Video; },
     [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabFull; }, editor_media::kFrames},
    {"anti_shake_180", editor_media::video180, [](Ui::OrvicaStudioClass& ui) { return ui.page__Tool_180video; },
     [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabAnti_180; }, 10},
};

class EditorUntouchedExportTest : public testing::TestWithParam<UntouchedCase> {};

TEST_P(EditorUntouchedExportTest, ExportsAsTheToolDoesWithItsDefaults)
{
    const UntouchedCase& c = GetParam();
    const std::string folder = scratch("source");
    const std::string copy = copyRecording(c.recording(), folder);
    const std::string source = folder + "/holiday_" + c.name + ".mp4";
    std::filesystem::rename(copy, source);

    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    auto& ui = w.ui();
    EXPECT_EQ(ui.stackedWidgetViewConfig->currentWidget(), c.page(ui));
    EXPECT_TRUE(c.stabilisation(ui)->isChecked()) << c.stabilisation(ui)->objectName().toStdString();
    screenshot(QStringLiteral("untouched_%1_editor").arg(QLatin1String(c.name)));

    click(ui.pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);
    const ExportRun exportRun = exportSelected(w, QStringLiteral("untouched_%1_export").arg(QLatin1String(c.name)));
    EXPECT_EQ(exportRun.endText, OrvicaStudio::tr("Completed"));
    const std::string video = folder + "/TSOutput/Output_holiday_" + c.name + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << video;

    const std::vector<std::string> windowFrames = frameChecksums(video);
    ASSERT_EQ(windowFrames.size(), size_t(c.frames));
    expectToolFrames(windowFrames, toolFrames(source, "", "tool.mp4"));
}

INSTANTIATE_TEST_SUITE_P(Modes, EditorUntouchedExportTest, testing::ValuesIn(kUntouchedCases),
                         [](const testing::TestParamInfo<UntouchedCase>& info) {
                             return std::string(info.param.name);
                         });

// Every stabilisation mode the window offers for each layout, chosen by a
// click on its radio button, exports orvica_export's frames of the same file
// with that mode. The rig in the recordings shakes, so each mode gives frames
// of its own: an export that used another mode than the one clicked shows.
using Radio = QAbstractButton* (*)(Ui::OrvicaStudioClass&);
using Page = QWidget* (*)(Ui::OrvicaStudioClass&);

struct StabilisationCase {
    const char* name;
    std::string (*recording)();
    Page page;               // the settings panel of the recording's layout
    Radio radio;             // the mode clicked
    Radio other;             // clicked first, so that the mode's click changes it
    int stabilization;       // orvica_export's --stabilization for the mode
    int otherStabilization;  // and for `other`
};

const Radio none360 = [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabNone; };
const Radio antiShake360 = [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabAnti; };
const Radio full360 = [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabFull; };
const Radio none180 = [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabNone_180; };
const Radio antiShake180 = [](Ui::OrvicaStudioClass& ui) -> QAbstractButton* { return ui.radioButtonStabAnti_180; };
const Page page360 = [](Ui::OrvicaStudioClass& ui) -> QWidget* { return ui.page_Tool_360Video; };
const Page page180 = [](Ui::OrvicaStudioClass& ui) -> QWidget* { return ui.page__Tool_180video; };

const StabilisationCase kStabilisationCases[] = {
    {"360_none", editor_media::video360Shaking, page360, none360, full360, 0, 2},
    {"360_anti_shake", editor_media::video360Shaking, page360, antiShake360, full360, 1, 2},
    {"360_full", editor_media::video360Shaking, page360, full360, none360, 2, 0},
    {"180_none", editor_media::video180Shaking, page180, none180, antiShake180, 0, 1},
    {"180_anti_shake", editor_media::video180Shaking, page180, antiShake180, none180, 1, 0},
};

class EditorStabilisationExportTest : public testing::TestWithParam<StabilisationCase> {};

TEST_P(EditorStabilisationExportTest, ExportsTheClickedModeAsTheToolDoes)
{
    const StabilisationCase& c = GetParam();
    const std::string folder = scratch("source");
    const std::string source = copyRecording(c.recording(), folder);

    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    auto& ui = w.ui();
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), c.page(ui));
    clickButton(c.other(ui));
    ASSERT_TRUE(c.other(ui)->isChecked()) << c.other(ui)->objectName().toStdString();
    clickButton(c.radio(ui));
    ASSERT_TRUE(c.radio(ui)->isChecked()) << c.radio(ui)->objectName().toStdString();
    screenshot(QStringLiteral("stabilisation_%1_editor").arg(QLatin1String(c.name)));

    click(ui.pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);
    EXPECT_EQ(w->renderList().configs.at(0).stabilization, c.stabilization);
    const ExportRun exportRun = exportSelected(w, QStringLiteral("stabilisation_%1_export").arg(QLatin1String(c.name)));
    EXPECT_EQ(exportRun.endText, OrvicaStudio::tr("Completed"));
    EXPECT_TRUE(w.modals.seen.empty());
    const std::string video = folder + "/TSOutput/Output_" + std::filesystem::path(source).stem().string() + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << video;

    const auto modeOption = [](int stabilization) { return "--stabilization " + std::to_string(stabilization); };
    const std::vector<std::string> windowFrames = frameChecksums(video);
    ASSERT_EQ(windowFrames.size(), size_t(editor_media::kShakingFrames));
    SCOPED_TRACE(modeOption(c.stabilization));
    expectToolFrames(windowFrames, toolFrames(source, modeOption(c.stabilization), "tool.mp4"));
    // The mode the window was set to first gives other frames: the export
    // followed the last click, and the recording tells the modes apart.
    const std::vector<std::string> otherMode =
        toolFrames(source, modeOption(c.otherStabilization), "tool_other_mode.mp4");
    ASSERT_EQ(otherMode.size(), windowFrames.size());
    EXPECT_NE(windowFrames.back(), otherMode.back()) << modeOption(c.otherStabilization);
}

INSTANTIATE_TEST_SUITE_P(Modes, EditorStabilisationExportTest, testing::ValuesIn(kStabilisationCases),
                         [](const testing::TestParamInfo<StabilisationCase>& info) {
                             return std::string(info.param.name);
                         });

// Fisheye forces a 180° video's stabilisation to None; leaving it gives the
// source back the user's choice, each source its own. Source A goes
// Equirectangular with Anti-Shake → Cylindrical → Fisheye; B, set to None by
// the user, goes to Fisheye too; back on A, Cylindrical brings Anti-Shake,
// and on B None. C is set Cylindrical and never visits Fisheye. A's export
// then has C's frames, and B's (not stabilised) other ones.
TEST(EditorFisheyeVisitTest, LeavingFisheyeGivesBackEachSourcesStabilisation)
{
    namespace fs = std::filesystem;
    const std::string folder = scratch("sources");
    const std::string first = copyRecording(editor_media::video180Shaking(), folder);
    const std::string stem = fs::path(first).stem().string();
    const std::string base = stem.substr(0, stem.size() - 1);
    std::vector<std::string> sources = {first};
    for (const char* n : {"2", "3"}) {
        sources.push_back(folder + "/" + base + n + ".mp4");
        fs::copy_file(first, sources.back());
    }
    Window w(QStringLiteral("en"));
    w.openEditor();
    for (const std::string& source : sources)
        ASSERT_TRUE(w.dropAndShow(source));
    ASSERT_EQ(w->sources().count, 3);
    auto& ui = w.ui();
    QAbstractButton* const none = ui.radioButtonStabNone_180;
    QAbstractButton* const anti = ui.radioButtonStabAnti_180;
    QAbstractButton* const cylindrical = ui.radioButton_cylindrical_video;
    QAbstractButton* const fisheye = ui.radioButton_fisheye_video;
    // The preview shows the selected source with its present settings. Each
    // change is shown before the next is made: one source's preview still on
    // its way would otherwise be the picture shown for the other.
    const auto previewed = [&](int source) -> testing::AssertionResult {
        const RenderConfig& config = w->sources().configs.at(source);
        const auto shown = [&] {
            const pRenderJob job = w->renderEngine()->currentJob();
            return w->currentSourceIndex() == source && w.shownFrame() == 0 && job &&
                   job->config.projection == config.projection && job->config.stabilization == config.stabilization;
        };
        if (waitFor(shown) && w.waitShown(0))
            return testing::AssertionSuccess();
        const pRenderJob job = w->renderEngine()->currentJob();
        if (!job || !job->frame)
            return testing::AssertionFailure() << "no preview shown";
        return testing::AssertionFailure()
               << "the preview shows source " << job->frame->sourceIndex << " with projection "
               << job->config.projection << " and stabilisation " << job->config.stabilization << ", source " << source
               << " has " << config.projection << " and " << config.stabilization;
    };
    const auto select = [&](int source) {
        click(w->sources().items.at(source).icon);
        return previewed(source);
    };
    const auto clickOn = [&](QAbstractButton* button, int source) {
        clickButton(button);
        EXPECT_TRUE(button->isChecked()) << button->objectName().toStdString();
        return previewed(source);
    };
    const auto stabilisation = [&](int source) { return w->sources().configs.at(source).stabilization; };
    const auto expectChoice = [&](int source, int expected) {
        EXPECT_EQ(stabilisation(source), expected);
        EXPECT_EQ(none->isChecked(), expected == RenderConfig::STAB_NONE);
        EXPECT_EQ(anti->isChecked(), expected == RenderConfig::STAB_ANTI_SHAKE);
        EXPECT_TRUE(none->isEnabled());
        EXPECT_TRUE(anti->isEnabled());
    };
    const auto expectFisheye = [&](int source) {
        EXPECT_EQ(w->sources().configs.at(source).projection, 0);
        EXPECT_EQ(stabilisation(source), RenderConfig::STAB_NONE);
        EXPECT_TRUE(none->isChecked());
        EXPECT_FALSE(none->isEnabled());
        EXPECT_FALSE(anti->isEnabled());
    };

    ASSERT_TRUE(select(0));
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), ui.page__Tool_180video);
    ASSERT_TRUE(ui.radioButton_equirectangular_video->isChecked());
    expectChoice(0, RenderConfig::STAB_ANTI_SHAKE);
    ASSERT_TRUE(clickOn(cylindrical, 0));
    expectChoice(0, RenderConfig::STAB_ANTI_SHAKE);
    ASSERT_TRUE(clickOn(fisheye, 0));
    expectFisheye(0);
    screenshot(QStringLiteral("fisheye_visit_1_a_fisheye"));

    ASSERT_TRUE(select(1));
    ASSERT_TRUE(clickOn(none, 1));
    expectChoice(1, RenderConfig::STAB_NONE);
    ASSERT_TRUE(clickOn(fisheye, 1));
    expectFisheye(1);

    ASSERT_TRUE(select(0));
    expectFisheye(0);
    ASSERT_TRUE(clickOn(cylindrical, 0));
    expectChoice(0, RenderConfig::STAB_ANTI_SHAKE);
    EXPECT_EQ(stabilisation(1), RenderConfig::STAB_NONE) << "B is still on Fisheye";
    screenshot(QStringLiteral("fisheye_visit_2_a_back"));

    ASSERT_TRUE(select(1));
    ASSERT_TRUE(clickOn(cylindrical, 1));
    expectChoice(1, RenderConfig::STAB_NONE);
    screenshot(QStringLiteral("fisheye_visit_3_b_back"));

    ASSERT_TRUE(select(2));
    ASSERT_TRUE(clickOn(cylindrical, 2));
    expectChoice(2, RenderConfig::STAB_ANTI_SHAKE);

    // Each source exported on its own: RENDER queues the selected one.
    std::vector<std::vector<std::string>> frames;
    for (int source = 0; source < 3; ++source) {
        SCOPED_TRACE(source);
        if (source > 0)
            click(ui.radioButton_NavigatorEditor);
        ASSERT_TRUE(select(source));
        click(ui.pushButton_Render);
        ASSERT_EQ(w->renderList().count, source + 1);
        EXPECT_EQ(w->renderList().configs.at(source).projection, 1);
        EXPECT_EQ(w->renderList().configs.at(source).stabilization, stabilisation(source));
        const ExportRun run = exportSelected(w, QStringLiteral("fisheye_visit_export_%1").arg(source));
        EXPECT_EQ(run.endText, OrvicaStudio::tr("Completed"));
        const std::string video = folder + "/TSOutput/Output_" + fs::path(sources[source]).stem().string() + ".mp4";
        ASSERT_TRUE(fs::exists(video)) << video;
        frames.push_back(frameChecksums(video));
        ASSERT_EQ(frames.back().size(), size_t(editor_media::kShakingFrames));
    }
    EXPECT_TRUE(w.modals.seen.empty());
    EXPECT_EQ(frames[0], frames[2]) << "A's export is C's, stabilised as the user chose";
    EXPECT_NE(frames[0].back(), frames[1].back()) << "B's export is not stabilised";
}

}  // namespace
