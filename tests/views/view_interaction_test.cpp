// Mouse and wheel on the preview view: a 360 drag keeps the grabbed world
// point under the pointer, angle drags, wheel steps and double clicks of the
// VR and 180 views, and refocus clicks. The view only reports; the events go
// straight to the shown widget's handlers.

#include "app/AppMetaTypes.h"
#include "base/angles.h"
#include "views/RenderEngine.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kViewW = 400, kViewH = 200;

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.reset(new RenderEngine);
        engine->resize(kViewW, kViewH);
        engine->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->worker() != nullptr; }, 60000));
        ASSERT_EQ(engine->size(), QSize(kViewW, kViewH));
    }

    // The picture the view shows: a rendered preview of these settings.
    void show(const RenderConfig& config)
    {
        pRenderJob job(new RenderJob);
        job->config = config;
        job->config.thumbnail_done = true;
        job->work_mode = State::PREVIEW;
        job->frame = std::make_shared<tarsin::ffmpeg::AVData>();
        job->frame->planes[0] = cv::Mat(4, 8, CV_8UC3, cv::Scalar::all(9));
        job->frame->sourceIndex = 3;
        job->result = cv::Mat(5, 5, CV_8UC3);
        engine->workerJobRendered(job, QSize(kViewW, kViewH));
    }

    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, p, b, b, Qt::NoModifier);
        engine->mousePressEvent(&e);
    }
    void move(QPoint p, Qt::MouseButtons held = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, held, Qt::NoModifier);
        engine->mouseMoveEvent(&e);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, p, b, Qt::NoButton, Qt::NoModifier);
        engine->mouseReleaseEvent(&e);
    }
    void doubleClick(QPoint p)
    {
        QMouseEvent e(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        engine->mouseDoubleClickEvent(&e);
    }
    void wheel(int delta)
    {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        engine->wheelEvent(&e);
    }

    std::unique_ptr<RenderEngine> engine;
};

// A 360 drag starts from the view rotation of the settings' angles (the
// render worker's Ry(yaw) Rx(pitch) Rz(roll)) and reports the angles of the
// turned rotation in the same convention: a drag by one pixel reports the
// settings' own angles back to within the turn of that pixel, a longer one
// turns the view by the angle between the two points' rays.
TEST_F(ViewTest, A360DragStartsFromTheSettingsAngles)
{
    const struct {
        float roll, pitch, yaw;  // degrees
    } cases[] = {{0, 0, 0}, {10, -20, 45}, {-30, 15, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "angles " << c.roll << " " << c.pitch << " " << c.yaw);
        RenderConfig config;
        config.render_mode = 1;
        config.roll = c.roll;
        config.pitch = c.pitch;
        config.yaw = c.yaw;
        show(config);
        QSignalSpy dragged(engine.get(), &RenderEngine::mainViewDragged);
        press({200, 100});
        move({201, 100});
        ASSERT_EQ(dragged.count(), 1);
        // A pixel along the horizon turns the yaw by the whole of its
        // 0.9 degrees (plus the float rounding of the rays).
        const double onePixel = 1.01 * 360.0 / kViewW;
        // Angles compared as turns: 360 degrees is 0.
        const auto off = [](double radians, double degrees) {
            return std::abs(std::remainder(tarsin::radiansToDegrees(radians) - degrees, 360.0));
        };
        EXPECT_LT(off(dragged[0][0].toDouble(), c.roll), onePixel);
        EXPECT_LT(off(dragged[0][1].toDouble(), c.pitch), onePixel);
        EXPECT_LT(off(dragged[0][2].toDouble(), c.yaw), onePixel);
        release({201, 100});
    }
    // From the identity, a drag along the horizon a sixth of the view wide
    // turns by 60 degrees about one axis.
    RenderConfig config;
    config.render_mode = 1;
    show(config);
    QSignalSpy dragged(engine.get(), &RenderEngine::mainViewDragged);
    press({200, 100});
    move({200 + kViewW / 6, 100});
    ASSERT_EQ(dragged.count(), 1);
    const double r = dragged[0][0].toDouble(), p = dragged[0][1].toDouble(), y = dragged[0][2].toDouble();
    const double turn = std::abs(r) + std::abs(p) + std::abs(std::remainder(y, 2 * tarsin::kPi));
    EXPECT_NEAR(tarsin::radiansToDegrees(turn), 60.0, 1.0);
}

// The direction the 360 picture shows at a view position: the preview shows
// the whole equirectangular output, whose column c of 3840 is longitude
// (c + 0.5 - 1920) / (3840 / 2 pi) and row r of 1920 colatitude
// (r + 0.5) / (1920 / pi), the direction (sin b sin a, -cos b, sin b cos a).
// The output looks along V * world, V = Ry(yaw) Rx(pitch) Rz(roll) of the
// settings, so the world point seen there is V^T * direction.
cv::Vec3d worldUnder(QPoint p, double roll, double pitch, double yaw)
{
    const double a = (3840.0 * p.x() / kViewW + 0.5 - 1920) / (3840 / (2 * tarsin::kPi));
    const double b = (1920.0 * p.y() / kViewH + 0.5) / (1920 / tarsin::kPi);
    const cv::Vec3d d(std::sin(b) * std::sin(a), -std::cos(b), std::sin(b) * std::cos(a));
    const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const cv::Matx33d Ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    const cv::Matx33d Rx(1, 0, 0, 0, cp, -sp, 0, sp, cp);
    const cv::Matx33d Rz(cr, -sr, 0, sr, cr, 0, 0, 0, 1);
    return (Ry * Rx * Rz).t() * d;
}

// Grab the sphere: the world point under the press position is, with the
// angles the drag reports, under the release position. From several
// starting angles (the settings' roll, pitch, yaw in degrees), horizontal,
// vertical, diagonal and near-pole drags; the reported angles are taken as
// they come (the window later rounds them to whole degrees).
TEST_F(ViewTest, A360DragKeepsTheGrabbedPointUnderThePointer)
{
    const struct {
        float roll, pitch, yaw;
    } starts[] = {{0, 0, 0}, {10, -20, 45}, {-30, 15, 120}, {0, 60, -90}, {170, -5, -160}};
    const struct {
        QPoint from, to;
    } drags[] = {
        {{200, 100}, {260, 100}},  // right along the horizon
        {{200, 100}, {110, 100}},  // left
        {{200, 100}, {200, 60}},   // up
        {{120, 150}, {120, 170}},  // down, below the horizon
        {{100, 50}, {160, 90}},    // diagonal
        {{300, 140}, {240, 70}},   // diagonal across the horizon
        {{50, 15}, {330, 25}},     // near the top pole, far round
    };
    constexpr double kToleranceDegrees = 0.1;
    double worst = 0;
    for (const auto& s : starts) {
        for (const auto& d : drags) {
            SCOPED_TRACE(testing::Message()
                         << "from angles " << s.roll << " " << s.pitch << " " << s.yaw << ", drag " << d.from.x() << ","
                         << d.from.y() << " -> " << d.to.x() << "," << d.to.y());
            RenderConfig config;
            config.render_mode = 1;
            config.roll = s.roll;
            config.pitch = s.pitch;
            config.yaw = s.yaw;
            show(config);
            QSignalSpy dragged(engine.get(), &RenderEngine::mainViewDragged);
            press(d.from);
            move((d.from + d.to) / 2);
            move(d.to);
            ASSERT_EQ(dragged.count(), 2);
            release(d.to);
            using tarsin::degreesToRadians;
            const cv::Vec3d grabbed =
                worldUnder(d.from, degreesToRadians(s.roll), degreesToRadians(s.pitch), degreesToRadians(s.yaw));
            const cv::Vec3d shown =
                worldUnder(d.to, dragged[1][0].toDouble(), dragged[1][1].toDouble(), dragged[1][2].toDouble());
            const double off = tarsin::radiansToDegrees(
                std::acos(std::clamp(grabbed.dot(shown) / cv::norm(grabbed) / cv::norm(shown), -1.0, 1.0)));
            EXPECT_LT(off, kToleranceDegrees);
            worst = std::max(worst, off);
        }
    }
    std::printf("largest miss of the grabbed point: %.4f degrees\n", worst);
}

TEST_F(ViewTest, AClickWithoutMovingIsNoDrag)
{
    RenderConfig config;
    config.render_mode = 1;
    show(config);
    QSignalSpy dragged(engine.get(), &RenderEngine::mainViewDragged);
    press({50, 60});
    move({50, 60});
    EXPECT_EQ(dragged.count(), 0);
    // Blocked, the view reports nothing either.
    engine->blockGLWidgetMouse();
    press({50, 60});
    move({90, 60});
    EXPECT_EQ(dragged.count(), 0);
}

struct AngleCase {
    int projection;
    QPoint to;                    // from (100, 100)
    double horizontal, vertical;  // degrees
};

TEST_F(ViewTest, A180DragStaysInsideItsCircle)
{
    const double d45 = 45 / std::sqrt(2.0);
    const AngleCase cases[] = {
        {3, {1100, 100}, 45, 0},       // far right: the limit
        {1, {1100, 100}, 35, 0},       // cylindrical: 35
        {3, {150, 100}, 10, 0},        // 50 px / 5
        {3, {100, 50}, 0, 10},         // up is positive
        {3, {1100, 1100}, d45, -d45},  // far out diagonally: on the circle
    };
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "projection " << c.projection << " to " << c.to.x() << "," << c.to.y());
        engine.reset();
        SetUp();
        RenderConfig config;
        config.render_mode = 2;
        config.projection = c.projection;
        show(config);
        QSignalSpy dragged(engine.get(), &RenderEngine::mainViewDragged180);
        press({100, 100});
        move(c.to);
        ASSERT_EQ(dragged.count(), 1);
        EXPECT_NEAR(tarsin::radiansToDegrees(dragged[0][0].toDouble()), c.horizontal, 1e-4);
        EXPECT_NEAR(tarsin::radiansToDegrees(dragged[0][1].toDouble()), c.vertical, 1e-4);
    }
}

TEST_F(ViewTest, VrDragWheelAndDoubleClick)
{
    RenderConfig config;
    config.render_mode = 1;
    config.vr_view = true;
    show(config);
    QSignalSpy dragged(engine.get(), &RenderEngine::VRDisplayDragged);
    QSignalSpy fov(engine.get(), &RenderEngine::fovChangedVRDisplay);
    press({100, 100});
    move({150, 120});
    ASSERT_EQ(dragged.count(), 1);
    EXPECT_DOUBLE_EQ(dragged[0][0].toDouble(), 4.0);    // pitch: 20 px / 5
    EXPECT_DOUBLE_EQ(dragged[0][1].toDouble(), -10.0);  // yaw: -50 px / 5
    release({150, 120});
    press({100, 100});
    move({100, 1000});  // the second drag starts from the first's end; pitch stops at 89.5
    EXPECT_DOUBLE_EQ(dragged[1][0].toDouble(), 89.5);
    EXPECT_DOUBLE_EQ(dragged[1][1].toDouble(), -10.0);

    const struct {
        int delta;
        double fov;
    } steps[] = {{120, 0.81}, {-400, 0.61}, {-2000, 0.55}, {4000, 1.0}, {-100, 0.95}};
    for (const auto& s : steps) {
        wheel(s.delta);
        EXPECT_NEAR(fov.last()[0].toDouble(), s.fov, 1e-9) << s.delta;
    }
    doubleClick({10, 10});
    EXPECT_DOUBLE_EQ(fov.last()[0].toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(dragged.last()[0].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(dragged.last()[1].toDouble(), 0.0);
}

TEST_F(ViewTest, A180WheelSteps)
{
    const struct {
        int projection;
        float aspect;
        std::vector<int> deltas;
        double offset;
    } cases[] = {
        {3, 1.0f, {120}, 2},  // 120 / 50 = 2
        {3, 1.0f, {40}, 0},   // 40 / 50 = 0
        {3, 1.0f, {120, 120, -120}, 2},
        {3, 1.0f, {-2400}, -15},                        // floor
        {3, 1.0f, {4800}, 30},                          // ceiling
        {2, 16.0f / 9, {-2400}, 45 - 60 / (16.0 / 9)},  // perspective: at most 60 degrees narrower
    };
    for (const auto& c : cases) {
        engine.reset();
        SetUp();
        RenderConfig config;
        config.render_mode = 2;
        config.projection = c.projection;
        config.aspect_ratio = c.aspect;
        show(config);
        QSignalSpy fov(engine.get(), &RenderEngine::fovChanged180);
        for (int d : c.deltas)
            wheel(d);
        ASSERT_EQ(fov.count(), static_cast<int>(c.deltas.size()));
        EXPECT_NEAR(fov.last()[0].toDouble(), c.offset, 1e-4) << c.projection << " " << c.deltas.size();
    }
    // A double click resets angles and field of view.
    QSignalSpy dragged(engine.get(), &RenderEngine::mainViewDragged180);
    QSignalSpy fov(engine.get(), &RenderEngine::fovChanged180);
    doubleClick({5, 5});
    ASSERT_EQ(dragged.count(), 1);
    EXPECT_EQ(dragged[0][0].toDouble(), 0.0);
    ASSERT_EQ(fov.count(), 1);
    EXPECT_EQ(fov[0][0].toDouble(), 0.0);
}

TEST_F(ViewTest, RefocusClicks)
{
    RenderConfig config;
    config.render_mode = 2;
    config.refocus_pick = true;
    config.display_eye = 0;
    show(config);
    QSignalSpy target(engine.get(), &RenderEngine::updateRefocusTarget);
    press({10, 10}, Qt::RightButton);
    ASSERT_EQ(target.count(), 1);
    EXPECT_EQ(target[0][0].toInt(), 3);
    EXPECT_EQ(target[0][1].toFloat(), -1.0f);
    EXPECT_FALSE(target[0][2].toBool());
    release({10, 10}, Qt::RightButton);
    ASSERT_EQ(target.count(), 2);
    EXPECT_TRUE(target[1][2].toBool());

    // With a disparity map the pick reads it under the point, even dragged
    // past the view's edge.
    pRenderJob job = engine->currentJob();
    job->disparity = cv::Mat(10, 20, CV_32F);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 20; ++c)
            job->disparity.at<float>(r, c) = float(100 * r + c);
    press({200, 100});  // left eye: u = 0.5 * 0.5, v = 0.5
    EXPECT_FLOAT_EQ(target.last()[1].toFloat(), 505.0f);
    EXPECT_FLOAT_EQ(engine->getTargetDisp({5000, 5000}), 919.0f);
}

}  // namespace
