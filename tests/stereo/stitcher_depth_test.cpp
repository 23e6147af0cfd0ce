#include "stereo/StitcherDepth.h"
#include "stereo/stereo_depth.h"
#include "synthetic_pair.h"
#include "base/angles.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>

#include <string>

using tarsin::RigCamera;

using test_support::logOf;

namespace {

// Eye cameras 1 and 2 of a rig with the given baseline along x.
std::vector<RigCamera> eyes(double baseline)
{
    std::vector<RigCamera> cams(3);
    for (auto& c : cams)
        c.R = cv::Matx33d::eye();
    cams[1].t = cv::Vec3d(baseline / 2, 0, 0);
    cams[2].t = cv::Vec3d(-baseline / 2, 0, 0);
    return cams;
}

struct Fixture {
    StitcherDepth depth;
    cv::Mat frame, pair;
    explicit Fixture(int d, unsigned seed = 7)
    {
        depth.depthEngine.param = std::make_shared<tarsin::MobStereoParam>();
        depth.depthEngine.param->rectSize = 128;
        cv::Mat left, right;
        stereo_test::makeShiftedPair(128, 128, d, left, right, seed);
        cv::hconcat(left, right, pair);
        frame = pair;
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(StitcherDepthTest, DepthIsComputedOncePerSourceAndRig)
{
    Fixture f(8);
    cv::Mat flow;
    std::shared_ptr<tarsin::MobStereoData> first;
    std::string out = logOf([&] { first = f.depth.calcDepth(f.frame, f.pair, flow, eyes(1.0)); });
    ASSERT_TRUE(first);
    // Matched once, then triangulated and taken as given.
    EXPECT_EQ(count(out, "[cpu timer] calc_depth_sgbm"), 1u) << out;
    EXPECT_EQ(count(out, "use given disparity\n"), 1u) << out;
    // The flow handed back is the engine's pixel disparity; the record holds
    // inverse depth on 0..255 computed from it.
    EXPECT_NEAR(stereo_test::medianInterior(flow.colRange(0, 128), 32), 8.f, 1.f);
    cv::Mat expected;
    tarsin::triangulateInverseDepth(cv::abs(flow.colRange(0, 128)), 1.f, static_cast<float>(128 / tarsin::kPi), true,
                                    expected);
    EXPECT_LT(cv::norm(first->disparitySideBySide.colRange(0, 128), expected, cv::NORM_INF), 1e-3);
    const cv::Mat kept = first->disparitySideBySide.clone();

    Fixture other(20, 11);
    cv::Mat flow2;
    std::shared_ptr<tarsin::MobStereoData> second;
    out = logOf([&] { second = f.depth.calcDepth(other.frame, other.pair, flow2, eyes(1.0)); });
    EXPECT_EQ(second, first);
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_EQ(cv::norm(second->disparitySideBySide, kept, cv::NORM_INF), 0.0);

    // Another rig on the same source: the old depth does not describe it.
    std::shared_ptr<tarsin::MobStereoData> third;
    out = logOf([&] { third = f.depth.calcDepth(other.frame, other.pair, flow2, eyes(2.0)); });
    EXPECT_EQ(count(out, "[cpu timer] calc_depth_sgbm"), 1u) << out;
    EXPECT_GT(cv::norm(third->disparitySideBySide, kept, cv::NORM_INF), 0.0);
}

// A flow that the pair bears out (each eye's correspondence lands on the
// same texture, and the two directions agree) is taken as it is.
TEST(StitcherDepthTest, GivenFlowIsTriangulatedWithoutMatching)
{
    Fixture f(8);
    cv::Mat flow(f.pair.size(), CV_32F, cv::Scalar(8.f));
    flow.colRange(0, 128).setTo(-8.f);  // the first eye's flow points left, the second's right
    std::shared_ptr<tarsin::MobStereoData> r;
    const std::string out = logOf([&] { r = f.depth.calcDepth(f.frame, f.pair, flow, eyes(4.0)); });
    EXPECT_EQ(out, "use given disparity\n");
    // Column 64 of 128 is the middle of the view: pi/2 - c, c = 8 px.
    const float c = static_cast<float>(8 * tarsin::kPi / 128);
    EXPECT_NEAR(r->disparitySideBySide.at<float>(5, 64), 2560.f * std::sin(c) / (4 * std::sin(tarsin::kPi / 2 - c)),
                1e-2);
}

// Where the given flow is wrong -- a near object given the background's
// parallax, as a flow whose search stopped short would -- the pair does not
// bear it out, and the matcher's disparity takes its place there; the
// background keeps the given flow.
TEST(StitcherDepthTest, FlowThePairContradictsIsMatchedAgain)
{
    struct Case {
        int background, object;
    };
    for (const Case c : {Case{4, 28}, Case{6, 40}}) {
        StitcherDepth depth;
        depth.depthEngine.param = std::make_shared<tarsin::MobStereoParam>();
        depth.depthEngine.param->rectSize = 256;
        const cv::Rect object(100, 60, 80, 120);
        cv::Mat left, right, pair;
        stereo_test::makeLayeredPair(256, 256, c.background, object, c.object, left, right);
        cv::hconcat(left, right, pair);
        cv::Mat flow(pair.size(), CV_32F, cv::Scalar(c.background));
        flow.colRange(0, 256).setTo(-c.background);
        const std::string out = logOf([&] { depth.calcDepth(pair, pair, flow, eyes(1.0)); });
        EXPECT_EQ(count(out, "[cpu timer] calc_depth_sgbm"), 1u) << out;
        // Inside the object (both eyes see it) and on the background.
        const cv::Rect inner(object.x + 8, object.y + 8, object.width - 16 - c.object, object.height - 16);
        const float leftObject = stereo_test::medianInterior(cv::abs(flow(inner)), 0);
        const float rightObject = stereo_test::medianInterior(cv::abs(flow(inner + cv::Point(256 - c.object, 0))), 0);
        const float leftBackground = stereo_test::medianInterior(cv::abs(flow(cv::Rect(200, 20, 40, 200))), 0);
        std::printf("parallax %d over %d: object %.2f / %.2f, background %.2f\n", c.object, c.background, leftObject,
                    rightObject, leftBackground);
        EXPECT_NEAR(leftObject, c.object, 0.5) << c.object;
        EXPECT_NEAR(rightObject, c.object, 0.5) << c.object;
        EXPECT_FLOAT_EQ(leftBackground, c.background);
    }
}

TEST(StitcherDepthTest, WithoutThreeEyeCamerasTheMatchedDisparityIsTheResult)
{
    Fixture f(8);
    cv::Mat flow(3, 3, CV_32F, cv::Scalar(1.f));  // another size: ignored
    std::shared_ptr<tarsin::MobStereoData> r;
    const std::string out = logOf([&] { r = f.depth.calcDepth(f.frame, f.pair, flow, std::vector<RigCamera>(2)); });
    EXPECT_EQ(count(out, "[cpu timer] calc_depth_sgbm"), 1u) << out;
    EXPECT_EQ(count(out, "use given disparity"), 0u) << out;
    EXPECT_NEAR(stereo_test::medianInterior(r->disparity[0], 32), 8.f, 1.f);
}

TEST(StitcherDepthTest, EmptyPairAndEarlyResult)
{
    StitcherDepth depth;
    cv::Mat flow, image(2, 2, CV_32F, cv::Scalar(4.f));
    EXPECT_FALSE(depth.calcDepth(cv::Mat(), cv::Mat(), flow, eyes(1.0)));
    EXPECT_FALSE(depth.getDepthResult(image));
    EXPECT_EQ(image.at<float>(1, 1), 4.f);
    int w = 0, h = 0;
    StitcherDepth::getDepthMapSize(w, h);
    EXPECT_EQ(cv::Size(w, h), cv::Size(2048, 1024));
    StitcherDepth::getDepthOutputSize(w, h);
    EXPECT_EQ(cv::Size(w, h), cv::Size(2048, 1024));
}

}  // namespace
