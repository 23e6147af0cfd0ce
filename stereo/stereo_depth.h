#pragma once
// Parallax on the rectified eye view to inverse depth, and the check of a
// given parallax against the pair it is meant to describe.

#include <opencv2/core.hpp>

namespace tarsin {

// Per pixel of a CV_32F parallax image (pixels): c = flow / pixelsPerRadian,
// theta = column / pixelsPerRadian, a = theta - c (left eye) or theta + c.
// Where a > 0 and c > 0 the value is 2560 / (sin a x baseline / sin c): by the
// law of sines the point's distance from this eye (a is the angle at the
// other one), in the rig's length unit; clamped to 0..255 (everything nearer
// than about 10 units reads 255), 0 where no triangle exists.
void triangulateInverseDepth(const cv::Mat& flow, float baseline, float pixelsPerRadian, bool left, cv::Mat& out);

// Mean absolute grey difference (0..255) over a 5 x 5 window between each
// pixel of `view` and the point of `other` that `flow` (CV_32F, horizontal
// pixels: x in `other` = x + flow) sends it to. Points that land outside
// `other` read its border.
cv::Mat flowPatchError(const cv::Mat& view, const cv::Mat& other, const cv::Mat& flow);

// Where a view's flow is not borne out by the pair: the two directions
// disagree by more than maxDisagreement pixels (flow(x) + otherFlow(x +
// flow(x)) far from 0), or the patch error exceeds maxPatchError. A point that
// lands outside the other view, or within two pixels of its edges, cannot be
// checked and passes. CV_8U, 255 where the flow is unreliable.
cv::Mat unreliableFlow(const cv::Mat& flow, const cv::Mat& otherFlow, const cv::Mat& patchError, float maxDisagreement,
                       float maxPatchError);

}  // namespace tarsin
