/*
 * Estimates a per-block integer motion field from image1 to image2. hierarchicalBlockMatch starts
 * blockMatchLevel at level 0, which recurses on pyramid-reduced copies down to the coarsest level,
 * scales that coarser field up to its own grid and hands it to matchBlocksSsd. matchBlocks, shared
 * with the SAD variant, searches a (2R+1) x (2R+1) window of image2 around each cell's current
 * displacement and keeps the cheapest offset. The field is the state passed between levels: each
 * level's result is the starting guess of the next finer one.
 */
#include "vision/block_matching.h"

#include "vision/image_utils.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace tarsin {

namespace {

// Entry for a level, clamped to the last one: blockSizes {16, 8} at level 3 gives 8. The list must
// hold at least one entry, which the callers check.
int entryAt(const std::vector<int>& list, int level)
{
    return list[std::min<size_t>(static_cast<size_t>(level), list.size() - 1)];
}

double ssd(const cv::Mat& a, const cv::Mat& b, cv::Mat& diff)
{
    cv::absdiff(a, b, diff);
    // Squared in float so that 8-bit differences up to 255 do not saturate when multiplied.
    diff.convertTo(diff, CV_32F);
    diff = diff.mul(diff);
    const cv::Scalar s = cv::sum(diff);
    // All four channel sums are added, so every channel of a colour image counts.
    return static_cast<float>(s[0] + s[1] + s[2] + s[3]);
}

double sad(const cv::Mat& a, const cv::Mat& b, cv::Mat& diff)
{
    cv::absdiff(a, b, diff);
    const cv::Scalar s = cv::sum(diff);
    return s[0] + s[1] + s[2] + s[3];
}

template <typename Cost>
void matchBlocks(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int B, int R, int gw, int gh, Cost cost)
{
    // A field of the wrong type or too small for the grid is replaced by zeros; a larger one is
    // kept and only its first gh x gw cells are refined.
    if (field.cols < gw || field.rows < gh || field.type() != CV_16SC2)
        field = cv::Mat::zeros(gh, gw, CV_16SC2);
    cv::Mat block1, block2, diff;
    for (int i = 0; i < gh; ++i) {
        for (int g = 0; g < gw; ++g) {
            cropWithFill(image1, cv::Rect(g * B, i * B, B, B), block1, cv::Scalar::all(0));
            cv::Vec2s& cell = field.at<cv::Vec2s>(i, g);
            const int dx0 = cell[0];
            const int dy0 = cell[1];
            double best = std::numeric_limits<double>::infinity();
            int bestK = 0, bestJ = 0;
            // any lets the first candidate win even when its cost is infinite, so every searched
            // cell receives a displacement.
            bool any = false;
            // Vertical offsets run -R..R like the horizontal ones: a window
            // one row short upward would bias every field upward.
            for (int k = -R; k <= R; ++k) {
                for (int j = -R; j <= R; ++j) {
                    // The window is centred on the cell's previous displacement; parts outside
                    // image2 are zeros, so blocks near the edge pay for the padding.
                    cropWithFill(image2, cv::Rect(g * B + dx0 + k, i * B + dy0 + j, B, B), block2, cv::Scalar::all(0));
                    const double c = cost(block1, block2, diff);
                    // Strict < keeps the earliest candidate on ties.
                    if (!any || c < best) {
                        best = c;
                        bestK = k;
                        bestJ = j;
                        any = true;
                    }
                }
            }
            if (any)
                cell = cv::Vec2s(cv::saturate_cast<short>(dx0 + bestK), cv::saturate_cast<short>(dy0 + bestJ));
        }
    }
}

}  // namespace

void hierarchicalBlockMatch(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, BlockMatchParams params)
{
    field = cv::Mat::zeros(image1.size(), CV_16SC2);
    if (!params.blockSizes.empty() && !params.searchRadii.empty())
        blockMatchLevel(image1, image2, field, 0, params);
}

void blockMatchLevel(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int level, BlockMatchParams params)
{
    if (level < 0 || level >= params.levels || params.blockSizes.empty() || params.searchRadii.empty())
        return;
    const int B = entryAt(params.blockSizes, level);
    const int R = entryAt(params.searchRadii, level);
    if (B <= 0)
        return;
    // ceil counts a partial last block: 100 columns with B = 16 give 7 cells.
    const int gw = static_cast<int>(std::ceil(static_cast<float>(image1.cols) / B));
    const int gh = static_cast<int>(std::ceil(static_cast<float>(image1.rows) / B));
    // The coarsest level has no coarser guess and searches around zero.
    if (level == params.levels - 1) {
        field = cv::Mat::zeros(gh, gw, CV_16SC2);
    } else {
        cv::Mat reduced1, reduced2;
        cv::pyrDown(image1, reduced1);
        cv::pyrDown(image2, reduced2);
        // pyrDown halves each side, rounding up; any R other than 1 reduces twice.
        if (R != 1) {
            cv::pyrDown(reduced1, reduced1);
            cv::pyrDown(reduced2, reduced2);
        }
        cv::Mat coarse;
        blockMatchLevel(reduced1, reduced2, coarse, level + 1, params);
        // ratio converts coarse displacements to this level's pixels: 640 columns reduced twice to
        // 160 give 4, so a coarse (2, -1) becomes (8, -4) before resize spreads the coarse grid
        // over gw x gh cells by linear interpolation.
        const float ratio = static_cast<float>(image1.cols) / static_cast<float>(reduced1.cols);
        // The deeper call leaves coarse empty when it returns early, for example on a non-positive
        // block size at that level.
        if (coarse.empty()) {
            field = cv::Mat::zeros(gh, gw, CV_16SC2);
        } else {
            coarse.convertTo(coarse, CV_16SC2, ratio);
            cv::resize(coarse, field, cv::Size(gw, gh), 0, 0, cv::INTER_LINEAR);
        }
    }
    matchBlocksSsd(image1, image2, field, B, R);
}

void matchBlocksSsd(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int B, int R)
{
    if (B <= 0)
        return;
    const int gw = static_cast<int>(std::ceil(static_cast<float>(image1.cols) / B));
    const int gh = static_cast<int>(std::ceil(static_cast<float>(image1.rows) / B));
    matchBlocks(image1, image2, field, B, R, gw, gh, ssd);
}

void matchBlocksSad(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int B, int R)
{
    if (B <= 0)
        return;
    matchBlocks(image1, image2, field, B, R, image1.cols / B, image1.rows / B, sad);
}

}  // namespace tarsin
