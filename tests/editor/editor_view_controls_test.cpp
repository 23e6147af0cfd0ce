// The editor's controls of what the preview shows, as a user works them.
// The view angles of a 360° video with their reset, the look-around switch
// and the splitter. The refocus of a 180° stereo photo: the picker is
// switched on and the preview clicked; the disparity the window keeps is the
// depth map's at the clicked point, and the exported photo is sharp where
// the user clicked and blurred at another depth; the blur slider stores
// nothing without the picker, and the reset puts everything back. The 180°
// video's stabilisation buttons follow the selected source's layout: greyed
// for a fisheye one only.

#include "EditorTestSupport.h"
#include "widgets/FileIcon.h"

#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>

#include <opencv2/imgproc.hpp>

namespace {

using namespace editor_test;

// The depth map's value under a point of the preview view, as the view maps
// its pixels onto the map of the eye(s) shown.
float depthUnder(RenderEngine* view, QPoint at)
{
    const pRenderJob job = view->currentJob();
    if (!job || job->disparity.empty())
        return -1.0f;
    const cv::Mat& map = job->disparity;
    const int row =
        std::clamp(static_cast<int>(map.rows * (static_cast<double>(at.y()) / view->height())), 0, map.rows - 1);
    const int col =
        std::clamp(static_cast<int>(map.cols * (static_cast<double>(at.x()) / view->width())), 0, map.cols - 1);
    return map.at<float>(row, col);
}

// Fine detail in a square of the picture: the mean of the squared Laplacian.
double detail(const cv::Mat& picture, cv::Point centre, int half)
{
    cv::Mat grey, laplacian;
    cv::cvtColor(picture(cv::Rect(centre.x - half, centre.y - half, 2 * half, 2 * half)), grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, laplacian, CV_32F);
    return cv::mean(laplacian.mul(laplacian))[0];
}

TEST(EditorViewControlsTest, AnglesTheirResetLookAroundAndSplitter)
{
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(editor_media::video360()));
    auto& ui = w.ui();
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), ui.page_Tool_360Video);
    const RenderConfig& config = w->sources().configs.at(0);

    // Each slider stores whole degrees and shows them beside it.
    struct Angle {
        QSlider* slider;
        QLabel* label;
        const float RenderConfig::*field;
        Qt::Key key;
    };
    const Angle angles[] = {
        {ui.horizontalSliderYaw, ui.labelYawValue, &RenderConfig::yaw, Qt::Key_PageUp},
        {ui.horizontalSliderPitch, ui.labelPitchValue, &RenderConfig::pitch, Qt::Key_PageDown},
        {ui.horizontalSliderRoll, ui.labelRollValue, &RenderConfig::roll, Qt::Key_End},
    };
    for (const Angle& a : angles) {
        SCOPED_TRACE(a.slider->objectName().toStdString());
        QTest::keyClick(a.slider, a.key);
        ASSERT_NE(a.slider->value(), 0);
        EXPECT_FLOAT_EQ(config.*a.field, static_cast<float>(a.slider->value()));
        EXPECT_EQ(a.label->text(), QString::number(a.slider->value()));
    }
    ASSERT_TRUE(w.waitShown(0));
    screenshot(QStringLiteral("view_angles"));
    click(ui.toolButtonRefresh);
    for (const Angle& a : angles) {
        EXPECT_EQ(a.slider->value(), 0);
        EXPECT_EQ(a.label->text(), QStringLiteral("0"));
        EXPECT_FLOAT_EQ(config.*a.field, 0.0f);
    }

    // The look-around view and its compass come and go together.
    clickButton(ui.checkBox_360preview);
    EXPECT_TRUE(config.vr_view);
    EXPECT_TRUE(ui.widget_video_angle360->isVisible());
    ASSERT_TRUE(w.waitShown(0));
    screenshot(QStringLiteral("look_around"));
    clickButton(ui.checkBox_360preview);
    EXPECT_FALSE(config.vr_view);
    EXPECT_FALSE(ui.widget_video_angle360->isVisible());

    // Dragging the splitter lets the tile list narrow to 170.
    QSplitterHandle* handle = ui.splitter->handle(1);
    drag(handle, handle->rect().center(), handle->rect().center() + QPoint(40, 0));
    EXPECT_EQ(ui.scrollArea->minimumWidth(), 170);
}

TEST(EditorViewControlsTest, ThePickedDepthIsInFocusInTheExport)
{
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::photo180Depth(), folder);
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    auto& ui = w.ui();
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), ui.page_Tool_180Image);
    const RenderConfig& config = w->sources().configs.at(0);

    // Without the picker the blur slider stores nothing.
    QTest::keyClick(ui.horizontalSliderBlurWeight, Qt::Key_PageUp);
    EXPECT_NE(ui.horizontalSliderBlurWeight->value(), 50);
    EXPECT_FLOAT_EQ(config.blur_weight, 2.5f);
    // With it, the slider's value is stored at once.
    clickButton(ui.checkBoxDefocus);
    ASSERT_TRUE(config.refocus_pick);
    EXPECT_FLOAT_EQ(config.blur_weight, ui.horizontalSliderBlurWeight->value() * 0.05f);
    // The reset: slider at 50, both boxes off.
    click(ui.toolButtonRefreshBlurWeight);
    EXPECT_EQ(ui.horizontalSliderBlurWeight->value(), 50);
    EXPECT_FALSE(ui.checkBoxDefocus->isChecked());
    EXPECT_FALSE(ui.checkBoxrefocus_switch->isChecked());
    EXPECT_FLOAT_EQ(config.blur_weight, 2.5f);
    EXPECT_FALSE(config.refocus_pick);
    EXPECT_FALSE(config.refocus_apply);

    // The picker on, the strongest blur, a click in the middle of the left
    // eye's picture (both eyes are shown side by side): the near block.
    clickButton(ui.checkBoxDefocus);
    ASSERT_TRUE(config.refocus_pick);
    QTest::keyClick(ui.horizontalSliderBlurWeight, Qt::Key_End);
    EXPECT_FLOAT_EQ(config.blur_weight, 5.0f);
    // The view takes clicks as picks once it shows a frame of the picker's job.
    RenderEngine* view = w->renderEngine();
    ASSERT_TRUE(waitFor([&] {
        const pRenderJob shown = view->currentJob();
        return shown && shown->config.refocus_pick && w.shownFrame() == 0;
    }));
    const QPoint near(view->width() / 4, view->height() / 2);
    click(view, near);
    ASSERT_TRUE(waitFor([&] { return config.refocus_target >= 0; })) << "no refocus target picked";
    ASSERT_TRUE(w.waitShown(0));
    EXPECT_TRUE(config.refocus_apply);
    EXPECT_TRUE(ui.checkBoxrefocus_switch->isChecked());
    const float picked = config.refocus_target;
    EXPECT_FLOAT_EQ(picked, depthUnder(view, near));
    // The background beside the block lies at another depth.
    const QPoint far(view->width() * 2 / 5, view->height() / 2);
    const float background = depthUnder(view, far);
    std::printf("picked disparity %.3f, background %.3f\n", picked, background);
    EXPECT_GT(std::fabs(picked - background), 0.5f);
    screenshot(QStringLiteral("refocus_picked"));

    // Exported mono, once refocused and once plain (after the reset), as PNG.
    const auto exportRow = [&](const QString& shot) {
        click(ui.pushButton_Render);
        clickButton(ui.radioButton_OutputMono_image180);
        QTest::keyClick(ui.comboBox_render_Format_image180, Qt::Key_Home);
        QTest::keyClick(ui.comboBox_render_Format_image180, Qt::Key_Down);
        EXPECT_EQ(ui.comboBox_render_Format_image180->currentText(), QStringLiteral(".png"));
        screenshot(shot);
        const ExportRun run = exportSelected(w, shot);
        EXPECT_EQ(run.endText, OrvicaStudio::tr("Completed"));
        click(ui.radioButton_NavigatorEditor);
        EXPECT_TRUE(w.waitShown(0));
    };
    exportRow(QStringLiteral("refocus_export"));
    click(ui.toolButtonRefreshBlurWeight);
    EXPECT_FALSE(config.refocus_apply);
    exportRow(QStringLiteral("plain_export"));

    const std::string outputDir = folder + "/TSOutput/";
    const std::string name = "Output_" + std::filesystem::path(source).stem().string();
    const cv::Mat refocused = cv::imread(outputDir + name + ".png");
    const cv::Mat plain = cv::imread(outputDir + name + "_(1).png");
    ASSERT_FALSE(refocused.empty());
    ASSERT_EQ(refocused.size(), plain.size());
    // Mono 1:1 over 180°: the block (60° x 45°) fills the middle third of
    // the width and the middle quarter of the height; the background is
    // sampled 18° left of it.
    const int half = refocused.cols / 40;
    const cv::Point middle(refocused.cols / 2, refocused.rows / 2);
    const cv::Point side(refocused.cols * 23 / 100, refocused.rows / 2);
    const double sharpKept = detail(refocused, middle, half) / detail(plain, middle, half);
    const double blurKept = detail(refocused, side, half) / detail(plain, side, half);
    std::printf("detail kept: %.2f where picked, %.2f in the background\n", sharpKept, blurKept);
    EXPECT_GT(sharpKept, 0.95);
    EXPECT_LT(blurKept, 0.8);  // 0.65 measured at the strongest blur
}

// Two 180° videos: the first set to Fisheye greys its stabilisation
// buttons; the second, still Equirectangular, has them working again when it
// is selected, and back on the first they are greyed once more.
TEST(EditorViewControlsTest, StabilisationButtonsFollowTheSelected180Layout)
{
    namespace fs = std::filesystem;
    const std::string folder = scratch("sources");
    const std::string first = copyRecording(editor_media::video180(), folder);
    const std::string second = folder + "/TS3D_20240101_140000_000002.mp4";
    fs::copy_file(first, second);
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(dropFiles(w.window.get(), {QString::fromStdString(first), QString::fromStdString(second)}));
    ASSERT_TRUE(w.waitAdded());
    ASSERT_EQ(w->sources().count, 2);
    auto& ui = w.ui();
    QAbstractButton* const none = ui.radioButtonStabNone_180;
    QAbstractButton* const anti = ui.radioButtonStabAnti_180;
    const auto select = [&](int source) {
        click(w->sources().items.at(source).icon);
        return waitFor([&] { return w->currentSourceIndex() == source && w.shownFrame() == 0; }) && w.waitShown(0);
    };

    ASSERT_TRUE(select(0));
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), ui.page__Tool_180video);
    clickButton(ui.radioButton_fisheye_video);
    ASSERT_EQ(w->sources().configs.at(0).projection, 0);
    EXPECT_FALSE(none->isEnabled());
    EXPECT_FALSE(anti->isEnabled());
    EXPECT_EQ(w->sources().configs.at(0).stabilization, RenderConfig::STAB_NONE);
    ASSERT_TRUE(w.waitShown(0));

    ASSERT_TRUE(select(1));
    screenshot(QStringLiteral("stabilisation_180_second_source"));
    EXPECT_TRUE(ui.radioButton_equirectangular_video->isChecked());
    EXPECT_TRUE(none->isEnabled());
    EXPECT_TRUE(anti->isEnabled());
    // The buttons work: a click changes the second source's setting.
    EXPECT_TRUE(anti->isChecked());
    clickButton(none);
    EXPECT_EQ(w->sources().configs.at(1).stabilization, RenderConfig::STAB_NONE);
    clickButton(anti);
    EXPECT_EQ(w->sources().configs.at(1).stabilization, RenderConfig::STAB_ANTI_SHAKE);
    EXPECT_EQ(w->sources().configs.at(0).stabilization, RenderConfig::STAB_NONE);
    // Its previews shown before the next source is chosen (as above): a
    // preview of one source still on its way would otherwise be the last
    // picture shown while the other is selected.
    ASSERT_TRUE(w.waitShown(0));

    ASSERT_TRUE(select(0));
    EXPECT_TRUE(ui.radioButton_fisheye_video->isChecked());
    EXPECT_FALSE(none->isEnabled());
    EXPECT_FALSE(anti->isEnabled());
    screenshot(QStringLiteral("stabilisation_180_fisheye_source"));
}

}  // namespace
