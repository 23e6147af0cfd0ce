/*
 * Confidence-weighted, edge-aware smoothing of a 16-bit fixed-point disparity (four fractional
 * bits), guided by its view. cvDisparityWLSFilterImpl holds the settings that initialize sets
 * (createDisparityWLSFilter calls it), plus the state a filter call leaves behind: both eyes'
 * valid regions, the resize factor and the confidence map. filter checks its inputs and builds a
 * confidence from local disparity variance and a left-right check. It then smooths disparity times
 * confidence and the confidence alone with one fast global smoother and divides the two, so weak
 * pixels take values from trusted neighbours of similar colour.
 */
#include "stereo/disparity_filters.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <algorithm>
#include <cmath>

namespace tarsin {

namespace {

// The system's own assertion texts, file tag and lines: callers match on them.
[[noreturn]] void failCheck(const char* condition, int line)
{
    // The condition text and both tags go into the thrown cv::Exception exactly as given.
    throw cv::Exception(cv::Error::StsAssert, condition, "tarsin::cvDisparityWLSFilterImpl::filter",
                        "stereo\\disparity_filters", line);
}

int stripeSize(int rows, int stripes)
{
    // Ceiling division. 10 rows in 4 stripes give 3 rows each, and the last stripe gets 1. 10 rows
    // in 8 stripes give 2 each, leaving stripes 5..7 empty, which the callers' min clamps handle.
    return (rows + stripes - 1) / std::max(stripes, 1);
}

}  // namespace

// Quotient per pixel. Weights at or below kMinWeight give 0, so pixels that no confidence reached
// become 0 rather than a huge or NaN value.
void divideByWeight(const cv::Mat& num, const cv::Mat& den, cv::Mat& out)
{
    CV_Assert(num.type() == CV_32F && den.type() == CV_32F && num.size() == den.size());
    out.create(num.size(), CV_32F);
    cv::parallel_for_(cv::Range(0, num.rows), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const float* n = num.ptr<float>(i);
            const float* d = den.ptr<float>(i);
            float* o = out.ptr<float>(i);
            for (int j = 0; j < num.cols; ++j)
                o[j] = d[j] > kMinWeight ? n[j] / d[j] : 0.f;
        }
    });
}

void cvDisparityWLSFilterImpl::initialize(double lambda_, double sigmaColor_)
{
    leftOffset = rightOffset = topOffset = bottomOffset = 0;
    validRoi = rightValidRoi = cv::Rect();
    minDisparity = 0;
    useConfidence = true;
    confidenceMap = cv::Mat();
    lambda = lambda_;
    sigmaColor = sigmaColor_;
    // In sixteenths of a pixel, like the CV_16S disparities: 24 means 1.5 pixels at full size.
    lrcThresh = 24;
    depthDiscontinuityRadius = 5;
    // Slope of the confidence drop with local disparity variance.
    rollOffFactor = 0.001f;
    resizeFactor = 1.0f;
    // One stripe per thread.
    numStripes = cv::getNumThreads();
}

cv::Ptr<cvDisparityWLSFilterImpl> createDisparityWLSFilter()
{
    cv::Ptr<cvDisparityWLSFilterImpl> filter = cv::makePtr<cvDisparityWLSFilterImpl>();
    // lambda 8000 for strong smoothing, sigmaColor 1.0.
    filter->initialize(8000.0, 1.0);
    return filter;
}

// Confidence from the variance over an 11x11 window (radius 5): E[d²]-E[d]², mapped to max(0, 1 -
// f*variance) with f = rollOffFactor/resizeFactor². At full size, a raw variance of 400 gives 0.6,
// and 1000 or more gives 0. Pixels outside roi stay 0.
void cvDisparityWLSFilterImpl::computeDepthDiscontinuity(const cv::Mat& disparity, const cv::Rect& roi, cv::Mat& out)
{
    const int r = depthDiscontinuityRadius;
    const cv::Size window(2 * r + 1, 2 * r + 1);
    cv::Mat mean, meanSq;
    cv::boxFilter(disparity, mean, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    cv::sqrBoxFilter(disparity, meanSq, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    out = cv::Mat::zeros(disparity.size(), CV_32F);
    const cv::Mat m = mean(roi), q = meanSq(roi);
    cv::Mat d = out(roi);
    // For example, resizeFactor 0.5 makes f four times larger: 0.004.
    const float f = rollOffFactor / (resizeFactor * resizeFactor);
    const int stripes = std::max(numStripes, 1);
    const int s = stripeSize(m.rows, stripes);
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            const int end = std::min((k + 1) * s, m.rows);
            for (int i = std::min(k * s, m.rows); i < end; ++i) {
                const float* mp = m.ptr<float>(i);
                const float* qp = q.ptr<float>(i);
                float* dp = d.ptr<float>(i);
                for (int j = 0; j < m.cols; ++j)
                    dp[j] = std::max(0.f, 1.f - f * (qp[j] - mp[j] * mp[j]));
            }
        }
    });
}

void cvDisparityWLSFilterImpl::filterDisparity(cv::Mat disparity, cv::Mat& discontinuity)
{
    // The whole image is the valid region; the output is the discontinuity confidence only, with
    // no smoothing.
    validRoi = cv::Rect(0, 0, disparity.cols, disparity.rows);
    numStripes = cv::getNumThreads();
    computeDepthDiscontinuity(disparity, validRoi, discontinuity);
}

void cvDisparityWLSFilterImpl::filterDisparity(const cv::Mat& disparity, cv::Mat& discontinuity, bool)
{
    validRoi = cv::Rect(0, 0, disparity.cols, disparity.rows);
    rightValidRoi = validRoi;
    numStripes = cv::getNumThreads();
    cv::Mat result;
    // Works on its own copy of the input; the bool is ignored.
    computeDepthDiscontinuity(disparity.clone(), validRoi, result);
    discontinuity = result;
}

void cvDisparityWLSFilterImpl::buildConfidenceMap(const cv::Mat& left, const cv::Mat& right)
{
    // The right eye's valid region is the left one mirrored. With 1024 columns, x=16 and width
    // 900, the right region starts at 108.
    rightValidRoi = cv::Rect(left.cols - (validRoi.x + validRoi.width), validRoi.y, validRoi.width, validRoi.height);
    cv::Mat leftDisc, rightDisc;
    computeDepthDiscontinuity(left, validRoi, leftDisc);
    computeDepthDiscontinuity(right, rightValidRoi, rightDisc);
    // confidenceMap shares leftDisc's data and is lowered in place below.
    confidenceMap = leftDisc;

    const int thresh = static_cast<int>(lrcThresh * resizeFactor);
    const int stripes = std::max(numStripes, 1);
    const int s = stripeSize(left.rows, stripes);
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            const int end = std::min((k + 1) * s, left.rows);
            for (int i = std::min(k * s, left.rows); i < end; ++i) {
                const short* dl = left.ptr<short>(i);
                const short* dr = right.ptr<short>(i);
                const float* rd = rightDisc.ptr<float>(i);
                float* c = confidenceMap.ptr<float>(i);
                for (int j = validRoi.x; j < validRoi.x + validRoi.width; ++j) {
                    // >>4 drops the four fractional bits, giving the partner column in the right
                    // eye.
                    const int r = j - (dl[j] >> 4);
                    if (r >= rightValidRoi.x && r < rightValidRoi.x + rightValidRoi.width) {
                        // The right disparity carries the opposite sign, so a consistent pair sums
                        // near 0. For example, 160 and -150 sum to 10, under 24, so the pixel
                        // keeps the lower of the two confidences; a larger sum gives 0. Pixels
                        // whose partner falls outside keep their own confidence.
                        c[j] = std::abs(dl[j] + dr[r]) < thresh ? std::min(c[j], rd[r]) : 0.f;
                    }
                }
            }
        }
    });
    // Confidence goes from 0..1 to 0..255.
    confidenceMap *= 255.0;
}

void cvDisparityWLSFilterImpl::filter(cv::InputArray disparity_map_left, cv::InputArray left_view,
                                      cv::OutputArray filtered_disparity_map, cv::InputArray disparity_map_right,
                                      cv::Rect ROI, cv::InputArray)
{
    if (!(!disparity_map_left.empty() && (disparity_map_left.depth() == CV_16S) &&
          (disparity_map_left.channels() == 1)))
        failCheck(
            "!disparity_map_left.empty() && (disparity_map_left.depth() == CV_16S) && "
            "(disparity_map_left.channels() == 1)",
            124);
    if (!(!left_view.empty() && (left_view.depth() == CV_8U) &&
          (left_view.channels() == 3 || left_view.channels() == 1)))
        failCheck(
            "!left_view.empty() && (left_view.depth() == CV_8U) && "
            "(left_view.channels() == 3 || left_view.channels() == 1)",
            125);
    cv::Mat left = disparity_map_left.getMat();
    cv::Mat view = left_view.getMat();
    // For example, a disparity 512 wide with a view 1024 wide gives 0.5, which halves the
    // left-right threshold to 12.
    resizeFactor = left.size() == view.size() ? 1.0f : static_cast<float>(left.cols) / view.cols;
    // An explicit ROI wins; otherwise the offsets apply, and all four are 0 after initialize,
    // giving the whole image.
    validRoi = ROI.area() != 0 ? ROI
                               : cv::Rect(leftOffset, topOffset, left.cols - leftOffset - rightOffset,
                                          left.rows - topOffset - bottomOffset);
    // The confidence path needs a right disparity of the same size, in CV_16S.
    if (useConfidence) {
        if (!(!disparity_map_right.empty() && (disparity_map_right.depth() == CV_16S) &&
              (disparity_map_right.channels() == 1)))
            failCheck(
                "!disparity_map_right.empty() && (disparity_map_right.depth() == CV_16S) && "
                "(disparity_map_right.channels() == 1)",
                165);
        if (!(disparity_map_left.cols() == disparity_map_right.cols()))
            failCheck("(disparity_map_left.cols() == disparity_map_right.cols())", 166);
        if (!(disparity_map_left.rows() == disparity_map_right.rows()))
            failCheck("(disparity_map_left.rows() == disparity_map_right.rows())", 167);
        buildConfidenceMap(left, disparity_map_right.getMat());
    }

    cv::Mat disp = left, conf = confidenceMap;
    cv::Rect roi = validRoi;
    // Disparity values count pixels of the disparity's own width, so upsampling also scales them
    // by xr: at xr 2, 10 pixels become 20. The valid region is scaled and truncated.
    if (left.size() != view.size()) {
        const float xr = static_cast<float>(view.cols) / left.cols;
        const float yr = static_cast<float>(view.rows) / left.rows;
        cv::resize(left, disp, view.size(), 0, 0, cv::INTER_LINEAR);
        disp.convertTo(disp, disp.type(), xr);
        if (useConfidence)
            cv::resize(confidenceMap, conf, view.size(), 0, 0, cv::INTER_LINEAR);
        roi = cv::Rect(int(validRoi.x * xr), int(validRoi.y * yr), int(validRoi.width * xr), int(validRoi.height * yr));
    }

    filtered_disparity_map.create(disp.size(), disp.type());
    cv::Mat out = filtered_disparity_map.getMat();
    // Outside roi the fill is 16*(minDisparity-1), which is -16 with minDisparity 0: one pixel
    // below the smallest disparity.
    out.setTo(16 * (minDisparity - 1));
    if (useConfidence) {
        cv::Mat d, c;
        disp(roi).convertTo(d, CV_32F);
        // The weighted disparity and the confidence are smoothed by the same smoother: lambda,
        // sigmaColor, attenuation 0.25 and 3 iterations.
        cv::multiply(d, conf(roi), d);
        cv::Ptr<cv::ximgproc::FastGlobalSmootherFilter> fgs =
            cv::ximgproc::createFastGlobalSmootherFilter(view(roi), lambda, sigmaColor, 0.25, 3);
        fgs->filter(d, d);
        fgs->filter(conf(roi), c);
        // Dividing by the smoothed confidence undoes the weighting.
        divideByWeight(d, c, d);
        cv::Mat region = out(roi);
        // Rounds and saturates to CV_16S, writing through region into out's roi.
        d.convertTo(region, CV_16S);
    } else {
        cv::Mat result;
        // Without confidence, the disparity itself is smoothed directly.
        cv::ximgproc::fastGlobalSmootherFilter(view(roi), disp(roi), result, lambda, sigmaColor, 0.25, 3);
        result.copyTo(out(roi));
    }
}

}  // namespace tarsin
