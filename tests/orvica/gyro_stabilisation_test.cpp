// Gyro stabilisation against motion with a known answer: a constant turn, a
// shaking camera, a tilted camera; the levelling knots; records that lack
// what the tables need.

#include "orvica/OrvicaStitcher.h"

#include "imu_test_support.h"
#include "tools/RecordingFixtures.h"
#include "tools/RenderedMotion.h"
#include "base/angles.h"

#include <gtest/gtest.h>

#include "camera/rig_conversions.h"
#include "tests/support/GlogCapture.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>

using orvica_test::imuMetadata;
using orvica_test::rotationAngle;
using tarsin::fixtures::RecordingPlan;

namespace {

// Largest absolute difference over the nine entries, used as the error of one rotation matrix
// against another.
double maxAbsDifference(const cv::Matx33d& a, const cv::Matx33d& b)
{
    double worst = 0;
    for (int i = 0; i < 9; ++i)
        worst = std::max(worst, std::abs(a.val[i] - b.val[i]));
    return worst;
}

// Rotation of a constant-rate turn: the angle vector rate * t is taken as an axis-angle and turned
// into a matrix by cv::Rodrigues.
cv::Matx33d closedForm(const cv::Vec3d& angle)
{
    cv::Matx33d R;
    cv::Mat r(angle);
    cv::Mat m;
    cv::Rodrigues(r, m);
    // The 3x3 Mat header wraps R.val, so copyTo writes the CV_64F Rodrigues result straight into
    // the Matx storage.
    m.copyTo(cv::Mat(3, 3, CV_64F, R.val));
    return R;
}

// The gyro lead makes the samples start 0.25 s before the first frame, since imuMetadata adds the
// lead to the recorded span.
RecordingPlan turningPlan(const cv::Vec3d& rate)
{
    RecordingPlan plan;
    plan.fps = 29.97;
    plan.sampleRateHz = 1000;
    plan.rotationRate = rate;
    plan.gyroLeadSeconds = 0.25;
    return plan;
}

}  // namespace

TEST(GyroStabilisation, ConstantTurnIntegratesToTheClosedForm)
{
    const cv::Vec3d rate(0.3, -0.2, 0.5);
    const RecordingPlan plan = turningPlan(rate);
    const int frames = 300;
    // Samples run from time 0 to lead + frames / fps + 0.5 s at 1000 Hz, so every frame time lies
    // inside the gyro record.
    const tarsin::OrvicaMetadata m = imuMetadata(plan, frames);
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.prepareImu(m));

    const ImuState& imu = stitcher.imu;
    // One integrated row per gyro sample.
    ASSERT_EQ(imu.integratedAngles.rows(), static_cast<Eigen::Index>(m.gyroTimes.size()));
    double worstAngle = 0;
    for (Eigen::Index k = 0; k < imu.integratedAngles.rows(); ++k) {
        // Angles are measured from the first sample, so under a constant rate the expected value
        // is rate * elapsed; for example z at 0.5 rad/s after 2 s gives 1.0 rad.
        const double dt = m.gyroTimes[k] - m.gyroTimes[0];
        for (int c = 0; c < 3; ++c)
            worstAngle = std::max(worstAngle, std::abs(imu.integratedAngles(k, c) - rate[c] * dt));
    }
    EXPECT_LT(worstAngle, 1e-6);

    ASSERT_EQ(imu.orientation.size(), static_cast<size_t>(frames));
    ASSERT_EQ(imu.smoothing.size(), static_cast<size_t>(frames));
    ASSERT_EQ(imu.perFrameGravity.size(), static_cast<size_t>(frames));
    // Orientations are relative to the first frame, so frame 0 must be exactly the identity, not
    // just close to it.
    EXPECT_EQ(imu.orientation[0], cv::Matx33d::eye());
    double worstRotation = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = imu.frameTimes[i] - imu.frameTimes[0];
        // Each frame is checked twice: against the Rodrigues closed form of rate * t, and below
        // against the fixture's own orientations.
        worstRotation = std::max(worstRotation, maxAbsDifference(imu.orientation[i], closedForm(rate * t)));
        // The generator's own ground truth of the same motion.
        const cv::Matx33d truth = tarsin::fixtures::orientationAt(plan, tarsin::fixtures::frameTimeOf(plan, 0)).t() *
                                  tarsin::fixtures::orientationAt(plan, tarsin::fixtures::frameTimeOf(plan, i));
        worstRotation = std::max(worstRotation, maxAbsDifference(imu.orientation[i], truth));
    }
    std::printf("constant turn: worst angle error %.3g rad, worst rotation entry error %.3g\n", worstAngle,
                worstRotation);
    EXPECT_LT(worstRotation, 1e-6);

    // Indices below 0 or at frameCount give the identity for both getters; an in-range unlevelled
    // locked rotation is the orientation table entry itself.
    EXPECT_EQ(stitcher.getLockedRotation(-1, false), cv::Matx33d::eye());
    EXPECT_EQ(stitcher.getLockedRotation(frames, true), cv::Matx33d::eye());
    EXPECT_EQ(stitcher.getSmoothedRotation(frames, false), cv::Matx33d::eye());
    EXPECT_EQ(stitcher.getLockedRotation(0, false), cv::Matx33d::eye());
    EXPECT_EQ(stitcher.getLockedRotation(7, false), imu.orientation[7]);
}

TEST(GyroStabilisation, LevellingKnots)
{
    // One knot layout: the expected window, the knot frames, and the bracketing knots and weight
    // for chosen frames.
    struct Case {
        int frames;
        float fps;
        int window;
        std::vector<double> knots;
        // frame -> (first knot, second knot, weight of the second)
        std::vector<std::tuple<int, int, int, float>> pairs;
    };
    // 1200 frames at 29.97 fps: twenty seconds round down to 599 frames, so knots fall at 0, 599
    // and 1198, and the last frame 1199 adds a knot. Frame 600 lies between knots 1 and 2 with
    // weight (600 - 599) / 599. With 1199 frames the last knot is the last frame, so frame 1198
    // pairs knot 2 with itself at weight 0.
    const std::vector<Case> cases = {
        {1200,
         29.97f,
         599,
         {0, 599, 1198, 1199},
         {{0, 0, 1, 0.0f},
          {598, 0, 1, 598 / 599.0f},
          {599, 1, 2, 0.0f},
          {600, 1, 2, 1 / 599.0f},
          {1197, 1, 2, 598 / 599.0f},
          {1198, 2, 3, 0.0f},
          {1199, 2, 3, 1.0f}}},
        {1199, 29.97f, 599, {0, 599, 1198}, {{900, 1, 2, 301 / 599.0f}, {1198, 2, 2, 0.0f}}},
        {1, 29.97f, 599, {0}, {{0, 0, 0, 0.0f}}},
        // Below 0.05 fps twenty seconds hold no frame: one knot per frame.
        {4, 0.01f, 1, {0, 1, 2, 3}, {{2, 2, 3, 0.0f}, {3, 3, 3, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.fps << " fps");
        const tarsin::GravityKnots knots = tarsin::gravityKnots(c.frames, c.fps);
        EXPECT_EQ(knots.window, c.window);
        EXPECT_EQ(knots.frames, c.knots);
        for (const auto& [frame, first, second, u] : c.pairs) {
            // Out values start at -1 so an output that gravityKnotPair never writes fails the
            // checks.
            int a = -1, b = -1;
            float w = -1;
            tarsin::gravityKnotPair(knots, frame, a, b, w);
            EXPECT_EQ(a, first) << "frame " << frame;
            EXPECT_EQ(b, second) << "frame " << frame;
            EXPECT_FLOAT_EQ(w, u) << "frame " << frame;
        }
    }
}

// The accelerometer reads a constant tilted gravity while the camera turns
// about that very direction: every frame levelled puts it on (0, -9.81, 0).
TEST(GyroStabilisation, GravityLevelsATiltedRecording)
{
    const double tilt = tarsin::degreesToRadians(20);
    const cv::Vec3d accel(9.81 * std::sin(tilt), -9.81 * std::cos(tilt), 0);
    // The rate is the gravity vector scaled to 0.4 rad/s, so the camera turns about gravity and
    // the accelerometer reading can stay constant.
    RecordingPlan plan = turningPlan(accel * (0.4 / 9.81));
    plan.acceleration = accel;
    const int frames = 1200;
    OrvicaStitcher stitcher;
    // With no data yet the correction is the identity.
    EXPECT_EQ(stitcher.getGravityCorrection(), cv::Matx33d::eye());  // before any data
    ASSERT_TRUE(stitcher.prepareImu(imuMetadata(plan, frames)));

    // The correction alone must map the tilted reading onto (0, -9.81).
    const cv::Vec3d down = stitcher.getGravityCorrection() * accel;
    EXPECT_NEAR(down[0], 0, 1e-9);
    EXPECT_NEAR(down[1], -9.81, 1e-9);
    double worst = 0, turned = 0;
    for (int i = 0; i < frames; ++i) {
        const cv::Vec3d levelled = stitcher.getLockedRotation(i, true) * accel;
        // Tilt of the levelled vector away from -y; std::min keeps rounding above 1 from making
        // acos return NaN.
        worst = std::max(worst, std::acos(std::min(1.0, -levelled[1] / cv::norm(levelled))));
        // The largest unlevelled turn is kept so the test proves levelling held while the camera
        // really rotated.
        turned = std::max(turned, rotationAngle(stitcher.getLockedRotation(i, false)));
    }
    std::printf("tilted by 20 deg, turned up to %.1f deg: worst levelled tilt %.3g rad\n",
                tarsin::radiansToDegrees(turned), worst);
    EXPECT_GT(turned, 1.0);
    EXPECT_LT(worst, 1e-6);
}

TEST(GyroStabilisation, PhotoSetsOnlyTheLevelling)
{
    const cv::Vec3d accel(0, -9.81 * std::cos(0.3), 9.81 * std::sin(0.3));
    RecordingPlan plan;
    plan.acceleration = accel;
    // Zero frames: a single shot with an accelerometer reading.
    tarsin::OrvicaMetadata photo = imuMetadata(plan, 0);
    OrvicaStitcher stitcher;
    // prepareImu reports failure for the photo, yet it still sets the gravity correction and
    // leaves the orientation table empty.
    EXPECT_FALSE(stitcher.prepareImu(photo));
    const cv::Vec3d down = stitcher.getGravityCorrection() * accel;
    EXPECT_NEAR(down[1], -9.81, 1e-9);
    EXPECT_TRUE(stitcher.imu.orientation.empty());
}

// Records the tables cannot be made from: nothing changes and nothing divides
// by zero.
TEST(GyroStabilisation, UnusableRecordsLeaveTheTables)
{
    const RecordingPlan plan = turningPlan({0.1, 0, 0});
    const tarsin::OrvicaMetadata good = imuMetadata(plan, 60);
    // printed is a fragment that must appear in the log output of the rejected call.
    struct Case {
        const char* name;
        std::function<void(tarsin::OrvicaMetadata&)> change;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"imu not ready", [](tarsin::OrvicaMetadata& m) { m.imuReady = false; }, "imu not ready\n"},
        {"zero fps", [](tarsin::OrvicaMetadata& m) { m.fps = 0; }, "imu: 60 frames at"},
        {"one gyro sample",
         [](tarsin::OrvicaMetadata& m) {
             // All three lists stay equal in length, so only the single gyro sample makes the
             // record unusable.
             m.gyroTimes = std::vector<double>{1.0};
             m.gyro = std::vector<cv::Vec3d>{{0, 0, 0}};
             m.accel = std::vector<cv::Vec3d>{{0, -9.81, 0}};
         },
         "imu: 1 gyro times"},
        {"lists of unequal length", [](tarsin::OrvicaMetadata& m) { m.accel.resize(3); }, "imu: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaStitcher stitcher;
        // A good record is prepared first so that a table exists; each rejected record must leave
        // it unchanged.
        ASSERT_TRUE(stitcher.prepareImu(good));
        const std::vector<cv::Matx33d> before = stitcher.imu.orientation;
        tarsin::OrvicaMetadata bad = good;
        c.change(bad);
        const std::string out = test_support::logOf([&] { EXPECT_FALSE(stitcher.prepareImu(bad)); }, 0);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(stitcher.imu.orientation, before);
    }
}

// Repeated gyro timestamps and a frame rate far below 0.05 fps still give
// finite tables.
TEST(GyroStabilisation, RepeatedTimestampsAndTinyFrameRates)
{
    RecordingPlan plan = turningPlan({0.2, 0.1, 0});
    tarsin::OrvicaMetadata m = imuMetadata(plan, 90);
    std::vector<double> times = m.gyroTimes;
    // Every tenth timestamp copies the one before, giving zero time steps inside the integration.
    for (size_t k = 10; k < times.size(); k += 10)
        times[k] = times[k - 1];
    m.gyroTimes = times;
    // Two shutter entries with the same time, so any interpolation between them has a zero gap.
    m.shutterTimes = std::vector<double>{m.videoStartPts, m.videoStartPts};  // equal times too
    m.exposures = std::vector<double>{0.004, 0.008};
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.prepareImu(m));
    // The same stitcher is prepared again at 0.01 fps with 5 frames, where twenty seconds hold no
    // frame and each frame becomes its own knot.
    m.fps = 0.01f;
    m.frameCount = 5;
    ASSERT_TRUE(stitcher.prepareImu(m));
    // Each table must be resized to the new frame count of 5 and hold only finite entries.
    for (const auto* table : {&stitcher.imu.orientation, &stitcher.imu.smoothing, &stitcher.imu.perFrameGravity}) {
        ASSERT_EQ(table->size(), 5u);
        for (const cv::Matx33d& R : *table) {
            for (const double v : R.val)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
}

namespace {

// A shaking camera: a 2 Hz wobble about a tilted axis, no drift.
RecordingPlan shakingPlan()
{
    RecordingPlan plan;
    plan.fps = 30;
    plan.sampleRateHz = 1000;
    plan.gyroLeadSeconds = 0.25;
    // Per-axis wobble amplitudes in radians; the unequal values tilt the wobble axis.
    plan.wobbleAmplitude = {0.35, 0.6, 0.2};
    plan.wobbleHz = 2;
    plan.width = 512;
    plan.height = 256;
    // Lens 1 as calibrated (upright), as the stitcher's grids take it.
    plan.lens1UpsideDown = false;
    return plan;
}

}  // namespace

TEST(GyroStabilisation, SmoothedRotationHasLessJitterThanTheRawOne)
{
    const RecordingPlan plan = shakingPlan();
    const int frames = 300;
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.prepareImu(imuMetadata(plan, frames)));
    // Frame-to-frame turn of the view: raw O_i, stabilised O_i S_i^T.
    double raw = 0, smoothed = 0;
    for (int i = 1; i < frames; ++i) {
        // The unlevelled locked rotation is the raw orientation O_i.
        const cv::Matx33d O0 = stitcher.getLockedRotation(i - 1, false);
        const cv::Matx33d O1 = stitcher.getLockedRotation(i, false);
        const cv::Matx33d V0 = O0 * stitcher.getSmoothedRotation(i - 1, false).t();
        const cv::Matx33d V1 = O1 * stitcher.getSmoothedRotation(i, false).t();
        // The angle of O0^T O1 is the turn between consecutive frames; squares are summed for an
        // rms over frames - 1 steps.
        raw += std::pow(rotationAngle(O0.t() * O1), 2);
        smoothed += std::pow(rotationAngle(V0.t() * V1), 2);
    }
    raw = std::sqrt(raw / (frames - 1));
    smoothed = std::sqrt(smoothed / (frames - 1));
    std::printf("frame-to-frame jitter (rms): raw %.3g rad, smoothed %.3g rad\n", raw, smoothed);
    // Smoothing must cut the rms jitter at least tenfold.
    EXPECT_LT(smoothed, raw / 10);
}

// Frames of the shaking camera drawn pixel by pixel, each warped into a
// 3840 x 1920 panorama with its smoothed rotation: a bright scene point stays
// put to within a pixel wherever the smoothing window fits in the video, while
// in the raw frames it moves by many pixels.
TEST(GyroStabilisation, SmoothedFramesHoldAScenePointStill)
{
    const RecordingPlan plan = shakingPlan();
    const int frames = 150;
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.prepareImu(imuMetadata(plan, frames)));

    // A dark scene with one soft bright spot a little right of and above the
    // centre of lens 1's view.
    const cv::Size sceneSize(2048, 1024);
    cv::Mat scene(sceneSize, CV_8UC3, cv::Scalar(20, 20, 20));
    const cv::Vec3d spot = cv::normalize(cv::Vec3d(0.3, -0.2, 1.0));
    const cv::Point2d spotPixel = tarsin::fixtures::scenePixel(spot, sceneSize);
    // Shift 4 puts the centre and radius in sixteenths of a pixel, so the spot sits at its exact
    // subpixel position with a 10 px radius.
    cv::circle(scene, cv::Point(cvRound(spotPixel.x * 16), cvRound(spotPixel.y * 16)), 10 * 16,
               cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_AA, 4);
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 4);

    const std::vector<tarsin::RigCamera> cameras = tarsin::fixtures::defaultCameras(plan.width, plan.height);
    // Projector of cameras[1], the lens the plan renders upright.
    const std::shared_ptr<tarsin::Projector> lens =
        tarsin::ProjectorCreator::create(tarsin::cameraObservation(cameras[1], -1));
    ASSERT_TRUE(lens && lens->ready());

    // Output pixels of a 3840 x 1920 panorama around the spot.
    const cv::Size panorama(3840, 1920);
    const cv::Point2d centre = tarsin::fixtures::scenePixel(spot, panorama);
    // A 120 x 120 window of panorama pixels around where the spot's direction falls.
    const cv::Rect window(cvRound(centre.x) - 60, cvRound(centre.y) - 60, 120, 120);
    // Thresholding to zero below 40 removes the background of 20, so only the spot weighs in the
    // intensity-weighted centroid m10 / m00.
    auto centroid = [](const cv::Mat& image) {
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        cv::Mat bright;
        cv::threshold(grey, bright, 40, 0, cv::THRESH_TOZERO);
        const cv::Moments mo = cv::moments(bright);
        return cv::Point2d(mo.m10 / mo.m00, mo.m01 / mo.m00);
    };

    std::vector<cv::Point2d> stabilised, stabilisedAtEnds, raw;
    // Every fifth frame, 30 frames in all.
    for (int i = 0; i < frames; i += 5) {
        const cv::Mat frame =
            tarsin::fixtures::renderMovingFrame(scene, plan, tarsin::fixtures::frameTimeOf(plan, i), 0);
        // Raw position is measured in lens pixels on the left half of the rendered frame.
        raw.push_back(centroid(frame(cv::Rect(0, 0, plan.width / 2, plan.height))));
        const cv::Matx33d R = stitcher.getSmoothedRotation(i, false);
        // Start at -1 so output pixels that the lens cannot see sample outside the frame and come
        // out black under BORDER_CONSTANT.
        cv::Mat map(window.size(), CV_32FC2, cv::Scalar(-1, -1));
        for (int y = 0; y < window.height; ++y) {
            for (int x = 0; x < window.width; ++x) {
                // The panorama's direction V shows the camera's direction R^T V.
                const double lon = ((window.x + x + 0.5) / panorama.width - 0.5) * 2 * tarsin::kPi;
                const double lat = ((window.y + y + 0.5) / panorama.height - 0.5) * tarsin::kPi;
                const cv::Vec3d V(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
                const cv::Vec3d d = R.t() * V;
                float u, v;
                // A direction the lens cannot project leaves its map entry at -1.
                if (lens->worldToPixel(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), u,
                                       v))
                    map.at<cv::Vec2f>(y, x) = cv::Vec2f(u, v);
            }
        }
        cv::Mat warped;
        cv::remap(frame, warped, map, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_CONSTANT);
        // The smoothing averages +-30 frames; nearer the ends of the video
        // its window is cut and the shake is only partly removed.
        (i >= 30 && i + 30 < frames ? stabilised : stabilisedAtEnds).push_back(centroid(warped));
    }
    // Largest distance between any two positions.
    auto spread = [](const std::vector<cv::Point2d>& points) {
        double worst = 0;
        for (const auto& a : points)
            for (const auto& b : points)
                worst = std::max(worst, cv::norm(a - b));
        return worst;
    };
    // Raw jitter in lens pixels and in panorama pixels (the lens has 73 px per
    // radian at the centre, the panorama 611).
    const double rawLens = spread(raw);
    // Lens pixels become panorama pixels by scaling with panorama pixels per radian (3840 / 2 pi,
    // about 611) over the lens focal length fx.
    const double rawPanorama = rawLens * (panorama.width / (2 * tarsin::kPi)) / cameras[1].fx;
    std::printf(
        "scene point across %zu frames: raw spread %.2f lens px (%.1f panorama px), "
        "stabilised spread %.2f panorama px (%.2f px with the first and last second)\n",
        raw.size(), rawLens, rawPanorama, spread(stabilised), spread(stabilisedAtEnds));
    // Raw shake must move the spot by more than 10 panorama pixels, so staying within 1 pixel
    // after smoothing is a real test.
    EXPECT_GT(rawPanorama, 10.0);
    EXPECT_LT(spread(stabilised), 1.0);
}
