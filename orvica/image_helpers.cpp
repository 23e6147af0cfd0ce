/*
 * Converts depth images to 8-bit views and back, and finds the lit area and row edges that the
 * image-circle fit works on. Each per-pixel conversion goes through asFloat and mapElements to a
 * CV_32F image of the same size, and to8Bit then rounds, saturates and optionally triplicates the
 * result. imageCircleMask thresholds the lightness, and rowBoundaryPoints reads that mask.
 */
#include "orvica/image_helpers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarsin {

namespace {

// Returns a float image as it is, sharing its data, and converts any other depth to CV_32F without
// scaling; callers here only read the result.
cv::Mat asFloat(const cv::Mat& image)
{
    if (image.depth() == CV_32F)
        return image;
    cv::Mat out;
    image.convertTo(out, CV_32F);
    return out;
}

// Applies f to every element of a single-channel float image into a new one.
template <typename F>
cv::Mat mapElements(const cv::Mat& in, F f)
{
    cv::Mat out(in.size(), CV_32F);
    for (int i = 0; i < in.rows; ++i) {
        const float* src = in.ptr<float>(i);
        float* dst = out.ptr<float>(i);
        for (int j = 0; j < in.cols; ++j)
            dst[j] = f(src[j]);
    }
    return out;
}

cv::Mat to8Bit(const cv::Mat& values, int channels)
{
    cv::Mat merged = values;
    // Three identical planes give a grey image for consumers that expect colour; any other
    // channels value keeps one plane.
    if (channels == 3)
        cv::merge(std::vector<cv::Mat>{values, values, values}, merged);
    cv::Mat out;
    merged.convertTo(out, CV_8U);  // rounds and saturates
    return out;
}

}  // namespace

cv::Mat depthToLogImage(cv::Mat depth, int channels)
{
    const cv::Mat v = mapElements(asFloat(depth), [](float d) {
        // 70 (ln(d + 100) - ln 100), written so that 0 maps to exactly 0.
        const float x = 70.0f * std::log1p(d / 100.0f);
        return x > 0 ? x : 0.0f;  // negative and not-a-number (d < -100) give 0
    });
    return to8Bit(v, channels);
}

cv::Mat logImageToDepth(cv::Mat image)
{
    if (image.empty())
        return cv::Mat();
    if (image.channels() == 3)
        cv::extractChannel(image, image, 0);
    return mapElements(asFloat(image), [](float v) {
        // exp(v / 70 + ln 100) - 100, written so that 0 maps to exactly 0.
        const float d = 100.0f * std::expm1(v / 70.0f);
        return d < 0 ? 0.0f : d;
    });
}

cv::Mat inverseDepthImage(cv::Mat depth, float x)
{
    // x scales the brightness: with x = 2, a depth of 200 already reaches 255.
    const float scale = x * 25500.0f;
    const cv::Mat w = mapElements(asFloat(depth), [scale](float d) { return d > 0 ? scale / d : 0.0f; });
    return to8Bit(w, 3);
}

cv::Mat imageCircleMask(const cv::Mat& image, float factor)
{
    cv::Mat lab, lightness;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    cv::extractChannel(lab, lightness, 0);
    // The central rectangle starts at 40% of each side and spans 20% of it, so for 1920 x 1080 it
    // is 384 x 216 at (768, 432).
    const cv::Rect centre(static_cast<int>(0.4 * image.cols), static_cast<int>(0.4 * image.rows),
                          static_cast<int>(0.2 * image.cols), static_cast<int>(0.2 * image.rows));
    const double mean = cv::mean(lightness(centre))[0];
    cv::Mat mask;
    // THRESH_BINARY keeps only strictly greater values: with mean 120 and factor 0.5 the threshold
    // is 60, so lightness 61 gives 255 and 60 gives 0.
    cv::threshold(lightness, mask, static_cast<float>(factor * mean), 255, cv::THRESH_BINARY);
    return mask;
}

void rowBoundaryPoints(const cv::Mat& mask, cv::Mat& edges, std::vector<cv::Point>& points)
{
    edges = cv::Mat::zeros(mask.size(), CV_8UC1);
    for (int i = 0; i < mask.rows; ++i) {
        const uchar* row = mask.ptr<uchar>(i);
        const uchar* first = std::find_if(row, row + mask.cols, [](uchar v) { return v != 0; });
        if (first == row + mask.cols)
            continue;
        // Searching back from the right end always stops, at the latest at the lit pixel that
        // find_if already found.
        int last = mask.cols - 1;
        while (row[last] == 0)
            --last;
        for (int j : {static_cast<int>(first - row), last}) {
            edges.at<uchar>(i, j) = 255;
            points.emplace_back(j, i);
        }
    }
}

}  // namespace tarsin
