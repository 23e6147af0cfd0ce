/*
 * Finds the superpixels of an image that belong to a top-connected region and turns them into a
 * mask. generateRegionMask runs SEEDS, then processSuperpixelCharacteristics, which gathers
 * per-superpixel colour, boundary and contact statistics into SuperpixelStats and grows the region
 * from the virtual top node. maskFromClasses then paints the grown superpixels, and the mask is
 * finally smoothed. The stats object is the only state between the stages, so classes must be
 * filled before the mask is made.
 */
#include "vision/superpixel_region_mask.h"

#include "base/StageTimer.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cstdlib>

namespace tarsin {

namespace {

// The colour test of a region candidate, on the 8-bit mean HSV. The hue
// bounds are degrees, as the upper bounds (230, 250) show: 8-bit HSV holds
// hue / 2 (0..179), so the hue is doubled before comparing. Compared as
// stored, 190 < h < 250 and 210 < h < 220 could never hold and deep blue
// would never join.
bool looksLikeRegion(const cv::Vec3f& hsv)
{
    const float h = 2.0f * hsv[0];
    const float s = hsv[1];
    const float v = hsv[2];
    // A mean HSV of (0, 0, 0), left for a superpixel with no counted pixel, fails every clause.
    return (s < 13 && v > 160) || (s < 25 && v > 204 && h > 190 && h < 250) ||
           (s < 128 && v > 150 && h > 80 && h < 230) || (v > 88 && h > 210 && h < 220);
}

}  // namespace

void SuperpixelStats::addNeighbour(int s, int t)
{
    // Only s is checked; t may be n, the virtual node, for which classes has room.
    if (s < 0 || s >= adjacency.rows)
        return;
    cv::Vec2i* slots = adjacency.ptr<cv::Vec2i>(s);
    for (int k = 0; k < kNeighbourSlots; ++k) {
        if (slots[k][0] == t) {
            ++slots[k][1];
            return;
        }
        if (slots[k][0] == -1) {
            slots[k] = cv::Vec2i(t, 0);
            return;
        }
    }
}

void processSuperpixelCharacteristics(const cv::Mat& image, const cv::Mat& labels, int n, SuperpixelStats& stats)
{
    cv::Mat hsv, gray;
    cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
    cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    if (image.rows < 1 || image.cols < 1 || n < 1)
        return;

    stats.meanHsv = cv::Mat::zeros(n, 1, CV_32FC3);
    stats.edgeStrength = cv::Mat::zeros(n, 1, CV_32F);
    stats.spare = cv::Mat::zeros(n, 1, CV_32F);
    // classes has n + 1 entries so index n, the virtual node, is looked up like a superpixel.
    stats.classes.assign(n + 1, 0);
    stats.classes[n] = 1;
    stats.candidates.clear();
    // Every slot starts as (-1, 0), the free marker at which addNeighbour and the growth loop
    // stop.
    stats.adjacency = cv::Mat(n, SuperpixelStats::kNeighbourSlots, CV_32SC2, cv::Scalar(-1, 0));
    std::vector<int> pixelCount(n, 0), boundaryCount(n, 0);
    std::vector<cv::Vec3d> hsvSum(n, cv::Vec3d(0, 0, 0));
    std::vector<double> edgeSum(n, 0.0);

    // Labels outside 0..n-1 (a foreign label image) are skipped rather than
    // written out of bounds.
    auto valid = [n](int label) { return label >= 0 && label < n; };
    // Pixels of the last row and column are only read as neighbours, never counted themselves.
    for (int i = 0; i + 1 < image.rows; ++i) {
        const int* row = labels.ptr<int>(i);
        const int* below = labels.ptr<int>(i + 1);
        for (int j = 0; j + 1 < image.cols; ++j) {
            const int P = row[j];
            if (!valid(P))
                continue;
            // Each top-row pixel is one contact with the virtual node; as the first contact counts
            // 0, a superpixel with 5 such pixels records 4.
            if (i == 0)
                stats.addNeighbour(P, n);
            ++pixelCount[P];
            const cv::Vec3b& c = hsv.at<cv::Vec3b>(i, j);
            hsvSum[P] += cv::Vec3d(c[0], c[1], c[2]);
            const int D = below[j];
            if (D != P && valid(D)) {
                // The step spans from one row above to one row below the boundary (row 0 at the
                // top) and is charged to D, the superpixel underneath.
                edgeSum[D] += std::abs(static_cast<int>(gray.at<uchar>(std::max(i - 1, 0), j)) -
                                       static_cast<int>(gray.at<uchar>(i + 1, j)));
                ++boundaryCount[D];
                // Vertical contacts are recorded only on the lower superpixel, toward the upper
                // one; horizontal ones are recorded both ways.
                stats.addNeighbour(D, P);
            }
            const int Q = row[j + 1];
            if (Q != P && valid(Q)) {
                stats.addNeighbour(P, Q);
                stats.addNeighbour(Q, P);
            }
        }
    }
    for (int s = 0; s < n; ++s) {
        // Superpixels with no counted pixel keep a zero mean; those without an upper boundary keep
        // zero edge strength, which passes the smoothness test.
        if (pixelCount[s] > 0)
            stats.meanHsv.at<cv::Vec3f>(s) = cv::Vec3f(hsvSum[s] / pixelCount[s]);
        if (boundaryCount[s] > 0)
            stats.edgeStrength.at<float>(s) = static_cast<float>(edgeSum[s] / boundaryCount[s]);
    }

    for (int s = 0; s < n; ++s) {
        if (!looksLikeRegion(stats.meanHsv.at<cv::Vec3f>(s)))
            continue;
        // A colour match also needs a smooth upper boundary or fewer than 400 pixels; anything
        // else stays 0 and never joins.
        if (stats.edgeStrength.at<float>(s) < 25 || pixelCount[s] < 400) {
            stats.classes[s] = 2;
            stats.candidates.push_back(s);
        }
    }

    // Passes repeat until one admits nobody. A candidate admitted early in a pass already counts
    // for later ones, so the result can depend on candidate order. Each pass that does not end the
    // loop removes at least one candidate, so the loop terminates.
    bool changed = true;
    while (!stats.candidates.empty() && changed) {
        changed = false;
        for (auto it = stats.candidates.begin(); it != stats.candidates.end();) {
            const int s = *it;
            const cv::Vec2i* slots = stats.adjacency.ptr<cv::Vec2i>(s);
            int in = 0, all = 0;
            for (int k = 0; k < SuperpixelStats::kNeighbourSlots && slots[k][0] != -1; ++k) {
                all += slots[k][1];
                if (stats.classes[slots[k][0]] == 1)
                    in += slots[k][1];
            }
            // Joins when region neighbours hold at least a tenth of its contact counts: 3 to the
            // top node and 20 to others give 3 / 23 = 0.13. A candidate whose counts are all 0
            // never joins.
            if (all > 0 && static_cast<float>(in) / static_cast<float>(all) >= 0.1f) {
                stats.classes[s] = 1;
                it = stats.candidates.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
}

void maskFromClasses(const cv::Mat& image, const cv::Mat& labels, const SuperpixelStats& stats, cv::Mat& mask, int rows)
{
    if (image.cols < 1)
        return;
    mask = cv::Mat::zeros(image.size(), CV_8UC1);
    // n comes from classes; an empty classes gives -1 and an all-zero mask.
    const int n = static_cast<int>(stats.classes.size()) - 1;
    // rows beyond the image are clamped; zero or negative rows leave the mask all zero.
    rows = std::min(rows, image.rows);
    for (int i = 0; i < rows; ++i) {
        const int* label = labels.ptr<int>(i);
        uchar* out = mask.ptr<uchar>(i);
        for (int j = 0; j < image.cols; ++j)
            if (label[j] >= 0 && label[j] < n && stats.classes[label[j]] == 1)
                out[j] = 255;
    }
}

void generateRegionMask(const cv::Mat& image, cv::Mat& mask)
{
    if (image.empty())
        return;
    const StageTimer seedsClock;
    cv::Ptr<cv::ximgproc::SuperpixelSEEDS> seeds =
        cv::ximgproc::createSuperpixelSEEDS(image.cols, image.rows, image.channels(), 2000, 15, 2, 5, true);
    // Four iterations over the image.
    seeds->iterate(image, 4);
    cv::Mat labels;
    seeds->getLabels(labels);
    const int n = seeds->getNumberOfSuperpixels();
    seedsClock.print("seeds");

    const StageTimer statsClock;
    SuperpixelStats stats;
    processSuperpixelCharacteristics(image, labels, n, stats);
    statsClock.print("process_charac");

    const StageTimer maskClock;
    maskFromClasses(image, labels, stats, mask, image.rows);
    maskClock.print("generate_mask");

    const StageTimer filterClock;
    // Guided by image, with lambda 8000, sigma_color 10, attenuation 0.25 and 3 iterations; the
    // mask is filtered in place and keeps its 8-bit type, so its borders take intermediate grey
    // levels.
    cv::ximgproc::fastGlobalSmootherFilter(image, mask, mask, 8000, 10, 0.25, 3);
    filterClock.print("filter_mask");
}

}  // namespace tarsin
