/*
 * Standalone image helpers; each function reads only its arguments, and none of them calls
 * another.
 */
#include "vision/image_utils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace tarsin {

cv::Scalar randomColor(cv::RNG& rng)
{
    // Three separate statements: the order of the draws is part of the colour.
    const int first = rng.uniform(0, 255);
    const int second = rng.uniform(0, 255);
    const int third = rng.uniform(0, 255);
    return cv::Scalar(third, second, first, 0);
}

void cropWithFill(const cv::Mat& source, const cv::Rect& rect, cv::Mat& out, const cv::Scalar& fill)
{
    // create keeps out's buffer when size and type already match, so setTo is what clears earlier
    // contents.
    out.create(rect.height, rect.width, source.type());
    out.setTo(fill);
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, source.cols);
    const int y1 = std::min(rect.y + rect.height, source.rows);
    // Without overlap, out is entirely fill.
    if (x1 <= x0 || y1 <= y0)
        return;
    // Example: a 5 x 5 source and rect (-2, -3, 8, 8) copy the whole source to (2, 3) in out.
    source(cv::Rect(x0, y0, x1 - x0, y1 - y0)).copyTo(out(cv::Rect(x0 - rect.x, y0 - rect.y, x1 - x0, y1 - y0)));
}

void distanceBlendWeights(cv::InputArray mask, cv::Mat& out, double low, double high, double offset)
{
    cv::Mat distance;
    // Each distance is to the nearest zero pixel of mask, computed with a 3 x 3 mask.
    cv::distanceTransform(mask, distance, cv::DIST_L2, 3, CV_32F);
    double m = 0, n = 0;
    cv::minMaxLoc(distance, &m, &n);
    // Example: distances 0..10 with low 0.2 and high 0.8 give lo 2 and hi 8, so D = 5 maps to 0.5
    // plus offset.
    const double lo = (n - m) * low + m;
    const double hi = (n - m) * high + m;
    // Equal distances everywhere (an empty or a full mask) would divide 0 by 0.
    const double span = hi != lo ? hi - lo : 1.0;
    distance.convertTo(out, CV_32F, 1.0 / span, -lo / span + offset);
    cv::min(out, 1.0, out);
    cv::max(out, 0.0, out);
}

float sampleBilinear(cv::Mat image, cv::Point2f p)
{
    if (image.empty())
        return 0.0f;
    CV_Assert(image.type() == CV_32FC1);
    const int x0 = static_cast<int>(p.x);
    const int y0 = static_cast<int>(p.y);
    const int c0 = cv::borderInterpolate(x0, image.cols, cv::BORDER_REFLECT_101);
    // At the right edge x0 + 1 equals cols and reflects to cols - 2, so the sample blends toward
    // the inner neighbour rather than repeating the edge.
    const int c1 = cv::borderInterpolate(x0 + 1, image.cols, cv::BORDER_REFLECT_101);
    const int r0 = cv::borderInterpolate(y0, image.rows, cv::BORDER_REFLECT_101);
    const int r1 = cv::borderInterpolate(y0 + 1, image.rows, cv::BORDER_REFLECT_101);
    const float fx = p.x - x0;
    const float fy = p.y - y0;
    const float top = (1 - fx) * image.at<float>(r0, c0) + fx * image.at<float>(r0, c1);
    const float bottom = (1 - fx) * image.at<float>(r1, c0) + fx * image.at<float>(r1, c1);
    return top * (1 - fy) + bottom * fy;
}

}  // namespace tarsin
