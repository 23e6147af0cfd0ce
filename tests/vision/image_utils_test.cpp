// Small image helpers and the drawing of point pairs, on images small enough
// to state every expected pixel.

#include "vision/image_utils.h"
#include "vision/match_drawing.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using namespace tarsin;

TEST(ImageUtils, CropWithFillKeepsTheFillOutsideTheSource)
{
    // 3 x 3 image 1..9.
    const cv::Mat source = (cv::Mat_<uchar>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9);
    struct Case {
        const char* name;
        cv::Rect rect;
        cv::Mat expected;
    };
    const Case cases[] = {
        {"starts at (-2, -2)",
         {-2, -2, 4, 4},
         (cv::Mat_<uchar>(4, 4) << 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 4, 5)},
        {"inside", {1, 1, 2, 2}, (cv::Mat_<uchar>(2, 2) << 5, 6, 8, 9)},
        {"past the bottom-right corner", {2, 1, 3, 3}, (cv::Mat_<uchar>(3, 3) << 6, 0, 0, 9, 0, 0, 0, 0, 0)},
        {"wholly outside", {5, -4, 2, 2}, (cv::Mat_<uchar>(2, 2) << 0, 0, 0, 0)},
        {"larger than the source", {-1, 0, 5, 1}, (cv::Mat_<uchar>(1, 5) << 0, 1, 2, 3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat out(7, 7, CV_8UC1, cv::Scalar(77));  // a stale buffer must not show through
        // The fill is 0 in the expectations; draw with 0 and check the type too.
        cropWithFill(source, c.rect, out, cv::Scalar(0));
        ASSERT_EQ(out.type(), CV_8UC1);
        ASSERT_EQ(out.size(), c.expected.size());
        EXPECT_EQ(cv::countNonZero(out != c.expected), 0) << out;
    }
    // A colour fill on a three-channel source.
    cv::Mat colour(2, 2, CV_8UC3, cv::Scalar(10, 20, 30)), out;
    cropWithFill(colour, {1, 1, 2, 2}, out, cv::Scalar(1, 2, 3));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
}

TEST(ImageUtils, SampleBilinearTruncatesAndReflects)
{
    // I(r, c) = 10 c + 100 r on 4 columns x 3 rows.
    cv::Mat image(3, 4, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            image.at<float>(r, c) = 10.0f * c + 100.0f * r;
    struct Case {
        const char* name;
        cv::Point2f p;
        float expected;
    };
    const Case cases[] = {
        {"on a pixel", {2, 1}, 120},
        {"between pixels", {1.25f, 0.5f}, 62.5f},
        // x0 = 0 (toward zero), weights 1.5 and -0.5 on columns 0 and 1.
        {"(-0.5, 2): column 0 by truncation", {-0.5f, 2.0f}, 1.5f * 200 - 0.5f * 210},
        // x0 = 3, column 4 reflects to 2: 0.5 x 30 + 0.5 x 20.
        {"last column + 0.5 reflects to the one before", {3.5f, 0.0f}, 25},
        {"last row + 0.5 reflects", {0.0f, 2.5f}, 150},
        {"far outside stays inside by reflection", {-7.0f, 0.0f}, 10},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(sampleBilinear(image, c.p), c.expected) << c.name;

    cv::Mat one(1, 1, CV_32F, cv::Scalar(4.0f));
    EXPECT_FLOAT_EQ(sampleBilinear(one, {0.7f, -3.2f}), 4.0f) << "a single pixel";
    EXPECT_FLOAT_EQ(sampleBilinear(cv::Mat(), {0, 0}), 0.0f) << "empty";
}

TEST(ImageUtils, DistanceBlendWeights)
{
    // Distance to the nearest zero grows to the middle of a 1 x 9 strip.
    cv::Mat mask(1, 9, CV_8U, cv::Scalar(255));
    mask.at<uchar>(0, 0) = 0;
    mask.at<uchar>(0, 8) = 0;
    cv::Mat D;
    cv::distanceTransform(mask, D, cv::DIST_L2, 3, CV_32F);
    double m, n;
    cv::minMaxLoc(D, &m, &n);
    struct Case {
        double low, high, offset;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{0, 1, 0.5}, Case{0.25, 0.75, 0}, Case{0, 1, -0.2}}) {
        cv::Mat W;
        distanceBlendWeights(mask, W, c.low, c.high, c.offset);
        ASSERT_EQ(W.type(), CV_32F);
        const double lo = m + (n - m) * c.low, hi = m + (n - m) * c.high;
        for (int k = 0; k < 9; ++k) {
            const double expected = std::min(1.0, std::max(0.0, (D.at<float>(0, k) - lo) / (hi - lo) + c.offset));
            EXPECT_NEAR(W.at<float>(0, k), expected, 1e-6) << k << " offset " << c.offset;
        }
    }
    cv::Mat W;
    distanceBlendWeights(mask, W, 0, 1, 0);
    EXPECT_FLOAT_EQ(W.at<float>(0, 0), 0.0f);  // smallest distance
    EXPECT_FLOAT_EQ(W.at<float>(0, 4), 1.0f);  // largest distance
    distanceBlendWeights(mask, W, 0, 1, 0.5);
    EXPECT_FLOAT_EQ(W.at<float>(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(W.at<float>(0, 3), 1.0f);

    // Equal distances everywhere: the offset, not 0 / 0.
    distanceBlendWeights(cv::Mat(3, 3, CV_8U, cv::Scalar(0)), W, 0, 1, 0.25);
    EXPECT_EQ(cv::countNonZero(W != 0.25f), 0) << W;
}

TEST(ImageUtils, RandomColorDrawOrder)
{
    cv::RNG a(42), b(42);
    const cv::Scalar colour = randomColor(a);
    const int first = b.uniform(0, 255), second = b.uniform(0, 255), third = b.uniform(0, 255);
    EXPECT_EQ(colour, cv::Scalar(third, second, first, 0));
}

TEST(MatchDrawing, CanvasSizesPlacesAndBlackensUncoveredParts)
{
    const cv::Mat a(100, 50, CV_8UC3, cv::Scalar(200, 200, 200));
    const cv::Mat b(100, 60, CV_8UC1, cv::Scalar(90));  // converted to a's type
    const std::vector<cv::Point2f> P{{10, 20}};
    const std::vector<cv::Point2f> Q{{10, 20}};
    const PointPairs pairs{{0, 0}};

    struct Case {
        const char* name;
        cv::Mat second;
        bool horizontal;
        cv::Size canvas;     // columns x rows
        cv::Point drawnQ;    // where the second point lands
        cv::Rect uncovered;  // neither image covers it: black
    };
    const Case cases[] = {
        {"beside", b, true, {110, 100}, {60, 20}, {}},
        {"beside a shorter image",
         cv::Mat(40, 60, CV_8UC1, cv::Scalar(90)),
         true,
         {110, 100},
         {60, 20},
         {50, 40, 60, 60}},
        {"below a wider image", b, false, {60, 200}, {10, 120}, {50, 0, 10, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat out(c.canvas.height, c.canvas.width, CV_8UC3, cv::Scalar(7, 7, 7));  // stale
        drawPairsCanvas(a, P, c.second, Q, pairs, out, c.horizontal, false);
        ASSERT_EQ(out.size(), c.canvas);
        ASSERT_EQ(out.type(), CV_8UC3);
        // Green circle of radius 3 around the second point, red around the first.
        EXPECT_EQ(out.at<cv::Vec3b>(c.drawnQ.y, c.drawnQ.x + 3), cv::Vec3b(0, 255, 0));
        EXPECT_EQ(out.at<cv::Vec3b>(20, 10 - 3), cv::Vec3b(0, 0, 255));
        // The second image itself, grey 90 in three channels, away from the drawing.
        const cv::Point inside = c.horizontal ? cv::Point(105, 35) : cv::Point(55, 195);
        EXPECT_EQ(out.at<cv::Vec3b>(inside), cv::Vec3b(90, 90, 90));
        if (!c.uncovered.empty()) {
            cv::Mat grey;
            cv::cvtColor(out(c.uncovered), grey, cv::COLOR_BGR2GRAY);
            EXPECT_EQ(cv::countNonZero(grey), 0);
        }
    }

    // Halves: the left half of the first image and the right half of the
    // second; second points move left by half its width.
    cv::Mat left(10, 20, CV_8UC3, cv::Scalar(1, 1, 1)), right(10, 20, CV_8UC3, cv::Scalar(2, 2, 2));
    right.colRange(10, 20).setTo(cv::Scalar(3, 3, 3));
    cv::Mat out;
    drawPairsCanvas(left, std::vector<cv::Point2f>{}, right, std::vector<cv::Point2f>{}, PointPairs{}, out, true, true);
    ASSERT_EQ(out.size(), cv::Size(20, 10));
    EXPECT_EQ(out.at<cv::Vec3b>(5, 2), cv::Vec3b(1, 1, 1));
    EXPECT_EQ(out.at<cv::Vec3b>(5, 15), cv::Vec3b(3, 3, 3));
    drawPairsCanvas(left, std::vector<cv::Point2f>{{2, 5}}, right, std::vector<cv::Point2f>{{16, 5}},
                    PointPairs{{0, 0}}, out, true, true);
    EXPECT_EQ(out.at<cv::Vec3b>(5, 16 - 10 + 10 + 3), cv::Vec3b(0, 255, 0));
}

TEST(MatchDrawing, BlendedDrawsTheSameColoursEveryCall)
{
    const cv::Mat a(40, 40, CV_8UC3, cv::Scalar(100, 0, 0));
    const cv::Mat b(40, 40, CV_8UC3, cv::Scalar(0, 0, 100));
    const std::vector<cv::Point2f> P{{5, 5}, {30, 8}};
    const std::vector<cv::Point2f> Q{{20, 30}, {10, 35}};
    cv::Mat first, second, viaMatches, viaPairsOfFloats;
    drawPairsBlended(a, P, b, Q, PointPairs{{0, 0}, {1, 1}}, first);
    drawPairsBlended(a, P, b, Q, PointPairs{{0, 0}, {1, 1}}, second);
    drawPairsBlended(a, P, b, Q, std::vector<cv::DMatch>{{0, 0, 0.f}, {1, 1, 0.f}}, viaMatches);
    drawPairsBlended(a, std::vector<std::pair<float, float>>{{5, 5}, {30, 8}}, b,
                     std::vector<std::pair<float, float>>{{20, 30}, {10, 35}}, PointPairs{{0, 0}, {1, 1}},
                     viaPairsOfFloats);
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(first, viaMatches, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(first, viaPairsOfFloats, cv::NORM_INF), 0);
    EXPECT_EQ(first.at<cv::Vec3b>(39, 39), cv::Vec3b(50, 0, 50));  // the 50 % blend
    // The first line's colour is the first draw of a default generator.
    cv::RNG rng;
    const cv::Scalar colour = randomColor(rng);
    const cv::Vec3b lineColour(colour[0], colour[1], colour[2]);
    bool found = false;
    cv::LineIterator it(first, {5, 5}, {20, 30});
    for (int k = 0; k < it.count; ++k, ++it)
        found |= first.at<cv::Vec3b>(it.pos()) == lineColour;
    EXPECT_TRUE(found);
}

}  // namespace
