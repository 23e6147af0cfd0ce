#pragma once
// Rectified pairs with a known constant disparity: a smooth random texture,
// the second eye seeing every point d pixels further left.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace stereo_test {

// first(x) = texture(x), second(x) = texture(x + d): first eye's pixel x is
// the second eye's x - d.
inline void makeShiftedPair(int width, int height, int d, cv::Mat& first, cv::Mat& second, unsigned seed = 7)
{
    cv::RNG rng(seed);
    cv::Mat coarse((height + 3) / 4 + 1, (width + d + 3) / 4 + 1, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat texture;
    cv::resize(coarse, texture, cv::Size(coarse.cols * 4, coarse.rows * 4), 0, 0, cv::INTER_CUBIC);
    first = texture(cv::Rect(0, 0, width, height)).clone();
    second = texture(cv::Rect(d, 0, width, height)).clone();
}

// The same with a shift of twiceD / 2 pixels: drawn at twice the size and
// averaged down, so half-pixel shifts are exact.
inline void makeHalfPixelShiftedPair(int width, int height, int twiceD, cv::Mat& first, cv::Mat& second,
                                     unsigned seed = 7)
{
    cv::Mat a, b;
    makeShiftedPair(2 * width, 2 * height, twiceD, a, b, seed);
    cv::resize(a, first, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::resize(b, second, cv::Size(width, height), 0, 0, cv::INTER_AREA);
}

// A near object in front of a far background: the background shifted by
// backgroundShift, the object (a texture of its own, `object` in the first
// eye) by objectShift. Each eye sees a strip of the object the other does
// not: the first eye the object's last objectShift - backgroundShift columns.
inline void makeLayeredPair(int width, int height, int backgroundShift, cv::Rect object, int objectShift,
                            cv::Mat& first, cv::Mat& second)
{
    makeShiftedPair(width, height, backgroundShift, first, second, 7);
    cv::Mat texture, unused;
    makeShiftedPair(object.width, object.height, 0, texture, unused, 11);
    texture.copyTo(first(object));
    texture.copyTo(second(object - cv::Point(objectShift, 0)));
}

// Median of a CV_32F image over columns [margin, cols - margin).
inline float medianInterior(const cv::Mat& m, int margin)
{
    std::vector<float> v;
    for (int i = margin; i < m.rows - margin; ++i)
        for (int j = margin; j < m.cols - margin; ++j)
            v.push_back(m.at<float>(i, j));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Median of |m - d| over the interior.
inline float medianAbsError(const cv::Mat& m, float d, int margin)
{
    cv::Mat e = cv::abs(m - d);
    return medianInterior(e, margin);
}

}  // namespace stereo_test
