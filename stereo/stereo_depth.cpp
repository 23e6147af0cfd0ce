#include "stereo/stereo_depth.h"

#include <algorithm>
#include <cmath>

namespace tarsin {

void triangulateInverseDepth(const cv::Mat& flow, float baseline, float pixelsPerRadian, bool left,
                             cv::Mat& out)
{
    CV_Assert(flow.type() == CV_32F);
    out = cv::Mat::zeros(flow.size(), CV_32F);
    for (int i = 0; i < flow.rows; ++i) {
        const float* f = flow.ptr<float>(i);
        float* o = out.ptr<float>(i);
        for (int j = 0; j < flow.cols; ++j) {
            const float c = f[j] / pixelsPerRadian;
            const float theta = static_cast<float>(j) / pixelsPerRadian;
            const float a = left ? theta - c : theta + c;
            if (a > 0.f && c > 0.f) {
                const float v = 2560.f / ((std::sin(a) * baseline) / std::sin(c));
                o[j] = std::min(std::max(v, 0.f), 255.f);
            }
        }
    }
}

} // namespace tarsin
