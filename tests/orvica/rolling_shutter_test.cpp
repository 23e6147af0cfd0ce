// Rolling-shutter correction: the grids of the half-width lenses, the row
// rotations of a frame, and -- on frames drawn row by row while the camera
// turns -- which way the rotations must be applied.

#include "orvica/OrvicaStitcher.h"

#include "imu_test_support.h"
#include "stitch_test_support.h"
#include "tools/RenderedMotion.h"
#include "base/angles.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using orvica_test::imuMetadata;
using orvica_test::rotationAngle;
using tarsin::fixtures::RecordingPlan;

namespace {

RecordingPlan panningPlan()
{
    RecordingPlan plan;
    plan.fps = 30;
    plan.sampleRateHz = 1000;
    plan.gyroLeadSeconds = 0.5;
    plan.width = 1024;
    plan.height = 512;
    // Lens 1 as calibrated (upright), as the stitcher's grids take it.
    plan.lens1UpsideDown = false;
    return plan;
}

}  // namespace

TEST(RollingShutter, HalfWidthCameras)
{
    struct Case {
        double cx;
        double halfCx;
        bool right;
    };
    const std::vector<Case> cases = {{2900, 980, true}, {960, 960, false}, {1920, 1920, false}, {1920.5, 0.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        RecordingPlan plan = panningPlan();
        plan.width = 3840;
        plan.height = 1920;
        tarsin::OrvicaMetadata m = imuMetadata(plan, 10);
        for (auto& camera : m.rig.cameras)
            camera.setFocalAndCenter(camera.fx, camera.fy, c.cx, camera.cy);
        OrvicaStitcher stitcher;
        stitcher.processImu(m);
        ASSERT_TRUE(stitcher.metadata.camerasReady);
        ASSERT_EQ(stitcher.halfWidthCameras.size(), 3u);
        EXPECT_EQ(stitcher.halfWidthCameras[1].w, 1920);
        EXPECT_DOUBLE_EQ(stitcher.halfWidthCameras[1].cx, c.halfCx);
        EXPECT_EQ(stitcher.imu.inRightHalf[1], c.right);
        ASSERT_EQ(stitcher.imu.rsCameras.size(), 3u);
        EXPECT_EQ(stitcher.imu.rsCameras[1].rayVertices.size(), 80u * 80 * 5);
    }
}

TEST(RollingShutter, RowRotationsSpanTheReadoutSymmetrically)
{
    RecordingPlan plan = panningPlan();
    const cv::Vec3d rate(0.5, 2.0, -0.3);
    plan.rotationRate = rate;
    tarsin::OrvicaMetadata m = imuMetadata(plan, 30);
    OrvicaStitcher stitcher;
    EXPECT_FALSE(stitcher.solveRollingShutter(3));  // before the set-up
    stitcher.processImu(m);
    ASSERT_TRUE(stitcher.solveRollingShutter(3));
    const std::vector<cv::Matx33d> first = stitcher.imu.rsRotations;
    ASSERT_EQ(first.size(), 80u);
    const double d = m.frameDuration;
    for (size_t k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        // Rows k and 79 - k lie equally far before and after the frame time.
        const cv::Matx33d both = first[k] * first[79 - k];
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(both.val[i], cv::Matx33d::eye().val[i], 1e-9);
        const double seconds = std::abs((static_cast<double>(k) / 79 - 0.5) * d);
        EXPECT_NEAR(rotationAngle(first[k]), cv::norm(rate) * seconds, 1e-9);
    }
    // The two middle rows: half a sample step either side.
    EXPECT_NEAR(rotationAngle(first[39]), cv::norm(rate) * d / 79 / 2, 1e-9);

    ASSERT_TRUE(stitcher.solveRollingShutter(20));
    EXPECT_EQ(stitcher.imu.rsRotations.size(), 80u);  // replaced, not appended
    // A frame without a time: the live counter runs past the table.
    EXPECT_FALSE(stitcher.solveRollingShutter(30));
    EXPECT_FALSE(stitcher.solveRollingShutter(-1));

    m.frameDuration = 0;
    stitcher.processImu(m);
    ASSERT_TRUE(stitcher.solveRollingShutter(3));
    for (const cv::Matx33d& r : stitcher.imu.rsRotations)
        EXPECT_LT(rotationAngle(r), 1e-12);
}

TEST(RollingShutter, SideBySideMeshesNeedThreeCameras)
{
    const RecordingPlan plan = panningPlan();
    tarsin::OrvicaMetadata m = imuMetadata(plan, 5);
    OrvicaStitcher stitcher;
    stitcher.processImu(m);
    const Mesh mesh12 = stitcher.createRollingShutterMesh12();
    const Mesh mesh01 = stitcher.createRollingShutterMesh01();
    EXPECT_EQ(mesh12.vertices.size(), 2u * 80 * 80 * 5);
    EXPECT_EQ(mesh12.indices.size(), 2u * 79 * 79 * 6);
    EXPECT_EQ(mesh01.vertices.size(), mesh12.vertices.size());
    // Camera 1 (left half) samples s in [0, 0.5], camera 0 (right half) [0.5, 1].
    EXPECT_LE(mesh01.vertices[3], 0.5f);
    EXPECT_GE(mesh01.vertices[80 * 80 * 5 + 3], 0.5f);

    m.rig.cameras.resize(2);
    m.rig.count = 2;
    stitcher.processImu(m);
    EXPECT_TRUE(stitcher.createRollingShutterMesh12().vertices.empty());
    EXPECT_TRUE(stitcher.createRollingShutterMesh01().vertices.empty());

    // A rig whose count is more than its list: the copy fills up with blank
    // cameras, which get no grid.
    m.rig.count = 5;
    stitcher.processImu(m);
    ASSERT_EQ(stitcher.imu.rsCameras.size(), 5u);
    EXPECT_FALSE(stitcher.imu.rsCameras[1].rayVertices.empty());
    EXPECT_TRUE(stitcher.imu.rsCameras[4].rayVertices.empty());
    EXPECT_TRUE(stitcher.createRollingShutterMesh12().vertices.empty());
    m.imuReady = false;
    stitcher.processImu(m);
    EXPECT_FALSE(stitcher.metadata.camerasReady);
    EXPECT_FALSE(stitcher.solveRollingShutter(0));
}

TEST(RollingShutter, IdentityRotationsLeaveTheGridWhereItIs)
{
    const RecordingPlan plan = panningPlan();
    OrvicaStitcher stitcher;
    stitcher.processImu(imuMetadata(plan, 5));
    tarsin::RollingShutterGrid grid = stitcher.imu.rsCameras[1];
    {
        // A stage timing, written at the verbose level.
        const test_support::VerboseLog verbose(1);
        const test_support::GlogCapture said;
        stitcher.projectPoints(grid, stitcher.imu.rsProjectors[1], std::vector<cv::Matx33d>(80, cv::Matx33d::eye()));
        EXPECT_EQ(said.count("[cpu timer] proj_points "), 1) << said.text();
    }
    const std::vector<float>& before = stitcher.imu.rsCameras[1].drawVertices;
    double worst = 0;
    for (size_t k = 0; k < before.size(); ++k)
        worst = std::max(worst, static_cast<double>(std::abs(grid.drawVertices[k] - before[k])));
    EXPECT_LT(worst, 1e-4);
}

// The camera pans fast (3 rad/s about its vertical axis plus some roll) while
// its rows are read one after another over a frame time. The frame drawn that
// way, corrected through the lens grid moved by the row rotations, must come
// closer to the global-shutter frame of the same instant than the frame
// itself; applying each rotation the other way round must make it worse.
TEST(RollingShutter, CorrectionUndoesTheSkewOfARenderedRollingShutterFrame)
{
    RecordingPlan plan = panningPlan();
    plan.rotationRate = {0.0, 3.0, 0.6};
    const int frames = 12, frame = 6;
    OrvicaStitcher stitcher;
    stitcher.processImu(imuMetadata(plan, frames));
    ASSERT_TRUE(stitcher.solveRollingShutter(frame));

    // A textured scene: blurred random blocks, detail at every scale the lens resolves.
    cv::Mat noise(128, 256, CV_8UC3);
    cv::RNG rng(26);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::Mat scene;
    cv::resize(noise, scene, cv::Size(2048, 1024), 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 2.0);

    const double t = tarsin::fixtures::frameTimeOf(plan, frame);
    const double readout = 1.0 / plan.fps;
    const cv::Rect left(0, 0, plan.width / 2, plan.height);
    const cv::Mat global = tarsin::fixtures::renderMovingFrame(scene, plan, t, 0)(left).clone();
    const cv::Mat rolling = tarsin::fixtures::renderMovingFrame(scene, plan, t, readout)(left).clone();

    // Lens 1's grid: unmoved, moved by the rotations, moved the other way.
    const tarsin::RollingShutterGrid& grid = stitcher.imu.rsCameras[1];
    auto draw = [&](const std::vector<cv::Matx33d>* rotations) {
        tarsin::RollingShutterGrid moved = grid;
        if (rotations)
            stitcher.projectPoints(moved, stitcher.imu.rsProjectors[1], *rotations);
        Mesh mesh{moved.drawVertices, moved.indices};
        return std::make_pair(orvica_test::drawMesh(mesh, rolling, rolling.size()),
                              orvica_test::meshCoverage(mesh, rolling.size(), rolling.size()));
    };
    std::vector<cv::Matx33d> reversed;
    for (const cv::Matx33d& r : stitcher.imu.rsRotations)
        reversed.push_back(r.t());
    const auto [uncorrected, coveredU] = draw(nullptr);
    const auto [corrected, coveredC] = draw(&stitcher.imu.rsRotations);
    const auto [doubled, coveredD] = draw(&reversed);
    // What drawing through the grid alone costs: the global frame through it.
    const cv::Mat globalDrawn = orvica_test::drawMesh(Mesh{grid.drawVertices, grid.indices}, global, global.size());

    // Compared inside 80 degrees of the axis, where every drawing has pixels.
    const tarsin::RigCamera& lens = stitcher.halfWidthCameras[1];
    cv::Mat mask = cv::Mat::zeros(rolling.size(), CV_8U);
    cv::circle(mask, cv::Point(cvRound(lens.cx), cvRound(lens.cy)), cvRound(lens.fx * tarsin::degreesToRadians(80)),
               255, cv::FILLED);
    mask &= coveredU & coveredC & coveredD;
    const double psnrRolling = orvica_test::psnr(rolling, global, mask);
    const double psnrUncorrected = orvica_test::psnr(uncorrected, global, mask);
    const double psnrCorrected = orvica_test::psnr(corrected, global, mask);
    const double psnrReversed = orvica_test::psnr(doubled, global, mask);
    std::printf(
        "PSNR against the global-shutter frame: rolling-shutter frame %.2f dB, drawn uncorrected "
        "%.2f dB, corrected %.2f dB, rotations applied the other way %.2f dB (the global frame "
        "itself drawn through the grid: %.2f dB)\n",
        psnrRolling, psnrUncorrected, psnrCorrected, psnrReversed, orvica_test::psnr(globalDrawn, global, mask));
    RecordProperty("rs_uncorrected_psnr_db", std::to_string(psnrUncorrected));
    RecordProperty("rs_corrected_psnr_db", std::to_string(psnrCorrected));
    RecordProperty("rs_reversed_psnr_db", std::to_string(psnrReversed));
    EXPECT_GT(psnrCorrected, psnrUncorrected + 10);
    EXPECT_LT(psnrReversed, psnrUncorrected);
}
