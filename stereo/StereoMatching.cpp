// The three matching methods of the depth engine on its two rectified views.

#include "stereo/BilateralGrid.h"
#include "stereo/BilateralStereoMatcher.h"
#include "stereo/MobStereo.h"
#include "stereo/fast_bilateral_solver.h"
#include "base/PerFrameLog.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/stereo.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace tarsin {

namespace {

// Nested phase timer; each phase prints "[Time elapsed] [name] <ms> ms".
class PhaseTimer {
public:
    // Pushes a start time onto a stack: each stop closes the most recent start, so phases must
    // nest like brackets and each stop needs an earlier, still-open start.
    void start() { m_starts.push_back(std::chrono::steady_clock::now()); }
    void stop(const char* phase)
    {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_starts.back()).count();
        // The entry is popped only after it is read, so an enclosing phase's start becomes back()
        // again for its own stop.
        m_starts.pop_back();
        VLOG(kPerFrameLogLevel) << "[Time elapsed] "
                                << "[" << phase << "]"
                                << " " << ms << " ms";
    }

private:
    std::vector<std::chrono::steady_clock::time_point> m_starts;
};

// Popcount of every byte value, for example 0xB5 gives 5. The lambda in the static initialiser
// builds the table once, on first use, and every caller shares it.
const std::array<unsigned char, 256>& bitCounts()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<unsigned char>(__builtin_popcount(i));
        return t;
    }();
    return table;
}

// Hamming distance of the low four bits only, so a cost lies in 0..4. For example, a=0x1F and
// b=0x03 give 0xF^0x3=0xC, a cost of 2.
inline int nibbleCost(int a, int b)
{
    return bitCounts()[static_cast<unsigned>((a & 0xf) ^ (b & 0xf))];
}

}  // namespace

// Sum of the four byte popcounts, so the result lies in 0..32.
int hammingWeight32(const unsigned char bytes[4])
{
    const auto& t = bitCounts();
    return t[bytes[0]] + t[bytes[1]] + t[bytes[2]] + t[bytes[3]];
}

// Keeps bits 0..3 only, for example 0x2B gives 11.
void lowNibble(int value, int& out)
{
    out = value & 0xf;
}

// Fills one 8-bit cost image per disparity for each eye. The census codes come from the Lab
// lightness of both rectified views, and each cost is the nibbleCost of the two codes that a
// disparity pairs up. rectified[0] and rectified[1] must have one size.
void MobStereo::buildCensusCosts()
{
    gray.resize(2);
    census.resize(2);
    PhaseTimer timer;
    timer.start();
    for (int k = 0; k < 2; ++k) {
        cv::Mat lab;
        cv::cvtColor(rectified[k], lab, cv::COLOR_BGR2Lab);
        std::vector<cv::Mat> channels;
        cv::split(lab, channels);
        channels[0].copyTo(gray[k]);
        if (census[k].type() != CV_32S || census[k].size() != gray[k].size())
            census[k].create(gray[k].size(), CV_32S);
    }
    timer.stop("lab");
    timer.start();
    // 7x7 census window, both views transformed in one call, and the codes land in the CV_32S
    // buffers.
    cv::stereo::symetricCensusTransform(gray[0], gray[1], 7, census[0], census[1], cv::stereo::CV_MODIFIED_CS_CENSUS);
    timer.stop("census");
    timer.start();
    const int rows = gray[0].rows, cols = gray[0].cols;
    // The engine's cost images come from init for the census method; a caller
    // that skipped init gets them made here at the view's size.
    if (static_cast<int>(costLeft.size()) != numDisparities)
        costLeft.assign(std::max(numDisparities, 0), cv::Mat());
    if (static_cast<int>(costRight.size()) != numDisparities)
        costRight.assign(std::max(numDisparities, 0), cv::Mat());
    // create reallocates only when size or type differ, so repeated calls at one view size keep
    // the same cost buffers.
    for (int d = 0; d < numDisparities; ++d) {
        costLeft[d].create(rows, cols, CV_8U);
        costRight[d].create(rows, cols, CV_8U);
    }
    cv::parallel_for_(cv::Range(0, numDisparities), [&](const cv::Range& labels) {
        for (int d = labels.start; d < labels.end; ++d) {
            for (int j = 0; j < rows; ++j) {
                const int* c0 = census[0].ptr<int>(j);
                const int* c1 = census[1].ptr<int>(j);
                uchar* l = costLeft[d].ptr<uchar>(j);
                uchar* r = costRight[d].ptr<uchar>(j);
                for (int x = 0; x < cols; ++x) {
                    // costLeft[d] pairs first-eye x with second-eye x-d, and costRight[d] pairs
                    // second-eye x with first-eye x+d, as the disparity convention says. A column
                    // whose partner falls outside gets 4, the largest nibble cost: at d=10, for
                    // example, the first ten columns of costLeft.
                    l[x] = static_cast<uchar>(x - d >= 0 ? nibbleCost(c0[x], c1[x - d]) : 4);
                    r[x] = static_cast<uchar>(x + d < cols ? nibbleCost(c1[x], c0[x + d]) : 4);
                }
            }
        }
    });
    timer.stop("build");
}

// Each label is the disparity with the lowest cost. The scan starts at d=1, so label 0 is left
// only when there are fewer than two disparities, and ties keep the smaller d because of the
// strict <. labels must already be CV_8U at the cost images' size.
void MobStereo::winnerTakeAll(std::vector<cv::Mat> costs, cv::Mat& labels)
{
    const int n = numDisparities;
    for (int i = 0; i < labels.rows; ++i) {
        uchar* out = labels.ptr<uchar>(i);
        for (int j = 0; j < labels.cols; ++j) {
            int best = 0;
            double bestValue = 1e10;
            if (n >= 2) {
                for (int d = 1; d < n; ++d) {
                    const double v = costs[d].at<uchar>(i, j);
                    if (v < bestValue) {
                        bestValue = v;
                        best = d;
                    }
                }
            }
            out[j] = static_cast<uchar>(best);
        }
    }
}

void MobStereo::calc_depth_census()
{
    // Only the census method builds costs here; with any other method the cost images already held
    // are used as they are.
    if (param && param->method == 0)
        buildCensusCosts();
    cv::Mat first(rectified[0].size(), CV_8U), second(rectified[1].size(), CV_8U);
    winnerTakeAll(costLeft, first);
    winnerTakeAll(costRight, second);
    disparity.resize(2);
    // Both results are integer labels in CV_8U, unlike the CV_32F of the other two methods.
    disparity[0] = first;
    disparity[1] = second;
}

void MobStereo::calc_depth_sgbm(int both)
{
    gray.resize(2);
    disparity.resize(2);
    for (int k = 0; k < 2; ++k)
        cv::cvtColor(rectified[k], gray[k], cv::COLOR_BGR2GRAY);
    // The setters below override several of these arguments: speckle range becomes 0 and mode
    // becomes MODE_HH. The setters' values are the ones compute runs with.
    cv::Ptr<cv::stereo::StereoBinarySGBM> sgbm = cv::stereo::StereoBinarySGBM::create(
        0, numDisparities, 9, 100, 1000, 1, 0, 5, 400, 200, cv::stereo::StereoBinarySGBM::MODE_SGBM);
    sgbm->setP1(100);
    sgbm->setP2(1000);
    sgbm->setMinDisparity(0);
    sgbm->setUniquenessRatio(5);
    sgbm->setSpeckleWindowSize(400);
    sgbm->setSpeckleRange(0);
    sgbm->setDisp12MaxDiff(1);
    sgbm->setBinaryKernelType(cv::stereo::CV_MODIFIED_CENSUS_TRANSFORM);
    sgbm->setSpekleRemovalTechnique(cv::stereo::CV_SPECKLE_REMOVAL_AVG_ALGORITHM);
    sgbm->setSubPixelInterpolationMethod(cv::stereo::CV_SIMETRICV_INTERPOLATION);
    sgbm->setMode(cv::stereo::StereoBinarySGBM::MODE_HH);

    cv::Mat raw;
    sgbm->compute(gray[0], gray[1], raw);
    // compute returns fixed point with four fractional bits, so 0.0625 turns a raw 160 into 10.0
    // pixels.
    raw.convertTo(disparity[0], CV_32F, 0.0625);
    const int edge = std::min(16, disparity[0].cols);
    // Sixteen border columns on each side are zeroed, and only in the first eye's disparity.
    disparity[0].colRange(0, edge).setTo(0);
    disparity[0].colRange(disparity[0].cols - edge, disparity[0].cols).setTo(0);
    if (both == 1) {
        cv::Mat f0, f1, flipped;
        // Makes the second eye the reference: mirroring both views and swapping them turns its
        // rightward search into the usual leftward one. Second-eye x matching first-eye x+d
        // becomes mirrored column cols-1-x matching cols-1-x-d, and flipping back puts the
        // positive d at x.
        cv::flip(gray[0], f0, 1);
        cv::flip(gray[1], f1, 1);
        sgbm->compute(f1, f0, flipped);
        cv::flip(flipped, flipped, 1);
        flipped.convertTo(disparity[1], CV_32F, 0.0625);
    } else {
        disparity[1].release();
    }
}

void MobStereo::calc_depth_fast_bilateral(int both)
{
    // 65 labels from -56 to 8; the matcher counts a first-eye disparity as negative.
    const int minDisparity = -56, maxDisparity = 8;
    cv::Mat views[2];
    for (int k = 0; k < 2; ++k)
        cv::cvtColor(rectified[k], views[k], cv::COLOR_BGR2GRAY);
    BilateralGrid grid;
    grid.construct(rectified[0]);
    BilateralStereoMatcher matcher;
    matcher.param = {minDisparity, maxDisparity, 4, 0};
    matcher.match(views);
    std::vector<int> loss;
    matcher.computeDataLoss(grid, loss);

    cv::Mat L, V;
    // Shifting by 56 turns lower bounds into label indices 0..64.
    matcher.lowerBound.convertTo(L, CV_32F, 1.0, -minDisparity);
    // Scales the 0/255 mask to weights 0/1.
    matcher.validMask.convertTo(V, CV_32F, 0.003921568859368563);
    // Normalised convolution in the grid: the valid lower bounds are averaged with their
    // neighbours, weighted by validity.
    const cv::Mat num = grid.filter(L.mul(V));
    const cv::Mat den = grid.filter(V);
    cv::Mat initial;
    cv::divide(num, den, initial);
    // Vertices without a single valid neighbour have 0 / 0: start them at the
    // middle of the label range instead of NaN, which Ceres cannot evaluate.
    cv::patchNaNs(initial, (maxDisparity - minDisparity) / 2.0);

    fast_bilateral_solver solver;
    // The solution is in label indices 0..64; adding -56 maps it back to signed disparity.
    cv::Mat S = solver.solve(initial, grid, loss, maxDisparity - minDisparity + 1, 0.2f);
    S += static_cast<float>(minDisparity);
    disparity.resize(2);
    // Negated and clamped so the first eye's disparity is positive. Label 16, for example, becomes
    // -40 and then 40; labels above 56 (positive matcher disparity) clamp to 0.
    disparity[0] = -S;
    cv::max(disparity[0], 0.f, disparity[0]);
    if (both == 1)
        disparityLeftToRight(disparity[0], disparity[1]);
    else
        disparity[1].release();
}

// Expects CV_32F. second starts as a fresh zero image, so columns that no disparity lands on stay
// 0. For example, j=100 with d=12.4 lands on x=88.
void MobStereo::disparityLeftToRight(const cv::Mat& first, cv::Mat& second)
{
    second = cv::Mat::zeros(first.size(), first.type());
    for (int i = 0; i < first.rows; ++i) {
        const float* f = first.ptr<float>(i);
        float* s = second.ptr<float>(i);
        for (int j = 0; j < first.cols; ++j) {
            const int x = j - static_cast<int>(std::round(f[j]));
            // Targets outside the row are dropped.
            if (x >= 0 && x < first.cols)
                s[x] = std::max(s[x], f[j]);
        }
    }
}

}  // namespace tarsin
