/*
 * Turns a horizontal parallax image into clamped inverse-depth values by triangulating each pixel
 * against the rig baseline, and checks a parallax against the image pair. flowPatchError warps the
 * other view by the flow and averages the grey difference over 5 x 5 windows. unreliableFlow
 * combines such a patch-error image (CV_32F, same size) with a forward-backward consistency test
 * to make a 255/0 mask. The functions share no state.
 */
#include "stereo/stereo_depth.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tarsin {

// Worked case: pixelsPerRadian 1000, column 500, flow 10, left eye, baseline 6.4. Then c = 0.01,
// theta = 0.5 and a = 0.49. sin a × baseline / sin c ≈ 0.4706 × 6.4 / 0.01 ≈ 301.2, so v ≈ 2560 /
// 301.2 ≈ 8.5.
void triangulateInverseDepth(const cv::Mat& flow, float baseline, float pixelsPerRadian, bool left, cv::Mat& out)
{
    CV_Assert(flow.type() == CV_32F);
    // Starting from zeros lets every pixel without a triangle keep 0 without a separate write.
    out = cv::Mat::zeros(flow.size(), CV_32F);
    for (int i = 0; i < flow.rows; ++i) {
        const float* f = flow.ptr<float>(i);
        float* o = out.ptr<float>(i);
        for (int j = 0; j < flow.cols; ++j) {
            // Both the parallax and the column are turned into angles by the same scale, with
            // column 0 at angle 0.
            const float c = f[j] / pixelsPerRadian;
            const float theta = static_cast<float>(j) / pixelsPerRadian;
            const float a = left ? theta - c : theta + c;
            // A non-positive angle at either eye forms no triangle, and zero parallax (c = 0)
            // would divide by sin 0.
            if (a > 0.f && c > 0.f) {
                const float v = 2560.f / ((std::sin(a) * baseline) / std::sin(c));
                o[j] = std::min(std::max(v, 0.f), 255.f);
            }
        }
    }
}

cv::Mat flowPatchError(const cv::Mat& view, const cv::Mat& other, const cv::Mat& flow)
{
    CV_Assert(flow.type() == CV_32F && flow.size() == view.size() && view.size() == other.size());
    // BGR input is turned to grey, and other inputs are used as they are. The float conversion
    // lets absdiff and blur work without 8-bit rounding of the error.
    const auto grey = [](const cv::Mat& image) {
        cv::Mat g;
        if (image.channels() == 3)
            cv::cvtColor(image, g, cv::COLOR_BGR2GRAY);
        else
            g = image;
        g.convertTo(g, CV_32F);
        return g;
    };
    // Only x is displaced, because the flow is purely horizontal. For example, flow 2.5 at column
    // 10 reads halfway between columns 12 and 13 of the same row.
    cv::Mat mapX(flow.size(), CV_32F), mapY(flow.size(), CV_32F);
    for (int i = 0; i < flow.rows; ++i) {
        const float* f = flow.ptr<float>(i);
        float* mx = mapX.ptr<float>(i);
        float* my = mapY.ptr<float>(i);
        for (int j = 0; j < flow.cols; ++j) {
            mx[j] = static_cast<float>(j) + f[j];
            my[j] = static_cast<float>(i);
        }
    }
    cv::Mat landed, error;
    cv::remap(grey(other), landed, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::absdiff(grey(view), landed, error);
    // A 5 x 5 box mean with replicated borders turns the per-pixel difference into the patch
    // error.
    cv::blur(error, error, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    return error;
}

cv::Mat unreliableFlow(const cv::Mat& flow, const cv::Mat& otherFlow, const cv::Mat& patchError, float maxDisagreement,
                       float maxPatchError)
{
    CV_Assert(flow.type() == CV_32F && otherFlow.type() == CV_32F && flow.size() == otherFlow.size() &&
              patchError.size() == flow.size() && patchError.type() == CV_32F);
    constexpr float kEdge = 2.f;  // half the patch window
    // Zero-filled, so every point skipped below counts as reliable.
    cv::Mat out(flow.size(), CV_8U, cv::Scalar(0));
    for (int i = 0; i < flow.rows; ++i) {
        const float* f = flow.ptr<float>(i);
        const float* g = otherFlow.ptr<float>(i);
        const float* e = patchError.ptr<float>(i);
        uchar* o = out.ptr<uchar>(i);
        for (int j = 0; j < flow.cols; ++j) {
            // The patch around a point that lands next to the edge partly
            // reads the border: no check there.
            const float x = static_cast<float>(j) + f[j];
            // Written as !(x >= kEdge) so that a NaN flow, for which every comparison is false, is
            // also skipped. With 100 columns, only landing points 2 ≤ x ≤ 97 are checked.
            if (!(x >= kEdge) || x > static_cast<float>(flow.cols - 1) - kEdge)
                continue;
            // The clamp keeps x0 + 1 inside the row.
            const int x0 = std::min(static_cast<int>(x), flow.cols - 2);
            const float t = x - static_cast<float>(x0);
            // The other view's flow is linearly interpolated at the landing point.
            const float back = (1 - t) * g[x0] + t * g[x0 + 1];
            // A consistent pair has back ≈ -f. For example, f = 3 and back = -2.8 give 0.2, which
            // passes a maxDisagreement of 1, while back = -1 gives 2 and is flagged.
            if (std::abs(f[j] + back) > maxDisagreement || e[j] > maxPatchError)
                o[j] = 255;
        }
    }
    return out;
}

}  // namespace tarsin
