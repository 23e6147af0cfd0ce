#pragma once
// FeatureMatcher: one feature detector over one image pair, brute-force L2
// matching, and the two filters of match lists. Debian's OpenCV has no
// xfeatures2d: useSurf says so and leaves the matcher without a detector;
// SIFT comes from features2d.

#include <opencv2/features2d.hpp>

#include <vector>

namespace tarsin {

class FeatureMatcher {
public:
    // The previous detector is released; SURF is unavailable in this OpenCV
    // build, so the matcher is then left without one (a line on standard
    // output says so).
    void useSurf(double hessianThreshold, int octaves, int octaveLayers, bool extended, bool upright);
    void useSift(int features, int octaveLayers, double contrastThreshold, double edgeThreshold, double sigma);
    bool hasDetector() const { return !m_detector.empty(); }

    // Detects and describes both images with their masks into the matcher's
    // key-point and descriptor members. Without a detector both are cleared.
    void detectAndCompute(cv::InputArray image1, cv::InputArray mask1, cv::InputArray image2, cv::InputArray mask2);
    void detectAndCompute(cv::InputArray image, cv::InputArray mask, std::vector<cv::KeyPoint>& keypoints,
                          cv::Mat& descriptors);

    // Best train match of every query descriptor; then the smallest (never
    // above 100) and largest distance of those matches.
    void match(cv::InputArray queryDescriptors, cv::InputArray trainDescriptors, std::vector<cv::DMatch>& matches);
    // match of the last descriptors into matches().
    void rematch();
    void detectAndMatch(cv::InputArray image1, cv::InputArray mask1, cv::InputArray image2, cv::InputArray mask2,
                        std::vector<cv::KeyPoint>& keypoints1, std::vector<cv::KeyPoint>& keypoints2,
                        std::vector<cv::DMatch>& matches, double& minDistance, double& maxDistance);

    // Keeps, smallest distance first, the matches with distance up to
    // max(0.02, 5 x the smallest distance of the last match) and -- when
    // maxDisplacement >= 1 -- a point displacement below maxDisplacement
    // pixels; at most maxCount of them when maxCount > 0. P and Q are the
    // query and train points.
    void filterMatches(const std::vector<cv::Point2f>& P, const std::vector<cv::Point2f>& Q,
                       std::vector<cv::DMatch>& matches, int maxDisplacement, int maxCount) const;

    const std::vector<cv::KeyPoint>& keypoints1() const { return m_keypoints1; }
    const std::vector<cv::KeyPoint>& keypoints2() const { return m_keypoints2; }
    const cv::Mat& descriptors1() const { return m_descriptors1; }
    const cv::Mat& descriptors2() const { return m_descriptors2; }
    const std::vector<cv::DMatch>& matches() const { return m_matches; }
    double minDistance() const { return m_minDistance; }
    double maxDistance() const { return m_maxDistance; }

private:
    cv::Ptr<cv::Feature2D> m_detector;
    std::vector<cv::KeyPoint> m_keypoints1, m_keypoints2;
    cv::Mat m_descriptors1, m_descriptors2;
    cv::BFMatcher m_matcher{cv::NORM_L2, false};
    std::vector<cv::DMatch> m_matches;
    double m_maxDistance = 0;
    double m_minDistance = 100.0;
};

// Keeps, in input order, the matches whose displacement |P[query] - Q[train]|
// is below max(60, 2 x the displacement at the quantile position n x q of the
// sorted displacements); at most maxCount of them when maxCount > 0. A
// quantile of 1 or more reads the largest displacement.
void filterMatchesByDisplacement(const std::vector<cv::Point2f>& P, const std::vector<cv::Point2f>& Q,
                                 std::vector<cv::DMatch>& matches, float quantile, int maxCount);

}  // namespace tarsin
