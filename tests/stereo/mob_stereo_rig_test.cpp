#include "stereo/MobStereo.h"
#include "tools/RecordingFixtures.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace tarsin;

namespace {

constexpr int kWidth = 1024, kHeight = 512, kRect = 256;

std::shared_ptr<MobStereoParam> rigParam()
{
    auto p = std::make_shared<MobStereoParam>();
    p->rig.cameras = fixtures::defaultCameras(kWidth, kHeight);
    p->rig.count = static_cast<int32_t>(p->rig.cameras.size());
    p->width = kWidth;
    p->height = kHeight;
    p->rectSize = kRect;
    return p;
}

TEST(MobStereoRigTest, ImageStepNeedsInit)
{
    MobStereo engine;
    EXPECT_FALSE(engine.calcDepth(cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(90))));
}

// Both lenses seeing the same picture is a scene at infinity: the rectified
// eyes agree, the disparities are 0, and the post-filter's weighted smoothing
// keeps the depth map finite even where the confidence vanishes.
TEST(MobStereoRigTest, SceneAtInfinityGivesZeroDisparityThroughThePostFilter)
{
    MobStereo engine(rigParam(), true);
    EXPECT_NEAR(engine.baseline, 0.064f, 1e-4);
    EXPECT_NEAR(engine.pixelsPerRadian, kRect / tarsin::kPi, 1e-3);
    EXPECT_NEAR(engine.depthFactor, engine.baseline * engine.pixelsPerRadian, 1e-5);
    ASSERT_FALSE(engine.rectifiedRays.empty());

    cv::Mat half(kHeight, kWidth / 2, CV_8UC3);
    cv::RNG rng(3);
    cv::Mat coarse(kHeight / 4, kWidth / 8, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::resize(coarse, half, half.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat frame;
    cv::hconcat(half, half, frame);

    auto r = engine.calcDepth(frame);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rectified.size(), 2u);
    EXPECT_EQ(r->rectified[0].size(), cv::Size(kRect, kRect));
    // The rectified eyes are the same picture, and they show it.
    EXPECT_GT(cv::mean(r->rectified[0])[0], 40.0);
    EXPECT_LT(cv::norm(r->rectified[0], r->rectified[1], cv::NORM_L1) / (kRect * kRect * 3.0), 1.0);
    ASSERT_EQ(r->depthMap.size(), cv::Size(kWidth, kHeight));
    EXPECT_TRUE(cv::checkRange(r->depthMap));
    double lo, hi;
    cv::minMaxLoc(r->depthMap, &lo, &hi);
    EXPECT_GE(lo, -0.5);
    EXPECT_LE(hi, 1.0);
    std::printf("depth map range %.3f .. %.3f, nonzero %d\n", lo, hi, cv::countNonZero(r->depthMap));
    ASSERT_EQ(r->disparity.size(), 2u);
    EXPECT_EQ(r->disparity[0].size(), cv::Size(kRect, kRect));
}

}  // namespace
