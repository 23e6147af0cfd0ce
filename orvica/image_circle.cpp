/*
 * Finds a lens's image circle: a mask of the picture, its boundary points per row, then a fit that
 * tries circles through shuffled point triples and keeps the one that most points lie within 2
 * pixels of.
 */
#include "orvica/image_circle.h"

#include "orvica/image_helpers.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numeric>
#include <utility>

namespace tarsin {

ImageCircle findImageCircle(const cv::Mat& image, float factor, uint64_t seed)
{
    const cv::Mat mask = imageCircleMask(image, factor);
    cv::Mat edges;
    std::vector<cv::Point> points;
    rowBoundaryPoints(mask, edges, points);
    // The image width caps the fitted radius.
    return fitImageCircle(points, static_cast<float>(image.cols), seed);
}

ImageCircle fitImageCircle(const std::vector<cv::Point>& points, float maxRadius, uint64_t seed)
{
    const int n = static_cast<int>(points.size());
    // Fisher-Yates with OpenCV's generator: the same seed gives the same
    // order on every platform, which std::shuffle does not promise.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    cv::RNG rng(seed);
    for (int i = n - 1; i > 0; --i)
        std::swap(order[i], order[rng.uniform(0, i + 1)]);

    ImageCircle result;
    int best = 0;
    // Overlapping triples t, t + 1, t + 2 of the shuffled order; with three points or fewer none
    // is tried and the default ImageCircle returns.
    for (int t = 0; t + 3 < n; ++t) {
        const std::vector<cv::Point> triple{points[order[t]], points[order[t + 1]], points[order[t + 2]]};
        cv::Point2f centre;
        float r = 0;
        // For three points this is their circumcircle, or, for an obtuse triangle, the circle on
        // its longest side.
        cv::minEnclosingCircle(triple, centre, r);
        if (r > maxRadius)
            continue;
        int inliers = 0;
        for (const cv::Point& p : points) {
            const float dx = static_cast<float>(p.x) - centre.x;
            const float dy = static_cast<float>(p.y) - centre.y;
            const float d = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
            if (std::abs(d - r) < 2.0f)
                ++inliers;
        }
        // Strictly greater: ties keep the earlier triple, so one seed always gives one result.
        if (inliers > best) {
            best = inliers;
            result = {centre.x, centre.y, r};
        }
    }
    return result;
}

}  // namespace tarsin
