#pragma once
// The region of an 8-bit BGR image that hangs from its top edge and looks
// bright and unsaturated or bluish and smooth (sky, ceiling): SEEDS
// superpixels, per-superpixel colour, edge and adjacency statistics, growth
// from a virtual node above the top edge, and a mask smoothed guided by the
// image. Stage timings go to standard output ("[cpu timer] ...").

#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {

// Statistics of a segmentation into n superpixels.
struct SuperpixelStats {
    static constexpr int kNeighbourSlots = 10;

    // Mean 8-bit HSV per superpixel (hue 0..179), n x 1 CV_32FC3.
    cv::Mat meanHsv;
    // Mean grey step across the superpixel's upper boundary, n x 1 CV_32F.
    cv::Mat edgeStrength;
    cv::Mat spare;  // n x 1 CV_32F zeros, unused
    // 0 outside the region, 2 candidate, 1 in the region; entry n is the
    // virtual node above the top edge, always 1.
    std::vector<int> classes;
    // Superpixels still waiting to join the region.
    std::vector<int> candidates;
    // n x kNeighbourSlots CV_32SC2 (neighbour index, count); index -1 is a free slot.
    cv::Mat adjacency;

    // Records t as a neighbour of s: a slot already holding t counts one
    // more; otherwise the first free slot takes (t, 0) -- the first contact
    // counts 0; with every slot taken by others t is dropped. Nothing for
    // s outside 0..n-1.
    void addNeighbour(int s, int t);
};

// mask: CV_8UC1 of the image's size, the region smoothed by a fast global
// smoother guided by the image. An empty image leaves mask untouched.
void generateRegionMask(const cv::Mat& image, cv::Mat& mask);

// Fills stats from the image and its CV_32S label image (n superpixels) and
// grows the region: classes, candidates and adjacency as above.
void processSuperpixelCharacteristics(const cv::Mat& image, const cv::Mat& labels, int n, SuperpixelStats& stats);

// mask := CV_8UC1 of the image's size, 0; then, over the first `rows` rows,
// 255 where the pixel's superpixel is in the region.
void maskFromClasses(const cv::Mat& image, const cv::Mat& labels, const SuperpixelStats& stats, cv::Mat& mask,
                     int rows);

}  // namespace tarsin
