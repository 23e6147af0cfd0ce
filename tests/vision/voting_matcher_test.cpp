// Feature detection over several detectors, each detector against itself run
// alone, independent of the thread count.

#include "vision/VotingMatcher.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using tarsin::VotingMatcher;

// Builds a 320x240 grey image with 60 filled circles and rectangles placed by a fixed RNG seed, so
// every run hands the detectors the same corners and blobs.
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

// Turns key points into tuples of position, size, angle, response and octave and sorts them, so
// two lists compare equal whatever order threads appended them in.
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
    // Each case sets the kinds whose detectors are created and the mask passed as detectKinds; a
    // mask of 0, or one naming no created detector, runs every detector, while a matching mask
    // runs only those kinds.
    const Case cases[] = {
        {"mask 0: every detector",
         VotingMatcher::BRISK | VotingMatcher::ORB,
         0,
         {VotingMatcher::BRISK, VotingMatcher::ORB},
         {VotingMatcher::BRISK, VotingMatcher::ORB}},
        {"mask of a kind no detector has: every detector",
         VotingMatcher::ORB | VotingMatcher::BRISK,
         VotingMatcher::AKAZE,
         {VotingMatcher::BRISK, VotingMatcher::ORB},
         {VotingMatcher::BRISK, VotingMatcher::ORB}},
        {"mask names ORB: ORB alone",
         VotingMatcher::BRISK | VotingMatcher::ORB,
         VotingMatcher::ORB,
         {VotingMatcher::BRISK, VotingMatcher::ORB},
         {VotingMatcher::ORB}},
        {"FREAK and SURF create nothing", VotingMatcher::FREAK | VotingMatcher::SURF, 0, {}, {}},
        {"all kinds",
         63,
         VotingMatcher::SIFT | VotingMatcher::AKAZE,
         {VotingMatcher::BRISK, VotingMatcher::SIFT, VotingMatcher::ORB, VotingMatcher::AKAZE},
         {VotingMatcher::SIFT, VotingMatcher::AKAZE}},
    };
    const cv::Mat image = texturedImage();
    // Saved so the thread count can be put back once the cases have changed it.
    const int previous = omp_get_max_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VotingMatcher matcher;
        // Captures what setDetectors logs at level 0; the SURF warning must appear exactly when
        // the SURF bit is among the kinds.
        const std::string said = test_support::logOf([&] { matcher.setDetectors(c.kinds, c.detectKinds); }, 0);
        EXPECT_EQ(said.find("SURF is not available") != std::string::npos, (c.kinds & VotingMatcher::SURF) != 0);
        ASSERT_EQ(matcher.detectorCodes(), c.codes);
        ASSERT_EQ(matcher.detectors().size(), c.codes.size());

        // Referee: each detecting detector run on its own, serially.
        std::vector<cv::KeyPoint> expected;
        // The referee runs each selected detector by its position in detectorCodes, so detectors()
        // must follow the same creation order.
        for (size_t i = 0; i < c.codes.size(); ++i) {
            if (std::find(c.detecting.begin(), c.detecting.end(), c.codes[i]) == c.detecting.end())
                continue;
            std::vector<cv::KeyPoint> own;
            matcher.detectors()[i]->detect(image, own);
            EXPECT_FALSE(own.empty()) << c.codes[i];
            expected.insert(expected.end(), own.begin(), own.end());
        }
        // One and four threads must both give the referee's points, so the result does not depend
        // on how detection is split.
        for (int threads : {1, 4}) {
            omp_set_num_threads(threads);
            // The placeholder checks that detectKeypoints appends: the size must be one more than
            // expected, and only the points after it are compared.
            std::vector<cv::KeyPoint> keypoints(1);  // appended to, not cleared
            matcher.detectKeypoints(image, keypoints);
            ASSERT_EQ(keypoints.size(), expected.size() + 1) << threads;
            EXPECT_EQ(sorted({keypoints.begin() + 1, keypoints.end()}), sorted(expected)) << threads;
        }
    }
    omp_set_num_threads(previous);

    // A second call adds to the first call's detectors.
    VotingMatcher matcher;
    // Two calls with mask 0; the codes come back in call order.
    matcher.setDetectors(VotingMatcher::ORB, 0);
    matcher.setDetectors(VotingMatcher::BRISK, 0);
    EXPECT_EQ(matcher.detectorCodes(), (std::vector<int>{VotingMatcher::ORB, VotingMatcher::BRISK}));
}

}  // namespace
