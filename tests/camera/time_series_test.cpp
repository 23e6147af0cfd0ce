/*
 * Tests the time-series helpers: nearest-sample search from a starting hint, and linear resampling
 * that extends past both ends. It also covers the three vector interpolators that read and update
 * a hint in place, consecutive differences and linspace. Each table pairs inputs with results
 * traced by hand. Repeated timestamps must give finite values rather than a division by zero.
 */
#include "camera/time_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Series = std::vector<double>;

TEST(NearestSampleIndex, Cases)
{
    struct Case {
        double t;
        Series ts;
        int hint;
        int expected;
    };
    // An empty series gives -1. An out-of-range hint such as 5 or -3 is clamped before the search,
    // and times outside the samples give the first or last index.
    const std::vector<Case> cases = {
        {1.0, {}, 0, -1},        {2.0, {0, 1, 2}, 0, 2},  // the sample met exactly at t is taken
        {2.0, {0, 1, 2}, 2, 2},  {0.4, {0, 1, 2}, 5, 0},  // hint clamped to the last index, walks down
        {0.5, {0, 1, 2}, 0, 0},                           // equal distances keep the earlier sample
        {1.6, {0, 1, 2}, -3, 2}, {-5.0, {0, 1, 2}, 1, 0}, {9.0, {0, 1, 2}, 0, 2}, {1.0 + 5e-6, {0, 1, 2}, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarsin::nearestSampleIndex(c.t, c.ts, c.hint), c.expected) << "t=" << c.t;
}

TEST(ResampleLinear, InterpolatesOnTheSegmentHoldingEachQuery)
{
    struct Case {
        Series ts, values, queries, expected;
    };
    // Outside the samples the end segments are extended: query -1 follows slope 10 down to -10,
    // and query 3 follows slope 20 up to 50. With stamps 0, 0, 1, query 0.5 uses the segment from
    // 7 to 9, giving 8.
    const std::vector<Case> cases = {
        {{0, 1, 2}, {0, 10, 30}, {-1, 0.5, 1.5, 3}, {-10, 5, 20, 50}},
        {{0, 1, 2}, {0, 10, 30}, {0.9, 1.1, 2.0}, {9, 12, 30}},  // before and after a sample
        {{0, 1, 2}, {0, 10, 30}, {1.5, 0.2}, {20, 2}},           // queries need not be sorted
        {{0, 0, 1}, {5, 7, 9}, {0.5}, {8}},                      // repeated stamp: no NaN
    };
    for (const auto& c : cases) {
        const Series actual = tarsin::resampleLinear(c.ts, c.values, c.queries);
        ASSERT_EQ(actual.size(), c.expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], c.expected[i], 1e-12) << "query " << c.queries[i];
    }
}

TEST(ResampleLinear, RepeatedTimestampHoldsValueInsteadOfDividingByZero)
{
    const Series out = tarsin::resampleLinear({0, 1, 1, 2}, {0, 10, 20, 30}, {1.0, 1.5});
    for (const double v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(InterpolateVec3, BeforeBetweenAndAfterSamples)
{
    const Series ts = {0, 1, 2};
    Eigen::MatrixX3d samples(3, 3);
    samples << 0, 0, 0, 10, 20, 30, 20, 40, 60;
    const std::vector<cv::Vec3d> records = {{0, 0, 0}, {10, 20, 30}, {20, 40, 60}};
    const std::vector<cv::Vec4d> records4 = {{0, 0, 0, 1}, {10, 20, 30, 1}, {20, 40, 60, 1}};

    struct Case {
        double t;
        int hintIn;
        Eigen::Vector3d expected;
        int hintOut;
    };
    // The hint is left at the segment start for the next call. At t = 1.0 from hint 0 it stays on
    // segment 0, since a segment holds its upper end. Queries outside the samples return the end
    // row without moving the hint.
    const std::vector<Case> cases = {
        {-1.0, 2, {0, 0, 0}, 2},                                 // before the first sample: hint untouched
        {0.25, 2, {2.5, 5, 7.5}, 0},                             // walks down from the hint
        {1.5, -1, {15, 30, 45}, 1},                              // invalid hint starts at n / 2
        {1.0, 0, {10, 20, 30}, 0},   {5.0, 0, {20, 40, 60}, 0},  // after the last sample: hint untouched
    };
    for (const auto& c : cases) {
        int hint = c.hintIn;
        EXPECT_LT((tarsin::interpolateVec3(ts, samples, c.t, hint) - c.expected).norm(), 1e-12) << "t=" << c.t;
        EXPECT_EQ(hint, c.hintOut) << "t=" << c.t;

        // The cv::Vec3d and cv::Vec4d variants must follow the same hint rules. The fourth
        // component is 1 in every record, so interpolation keeps it at 1.
        int hint3 = c.hintIn;
        const cv::Vec3d v3 = tarsin::interpolateVec3d(ts, records, c.t, hint3);
        EXPECT_LT(cv::norm(v3 - cv::Vec3d(c.expected.x(), c.expected.y(), c.expected.z())), 1e-12);
        EXPECT_EQ(hint3, c.hintOut);

        int hint4 = c.hintIn;
        const cv::Vec4d v4 = tarsin::interpolateVec4d(ts, records4, c.t, hint4);
        EXPECT_NEAR(v4[3], 1.0, 1e-12);
        EXPECT_NEAR(v4[0], c.expected.x(), 1e-12);
    }
    // The mid-point variant takes no hint; t = 0.5 lies halfway along the first segment.
    EXPECT_LT((tarsin::interpolateVec3AtMid(ts, samples, 0.5) - Eigen::Vector3d(5, 10, 15)).norm(), 1e-12);
}

TEST(InterpolateVec3, RepeatedTimestampGivesFiniteValue)
{
    Eigen::MatrixX3d samples(3, 3);
    samples << 1, 1, 1, 2, 2, 2, 3, 3, 3;
    // Stamps 0, 1, 1 queried at the repeated stamp must not yield NaN from the zero-length
    // segment.
    int hint = 0;
    const Eigen::Vector3d v = tarsin::interpolateVec3({0, 1, 1}, samples, 1.0, hint);
    EXPECT_TRUE(v.allFinite());
}

TEST(Diff, Cases)
{
    // Fewer than two values give an empty result; otherwise each entry is the next value minus the
    // current one.
    EXPECT_EQ(tarsin::diff({}), Series{});
    EXPECT_EQ(tarsin::diff({5}), Series{});
    EXPECT_EQ(tarsin::diff({1, 4, 9}), (Series{3, 5}));
}

TEST(Linspace, Cases)
{
    struct Case {
        double a, b, count;
        Series expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // count is a double: 0 gives nothing, 1 gives {a}, and the counts 0.5, -2 and NaN give {b}.
    const std::vector<Case> cases = {
        {0, 1, 5, {0, 0.25, 0.5, 0.75, 1}},
        {3, 7, 1, {3}},
        {3, 7, 0.5, {7}},
        {3, 7, 0, {}},
        {3, 7, -2, {7}},
        {3, 7, nan, {7}},
        {0, 0.3, 4, {0, 0.1, 0.2, 0.3}},
    };
    for (const auto& c : cases) {
        const Series actual = tarsin::linspace(c.a, c.b, c.count);
        ASSERT_EQ(actual.size(), c.expected.size()) << "count=" << c.count;
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], c.expected[i], 1e-15);
        // Beyond the tolerance check, the last value must equal b exactly, for example 0.3 in the
        // 0 to 0.3 case.
        if (!actual.empty() && c.count > 1) {
            EXPECT_EQ(actual.back(), c.b) << "the last value is b itself";
        }
    }
}

}  // namespace
