// The 180° stereo set-up and output meshes: view templates in the baseline
// frame, eye cameras cut to their half of the frame, mesh counts, the
// output views' angle ranges, and a generated stereo frame drawn through the
// equirectangular 180° mesh against the scene it was made from.

#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch180.h"

#include "imu_test_support.h"
#include "stitch_test_support.h"
#include "base/angles.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>

using orvica_test::cameraRig;
using tarsin::ObservationParameter;
using tarsin::Output180;

namespace {

// Each eye's mesh is an 80 x 80 grid of vertices of 5 floats each, 32000 floats in all; the halves
// check below reads float 0 as the screen x and float 3 as the frame u.
constexpr size_t kEyeVertices = 80 * 80 * 5;
// Two triangles of 3 indices for each of the 79 x 79 grid cells: 37446 indices per eye.
constexpr size_t kEyeIndices = 79 * 79 * 6;

// Copies a protobuf repeated field into a vector, so EXPECT_EQ can compare it with a braced list.
std::vector<float> values(const google::protobuf::RepeatedField<float>& field)
{
    return {field.begin(), field.end()};
}

// Sets camera 2's translation to -R·offset with its rotation kept; if camera coordinates are R·X +
// t, its centre -Rᵀt then lands at offset, with camera 1 taken as the origin.
tarsin::Rig rigWithBaseline(const cv::Vec3d& offset)
{
    tarsin::Rig rig = cameraRig(1920, 960);
    tarsin::RigCamera& eye = rig.cameras[2];
    eye.setExtrinsics(eye.R, -(eye.R * offset));
    return rig;
}

// A proper rotation: all nine entries finite, R·Rᵀ within 1e-9 of the identity, and determinant 1,
// so a reflection (determinant -1) or a NaN frame from a degenerate baseline fails.
bool finiteRotation(const cv::Matx33d& R)
{
    for (const double v : R.val) {
        if (!std::isfinite(v))
            return false;
    }
    const cv::Matx33d I = R * R.t();
    return cv::norm(I - cv::Matx33d::eye()) < 1e-9 && std::abs(cv::determinant(R) - 1) < 1e-9;
}

}  // namespace

// The rig turned half a turn about x: lenses looking along -z, y up.
tarsin::Rig upsideDown(tarsin::Rig rig)
{
    // diag(1, -1, -1) negates y and z. Each camera's R is multiplied by it on the right while its
    // t stays as it was.
    const cv::Matx33d turn(1, 0, 0, 0, -1, 0, 0, 0, -1);
    for (tarsin::RigCamera& c : rig.cameras)
        c.setExtrinsics(c.R * turn, c.t);
    return rig;
}

// The expected rotation of the turned rig's view equals the turn itself, while the untouched rig
// gives the identity baseline frame.
TEST(Stitch180, ViewTemplates)
{
    // Camera 2 is 64 mm along +x of camera 1. With the eyes looking along -z
    // (y up) the views look along -z; with the generator's eyes along +z (y
    // down) they keep the rig's axes.
    const std::vector<float> rotation{1, 0, 0, 0, -1, 0, 0, 0, -1};
    const tarsin::Rig turned = upsideDown(cameraRig(1920, 960));
    EXPECT_EQ(values(tarsin::makeEquirectView180(turned, 64, 32).equirectangular_parameter().rotation()), rotation);
    const tarsin::Rig rig = cameraRig(1920, 960);
    EXPECT_EQ(tarsin::baselineFrame180(rig), cv::Matx33d::eye());

    // The depth view is a vertical equirectangular view: the vertical range is ±90 degrees, no
    // horizontal range is given, and the rotation is the identity.
    const ObservationParameter depth = tarsin::makeDepthView180(rig, 1024, 1024);
    EXPECT_EQ(depth.observation_type(), ObservationParameter::EQUIRECTANGULAR);
    EXPECT_TRUE(depth.equirectangular_parameter().vertical());
    EXPECT_TRUE(depth.equirectangular_parameter().h_fov().empty());
    EXPECT_EQ(values(depth.equirectangular_parameter().v_fov()), (std::vector<float>{-90, 90}));
    EXPECT_EQ(depth.equirectangular_parameter().width(), 1024.0f);
    EXPECT_EQ(values(depth.equirectangular_parameter().rotation()), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    const ObservationParameter cylinder = tarsin::makeCylindricalView180(rig, 1920, 960);
    EXPECT_EQ(cylinder.observation_type(), ObservationParameter::CYLINDRICAL);
    EXPECT_FALSE(cylinder.cylindrical_parameter().vertical());
    EXPECT_EQ(values(cylinder.cylindrical_parameter().h_fov()), (std::vector<float>{-40, 40}));
    EXPECT_TRUE(cylinder.cylindrical_parameter().v_fov().empty());
    EXPECT_EQ(cylinder.cylindrical_parameter().rotation().size(), 9);

    const ObservationParameter flat = tarsin::makeRectilinearView180(rig, 1920, 960);
    EXPECT_EQ(flat.observation_type(), ObservationParameter::RECTILINEAR);
    EXPECT_EQ(values(flat.rectilinear_parameter().h_fov()), (std::vector<float>{-45, 45}));
    EXPECT_EQ(flat.rectilinear_parameter().height(), 960.0f);

    const ObservationParameter equi = tarsin::makeEquirectView180(rig, 1920, 960);
    EXPECT_FALSE(equi.equirectangular_parameter().vertical());
    EXPECT_EQ(values(equi.equirectangular_parameter().h_fov()), (std::vector<float>{-90, 90}));
    EXPECT_EQ(values(equi.equirectangular_parameter().v_fov()), (std::vector<float>{0, 180}));
    EXPECT_TRUE(equi.equirectangular_parameter().focal().empty());
    EXPECT_TRUE(equi.equirectangular_parameter().translation().empty());
}

// baselineFrame180 must give a finite proper rotation whose first row is the unit baseline, even
// when the baseline lies along z or has zero length.
TEST(Stitch180, BaselineFrame)
{
    struct Case {
        const char* name;
        cv::Vec3d offset;  // camera 2's centre from camera 1's
    };
    const std::vector<Case> cases = {
        {"along x", {0.064, 0, 0}},
        {"tilted", {0.06, 0.01, 0.02}},
        // Stacked along z: the cross product with z vanishes.
        {"along z", {0, 0, 0.064}},
        {"along -z", {0, 0, -0.05}},
        {"zero", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarsin::Rig rig = rigWithBaseline(c.offset);
        const cv::Matx33d frame = tarsin::baselineFrame180(rig);
        EXPECT_TRUE(finiteRotation(frame)) << frame;
        // A zero offset has no direction to compare with the first row, so only the rotation check
        // applies to it.
        if (cv::norm(c.offset) > 0) {
            const cv::Vec3d b = c.offset / cv::norm(c.offset);
            EXPECT_NEAR(cv::norm(cv::Vec3d(frame(0, 0), frame(0, 1), frame(0, 2)) - b), 0, 1e-12);
        }
        // Every case, degenerate ones included, must still produce one depth record per eye.
        OrvicaStitcher stitcher;
        stitcher.init180(rig, 1920, 960, 256, 256);
        EXPECT_EQ(stitcher.stitch180Info.depthRecords.size(), 2u);
    }
}

TEST(Stitch180, SetUpMeshesAndHalves)
{
    const tarsin::Rig rig = cameraRig(1920, 960);
    OrvicaStitcher stitcher;
    // init180 returns a copy of the info it stores; the mesh compare below checks that the copy
    // matches the member.
    const Stitch180Info copy = stitcher.init180(rig, 1920, 960, 1024, 1024);
    const Stitch180Info& info = stitcher.stitch180Info;
    EXPECT_EQ(info.cameraIndices, (std::vector<int>{1, 2}));
    // rightHalf is indexed by rig camera. Camera 2 is flagged, so its half-width camera has w =
    // 1920 / 2 = 960 and its cx moved left by 960.
    EXPECT_EQ(info.rightHalf, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(stitcher.halfWidthCameras.size(), 3u);
    EXPECT_EQ(stitcher.halfWidthCameras[2].w, 960);
    EXPECT_DOUBLE_EQ(stitcher.halfWidthCameras[2].cx, rig.cameras[2].cx - 960);
    EXPECT_EQ(copy.equirectMesh.vertices, info.equirectMesh.vertices);

    // The count list follows a fixed order: the five record vectors with both eyes' meshes in
    // each, then the five combined meshes, then the six single-eye left and right meshes.
    auto counts = [](const Stitch180Info& s) {
        std::vector<size_t> n;
        for (const auto* records :
             {&s.depthRecords, &s.depthBackRecords, &s.cylindricalRecords, &s.rectilinearRecords, &s.equirectRecords}) {
            for (const Mesh& m : *records) {
                n.push_back(m.vertices.size());
                n.push_back(m.indices.size());
            }
        }
        for (const Mesh* m : {&s.depthMesh, &s.depthBackMesh, &s.cylindricalMesh, &s.rectilinearMesh, &s.equirectMesh,
                              &s.cylindricalLeftMesh, &s.rectilinearLeftMesh, &s.equirectLeftMesh,
                              &s.cylindricalRightMesh, &s.rectilinearRightMesh, &s.equirectRightMesh}) {
            n.push_back(m->vertices.size());
            n.push_back(m->indices.size());
        }
        return n;
    };
    // 10 single-eye pairs (5 record vectors x 2 eyes), 5 combined meshes of twice the size, and 6
    // single-eye meshes.
    std::vector<size_t> expected;
    for (int k = 0; k < 10; ++k) {
        expected.push_back(kEyeVertices);
        expected.push_back(kEyeIndices);
    }
    for (int k = 0; k < 5; ++k) {
        expected.push_back(2 * kEyeVertices);
        expected.push_back(2 * kEyeIndices);
    }
    for (int k = 0; k < 6; ++k) {
        expected.push_back(kEyeVertices);
        expected.push_back(kEyeIndices);
    }
    EXPECT_EQ(counts(info), expected);

    // First eye in the left screen half sampling the left frame half, second
    // eye right sampling right; depthBackMesh samples the pair of views.
    for (const Mesh* mesh : {&info.depthMesh, &info.depthBackMesh, &info.equirectMesh}) {
        const std::vector<float>& v = mesh->vertices;
        // The second eye's vertices come after the first eye's. The first eye needs x <= 0 and u
        // in [0, 0.5]; the second needs x >= 0 and u in [0.5, 1].
        for (size_t k = 0; k < v.size(); k += 5) {
            const bool second = k >= kEyeVertices;
            ASSERT_EQ(v[k] <= 0, !second || v[k] == 0);
            ASSERT_GE(v[k + 3], second ? 0.5f : 0.0f);
            ASSERT_LE(v[k + 3], second ? 1.0f : 0.5f);
        }
    }

    // Again with the same rig: nothing grows. Camera 2 moved to the left half
    // loses its flag.
    stitcher.init180(rig, 1920, 960, 1024, 1024);
    // The same counts after a second init180 show the meshes were replaced rather than appended.
    EXPECT_EQ(counts(info), expected);
    tarsin::Rig moved = rig;
    // cx 400 lies in the left half of a 1920-wide frame, so camera 2's right-half flag must clear.
    moved.cameras[2].setFocalAndCenter(moved.cameras[2].fx, moved.cameras[2].fy, 400, moved.cameras[2].cy);
    stitcher.init180(moved, 1920, 960, 1024, 1024);
    EXPECT_FALSE(info.rightHalf[2]);

    // A rig without the second eye: no eyes, no meshes of the earlier rig,
    // and the output functions draw nothing.
    tarsin::Rig oneEye = rig;
    // Both the camera vector and count shrink, so the rig consistently has no camera 2.
    oneEye.cameras.resize(2);
    oneEye.count = 2;
    stitcher.init180(oneEye, 1920, 960, 1024, 1024);
    EXPECT_TRUE(info.cameraIndices.empty());
    EXPECT_TRUE(info.depthMesh.vertices.empty());
    EXPECT_TRUE(info.equirectRecords.empty());
    float fov = 0;
    // An output mesh requested with no eyes leaves the mesh empty rather than reusing the earlier
    // rig's.
    stitcher.createRectilinearOutputMesh(cv::Matx33d::eye(), 1920, 1080, 0, 0, fov);
    EXPECT_TRUE(info.rectilinearMesh.vertices.empty());

    // Odd width: 3841 / 2 = 1920; cx 1920.0 stays, 1920.5 moves to 0.5.
    tarsin::Rig odd = cameraRig(3841, 1920);
    odd.cameras[1].setFocalAndCenter(odd.cameras[1].fx, odd.cameras[1].fy, 1920.0, odd.cameras[1].cy);
    odd.cameras[2].setFocalAndCenter(odd.cameras[2].fx, odd.cameras[2].fy, 1920.5, odd.cameras[2].cy);
    stitcher.init180(odd, 3841, 1920, 1024, 1024);
    EXPECT_EQ(stitcher.halfWidthCameras[1].w, 1920);
    EXPECT_DOUBLE_EQ(stitcher.halfWidthCameras[1].cx, 1920.0);
    EXPECT_FALSE(info.rightHalf[1]);
    EXPECT_DOUBLE_EQ(stitcher.halfWidthCameras[2].cx, 0.5);
    EXPECT_TRUE(info.rightHalf[2]);
}

// Each case feeds a template built for 1920 x 960 into outputView180 and checks the resulting size
// and angle ranges. In the equirect case with fovAdjust 15, both ends of each range move in by 15
// degrees: ±90 becomes ±75 and 0..180 becomes 15..165.
TEST(Stitch180, OutputViewRanges)
{
    const tarsin::Rig rig = cameraRig(1920, 960);
    const cv::Matx33d I = cv::Matx33d::eye();
    struct Case {
        Output180 kind;
        int width, height;
        float fovAdjust;
        int viewWidth, viewHeight;
        std::vector<float> hFov, vFov;
    };
    const std::vector<Case> cases = {
        {Output180::Cylindrical, 3840, 2160, 0, 2160, 2160, {-35.5556f, 35.5556f}, {}},
        {Output180::Cylindrical, 1920, 1080, 0, 1080, 1080, {-35.5556f, 35.5556f}, {}},
        {Output180::Cylindrical, 1920, 1080, 10, 1080, 1080, {-26.6667f, 26.6667f}, {}},
        {Output180::Rectilinear, 4000, 1000, 0, 2250, 1000, {-60, 60}, {}},
        {Output180::Rectilinear, 1920, 1080, 0, 1080, 1080, {-40, 40}, {}},
        {Output180::Equirect, 2000, 1000, 0, 2000, 1000, {-90, 90}, {0, 180}},
        {Output180::Equirect, 2000, 1000, 15, 2000, 1000, {-75, 75}, {15, 165}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.width << "x" << c.height
                                        << " fovAdjust " << c.fovAdjust);
        const ObservationParameter templ =
            c.kind == Output180::Cylindrical   ? tarsin::makeCylindricalView180(rig, 1920, 960)
            : c.kind == Output180::Rectilinear ? tarsin::makeRectilinearView180(rig, 1920, 960)
                                               : tarsin::makeEquirectView180(rig, 1920, 960);
        const ObservationParameter view = tarsin::outputView180(templ, c.kind, I, c.width, c.height, 0, 0, c.fovAdjust);
        // A generic lambda, because the cylindrical, rectilinear and equirectangular parameter
        // messages are different types that share these accessors.
        const auto check = [&](const auto& p) {
            EXPECT_EQ(p.width(), static_cast<float>(c.viewWidth));
            EXPECT_EQ(p.height(), static_cast<float>(c.viewHeight));
            ASSERT_EQ(p.h_fov().size(), 2);
            EXPECT_NEAR(p.h_fov(0), c.hFov[0], 1e-3);
            EXPECT_NEAR(p.h_fov(1), c.hFov[1], 1e-3);
            ASSERT_EQ(static_cast<size_t>(p.v_fov().size()), c.vFov.size());
            for (size_t k = 0; k < c.vFov.size(); ++k)
                EXPECT_NEAR(p.v_fov(static_cast<int>(k)), c.vFov[k], 1e-3);
        };
        if (c.kind == Output180::Cylindrical)
            check(view.cylindrical_parameter());
        else if (c.kind == Output180::Rectilinear)
            check(view.rectilinear_parameter());
        else
            check(view.equirectangular_parameter());
    }
}

TEST(Stitch180, OutputMeshes)
{
    const tarsin::Rig rig = cameraRig(1920, 960);
    OrvicaStitcher stitcher;
    float fov = 0;
    // Called before init180, this must leave the equirect mesh empty.
    stitcher.createEquirectOutputMesh(cv::Matx33d::eye(), 1920, 960, 0, 0, fov);  // before the set-up
    EXPECT_TRUE(stitcher.stitch180Info.equirectMesh.vertices.empty());
    stitcher.init180(rig, 1920, 960, 1024, 1024);
    const Stitch180Info& info = stitcher.stitch180Info;

    fov = 15;
    // createEquirectOutputMesh writes 0 back into the fov argument even when 15 is passed in.
    stitcher.createEquirectOutputMesh(cv::Matx33d::eye(), 1920, 960, 0.3, -0.2, fov);
    EXPECT_EQ(fov, 0.0f);
    const Mesh turned = info.equirectMesh;
    stitcher.createEquirectOutputMesh(cv::Matx33d::eye(), 1920, 960, 0, 0, fov);
    // The mesh made with yaw 0.3 and pitch -0.2 equals the one made with zero yaw and pitch.
    EXPECT_EQ(turned.vertices, info.equirectMesh.vertices);  // yaw, pitch and fovAdjust have no effect
    EXPECT_EQ(info.equirectMesh.vertices.size(), 2 * info.equirectRecords[0].vertices.size());
    EXPECT_EQ(info.equirectMesh.indices.size(), 2 * info.equirectRecords[0].indices.size());

    fov = 0;
    stitcher.createCylindricalOutputMesh(cv::Matx33d::eye(), 1920, 1080, 0, 0, fov);
    const Mesh straight = info.cylindricalMesh;
    EXPECT_EQ(straight.vertices.size(), 2 * kEyeVertices);
    stitcher.createCylindricalOutputMesh(cv::Matx33d::eye(), 1920, 1080, 0.2, 0, fov);
    // Unlike the equirect mesh, the cylindrical mesh changes with a yaw of 0.2.
    EXPECT_NE(straight.vertices, info.cylindricalMesh.vertices);
    stitcher.createRectilinearOutputMesh(cv::Matx33d::eye(), 1920, 1080, 0, 0, fov);
    EXPECT_EQ(info.rectilinearMesh.indices.size(), 2 * kEyeIndices);
    EXPECT_EQ(info.cylindricalMesh.vertices.size(), 2 * kEyeVertices);  // untouched by the others
}

// The stereo frame the generator drew with ffmpeg, drawn through the
// equirectangular 180° mesh of each eye on the CPU, shows the scene at the
// directions the view's projector gives its pixels.
TEST(Stitch180, EquirectMeshShowsTheSceneWhereTheRigSays)
{
    // These are the files the stereo frames set-up renames into place, so they are never half
    // written.
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/tests/orvica/stereo_frames";
    const cv::Mat scene = cv::imread(dir + "/scene.png", cv::IMREAD_COLOR);
    const cv::Mat frame = cv::imread(dir + "/stereo.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(scene.empty());
    ASSERT_EQ(frame.size(), cv::Size(1920, 960));

    const tarsin::Rig rig = cameraRig(1920, 960);
    OrvicaStitcher stitcher;
    stitcher.init180(rig, 1920, 960, 1024, 1024);
    float fov = 0;
    stitcher.createEquirectOutputMesh(cv::Matx33d::eye(), 1920, 960, 0, 0, fov);
    const Stitch180Info& info = stitcher.stitch180Info;

    // The reference: every output pixel's direction looked up in the scene.
    const ObservationParameter view =
        tarsin::outputView180(info.equirectView, Output180::Equirect, cv::Matx33d::eye(), 1920, 960, 0, 0, 0);
    const std::shared_ptr<tarsin::Projector> projector = tarsin::ProjectorCreator::create(view);
    ASSERT_TRUE(projector && projector->ready());
    // pixelToWorld takes coordinates in the projector's own frame, so each output pixel is offset
    // by the roi origin.
    const std::vector<int> roi = projector->roi();
    cv::Mat map(960, 1920, CV_32FC2);
    cv::Mat centre = cv::Mat::zeros(960, 1920, CV_8U);
    for (int y = 0; y < 960; ++y) {
        for (int x = 0; x < 1920; ++x) {
            float X, Y, Z;
            ASSERT_TRUE(projector->pixelToWorld(x + roi[0], y + roi[1], X, Y, Z));
            // Longitude is measured from +z about y, and latitude from the xz-plane.
            const double lon = std::atan2(X, Z), lat = std::asin(Y / std::sqrt(X * X + Y * Y + Z * Z));
            // This is the pixel-centre convention: lon 0 maps to column (0.5)·1920 - 0.5 = 959.5,
            // between the scene's two middle columns, and lat 0 maps to row 479.5.
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>((lon / (2 * tarsin::kPi) + 0.5) * scene.cols - 0.5),
                                                static_cast<float>((lat / tarsin::kPi + 0.5) * scene.rows - 0.5));
            // Within 80 degrees of the eyes' axis.
            if (Z > std::cos(tarsin::degreesToRadians(80)) * std::sqrt(X * X + Y * Y + Z * Z))
                centre.at<uchar>(y, x) = 255;
        }
    }
    cv::Mat reference;
    // BORDER_WRAP lets samples past ±180 degrees of longitude wrap to the scene's other edge.
    cv::remap(scene, reference, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);

    for (const auto& [mesh, name] :
         {std::pair{&info.equirectLeftMesh, "first eye"}, std::pair{&info.equirectRightMesh, "second eye"}}) {
        const cv::Mat drawn = orvica_test::drawMesh(*mesh, frame, reference.size());
        // PSNR only counts pixels that the eye's mesh covers and that lie within 80 degrees of +z,
        // away from the 180-degree rim.
        const cv::Mat mask = centre & orvica_test::meshCoverage(*mesh, reference.size(), frame.size());
        const double psnr = orvica_test::psnr(drawn, reference, mask);
        std::printf("%s through the equirectangular 180 mesh against the scene: PSNR %.2f dB over %.0f%% of the view\n",
                    name, psnr, 100.0 * cv::countNonZero(mask) / mask.total());
        // Each eye's PSNR is recorded under its own property name in the test results.
        RecordProperty(std::string(name) == "first eye" ? "equirect180_first_psnr_db" : "equirect180_second_psnr_db",
                       std::to_string(psnr));
        EXPECT_GT(psnr, 34.0);
    }
}
