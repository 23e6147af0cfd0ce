/*
 * For each pixel of the first of two 8-bit views, finds the smallest and largest disparity at
 * which its neighbourhood agrees with the second view, then turns those bounds into a per-vertex
 * data loss over a BilateralGrid. match compares intensity intervals for every disparity, ANDs the
 * result over a square window with the and* helpers, and fills lowerBound, upperBound and
 * validMask. computeDataLoss reads those bounds, so match must run first, on views the size of the
 * grid's image.
 */
#include "stereo/BilateralStereoMatcher.h"

#include "base/PerFrameLog.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <initializer_list>

namespace tarsin {

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000;
}

// Output is 1 where every in-range offset pixel along the row (horizontal) or column (vertical) is
// nonzero; an offset that falls outside the image is skipped, so border pixels are tested against
// fewer neighbours.
void andAlong(const cv::Mat& in, cv::Mat& out, std::initializer_list<int> offsets, bool horizontal)
{
    out.create(in.size(), CV_8U);
    const int rows = in.rows, cols = in.cols;
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            uchar* o = out.ptr<uchar>(i);
            std::fill(o, o + cols, uchar(1));
            for (int off : offsets) {
                if (horizontal) {
                    const uchar* src = in.ptr<uchar>(i);
                    // With 100 columns, offset -2 tests j from 2 on and offset 2 tests j up to 97.
                    const int from = std::max(0, -off), to = std::min(cols, cols - off);
                    for (int j = from; j < to; ++j)
                        o[j] &= src[j + off] != 0;
                } else {
                    if (i + off < 0 || i + off >= rows)
                        continue;
                    const uchar* src = in.ptr<uchar>(i + off);
                    for (int j = 0; j < cols; ++j)
                        o[j] &= src[j] != 0;
                }
            }
        }
    });
}

}  // namespace

void BilateralStereoMatcher::andHorizontal2(const cv::Mat& in, cv::Mat& out)
{
    andAlong(in, out, {-2, -1, 0, 1, 2}, true);
}
void BilateralStereoMatcher::andHorizontal5(const cv::Mat& in, cv::Mat& out)
{
    andAlong(in, out, {-5, 0, 5}, true);
}
void BilateralStereoMatcher::andHorizontal10(const cv::Mat& in, cv::Mat& out)
{
    andAlong(in, out, {-10, -5, 0, 5, 10}, true);
}
void BilateralStereoMatcher::andVertical2(const cv::Mat& in, cv::Mat& out)
{
    andAlong(in, out, {-2, -1, 0, 1, 2}, false);
}
void BilateralStereoMatcher::andVertical5(const cv::Mat& in, cv::Mat& out)
{
    andAlong(in, out, {-5, 0, 5}, false);
}
void BilateralStereoMatcher::andVertical10(const cv::Mat& in, cv::Mat& out)
{
    andAlong(in, out, {-10, -5, 0, 5, 10}, false);
}

void BilateralStereoMatcher::match(const cv::Mat views[2])
{
    const auto start = Clock::now();
    cv::Mat lo[2], hi[2];
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2));
    for (int i = 0; i < 2; ++i) {
        cv::Mat b;
        // A 2x2 mean, then its 2x2 minimum and maximum widened by margin, give each pixel an
        // intensity interval; on 8-bit data the subtract and add saturate at 0 and 255.
        cv::boxFilter(views[i], b, -1, cv::Size(2, 2), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::erode(b, lo[i], kernel);
        cv::dilate(b, hi[i], kernel);
        cv::subtract(lo[i], cv::Scalar(param.margin), lo[i]);
        cv::add(hi[i], cv::Scalar(param.margin), hi[i]);
    }
    const cv::Size size = views[0].size();
    lowerBound.create(size, CV_16S);
    upperBound.create(size, CV_16S);
    validMask.create(size, CV_8U);
    matchMap.create(size, CV_8U);
    for (auto& s : scratch)
        s.create(size, CV_8U);
    aggregated.create(size, CV_8U);
    // 32767 marks a pixel with no accepted disparity yet; -32767 lets the first std::max take any
    // disparity.
    lowerBound.setTo(32767);
    upperBound.setTo(-32767);

    const int cols = size.width;
    // Disparities ascend, so the first one accepted for a pixel is its smallest.
    for (int d = param.minDisparity; d <= param.maxDisparity; ++d) {
        cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
            for (int i = rows.start; i < rows.end; ++i) {
                const uchar* lo0 = lo[0].ptr<uchar>(i);
                const uchar* hi0 = hi[0].ptr<uchar>(i);
                const uchar* lo1 = lo[1].ptr<uchar>(i);
                const uchar* hi1 = hi[1].ptr<uchar>(i);
                uchar* m = matchMap.ptr<uchar>(i);
                for (int x = 0; x < cols; ++x) {
                    const int p = x + d;
                    // A partner outside the second view counts as a match, so a border pixel is
                    // not rejected for lack of one.
                    if (p < 0 || p >= cols) {
                        m[x] = 1;
                    } else {
                        m[x] = (hi0[x] < lo1[p] || hi1[p] < lo0[x]) ? 0 : 1;
                    }
                }
            }
        });
        // Composed windows: ±2 alone is 5 wide; ±2 then {-5, 0, 5} covers ±7; ±2 then steps of 5
        // out to ±10 covers ±12. So aggregation 0, 1 and any other value accept a disparity only
        // when a 5x5, 15x15 or 25x25 square all matches.
        switch (param.aggregation) {
        case 0:
            andHorizontal2(matchMap, scratch[0]);
            andVertical2(scratch[0], aggregated);
            break;
        case 1:
            andHorizontal2(matchMap, scratch[0]);
            andHorizontal5(scratch[0], scratch[1]);
            andVertical2(scratch[1], scratch[2]);
            andVertical5(scratch[2], aggregated);
            break;
        default:
            andHorizontal2(matchMap, scratch[0]);
            andHorizontal10(scratch[0], scratch[1]);
            andVertical2(scratch[1], scratch[2]);
            andVertical10(scratch[2], aggregated);
            break;
        }
        cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
            for (int i = rows.start; i < rows.end; ++i) {
                const uchar* a = aggregated.ptr<uchar>(i);
                short* lb = lowerBound.ptr<short>(i);
                short* ub = upperBound.ptr<short>(i);
                for (int x = 0; x < cols; ++x) {
                    if (!a[x])
                        continue;
                    if (lb[x] == 32767)
                        lb[x] = static_cast<short>(d);
                    // The accepted disparities between the two bounds need not form one unbroken
                    // run.
                    ub[x] = static_cast<short>(std::max<int>(ub[x], d));
                }
            }
        });
    }
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) {
            short* lb = lowerBound.ptr<short>(i);
            short* ub = upperBound.ptr<short>(i);
            uchar* v = validMask.ptr<uchar>(i);
            for (int x = 0; x < cols; ++x) {
                if (lb[x] != 32767) {
                    v[x] = 255;
                } else {
                    // No disparity survived: the bounds open to the full range and the pixel is
                    // marked 0, where valid pixels get 255.
                    lb[x] = static_cast<short>(param.minDisparity);
                    ub[x] = static_cast<short>(param.maxDisparity);
                    v[x] = 0;
                }
            }
        }
    });
    VLOG(kPerFrameLogLevel) << "stereo match: " << elapsedMs(start) << "ms";
}

void BilateralStereoMatcher::computeDataLoss(const BilateralGrid& grid, std::vector<int>& loss) const
{
    const auto start = Clock::now();
    // Label l stands for disparity minDisparity + l; loss holds L entries per vertex, vertex v at
    // offset L * v.
    const int L = param.maxDisparity - param.minDisparity + 1;
    loss.assign(static_cast<size_t>(grid.numVertices) * L, 0);
    const short* lower = lowerBound.ptr<short>();
    const short* upper = upperBound.ptr<short>();
    for (int v = 0; v < grid.numVertices; ++v) {
        int* row = loss.data() + static_cast<size_t>(L) * v;
        // Row v of the row-major splat lists the pixels of vertex v; p indexes the bound images as
        // one flat array, row by row.
        for (BilateralGrid::SparseMatrix::InnerIterator it(grid.splat, v); it; ++it) {
            const int p = it.col();
            const int w = static_cast<int>(it.value());
            const int u = upper[p] - param.minDisparity;
            const int l0 = lower[p] - param.minDisparity;
            // The penalty grows linearly outside a pixel's [lower, upper]: with minDisparity -4,
            // lower -2 and upper 1, labels 0 and 7 each cost 2 and labels 2 to 5 cost nothing. An
            // invalid pixel spans every label and adds nothing.
            for (int l = std::max(u + 1, 0); l < L; ++l)
                row[l] += w * (l - u);
            for (int l = 0; l < std::min(l0, L); ++l)
                row[l] += w * (l0 - l);
        }
    }
    VLOG(kPerFrameLogLevel) << "data loss: " << elapsedMs(start) << "ms";
}

}  // namespace tarsin
