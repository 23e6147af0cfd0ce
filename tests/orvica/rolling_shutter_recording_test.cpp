// The rolling-shutter correction end to end: a recording drawn row by row by
// orvica_make_recording while the camera pans, its gyro samples embedded,
// read back through the metadata parser and the decoder, corrected, and
// compared with the global-shutter frame of the same instant.

#include "orvica/OrvicaStitcher.h"

#include "imu_test_support.h"
#include "media/OrvicaMetadataParser.h"
#include "stitch_test_support.h"
#include "tools/RenderedMotion.h"
#include "base/angles.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>

// Reads a fixture recording and solves the rolling shutter for frame 6. The corrected lens-1
// drawing must beat the uncorrected one by more than 10 dB PSNR against a global-shutter frame
// rendered for the same instant.
TEST(RollingShutterRecording, CorrectedFrameIsCloserToTheGlobalShutterFrame)
{
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/tests/orvica";
    const std::string path = dir + "/rs_recording.mp4";
    const cv::Mat scene = cv::imread(dir + "/stereo_frames/scene.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(scene.empty());

    tarsin::OrvicaMetadata m;
    tarsin::parseOrvicaVideo({path}, m, -1);
    // processImu needs both the rig and the IMU from the parser.
    ASSERT_TRUE(m.rigReady && m.imuReady);
    std::vector<cv::Mat> frames;
    cv::VideoCapture video(path, cv::CAP_FFMPEG);
    ASSERT_TRUE(video.isOpened());
    for (cv::Mat f; video.read(f);)
        frames.push_back(f.clone());
    ASSERT_EQ(frames.size(), 12u);
    // frameCount comes from the frames actually decoded, which must be the 12 asserted above.
    m.frameCount = static_cast<int32_t>(frames.size());

    OrvicaStitcher stitcher;
    stitcher.processImu(m);
    const int frame = 6;
    // This fills imu.rsRotations for frame 6; the call fails when that frame has no time.
    ASSERT_TRUE(stitcher.solveRollingShutter(frame));

    // The plan the recording was made with (tests/orvica/CMakeLists.txt).
    tarsin::fixtures::RecordingPlan plan;
    // These values must equal the recording's, otherwise the global frame would be rendered at a
    // different pose.
    plan.width = 1024;
    plan.height = 512;
    plan.fps = 29.97;
    plan.rotationRate = {0, 3, 0.6};
    plan.lens1UpsideDown = false;
    const cv::Rect left(0, 0, plan.width / 2, plan.height);
    const cv::Mat global =
        tarsin::fixtures::renderMovingFrame(scene, plan, tarsin::fixtures::frameTimeOf(plan, frame), 0)(left).clone();
    const cv::Mat rolling = frames[frame](left).clone();

    const tarsin::RollingShutterGrid& grid = stitcher.imu.rsCameras[1];
    // The test moves a copy, so that grid keeps the unmoved vertices for the still mesh.
    tarsin::RollingShutterGrid moved = grid;
    stitcher.projectPoints(moved, stitcher.imu.rsProjectors[1], stitcher.imu.rsRotations);
    const Mesh still{grid.drawVertices, grid.indices};
    const Mesh corrected{moved.drawVertices, moved.indices};
    const cv::Mat drawnStill = orvica_test::drawMesh(still, rolling, rolling.size());
    const cv::Mat drawnCorrected = orvica_test::drawMesh(corrected, rolling, rolling.size());

    const tarsin::RigCamera& lens = stitcher.halfWidthCameras[1];
    cv::Mat mask = cv::Mat::zeros(rolling.size(), CV_8U);
    // The disc has radius fx times 80 degrees in radians around the principal point. It is then
    // cut down to the pixels the corrected mesh covers, so pixels the mesh never draws are not
    // counted.
    cv::circle(mask, cv::Point(cvRound(lens.cx), cvRound(lens.cy)), cvRound(lens.fx * tarsin::degreesToRadians(80)),
               255, cv::FILLED);
    mask &= orvica_test::meshCoverage(corrected, rolling.size(), rolling.size());
    const double before = orvica_test::psnr(drawnStill, global, mask);
    const double after = orvica_test::psnr(drawnCorrected, global, mask);
    std::printf(
        "decoded rolling-shutter frame against the global-shutter frame: uncorrected %.2f dB, "
        "corrected %.2f dB\n",
        before, after);
    // The values are stored as test properties so they appear in the report alongside pass or
    // fail.
    RecordProperty("rs_recording_uncorrected_psnr_db", std::to_string(before));
    RecordProperty("rs_recording_corrected_psnr_db", std::to_string(after));
    EXPECT_GT(after, before + 10);
}

// A recording whose accelerometer reads gravity tilted 20 degrees about z
// while the camera turns about that same direction: the levelled rotation of
// every frame puts the parsed reading on (0, -9.81, 0).
TEST(TiltedRecording, GravityLevelsEveryFrame)
{
    const std::string path = std::string(ORVICA_BINARY_DIR) + "/tests/orvica/tilted_recording.mp4";
    tarsin::OrvicaMetadata m;
    tarsin::parseOrvicaVideo({path}, m, -1);
    ASSERT_TRUE(m.imuReady);
    // The loop below levels this many frames.
    m.frameCount = 60;
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.prepareImu(m));
    const cv::Vec3d accel = m.accel[0];
    double worst = 0;
    for (int i = 0; i < m.frameCount; ++i) {
        // The tilt is the angle between the levelled reading and -y: atan2 of the x-z length over
        // -y, which is 0 when the reading lies on (0, -9.81, 0).
        const cv::Vec3d levelled = stitcher.getLockedRotation(i, true) * accel;
        worst = std::max(worst, std::atan2(std::hypot(levelled[0], levelled[2]), -levelled[1]));
    }
    std::printf(
        "tilted recording: parsed accelerometer (%.4f, %.4f, %.4f), turned %.1f deg, worst levelled "
        "tilt %.2g rad\n",
        accel[0], accel[1], accel[2],
        tarsin::radiansToDegrees(orvica_test::rotationAngle(stitcher.getLockedRotation(m.frameCount - 1, false))),
        worst);
    // The camera must have turned more than 0.5 rad by the last frame, or the level check would
    // test nothing.
    EXPECT_GT(orvica_test::rotationAngle(stitcher.getLockedRotation(m.frameCount - 1, false)), 0.5);
    EXPECT_LT(worst, 1e-3);
}
