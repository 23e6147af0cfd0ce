// The live views shown as the live window shows them (Mesa under the suite's
// Xvfb): the live picture paints what its service's GL thread drew and
// reports a new aspect once, and turns the mouse into view angles once a
// picture has come back; the writer's view reports the output's aspect only
// when it changes.

#include "base/angles.h"
#include "tests/app/ReaderHarness.h"
#include "tests/orvica/stitch_test_support.h"
#include "views/RenderEngineLive.h"
#include "views/ViewDrag.h"
#include "views/WriterWidgetLive.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

using app_test::waitFor;

namespace {

pRenderJob previewJob(const cv::Scalar& colour, int width, int height)
{
    pRenderJob job(new RenderJob);
    job->work_mode = State::PREVIEW_CONTINUE;
    job->config.output_width = width;
    job->config.output_height = height;
    job->end_index = INT_MAX;
    job->frame = tarsin::ffmpeg::AVData::create();
    job->frame->mediaType = AVMEDIA_TYPE_VIDEO;
    job->frame->width = 64;
    job->frame->height = 32;
    job->frame->pixelFormat = AV_PIX_FMT_BGR24;
    job->frame->planes[0] = cv::Mat(32, 64, CV_8UC3, colour);
    return job;
}

void press(QWidget& view, QPoint p)
{
    QMouseEvent e(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    static_cast<RenderEngineLive&>(view).mousePressEvent(&e);
}

void move(QWidget& view, QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    static_cast<RenderEngineLive&>(view).mouseMoveEvent(&e);
}

void release(QWidget& view, QPoint p)
{
    QMouseEvent e(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    static_cast<RenderEngineLive&>(view).mouseReleaseEvent(&e);
}

void doubleClick(QWidget& view, QPoint p)
{
    QMouseEvent e(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    static_cast<RenderEngineLive&>(view).mouseDoubleClickEvent(&e);
}

// The direction the 360° picture shows at a view position of a view of
// `size`: column c of the output is longitude (c - w/2) / (w / 2 pi), row r
// colatitude r / (h / pi), the direction (sin b sin a, -cos b, sin b cos a);
// the picture looks along R * world.
cv::Vec3d worldUnder(QPoint p, QSize size, const cv::Matx33d& R)
{
    const double a = (double(p.x()) / size.width() - 0.5) * 2 * tarsin::kPi;
    const double b = double(p.y()) / size.height() * tarsin::kPi;
    return R.t() * cv::Vec3d(std::sin(b) * std::sin(a), -std::cos(b), std::sin(b) * std::cos(a));
}

double degreesBetween(const cv::Vec3d& a, const cv::Vec3d& b)
{
    return tarsin::radiansToDegrees(std::acos(std::clamp(a.dot(b) / cv::norm(a) / cv::norm(b), -1.0, 1.0)));
}

}  // namespace

// A preview picture is painted into the view; a new aspect is reported once,
// the same one again only repaints; cleared, the view shows nothing.
TEST(RenderEngineLive, PaintsThePictureItsServiceDrew)
{
    RenderEngineLive view;
    view.setLiveMode(true);
    view.resize(256, 128);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.service()->worker() != nullptr; }));
    QSignalSpy resized(&view, &RenderEngineLive::RenderOutputResized);
    view.startContinuousPreview(0, previewJob(cv::Scalar(0, 0, 0), 300, 100));
    for (int k = 0; k < 2; ++k) {
        view.previewFrame(previewJob(cv::Scalar(40, 160, 220), 300, 100));  // B, G, R
        ASSERT_TRUE(waitFor([&] { return view.service()->lastShownJob() != nullptr; }));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return resized.count() == 1; }));
    EXPECT_DOUBLE_EQ(resized.at(0).at(0).toDouble(), 3.0);  // the view starts at 2:1
    const auto colourAtCentre = [&] {
        const QImage shown = view.grabFramebuffer();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    ASSERT_TRUE(waitFor([&] { return colourAtCentre() == QColor(220, 160, 40); }))
        << colourAtCentre().name().toStdString();
    view.clearDisplay();
    EXPECT_EQ(colourAtCentre(), QColor(42, 43, 43));  // the clear colour
    EXPECT_EQ(resized.count(), 1);
}

// Two output buffers of one size report the aspect once; a change of size
// that keeps the aspect reports nothing.
TEST(WriterWidgetLive, ReportsTheOutputsAspectWhenItChanges)
{
    // A render target of the render side, in a context of its own.
    QOpenGLContext context;
    context.setFormat(engineSurfaceFormat());
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLFramebufferObject target(4, 4);
    context.doneCurrent();

    WriterWidgetLive view;
    QSignalSpy resized(&view, &WriterWidgetLive::WriterOutputResized);
    for (QSize size : {QSize(1920, 1080), QSize(1920, 1080), QSize(3840, 1920), QSize(1920, 960)}) {
        FrameBuffer buffer;
        buffer.fbo = &target;
        buffer.size = size;
        view.outputBufferUpdated(buffer);
    }
    context.makeCurrent(&surface);
    ASSERT_EQ(resized.count(), 2);
    EXPECT_DOUBLE_EQ(resized.at(0).at(0).toDouble(), 1920.0 / 1080);
    EXPECT_DOUBLE_EQ(resized.at(1).at(0).toDouble(), 2.0);
}

// The mouse does nothing before a picture has come back or while the window
// blocks it; then a 360° drag turns the GL thread's frame rotation so that the
// grabbed point stays under the pointer, and a double click turns it back.
TEST(RenderEngineLive, A360DragTurnsTheStitchOnceAPictureCameBack)
{
    RenderEngineLive view;
    view.setLiveMode(true);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.service()->worker() != nullptr; }));
    RenderWorkerLive& worker = *view.service()->worker();
    const auto rotation = [&] { return worker.viewParameters().frameRotation; };
    const auto drag = [&](QPoint from, QPoint to) {
        press(view, from);
        move(view, (from + to) / 2);
        move(view, to);
        release(view, to);
    };
    const QPoint from(200, 100), to(260, 80);

    drag(from, to);
    EXPECT_EQ(rotation(), cv::Matx33d::eye()) << "before the first picture";

    tarsin::OrvicaMetadata metadata;
    metadata.rigReady = true;
    metadata.rig = orvica_test::cameraRig(64, 32);
    view.updateStitcher(metadata, 0);
    pRenderJob first = previewJob(cv::Scalar(90, 90, 90), 400, 200);
    first->config.render_mode = RenderConfig::RENDER_360;
    view.startContinuousPreview(0, first);
    pRenderJob picture = previewJob(cv::Scalar(90, 90, 90), 400, 200);
    picture->config.render_mode = RenderConfig::RENDER_360;
    view.previewFrame(picture);
    ASSERT_TRUE(waitFor([&] {
        const pRenderJob shown = view.service()->lastShownJob();
        return shown && shown->config.render_mode == RenderConfig::RENDER_360;
    }));

    view.blockGLWidgetMouse();
    drag(from, to);
    EXPECT_EQ(rotation(), cv::Matx33d::eye()) << "while blocked";

    view.allowGLWidgetMouse();
    drag(from, to);
    const cv::Matx33d turned = rotation();
    EXPECT_LT(degreesBetween(worldUnder(from, view.size(), cv::Matx33d::eye()), worldUnder(to, view.size(), turned)),
              0.1);
    // A second drag goes on from where the first left the view.
    drag(to, from);
    EXPECT_LT(degreesBetween(worldUnder(to, view.size(), turned), worldUnder(from, view.size(), rotation())), 0.1);

    doubleClick(view, to);
    EXPECT_LT(cv::norm(rotation() - cv::Matx33d::eye()), 1e-6);
}

// The 180° view angles stay within a circle of 35 (cylindrical) or 45 degrees,
// a wheel notch moves the 180° field-of-view offset by 2 within [-15, 30],
// and the VR view's pitch and field of view stop at their limits.
TEST(ViewDrag, AnglesAndFieldsOfViewStayWithinTheirLimits)
{
    const struct {
        double baseH, baseV;
        int dx, dy, projection;
        double h, v;
    } drags[] = {
        {0, 0, 50, -25, 0, 10, 5},                                       // a fifth of a degree a pixel, up is positive
        {10, 5, -100, 0, 0, -10, 5},                                     // from the angles of the last release
        {0, 0, 225, -225, 0, 45 / std::sqrt(2.0), 45 / std::sqrt(2.0)},  // (45, 45) back onto the circle
        {0, 0, 1000, 0, 0, 45, 0},
        {0, 0, 0, 1000, 1, 0, -35},  // cylindrical: 35
    };
    for (const auto& d : drags) {
        double h = 0, v = 0;
        stereoDragAngles(d.baseH, d.baseV, d.dx, d.dy, d.projection, h, v);
        EXPECT_NEAR(h, d.h, 1e-9) << d.dx << " " << d.dy;
        EXPECT_NEAR(v, d.v, 1e-9) << d.dx << " " << d.dy;
    }
    EXPECT_NEAR(45 / std::sqrt(2.0), 31.82, 0.01);

    double offset = 0;
    offset = stereoFovAfterWheel(offset, 120, 0, 1.0);
    EXPECT_EQ(offset, 2);
    offset = stereoFovAfterWheel(offset, -240, 0, 1.0);
    EXPECT_EQ(offset, -2);
    for (int k = 0; k < 40; ++k)
        offset = stereoFovAfterWheel(offset, 120, 0, 1.0);
    EXPECT_EQ(offset, 30);
    for (int k = 0; k < 40; ++k)
        offset = stereoFovAfterWheel(offset, -120, 0, 1.0);
    EXPECT_EQ(offset, -15);
    // Perspective at a wide aspect: (offset - 45) * scale stays at least -60.
    EXPECT_DOUBLE_EQ(stereoFovAfterWheel(-14, -120, 2, 2.0), 15);

    EXPECT_DOUBLE_EQ(vrPitchAfterDrag(0, 5000), 89.5);
    EXPECT_DOUBLE_EQ(vrPitchAfterDrag(0, -5000), -89.5);
    EXPECT_DOUBLE_EQ(vrPitchAfterDrag(10, 50), 20);
    double fov = 0.75;
    for (int k = 0; k < 10; ++k)
        fov = vrFovAfterWheel(fov, 120);
    EXPECT_DOUBLE_EQ(fov, 1.0);
    for (int k = 0; k < 20; ++k)
        fov = vrFovAfterWheel(fov, -120);
    EXPECT_DOUBLE_EQ(fov, 0.55);
}
