// The stabilisation modes as the two render chains apply them, on a camera
// that turns while held 20 degrees off level: the 360 chain levels the
// horizon in every mode that stabilises and with the levelling alone; the
// 180 chain keeps the camera's own frame of the first frame, so levelling
// alone leaves its picture as recorded.

#include "app/RenderWorker.h"
#include "base/angles.h"
#include "tests/orvica/imu_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Degrees between where the rotation puts the measured gravity and straight down.
double offLevelDegrees(const cv::Matx33d& R, const cv::Vec3d& gravity)
{
    const cv::Vec3d g = R * gravity;
    return tarsin::radiansToDegrees(std::acos(std::min(1.0, -g[1] / cv::norm(g))));
}

}  // namespace

TEST(StabilisationRotation, ChainsReadTheModesTheirOwnWay)
{
    const double tilt = tarsin::degreesToRadians(20);
    const cv::Vec3d gravity(9.81 * std::sin(tilt), -9.81 * std::cos(tilt), 0);
    tarsin::fixtures::RecordingPlan plan;
    plan.fps = 29.97;
    plan.sampleRateHz = 1000;
    plan.gyroLeadSeconds = 0.25;
    plan.rotationRate = gravity * (0.4 / 9.81);  // turning about the tilted vertical
    plan.acceleration = gravity;
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.prepareImu(orvica_test::imuMetadata(plan, 300)));
    const int frame = 200;  // the camera has turned by about 150 degrees

    struct Case {
        const char* name;
        int mode;
        RenderChain chain;
        bool levelled;  // the frame's gravity ends up straight down
    };
    const Case cases[] = {
        {"360 levelling alone", RenderConfig::STAB_GRAVITY_ONLY, RenderChain::Stitch360, true},
        {"360 locked", RenderConfig::STAB_FULL, RenderChain::Stitch360, true},
        {"360 smoothed", RenderConfig::STAB_ANTI_SHAKE, RenderChain::Stitch360, true},
        {"360 none", RenderConfig::STAB_NONE, RenderChain::Stitch360, false},
        {"180 levelling alone", RenderConfig::STAB_GRAVITY_ONLY, RenderChain::Stereo180, false},
        {"180 locked", RenderConfig::STAB_FULL, RenderChain::Stereo180, false},
        {"180 none", RenderConfig::STAB_NONE, RenderChain::Stereo180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Matx33d R = RenderWorker::stabilisationRotation(stitcher, c.mode, frame, c.chain);
        if (c.levelled)
            EXPECT_LT(offLevelDegrees(R, gravity), 0.01);
        else
            EXPECT_NEAR(offLevelDegrees(R, gravity), 20.0, 0.01);
    }
    // Levelling alone in 180, and no stabilisation in either chain, is the
    // frame as recorded.
    for (RenderChain chain : {RenderChain::Stitch360, RenderChain::Stereo180})
        EXPECT_EQ(RenderWorker::stabilisationRotation(stitcher, RenderConfig::STAB_NONE, frame, chain),
                  cv::Matx33d::eye());
    EXPECT_EQ(
        RenderWorker::stabilisationRotation(stitcher, RenderConfig::STAB_GRAVITY_ONLY, frame, RenderChain::Stereo180),
        cv::Matx33d::eye());
}
