/*
 * Detects feature points in two images with one configurable detector, describes them, and pairs
 * them by brute-force L2 matching. Key points, descriptors, matches and the distance range are
 * kept as shared state. detectAndCompute fills the key points and descriptors, and match or
 * rematch pairs them and records the smallest and largest distance. filterMatches prunes a list
 * against that recorded smallest distance, so match must run before it.
 * filterMatchesByDisplacement is a free function that ignores descriptor distance and prunes by
 * how far matched points moved.
 */
#include "vision/FeatureMatcher.h"

#include "base/index_sort.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarsin {

namespace {

double displacement(const cv::Point2f& p, const cv::Point2f& q)
{
    // Euclidean pixel distance between a query point and its train point.
    const double dx = static_cast<double>(p.x) - q.x;
    const double dy = static_cast<double>(p.y) - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void FeatureMatcher::useSurf(double, int, int, bool, bool)
{
    // Any previous detector is dropped although none replaces it; the parameters are ignored.
    m_detector.release();
    LOG(WARNING) << "[FeatureMatcher] SURF is not available in this OpenCV build";
}

void FeatureMatcher::useSift(int features, int octaveLayers, double contrastThreshold, double edgeThreshold,
                             double sigma)
{
    m_detector.release();
    m_detector = cv::SIFT::create(features, octaveLayers, contrastThreshold, edgeThreshold, sigma);
}

void FeatureMatcher::detectAndCompute(cv::InputArray image1, cv::InputArray mask1, cv::InputArray image2,
                                      cv::InputArray mask2)
{
    detectAndCompute(image1, mask1, m_keypoints1, m_descriptors1);
    detectAndCompute(image2, mask2, m_keypoints2, m_descriptors2);
}

void FeatureMatcher::detectAndCompute(cv::InputArray image, cv::InputArray mask, std::vector<cv::KeyPoint>& keypoints,
                                      cv::Mat& descriptors)
{
    if (m_detector.empty()) {
        keypoints.clear();
        descriptors.release();
        return;
    }
    // false makes the detector find the key points itself rather than describe those passed in.
    m_detector->detectAndCompute(image, mask, keypoints, descriptors, false);
}

void FeatureMatcher::match(cv::InputArray queryDescriptors, cv::InputArray trainDescriptors,
                           std::vector<cv::DMatch>& matches)
{
    matches.clear();
    if (!queryDescriptors.empty() && !trainDescriptors.empty())
        m_matcher.match(queryDescriptors, trainDescriptors, matches);
    // With no matches the range keeps these starting values, 100 and 0; otherwise the minimum ends
    // at or below 100.
    m_maxDistance = 0;
    m_minDistance = 100.0;
    // The list itself is visited: query descriptors other than the matcher's
    // own may have fewer rows than those.
    for (const cv::DMatch& m : matches) {
        m_minDistance = std::min<double>(m_minDistance, m.distance);
        m_maxDistance = std::max<double>(m_maxDistance, m.distance);
    }
}

void FeatureMatcher::rematch()
{
    match(m_descriptors1, m_descriptors2, m_matches);
}

void FeatureMatcher::detectAndMatch(cv::InputArray image1, cv::InputArray mask1, cv::InputArray image2,
                                    cv::InputArray mask2, std::vector<cv::KeyPoint>& keypoints1,
                                    std::vector<cv::KeyPoint>& keypoints2, std::vector<cv::DMatch>& matches,
                                    double& minDistance, double& maxDistance)
{
    detectAndCompute(image1, mask1, image2, mask2);
    match(m_descriptors1, m_descriptors2, m_matches);
    keypoints1 = m_keypoints1;
    keypoints2 = m_keypoints2;
    matches = m_matches;
    minDistance = m_minDistance;
    maxDistance = m_maxDistance;
}

void FeatureMatcher::filterMatches(const std::vector<cv::Point2f>& P, const std::vector<cv::Point2f>& Q,
                                   std::vector<cv::DMatch>& matches, int maxDisplacement, int maxCount) const
{
    std::vector<float> distances;
    distances.reserve(matches.size());
    for (const cv::DMatch& m : matches)
        distances.push_back(m.distance);
    // Scaled from the smallest distance of the last match, not of this list: a smallest distance
    // of 30 keeps distances up to 150, and a smallest distance of 0 still keeps distances up to
    // 0.02.
    const double threshold = std::max(0.02, 5 * m_minDistance);
    std::vector<cv::DMatch> kept;
    for (int index : argsortAscending(distances)) {
        const cv::DMatch& m = matches[index];
        bool pass = threshold >= m.distance;
        // A maxDisplacement below 1 turns the displacement test off; P.at and Q.at throw on
        // indices beyond the point lists.
        if (pass && maxDisplacement >= 1)
            pass = displacement(P.at(m.queryIdx), Q.at(m.trainIdx)) < maxDisplacement;
        if (pass)
            kept.push_back(m);
        // Counts kept matches, not visited ones; because matches come smallest distance first, the
        // cap keeps the closest.
        if (maxCount > 0 && static_cast<int>(kept.size()) >= maxCount)
            break;
    }
    matches = std::move(kept);
}

void filterMatchesByDisplacement(const std::vector<cv::Point2f>& P, const std::vector<cv::Point2f>& Q,
                                 std::vector<cv::DMatch>& matches, float quantile, int maxCount)
{
    // An empty list would make n - 1 negative in the clamp below.
    if (matches.empty())
        return;
    std::vector<double> d;
    d.reserve(matches.size());
    for (const cv::DMatch& m : matches)
        d.push_back(displacement(P.at(m.queryIdx), Q.at(m.trainIdx)));
    const std::vector<int> order = argsortAscending(d);
    const int n = static_cast<int>(d.size());
    // A quantile of 1 or more would read past the end.
    const int k = std::min(std::max(static_cast<int>(static_cast<float>(n) * quantile), 0), n - 1);
    // With 10 matches and quantile 0.5, k is 5, the sixth smallest displacement. If that is 40 the
    // threshold is 80; if it is 20, the floor of 60 applies. A negative quantile clamps to the
    // smallest displacement.
    const float s = static_cast<float>(2 * d[order[k]]);
    const double threshold = std::max(60.0, static_cast<double>(s));
    std::vector<cv::DMatch> kept;
    // Walks the input order, unlike filterMatches, so maxCount keeps the earliest passing matches
    // rather than the shortest displacements.
    for (int j = 0; j < n; ++j) {
        if (d[j] < threshold)
            kept.push_back(matches[j]);
        if (maxCount > 0 && static_cast<int>(kept.size()) >= maxCount)
            break;
    }
    matches = std::move(kept);
}

}  // namespace tarsin
