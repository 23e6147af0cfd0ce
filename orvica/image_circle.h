#pragma once
// The image circle of a fisheye frame: the bright disc the lens draws on the
// dark sensor, found from the left and right edges of the lit area in every
// row by a random-sample consensus over point triples.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace tarsin {

// Centre and radius in pixels (image coordinates); all 0 when none was found.
struct ImageCircle {
    float center_x = 0;
    float center_y = 0;
    float radius = 0;
};

// The seed of the point shuffle when the caller gives none: the fit is
// reproducible, the same image always giving the same circle.
constexpr uint64_t kImageCircleSeed = 0x5eed;

// image: 8-bit BGR. The lit area is where the Lab lightness exceeds factor x
// its mean over the central fifth; the circle is fitted to its row-wise
// edges with a largest radius of the image width.
ImageCircle findImageCircle(const cv::Mat& image, float factor, uint64_t seed = kImageCircleSeed);

// Tries the smallest enclosing circle of every run of three consecutive
// points of one shuffled order (n - 3 triples; none for n <= 3), skips those
// larger than maxRadius, and keeps the first with the most points within 2
// pixels of its rim. The shuffle is driven by seed.
ImageCircle fitImageCircle(const std::vector<cv::Point>& points, float maxRadius, uint64_t seed = kImageCircleSeed);

}  // namespace tarsin
