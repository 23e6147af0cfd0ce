// Lens model: set-up rules, the distortion polynomial and its inverse, the
// soft field-of-view limit, and agreement with OpenCV's fisheye model.

#include "camera/CameraModel.h"
#include "camera/CameraProjector.h"
#include "tests/camera/observation_builders.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

namespace {

using tarsin::CameraModel;

const std::vector<float> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::vector<float> kZero = {0, 0, 0};

CameraModel fisheye(int w, int h, float focal, std::vector<float> principal, std::vector<float> k = {}, float fov = -1,
                    int flip = 0, int lensType = 0)
{
    CameraModel m;
    EXPECT_TRUE(m.init(w, h, focal, principal, lensType, flip, 0, k, kIdentity, kZero, 0, fov));
    return m;
}

float angleOf(float x, float y, float z)
{
    return std::atan2(std::sqrt(x * x + y * y), z);
}

TEST(CameraModelInit, PrincipalPointAndRefusals)
{
    struct Case {
        int w, h;
        float focal;
        std::vector<float> principal;
        bool ok;
        float cx, cy;
    };
    const std::vector<Case> cases = {
        {1921, 1080, 500, {}, true, 960.0f, 540.0f},  // integer halves
        {200, 1001, 500, {100}, true, 100.0f, 500.0f},
        {200, 100, 500, {12.5f, 7.25f, 99}, true, 12.5f, 7.25f},
        {0, 100, 500, {}, false, 0, 0},
        {100, -1, 500, {}, false, 0, 0},
        {100, 100, 0, {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        CameraModel m;
        EXPECT_EQ(m.init(c.w, c.h, c.focal, c.principal, 0, 0, 0, {}, kIdentity, kZero, 0, -1), c.ok)
            << c.w << "x" << c.h;
        EXPECT_EQ(m.cx_, c.cx);
        EXPECT_EQ(m.cy_, c.cy);
    }
    // A short rotation is refused but stored; the mappings then use the identity.
    CameraModel m;
    EXPECT_FALSE(m.init(100, 100, 50, {}, 0, 0, 0, {}, {1, 0, 0, 0, 1, 0}, kZero, 0, -1));
    float x = 0.3f, y = -0.2f, z = 0.9f;
    m.toLocal(x, y, z);
    EXPECT_FLOAT_EQ(x, 0.3f);
    EXPECT_FLOAT_EQ(z, 0.9f);
    EXPECT_EQ(m.rotation_.size(), 6u);  // read as identity, not rewritten
}

TEST(CameraModelProjection, WorkedNumbers)
{
    // fov 200 degrees: the soft limit starts at 0.98 * 100 degrees.
    const CameraModel limited = fisheye(2000, 2000, 500, {1000, 1000}, {}, 3.4906585f);
    const float theta = 1.8f;
    float u, v;
    EXPECT_TRUE(limited.projectLocal(std::sin(theta), 0, std::cos(theta), u, v));
    EXPECT_NEAR(u - 1000, 500 * 1.7113185f, 1e-3);

    // Without a limit a ray pointing backwards still gets a pixel.
    const CameraModel open = fisheye(2000, 2000, 500, {1000, 1000});
    EXPECT_TRUE(open.projectLocal(std::sin(2.5f), 0, std::cos(2.5f), u, v));
    EXPECT_NEAR(u - 1000, 500 * 2.5f, 1e-3);

    // On-axis ray and mirroring.
    const CameraModel flipped = fisheye(800, 600, 300, {390, 310}, {}, -1, 3);
    EXPECT_TRUE(flipped.projectLocal(0, 0, 1, u, v));
    EXPECT_FLOAT_EQ(u, 800 - 390);
    EXPECT_FLOAT_EQ(v, 600 - 310);
    float x, y, z;
    EXPECT_TRUE(flipped.unprojectLocal(u, v, x, y, z));
    EXPECT_FLOAT_EQ(z, 1);
}

TEST(CameraModelProjection, ReportsRaysAndPixelsTheLensCannotHave)
{
    const CameraModel fish = fisheye(1000, 1000, 300, {500, 500});
    const CameraModel pinhole = fisheye(1000, 1000, 300, {500, 500}, {}, -1, 0, 1);
    CameraModel unknownType = fisheye(1000, 1000, 300, {500, 500}, {}, -1, 0, 7);
    struct Case {
        const char* name;
        const CameraModel& m;
        float x, y, z;
        bool seen;
    };
    const std::vector<Case> rays = {
        {"fisheye forward", fish, 0.1f, 0.2f, 1, true},  {"fisheye sideways", fish, 1, 0, 0, true},
        {"fisheye zero vector", fish, 0, 0, 0, false},   {"fisheye straight back", fish, 0, 0, -1, false},
        {"pinhole forward", pinhole, 0.3f, 0, 1, true},  {"pinhole at 90 degrees", pinhole, 1, 0, 0, false},
        {"pinhole behind", pinhole, 0.1f, 0, -1, false}, {"unknown lens type", unknownType, 0.1f, 0, 1, false},
    };
    for (const Case& c : rays) {
        float u = -7, v = -7;
        EXPECT_EQ(c.m.projectLocal(c.x, c.y, c.z, u, v), c.seen) << c.name;
    }
    struct PixelCase {
        const char* name;
        const CameraModel& m;
        float u, v;
        bool seen;
    };
    const std::vector<PixelCase> pixels = {
        {"fisheye centre", fish, 500, 500, true},
        {"fisheye at 170 degrees", fish, 500 + 300 * 2.967f, 500, true},
        {"fisheye past the back pole", fish, 500 + 300 * 3.3f, 500, false},
        {"pinhole far out", pinhole, 1e6f, 500, true},
        {"unknown lens type", unknownType, 600, 500, false},
    };
    for (const PixelCase& c : pixels) {
        float x, y, z;
        EXPECT_EQ(c.m.unprojectLocal(c.u, c.v, x, y, z), c.seen) << c.name;
    }
}

TEST(DistortTheta, PolynomialAndInverse)
{
    EXPECT_FLOAT_EQ(tarsin::distortTheta(1.0f, {0.1f}), 1.1f);
    EXPECT_EQ(tarsin::undistortThetaRatio(0, 0.3f, 0, 0, 0), 1.0f);
    EXPECT_EQ(tarsin::undistortThetaRatio(0.7f, 0, 0, 0, 0), 1.0f);
    const std::vector<float> k = {0.1f, 0.01f};
    for (float theta = 0.0f; theta <= 1.6f; theta += 0.05f) {
        const float back = tarsin::undistortTheta(tarsin::distortTheta(theta, k), k);
        EXPECT_NEAR(back, theta, 1e-6) << theta;
    }
}

TEST(WrapAngleMid, ArcsThroughTheBound)
{
    const float d = static_cast<float>(tarsin::degreesToRadians(1));
    struct Case {
        float a, b, lo, hi, expected;
    };
    const std::vector<Case> cases = {
        {170 * d, -170 * d, -180 * d, 180 * d, -180 * d},
        {10 * d, 20 * d, -180 * d, 180 * d, 15 * d},
        {20 * d, 10 * d, -180 * d, 180 * d, -165 * d},
        {1, 2, 3, 3, 3},
        {370 * d, 380 * d, -180 * d, 180 * d, 15 * d},
        {1e30f, 0, -180 * d, 180 * d, -1.0f},  // finishes, stays in range
    };
    for (const Case& c : cases) {
        const float m = tarsin::wrapAngleMid(c.a, c.b, c.lo, c.hi);
        if (c.expected == -1.0f) {
            EXPECT_GE(m, c.lo);
            EXPECT_LT(m, c.hi);
        } else {
            EXPECT_NEAR(m, c.expected, 1e-5) << c.a << " " << c.b;
        }
    }
}

// OpenCV's fisheye model uses the same polynomial in theta. Its pixel
// coordinates put pixel centres on integers, while the lens model works in
// edge coordinates: the projector subtracts half a pixel, so the projector is
// compared with OpenCV given the same principal point minus 0.5.
TEST(CameraModelAgainstOpenCvFisheye, ProjectAndUnprojectAgree)
{
    struct Lens {
        float focal, cx, cy;
        std::vector<float> k;
        float fovDegrees;
    };
    const std::vector<Lens> lenses = {
        {560, 961.5f, 958.25f, {0.021f, -0.0042f, 0.0007f, -0.00005f}, 200},
        {420, 640, 480, {0, 0, 0, 0}, 180},
        {700, 1003, 1001, {-0.03f, 0.004f, 0, 0}, 190},
    };
    for (const Lens& lens : lenses) {
        tarsin::CameraProjector projector;
        ASSERT_TRUE(projector.init(tarsin::test::withPrincipal(
            tarsin::test::camera(2000, 2000, lens.focal, lens.k, lens.fovDegrees), lens.cx, lens.cy)));

        const cv::Matx33d K(lens.focal, 0, lens.cx - 0.5, 0, lens.focal, lens.cy - 0.5, 0, 0, 1);
        const cv::Vec4d D(lens.k[0], lens.k[1], lens.k[2], lens.k[3]);
        // Rays inside 0.98 of the half field of view (and in front, for OpenCV).
        const double limit = tarsin::degreesToRadians(std::min(0.98 * lens.fovDegrees / 2, 89.0));
        std::vector<cv::Point3d> rays;
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 12; ++j) {
                const double theta = limit * (i + 0.5) / 40, phi = 2 * tarsin::kPi * j / 12 + 0.1;
                rays.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            }
        std::vector<cv::Point2d> expected;
        cv::fisheye::projectPoints(rays, expected, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, D);
        std::vector<cv::Point2d> ourPixels;
        for (size_t i = 0; i < rays.size(); ++i) {
            float u, v;
            ASSERT_TRUE(projector.rayToPixel(rays[i].x, rays[i].y, rays[i].z, u, v));
            EXPECT_NEAR(u, expected[i].x, 2e-3) << "ray " << i;
            EXPECT_NEAR(v, expected[i].y, 2e-3) << "ray " << i;
            ourPixels.emplace_back(u, v);
        }
        // Back from pixels: OpenCV gives points on the plane z = 1.
        std::vector<cv::Point2d> undistorted;
        cv::fisheye::undistortPoints(ourPixels, undistorted, K, D);
        for (size_t i = 0; i < ourPixels.size(); ++i) {
            float x, y, z;
            ASSERT_TRUE(projector.pixelToRay(ourPixels[i].x, ourPixels[i].y, x, y, z));
            EXPECT_NEAR(angleOf(x, y, z), angleOf(rays[i].x, rays[i].y, rays[i].z), 1e-4);
            // OpenCV's iterative inverse loses precision towards 90 degrees.
            if (angleOf(x, y, z) > tarsin::degreesToRadians(75))
                continue;
            EXPECT_NEAR(x / z, undistorted[i].x, 1e-3 * (1 + std::abs(undistorted[i].x)));
            EXPECT_NEAR(y / z, undistorted[i].y, 1e-3 * (1 + std::abs(undistorted[i].y)));
        }
    }
}

}  // namespace
