// The output panels of the render page as a user works them: the sizes each
// kind of output offers (read from the resolution list after the editor's
// projection and scale radios and the panel's mono / stereo controls were
// clicked), a custom size typed with the aspect lock on, and exports in
// H.265 and ProRes that ffprobe reads back.

#include "EditorTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <map>
#include <sstream>

namespace {

using namespace editor_test;

// --- input ---------------------------------------------------------------------

QStringList entries(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Types into a size edit as a user does: click into it, select what it
// holds, type.
void typeInto(QLineEdit* edit, const QString& text)
{
    // The click gives the edit the focus only in the active window, and the
    // focus leaving the other edit is what finishes its editing. Other test
    // programs share the X server and may hold its input focus, so the window
    // is made active in Qt itself rather than waited for from X.
    QApplication::setActiveWindow(edit->window());
    ASSERT_TRUE(edit->isActiveWindow());
    // QTest's click arrives as the window system's would, so the edit takes
    // the focus on it; the pointer stays where it is.
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    ASSERT_TRUE(edit->hasFocus()) << edit->objectName().toStdString();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

// --- the sizes the panels must offer -----------------------------------------------------

// By scale type (1:1, 4:3, 3:2, 16:9, 21:9) and layout, as the camera's
// users know them; a few entries are not the exact product of their ratio.
// Written out here on purpose rather than read from the editor's own table
// (editor/OutputSizes.cpp): this is the referee, and a slip made in that
// table would otherwise pass with it.
struct ScaleSizes {
    QStringList videoMono, videoSide, videoStack;
    QString photoMono, photoSide, photoStack;
    QString fastMono, fastSide, fastStack;
};

const ScaleSizes& scaleSizes(int scale)
{
    static const ScaleSizes table[5] = {
        {{"1920*1920", "1440*1440", "1080*1080"},
         {"3840*1920", "2880*1440", "2160*1080"},
         {"3840*3840", "2880*2880", "2160*2160"},
         "2160*2160",
         "4320*2160",
         "4320*4320",
         "960*960",
         "1920*960",
         "1920*1920"},
        {{"1920*1440", "1440*1080", "1080*810"},
         {"3840*1440", "2880*1230", "2160*810"},
         {"3840*2880", "2880*2460", "2160*1620"},
         "2160*1620",
         "4320*1620",
         "4320*3240",
         "960*720",
         "1920*720",
         "1920*1440"},
        {{"1920*1280", "1440*960", "1080*720"},
         {"3840*1280", "2880*960", "2160*720"},
         {"3840*2560", "2880*1920", "2160*1440"},
         "2160*1440",
         "4320*1440",
         "4320*2880",
         "960*640",
         "1920*640",
         "1920*1280"},
        {{"1920*1080", "1440*810", "1080*608"},
         {"3840*1080", "2880*810", "2160*608"},
         {"3840*2160", "2880*1620", "2160*1215"},
         "2160*1215",
         "4320*1215",
         "4320*2430",
         "960*540",
         "1920*540",
         "1920*1080"},
        {{"1920*823", "1440*618", "1080*463"},
         {"3840*823", "2880*617", "2160*463"},
         {"3840*1646", "2880*1234", "2160*926"},
         "2160*926",
         "4320*926",
         "4320*1851",
         "960*412",
         "1920*412",
         "1920*822"},
    };
    return table[scale];
}

// Layouts of a 180° output: mono, "3dh" (side by side), "3dv" (stacked),
// "3dtv" (side by side in half the width, sized as mono).
enum Layout { Mono, Side, Stack, HalfSide };

QStringList offered180(bool video, Layout layout, int scale, bool fast)
{
    const ScaleSizes& s = scaleSizes(scale);
    QStringList sizes;
    if (video && fast)
        sizes << (layout == Side ? s.fastSide : layout == Stack ? s.fastStack : s.fastMono);
    else if (video)
        sizes = layout == Side ? s.videoSide : layout == Stack ? s.videoStack : s.videoMono;
    else
        sizes << (layout == Side ? s.photoSide : layout == Stack ? s.photoStack : s.photoMono);
    return sizes << OrvicaStudio::tr("Custom");
}

Layout layoutOfText(const QString& text)
{
    return text == QLatin1String("3dh") ? Side : text == QLatin1String("3dv") ? Stack : HalfSide;
}

// --- the table ------------------------------------------------------------------------

struct SourceCase {
    const char* name;
    std::string (*path)();
    bool video;
    bool stereo;  // 180°
    bool fast;    // 100 or 120 frames per second
};

const SourceCase kSources[] = {
    {"video360", editor_media::video360, true, false, false},
    {"video360_120fps", editor_media::video360Fast, true, false, true},
    {"photo360", editor_media::photo360, false, false, false},
    {"video180", editor_media::video180, true, true, false},
    {"video180_100fps", editor_media::video180Fast, true, true, true},
    {"photo180", editor_media::photo180, false, true, false},
};

class OutputSizesTable : public testing::TestWithParam<SourceCase> {};

TEST_P(OutputSizesTable, EachKindScaleAndFrameRateOffersItsSizes)
{
    const SourceCase& c = GetParam();
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(c.path()));
    auto& ui = w.ui();

    if (!c.stereo) {
        click(ui.pushButton_AddToQueue);
        click(ui.radioButton_NavigatorRender);
        QComboBox* sizes = c.video ? ui.comboBox_Resolution_video360 : ui.comboBox_Resolution_image360;
        QStringList expected;
        if (!c.video)
            expected << QStringLiteral("4320*2160");
        else if (c.fast)
            expected << QStringLiteral("1920*960");
        else
            expected << QStringLiteral("3840*1920") << QStringLiteral("2880*1440") << QStringLiteral("2160*1080");
        EXPECT_EQ(entries(sizes), expected << OrvicaStudio::tr("Custom"));
        // A new row gets the first size offered.
        const QStringList first = expected.first().split(QLatin1Char('*'));
        EXPECT_EQ(w->renderList().items.at(0).output.outputSize, QSize(first[0].toInt(), first[1].toInt()));
        screenshot(QStringLiteral("sizes_%1").arg(QLatin1String(c.name)));
        return;
    }

    // 180°: equirectangular pictures are 1:1 only; cylindrical ones take
    // every scale. One queue row per projection and scale.
    QRadioButton* const equirect =
        c.video ? ui.radioButton_equirectangular_video : ui.radioButton_equirectangular_image;
    QRadioButton* const cylindrical = c.video ? ui.radioButton_cylindrical_video : ui.radioButton_cylindrical_image;
    const std::vector<QRadioButton*> scales =
        c.video ? std::vector<QRadioButton*>{ui.radioButtonScale1_1_video, ui.radioButtonScale4_3_video,
                                             ui.radioButtonScale3_2_video, ui.radioButtonScale16_9_video,
                                             ui.radioButtonScale21_9_video}
                : std::vector<QRadioButton*>{ui.radioButtonScale1_1, ui.radioButtonScale4_3, ui.radioButtonScale3_2,
                                             ui.radioButtonScale16_9, ui.radioButtonScale21_9};
    QComboBox* sizes = c.video ? ui.comboBox_Resolution_video180 : ui.comboBox_Resolution_image180;
    QRadioButton* mono = c.video ? ui.radioButton_OutputMono_video180 : ui.radioButton_OutputMono_image180;
    QRadioButton* stereo = c.video ? ui.radioButton_OutputStereo_video180 : ui.radioButton_OutputStereo_image180;
    QComboBox* layouts = c.video ? ui.comboBox_render_video180_stereo : ui.comboBox_render_image180_stereo;

    struct Row {
        QRadioButton* projection;
        int scale;
    };
    std::vector<Row> rows{{equirect, 0}};
    for (int scale = 0; scale < 5; ++scale)
        rows.push_back({cylindrical, scale});
    CopiedRenderSettings stacked;  // of a "3dv" row, pasted where the list does not offer it
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.projection->objectName().toStdString() + " scale " + std::to_string(r.scale));
        click(ui.radioButton_NavigatorEditor);
        clickButton(r.projection);
        ASSERT_TRUE(r.projection->isChecked());
        // Equirectangular leaves only 1:1 to choose.
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(scales[s]->isEnabled(), r.projection == cylindrical || s == 0);
        clickButton(scales[r.scale]);
        ASSERT_TRUE(scales[r.scale]->isChecked());
        EXPECT_EQ(w->sources().configs.at(0).aspect_type, r.scale);
        click(ui.pushButton_AddToQueue);
        click(ui.radioButton_NavigatorRender);
        ASSERT_EQ(w->currentRenderIndex(), row);

        clickButton(mono);
        ASSERT_TRUE(mono->isChecked());
        EXPECT_FALSE(layouts->isEnabled());
        EXPECT_EQ(entries(sizes), offered180(c.video, Mono, r.scale, c.fast)) << "mono";
        const QStringList first = sizes->itemText(0).split(QLatin1Char('*'));
        EXPECT_EQ(w->renderList().items.at(row).output.outputSize, QSize(first[0].toInt(), first[1].toInt()));

        clickButton(stereo);
        ASSERT_TRUE(layouts->isEnabled());
        const QStringList offeredLayouts = entries(layouts);
        EXPECT_EQ(offeredLayouts,
                  r.projection == equirect ? QStringList({"3dh", "3dv"}) : QStringList({"3dh", "3dtv"}));
        bool sawStack = false;
        for (int i = 0; i < offeredLayouts.size(); ++i) {
            choose(layouts, i);
            const Layout layout = layoutOfText(offeredLayouts[i]);
            EXPECT_EQ(entries(sizes), offered180(c.video, layout, r.scale, c.fast)) << offeredLayouts[i].toStdString();
            if (layout == Stack) {
                stacked = w->copyOutputSettings(row);
                sawStack = true;
            }
        }
        if (!sawStack) {
            // "3dv" at this scale: the settings of the stacked row pasted
            // here, as the queue's context menu does.
            ASSERT_EQ(stacked.stereoType, RenderConfig::TOP_BOTTOM);
            w->pasteOutputSettings(stacked, row);
            EXPECT_EQ(entries(sizes), offered180(c.video, Stack, r.scale, c.fast)) << "3dv pasted";
        }
        screenshot(QStringLiteral("sizes_%1_scale%2").arg(QLatin1String(c.name)).arg(r.scale));
        ++row;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, OutputSizesTable, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// --- custom size ---------------------------------------------------------------------------

TEST(OutputPanelTest, CustomSizeKeepsItsLockedRatioAndTheValidatorsBounds)
{
    Window w(QStringLiteral("en"));
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get(), 60000));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(editor_media::video360()));
    auto& ui = w.ui();
    click(ui.pushButton_Render);
    QComboBox* sizes = ui.comboBox_Resolution_video360;
    QLineEdit* width = ui.lineEdit_width_video360;
    QLineEdit* height = ui.lineEdit_height_video360;
    QCheckBox* lock = ui.checkBox_lock_video360;
    const OutputInfo& output = w->renderList().items.at(0).output;

    // A listed size: the edits show it and cannot be typed into.
    choose(sizes, 1);
    EXPECT_EQ(output.outputSize, QSize(2880, 1440));
    EXPECT_EQ(width->text(), QStringLiteral("2880"));
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(lock->isEnabled());

    choose(sizes, sizes->count() - 1);
    ASSERT_EQ(sizes->currentText(), OrvicaStudio::tr("Custom"));
    ASSERT_TRUE(width->isEnabled() && height->isEnabled() && lock->isEnabled());
    clickButton(lock);
    ASSERT_TRUE(lock->isChecked());
    EXPECT_DOUBLE_EQ(output.aspectRatio, 2.0);
    screenshot(QStringLiteral("custom_size_locked"));

    // Typing one side moves the other at 2:1.
    struct Typed {
        bool heightEdit;
        const char* text;
        QSize size;  // the row's output size after typing
    };
    const Typed typed[] = {
        {false, "2000", {2000, 1000}},
        {true, "1500", {3000, 1500}},
        {false, "4320", {4320, 2160}},
        // The other side is kept within 640 .. 4320.
        {true, "3000", {4320, 3000}},
        {false, "1000", {1000, 640}},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        typeInto(t.heightEdit ? height : width, QString::fromLatin1(t.text));
        EXPECT_EQ(output.outputSize, t.size);
        EXPECT_EQ(width->text().toInt(), t.size.width());
        EXPECT_EQ(height->text().toInt(), t.size.height());
    }

    // The validator takes whole numbers from 1 to 4320 only: what it
    // refuses never reaches the edit.
    struct Refused {
        const char* typed;
        const char* shown;
    };
    // (The last leaves the edit at a size an output may have: leaving it
    // below 640 would take the focus back to it.)
    const Refused refused[] = {{"9999", "999"}, {"12a4", "124"}, {"-5", "5"}, {"4400", "440"}, {"43210", "4320"}};
    typeInto(width, QStringLiteral("2000"));
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.typed);
        typeInto(height, QString::fromLatin1(r.typed));
        EXPECT_EQ(height->text(), QString::fromLatin1(r.shown));
    }

    // A side left below 640 becomes 640, and the lock follows it.
    typeInto(width, QStringLiteral("1600"));
    EXPECT_EQ(output.outputSize, QSize(1600, 800));
    typeInto(height, QStringLiteral("500"));
    EXPECT_EQ(width->text(), QStringLiteral("1000"));
    QTest::keyClick(height, Qt::Key_Return);
    EXPECT_EQ(height->text(), QStringLiteral("640"));
    EXPECT_EQ(output.outputSize, QSize(1280, 640));

    // Unlocked, each side is free.
    clickButton(lock);
    EXPECT_FALSE(output.aspectLocked);
    typeInto(width, QStringLiteral("1500"));
    EXPECT_EQ(output.outputSize, QSize(1500, 640));

    // The row keeps its custom size: shown again in custom mode.
    choose(sizes, 0);
    EXPECT_EQ(output.outputSize, QSize(3840, 1920));
    choose(sizes, sizes->count() - 1);
    EXPECT_EQ(output.outputSize, QSize(1500, 640));
    EXPECT_EQ(width->text(), QStringLiteral("1500"));
    EXPECT_EQ(height->text(), QStringLiteral("640"));
}

// --- exports in the other codecs --------------------------------------------------------------

std::map<std::string, std::string> probeStream(const std::string& file)
{
    const Command r =
        run("ffprobe -v error -select_streams v:0 -show_streams -count_frames -of default=nw=1 " + quoted(file));
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields.emplace(line.substr(0, eq), line.substr(eq + 1));  // the first of a repeated key stays
    }
    fields["all"] = r.output;
    return fields;
}

TEST(OutputPanelTest, ExportsInH265AndProResWithTheirSettings)
{
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::video360(), folder);
    Window w(QStringLiteral("en"));
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get(), 60000));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    auto& ui = w.ui();
    click(ui.pushButton_Render);
    const std::string outputDir = folder + "/TSOutput";
    const std::string name = "Output_" + std::filesystem::path(source).stem().string();
    const OutputInfo& output = w->renderList().items.at(0).output;

    struct Case {
        const char* what;
        int format;   // entry of the format list
        int size;     // entry of the size list; -1: custom 1280 x 640
        int quality;  // entry of the quality list
        const char* file;
        const char* codec;
        QSize expected;
        const char* pixelFormat;
    };
    const Case cases[] = {
        {"h265", 1, 2, 2, ".mp4", "hevc", {2160, 1080}, "yuv420p"},
        {"prores", 2, -1, 0, ".mov", "prores", {1280, 640}, "yuv422p10le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        choose(ui.comboBox_render_Format_video360_limit, c.quality);
        choose(ui.comboBox_render_Format_video360, c.format);
        if (c.size >= 0) {
            choose(ui.comboBox_Resolution_video360, c.size);
        } else {
            choose(ui.comboBox_Resolution_video360, ui.comboBox_Resolution_video360->count() - 1);
            typeInto(ui.lineEdit_width_video360, QStringLiteral("1280"));
            typeInto(ui.lineEdit_height_video360, QStringLiteral("640"));
        }
        EXPECT_EQ(output.outputSize, c.expected);
        // ProRes has no quality steps of ours.
        EXPECT_EQ(ui.comboBox_render_Format_video360_limit->isEnabled(), c.format != 2);
        screenshot(QStringLiteral("export_%1").arg(QLatin1String(c.what)));

        const ExportRun run = exportSelected(w, QStringLiteral("export_%1").arg(QLatin1String(c.what)));
        EXPECT_EQ(run.endText, OrvicaStudio::tr("Completed"));
        const std::string file = outputDir + "/" + name + c.file;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        auto probe = probeStream(file);
        EXPECT_EQ(probe["codec_name"], c.codec) << probe["all"];
        EXPECT_EQ(probe["width"], std::to_string(c.expected.width()));
        EXPECT_EQ(probe["height"], std::to_string(c.expected.height()));
        EXPECT_EQ(probe["r_frame_rate"], "30/1");
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(editor_media::kFrames));
        EXPECT_EQ(probe["pix_fmt"], c.pixelFormat);
        EXPECT_NE(probe["all"].find("side_data_type=Spherical Mapping"), std::string::npos) << probe["all"];
        EXPECT_NE(probe["all"].find("projection=equirectangular"), std::string::npos) << probe["all"];
    }
    EXPECT_TRUE(w.modals.seen.empty());
}

// --- the four panels, in both languages ------------------------------------------------------

class OutputPanelsShown : public testing::TestWithParam<const char*> {};

TEST_P(OutputPanelsShown, EachRowShowsThePanelOfItsKind)
{
    Window w(QString::fromLatin1(GetParam()));
    w.openEditor();
    auto& ui = w.ui();
    struct Row {
        std::string (*path)();
        QWidget* panel;
        const char* shot;
    };
    const Row rows[] = {
        {editor_media::video360, ui.stackedWidget_render_tool_bottom->widget(1), "panel_video360"},
        {editor_media::video180, ui.stackedWidget_render_tool_bottom->widget(2), "panel_video180"},
        {editor_media::photo360, ui.stackedWidget_render_tool_bottom->widget(3), "panel_photo360"},
        {editor_media::photo180, ui.stackedWidget_render_tool_bottom->widget(4), "panel_photo180"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(w.dropAndShow(r.path()));
        click(ui.pushButton_AddToQueue);
    }
    screenshot(QStringLiteral("panel_editor_photo180"));
    click(ui.radioButton_NavigatorRender);
    ASSERT_EQ(w->renderList().count, 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(rows[row].shot);
        const QRect cell = ui.tableView->visualRect(ui.tableView->model()->index(row, 0));
        click(ui.tableView->viewport(), cell.center());
        ASSERT_EQ(w->currentRenderIndex(), row);
        EXPECT_EQ(ui.stackedWidget_render_tool_bottom->currentWidget(), rows[row].panel);
        screenshot(QString::fromLatin1(rows[row].shot));
    }
    // The video panels offer the three codecs.
    EXPECT_EQ(
        entries(ui.comboBox_render_Format_video360),
        QStringList({QStringLiteral(".mp4(h264)"), QStringLiteral(".mp4(h265)"), QStringLiteral(".mov(ProRes)")}));
}

INSTANTIATE_TEST_SUITE_P(Languages, OutputPanelsShown, testing::Values("en", "zh"));

}  // namespace
