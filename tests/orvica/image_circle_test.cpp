// The image circle of a synthetic fisheye frame, and the consensus fit on
// point sets whose circle is known.

#include "orvica/image_circle.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

using namespace tarsin;

// Two points per row (left and right edge) of a circle, rows from the top.
std::vector<cv::Point> rowEdges(cv::Point2f centre, float radius)
{
    std::vector<cv::Point> points;
    for (int y = static_cast<int>(std::ceil(centre.y - radius)); y <= static_cast<int>(std::floor(centre.y + radius));
         ++y) {
        const float half = std::sqrt(std::max(0.0f, radius * radius - (y - centre.y) * (y - centre.y)));
        points.emplace_back(cvRound(centre.x - half), y);
        points.emplace_back(cvRound(centre.x + half), y);
    }
    return points;
}

TEST(ImageCircle, FoundInASyntheticDisc)
{
    // A lit disc with a darker rim and sensor noise on a dark frame.
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(12, 12, 12));
    const cv::Point centre(322, 236);
    const int radius = 200;
    cv::circle(image, centre, radius, cv::Scalar(150, 160, 170), cv::FILLED, cv::LINE_8);
    cv::circle(image, centre, radius - 40, cv::Scalar(190, 200, 210), cv::FILLED, cv::LINE_8);
    cv::Mat noise(image.size(), CV_8UC3);
    cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 0, 10);
    image += noise;

    const ImageCircle found = findImageCircle(image, 0.5f, 1234);
    std::printf("circle (%.2f, %.2f) r %.2f\n", found.center_x, found.center_y, found.radius);
    EXPECT_NEAR(found.center_x, centre.x, 1.5);
    EXPECT_NEAR(found.center_y, centre.y, 1.5);
    EXPECT_NEAR(found.radius, radius, 1.5);

    // The same seed gives the same circle, to the bit.
    const ImageCircle again = findImageCircle(image, 0.5f, 1234);
    EXPECT_EQ(again.center_x, found.center_x);
    EXPECT_EQ(again.center_y, found.center_y);
    EXPECT_EQ(again.radius, found.radius);
    // Another seed tries other triples but finds the same disc.
    const ImageCircle other = findImageCircle(image, 0.5f, 99);
    EXPECT_NEAR(other.center_x, centre.x, 1.5);
    EXPECT_NEAR(other.radius, radius, 1.5);

    // A frame with one lit row gives two edge points: no triple, no circle.
    cv::Mat row(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    row.row(240).setTo(cv::Scalar(255, 255, 255));
    const ImageCircle none = findImageCircle(row, 0.5f);
    EXPECT_EQ(none.center_x, 0.0f);
    EXPECT_EQ(none.center_y, 0.0f);
    EXPECT_EQ(none.radius, 0.0f);
}

TEST(ImageCircle, FitOnKnownPoints)
{
    const std::vector<cv::Point> circle100 = rowEdges({150, 120}, 100);
    struct Case {
        const char* name;
        std::vector<cv::Point> points;
        float maxRadius;
        float cx, cy, r;  // expected; r 0 for none
    };
    std::vector<cv::Point> bigAndSmall = rowEdges({400, 400}, 300);  // more points
    const std::vector<cv::Point> small = rowEdges({400, 400}, 50);
    bigAndSmall.insert(bigAndSmall.end(), small.begin(), small.end());
    const Case cases[] = {
        {"radius 100", circle100, 640, 150, 120, 100},
        {"three points: no triple", {{0, 0}, {10, 0}, {5, 8}}, 640, 0, 0, 0},
        {"none", {}, 640, 0, 0, 0},
        {"the larger circle holds most points", bigAndSmall, 640, 400, 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint64_t seed : {1u, 2u, 3u}) {
            const ImageCircle fit = fitImageCircle(c.points, c.maxRadius, seed);
            EXPECT_NEAR(fit.center_x, c.cx, 1.0) << seed;
            EXPECT_NEAR(fit.center_y, c.cy, 1.0) << seed;
            EXPECT_NEAR(fit.radius, c.r, 1.0) << seed;
        }
    }
    // With a largest radius below it, the larger circle is never chosen,
    // though no smaller circle has as many points.
    for (uint64_t seed : {1u, 2u, 3u}) {
        const ImageCircle fit = fitImageCircle(bigAndSmall, 200, seed);
        EXPECT_GT(fit.radius, 0.0f);
        EXPECT_LE(fit.radius, 200.0f);
    }
}

}  // namespace
