#pragma once
// Parallax on the rectified eye view to inverse depth.

#include <opencv2/core.hpp>

namespace tarsin {

// Per pixel of a CV_32F parallax image (pixels): c = flow / pixelsPerRadian,
// theta = column / pixelsPerRadian, a = theta - c (left eye) or theta + c.
// Where a > 0 and c > 0 the value is 2560 / distance to the other eye (law of
// sines, baseline units), clamped to 0..255; 0 where no triangle exists.
void triangulateInverseDepth(const cv::Mat& flow, float baseline, float pixelsPerRadian, bool left,
                             cv::Mat& out);

} // namespace tarsin
