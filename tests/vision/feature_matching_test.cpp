// Feature matching on a synthetic pair whose second image is the first moved
// by a known shift: the matches that survive must carry that shift.

#include "vision/FeatureMatcher.h"
#include "vision/VotingMatcher.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

using namespace tarsin;

const cv::Point2f kShift(7, 4);

// A textured BGR scene; the pair is two crops of it kShift apart, so no
// interpolation blurs the second image.
void shiftedPair(cv::Mat& first, cv::Mat& second)
{
    cv::Mat scene(300, 380, CV_8UC3, cv::Scalar(90, 100, 110));
    cv::RNG rng(7);
    for (int k = 0; k < 140; ++k) {
        const cv::Point c(rng.uniform(0, 380), rng.uniform(0, 300));
        const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
        if (k % 2)
            cv::circle(scene, c, rng.uniform(3, 16), colour, cv::FILLED);
        else
            cv::rectangle(scene, {c.x, c.y, rng.uniform(4, 20), rng.uniform(4, 20)}, colour, cv::FILLED);
    }
    first = scene(cv::Rect(20, 20, 320, 240)).clone();
    // second(x, y) = first(x - 7, y - 4): a point of the first image appears kShift later.
    second = scene(cv::Rect(20 - 7, 20 - 4, 320, 240)).clone();
}

double shiftError(const cv::Point2f& p, const cv::Point2f& q)
{
    return cv::norm(q - p - kShift);
}

TEST(VotingMatcherVotes, OneAndTwoDetectorsOnAKnownShift)
{
    cv::Mat first, second;
    shiftedPair(first, second);
    struct Case {
        const char* name;
        int kinds;
        size_t minimumMatches;
        double minimumRight;  // share of the votes that carry the shift
    };
    // One detector passes every best match on, wrong ones included; a second
    // detector must agree, which leaves almost only the true pairs.
    const Case cases[] = {
        {"ORB alone", VotingMatcher::ORB, 100, 0.5},
        {"SIFT alone", VotingMatcher::SIFT, 60, 0.8},
        {"BRISK and ORB", VotingMatcher::BRISK | VotingMatcher::ORB, 100, 0.95},
        {"SIFT and ORB", VotingMatcher::SIFT | VotingMatcher::ORB, 100, 0.88},
        // Every describer on every other detector's key points.
        {"all detectors", 63, 100, 0.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VotingMatcher matcher;
        matcher.setDetectors(c.kinds, 0);
        std::vector<cv::KeyPoint> k1, k2;
        std::vector<cv::DMatch> matches(3);  // replaced, not appended to
        matcher.matchImages(first, second, k1, k2, matches);
        ASSERT_FALSE(k1.empty());
        ASSERT_GE(matches.size(), c.minimumMatches);
        int right = 0;
        for (size_t i = 0; i < matches.size(); ++i) {
            const cv::DMatch& m = matches[i];
            ASSERT_LT(static_cast<size_t>(m.queryIdx), k1.size());
            ASSERT_LT(static_cast<size_t>(m.trainIdx), k2.size());
            EXPECT_EQ(m.imgIdx, -1);
            EXPECT_EQ(m.distance, 0.0f);
            if (i > 0) {
                const cv::DMatch& p = matches[i - 1];
                EXPECT_TRUE(p.queryIdx < m.queryIdx || (p.queryIdx == m.queryIdx && p.trainIdx < m.trainIdx));
            }
            right += shiftError(k1[m.queryIdx].pt, k2[m.trainIdx].pt) < 1.5;
        }
        const double ratio = static_cast<double>(right) / matches.size();
        std::printf("%s: %zu votes, %.1f %% carry the shift\n", c.name, matches.size(), 100 * ratio);
        EXPECT_GE(ratio, c.minimumRight);
    }
}

TEST(VotingMatcherVotes, VotesNeedEveryDetector)
{
    VotingMatcher matcher;
    std::vector<cv::DMatch> out;
    // trainCount 10: keys 10 q + t.
    const std::vector<cv::DMatch> a{{3, 1, 5.f}, {0, 9, 1.f}, {2, 2, 1.f}, {0, 4, 2.f}};
    const std::vector<cv::DMatch> b{{2, 2, 7.f}, {3, 5, 1.f}, {0, 9, 3.f}};
    matcher.voteMatches({a}, 10, out);
    ASSERT_EQ(out.size(), 4u);
    const int expectedOne[][2] = {{0, 4}, {0, 9}, {2, 2}, {3, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].queryIdx, expectedOne[i][0]);
        EXPECT_EQ(out[i].trainIdx, expectedOne[i][1]);
        EXPECT_EQ(out[i].imgIdx, -1);
        EXPECT_EQ(out[i].distance, 0.f);
    }
    matcher.voteMatches({a, b}, 10, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].queryIdx, 0);
    EXPECT_EQ(out[0].trainIdx, 9);
    EXPECT_EQ(out[1].queryIdx, 2);
    EXPECT_EQ(out[1].trainIdx, 2);
    matcher.voteMatches({a, {}}, 10, out);
    EXPECT_TRUE(out.empty()) << "a detector without matches agrees with nothing";
}

TEST(VotingMatcherVotes, FreakAloneYieldsNoMatches)
{
    cv::Mat first, second;
    shiftedPair(first, second);
    VotingMatcher matcher;
    matcher.setDetectors(VotingMatcher::FREAK, 0);
    EXPECT_TRUE(matcher.detectors().empty());
    std::vector<cv::KeyPoint> k1, k2;
    std::vector<cv::DMatch> matches(2);
    matcher.matchImages(first, second, k1, k2, matches);
    EXPECT_TRUE(matches.empty());
}

TEST(VotingMatcherVotes, MaskOrderIndexAndCoherenceReport)
{
    EXPECT_EQ(VotingMatcher::decodeDetectorMask(63), (std::vector<int>{4, 1, 2, 8, 32, 16}));
    EXPECT_EQ(VotingMatcher::decodeDetectorMask(8 | 2), (std::vector<int>{2, 8}));
    VotingMatcher matcher;
    matcher.setDetectors(VotingMatcher::ORB | VotingMatcher::BRISK, 0);
    EXPECT_EQ(matcher.detectorIndex(VotingMatcher::BRISK), 0);
    EXPECT_EQ(matcher.detectorIndex(VotingMatcher::ORB), 1);
    EXPECT_EQ(matcher.detectorIndex(VotingMatcher::SIFT), -1);

    // Pair 1: both detectors; pair 2: BRISK alone; pair 3: no bits recorded.
    const std::map<int, int> votes{{1, 2}, {2, 1}, {3, 1}};
    std::map<int, int> bits{{1, 4 | 8}, {2, 4}};
    const std::string said = test_support::logOf([&] { matcher.coherenceReport(votes, bits); }, 0);
    // Every pair has at least c - 1 = 1 vote: k = 3; M = (2, 1; 1, 1) / 3.
    EXPECT_NE(said.find("coherent for:  BRISK ORB\n"), std::string::npos) << said;
    EXPECT_NE(said.find("[0.66666669, 0.33333334;\n 0.33333334, 0.33333334]"), std::string::npos) << said;
    EXPECT_NE(said.find("vote 1 : 2 pairs\nvote 2 : 1 pairs\n"), std::string::npos) << said;
    EXPECT_EQ(bits.count(3), 1u) << "an absent key is inserted with 0";
}

TEST(FeatureMatcher, SurfIsUnavailableAndSiftMatchesTheShift)
{
    FeatureMatcher matcher;
    EXPECT_NE(test_support::logOf([&] { matcher.useSurf(200, 4, 3, false, false); }, 0).find("SURF is not available"),
              std::string::npos);
    EXPECT_FALSE(matcher.hasDetector());
    cv::Mat first, second;
    shiftedPair(first, second);
    std::vector<cv::KeyPoint> k1, k2;
    std::vector<cv::DMatch> matches;
    double minDistance = -1, maxDistance = -1;
    matcher.detectAndMatch(first, cv::noArray(), second, cv::noArray(), k1, k2, matches, minDistance, maxDistance);
    EXPECT_TRUE(k1.empty());
    EXPECT_TRUE(matches.empty());

    matcher.useSift(0, 3, 0.04, 10.0, 1.6);
    ASSERT_TRUE(matcher.hasDetector());
    matcher.detectAndMatch(first, cv::noArray(), second, cv::noArray(), k1, k2, matches, minDistance, maxDistance);
    ASSERT_EQ(matches.size(), k1.size());
    ASSERT_GT(matches.size(), 50u);
    EXPECT_LE(minDistance, maxDistance);
    EXPECT_LE(minDistance, 100.0);

    std::vector<cv::Point2f> P, Q;
    cv::KeyPoint::convert(k1, P);
    cv::KeyPoint::convert(k2, Q);
    // Keep the 30 best by distance whose displacement is below 12 pixels.
    matcher.filterMatches(P, Q, matches, 12, 30);
    ASSERT_EQ(matches.size(), 30u);
    for (size_t i = 0; i < matches.size(); ++i) {
        EXPECT_LT(shiftError(P[matches[i].queryIdx], Q[matches[i].trainIdx]), 1.5);
        if (i > 0)
            EXPECT_LE(matches[i - 1].distance, matches[i].distance);
    }
}

TEST(FeatureMatcher, DistanceRangeAndFilterThresholds)
{
    FeatureMatcher matcher;
    // One-element float descriptors: distance = |query - train|.
    auto descriptors = [](std::vector<float> values) { return cv::Mat(values, true); };
    std::vector<cv::DMatch> matches;

    // Every distance above 100: the smallest distance stays 100, so the
    // threshold is 500.
    matcher.match(descriptors({0, 1000, 2000}), descriptors({150, 1499, 2501}), matches);
    EXPECT_EQ(matcher.minDistance(), 100.0);
    EXPECT_EQ(matcher.maxDistance(), 501.0);
    const std::vector<cv::Point2f> P(3), Q(3);
    std::vector<cv::DMatch> kept = matches;
    matcher.filterMatches(P, Q, kept, 0, 0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FLOAT_EQ(kept[0].distance, 150);
    EXPECT_FLOAT_EQ(kept[1].distance, 499);

    // Smallest distance 0.001: the threshold is 0.02, not 0.005.
    matcher.match(descriptors({0, 10, 20}), descriptors({0.001f, 10.01f, 20.03f}), matches);
    EXPECT_NEAR(matcher.minDistance(), 0.001, 1e-6);
    kept = matches;
    matcher.filterMatches(P, Q, kept, 0, 0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NEAR(kept[1].distance, 0.01, 1e-4);

    // Fewer query rows than the matcher's own descriptors: only the list is read.
    matcher.match(descriptors({5}), descriptors({0, 7}), matches);
    EXPECT_EQ(matcher.minDistance(), 2.0);

    // Maximum count 10 keeps the 10 smallest distances that pass.
    std::vector<float> query, train;
    for (int k = 0; k < 20; ++k) {
        query.push_back(100.0f * k);
        train.push_back(100.0f * k + 1 + (19 - k) * 0.1f);  // distance 1 + (19 - k) / 10
    }
    matcher.match(descriptors(query), descriptors(train), matches);
    kept = matches;
    const std::vector<cv::Point2f> P20(20), Q20(20);
    matcher.filterMatches(P20, Q20, kept, 0, 10);
    ASSERT_EQ(kept.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(kept[i].queryIdx, 19 - i);
}

TEST(FeatureMatcher, FilterByDisplacement)
{
    // Displacements 0..9 along x: twice the median displacement stays below 60.
    std::vector<cv::Point2f> P, Q;
    std::vector<cv::DMatch> matches;
    const float displacements[] = {5, 70, 59.9f, 60, 3, 100};
    for (int k = 0; k < 6; ++k) {
        P.emplace_back(0, static_cast<float>(k));
        Q.emplace_back(displacements[k], static_cast<float>(k));
        matches.emplace_back(k, k, 0.f);
    }
    struct Case {
        const char* name;
        float quantile;
        int maxCount;
        std::vector<int> kept;
    };
    const Case cases[] = {
        // sorted 3, 5, 59.9, 60, 70, 100; k = 3 -> 2 x 60 = 120
        {"quantile 0.5: threshold 120", 0.5f, 0, {0, 1, 2, 3, 4, 5}},
        // k = 1 -> 2 x 5 = 10 < 60: threshold 60
        {"quantile 0.2: threshold 60", 0.2f, 0, {0, 2, 4}},
        {"threshold 60, at most 2", 0.2f, 2, {0, 2}},
        // k = 4 -> 2 x 70 = 140
        {"quantile 0.7: threshold 140", 0.7f, 0, {0, 1, 2, 3, 4, 5}},
        {"quantile 1 reads the largest", 1.0f, 0, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<cv::DMatch> kept = matches;
        filterMatchesByDisplacement(P, Q, kept, c.quantile, c.maxCount);
        std::vector<int> ids;
        for (const cv::DMatch& m : kept)
            ids.push_back(m.queryIdx);
        EXPECT_EQ(ids, c.kept) << c.name;
    }
    std::vector<cv::DMatch> none;
    filterMatchesByDisplacement(P, Q, none, 0.5f, 0);
    EXPECT_TRUE(none.empty());
}

}  // namespace
