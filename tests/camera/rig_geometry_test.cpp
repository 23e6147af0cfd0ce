// Rig calibration <-> parameter messages, rescaling to a frame size, the
// image-radius query and the rig pose tools.

#include "camera/CameraProjector.h"
#include "camera/Datum.h"
#include "camera/Rig.h"
#include "camera/rig_conversions.h"
#include "camera/rig_pose.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

using tarsin::RigCamera;

RigCamera cameraOfSize(int w, int h, double f, double cx, double cy)
{
    RigCamera c;
    c.w = w;
    c.h = h;
    c.setIntrinsics(cv::Matx33d(f, 0, cx, 0, f, cy, 0, 0, 1), cv::Vec4d(0.01, -0.002, 0, 0));
    c.setExtrinsics(cv::Matx33d::eye(), cv::Vec3d(0, 0, 0));
    return c;
}

TEST(RigCameraRescale, ModelTagsAndScales)
{
    struct Case {
        const char* name;
        RigCamera camera;
        int newW, newH;
        const char* tag;
        bool changed;
        double fx, cx, cy;
    };
    const std::vector<Case> cases = {
        {"dummy to 1728 uses the height ratio", cameraOfSize(3456, 1728, 800, 1728, 864), 1728, 864, "dummy", true, 400,
         864, 432},
        {"dummy to 1920 uses the width ratio", cameraOfSize(3840, 1920, 900, 1930, 960), 1920, 960, "dummy", true, 450,
         965, 480},
        {"qez keeps the scale when only the height changes", cameraOfSize(1728, 200, 500, 864, 110), 1728, 100, "qez",
         true, 500, 864, 60},
        {"vorna from a zero height", cameraOfSize(100, 0, 500, 50, 0), 50, 50, "vorna", false, 500, 50, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.camera.rescale(c.newW, c.newH, c.tag), c.changed);
        EXPECT_DOUBLE_EQ(c.camera.fx, c.fx);
        EXPECT_DOUBLE_EQ(c.camera.K(0, 0), c.fx);
        EXPECT_NEAR(c.camera.cx, c.cx, 1e-4);
        EXPECT_NEAR(c.camera.cy, c.cy, 1e-4);
        EXPECT_NEAR(c.camera.K(1, 2), c.cy, 1e-4);
        if (c.changed) {
            EXPECT_EQ(c.camera.w, c.newW);
            EXPECT_EQ(c.camera.h, c.newH);
        }
    }

    tarsin::Rig rig;
    rig.cameras = {cameraOfSize(1920, 1920, 500, 960, 960), cameraOfSize(1920, 1920, 500, 960, 960)};
    rig.count = 2;
    EXPECT_FALSE(rig.rescaleToSize(cv::Size(1920, 1920), "dummy"));
    EXPECT_TRUE(rig.rescaleTo(960, 960, "dummy"));
    EXPECT_DOUBLE_EQ(rig.cameras[1].fx, 250);

    std::vector<tarsin::Datum> images = {tarsin::Datum(cv::Mat(480, 480, CV_8U)),
                                         tarsin::Datum(cv::Mat(960, 960, CV_8U))};
    EXPECT_TRUE(rig.rescaleToImages(images, "dummy"));
    EXPECT_EQ(rig.cameras[0].w, 480);
    EXPECT_EQ(rig.cameras[1].w, 960);
}

TEST(CameraParameterConversion, DefaultsAndRoundTrip)
{
    tarsin::CameraParameter bare;
    bare.set_width(2000);
    bare.set_height(1000);
    bare.set_focal(700);
    for (float v : {0.9f, 0.1f, 0.0f, -0.1f})
        bare.add_rotation(v);
    RigCamera c;
    tarsin::fromCameraParameter(bare, c);
    EXPECT_DOUBLE_EQ(c.cx, 1000);
    EXPECT_DOUBLE_EQ(c.cy, 500);
    EXPECT_DOUBLE_EQ(c.fy, 700);  // alpha 0
    EXPECT_DOUBLE_EQ(c.fov, 220);
    EXPECT_NEAR(c.R(1, 0), -0.1, 1e-7);
    EXPECT_DOUBLE_EQ(c.R(1, 1), 1);
    EXPECT_DOUBLE_EQ(c.R(2, 2), 1);

    bare.add_principal(990);
    bare.set_alpha(1.5f);
    tarsin::fromCameraParameter(bare, c);
    EXPECT_DOUBLE_EQ(c.cx, 990);
    EXPECT_DOUBLE_EQ(c.cy, 500);
    EXPECT_DOUBLE_EQ(c.fy, 1050);

    // Camera -> message -> camera keeps every value a float can hold.
    RigCamera original = cameraOfSize(1920, 1440, 612.5, 955.25, 722.75);
    original.fov = 195;
    original.flip = 2;
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(0.1, -0.2, 0.3), R);
    original.setExtrinsics(R, cv::Vec3d(0.01, 0.02, -0.03));
    tarsin::CameraParameter message;
    message.set_norm_distance(3);
    tarsin::toCameraParameter(original, message);
    EXPECT_FLOAT_EQ(message.norm_distance(), 3);
    EXPECT_EQ(message.lens_type(), tarsin::CameraParameter::FTHETA);
    RigCamera back;
    tarsin::fromCameraParameter(message, back);
    EXPECT_EQ(back.w, 1920);
    EXPECT_EQ(back.flip, 2);
    EXPECT_NEAR(back.cx, 955.25, 1e-4);
    EXPECT_NEAR(back.fov, 195, 1e-4);
    EXPECT_LT(cv::norm(cv::Mat(back.R), cv::Mat(R), cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(back.D - original.D), 1e-7);

    struct Norm {
        float d, stored;
    };
    for (const Norm& n : std::vector<Norm>{{0, -1}, {-3, -1}, {2.5f, 2.5f}}) {
        const auto o = tarsin::cameraObservationParameter(message, n.d);
        EXPECT_EQ(o.observation_type(), tarsin::ObservationParameter::CAMERA);
        EXPECT_FLOAT_EQ(o.camera_parameter().norm_distance(), n.stored);
    }
}

TEST(RigParameterConversion, RoundTripKeepsCamerasAndRigRotation)
{
    tarsin::Rig rig;
    rig.info = "unit";
    rig.cameras = {cameraOfSize(1920, 1920, 500, 960, 960), cameraOfSize(1920, 1920, 510, 950, 970)};
    rig.count = 2;
    rig.rig_rotation = cv::Vec3d(0.1, -0.2, 0.3);
    tarsin::RigParameter message;
    tarsin::toRigParameter(rig, message);
    EXPECT_EQ(message.camera_size(), 2);
    EXPECT_EQ(message.rotation_size(), 9);
    EXPECT_EQ(message.translation_size(), 3);
    tarsin::Rig back;
    tarsin::fromRigParameter(message, back);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.info, "unit");
    EXPECT_DOUBLE_EQ(back.cameras[1].fx, 510);
    EXPECT_LT(cv::norm(back.rig_rotation - rig.rig_rotation), 1e-6);
}

TEST(CameraParameterResize, MessageRules)
{
    tarsin::CameraParameter p;
    p.set_width(3840);
    p.set_height(1920);
    p.set_focal(1000);
    p.add_principal(1930);
    p.add_principal(965);
    tarsin::resizeCameraParameter(p, cv::Size(1920, 960));
    EXPECT_EQ(p.width(), 1920);
    EXPECT_FLOAT_EQ(p.focal(), 500);
    EXPECT_FLOAT_EQ(p.principal(0), 965);
    EXPECT_FLOAT_EQ(p.principal(1), 482.5f);

    tarsin::CameraParameter empty;
    empty.set_focal(7);
    tarsin::resizeCameraParameter(empty, cv::Size(100, 100));
    EXPECT_EQ(empty.width(), 100 * 0);
    EXPECT_FLOAT_EQ(empty.focal(), 7);

    tarsin::CameraParameter viaCamera = p;
    viaCamera.set_lens_type(tarsin::CameraParameter::RECTILINEAR);
    tarsin::rescaleCameraParameterToSize(viaCamera, cv::Size(960, 480), "qez");
    EXPECT_EQ(viaCamera.lens_type(), tarsin::CameraParameter::FTHETA);
    EXPECT_FLOAT_EQ(viaCamera.fov(), 220);
    EXPECT_FLOAT_EQ(viaCamera.focal(), 250);
}

TEST(RigCameraRadius, FollowsTheLensThroughItsProjector)
{
    RigCamera c = cameraOfSize(2000, 2000, 500, 1000, 1000);
    c.D = cv::Vec4d(0, 0, 0, 0);
    c.fov = 360;  // no soft limit inside a half turn
    // The projector's positions carry its half-pixel offset.
    auto expected = [](double theta) { return std::hypot(500 * theta - 0.5, 0.5); };
    EXPECT_NEAR(c.radiusAtAngle(90), expected(tarsin::kPi / 2), 1e-3);
    EXPECT_NEAR(c.radiusAtAngle(40), expected(tarsin::degreesToRadians(40)), 1e-3);
    EXPECT_NEAR(c.radiusAtAngle(-30), expected(tarsin::degreesToRadians(150)), 1e-2);
    const std::vector<float> profile = c.radiusProfile({10, 40, 90});
    ASSERT_EQ(profile.size(), 3u);
    EXPECT_FLOAT_EQ(profile[1], c.radiusAtAngle(40));
    EXPECT_LT(profile[0], profile[1]);
}

tarsin::Rig ringRig(int n, double tiltRadians)
{
    // Lenses on a unit ring about the axis `normal`, each looking outwards.
    cv::Matx33d tilt;
    cv::Rodrigues(cv::Vec3d(tiltRadians, 0, 0), tilt);
    tarsin::Rig rig;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * tarsin::kPi * i / n;
        const cv::Vec3d centre = tilt * cv::Vec3d(std::cos(a), 0, std::sin(a));
        const cv::Vec3d z = centre;
        const cv::Vec3d y = tilt * cv::Vec3d(0, 1, 0);
        const cv::Vec3d x = y.cross(z);
        RigCamera c = cameraOfSize(1920, 1920, 500, 960, 960);
        const cv::Matx33d R(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
        cv::Matx33d wobble;
        cv::Rodrigues(cv::Vec3d(0, 0, 0.05 * (i + 1)), wobble);
        c.setExtrinsics(wobble * R, -(wobble * R * centre));
        rig.cameras.push_back(c);
    }
    rig.count = n;
    return rig;
}

TEST(RigPoseTools, RelativePosesCentreTheRig)
{
    tarsin::Rig rig;
    rig.cameras = {RigCamera(), RigCamera()};
    rig.count = 2;
    rig.setRelativePoses({cv::Matx33d::eye()}, {cv::Vec3d(-2, 0, 0)});
    EXPECT_EQ(rig.cameras[0].R, cv::Matx33d::eye());
    EXPECT_LT(cv::norm(rig.cameras[0].t - cv::Vec3d(1, 0, 0)), 1e-12);
    EXPECT_LT(cv::norm(rig.cameras[1].t - cv::Vec3d(-1, 0, 0)), 1e-12);
    EXPECT_EQ(rig.relTranslations.size(), 1u);

    // Too few relative poses change nothing.
    tarsin::Rig three = ringRig(3, 0);
    const cv::Vec3d before = three.cameras[2].t;
    three.setRelativePoses({cv::Matx33d::eye()}, {cv::Vec3d(1, 0, 0)});
    EXPECT_EQ(three.cameras[2].t, before);
}

TEST(RigPoseTools, LevelOnRingKeepsCentresAndAxis)
{
    tarsin::Rig one = ringRig(1, 0.3);
    const cv::Matx33d oneR = one.cameras[0].R;
    one.levelOnRing(true);
    EXPECT_EQ(one.cameras[0].R, oneR);

    tarsin::Rig rig = ringRig(4, 0.3);
    const std::vector<cv::Vec3d> centres = rig.cameraCenters();
    const cv::Matx33d R0 = rig.cameras[0].R;
    rig.levelOnRing(true);
    const std::vector<cv::Vec3d> after = rig.cameraCenters();
    for (size_t i = 0; i < centres.size(); ++i)
        EXPECT_LT(cv::norm(after[i] - centres[i]), 1e-9) << i;
    const cv::Matx33d& R = rig.cameras[0].R;
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(R(2, j), R0(2, j), 1e-9);
    // Camera 0's vertical axis is the ring normal (the tilted y axis).
    cv::Matx33d tilt;
    cv::Rodrigues(cv::Vec3d(0.3, 0, 0), tilt);
    const cv::Vec3d normal = tilt * cv::Vec3d(0, 1, 0);
    EXPECT_NEAR(std::abs(cv::Vec3d(R(1, 0), R(1, 1), R(1, 2)).dot(normal)), 1, 1e-9);
}

TEST(RigPoseTools, RingPositionsAndLevelRotation)
{
    tarsin::Rig rig = ringRig(4, 0);
    // Disturb the centres, then place them evenly again about the vertical.
    rig.cameras[2].t += cv::Vec3d(0.2, 0.1, 0);
    tarsin::regularizeRingPositions(rig, true);
    const std::vector<cv::Vec3d> c = rig.cameraCenters();
    for (int i = 1; i < 4; ++i) {
        cv::Matx33d Q;
        cv::Rodrigues(cv::Vec3d(0, 1, 0) * (tarsin::kPi / 2 * i), Q);
        const cv::Vec3d expected = Q * c[0];
        const cv::Vec3d flipped = Q.t() * c[0];  // the fitted normal may point down
        EXPECT_LT(std::min(cv::norm(c[i] - expected), cv::norm(c[i] - flipped)), 1e-9) << i;
    }

    // A ring about the x axis: the level rotation turns its normal onto +y.
    tarsin::Rig sideways;
    for (int i = 0; i < 3; ++i) {
        const double a = 2 * tarsin::kPi * i / 3;
        RigCamera cam = cameraOfSize(100, 100, 50, 50, 50);
        cam.setExtrinsics(cv::Matx33d::eye(), -cv::Vec3d(0, std::cos(a), std::sin(a)));
        sideways.cameras.push_back(cam);
    }
    sideways.count = 3;
    const cv::Matx33d level = tarsin::ringLevelRotation(sideways);
    const cv::Vec3d centre0 = sideways.cameraCenters()[0], centre1 = sideways.cameraCenters()[1];
    const cv::Vec3d n = cv::normalize(centre0.cross(centre1));
    EXPECT_LT(cv::norm(level * n - cv::Vec3d(0, 1, 0)), 1e-9);
    cv::Matx33d up;
    const bool wasUp = tarsin::ringLevelRotationUp(sideways, up);
    EXPECT_EQ(wasUp, n[1] > 0);
    EXPECT_NEAR((up * (wasUp ? n : -n))[1], 1, 1e-9);

    // Collinear centres: identity, reported as up.
    tarsin::Rig line;
    for (double x : {-1.0, 1.0}) {
        RigCamera cam = cameraOfSize(100, 100, 50, 50, 50);
        cam.setExtrinsics(cv::Matx33d::eye(), cv::Vec3d(x, 0, 0));
        line.cameras.push_back(cam);
    }
    line.count = 2;
    EXPECT_TRUE(tarsin::ringLevelRotationUp(line, up));
    EXPECT_EQ(up, cv::Matx33d::eye());
    EXPECT_EQ(tarsin::ringLevelRotation(line), cv::Matx33d::eye());
}

TEST(RigPoseTools, MidwayObservation)
{
    cv::Matx33d Ra, Rb;
    cv::Rodrigues(cv::Vec3d(0, 0.4, 0), Ra);
    cv::Rodrigues(cv::Vec3d(0, -0.2, 0), Rb);
    RigCamera a = cameraOfSize(100, 100, 50, 50, 50), b = a;
    a.setExtrinsics(Ra, cv::Vec3d(0, 0, 0));
    b.setExtrinsics(Rb, cv::Vec3d(0, 0, 0));
    tarsin::CameraParameter pa, pb;
    tarsin::toCameraParameter(a, pa);
    tarsin::toCameraParameter(b, pb);

    const auto same = tarsin::midwayObservation(pa, pa, 3840, 1920, 1);
    const auto& e = same.equirectangular_parameter();
    ASSERT_EQ(e.rotation_size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(e.rotation(i), Ra(i / 3, i % 3), 1e-6);
    EXPECT_FLOAT_EQ(e.width(), 3840);
    EXPECT_FLOAT_EQ(e.v_fov(1), 180);

    cv::Matx33d mid;
    cv::Rodrigues(cv::Vec3d(0, 0.1, 0), mid);
    const auto between = tarsin::midwayObservation(pa, pb, 100, 50, 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(between.equirectangular_parameter().rotation(i), mid(i / 3, i % 3), 1e-6);

    const auto camera = tarsin::midwayObservation(pa, pb, 100, 50, 0);
    EXPECT_EQ(camera.observation_type(), 0);
    EXPECT_FALSE(camera.has_equirectangular_parameter());
}

}  // namespace
