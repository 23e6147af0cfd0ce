/*
 * Renders point correspondences onto an output image for visual inspection. Every public overload
 * turns its inputs into cv::Point2f lists and index pairs and ends in drawPairsBlended or the
 * PointPairs drawPairsCanvas. Those two prepare the background and pass drawPairs the offset at
 * which image 2's coordinates start. The blend averages two equal images in place, so its offset
 * is zero; the canvas places the images apart, so each second point is shifted by image 2's
 * position.
 */
#include "vision/match_drawing.h"

#include "vision/image_utils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace tarsin {

namespace {

const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kGreen(0, 255, 0);

cv::Point rounded(const cv::Point2f& p)
{
    // cvRound rounds each coordinate to the nearest integer.
    return cv::Point(cvRound(p.x), cvRound(p.y));
}

// Draws every pair onto out; second points are shifted by offset first.
void drawPairs(const std::vector<cv::Point2f>& points1, const std::vector<cv::Point2f>& points2,
               const PointPairs& pairs, const cv::Point2f& offset, cv::Mat& out)
{
    cv::RNG rng;
    for (const auto& [i, j] : pairs) {
        const cv::Scalar colour = randomColor(rng);
        // at throws std::out_of_range for a pair index outside its list, before anything of that
        // pair is drawn.
        const cv::Point p = rounded(points1.at(i));
        const cv::Point q = rounded(points2.at(j) + offset);
        cv::circle(out, p, 3, kRed, 1, cv::LINE_8);
        cv::circle(out, q, 3, kGreen, 1, cv::LINE_8);
        // The line is drawn last and passes over both circles.
        cv::line(out, p, q, colour, 1, cv::LINE_8);
    }
}

std::vector<cv::Point2f> toPoints(const std::vector<std::pair<float, float>>& xy)
{
    std::vector<cv::Point2f> out;
    out.reserve(xy.size());
    for (const auto& [x, y] : xy)
        out.emplace_back(x, y);
    return out;
}

std::vector<cv::Point2f> toPoints(const std::vector<cv::KeyPoint>& keypoints)
{
    std::vector<cv::Point2f> out;
    out.reserve(keypoints.size());
    for (const cv::KeyPoint& k : keypoints)
        out.push_back(k.pt);
    return out;
}

PointPairs toPairs(const std::vector<cv::DMatch>& matches)
{
    PointPairs out;
    out.reserve(matches.size());
    for (const cv::DMatch& m : matches)
        out.emplace_back(m.queryIdx, m.trainIdx);
    return out;
}

// image converted to the channel count and depth of type.
cv::Mat convertedTo(const cv::Mat& image, int type)
{
    // Same type: the returned header shares image's pixels, and writes to it reach the caller's
    // data.
    if (image.type() == type)
        return image;
    // out first shares image's data; cvtColor to another channel count and a depth-changing
    // convertTo write into new buffers, so image's own pixels are not written.
    cv::Mat out = image;
    const int channels = CV_MAT_CN(type);
    if (out.channels() != channels) {
        // convertTo keeps the channel count, and copying a mismatched image
        // into the canvas would silently reallocate the target instead.
        if (out.channels() == 1 && channels == 3)
            cv::cvtColor(out, out, cv::COLOR_GRAY2BGR);
        else if (out.channels() == 3 && channels == 1)
            cv::cvtColor(out, out, cv::COLOR_BGR2GRAY);
        else if (out.channels() == 4 && channels == 3)
            cv::cvtColor(out, out, cv::COLOR_BGRA2BGR);
        else if (out.channels() == 3 && channels == 4)
            cv::cvtColor(out, out, cv::COLOR_BGR2BGRA);
    }
    // Only the depth of type acts here, since convertTo keeps the channel count; 8-bit targets
    // saturate.
    out.convertTo(out, type, 1.0, 0.0);
    return out;
}

}  // namespace

void drawPairsBlended(const cv::Mat& image1, const std::vector<cv::Point2f>& points1, const cv::Mat& image2,
                      const std::vector<cv::Point2f>& points2, const PointPairs& pairs, cv::Mat& out)
{
    // out takes image1's size and type, each pixel the rounded mean of both images.
    cv::addWeighted(image1, 0.5, image2, 0.5, 0.0, out);
    // Zero offset: both point sets share the coordinates of the blend.
    drawPairs(points1, points2, pairs, cv::Point2f(0, 0), out);
}

void drawPairsBlended(const cv::Mat& image1, const std::vector<std::pair<float, float>>& points1, const cv::Mat& image2,
                      const std::vector<std::pair<float, float>>& points2, const PointPairs& pairs, cv::Mat& out)
{
    drawPairsBlended(image1, toPoints(points1), image2, toPoints(points2), pairs, out);
}

void drawPairsBlended(const cv::Mat& image1, const std::vector<cv::Point2f>& points1, const cv::Mat& image2,
                      const std::vector<cv::Point2f>& points2, const std::vector<cv::DMatch>& matches, cv::Mat& out)
{
    drawPairsBlended(image1, points1, image2, points2, toPairs(matches), out);
}

void drawPairsCanvas(const cv::Mat& image1, std::vector<cv::Point2f> points1, const cv::Mat& image2,
                     std::vector<cv::Point2f> points2, const PointPairs& pairs, cv::Mat& out, bool horizontal,
                     bool halves)
{
    cv::Mat a = image1;
    cv::Mat b = image2;
    // colRange returns views, so nothing is copied. With 101 columns, a takes columns 0..49 and b
    // columns 50..100, and second points move left by 50.
    if (halves) {
        a = image1.colRange(0, image1.cols / 2);
        b = image2.colRange(image2.cols / 2, image2.cols);
        for (cv::Point2f& q : points2)
            q.x -= static_cast<float>(image2.cols / 2);
    }
    // b is converted so both images fit one canvas type; a keeps image1's type.
    b = convertedTo(b, a.type());
    cv::Point2f offset;
    if (horizontal) {
        out.create(std::max(a.rows, b.rows), a.cols + b.cols, a.type());
        // offset is where image 2 starts on the canvas; drawPairs adds it to every second point.
        offset = cv::Point2f(static_cast<float>(a.cols), 0);
    } else {
        out.create(a.rows + b.rows, std::max(a.cols, b.cols), a.type());
        offset = cv::Point2f(0, static_cast<float>(a.rows));
    }
    // Where the images differ in size part of the canvas is covered by
    // neither; it must not show whatever the buffer held before.
    out.setTo(cv::Scalar::all(0));
    // Copying into an ROI of matching size and type writes into out rather than reallocating it.
    a.copyTo(out(cv::Rect(0, 0, a.cols, a.rows)));
    b.copyTo(out(cv::Rect(cvRound(offset.x), cvRound(offset.y), b.cols, b.rows)));
    drawPairs(points1, points2, pairs, offset, out);
}

void drawPairsCanvas(const cv::Mat& image1, std::vector<cv::Point2f> points1, const cv::Mat& image2,
                     std::vector<cv::Point2f> points2, const std::vector<cv::DMatch>& matches, cv::Mat& out,
                     bool horizontal, bool halves)
{
    // The point lists arrive by value, so moving them on avoids another copy.
    drawPairsCanvas(image1, std::move(points1), image2, std::move(points2), toPairs(matches), out, horizontal, halves);
}

void drawPairsCanvas(const cv::Mat& image1, const std::vector<cv::KeyPoint>& keypoints1, const cv::Mat& image2,
                     const std::vector<cv::KeyPoint>& keypoints2, const PointPairs& pairs, cv::Mat& out,
                     bool horizontal, bool halves)
{
    drawPairsCanvas(image1, toPoints(keypoints1), image2, toPoints(keypoints2), pairs, out, horizontal, halves);
}

}  // namespace tarsin
