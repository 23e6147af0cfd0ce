#pragma once
// Drawing of point correspondences for inspection: over a 50 % blend of both
// images, or on a canvas of the two images side by side or stacked. Points of
// the first image are red circles, of the second green circles, joined by a
// line whose colour comes from a cv::RNG in its default state, so every call
// draws the same colour sequence. Pairs index (first list, second list).

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace tarsin {

using PointPairs = std::vector<std::pair<int, int>>;

// Images of equal size and type.
void drawPairsBlended(const cv::Mat& image1, const std::vector<cv::Point2f>& points1, const cv::Mat& image2,
                      const std::vector<cv::Point2f>& points2, const PointPairs& pairs, cv::Mat& out);
void drawPairsBlended(const cv::Mat& image1, const std::vector<std::pair<float, float>>& points1, const cv::Mat& image2,
                      const std::vector<std::pair<float, float>>& points2, const PointPairs& pairs, cv::Mat& out);
// Each match draws the pair (query, train).
void drawPairsBlended(const cv::Mat& image1, const std::vector<cv::Point2f>& points1, const cv::Mat& image2,
                      const std::vector<cv::Point2f>& points2, const std::vector<cv::DMatch>& matches, cv::Mat& out);

// The canvas is image 1 then image 2, beside it (horizontal) or below it;
// parts that neither image covers are black. With halves, the left half of
// image 1 and the right half of image 2 are drawn, and the second points are
// moved left by half of image 2's width. Image 2 takes image 1's type.
void drawPairsCanvas(const cv::Mat& image1, std::vector<cv::Point2f> points1, const cv::Mat& image2,
                     std::vector<cv::Point2f> points2, const PointPairs& pairs, cv::Mat& out, bool horizontal,
                     bool halves);
void drawPairsCanvas(const cv::Mat& image1, std::vector<cv::Point2f> points1, const cv::Mat& image2,
                     std::vector<cv::Point2f> points2, const std::vector<cv::DMatch>& matches, cv::Mat& out,
                     bool horizontal, bool halves);
void drawPairsCanvas(const cv::Mat& image1, const std::vector<cv::KeyPoint>& keypoints1, const cv::Mat& image2,
                     const std::vector<cv::KeyPoint>& keypoints2, const PointPairs& pairs, cv::Mat& out,
                     bool horizontal, bool halves);

}  // namespace tarsin
