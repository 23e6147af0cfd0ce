// Block matching on image pairs whose motion is known: a textured pair moved
// by a whole-pixel shift, identical images and a uniform pair.

#include "vision/block_matching.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using namespace tarsin;

// A smooth textured BGR scene; first is a window of it, second the window
// moved by -shift, so that content at p in first is at p + shift in second.
void shiftedPair(cv::Size size, cv::Point shift, cv::Mat& first, cv::Mat& second)
{
    const int margin = 32;
    cv::Mat scene(size.height + 2 * margin, size.width + 2 * margin, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(scene, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 2.0);
    // Stretch the blurred noise back to a useful contrast.
    cv::normalize(scene, scene, 0, 255, cv::NORM_MINMAX);
    first = scene(cv::Rect(margin, margin, size.width, size.height)).clone();
    second = scene(cv::Rect(margin - shift.x, margin - shift.y, size.width, size.height)).clone();
}

// Cells whose block, with a margin for the coarser levels' blocks, and its
// shifted copy lie wholly inside both images. Near the border the coarse
// blocks reach past the image and are padded with 0, so their estimate can
// be off by more than the finer levels' window.
void expectInterior(const cv::Mat& field, int B, cv::Size size, cv::Point shift, cv::Vec2s expected, int margin)
{
    int checked = 0;
    for (int i = 0; i < field.rows; ++i)
        for (int g = 0; g < field.cols; ++g) {
            const cv::Rect block(g * B - margin, i * B - margin, B + 2 * margin, B + 2 * margin);
            const cv::Rect moved = block + shift;
            const cv::Rect inside(0, 0, size.width, size.height);
            if ((block & inside) != block || (moved & inside) != moved)
                continue;
            EXPECT_EQ(field.at<cv::Vec2s>(i, g), expected) << "cell " << i << ", " << g;
            ++checked;
        }
    EXPECT_GT(checked, 4);
}

TEST(BlockMatching, KnownShifts)
{
    struct Case {
        const char* name;
        cv::Point shift;
        BlockMatchParams params;
    };
    const Case cases[] = {
        {"none", {0, 0}, {{16}, {4}, 3}},
        // The window reaches +R downward as far as upward.
        {"R downward, one level", {0, 2}, {{16}, {2}, 1}},
        {"R upward, one level", {0, -2}, {{16}, {2}, 1}},
        {"R right, one level", {2, 0}, {{16}, {2}, 1}},
        // The coarse level (a quarter) finds (2, -1); level 0 confirms (8, -4).
        {"two levels", {8, -4}, {{16, 8}, {4, 3}, 2}},
        // Halving (R = 1): the coarse level finds (3, 2) on half images.
        {"two levels, halving", {6, 4}, {{16}, {1, 4}, 2}},
    };
    const cv::Size size(160, 128);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat first, second, field;
        shiftedPair(size, c.shift, first, second);
        hierarchicalBlockMatch(first, second, field, c.params);
        const int B = c.params.blockSizes[0];
        ASSERT_EQ(field.type(), CV_16SC2);
        ASSERT_EQ(field.size(), cv::Size(size.width / B, size.height / B));
        expectInterior(field, B, size, c.shift, cv::Vec2s(c.shift.x, c.shift.y), c.params.levels > 1 ? 32 : 0);
    }
}

TEST(BlockMatching, UniformPairTakesTheFirstCandidateOnEveryLevel)
{
    // Away from the border every candidate costs the same; near it the
    // candidates reaching outside meet the zero padding and cost more.
    const cv::Mat flat(256, 256, CV_8UC3, cv::Scalar(80, 80, 80));
    struct Case {
        const char* name;
        BlockMatchParams params;
        cv::Vec2s expected;
    };
    const Case cases[] = {
        {"one level, R = 2", {{8}, {2}, 1}, {-2, -2}},
        // Coarse (-1, -1) doubled to (-2, -2), then -1 more.
        {"two levels halving, R = 1", {{8}, {1}, 2}, {-3, -3}},
        // Coarse (-2, -2) times 4, then -2 more.
        {"two levels quartering, R = 2", {{8}, {2}, 2}, {-10, -10}},
    };
    for (const Case& c : cases) {
        cv::Mat field;
        hierarchicalBlockMatch(flat, flat, field, c.params);
        ASSERT_EQ(field.size(), cv::Size(32, 32)) << c.name;
        for (int i = 8; i < 24; ++i)
            for (int g = 8; g < 24; ++g)
                ASSERT_EQ(field.at<cv::Vec2s>(i, g), c.expected) << c.name;
    }
}

TEST(BlockMatching, GridsAndDegenerateParameters)
{
    cv::Mat first, second;
    shiftedPair({100, 100}, {0, 0}, first, second);
    cv::Mat field;
    matchBlocksSsd(first, second, field, 16, 1);
    EXPECT_EQ(field.size(), cv::Size(7, 7)) << "partial blocks padded with 0";
    field.release();
    matchBlocksSad(first, second, field, 16, 1);
    EXPECT_EQ(field.size(), cv::Size(6, 6)) << "only whole blocks";
    EXPECT_EQ(cv::countNonZero(field.reshape(1) != 0), 0);

    // A larger field keeps its size and contents beyond the grid.
    field = cv::Mat(9, 9, CV_16SC2, cv::Scalar(5, 5));
    matchBlocksSsd(first, second, field, 16, 1);
    EXPECT_EQ(field.size(), cv::Size(9, 9));
    EXPECT_EQ(field.at<cv::Vec2s>(8, 8), cv::Vec2s(5, 5));

    // R = 0 has no candidate: the cell keeps its displacement.
    field = cv::Mat(7, 7, CV_16SC2, cv::Scalar(3, -1));
    matchBlocksSsd(first, second, field, 16, 0);
    EXPECT_EQ(field.at<cv::Vec2s>(2, 2), cv::Vec2s(3, -1));

    // Empty lists: a zero field of the image's size, one cell per pixel.
    hierarchicalBlockMatch(first, second, field, {{}, {4}, 2});
    EXPECT_EQ(field.size(), first.size());
    EXPECT_EQ(cv::countNonZero(field.reshape(1) != 0), 0);

    // Three levels with one entry each: B = 16 everywhere, quarter size per level.
    hierarchicalBlockMatch(first, second, field, {{16}, {4}, 3});
    EXPECT_EQ(field.size(), cv::Size(7, 7));
    EXPECT_EQ(cv::countNonZero(field.reshape(1) != 0), 0);
}

}  // namespace
