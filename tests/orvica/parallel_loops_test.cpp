// The parallel loops outside the Warper: the gyro running sum per axis and the
// feature detection over several detectors, each against a serial referee
// and independent of the thread count.

#include "orvica/VotingMatcher.h"
#include "orvica/gyro_running_sum.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using tarsin::AxisSamples;
using tarsin::VotingMatcher;

// Checks gyroRunningSum on a single row, a table of ones, random increments under two thread
// counts and an empty table. Output row j is the sum of input rows 0 to j-1, so the last input row
// never contributes.
TEST(GyroRunningSum, TablesAndThreadCounts)
{
    // N = 1 writes nothing beyond the zero first row.
    AxisSamples one = AxisSamples::Constant(1, 3, 5.0), angles = AxisSamples::Zero(1, 3);
    // The input's 5s do not matter here: one row gives only row 0, and that row stays zero.
    tarsin::gyroRunningSum(one, angles);
    EXPECT_EQ(angles, AxisSamples::Zero(1, 3));

    // Increments all 1: angle(j, c) = j.
    const AxisSamples ones = AxisSamples::Ones(6, 3);
    // The output starts as 2 x 3 and must come back with 6 rows, so the function sizes the output
    // to match the input.
    AxisSamples wrongShape(2, 3);
    tarsin::gyroRunningSum(ones, wrongShape);
    ASSERT_EQ(wrongShape.rows(), 6);
    // Each row adds 1 per axis, so row 3 holds rows 0, 1 and 2 of ones, which is 3.
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(wrongShape(j, c), j);

    // Random increments against a serial sum, with 1 and 3 threads.
    AxisSamples increments = AxisSamples::Random(1000, 3) * 0.01;
    // Serial referee: row 0 is zero and each later row adds the previous input row, matching the
    // parallel result's order of additions.
    AxisSamples expected = AxisSamples::Zero(1000, 3);
    for (int j = 1; j < 1000; ++j)
        expected.row(j) = expected.row(j - 1) + increments.row(j - 1);
    // The thread count is saved here and restored after the loop, so these changes do not carry
    // into later tests.
    const int previous = omp_get_max_threads();
    for (int threads : {1, 3}) {
        omp_set_num_threads(threads);
        // The output is filled with 7 so that any row the function leaves unwritten, including the
        // zero row 0, shows up as a mismatch.
        AxisSamples result = AxisSamples::Constant(1000, 3, 7.0);
        tarsin::gyroRunningSum(increments, result);
        EXPECT_EQ(result, expected) << threads;  // same order of additions: exact
    }
    omp_set_num_threads(previous);

    // With zero rows the call must return and leave the output empty.
    AxisSamples none(0, 3), out(0, 3);
    tarsin::gyroRunningSum(none, out);
    EXPECT_EQ(out.rows(), 0);
}

// A fixed seed (3) gives the same 320 x 240 grey image on every run, with 60 random discs and
// small rectangles as corners and blobs for the detectors.
cv::Mat texturedImage()
{
    cv::Mat image(240, 320, CV_8UC1, cv::Scalar(90));
    cv::RNG rng(3);
    for (int k = 0; k < 60; ++k) {
        const cv::Point c(rng.uniform(10, 310), rng.uniform(10, 230));
        cv::circle(image, c, rng.uniform(3, 14), cv::Scalar(rng.uniform(0, 255)), cv::FILLED);
        cv::rectangle(image, {c.x - 4, c.y - 6, 9, 5}, cv::Scalar(rng.uniform(0, 255)), cv::FILLED);
    }
    return image;
}

using Point = std::tuple<float, float, float, float, float, int>;

// Sorting the key points as tuples makes the comparison blind to the order in which parallel
// detectors append them.
std::vector<Point> sorted(const std::vector<cv::KeyPoint>& keypoints)
{
    std::vector<Point> out;
    for (const cv::KeyPoint& k : keypoints)
        out.emplace_back(k.pt.x, k.pt.y, k.size, k.angle, k.response, k.octave);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(VotingMatcherDetection, DetectorsByKindBits)
{
    struct Case {
        const char* name;
        int kinds, detectKinds;
        std::vector<int> codes;      // detectors created, in creation order
        std::vector<int> detecting;  // the kinds whose key points come back
    };
    // A mask of 0, or a mask naming no created detector, falls back to every detector. Creation
    // order follows a fixed kind order, so ORB | BRISK still creates BRISK first.
    const Case cases[] = {
        {"mask 0: every detector", VotingMatcher::BRISK | VotingMatcher::ORB, 0,
         {VotingMatcher::BRISK, VotingMatcher::ORB}, {VotingMatcher::BRISK, VotingMatcher::ORB}},
        {"mask of a kind no detector has: every detector",
         VotingMatcher::ORB | VotingMatcher::BRISK, VotingMatcher::AKAZE,
         {VotingMatcher::BRISK, VotingMatcher::ORB}, {VotingMatcher::BRISK, VotingMatcher::ORB}},
        {"mask names ORB: ORB alone", VotingMatcher::BRISK | VotingMatcher::ORB,
         VotingMatcher::ORB, {VotingMatcher::BRISK, VotingMatcher::ORB}, {VotingMatcher::ORB}},
        {"FREAK and SURF create nothing", VotingMatcher::FREAK | VotingMatcher::SURF, 0, {}, {}},
        {"all kinds", 63, VotingMatcher::SIFT | VotingMatcher::AKAZE,
         {VotingMatcher::BRISK, VotingMatcher::SIFT, VotingMatcher::ORB, VotingMatcher::AKAZE},
         {VotingMatcher::SIFT, VotingMatcher::AKAZE}},
    };
    const cv::Mat image = texturedImage();
    const int previous = omp_get_max_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VotingMatcher matcher;
        // Stdout is captured because the SURF message must appear exactly when the SURF bit is in
        // kinds.
        testing::internal::CaptureStdout();
        matcher.setDetectors(c.kinds, c.detectKinds);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("SURF is not available") != std::string::npos,
                  (c.kinds & VotingMatcher::SURF) != 0);
        ASSERT_EQ(matcher.detectorCodes(), c.codes);
        ASSERT_EQ(matcher.detectors().size(), c.codes.size());

        // Referee: each detecting detector run on its own, serially.
        std::vector<cv::KeyPoint> expected;
        // detectors() and detectorCodes() are matched by index, which is why both sizes were
        // asserted equal above.
        for (size_t i = 0; i < c.codes.size(); ++i) {
            if (std::find(c.detecting.begin(), c.detecting.end(), c.codes[i]) ==
                c.detecting.end())
                continue;
            std::vector<cv::KeyPoint> own;
            matcher.detectors()[i]->detect(image, own);
            // Each detecting detector must find points; an empty referee would let the comparison
            // pass without testing anything.
            EXPECT_FALSE(own.empty()) << c.codes[i];
            expected.insert(expected.end(), own.begin(), own.end());
        }
        for (int threads : {1, 4}) {
            omp_set_num_threads(threads);
            std::vector<cv::KeyPoint> keypoints(1);  // appended to, not cleared
            matcher.detectKeypoints(image, keypoints);
            // The one key point already in the vector stays in front, so the count is the
            // referee's plus one and only the tail is compared.
            ASSERT_EQ(keypoints.size(), expected.size() + 1) << threads;
            EXPECT_EQ(sorted({keypoints.begin() + 1, keypoints.end()}), sorted(expected))
                << threads;
        }
    }
    omp_set_num_threads(previous);

    // A second call adds to the first call's detectors.
    VotingMatcher matcher;
    // The second call appends BRISK after ORB instead of replacing it.
    matcher.setDetectors(VotingMatcher::ORB, 0);
    matcher.setDetectors(VotingMatcher::BRISK, 0);
    EXPECT_EQ(matcher.detectorCodes(), (std::vector<int>{VotingMatcher::ORB, VotingMatcher::BRISK}));
}

}  // namespace
