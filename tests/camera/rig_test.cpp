// The rig model: construction defaults, the setters that keep the scalar
// intrinsics and K in step, copying, mirror codes and camera centres.

#include "camera/Rig.h"
#include "tests/camera/rig_test_support.h"

#include <gtest/gtest.h>

namespace tarsin {
namespace {

void expectNewCamera(const RigCamera& c)
{
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.w, 0);
    EXPECT_EQ(c.h, 0);
    EXPECT_EQ(c.flip, 0);
    EXPECT_EQ(c.fov, 180.0);
    EXPECT_EQ(c.fx, 0);
    EXPECT_EQ(c.fy, 0);
    EXPECT_EQ(c.cx, 0);
    EXPECT_EQ(c.cy, 0);
    EXPECT_EQ(c.skew, 0);
    EXPECT_EQ(cv::norm(c.K, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(c.R, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(c.D, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(c.t, cv::NORM_INF), 0);
}

TEST(RigModel, NewCamerasAndRigsStartEmpty)
{
    expectNewCamera(RigCamera());
    std::vector<RigCamera> list;
    list.resize(3);
    for (const RigCamera& c : list)
        expectNewCamera(c);

    const Rig rig;
    EXPECT_EQ(rig.count, 0);
    EXPECT_EQ(rig.orientation, 0);
    EXPECT_TRUE(rig.cameras.empty());
    EXPECT_TRUE(rig.relRotations.empty());
    EXPECT_TRUE(rig.relTranslations.empty());
    EXPECT_TRUE(rig.info.empty());
    EXPECT_EQ(rig.rig_rotation, cv::Vec3d(0, 0, 0));
}

TEST(RigModel, MirrorCodeTexts)
{
    struct Case {
        std::string text;
        int flip;
    };
    const Case cases[] = {
        {"x", 1}, {"X", 1},  {"y", 2}, {"Y", 2},  {"xy", 3}, {"XY", 3},   {"both", 3}, {"BOTH", 3}, {"b", 3},
        {"B", 3}, {"no", 0}, {"", 0},  {"Xy", 0}, {"yx", 0}, {"None", 0}, {" x", 0},   {"Both", 0}, {"x ", 0},
    };
    for (const Case& c : cases) {
        RigCamera camera;
        camera.flip = 9;
        camera.setFlip(c.text);
        EXPECT_EQ(camera.flip, c.flip) << "text '" << c.text << "'";
    }

    const std::pair<int, std::string> names[] = {{0, "no"}, {1, "x"}, {2, "y"}, {3, "both"}, {7, "no"}, {-1, "no"}};
    for (const auto& [flip, name] : names) {
        RigCamera camera;
        camera.flip = flip;
        EXPECT_EQ(camera.flipName(), name) << "flip " << flip;
    }
}

TEST(RigModel, SettersKeepScalarsAndMatrixInStep)
{
    RigCamera c;
    const cv::Matx33d K(900, 2, 950, 7, 910, 940, 3, 4, 5);
    c.setIntrinsics(K, cv::Vec4d(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(c.K, K);
    EXPECT_EQ(c.D, cv::Vec4d(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(c.fx, 900);
    EXPECT_EQ(c.fy, 910);
    EXPECT_EQ(c.skew, 2);
    EXPECT_EQ(c.cx, 950);
    EXPECT_EQ(c.cy, 940);

    // The other entries of K stay; K(0,1) takes the current skew.
    c.skew = 6;
    c.setFocalAndCenter(1, 2, 3, 4);
    EXPECT_EQ(c.K, cv::Matx33d(1, 6, 3, 7, 2, 4, 3, 4, 5));
    EXPECT_EQ(c.fx, 1);
    EXPECT_EQ(c.cy, 4);

    c.fx = 11;
    c.fy = 12;
    c.cx = 13;
    c.cy = 14;
    c.skew = 99;  // not copied by the sync
    c.syncCameraMatrix();
    EXPECT_EQ(c.K, cv::Matx33d(11, 6, 13, 7, 12, 14, 3, 4, 5));

    const cv::Matx33d R(0, -1, 0, 1, 0, 0, 0, 0, 1);
    c.setExtrinsics(R, cv::Vec3d(1, 2, 3));
    EXPECT_EQ(c.R, R);
    EXPECT_EQ(c.t, cv::Vec3d(1, 2, 3));
}

TEST(RigModel, CameraCopyTakesSkewFromMatrixAndFocalFromScalars)
{
    RigCamera other;
    other.type = 4;
    other.setIntrinsics(cv::Matx33d(1000, 0, 960, 0, 1001, 961, 0, 0, 1), cv::Vec4d(1, 2, 3, 4));
    other.setExtrinsics(cv::Matx33d::eye(), cv::Vec3d(0.5, 0, 0));
    other.w = 1920;
    other.h = 1080;
    other.fov = 200;
    other.flip = 3;

    // Scalars and K agree: the copy is exact.
    RigCamera exact;
    exact.copyFrom(other);
    test::expectSameCamera(exact, other);

    // Scalars and K disagree: skew 5 but K(0,1) 0, fx 500 but K(0,0) 1000.
    other.skew = 5;
    other.fx = 500;
    RigCamera copy;
    copy.copyFrom(other);
    EXPECT_EQ(copy.skew, 0);
    EXPECT_EQ(copy.K(0, 1), 0);
    EXPECT_EQ(copy.fx, 500);
    EXPECT_EQ(copy.K(0, 0), 500);
}

Rig rigWithCameras(int n)
{
    Rig rig;
    rig.count = n;
    rig.cameras.resize(n);
    for (int i = 0; i < n; ++i) {
        rig.cameras[i].setIntrinsics(cv::Matx33d(100.0 + i, 0, 50, 0, 100.0 + i, 50, 0, 0, 1), cv::Vec4d::all(i));
        rig.cameras[i].w = 100 + i;
    }
    return rig;
}

TEST(RigModel, RigCopyResizesCamerasAndCopiesPoseListsWhole)
{
    Rig empty;
    empty.orientation = -1;
    empty.relRotations = {cv::Matx33d::eye(), cv::Matx33d::eye() * 2};
    empty.relTranslations = {cv::Vec3d(1, 2, 3)};
    empty.info = "none";
    empty.rig_rotation = cv::Vec3d(1, 2, 3);

    Rig target = rigWithCameras(2);
    target.copyFrom(empty);
    EXPECT_EQ(target.count, 0);
    EXPECT_TRUE(target.cameras.empty());
    EXPECT_EQ(target.orientation, -1);
    ASSERT_EQ(target.relRotations.size(), 2u);
    EXPECT_EQ(target.relRotations[1], cv::Matx33d::eye() * 2);
    ASSERT_EQ(target.relTranslations.size(), 1u);
    EXPECT_EQ(target.info, "none");
    EXPECT_EQ(target.rig_rotation, cv::Vec3d(1, 2, 3));

    Rig five = rigWithCameras(5);
    const Rig three = rigWithCameras(3);
    five.copyFrom(three);
    EXPECT_EQ(five.count, 3);
    ASSERT_EQ(five.cameras.size(), 3u);
    EXPECT_EQ(five.cameras[2].fx, 102);
    EXPECT_EQ(five.cameras[2].w, 102);

    five.copyFrom(five);  // copying onto itself changes nothing
    EXPECT_EQ(five.cameras.size(), 3u);

    // The copy constructor is deep.
    Rig copy(three);
    copy.cameras[0].fx = -1;
    EXPECT_EQ(three.cameras[0].fx, 100);
}

TEST(RigModel, CameraCentres)
{
    Rig rig;
    EXPECT_EQ(rig.meanCameraCenter(), cv::Vec3d(0, 0, 0));
    EXPECT_TRUE(rig.cameraCenters().empty());

    rig = rigWithCameras(2);
    rig.cameras[0].setExtrinsics(cv::Matx33d::eye(), cv::Vec3d(-1, 0, 0));
    rig.cameras[1].setExtrinsics(cv::Matx33d::eye(), cv::Vec3d(1, 0, 0));
    const std::vector<cv::Vec3d> centres = rig.cameraCenters();
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0], cv::Vec3d(1, 0, 0));
    EXPECT_EQ(centres[1], cv::Vec3d(-1, 0, 0));
    EXPECT_EQ(rig.meanCameraCenter(), cv::Vec3d(0, 0, 0));

    // A rotated lens: the centre is -R^T t, not -t.
    const cv::Matx33d quarterTurn(0, -1, 0, 1, 0, 0, 0, 0, 1);
    rig.cameras[1].setExtrinsics(quarterTurn, cv::Vec3d(1, 0, 0));
    EXPECT_LT(cv::norm(rig.cameraCenters()[1] - cv::Vec3d(0, 1, 0)), 1e-15);
    EXPECT_LT(cv::norm(rig.meanCameraCenter() - cv::Vec3d(0.5, 0.5, 0)), 1e-15);
}

TEST(RigModel, RigSetIntrinsicsFillsEveryCamera)
{
    Rig rig = rigWithCameras(2);
    rig.setIntrinsics({cv::Matx33d(1, 2, 3, 0, 4, 5, 0, 0, 1), cv::Matx33d(6, 0, 7, 0, 8, 9, 0, 0, 1)},
                      {cv::Vec4d(1, 1, 1, 1), cv::Vec4d(2, 2, 2, 2)});
    EXPECT_EQ(rig.cameras[0].skew, 2);
    EXPECT_EQ(rig.cameras[1].fy, 8);
    EXPECT_EQ(rig.cameras[1].D, cv::Vec4d(2, 2, 2, 2));
}

}  // namespace
}  // namespace tarsin
