/*
 * Tests for the bilateral grid, the bilateral stereo matcher's helpers and the fast bilateral
 * solver, each on tiny hand-made inputs whose results can be traced by hand. The grid tests build
 * a grid from a BGR image and read the vertex of each pixel back through the slice matrix, plus
 * the neighbour matrix and the filter and vertexMean outputs. The matcher tests set param and the
 * bounds directly before calling match, andHorizontal5 or computeDataLoss. The solver tests pass a
 * grid and a per-vertex, per-label loss vector to fast_bilateral_problem or solve, and read the
 * logged progress through logOf.
 */
#include "stereo/BilateralGrid.h"
#include "stereo/BilateralStereoMatcher.h"
#include "stereo/fast_bilateral_solver.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

using namespace tarsin;

using test_support::logOf;

namespace {

// A BGR colour whose YUV value is close to (y, 128, 128).
cv::Vec3b grayBgr(int y)
{
    // Equal channels give a pure gray, so only the luma separates the colour cells in the cases
    // below.
    return cv::Vec3b(y, y, y);
}

TEST(BilateralGridTest, VerticesFollowBlocksAndColourCells)
{
    BilateralGrid grid;
    // A uniform image puts every pixel in one colour cell, so the vertices come only from the
    // spatial blocks.
    grid.construct(cv::Mat(40, 50, CV_8UC3, cv::Scalar::all(100)));
    EXPECT_EQ(grid.numVertices, 3 * 4);  // ceil(40/16) x ceil(50/16)
    // Row-by-row numbering of the 16 x 16 blocks.
    BilateralGrid::SparseMatrix slice = grid.slice;
    auto vertexOf = [&](int x, int y) {
        // Slice rows are pixels in row-major order (y * 50 + x); the column of a row's first
        // stored entry is that pixel's vertex.
        BilateralGrid::SparseMatrix::InnerIterator it(slice, y * 50 + x);
        return it.col();
    };
    EXPECT_EQ(vertexOf(0, 0), 0);
    EXPECT_EQ(vertexOf(16, 0), 1);
    // x = 49 lies in block 49 / 16 = 3, the last of the four blocks in the first row.
    EXPECT_EQ(vertexOf(49, 0), 3);
    // (0, 16) starts the second block row, after the four vertices 0..3.
    EXPECT_EQ(vertexOf(0, 16), 4);
    // Columns 15 and 16 are neighbours in x.
    EXPECT_EQ(grid.neighbours.coeff(0, 1), 1.f);
    EXPECT_EQ(grid.neighbours.coeff(1, 0), 1.f);
    // A vertex is not its own neighbour.
    EXPECT_EQ(grid.neighbours.coeff(0, 0), 0.f);

    struct Case {
        int y1, y2;
        bool same;
    };
    // A cell boundary lies between luma 15 and 16 but none between 16 and 31.
    for (const Case c : {Case{15, 16, false}, Case{16, 31, true}}) {
        cv::Mat img(1, 2, CV_8UC3);
        img.at<cv::Vec3b>(0, 0) = grayBgr(c.y1);
        img.at<cv::Vec3b>(0, 1) = grayBgr(c.y2);
        BilateralGrid g;
        g.construct(img);
        // One vertex means both pixels share the block and the colour cell.
        EXPECT_EQ(g.numVertices == 1, c.same) << c.y1 << " " << c.y2;
    }
}

TEST(BilateralGridTest, FilterOfASingleVertexIsTenTimesTheMean)
{
    BilateralGrid grid;
    grid.construct(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(50)));
    ASSERT_EQ(grid.numVertices, 1);
    cv::Mat x(8, 8, CV_32F);
    cv::randu(x, 0.f, 10.f);
    const float mean = static_cast<float>(cv::mean(x)[0]);
    cv::Mat f = grid.filter(x), m = grid.vertexMean(x);
    // All 64 pixels share vertex 0, so any pixel, here (3, 3), shows the vertex's filtered value.
    EXPECT_NEAR(f.at<float>(3, 3), 10.f * mean, 1e-3);
    EXPECT_NEAR(m.at<float>(7, 0), mean, 1e-4);
}

TEST(BilateralStereoMatcherTest, IdenticalViewsAreConsistentAtZero)
{
    cv::Mat view(40, 60, CV_8U);
    cv::randu(view, 0, 256);
    cv::GaussianBlur(view, view, cv::Size(5, 5), 1.0);
    BilateralStereoMatcher matcher;
    matcher.param = {-56, 8, 4, 0};
    const cv::Mat views[2] = {view, view};
    // With identical views, every pixel should pass the consistency check, and its bounds should
    // contain disparity 0.
    matcher.match(views);
    EXPECT_EQ(cv::countNonZero(matcher.validMask != 255), 0);
    EXPECT_EQ(cv::countNonZero(matcher.lowerBound > 0), 0);
    EXPECT_EQ(cv::countNonZero(matcher.upperBound < 0), 0);
}

TEST(BilateralStereoMatcherTest, AndFiltersLeaveOutOffsetsBeyondTheImage)
{
    cv::Mat in = cv::Mat::ones(1, 12, CV_8U), out;
    // Only column 6 is clear in an all-ones row.
    in.at<uchar>(0, 6) = 0;
    BilateralStereoMatcher::andHorizontal5(in, out);
    EXPECT_EQ(out.at<uchar>(0, 0), 1);  // 0 + 5 = 5 is set; -5 is left out
    EXPECT_EQ(out.at<uchar>(0, 1), 0);  // 1 + 5 = 6 is clear
    EXPECT_EQ(out.at<uchar>(0, 11), 0);
    // Column 10 reads column 5 (set), and 15 lies past the row's end, so only the set one counts.
    EXPECT_EQ(out.at<uchar>(0, 10), 1);
}

// Hinge losses outside the bounds, summed per vertex; a pixel without any
// consistent disparity adds nothing.
TEST(BilateralStereoMatcherTest, DataLossOfBounds)
{
    BilateralGrid grid;
    grid.construct(cv::Mat(1, 2, CV_8UC3, cv::Scalar::all(80)));
    ASSERT_EQ(grid.numVertices, 1);
    BilateralStereoMatcher matcher;
    matcher.param = {-56, 8, 4, 0};
    matcher.lowerBound = (cv::Mat_<short>(1, 2) << -3, -56);
    matcher.upperBound = (cv::Mat_<short>(1, 2) << 5, 8);
    std::vector<int> loss;
    // The loss must also be logged on a line that starts with "data loss: ".
    EXPECT_EQ(logOf([&] { matcher.computeDataLoss(grid, loss); }).rfind("data loss: ", 0), 0u);
    // One vertex times 65 labels, one for each integer disparity from -56 to 8.
    ASSERT_EQ(loss.size(), 65u);
    for (int l = 53; l <= 61; ++l)
        EXPECT_EQ(loss[l], 0) << l;
    EXPECT_EQ(loss[52], 1);
    EXPECT_EQ(loss[51], 2);
    EXPECT_EQ(loss[62], 1);
    // Label 0 is disparity -56, which is 53 below pixel 0's lower bound of -3; pixel 1's bounds
    // span the whole range and add 0.
    EXPECT_EQ(loss[0], 53);
    // Label 64 is disparity 8, which is 3 above pixel 0's upper bound of 5.
    EXPECT_EQ(loss[64], 3);
}

TEST(FastBilateralSolverTest, PenaltiesOutsideTheLabelRange)
{
    BilateralGrid grid;
    grid.construct(cv::Mat(1, 2, CV_8UC3, cv::Scalar::all(80)));
    const BilateralGrid::SparseMatrix zero(1, 1);
    const std::vector<int> loss = {0, 4, 8, 12};
    // The empty 1 x 1 sparse matrix gives no smoothness term, so the cost comes only from the
    // interpolated loss, scaled by 0.2.
    fast_bilateral_solver::fast_bilateral_problem problem(&zero, &grid, &loss, 4, 0.2f);
    struct Case {
        double x, cost, gradient;
    };
    // At x = 1.5 the loss interpolates 4 + 0.5 × (8 − 4) = 6 with slope 4, and both are then
    // scaled by 0.2.
    const Case cases[] = {
        {-1.0, 500.0 * 0.2, -500.0 * 0.2},  // below 0: pushed up
        {3.0, 500.0 * 0.2, 500.0 * 0.2},    // at numLabels - 1: pushed down
        {1.5, 6.0 * 0.2, 4.0 * 0.2},        // halfway between 4 and 8
    };
    for (const auto& c : cases) {
        double cost = 0, gradient = 0;
        EXPECT_TRUE(problem.Evaluate(&c.x, &cost, &gradient));
        EXPECT_NEAR(cost, c.cost, 1e-4) << c.x;
        EXPECT_NEAR(gradient, c.gradient, 1e-4) << c.x;
    }
    // Evaluate alone adds nothing to history.
    EXPECT_TRUE(problem.history.empty());
}

TEST(FastBilateralSolverTest, SolveSmoothsAndReportsSixteenBistochastizeLines)
{
    cv::Mat img(32, 32, CV_8UC3, cv::Scalar::all(60));
    // The bright right half gives the right-hand blocks vertices of their own.
    img(cv::Rect(16, 0, 16, 32)).setTo(cv::Scalar::all(200));
    BilateralGrid grid;
    grid.construct(img);
    const int labels = 10;
    // An all-zero loss leaves no data term.
    std::vector<int> loss(static_cast<size_t>(grid.numVertices) * labels, 0);
    cv::Mat initial(32, 32, CV_32F, cv::Scalar(4.f));
    fast_bilateral_solver solver;
    cv::Mat out;
    const std::string text = logOf([&] { out = solver.solve(initial, grid, loss, labels, 0.2f); });
    size_t count = 0;
    for (size_t p = text.find("bistochastize delta: "); p != std::string::npos;
         p = text.find("bistochastize delta: ", p + 1))
        ++count;
    EXPECT_EQ(count, 16u);
    EXPECT_TRUE(solver.history.empty());
    // Pixels sharing a vertex share their label; with no data term the
    // minimiser only smooths, so a constant start stays flat and in range.
    EXPECT_EQ(out.at<float>(0, 0), out.at<float>(15, 15));
    double lo, hi;
    cv::minMaxLoc(out, &lo, &hi);
    EXPECT_LT(hi - lo, 0.05);
    EXPECT_GE(lo, 0.0);
    // Every label stays inside 0..labels − 1.
    EXPECT_LT(hi, labels - 1.0);
}

}  // namespace
