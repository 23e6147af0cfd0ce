/*
 * Checks the rotation helpers against independent references. Roll-pitch-yaw matrices are compared
 * with products of Rodrigues rotations, and axis-angle conversion with cv::Rodrigues on each
 * small-angle branch. The coefficient form is checked against its entries written out, followed by
 * plane fitting and the two look-at frame conventions. The two local helpers build reference
 * rotations and turn Eigen results into cv::Matx33d, so results from both libraries compare
 * through cv::norm.
 */
#include "camera/rotation.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

namespace {

// Rotation about a unit axis built independently, through OpenCV's Rodrigues.
cv::Matx33d elementary(cv::Vec3d axis, double angle)
{
    cv::Matx33d r;
    cv::Rodrigues(axis * angle, r);
    return r;
}

// Copies entry by entry so Eigen results can be compared with OpenCV references through cv::norm.
cv::Matx33d toMatx(const Eigen::Matrix3d& m)
{
    cv::Matx33d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m(i, j);
    return r;
}

TEST(RotationFromRollPitchYaw, MatchesProductOfElementaryRotations)
{
    const std::vector<cv::Vec3d> angles = {{0, 0, 0},   {0.3, 0, 0},     {0, -1.2, 0},
                                           {0, 0, 2.5}, {0.1, 0.2, 0.3}, {-2.0, 1.1, -0.7}};
    for (const auto& a : angles) {
        // Roll turns about z, pitch about x and yaw about y; roll is applied first and yaw last,
        // and this product order is the convention the function must reproduce.
        const cv::Matx33d expected =
            elementary({0, 1, 0}, a[2]) * elementary({1, 0, 0}, a[1]) * elementary({0, 0, 1}, a[0]);
        const cv::Mat r = tarsin::rotationFromRollPitchYaw(a[0], a[1], a[2]);
        // The result is single precision, so the per-entry tolerance below is 1e-6 rather than the
        // double-precision bounds used in the other tests.
        ASSERT_EQ(r.type(), CV_32F);
        ASSERT_EQ(r.size(), cv::Size(3, 3));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r.at<float>(i, j), expected(i, j), 1e-6) << a << " at " << i << "," << j;
    }
}

TEST(RotationFromRollPitchYaw, WorkedDirections)
{
    struct Case {
        float roll, pitch, yaw;
        cv::Vec3f in, out;
    };
    const float half = static_cast<float>(tarsin::kPi / 2);
    // Quarter turns traced by hand: yaw about y takes z to x, roll about z takes x to y, and a
    // pitch of minus a quarter turn about x takes z to y.
    const std::vector<Case> cases = {
        {0, 0, half, {0, 0, 1}, {1, 0, 0}},
        {half, 0, 0, {1, 0, 0}, {0, 1, 0}},
        {0, -half, 0, {0, 0, 1}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        const cv::Mat r = tarsin::rotationFromRollPitchYaw(c.roll, c.pitch, c.yaw);
        // cv::Mat(c.in) is a 3x1 float column, which matches r's CV_32F type as the matrix product
        // requires.
        const cv::Mat out = r * cv::Mat(c.in);
        EXPECT_LT(cv::norm(out, cv::Mat(c.out)), 1e-6) << out;
    }
}

TEST(AxisAngleToRotation, MatchesOpenCvRodriguesOnEveryBranch)
{
    const std::vector<cv::Vec3d> vectors = {
        {0, 0, 0},        // identity
        {1e-5, 0, 0},     // theta^2 = 1e-10: first series branch
        {0, 1e-4, 0},     // theta^2 = 1e-8 exactly: middle branch
        {3e-4, 4e-4, 0},  // theta^2 = 2.5e-7: middle branch
        {0, 0, tarsin::kPi / 2},
        {0.3, -0.2, 0.9},
        {-2.0, 1.0, 0.5},
    };
    for (const auto& v : vectors) {
        cv::Matx33d expected;
        cv::Rodrigues(v, expected);
        const cv::Matx33d actual = toMatx(tarsin::axisAngleToRotation({v[0], v[1], v[2]}));
        // NORM_INF bounds the largest single entry difference.
        EXPECT_LT(cv::norm(actual - expected, cv::NORM_INF), 1e-9) << v;
    }
}

TEST(AxisAngleToRotation, QuarterTurnAboutZ)
{
    const Eigen::Vector3d out = tarsin::axisAngleToRotation({0, 0, tarsin::kPi / 2}) * Eigen::Vector3d(1, 0, 0);
    EXPECT_NEAR((out - Eigen::Vector3d(0, 1, 0)).norm(), 0, 1e-12);
}

TEST(RotationFromAxisCoefficients, WrittenOutEntries)
{
    const Eigen::Vector3d w(0.5, -1.5, 2.0);
    const double a = 0.7, b = 0.2;
    const Eigen::Matrix3d m = tarsin::rotationFromAxisCoefficients(w, a, b);
    const double x = w.x(), y = w.y(), z = w.z();
    Eigen::Matrix3d expected;
    // The expected matrix is I + a*K + b*K*K, with K the cross-product matrix of w; w is not unit
    // length, so the entries test the formula rather than a true rotation.
    expected << 1 - b * (y * y + z * z), b * x * y - a * z, b * x * z + a * y, b * x * y + a * z,
        1 - b * (x * x + z * z), b * y * z - a * x, b * x * z - a * y, b * y * z + a * x, 1 - b * (x * x + y * y);
    EXPECT_LT((m - expected).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(FitPlane, ReturnsOrientedCoefficientVector)
{
    struct Case {
        std::vector<cv::Point3d> points;
        cv::Vec3d expected;
    };
    // The second set lies on z = x and the third has only two points; the expected vectors fix the
    // exact sign each fit must return.
    const std::vector<Case> cases = {
        {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {0, 0, 1}},
        {{{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}}, {-1, 0, 0}},
        {{{0, 0, 0}, {1, 0, 0}}, {0, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_LT(cv::norm(tarsin::fitPlane(c.points) - c.expected), 1e-12);
}

TEST(LookAtFrame, BothConventions)
{
    cv::Point3d up(0, 1, 0);
    const cv::Matx33d frame = tarsin::lookAtFrame({0, 0, 0}, {0, 0, 5}, up);
    // Looking along +z with up +y, lookAtFrame gives rows (0,1,0), (-1,0,0), (0,0,1), while
    // lookAtFrame2 gives the identity for the same input.
    EXPECT_LT(cv::norm(frame - cv::Matx33d(0, 1, 0, -1, 0, 0, 0, 0, 1)), 1e-12);
    // up is passed as an lvalue, and both conventions must leave it as given.
    EXPECT_EQ(up, cv::Point3d(0, 1, 0));

    cv::Point3d up2(0, 1, 0);
    const cv::Matx33d frame2 = tarsin::lookAtFrame2({0, 0, 0}, {0, 0, 5}, up2);
    EXPECT_EQ(up2, cv::Point3d(0, 1, 0));
    EXPECT_LT(cv::norm(frame2 - cv::Matx33d::eye()), 1e-12);

    // Coincident eye and target, up parallel to the default forward axis.
    cv::Point3d degenerate(0, 0, 1);
    // With no viewing direction and up along the default forward axis, the frame falls back to a
    // last row of +z and a middle row of +y.
    const cv::Matx33d fallback = tarsin::lookAtFrame({1, 1, 1}, {1, 1, 1}, degenerate);
    EXPECT_LT(cv::norm(fallback.row(2) - cv::Matx13d(0, 0, 1)), 1e-12);
    EXPECT_LT(cv::norm(fallback.row(1) - cv::Matx13d(0, 1, 0)), 1e-12);
}

}  // namespace
