// The region mask grown from the top edge: the neighbour table, the colour
// test and the growth on hand-made label images, then the whole chain on a
// two-region picture.

#include "vision/superpixel_region_mask.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using namespace tarsin;

TEST(SuperpixelRegionMask, NeighbourSlots)
{
    SuperpixelStats stats;
    stats.adjacency = cv::Mat(3, SuperpixelStats::kNeighbourSlots, CV_32SC2, cv::Scalar(-1, 0));
    stats.addNeighbour(0, 7);
    EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(0, 0), cv::Vec2i(7, 0)) << "first contact counts 0";
    stats.addNeighbour(0, 7);
    stats.addNeighbour(0, 7);
    EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(0, 0), cv::Vec2i(7, 2));
    for (int t = 100; t < 111; ++t)  // eleven more distinct neighbours
        stats.addNeighbour(1, t);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(1, k), cv::Vec2i(100 + k, 0));
    stats.addNeighbour(1, 110);  // the eleventh is dropped again, nothing counted
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(1, k)[1], 0);
    const cv::Mat before = stats.adjacency.clone();
    stats.addNeighbour(3, 1);  // not below n
    stats.addNeighbour(-1, 1);
    EXPECT_EQ(cv::norm(before, stats.adjacency, cv::NORM_INF), 0);
}

// An 8 x 8 picture: top half one colour (superpixel 0), bottom half dark
// grey (superpixel 1).
void twoBands(const cv::Scalar& top, cv::Mat& image, cv::Mat& labels)
{
    image = cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 40, 40));
    image.rowRange(0, 4).setTo(top);
    labels = cv::Mat(8, 8, CV_32S, cv::Scalar(1));
    labels.rowRange(0, 4).setTo(0);
}

TEST(SuperpixelRegionMask, ColourTestAndGrowth)
{
    struct Case {
        const char* name;
        cv::Scalar top;  // BGR
        bool joins;
    };
    const Case cases[] = {
        {"white: unsaturated and bright", {230, 230, 230}, true},
        // Hue 217.5 degrees (109 in 8-bit HSV), saturation 204, value 200: only
        // the 210..220 degree test can take it, and only with hue in degrees.
        {"deep blue", {200, 100, 40}, true},
        // Hue 120 degrees, saturated: no test takes green.
        {"green", {40, 200, 40}, false},
        {"dark", {60, 60, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image, labels;
        twoBands(c.top, image, labels);
        SuperpixelStats stats;
        processSuperpixelCharacteristics(image, labels, 2, stats);
        ASSERT_EQ(stats.classes.size(), 3u);
        EXPECT_EQ(stats.classes[2], 1) << "the top node";
        EXPECT_EQ(stats.classes[1], 0) << "the dark bottom band";
        EXPECT_EQ(stats.classes[0], c.joins ? 1 : 0);
        EXPECT_TRUE(stats.candidates.empty());
        // Row 0 visits columns 0..6: the top node counted 0 + 6.
        EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(0, 0), cv::Vec2i(2, 6));
        // Superpixel 1 records 0 across its upper boundary (7 columns: 0 + 6).
        EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(1, 0), cv::Vec2i(0, 6));
        // The step across the boundary is measured from the row above it.
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        EXPECT_FLOAT_EQ(stats.edgeStrength.at<float>(1), std::abs(gray.at<uchar>(2, 0) - gray.at<uchar>(4, 0)));

        cv::Mat mask;
        maskFromClasses(image, labels, stats, mask, image.rows);
        EXPECT_EQ(cv::countNonZero(mask), c.joins ? 32 : 0);
        EXPECT_EQ(cv::countNonZero(mask.rowRange(4, 8)), 0);
    }
}

TEST(SuperpixelRegionMask, CandidatesNeedCountedContacts)
{
    // Superpixel 1 is one white pixel of the first row inside dark
    // superpixel 0: it holds the top node with count 0 (its only contact)
    // and 0 with count 1, so in / all = 0 and it stays a candidate.
    cv::Mat image(6, 8, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::Mat labels(6, 8, CV_32S, cv::Scalar(0));
    labels.at<int>(0, 3) = 1;
    image.at<cv::Vec3b>(0, 3) = cv::Vec3b(240, 240, 240);
    SuperpixelStats stats;
    processSuperpixelCharacteristics(image, labels, 2, stats);
    // (0, 2) is visited first and meets it on its right; then (0, 3) itself.
    EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(1, 0), cv::Vec2i(0, 1));
    EXPECT_EQ(stats.adjacency.at<cv::Vec2i>(1, 1), cv::Vec2i(2, 0));
    EXPECT_EQ(stats.classes[1], 2);
    EXPECT_EQ(stats.candidates, std::vector<int>{1});

    // A one-row image visits no pixel: nothing passes, the mask is 0.
    cv::Mat row(1, 8, CV_8UC3, cv::Scalar(255, 255, 255)), rowLabels(1, 8, CV_32S, cv::Scalar(0));
    SuperpixelStats one;
    processSuperpixelCharacteristics(row, rowLabels, 1, one);
    EXPECT_EQ(one.classes, (std::vector<int>{0, 1}));
    EXPECT_EQ(one.meanHsv.at<cv::Vec3f>(0), cv::Vec3f(0, 0, 0));
    cv::Mat mask;
    maskFromClasses(row, rowLabels, one, mask, 1);
    EXPECT_EQ(cv::countNonZero(mask), 0);
}

// 240 x 320: a smooth sky over the top 100 rows, textured dark ground below.
cv::Mat twoRegionPicture(const cv::Scalar& sky)
{
    cv::Mat image(240, 320, CV_8UC3);
    cv::Mat ground(140, 320, CV_8UC3);
    cv::RNG rng(5);
    rng.fill(ground, cv::RNG::UNIFORM, 0, 90);
    ground.copyTo(image.rowRange(100, 240));
    for (int r = 0; r < 100; ++r)  // a gentle gradient, as a real sky has
        image.row(r).setTo(sky - cv::Scalar::all(r / 10));
    return image;
}

TEST(SuperpixelRegionMask, TwoRegionPicture)
{
    struct Case {
        const char* name;
        cv::Scalar sky;
    };
    for (const Case& c : {Case{"white sky", {235, 235, 235}}, Case{"deep blue sky", {200, 100, 40}}}) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = twoRegionPicture(c.sky);
        cv::Mat mask;
        const std::string said = test_support::logOf([&] { generateRegionMask(image, mask); });
        for (const char* stage : {"seeds", "process_charac", "generate_mask", "filter_mask"})
            EXPECT_NE(said.find(std::string("[cpu timer] ") + stage + " "), std::string::npos) << stage;
        ASSERT_EQ(mask.type(), CV_8UC1);
        ASSERT_EQ(mask.size(), image.size());
        const double sky = cv::mean(mask.rowRange(0, 96))[0];
        const double ground = cv::mean(mask.rowRange(104, 240))[0];
        std::printf("%s: mask mean %.1f over the sky, %.1f over the ground\n", c.name, sky, ground);
        EXPECT_GT(sky, 240);
        EXPECT_LT(ground, 10);
    }
    cv::Mat untouched(2, 2, CV_8UC1, cv::Scalar(9));
    generateRegionMask(cv::Mat(), untouched);
    EXPECT_EQ(untouched.at<uchar>(0, 0), 9) << "an empty image leaves the mask alone";
}

}  // namespace
