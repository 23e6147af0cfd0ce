// Image and index helpers on tiny images: the depth views and their inverse,
// the image-circle mask, row boundaries and index sorting.

#include "orvica/image_helpers.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

TEST(DepthViews, LogAndInverseDepthTables)
{
    struct Case {
        float depth;
        int logByte;      // depthToLogImage
        float backAbout;  // logImageToDepth of that byte
        int inverseByte;  // inverseDepthImage with x = 1
    };
    const Case cases[] = {
        {0, 0, 0, 0},        {-5, 0, 0, 0},       {-1000, 0, 0, 0},  // below -100 the logarithm has no value
        {100, 49, 100, 255}, {200, 77, 200, 128}, {3693, 255, 3720, 7}, {1e6f, 255, 3720, 0},
    };
    cv::Mat depth(1, static_cast<int>(std::size(cases)), CV_32F);
    for (size_t i = 0; i < std::size(cases); ++i)
        depth.at<float>(0, static_cast<int>(i)) = cases[i].depth;
    cv::Mat depth64;
    depth.convertTo(depth64, CV_64F);

    for (const cv::Mat& input : {depth, depth64}) {
        const cv::Mat log1 = tarsin::depthToLogImage(input, 1);
        const cv::Mat log3 = tarsin::depthToLogImage(input, 3);
        const cv::Mat inverse = tarsin::inverseDepthImage(input, 1.0f);
        ASSERT_EQ(log1.type(), CV_8UC1);
        ASSERT_EQ(log3.type(), CV_8UC3);
        ASSERT_EQ(inverse.type(), CV_8UC3);
        const cv::Mat back1 = tarsin::logImageToDepth(log1);
        const cv::Mat back3 = tarsin::logImageToDepth(log3);
        ASSERT_EQ(back1.type(), CV_32FC1);
        ASSERT_EQ(back3.type(), CV_32FC1);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.depth);
            const int k = static_cast<int>(i);
            EXPECT_EQ(log1.at<uchar>(0, k), c.logByte);
            EXPECT_EQ(log3.at<cv::Vec3b>(0, k), cv::Vec3b::all(c.logByte));
            EXPECT_EQ(inverse.at<cv::Vec3b>(0, k), cv::Vec3b::all(c.inverseByte));
            // One 8-bit step is worth about 1.4 % of depth + 100.
            EXPECT_NEAR(back1.at<float>(0, k), c.backAbout, 0.008 * (c.backAbout + 100));
            EXPECT_EQ(back3.at<float>(0, k), back1.at<float>(0, k));
        }
    }
    EXPECT_EQ(tarsin::logImageToDepth(cv::Mat(1, 1, CV_8U, cv::Scalar(0))).at<float>(0, 0), 0.0f);
    EXPECT_NEAR(tarsin::logImageToDepth(cv::Mat(1, 1, CV_8U, cv::Scalar(255))).at<float>(0, 0), 3720, 1);
    EXPECT_TRUE(tarsin::logImageToDepth(cv::Mat()).empty());
    // The scale enters linearly: x = 2 and 400 give what x = 1 and 200 give.
    EXPECT_EQ(tarsin::inverseDepthImage(cv::Mat(1, 1, CV_32F, cv::Scalar(400)), 2.0f).at<cv::Vec3b>(0, 0),
              cv::Vec3b::all(128));
}

TEST(ImageCircleMask, BrighterThanAFractionOfTheCentre)
{
    // 10 x 10 grey image whose central 2 x 2 block (rows and columns 4, 5) has
    // lightness 100; the other pixels hold lightness values around 50.
    auto greyOfLightness = [](int l) {
        // Lab lightness of a grey is a monotonic function of its value; find the grey.
        for (int g = 0; g < 256; ++g) {
            cv::Mat px(1, 1, CV_8UC3, cv::Scalar::all(g)), lab;
            cv::cvtColor(px, lab, cv::COLOR_BGR2Lab);
            if (lab.at<cv::Vec3b>(0, 0)[0] >= l)
                return g;
        }
        return 255;
    };
    cv::Mat image(10, 10, CV_8UC3, cv::Scalar::all(0));
    image(cv::Rect(4, 4, 2, 2)).setTo(cv::Scalar::all(greyOfLightness(100)));
    const int lightness[] = {49, 50, 51, 52, 120};
    for (int j = 0; j < 5; ++j)
        image(cv::Rect(j, 0, 1, 1)).setTo(cv::Scalar::all(greyOfLightness(lightness[j])));
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    ASSERT_EQ(lab.at<cv::Vec3b>(4, 4)[0], 100);

    const cv::Mat mask = tarsin::imageCircleMask(image, 0.5f);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), image.size());
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            const int l = lab.at<cv::Vec3b>(i, j)[0];
            EXPECT_EQ(mask.at<uchar>(i, j), l > 50 ? 255 : 0) << i << "," << j << " L=" << l;
        }
    }
    EXPECT_EQ(mask.at<uchar>(0, 4), 255);
    EXPECT_EQ(mask.at<uchar>(5, 5), 255);
    EXPECT_EQ(mask.at<uchar>(9, 9), 0);
}

TEST(RowBoundaryPoints, LeftAndRightEdgePerRow)
{
    cv::Mat mask = cv::Mat::zeros(6, 24, CV_8UC1);
    mask(cv::Rect(10, 3, 11, 1)).setTo(1);  // row 3: columns 10..20
    mask.at<uchar>(1, 7) = 255;             // row 1: one pixel
    mask.at<uchar>(5, 0) = 9;               // row 5: the first and last columns
    mask.at<uchar>(5, 23) = 9;
    std::vector<cv::Point> points = {{-1, -1}};
    cv::Mat edges(2, 2, CV_32F);
    tarsin::rowBoundaryPoints(mask, edges, points);
    const std::vector<cv::Point> expected = {{-1, -1}, {7, 1}, {7, 1}, {10, 3}, {20, 3}, {0, 5}, {23, 5}};
    EXPECT_EQ(points, expected);
    ASSERT_EQ(edges.type(), CV_8UC1);
    ASSERT_EQ(edges.size(), mask.size());
    EXPECT_EQ(cv::countNonZero(edges), 5);
    for (const cv::Point& p : expected) {
        if (p.x >= 0) {
            EXPECT_EQ(edges.at<uchar>(p), 255);
        }
    }
}

}  // namespace
