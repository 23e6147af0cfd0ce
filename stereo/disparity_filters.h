#pragma once
// Disparity post-filter: a local-variance confidence of a disparity image
// (filterDisparity, what the depth engine uses) and OpenCV's WLS disparity
// filter interface on top of it (fixed-point disparities, left-right check).

#include <opencv2/core.hpp>
#include <opencv2/ximgproc/disparity_filter.hpp>

namespace tarsin {

class cvDisparityWLSFilterImpl : public cv::ximgproc::DisparityWLSFilter {
public:
    void initialize(double lambda, double sigmaColor);

    // Discontinuity map of one disparity (any depth boxFilter accepts):
    // CV_32F, max(0, 1 - rollOff * local variance) over (2r+1)^2 windows.
    void filterDisparity(cv::Mat disparity, cv::Mat& discontinuity);
    void filterDisparity(const cv::Mat& disparity, cv::Mat& discontinuity, bool bothRegions);

    // Disparities CV_16S fixed point (16 x pixels), guide 8-bit.
    void filter(cv::InputArray disparity_map_left, cv::InputArray left_view, cv::OutputArray filtered_disparity_map,
                cv::InputArray disparity_map_right = cv::Mat(), cv::Rect ROI = cv::Rect(),
                cv::InputArray right_view = cv::Mat()) override;

    double getLambda() override { return lambda; }
    void setLambda(double value) override { lambda = value; }
    double getSigmaColor() override { return sigmaColor; }
    void setSigmaColor(double value) override { sigmaColor = value; }
    int getLRCthresh() override { return lrcThresh; }
    void setLRCthresh(int value) override { lrcThresh = value; }
    int getDepthDiscontinuityRadius() override { return depthDiscontinuityRadius; }
    void setDepthDiscontinuityRadius(int value) override { depthDiscontinuityRadius = value; }
    cv::Mat getConfidenceMap() override { return confidenceMap; }
    cv::Rect getROI() override { return validRoi; }
    bool empty() const override { return false; }

    int leftOffset = 0, rightOffset = 0, topOffset = 0, bottomOffset = 0;
    cv::Rect validRoi, rightValidRoi;
    int minDisparity = 0;
    bool useConfidence = true;
    cv::Mat confidenceMap;
    double lambda = 8000.0;
    double sigmaColor = 1.0;
    int lrcThresh = 24;
    int depthDiscontinuityRadius = 5;
    float rollOffFactor = 0.001f;
    float resizeFactor = 1.0f;
    int numStripes = 1;

private:
    void computeDepthDiscontinuity(const cv::Mat& disparity, const cv::Rect& roi, cv::Mat& out);
    void buildConfidenceMap(const cv::Mat& left, const cv::Mat& right);
};

cv::Ptr<cvDisparityWLSFilterImpl> createDisparityWLSFilter();

// out = num / den where den is a usable weight, 0 elsewhere. Weights below
// kMinWeight carry no information after smoothing; dividing by them (or by a
// denormal guard that flush-to-zero turns into 0) would give inf or NaN.
constexpr float kMinWeight = 1e-6f;
void divideByWeight(const cv::Mat& num, const cv::Mat& den, cv::Mat& out);

}  // namespace tarsin
