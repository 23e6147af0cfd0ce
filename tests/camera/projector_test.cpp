// Projectors: pixel -> ray -> pixel round trips for every kind, the worked
// numbers of the projections, the transform, the registry, the direction map
// and remap tables, and refusal of parameters a projection cannot use.

#include "camera/CameraProjector.h"
#include "camera/CylindricalProjector.h"
#include "camera/EquirectangularProjector.h"
#include "camera/Projector.h"
#include "camera/RectilinearProjector.h"
#include "camera/parameter_helpers.h"
#include "tests/camera/observation_builders.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using tarsin::ObservationParameter;
using tarsin::ProjectorCreator;
using tarsin::test::camera;
using tarsin::test::cylindrical;
using tarsin::test::equirect;
using tarsin::test::rectilinear;

// One degree in the float arithmetic of the projectors.
const float kDeg = static_cast<float>(tarsin::degreesToRadians(1));

std::vector<float> yawRotation(float degrees)
{
    const float c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}

ObservationParameter radiusDistorted(ObservationParameter o)
{
    o.mutable_camera_parameter()->set_distortion_type(tarsin::CameraParameter::RADIUS_DISTORTION);
    return o;
}

TEST(ProjectorRoundTrip, PixelToRayToPixel)
{
    struct Case {
        std::string name;
        ObservationParameter o;
        // Camera images: only pixels within this radius of the centre.
        float maxRadius;
    };
    const std::vector<float> tilted = {0.9362934f,  -0.2896294f, 0.1986693f, 0.3129918f, 0.9447025f,
                                       -0.0978434f, -0.1593451f, 0.1537907f, 0.9751703f};
    const std::vector<Case> cases = {
        {"equirectangular full sphere", equirect(3840, 1920), 0},
        {"equirectangular vertical, rotated", equirect(1000, 2000, {}, {}, true, tilted), 0},
        {"equirectangular crop, translated", equirect(800, 0, {-60, 90}, {30, 150}, false, {}, {0.1f, 0, 0.2f}), 0},
        {"cylindrical horizontal", cylindrical(1000, 400, {}, {-40, 40}), 0},
        {"cylindrical vertical", cylindrical(400, 1000, {-40, 40}, {-90, 90}, true), 0},
        {"rectilinear", rectilinear(1000, 600, {-45, 45}), 0},
        {"rectilinear rotated, translated",
         rectilinear(640, 480, {-30, 50}, {-20, 25}, {}, yawRotation(30), {0.3f, -0.1f, 0}), 0},
        {"fisheye", camera(1920, 1920, 550), 940},
        {"fisheye with distortion", camera(1920, 1920, 560, {0.02f, -0.004f, 0.0005f, 0}), 940},
        {"fisheye rows mirrored", camera(1600, 1200, 400, {0.01f}, 0, 1), 590},
        {"fisheye columns mirrored", camera(1600, 1200, 400, {}, 0, 2), 590},
        {"fisheye both mirrored", camera(1600, 1200, 400, {}, 0, 3), 590},
        // Inside 0.98 of the half field of view the soft limit is not reached.
        {"fisheye fov 190", camera(1920, 1920, 550, {}, 190, 0), 0.98f * 95 * kDeg * 550},
        {"pinhole lens", camera(1280, 720, 600, {}, 0, 0, 1), 700},
        {"fisheye, radius distortion", radiusDistorted(camera(1920, 1920, 550, {0.05f, 0.01f})), 900},
        {"fisheye posed", camera(1920, 1920, 550, {0.01f}, 0, 0, 0, tilted, {0.5f, 0, 0.2f}, 10), 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto projector = ProjectorCreator::create(c.o);
        ASSERT_TRUE(projector);
        ASSERT_TRUE(projector->ready());
        const std::vector<int> roi = projector->roi();
        ASSERT_EQ(roi.size(), 4u);
        int checked = 0;
        // A grid that keeps off the image edges, where an equirectangular
        // image reaches its poles and the longitude is undefined.
        for (int i = 0; i < 17; ++i) {
            for (int j = 0; j < 17; ++j) {
                const float u = roi[0] - 0.5f + (roi[2] - roi[0]) * (j + 0.5f) / 17.0f;
                const float v = roi[1] - 0.5f + (roi[3] - roi[1]) * (i + 0.5f) / 17.0f;
                if (c.maxRadius > 0) {
                    const float du = u + 0.5f - projector->width() / 2.0f;
                    const float dv = v + 0.5f - projector->height() / 2.0f;
                    if (std::sqrt(du * du + dv * dv) > c.maxRadius)
                        continue;
                }
                float x, y, z, u2, v2;
                ASSERT_TRUE(projector->pixelToWorld(u, v, x, y, z)) << u << "," << v;
                ASSERT_TRUE(projector->worldToPixel(x, y, z, u2, v2)) << u << "," << v;
                EXPECT_NEAR(u2, u, 5e-3) << "at " << u << "," << v;
                EXPECT_NEAR(v2, v, 5e-3) << "at " << u << "," << v;
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);
    }
}

TEST(ProjectorInit, AgainFromItsOwnRecordKeepsItsState)
{
    const std::vector<ObservationParameter> cases = {
        equirect(3840, 1920),
        cylindrical(1000, 400, {}, {-40, 40}),
        rectilinear(640, 480, {-30, 50}, {-20, 25}),
        camera(1920, 1920, 550, {0.01f}, 200),
    };
    for (const ObservationParameter& o : cases) {
        SCOPED_TRACE(o.observation_type());
        const auto p = ProjectorCreator::create(o);
        ASSERT_TRUE(p && p->ready());
        const std::vector<int> roi = p->roi();
        float x0, y0, z0;
        ASSERT_TRUE(p->pixelToWorld(roi[0] + 10.0f, roi[1] + 20.0f, x0, y0, z0));
        EXPECT_TRUE(p->init(p->parameter()));
        EXPECT_TRUE(p->ready());
        EXPECT_EQ(p->roi(), roi);
        float x1, y1, z1;
        ASSERT_TRUE(p->pixelToWorld(roi[0] + 10.0f, roi[1] + 20.0f, x1, y1, z1));
        EXPECT_NEAR(x1, x0, 1e-6);
        EXPECT_NEAR(y1, y0, 1e-6);
        EXPECT_NEAR(z1, z0, 1e-6);
    }
}

TEST(ProjectionWorkedNumbers, FullSphereEquirectangular)
{
    const auto p =
        std::dynamic_pointer_cast<tarsin::EquirectangularProjector>(ProjectorCreator::create(equirect(3840, 1920)));
    ASSERT_TRUE(p && p->ready());
    EXPECT_FLOAT_EQ(p->focalX(), 611.15497f);
    EXPECT_FLOAT_EQ(p->focalY(), 611.15497f);
    EXPECT_EQ(p->roi(), (std::vector<int>{-1920, 0, 1920, 1920}));
    EXPECT_EQ(p->width(), 3840);
    EXPECT_EQ(p->height(), 1920);
    EXPECT_EQ(p->fullRange(), (std::vector<int>{-1919, 0, 1919, 1919}));

    float x, y, z;
    ASSERT_TRUE(p->pixelToRay(-1920, 0, x, y, z));
    EXPECT_NEAR(std::atan2(x, z), -3.1407745f, 1e-6);
    EXPECT_NEAR(std::atan2(std::sqrt(x * x + z * z), -y), 0.00081812f, 1e-6);
    float u, v;
    ASSERT_TRUE(p->rayToPixel(0, 0, -1, u, v));
    EXPECT_NEAR(u, 1919.5f, 1e-3);

    // The record written back holds what the projector resolved.
    const auto& m = p->parameter().equirectangular_parameter();
    ASSERT_EQ(m.h_fov_size(), 2);
    EXPECT_NEAR(m.h_fov(0), -180, 1e-4);
    ASSERT_EQ(m.focal_size(), 2);
    EXPECT_FLOAT_EQ(m.focal(1), 611.15497f);
    EXPECT_EQ(m.rotation_size(), 9);
}

TEST(ProjectionWorkedNumbers, ScalesRangesAndRegions)
{
    // Height 0: the rows take the column scale.
    auto noHeight =
        std::dynamic_pointer_cast<tarsin::EquirectangularProjector>(ProjectorCreator::create(equirect(3840, 0)));
    ASSERT_TRUE(noHeight && noHeight->ready());
    EXPECT_EQ(noHeight->height(), 1920);

    // Vertical: columns [0, 180], rows [-180, 180].
    auto vertical = std::dynamic_pointer_cast<tarsin::EquirectangularProjector>(
        ProjectorCreator::create(equirect(1920, 3840, {}, {}, true)));
    ASSERT_TRUE(vertical && vertical->ready());
    const auto& vm = vertical->parameter().equirectangular_parameter();
    EXPECT_NEAR(vm.h_fov(0), 0, 1e-4);
    EXPECT_NEAR(vm.h_fov(1), 180, 1e-4);
    EXPECT_NEAR(vm.v_fov(0), -180, 1e-4);
    EXPECT_EQ(vertical->fullRange()[0], 0);
    EXPECT_EQ(vertical->fullRange()[1], static_cast<int>(-tarsin::kPi * vertical->focalY()));

    // Rectilinear 1000 wide over [-45, 45]: focal 500, region from -500.
    auto rect = std::dynamic_pointer_cast<tarsin::RectilinearProjector>(
        ProjectorCreator::create(rectilinear(1000, 600, {-45, 45})));
    ASSERT_TRUE(rect && rect->ready());
    EXPECT_NEAR(rect->focalX(), 500, 1e-3);
    EXPECT_EQ(rect->roi()[0], -500);
    // setAngleRange truncates the origin, angleRangeToRoi rounds.
    float h0 = -40 * kDeg, h1 = 40 * kDeg, v0 = -1, v1 = 1;
    int x0, x1, y0, y1;
    rect->angleRangeToRoi(h0, h1, v0, v1, x0, x1, y0, y1);
    EXPECT_EQ(x0, -420 + 500);
    rect->setAngleRange(-40 * kDeg, 40 * kDeg, -1, 1);
    EXPECT_EQ(rect->roi()[0], -419);
    // Clamped to the current range, never widened.
    rect->setAngleRange(-80 * kDeg, 80 * kDeg, -2, 2);
    EXPECT_EQ(rect->roi()[0], -419);

    // Equirectangular ranges may widen.
    auto narrow = std::dynamic_pointer_cast<tarsin::EquirectangularProjector>(
        ProjectorCreator::create(equirect(1000, 0, {-30, 30}, {60, 120})));
    ASSERT_TRUE(narrow && narrow->ready());
    narrow->setAngleRange(-60 * kDeg, 60 * kDeg, 60 * kDeg, 120 * kDeg);
    EXPECT_EQ(narrow->width(), 2000);
    // Moving its region moves its ranges and its record with it; the other
    // kinds keep their region.
    const float scale = narrow->focalX();
    narrow->setRoi({-500, 1000, 500, 2000});
    EXPECT_EQ(narrow->roi(), (std::vector<int>{-500, 1000, 500, 2000}));
    EXPECT_EQ(narrow->width(), 1000);
    EXPECT_EQ(narrow->height(), 1000);
    EXPECT_FLOAT_EQ(narrow->horizontalAngleRange()[0], -500 / scale);
    EXPECT_FLOAT_EQ(narrow->verticalAngleRange()[1], 2000 / narrow->focalY());
    EXPECT_NEAR(narrow->parameter().equirectangular_parameter().h_fov(1), 30, 1e-3);
    EXPECT_FLOAT_EQ(narrow->parameter().equirectangular_parameter().width(), 1000);
    for (const ObservationParameter& other :
         {rectilinear(1000, 600, {-45, 45}), cylindrical(1000, 400, {}, {-40, 40}), camera(640, 480, 300)}) {
        const auto p = ProjectorCreator::create(other);
        const std::vector<int> before = p->roi();
        p->setRoi({0, 0, 10, 10});
        EXPECT_EQ(p->roi(), before) << other.observation_type();
    }

    // A horizontal cylinder's whole range covers its whole image.
    auto cyl = ProjectorCreator::create(cylindrical(1000, 400, {}, {-40, 40}));
    ASSERT_TRUE(cyl && cyl->ready());
    std::vector<float> hr = cyl->horizontalAngleRange(), vr = cyl->verticalAngleRange();
    cyl->angleRangeToRoi(hr[0], hr[1], vr[0], vr[1], x0, x1, y0, y1);
    EXPECT_EQ(x0, 0);
    EXPECT_NEAR(x1, 1000, 1);
    EXPECT_EQ(y0, 0);
    EXPECT_NEAR(y1, 400, 1);

    // Three h_fov values are no range: the columns take focal[0].
    auto three = std::dynamic_pointer_cast<tarsin::RectilinearProjector>(
        ProjectorCreator::create(rectilinear(800, 600, {-10, 0, 10}, {}, {400, 400})));
    ASSERT_TRUE(three && three->ready());
    EXPECT_FLOAT_EQ(three->focalX(), 400);
    EXPECT_NEAR(three->horizontalAngleRange()[1], std::atan2(400.0f, 400.0f), 1e-6);
}

TEST(ProjectionWorkedNumbers, RecenterOnAColumnBand)
{
    const ObservationParameter full = equirect(3840, 1920);
    const ObservationParameter same = tarsin::recenterEquirectangular(full, 0, 3840);
    ASSERT_EQ(same.observation_type(), ObservationParameter::EQUIRECTANGULAR);
    const auto& m = same.equirectangular_parameter();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m.rotation(i), (i % 4 == 0) ? 1 : 0, 1e-6);
    EXPECT_EQ(tarsin::observationRoi(same), (std::vector<int>{-1920, 0, 1920, 1920}));

    // The band [960, 1920) is centred on longitude 0 afterwards: its middle
    // column's ray is the ray of column 1440 before.
    const ObservationParameter band = tarsin::recenterEquirectangular(full, 960, 1920);
    const auto before = ProjectorCreator::create(full);
    const auto after = ProjectorCreator::create(band);
    ASSERT_TRUE(after && after->ready());
    EXPECT_EQ(after->width(), 960);
    float x0, y0, z0, x1, y1, z1;
    ASSERT_TRUE(before->pixelToWorld(1440 - 1920, 700, x0, y0, z0));
    ASSERT_TRUE(after->pixelToWorld(0, 700, x1, y1, z1));
    EXPECT_NEAR(x0, x1, 1e-5);
    EXPECT_NEAR(z0, z1, 1e-5);

    EXPECT_FALSE(tarsin::recenterEquirectangular(camera(100, 100, 50), 0, 10).has_equirectangular_parameter());
}

TEST(ProjectorMappings, RectilinearRejectsRaysBehindIt)
{
    const auto p = ProjectorCreator::create(rectilinear(1000, 600, {-45, 45}));
    float u, v;
    EXPECT_TRUE(p->rayToPixel(0.1f, 0, 1, u, v));
    EXPECT_FALSE(p->rayToPixel(0.1f, 0, -1, u, v));
    EXPECT_FALSE(p->rayToPixel(0.1f, 0, 0, u, v));
    EXPECT_FALSE(p->worldToPixel(0, 0, -1, u, v));
}

TEST(ProjectorTransform, ApplyAndInverse)
{
    struct Case {
        std::vector<float> t;
        cv::Vec3f p;
        bool ok;
        cv::Vec3f expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0.6f, 0, 0.8f}, true, {0.6f, 0, 0.8f}},
        {{0, 0, 0.5f}, {0, 0, 1}, true, {0, 0, 1}},
        {{0, 0, 0.5f}, {1, 0, 0}, true, {0.8660254f, 0, -0.5f}},
        // From outside the unit sphere some rays miss it.
        {{0, 0, 2}, {1, 0, 0}, false, {}},
        {{0, 0, 2}, {0, 0, 1}, true, {0, 0, 1}},
        // Pointing away from the sphere: both meeting points lie behind.
        {{0, 0, 2}, {0, 0, -1}, false, {}},
    };
    for (const Case& c : cases) {
        tarsin::ProjectorTransform t;
        t.translation_ = c.t;
        float x = c.p[0], y = c.p[1], z = c.p[2];
        EXPECT_EQ(t.applyInverse(x, y, z), c.ok) << c.p << " t " << c.t[2];
        if (c.ok) {
            EXPECT_NEAR(x, c.expected[0], 1e-6);
            EXPECT_NEAR(y, c.expected[1], 1e-6);
            EXPECT_NEAR(z, c.expected[2], 1e-6);
        }
    }
    // A short rotation counts as the identity.
    tarsin::ProjectorTransform shortRotation;
    shortRotation.rotation_ = {0, 1, 0, 1, 0, 0};
    float x = 1, y = 2, z = 3;
    shortRotation.apply(x, y, z);
    EXPECT_EQ(cv::Vec3f(x, y, z), cv::Vec3f(1, 2, 3));
    shortRotation.complete();
    EXPECT_EQ(shortRotation.rotation_.size(), 9u);
}

TEST(ProjectorDirectionMap, RaysThatMissTheSphereAreMaskedOut)
{
    // A viewpoint two radii away from the rig: most of the view misses the
    // unit sphere and must not carry a ray.
    const auto p = ProjectorCreator::create(equirect(360, 180, {}, {}, false, {}, {0, 0, 2}));
    ASSERT_TRUE(p && p->ready());
    tarsin::Datum mask, rays;
    ASSERT_TRUE(p->computeRays(mask, rays));
    int valid = 0;
    for (int i = 0; i < rays.mat().rows; ++i)
        for (int j = 0; j < rays.mat().cols; ++j) {
            const cv::Vec3f r = rays.mat().at<cv::Vec3f>(i, j);
            if (mask.mat().at<uchar>(i, j)) {
                ++valid;
                ASSERT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]));
            } else {
                EXPECT_EQ(r, cv::Vec3f(0, 0, 0));
            }
        }
    EXPECT_GT(valid, 0);
    EXPECT_LT(valid, 360 * 180 / 2);
}

// A projector whose pixel is the ray's x and y: the table builder's region
// test can then be driven to exact positions.
class IdentityProjector final : public tarsin::Projector {
public:
    explicit IdentityProjector(std::vector<int> roi)
    {
        roi_ = roi;
        width_ = roi[2] - roi[0];
        height_ = roi[3] - roi[1];
        ready_ = true;
    }
    bool init(const ObservationParameter&) override { return true; }
    bool worldToPixel(float x, float y, float, float& u, float& v) const override
    {
        u = x;
        v = y;
        return true;
    }
    bool rayToPixel(float x, float y, float z, float& u, float& v) const override
    {
        return worldToPixel(x, y, z, u, v);
    }
    bool pixelToWorld(float u, float v, float& x, float& y, float& z) const override
    {
        x = u;
        y = v;
        z = 1;
        return true;
    }
    bool pixelToRay(float u, float v, float& x, float& y, float& z) const override
    {
        return pixelToWorld(u, v, x, y, z);
    }
    void angleRangeToRoi(float&, float&, float&, float&, int&, int&, int&, int&) const override {}
    void updateParameter() override {}
    void setAngleRange(float, float, float, float) override {}
};

TEST(ProjectorRemapTables, RegionBoundsAndMask)
{
    const IdentityProjector source({0, 0, 100, 50});
    struct Case {
        float u, v;
        uchar maskIn;
        bool valid;
    };
    const std::vector<Case> cases = {
        {-0.5f, 10, 1, true}, {-0.51f, 10, 1, false}, {99.9f, 10, 1, true}, {100, 10, 1, false},
        {10, -0.5f, 1, true}, {10, 49.99f, 1, true},  {10, 50, 1, false},   {10, 10, 0, false},
    };
    tarsin::Datum rays, mask;
    rays.mat().create(1, static_cast<int>(cases.size()), CV_32FC3);
    mask.mat().create(1, static_cast<int>(cases.size()), CV_8U);
    for (size_t k = 0; k < cases.size(); ++k) {
        rays.mat().at<cv::Vec3f>(0, k) = cv::Vec3f(cases[k].u, cases[k].v, 1);
        mask.mat().at<uchar>(0, k) = cases[k].maskIn;
    }
    tarsin::Datum mapX, mapY;
    ASSERT_TRUE(source.buildMaps(rays, mask, mapX, mapY));
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(mask.mat().at<uchar>(0, k), c.valid ? 1 : 0) << c.u << "," << c.v;
        EXPECT_EQ(mapX.mat().at<float>(0, k), c.valid ? c.u : -1.0f);
        EXPECT_EQ(mapY.mat().at<float>(0, k), c.valid ? c.v : -1.0f);
    }

    // The direction map covers the region: element (0, 0) is plane pixel (-10, 0).
    const IdentityProjector shifted({-10, 0, 10, 5});
    tarsin::Datum m2, r2;
    ASSERT_TRUE(shifted.computeRays(m2, r2));
    EXPECT_EQ(r2.mat().size(), cv::Size(20, 5));
    EXPECT_EQ(r2.mat().at<cv::Vec3f>(0, 0), cv::Vec3f(-10, 0, 1));
}

TEST(ProjectorRegistry, KindsAndUnknownTypes)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<tarsin::CameraProjector>(
        ProjectorCreator::createByType(ObservationParameter::CAMERA)));
    EXPECT_TRUE(std::dynamic_pointer_cast<tarsin::EquirectangularProjector>(
        ProjectorCreator::createByType(ObservationParameter::EQUIRECTANGULAR)));
    EXPECT_TRUE(std::dynamic_pointer_cast<tarsin::CylindricalProjector>(
        ProjectorCreator::createByType(ObservationParameter::CYLINDRICAL)));
    EXPECT_TRUE(std::dynamic_pointer_cast<tarsin::RectilinearProjector>(
        ProjectorCreator::createByType(ObservationParameter::RECTILINEAR)));
    for (int type : {4, 5, 7, -1})
        EXPECT_FALSE(ProjectorCreator::createByType(type)) << type;
    EXPECT_EQ(ProjectorCreator::registry(false).size(), 4u);  // lookups insert nothing

    // Many threads creating at once all get working projectors.
    std::vector<int> ok(64, 0);
#pragma omp parallel for num_threads(8)
    for (int i = 0; i < 64; ++i) {
        const auto p = ProjectorCreator::create(equirect(360, 180));
        ok[i] = p && p->ready() ? 1 : 0;
    }
    EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), 64);
}

TEST(ProjectorBadInput, ParametersAProjectionCannotUse)
{
    ObservationParameter cubemap;
    cubemap.set_observation_type(ObservationParameter::CUBEMAP);
    ObservationParameter ods;
    ods.set_observation_type(ObservationParameter::ODS_EQUIRECTANGULAR);
    struct Case {
        const char* name;
        ObservationParameter o;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"empty equirectangular", equirect(0, 0), true},
        {"rectilinear without any scale", rectilinear(100, 0, {}), true},
        {"rectilinear with an empty range", rectilinear(100, 100, {10, 10}, {10, 10}), true},
        {"camera with zero focal length", camera(1920, 1920, 0), true},
        {"camera with zero size", camera(0, 1920, 500), true},
        {"camera with ten rotation values", camera(100, 100, 50, {}, 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0}), true},
        {"cubemap", cubemap, false},
        {"ODS", ods, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = ProjectorCreator::create(c.o);
        EXPECT_EQ(static_cast<bool>(p), c.exists);
        if (p) {
            EXPECT_FALSE(p->ready());
            float x, y, z, u, v;
            EXPECT_FALSE(p->pixelToWorld(0, 0, x, y, z));
            EXPECT_FALSE(p->worldToPixel(0, 0, 1, u, v));
            tarsin::Datum mask, rays;
            EXPECT_FALSE(p->computeRays(mask, rays));
        }
        // The three queries answer without a projector to ask.
        float h0 = -1, h1 = 1;
        int x0 = 5, x1 = 6;
        EXPECT_FALSE(tarsin::horizontalRangeToColumns(c.o, h0, h1, x0, x1));
        EXPECT_EQ(x0, 5);
        EXPECT_EQ(tarsin::cropHorizontalRange(c.o, -1, 1).observation_type(), 0);
        EXPECT_TRUE(tarsin::observationRoi(c.o).empty());
    }
    // A projector of another kind refuses the observation and stays empty.
    tarsin::EquirectangularProjector e;
    EXPECT_FALSE(e.init(camera(100, 100, 50)));
    EXPECT_TRUE(e.roi().empty());
}

TEST(ParameterQueries, ColumnsCropAndRegion)
{
    const ObservationParameter full = equirect(3600, 1800);
    float h0 = -200 * kDeg, h1 = 90 * kDeg;
    int x0 = 0, x1 = 0;
    ASSERT_TRUE(tarsin::horizontalRangeToColumns(full, h0, h1, x0, x1));
    EXPECT_NEAR(h0, -tarsin::kPi, 1e-6);  // clamped to the range
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 2700);

    const ObservationParameter cropped = tarsin::cropHorizontalRange(full, -90 * kDeg, 90 * kDeg);
    EXPECT_EQ(tarsin::observationRoi(cropped), (std::vector<int>{-900, 0, 900, 1800}));
    EXPECT_NEAR(cropped.equirectangular_parameter().v_fov(1), 180, 1e-4);

    // A camera answers with its image and leaves the angles alone.
    h0 = -1;
    x0 = 7;
    ASSERT_TRUE(tarsin::horizontalRangeToColumns(camera(640, 480, 300), h0, h1, x0, x1));
    EXPECT_EQ(x0, 7);
    EXPECT_EQ(tarsin::observationRoi(camera(640, 480, 300)), (std::vector<int>{0, 0, 640, 480}));
}

TEST(CameraProjectorInit, TranslationAndFieldOfView)
{
    // norm_distance -1 drops the translation; 2 halves it; fov 0 sets no limit.
    struct Case {
        float normDistance;
        std::vector<float> expected;
    };
    for (const Case& c : std::vector<Case>{{-1, {0, 0, 0}}, {2, {0.5f, 1, 1.5f}}, {0, {1, 2, 3}}}) {
        const auto p = ProjectorCreator::create(camera(100, 100, 50, {}, 0, 0, 0, {}, {1, 2, 3}, c.normDistance));
        ASSERT_TRUE(p && p->ready());
        EXPECT_EQ(p->translation(), c.expected) << c.normDistance;
        const auto* cam = dynamic_cast<const tarsin::CameraProjector*>(p.get());
        EXPECT_EQ(cam->model().halfFov_, -1.0f);
        EXPECT_EQ(cam->model().distortion_.size(), 4u);
    }
}

}  // namespace
