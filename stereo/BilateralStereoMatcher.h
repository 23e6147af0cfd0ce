#pragma once
// Interval stereo matcher of bilateral-space stereo: per left pixel the lowest
// and highest disparity at which both views' local [min - margin, max + margin]
// intervals overlap over a square AND window; then hinge losses per label,
// summed per bilateral-grid vertex. Left column x is compared with right x + d.

#include "stereo/BilateralGrid.h"

#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {

struct BilateralStereoParam {
    int minDisparity = 0;
    int maxDisparity = 16;
    int margin = 4;
    int aggregation = 2;  // AND window: 0 = 5x5, 1 = 15x15, 2 = 25x25
};

class BilateralStereoMatcher {
public:
    // views[0] left, views[1] right: CV_8U, one size, at least 20 x 20.
    void match(const cv::Mat views[2]);
    // numVertices x L entries, L = maxDisparity - minDisparity + 1.
    void computeDataLoss(const BilateralGrid& grid, std::vector<int>& loss) const;

    static void andHorizontal2(const cv::Mat& in, cv::Mat& out);
    static void andHorizontal5(const cv::Mat& in, cv::Mat& out);
    static void andHorizontal10(const cv::Mat& in, cv::Mat& out);
    static void andVertical2(const cv::Mat& in, cv::Mat& out);
    static void andVertical5(const cv::Mat& in, cv::Mat& out);
    static void andVertical10(const cv::Mat& in, cv::Mat& out);

    cv::Mat lowerBound;  // CV_16S
    cv::Mat upperBound;  // CV_16S
    cv::Mat validMask;   // CV_8U, 255 where some disparity was consistent
    cv::Mat matchMap;
    cv::Mat scratch[3];
    cv::Mat aggregated;
    BilateralStereoParam param;
};

}  // namespace tarsin
