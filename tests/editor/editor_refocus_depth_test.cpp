// The refocus preview of a 180° stereo photo of known geometry (the ray-cast
// scene of the depth tests): with the picker on, a click on the near object
// keeps the near object sharp in the preview and blurs the far one, measured
// as the fine detail each keeps against the preview before the click.

#include "EditorTestSupport.h"

#include "../app/Stereo180Scene.h"

#include <QSlider>

#include <opencv2/imgproc.hpp>

namespace {

using namespace editor_test;

// Fine detail in a square of the picture: the mean of the squared Laplacian.
double detail(const cv::Mat& picture, cv::Point centre, int half)
{
    cv::Mat grey, laplacian;
    cv::cvtColor(picture(cv::Rect(centre.x - half, centre.y - half, 2 * half, 2 * half)), grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, laplacian, CV_32F);
    return cv::mean(laplacian.mul(laplacian))[0];
}

TEST(EditorRefocusDepthTest, AClickOnTheNearObjectKeepsItSharpAndBlursTheFarOne)
{
    using namespace stereo180_scene;
    const std::string photo = scratch("stereo_scene.jpg");
    ASSERT_EQ(makePhoto(photo), "");
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(photo));
    auto& ui = w.ui();
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), ui.page_Tool_180Image);
    const RenderConfig& config = w->sources().configs.at(0);

    // The picker on, the strongest blur; the view takes clicks as picks once
    // it shows a frame of the picker's job.
    clickButton(ui.checkBoxDefocus);
    ASSERT_TRUE(config.refocus_pick);
    QTest::keyClick(ui.horizontalSliderBlurWeight, Qt::Key_End);
    RenderEngine* view = w->renderEngine();
    ASSERT_TRUE(waitFor([&] {
        const pRenderJob shown = view->currentJob();
        return shown && shown->config.refocus_pick && w.shownFrame() == 0;
    }));
    const cv::Mat plain = w.previewPicture();
    ASSERT_FALSE(plain.empty());

    // Both eyes side by side, each 180° x 180°: the middles of the near and
    // the far object as the left eye sees them.
    const std::vector<RigCamera> lenses = cameras();
    const cv::Vec3d eye = centreOf(lenses[1]);
    const auto inView = [&](const cv::Vec3d& point) {
        const cv::Point2d a = lonLatOf(point, eye);
        return QPoint(static_cast<int>((a.x + 90) / 180 * view->width() / 2),
                      static_cast<int>((a.y + 90) / 180 * view->height()));
    };
    const QPoint near = inView(cv::Vec3d(-10, -14, 55));
    const QPoint far = inView(cv::Vec3d(20, -45, 150));
    click(view, near);
    ASSERT_TRUE(waitFor([&] { return config.refocus_target >= 0; })) << "no refocus target picked";
    ASSERT_TRUE(config.refocus_apply);
    // The picked depth is the near object's: 2560 / its distance (57.6 cm).
    EXPECT_NEAR(config.refocus_target, 2560 / 57.6, 2.5);
    ASSERT_TRUE(waitFor([&] {
        const pRenderJob shown = view->currentJob();
        return shown && shown->config.refocus_apply && w.shownFrame() == 0;
    }));
    const cv::Mat refocused = w.previewPicture();
    ASSERT_EQ(refocused.size(), plain.size());
    screenshot(QStringLiteral("refocus_near_object"));
    cv::imwrite(scratch("plain.png"), plain);
    cv::imwrite(scratch("refocused.png"), refocused);

    // The picture's pixels of the view's points (the frame buffer may be
    // larger than the widget on a scaled screen); three degrees either side.
    const double scale = static_cast<double>(plain.cols) / view->width();
    const auto pixel = [&](QPoint p) {
        return cv::Point(static_cast<int>(p.x() * scale), static_cast<int>(p.y() * scale));
    };
    const int half = std::max(4, static_cast<int>(3.0 / 180 * plain.cols / 2));
    const double nearKept = detail(refocused, pixel(near), half) / detail(plain, pixel(near), half);
    const double farKept = detail(refocused, pixel(far), half) / detail(plain, pixel(far), half);
    std::printf("picked %.2f; detail kept: %.2f on the near object, %.2f on the far one\n", config.refocus_target,
                nearKept, farKept);
    EXPECT_GT(nearKept, 0.8);
    EXPECT_LT(farKept, 0.5);
    EXPECT_GT(nearKept / farKept, 2.0);
}

}  // namespace
