#pragma once
// Image and index helpers of the vision utilities: 8-bit views of depth
// images, the bright image circle of a fisheye frame, the left and right edge
// of a mask row by row, and index sorting. "Depth" is a single-channel image
// of distances.

#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {

// 70 x (ln(d + 100) - ln 100), rounded and saturated to 8 bits: 0 gives 0, 100
// gives 49, about 3693 and more 255; negative depths give 0. One channel, or
// three equal channels when `channels` is 3.
cv::Mat depthToLogImage(cv::Mat depth, int channels);

// The inverse of depthToLogImage up to its rounding (255 gives about 3720), as
// CV_32F; a three-channel input is read from its first channel. Empty for an
// empty input.
cv::Mat logImageToDepth(cv::Mat image);

// x x 25500 / d, rounded and saturated to 8 bits, three equal channels
// (x = 1: 100 gives 255, 200 gives 128); 0 where d <= 0.
cv::Mat inverseDepthImage(cv::Mat depth, float x);

// 255 where the Lab lightness of an 8-bit BGR image exceeds factor x its mean
// over the central fifth of the image (in each direction), 0 elsewhere.
cv::Mat imageCircleMask(const cv::Mat& image, float factor);

// Per row of an 8-bit mask, top to bottom: the leftmost then the rightmost
// non-zero column, marked 255 in `edges` (made a zero CV_8UC1 image of the
// mask's size) and appended to `points` as (column, row). A row with one such
// pixel adds it twice; an empty row adds nothing. `points` is not cleared.
void rowBoundaryPoints(const cv::Mat& mask, cv::Mat& edges, std::vector<cv::Point>& points);

}  // namespace tarsin
