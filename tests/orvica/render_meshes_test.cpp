// Render meshes: merges of two quads, remap grids against projections whose
// answer is known, rolling-shutter grids of a fisheye lens (size, principal
// point, pull-in at the image circle), the VR sphere and the rotated display
// grid with its seam repair and pole cap.

#include "orvica/RenderMeshes.h"

#include "camera/rig_conversions.h"
#include "tests/camera/observation_builders.h"
#include "base/angles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using tarsin::test::equirect;

constexpr int F = 5;  // floats per vertex

// One quad in the full target: (x, y) corners with (s, t) in 0..1.
Mesh unitQuad()
{
    Mesh m;
    m.vertices = {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0, 0, -1, 1, 0, 0, 1};
    m.indices = {0, 1, 3, 1, 2, 3};
    return m;
}

// An equidistant fisheye lens of 790 x 790 pixels, principal point (400, 400),
// focal 250, 220 degrees, looking along +z.
tarsin::RigCamera fisheyeLens()
{
    tarsin::RigCamera c;
    c.w = c.h = 790;
    c.setIntrinsics(cv::Matx33d(250, 0, 400, 0, 250, 400, 0, 0, 1), cv::Vec4d(0, 0, 0, 0));
    c.fov = 220;
    c.R = cv::Matx33d::eye();
    return c;
}

cv::Vec3f ray(const std::vector<float>& v, size_t vertex)
{
    return {v[vertex * F], v[vertex * F + 1], v[vertex * F + 2]};
}

TEST(MergeMeshes, TwoQuadsSideBySide)
{
    const Mesh q = unitQuad();
    struct Case {
        bool shiftA, shiftB;
        float sA0, sA1, sB0, sB1;  // s of the corners with s = 0 and s = 1
    };
    const Case cases[] = {
        {false, false, 0, 0.5f, 0, 0.5f},
        {true, false, 0.5f, 1.0f, 0, 0.5f},
        {false, true, 0, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shiftA << c.shiftB);
        Mesh out;
        tarsin::mergeMeshesSideBySide(q.vertices, q.indices, c.shiftA, q.vertices, q.indices, c.shiftB, out);
        ASSERT_EQ(out.vertices.size(), 8u * F);
        ASSERT_EQ(out.indices.size(), 12u);
        for (int k = 0; k < 8; ++k) {
            const float x = out.vertices[k * F], s = out.vertices[k * F + 3];
            const bool a = k < 4;
            EXPECT_GE(x, a ? -1.0f : 0.0f);
            EXPECT_LE(x, a ? 0.0f : 1.0f);
            const float sourceS = q.vertices[(k % 4) * F + 3];
            EXPECT_EQ(s, sourceS == 0 ? (a ? c.sA0 : c.sB0) : (a ? c.sA1 : c.sB1));
            EXPECT_EQ(out.vertices[k * F + 1], q.vertices[(k % 4) * F + 1]);  // y
            EXPECT_EQ(out.vertices[k * F + 4], q.vertices[(k % 4) * F + 4]);  // t
        }
        const std::vector<int32_t> expected = {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7};
        EXPECT_EQ(out.indices, expected);
    }
}

TEST(MergeMeshes, HalvesAreFullSizeWithTheirSourceHalf)
{
    const Mesh q = unitQuad();
    Mesh merged = unitQuad(), a = unitQuad(), b = unitQuad();  // cleared first
    tarsin::mergeMeshesWithHalves(q.vertices, q.indices, false, q.vertices, q.indices, true, merged, a, b);
    EXPECT_EQ(merged.vertices.size(), 8u * F);
    EXPECT_EQ(merged.indices.size(), 12u);
    ASSERT_EQ(a.vertices.size(), 4u * F);
    ASSERT_EQ(b.vertices.size(), 4u * F);
    EXPECT_EQ(a.indices, q.indices);
    EXPECT_EQ(b.indices, q.indices);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.vertices[k * F], q.vertices[k * F]);  // x unchanged
        EXPECT_EQ(b.vertices[k * F], q.vertices[k * F]);
        EXPECT_EQ(a.vertices[k * F + 3], 0.5f * q.vertices[k * F + 3]);
        EXPECT_EQ(b.vertices[k * F + 3], 0.5f * q.vertices[k * F + 3] + 0.5f);
    }
}

TEST(RemapMesh, GridOfIdentityAndTurnedPanoramas)
{
    // Same panorama in and out: s, t = the vertex's own normalised position.
    std::vector<float> v;
    std::vector<int32_t> idx;
    ASSERT_TRUE(tarsin::buildRemapMesh(equirect(400, 200), equirect(400, 200), 3, 2, 400, 200, 400, 200, v, idx));
    ASSERT_EQ(v.size(), 6u * F);
    const std::vector<int32_t> cells = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
    EXPECT_EQ(idx, cells);
    const float positions[6][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1}, {1, 1}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v[k * F], positions[k][0]);
        EXPECT_EQ(v[k * F + 1], positions[k][1]);
        EXPECT_EQ(v[k * F + 2], 0.0f);
    }
    v.clear();
    ASSERT_TRUE(tarsin::buildRemapMesh(equirect(400, 200), equirect(400, 200), 9, 5, 400, 200, 400, 200, v, idx));
    ASSERT_EQ(v.size(), 45u * F);
    EXPECT_EQ(idx.size(), 8u * 4 * 6);
    for (size_t k = 1; k + 1 < 45; ++k) {
        if (k % 9 == 0 || k % 9 == 8 || k / 9 == 0 || k / 9 == 4)
            continue;  // the outer columns sit on the longitude seam, the rows on the poles
        EXPECT_NEAR(v[k * F + 3], (v[k * F] + 1) / 2, 1e-4) << k;
        EXPECT_NEAR(v[k * F + 4], (v[k * F + 1] + 1) / 2, 1e-4) << k;
    }

    // A destination turned a quarter turn about the vertical: s moves by 0.25
    // (either way round, consistently), t stays.
    const std::vector<float> yaw90 = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    ASSERT_TRUE(tarsin::buildRemapMesh(equirect(400, 200), equirect(400, 200, {}, {}, false, yaw90), 9, 5, 400, 200,
                                       400, 200, v, idx));
    double shift = -1;
    for (size_t k = 9; k < 36; ++k) {
        const double d = v[k * F + 3] - (v[k * F] + 1) / 2;
        const double wrapped = d - std::floor(d);
        if (shift < 0)
            shift = wrapped;
        EXPECT_NEAR(std::min(std::fabs(wrapped - shift), 1 - std::fabs(wrapped - shift)), 0, 2e-3) << k;
        EXPECT_NEAR(v[k * F + 4], (v[k * F + 1] + 1) / 2, 1e-3) << k;
    }
    EXPECT_NEAR(std::min(std::fabs(shift - 0.25), std::fabs(shift - 0.75)), 0, 2e-3);
}

TEST(RemapMesh, PointsWithoutSourceAndRefusedGrids)
{
    // A 180-degree lens seen from a full panorama: the back half has no source
    // position and repeats its predecessor's texture position.
    tarsin::RigCamera lens = fisheyeLens();
    lens.fov = 180;
    std::vector<float> v;
    std::vector<int32_t> idx;
    ASSERT_TRUE(tarsin::buildRemapMesh(tarsin::cameraObservation(lens, -1), equirect(800, 400), 17, 9, 790, 790, 800,
                                       400, v, idx));
    ASSERT_EQ(v.size(), 17u * 9 * F);
    int repeated = 0;
    for (size_t k = 1; k < 17 * 9; ++k) {
        if (v[k * F + 3] == v[(k - 1) * F + 3] && v[k * F + 4] == v[(k - 1) * F + 4])
            ++repeated;
        EXPECT_TRUE(std::isfinite(v[k * F + 3]) && std::isfinite(v[k * F + 4]));
    }
    EXPECT_GT(repeated, 17 * 9 / 8);

    tarsin::ObservationParameter unknown;
    unknown.set_observation_type(static_cast<tarsin::ObservationParameter::ObservationType>(77));
    struct Case {
        const char* name;
        tarsin::ObservationParameter source;
        int columns, rows;
    };
    const Case cases[] = {
        {"one column", equirect(400, 200), 1, 5},
        {"one row", equirect(400, 200), 5, 1},
        {"no projector for the type", unknown, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v.assign(10, 1.0f);
        idx.assign(3, 0);
        EXPECT_FALSE(
            tarsin::buildRemapMesh(c.source, equirect(400, 200), c.columns, c.rows, 400, 200, 400, 200, v, idx));
        EXPECT_TRUE(v.empty());
        EXPECT_TRUE(idx.empty());
    }
}

TEST(RollingShutterGrid, EightyByEightyGridOfAFisheye)
{
    const tarsin::RigCamera lens = fisheyeLens();
    std::shared_ptr<tarsin::Projector> projector;
    tarsin::RollingShutterGrid grid;
    tarsin::buildRollingShutterGrid(lens, projector, 80, 80, grid.rayVertices, grid.indices, grid.clamped);
    ASSERT_TRUE(projector);
    ASSERT_EQ(grid.rayVertices.size(), 6400u * F);
    EXPECT_EQ(grid.indices.size(), 79u * 79 * 2 * 3);
    ASSERT_EQ(grid.clamped.size(), 6400u);
    EXPECT_EQ(*std::max_element(grid.indices.begin(), grid.indices.end()), 6399);

    // Columns and rows fall every 10 pixels: vertex (40, 40) is the principal point.
    const size_t centre = 40 * 80 + 40;
    EXPECT_FLOAT_EQ(grid.rayVertices[centre * F + 3], 400.0f / 790);
    EXPECT_FLOAT_EQ(grid.rayVertices[centre * F + 4], 400.0f / 790);
    const cv::Vec3f axis = ray(grid.rayVertices, centre);
    EXPECT_NEAR(axis[0] / cv::norm(axis), 0, 1e-3);
    EXPECT_NEAR(axis[1] / cv::norm(axis), 0, 1e-3);
    EXPECT_GT(axis[2], 0);
    EXPECT_FALSE(grid.clamped[centre]);
    // Image corners lie beyond the image circle of 104 degrees: pulled in.
    EXPECT_TRUE(grid.clamped[0]);
    EXPECT_TRUE(grid.clamped[6399]);
    // Texture positions are those of the grid pixels, pulled in or not.
    EXPECT_EQ(grid.rayVertices[3], 0.0f);
    EXPECT_EQ(grid.rayVertices[6399 * F + 3], 1.0f);
    EXPECT_EQ(grid.rayVertices[6399 * F + 4], 1.0f);

    tarsin::buildGridDrawVertices(grid.rayVertices, grid.drawVertices);
    ASSERT_EQ(grid.drawVertices.size(), grid.rayVertices.size());
    for (size_t k : {size_t(0), centre, size_t(6399)}) {
        const float s = grid.rayVertices[k * F + 3], t = grid.rayVertices[k * F + 4];
        const std::vector<float> expected = {2 * s - 1, 2 * t - 1, 0, s, t};
        EXPECT_EQ(std::vector<float>(grid.drawVertices.begin() + k * F, grid.drawVertices.begin() + k * F + F),
                  expected);
    }

    for (int n : {0, 1}) {
        tarsin::buildRollingShutterGrid(lens, projector, n, 80, grid.rayVertices, grid.indices, grid.clamped);
        EXPECT_TRUE(grid.rayVertices.empty() && grid.indices.empty() && grid.clamped.empty());
        EXPECT_TRUE(projector);
    }
}

TEST(RollingShutterGrid, PullInAtTheImageCircle)
{
    const tarsin::RigCamera lens = fisheyeLens();
    const auto projector = tarsin::ProjectorCreator::create(tarsin::cameraObservation(lens, -1));
    ASSERT_TRUE(projector && projector->ready());
    const float limit = 0.99f * lens.radiusAtAngle(104);
    ASSERT_NEAR(limit, 0.99f * 250 * tarsin::degreesToRadians(104), 0.5);  // equidistant lens

    struct Case {
        float beyond;  // pixels beyond the limit, along +x from the principal point
        bool clamped;
        float rayAt;  // where the ray is taken, pixels beyond the limit
    };
    const Case cases[] = {{2.0f, true, 0.02f}, {100.0f, true, 1.0f}, {-1.0f, false, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beyond);
        const float u = 400 + limit + c.beyond, v = 400;
        float X, Y, Z, s, t;
        bool clamped;
        ASSERT_TRUE(tarsin::rollingShutterGridVertex(*projector, lens, limit, u, v, 790, 790, X, Y, Z, s, t, clamped));
        EXPECT_EQ(clamped, c.clamped);
        EXPECT_FLOAT_EQ(s, u / 790);
        EXPECT_FLOAT_EQ(t, v / 790);
        float ex, ey, ez;
        ASSERT_TRUE(projector->pixelToWorld(400 + limit + c.rayAt - 0.5f, 400 - 0.5f, ex, ey, ez));
        EXPECT_NEAR(X, ex, 1e-4);
        EXPECT_NEAR(Y, ey, 1e-4);
        EXPECT_NEAR(Z, ez, 1e-4);
    }

    // Cell corners: rays at the corners themselves, no half-pixel shift.
    std::array<cv::Vec3f, 4> rays;
    std::array<cv::Vec2f, 4> texture;
    std::array<bool, 4> flags;
    tarsin::rollingShutterCellCorners(*projector, lens, 390, 390, 20, 10, 790, 790, rays, texture, flags);
    const cv::Vec2f corners[4] = {{390, 390}, {410, 390}, {410, 400}, {390, 400}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(texture[k][0], corners[k][0] / 790);
        EXPECT_FLOAT_EQ(texture[k][1], corners[k][1] / 790);
        EXPECT_FALSE(flags[k]);
        float ex, ey, ez;
        ASSERT_TRUE(projector->pixelToWorld(corners[k][0], corners[k][1], ex, ey, ez));
        EXPECT_NEAR(cv::norm(rays[k] - cv::Vec3f(ex, ey, ez)), 0, 1e-5);
    }
    tarsin::rollingShutterCellCorners(*projector, lens, 0, 0, 10, 10, 790, 790, rays, texture, flags);
    EXPECT_TRUE(flags[0]);
    EXPECT_EQ(texture[0], cv::Vec2f(0, 0));
}

TEST(SphereMesh, VertexAndIndexTables)
{
    std::vector<float> v;
    std::vector<int32_t> idx;
    tarsin::buildEquirectSphereMesh(v, idx);
    ASSERT_EQ(v.size(), 12800u * F);
    ASSERT_EQ(idx.size(), 159u * 79 * 6);
    // First cell, and the last cell (m = 12560, q = 158 + 78 x 160 = 12638).
    EXPECT_EQ(std::vector<int32_t>(idx.begin(), idx.begin() + 6), (std::vector<int32_t>{0, 1, 160, 1, 160, 161}));
    EXPECT_EQ(std::vector<int32_t>(idx.end() - 6, idx.end()),
              (std::vector<int32_t>{12638, 12639, 12798, 12639, 12798, 12799}));
    for (int row = 0; row < 80; ++row) {
        EXPECT_EQ(v[(row * 160) * F + 3], 1.0f);
        EXPECT_EQ(v[(row * 160 + 159) * F + 3], 0.0f);
        const float t = v[(row * 160 + 7) * F + 4];
        EXPECT_FLOAT_EQ(t, row == 0 ? 0.0005f : row == 79 ? 0.9995f : row / 79.0f);
    }
    for (size_t k = 0; k < 12800; ++k)
        ASSERT_NEAR(cv::norm(ray(v, k)), 1.0, 1e-4) << k;
    // Opposite columns of the equator row look in opposite directions; the
    // first and last rows are the two poles.
    const cv::Vec3f north = ray(v, 0), south = ray(v, 79 * 160);
    EXPECT_LT(north.dot(south), -0.99);
    const cv::Vec3f a = ray(v, 40 * 160 + 20), b = ray(v, 40 * 160 + 20 + 80);
    EXPECT_LT(a.dot(b), -0.99 * cv::norm(a) * cv::norm(b) + 0.03);
}

TEST(EquirectRotationMesh, IdentityNeedsNoRepairs)
{
    std::vector<float> v;
    std::vector<int32_t> idx;
    tarsin::buildEquirectRotationMesh(cv::Matx33d::eye(), v, idx);
    // 160 x 80 grid, no seam copies, 480 x 4 cap vertices.
    ASSERT_EQ(v.size(), (12800u + 1920u) * F);
    ASSERT_EQ(idx.size(), 159u * 79 * 6 + 479u * 3 * 6);
    for (size_t k = 0; k < 12800; ++k) {
        EXPECT_NEAR(v[k * F + 3], (v[k * F] + 1) / 2, 1.0 / 3840) << k;
        EXPECT_NEAR(v[k * F + 4], (v[k * F + 1] + 1) / 2, 1.0 / 1920) << k;
    }
    // The cap redraws the source's top strip in place, in front of the grid.
    for (size_t k = 12800; k < 12800 + 1920; ++k) {
        EXPECT_EQ(v[k * F + 2], 0.001f);
        EXPECT_LT(v[k * F + 1], -1 + 2 * 25.0 / 1920) << k;  // top 24 rows
    }
}

TEST(EquirectRotationMesh, TurnedViewRepairsTheSeam)
{
    const double a = tarsin::kPi / 2;
    struct Case {
        const char* name;
        cv::Matx33d R;
    };
    const Case cases[] = {
        {"yaw 90", {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}},
        {"pitch 30", {1, 0, 0, 0, std::cos(a / 3), -std::sin(a / 3), 0, std::sin(a / 3), std::cos(a / 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> v;
        std::vector<int32_t> idx;
        tarsin::buildEquirectRotationMesh(c.R, v, idx);
        const size_t vertices = v.size() / F;
        EXPECT_GT(vertices, 12800u + 1920u);  // seam copies were made
        const size_t gridIndices = 159u * 79 * 6;
        ASSERT_EQ(idx.size(), gridIndices + 479u * 3 * 6);
        for (int32_t i : idx)
            ASSERT_LT(static_cast<size_t>(i), vertices);
        // No grid triangle samples across more than half the texture, and no
        // cap triangle spans more than half the target.
        for (size_t k = 0; k < idx.size(); k += 3) {
            const int coordinate = k < gridIndices ? 3 : 0;
            const float p0 = v[idx[k] * F + coordinate];
            for (int m = 1; m < 3; ++m)
                EXPECT_LE(std::fabs(v[idx[k + m] * F + coordinate] - p0), k < gridIndices ? 0.5f : 1.0f) << k;
        }
        // Seam copies (between the grid and the cap) lie outside 0..1: the
        // texture repeats horizontally.
        for (size_t k = 12800; k < vertices - 1920; ++k) {
            EXPECT_TRUE(v[k * F + 3] < 0 || v[k * F + 3] > 1) << k;
        }
    }
}

}  // namespace
