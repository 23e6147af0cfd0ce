// The 360 stitch grid of the camera's rig: its size, which lens each vertex
// leans on, the seam vertices against the band's own warp tables, and the
// pixel mappings at the edge of a region.

#include "orvica/StitchGrid.h"

#include "camera/rig_conversions.h"
#include "stitch_test_support.h"
#include "vision/image_utils.h"
#include "base/angles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarsin;
using orvica_test::cameraRig;

// Angle in degrees between the optical axis of rig camera i and the rig ray d.
double offAxis(const RigCamera& camera, const cv::Vec3d& d)
{
    // Rig point p is at R p + t in the lens: the axis is R^T (0, 0, 1).
    const cv::Vec3d axis = camera.R.t() * cv::Vec3d(0, 0, 1);
    return tarsin::radiansToDegrees(std::acos(axis.dot(d) / cv::norm(d)));
}

class StitchGridTest : public testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(stitcher.init360(cameraRig(3840, 1920), 3840, 1920));
        testing::internal::GetCapturedStdout();
    }
    OrvicaStitcher stitcher;
};

TEST_F(StitchGridTest, GridOfA3840By1920Output)
{
    const EquiInfo info = buildStitchMesh(stitcher, cv::Matx33d::eye());
    const int cols = 241, rows = 121;
    ASSERT_EQ(info.stitchMesh.vertices.size(), static_cast<size_t>(cols * rows * 8));
    ASSERT_EQ(info.stitchMesh.indices.size(), static_cast<size_t>(240 * 120 * 6));
    EXPECT_EQ(info.baseVertices, info.stitchMesh.vertices);
    EXPECT_EQ(stitcher.equi_info_.stitchMesh.vertices, info.stitchMesh.vertices);

    const std::vector<float>& v = info.stitchMesh.vertices;
    auto vertex = [&](int k) { return &v[static_cast<size_t>(k) * 8]; };
    EXPECT_FLOAT_EQ(vertex(0)[0], -1);
    EXPECT_FLOAT_EQ(vertex(0)[1], -1);
    EXPECT_FLOAT_EQ(vertex(cols - 1)[0], 1);
    EXPECT_FLOAT_EQ(vertex(cols * rows - 1)[1], 1);
    EXPECT_FLOAT_EQ(vertex(cols * 60 + 120)[0], 0);
    // Cell m's triangles: (p, p + 1, p + c) and (p + 1, p + c, p + c + 1).
    const std::vector<int32_t>& idx = info.stitchMesh.indices;
    const int m = 240 * 5 + 7, p = 7 + cols * 5;
    EXPECT_EQ(std::vector<int32_t>(idx.begin() + 6 * m, idx.begin() + 6 * m + 6),
              (std::vector<int32_t>{p, p + 1, p + cols, p + 1, p + cols, p + cols + 1}));
    EXPECT_EQ(idx.back(), cols * rows - 1);

    // Which lens a vertex leans on follows the angle off each lens's axis.
    const RigCamera& lens0 = stitcher.metadata.rig.cameras[0];
    const RigCamera& lens1 = stitcher.metadata.rig.cameras[1];
    const std::vector<int> roi = info.outputProjector->roi();
    int near0 = 0, near1 = 0;
    for (int k = 0; k < cols * rows; ++k) {
        const float* x = vertex(k);
        ASSERT_GE(x[7], 0.0f);
        ASSERT_LE(x[7], 1.0f);
        const int j = k % cols, r = k / cols;
        float wx, wy, wz;
        ASSERT_TRUE(info.outputProjector->pixelToWorld(3840.0f * j / 240 - 0.5f + roi[0],
                                                       1920.0f * r / 120 - 0.5f + roi[1], wx, wy, wz));
        const cv::Vec3d d(wx, wy, wz);
        if (offAxis(lens0, d) < 60) {
            EXPECT_GT(x[7], 0.95f) << k;
            EXPECT_GE(x[3], 0.0f);
            EXPECT_LE(x[3], 1.0f);
            ++near0;
        }
        if (offAxis(lens1, d) < 60) {
            EXPECT_LT(x[7], 0.01f) << k;
            ++near1;
        }
    }
    EXPECT_GT(near0, 1000);
    EXPECT_GT(near1, 1000);

    // Seam vertices: inside the band, both lenses contributing.
    ASSERT_FALSE(info.seamVertexIds.empty());
    ASSERT_EQ(info.seamPoints.size(), info.seamVertexIds.size() * 4);
    for (size_t i = 0; i < info.seamVertexIds.size(); ++i) {
        const float* s = &info.seamPoints[4 * i];
        EXPECT_EQ(s[0], s[2]);
        EXPECT_EQ(s[1], s[3]);
        EXPECT_GE(s[0], 0);
        EXPECT_LE(s[0], info.bandWidth);
        EXPECT_LE(s[1], info.bandHeight);
        const float w = vertex(info.seamVertexIds[i])[7];
        EXPECT_GT(w, 0.0f);
        EXPECT_LT(w, 1.0f);
    }
    std::printf("%zu seam vertices\n", info.seamVertexIds.size());
}

TEST_F(StitchGridTest, SeamCorrectionFollowsTheBandTablesAndTheFlow)
{
    buildStitchMesh(stitcher, cv::Matx33d::eye());
    EquiInfo& info = stitcher.equi_info_;
    const int bandW = info.bandWidth, bandH = info.bandHeight;
    const cv::Mat zero = cv::Mat::zeros(bandH, bandW, CV_32F);
    const float camW = static_cast<float>(stitcher.metadata.rig.cameras[0].w);
    const float camH = static_cast<float>(stitcher.metadata.rig.cameras[0].h);

    // Without flow, the band's warp tables (an independent path from the
    // rig to the lens pixels) agree with the grid's own projection within
    // two lens pixels wherever the grid did not push the texture column.
    updateSeamTexCoords(stitcher, zero, zero, zero, zero, 1.0f);
    const std::vector<float>& v = info.stitchMesh.vertices;
    int agreeing = 0, corrected = 0;
    for (size_t i = 0; i < info.seamVertexIds.size(); ++i) {
        const size_t base = static_cast<size_t>(info.seamVertexIds[i]) * 8;
        for (int lens = 0; lens < 2; ++lens) {
            const float ds = (v[base + 3 + 2 * lens] - info.baseVertices[base + 3 + 2 * lens]) * camW;
            const float dt = (v[base + 4 + 2 * lens] - info.baseVertices[base + 4 + 2 * lens]) * camH;
            corrected += ds != 0 || dt != 0;
            agreeing += std::abs(ds) < 2 && std::abs(dt) < 2;
        }
    }
    const int total = static_cast<int>(info.seamVertexIds.size()) * 2;
    std::printf("zero flow: %d of %d seam texture positions within 2 px of the grid's own\n", agreeing, total);
    EXPECT_GT(corrected, 0);
    EXPECT_GE(agreeing, total * 9 / 10);

    // A horizontal flow of 3 band pixels in lens 0's channel moves lens 0's
    // samples by 2 (1 - y / H) x 3 and leaves lens 1 alone.
    const cv::Mat three(bandH, bandW, CV_32F, cv::Scalar(3.0f));
    updateSeamTexCoords(stitcher, zero, three, zero, zero, 1.0f);
    for (size_t i = 0; i < info.seamVertexIds.size(); ++i) {
        const size_t base = static_cast<size_t>(info.seamVertexIds[i]) * 8;
        const float x = std::clamp(info.seamPoints[4 * i], 0.0f, camW / 2 - 1);
        const float y = std::clamp(info.seamPoints[4 * i + 1], 0.0f, camW / 2 - 1);
        const float mx = x - 2 * (1 - std::min(y, float(bandH)) / bandH) * 3;
        if (mx < 0 || y >= bandH)
            continue;
        EXPECT_FLOAT_EQ(v[base + 3], (sampleBilinear(info.warpMaps[0].mat(), {mx, y}) + 0.5f) / camW);
    }

    // With the seam correction off, the grid stays as built.
    info.seamEnabled = false;
    updateSeamTexCoords(stitcher, three, three, three, three, 1.0f);
    EXPECT_EQ(info.stitchMesh.vertices, info.baseVertices);
}

TEST(StitchGridMapping, MapPixelWithinRoiAtTheRegionEdge)
{
    // One pixel per degree over the whole sphere; the target's region starts
    // 10 columns in, so source column x lands on target column x - 10.
    ObservationParameter equi;
    equi.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
    auto* p = equi.mutable_equirectangular_parameter();
    p->add_v_fov(0);
    p->add_v_fov(180);
    p->add_h_fov(-180);
    p->add_h_fov(180);
    p->set_width(360);
    p->set_height(180);
    auto source = ProjectorCreator::create(equi);
    auto target = ProjectorCreator::create(equi);
    ASSERT_TRUE(source && source->ready() && target && target->ready());
    // The plane's origin is not the image's: place the target's region
    // relative to the source's.
    const std::vector<int> sr = source->roi();
    target->setRoi({sr[0] + 10, sr[1], sr[0] + 200, sr[3]});

    struct Case {
        float x;
        float expectedU;  // -1: refused
    };
    for (const Case& c :
         {Case{9.5f, -0.5f}, Case{9.4f, -1.0f}, Case{50.0f, 40.0f}, Case{199.4f, 189.4f}, Case{200.0f, -1.0f}}) {
        float u = 0, v = 0;
        mapPixel(c.x, 90.0f, source, target, &u, &v);
        EXPECT_NEAR(u, c.x - 10, 1e-3) << c.x;
        mapPixelWithinRoi(c.x, 90.0f, source, target, &u, &v);
        EXPECT_NEAR(u, c.expectedU, 1e-3) << c.x;
        EXPECT_NEAR(v, c.expectedU == -1.0f ? -1.0f : 90.0f, 1e-3) << c.x;
    }
    // A failed mapping gives -1, -1.
    float u = 0, v = 0;
    mapPixel(0, 0, nullptr, target, &u, &v);
    EXPECT_EQ(u, -1);
    EXPECT_EQ(v, -1);
}

}  // namespace
