#include "stereo/MobStereo.h"
#include "stereo/stereo_depth.h"
#include "synthetic_pair.h"
#include "base/angles.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tarsin;
using stereo_test::makeShiftedPair;
using stereo_test::medianAbsError;

namespace {

std::shared_ptr<MobStereoParam> paramFor(int method, int rectSize)
{
    auto p = std::make_shared<MobStereoParam>();
    p->method = method;
    p->rectSize = rectSize;
    return p;
}

struct MatchCase {
    int method;
    int d;
};

class MatchingMethodTest : public testing::TestWithParam<MatchCase> {};

// Both eyes of a constant-shift pair come back at the shift, whichever
// matcher runs; the matchers work on the engine's own rectified views.
TEST_P(MatchingMethodTest, ConstantShiftGivesMedianWithinOnePixelForBothEyes)
{
    const MatchCase c = GetParam();
    const int size = 256;
    cv::Mat left, right;
    makeShiftedPair(size, size, c.d, left, right);
    MobStereo engine;
    engine.param = paramFor(c.method, size);
    auto result = engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
    ASSERT_EQ(result->disparity.size(), 2u);
    for (int eye = 0; eye < 2; ++eye) {
        cv::Mat d;
        result->disparity[eye].convertTo(d, CV_32F);
        const float error = medianAbsError(d, static_cast<float>(c.d), 64);
        RecordProperty("median_error_eye" + std::to_string(eye), std::to_string(error));
        EXPECT_LE(error, 1.0f) << "eye " << eye << " method " << c.method;
    }
    ASSERT_EQ(result->disparitySideBySide.cols, 2 * size);
    EXPECT_EQ(cv::norm(result->disparitySideBySide.colRange(0, size), result->disparity[0], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(result->disparitySideBySide.colRange(size, 2 * size), result->disparity[1], cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, MatchingMethodTest,
                         testing::Values(MatchCase{1, 6}, MatchCase{1, 20}, MatchCase{2, 6}, MatchCase{2, 20}),
                         [](const testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.method == 1 ? "sgbm" : "bilateral") + "_d" +
                                    std::to_string(info.param.d);
                         });

TEST(MobStereoTest, SgbmClearsTheFirstEyesEdgeColumnsOnly)
{
    cv::Mat left, right;
    makeShiftedPair(256, 64, 4, left, right);
    MobStereo engine;
    engine.param = paramFor(1, 256);
    engine.bothViews = 0;
    auto r = engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
    EXPECT_EQ(cv::countNonZero(r->disparity[0].colRange(0, 16)), 0);
    EXPECT_EQ(cv::countNonZero(r->disparity[0].colRange(240, 256)), 0);
    EXPECT_GT(cv::countNonZero(r->disparity[0].colRange(100, 140)), 0);
    // bothViews 0: no second eye, the right half of the side-by-side image is 0.
    EXPECT_TRUE(r->disparity[1].empty());
    EXPECT_EQ(cv::countNonZero(r->disparitySideBySide.colRange(256, 512)), 0);
}

TEST(MobStereoTest, FastBilateralWithoutSecondViewLeavesRightHalfZero)
{
    cv::Mat left, right;
    makeShiftedPair(96, 96, 5, left, right);
    MobStereo engine;
    engine.param = paramFor(2, 96);
    engine.bothViews = 0;
    auto r = engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
    EXPECT_TRUE(r->disparity[1].empty());
    EXPECT_EQ(cv::countNonZero(r->disparitySideBySide.colRange(96, 192)), 0);
    double lo, hi;
    cv::minMaxLoc(r->disparity[0], &lo, &hi);
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 56.0);
}

struct GivenCase {
    const char* name;
    cv::Size givenSize;
    bool bothGiven;
    int method;
    bool expectGiven;
    const char* expectLine;
};

// Given disparities are taken (rescaled in size and value) only when both
// exist and are CV_32F; otherwise the method runs and logs its timing line (a
// verbose one). Nothing goes to standard output.
TEST(MobStereoTest, GivenDisparityPath)
{
    const GivenCase cases[] = {
        {"rect size", {128, 128}, true, 1, true, "use given disparity\n"},
        {"half size doubled", {64, 64}, true, 1, true, "use given disparity\n"},
        {"one missing", {128, 128}, false, 1, false, "[cpu timer] calc_depth_sgbm "},
        {"unknown method is sgbm", {128, 128}, false, 5, false, "[cpu timer] calc_depth_sgbm "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat left, right;
        makeShiftedPair(128, 128, 3, left, right);
        cv::Mat gl(c.givenSize, CV_32F, cv::Scalar(3.f)), gr(c.givenSize, CV_32F, cv::Scalar(5.f));
        MobStereo engine;
        engine.param = paramFor(c.method, 128);
        std::shared_ptr<MobStereoData> r;
        const std::string out = test_support::logOf(
            [&] { r = engine.calcDepthFromPair(cv::Mat(), left, right, gl, c.bothGiven ? gr : cv::Mat()); });
        EXPECT_NE(out.find(c.expectLine), std::string::npos) << out;
        EXPECT_EQ(out.find("use given disparity") != std::string::npos, c.expectGiven);
        if (c.expectGiven) {
            const float factor = 128.f / c.givenSize.width;
            ASSERT_EQ(r->disparitySideBySide.size(), cv::Size(256, 128));
            EXPECT_NEAR(r->disparitySideBySide.at<float>(64, 10), 3.f * factor, 1e-4);
            EXPECT_NEAR(r->disparitySideBySide.at<float>(64, 200), 5.f * factor, 1e-4);
        }
    }
}

TEST(MobStereoTest, WithoutPostFilterImageAndDepthMapStayUntouched)
{
    cv::Mat left, right;
    makeShiftedPair(64, 64, 3, left, right);
    MobStereo engine;
    engine.param = paramFor(1, 64);
    engine.image = cv::Mat(2, 2, CV_32F, cv::Scalar(7));
    engine.data->depthMap = cv::Mat(3, 3, CV_32F, cv::Scalar(9));
    cv::Mat g(64, 64, CV_32F, cv::Scalar(1));
    auto r = engine.calcDepthFromPair(cv::Mat(), left, right, g, g);
    EXPECT_EQ(engine.image.at<float>(0, 0), 7.f);
    EXPECT_EQ(r->depthMap.at<float>(0, 0), 9.f);
}

TEST(MobStereoTest, LeftRightCheckAcceptsIntegerDisparitiesWithinOne)
{
    struct Case {
        float first, second;
        int column;
        uchar expected;
    };
    const Case cases[] = {
        {3.f, 3.f, 10, 255},  {3.f, 4.f, 10, 255}, {3.f, 5.f, 10, 0},  // differ by 2
        {3.9f, 3.f, 10, 255},                                          // truncated to 3
        {12.f, 12.f, 10, 0},                                           // points left of column 0
    };
    for (const auto& c : cases) {
        cv::Mat first = cv::Mat::zeros(1, 32, CV_32F), second = cv::Mat::zeros(1, 32, CV_32F);
        first.at<float>(0, c.column) = c.first;
        const int x = c.column - static_cast<int>(c.first);
        if (x >= 0)
            second.at<float>(0, x) = c.second;
        cv::Mat m1, m2;
        MobStereo engine;
        engine.leftRightCheck(first, second, m1, m2, 1.5f);
        EXPECT_EQ(m1.at<uchar>(0, c.column), c.expected) << c.first << " vs " << c.second;
    }
}

TEST(MobStereoTest, DisparityLeftToRightForwardWarpsKeepingTheNearer)
{
    cv::Mat first = cv::Mat::zeros(1, 20, CV_32F), second;
    first.at<float>(0, 10) = 2.5f;  // rounds half away: 3 -> column 7
    first.at<float>(0, 15) = 4.f;   // column 11
    first.at<float>(0, 16) = 5.f;   // also column 11, larger wins
    MobStereo engine;
    engine.disparityLeftToRight(first, second);
    EXPECT_EQ(second.at<float>(0, 7), 2.5f);
    EXPECT_EQ(second.at<float>(0, 11), 5.f);
    EXPECT_EQ(cv::countNonZero(second), 2);
}

TEST(MobStereoTest, CensusLabelsAndCosts)
{
    cv::Mat left, right;
    makeShiftedPair(48, 32, 2, left, right);
    for (int n : {1, 2}) {
        MobStereo engine;
        engine.param = paramFor(0, 48);
        engine.param->numDisparities = n;
        auto r = engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
        ASSERT_EQ(r->disparity[0].type(), CV_8U);
        EXPECT_EQ(cv::countNonZero(r->disparity[0] != (n == 1 ? 0 : 1)), 0) << n;
        EXPECT_EQ(cv::countNonZero(r->disparity[1] != (n == 1 ? 0 : 1)), 0) << n;
    }
    MobStereo engine;
    engine.param = paramFor(0, 48);
    engine.param->numDisparities = 8;
    engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
    // Matches outside the image cost 4 on either eye.
    EXPECT_EQ(engine.costLeft[5].at<uchar>(3, 4), 4);
    EXPECT_EQ(engine.costRight[5].at<uchar>(3, 48 - 5), 4);
    EXPECT_LE(engine.costLeft[5].at<uchar>(3, 5), 4);
    const unsigned char bytes[4] = {0xff, 0x01, 0x00, 0x80};
    EXPECT_EQ(hammingWeight32(bytes), 10);
    int nib = 0;
    lowNibble(0x7f3, nib);
    EXPECT_EQ(nib, 3);
}

// 2560 over the distance to the other eye, clamped to 0..255.
TEST(StereoDepthTest, TriangulateInverseDepth)
{
    const float ppr = static_cast<float>(1024.0 / tarsin::kPi);
    struct Case {
        int column;
        float flow;
        bool left;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {512, 10.f, true, 78.56f, 0.01f},  // a = pi/2 - 10 pi / 1024
        {512, 0.f, true, 0.f, 0.f},        // no parallax
        {0, 5.f, true, 0.f, 0.f},          // left eye, column 0: a <= 0
        {512, 200.f, true, 255.f, 0.f},    // nearer than ~10 baselines
        {512, -3.f, false, 0.f, 0.f},      // negative parallax
    };
    for (const auto& c : cases) {
        cv::Mat flow = cv::Mat::zeros(4, 1024, CV_32F), out;
        flow.at<float>(2, c.column) = c.flow;
        triangulateInverseDepth(flow, 1.f, ppr, c.left, out);
        EXPECT_NEAR(out.at<float>(2, c.column), c.expected, c.tolerance) << c.column << " " << c.flow;
    }
}

}  // namespace
