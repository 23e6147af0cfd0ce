#pragma once
// Small image helpers of the vision utilities: a random drawing colour, a crop
// that may reach outside its source, blend weights from a distance transform
// and bilinear sampling of a float image.

#include <opencv2/core.hpp>

namespace tarsin {

// Three uniform draws in [0, 255) from rng; the third draw is the first
// (blue) component, the first draw the third. The fourth component is 0.
cv::Scalar randomColor(cv::RNG& rng);

// out becomes rect's size with source's type, filled with fill, and receives
// the part of source that rect covers, at its offset from rect's corner.
void cropWithFill(const cv::Mat& source, const cv::Rect& rect, cv::Mat& out, const cv::Scalar& fill);

// Float weights in [0, 1] from the Euclidean distance transform D of mask:
// with m, n the smallest and largest distance, lo = m + (n - m) low and
// hi = m + (n - m) high, W = (D - lo) / (hi - lo) + offset, clamped. A mask
// whose distances are all equal (hi = lo) gives offset, clamped, everywhere.
void distanceBlendWeights(cv::InputArray mask, cv::Mat& out, double low, double high, double offset);

// Bilinear sample of a CV_32FC1 image at p. The cell is found by truncating
// toward zero (so -0.5 uses columns 0 and 1 with weights 1.5 and -0.5), and
// its columns and rows are brought into the image by reflection without
// repeating the edge (BORDER_REFLECT_101). 0 for an empty image.
float sampleBilinear(cv::Mat image, cv::Point2f p);

}  // namespace tarsin
