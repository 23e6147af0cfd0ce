#pragma once
// Coarse-to-fine block matching between two images: one integer displacement
// per square block of image 1, searched in a small window of image 2, first on
// reduced copies of both images and then refined level by level.
//
// A block motion field is CV_16SC2 with one cell per block; cell (i, g)
// belongs to the block whose top-left pixel is (g B, i B); channel 0 is the
// horizontal, channel 1 the vertical displacement in pixels. Blocks reaching
// outside an image are padded with 0.

#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {

struct BlockMatchParams {
    // Block edge B and search radius R per level, level 0 (full resolution)
    // first; levels beyond a list use its last entry. R = 1 halves the images
    // for the next level, any other R quarters them.
    std::vector<int> blockSizes;
    std::vector<int> searchRadii;
    int levels = 1;
};

// field := a zero CV_16SC2 image of image1's size, then -- when both lists
// hold entries -- the field of level 0 (one cell per block). Images: 8-bit,
// equal size and type.
void hierarchicalBlockMatch(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, BlockMatchParams params);
// One level: the coarsest starts from zero, every other from the next
// coarser level's field scaled up, then refines with matchBlocksSsd.
void blockMatchLevel(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int level, BlockMatchParams params);
// Refines every cell of a ceil(cols / B) x ceil(rows / B) grid (a smaller
// field is replaced by zeros) by the smallest sum of squared differences over
// the offsets -R..R in both directions around its displacement; on a tie the
// first candidate (horizontal offset outer, vertical inner) wins.
void matchBlocksSsd(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int B, int R);
// The same with the sum of absolute differences over a floor(cols / B) x
// floor(rows / B) grid: pixels beyond the last whole block are not matched.
void matchBlocksSad(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& field, int B, int R);

}  // namespace tarsin
