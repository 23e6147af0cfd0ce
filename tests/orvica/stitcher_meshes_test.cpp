#include "orvica/StitcherMeshes.h"

#include "orvica/OrvicaStitcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct QuadCase {
    std::string name;
    std::function<Mesh()> build;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
};

TEST(StitcherMeshes, FixedQuadsMatchTheirTables)
{
    const std::vector<int32_t> one{0, 1, 3, 1, 2, 3};
    const std::vector<int32_t> two{0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7};
    const std::vector<QuadCase> cases{
        {"quad",
         [] { return createQuadMesh(false); },
         {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0, 0, -1, 1, 0, 0, 1},
         one},
        {"quad flipped t",
         [] { return createQuadMesh(true); },
         {1, 1, 0, 1, 0, 1, -1, 0, 1, 1, -1, -1, 0, 0, 1, -1, 1, 0, 0, 0},
         one},
        {"left half",
         [] { return createLeftHalfQuadMesh(false, false); },
         {1, 1, 0, 0.5f, 1, 1, -1, 0, 0.5f, 0, -1, -1, 0, 0, 0, -1, 1, 0, 0, 1},
         one},
        {"left half mirrored",
         [] { return createLeftHalfQuadMesh(true, false); },
         {1, 1, 0, 0, 1, 1, -1, 0, 0, 0, -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1},
         one},
        {"right half",
         [] { return createRightHalfQuadMesh(false, false); },
         {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1},
         one},
        {"right half mirrored, flipped",
         [] { return createRightHalfQuadMesh(true, true); },
         {1, 1, 0, 0.5f, 0, 1, -1, 0, 0.5f, 1, -1, -1, 0, 1, 1, -1, 1, 0, 1, 0},
         one},
        {"mirrored halves",
         [] { return createMirroredHalvesMesh(); },
         {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, 0,  -1, 0, 0.5f, 0, 0,  1, 0, 0.5f, 1,
          0, 1, 0, 0, 1, 0, -1, 0, 0, 0, -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1},
         two},
        {"stacked halves",
         [] { return createStackedHalvesMesh(); },
         {0, 1, 0, 1,    1, 0, 0,  0, 1,    0, -1, 0,  0, 0.5f, 0, -1, 1, 0, 0.5f, 1,
          0, 0, 0, 0.5f, 1, 0, -1, 0, 0.5f, 0, -1, -1, 0, 0,    0, -1, 0, 0, 0,    1},
         two},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh mesh = c.build();
        EXPECT_EQ(mesh.vertices, c.vertices);
        EXPECT_EQ(mesh.indices, c.indices);
    }
}

// The fisheye pair: each screen half samples its eye's half of the frame,
// with the reversal its lens stores undone. Checked at the top-left and
// bottom-right corners of each screen half.
TEST(StitcherMeshes, UprightEyesUndoEachLensReversal)
{
    struct Corner {
        float s, t;
    };
    struct Case {
        const char* name;
        FisheyeEye first, second;
        Corner firstTopLeft, firstBottomRight, secondTopLeft, secondBottomRight;
    };
    const Case cases[] = {
        {"both as stored", {false, 0}, {true, 0}, {0, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0}},
        {"first lens rows reversed", {false, 1}, {true, 0}, {0, 0}, {0.5f, 1}, {0.5f, 1}, {1, 0}},
        {"first lens columns reversed", {false, 2}, {true, 0}, {0.5f, 1}, {0, 0}, {0.5f, 1}, {1, 0}},
        {"first lens turned half round", {false, 3}, {true, 0}, {0.5f, 0}, {0, 1}, {0.5f, 1}, {1, 0}},
        {"second lens rows reversed", {false, 0}, {true, 1}, {0, 1}, {0.5f, 0}, {0.5f, 0}, {1, 1}},
        {"eyes in swapped halves", {true, 0}, {false, 0}, {0.5f, 1}, {1, 0}, {0, 1}, {0.5f, 0}},
    };
    // Vertex i of the mesh: the second eye's quad comes first (right-top,
    // right-bottom, left-bottom, left-top), then the first eye's.
    struct Vertex {
        int index;
        float x, y;
        Corner Case::*expected;
    };
    const Vertex vertices[] = {
        {7, -1, 1, &Case::firstTopLeft},
        {5, 0, -1, &Case::firstBottomRight},
        {3, 0, 1, &Case::secondTopLeft},
        {1, 1, -1, &Case::secondBottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh mesh = createUprightEyesMesh(c.first, c.second);
        ASSERT_EQ(mesh.vertices.size(), 40u);
        EXPECT_EQ(mesh.indices, (std::vector<int32_t>{0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7}));
        for (const Vertex& v : vertices) {
            const float* got = &mesh.vertices[5 * v.index];
            EXPECT_EQ(got[0], v.x) << "vertex " << v.index;
            EXPECT_EQ(got[1], v.y) << "vertex " << v.index;
            EXPECT_FLOAT_EQ(got[3], (c.*v.expected).s) << "vertex " << v.index;
            EXPECT_FLOAT_EQ(got[4], (c.*v.expected).t) << "vertex " << v.index;
        }
    }
}

TEST(StitcherMeshes, EquiDisplayMeshIsTheVrSphere)
{
    const Mesh mesh = createEquiDisplayMesh();
    ASSERT_EQ(mesh.vertices.size(), 160u * 80u * 5u);
    EXPECT_EQ(mesh.indices.size(), 159u * 79u * 6u);
    // First vertex: the top-left pixel's direction (straight up, y down), s
    // = 1 in the first column, t kept off the pole's border.
    const float* first = &mesh.vertices[0];
    EXPECT_NEAR(first[1], -1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(first[3], 1.0f);
    EXPECT_FLOAT_EQ(first[4], 0.0005f);
    for (size_t k = 0; k < mesh.vertices.size(); k += 5) {
        const float* v = &mesh.vertices[k];
        ASSERT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-4f) << "vertex " << k / 5;
    }
    const float* last = &mesh.vertices[mesh.vertices.size() - 5];
    EXPECT_FLOAT_EQ(last[3], 0.0f);
    EXPECT_FLOAT_EQ(last[4], 0.9995f);
}

TEST(StitcherMeshes, RotatedEquiMeshTakesAxisAngleOrMatrix)
{
    struct Case {
        cv::Vec3d axisAngle;
        cv::Matx33d rotation;
    };
    const double c = std::cos(0.3), s = std::sin(0.3);
    const std::vector<Case> cases{
        {{0, 0, 0}, cv::Matx33d::eye()},
        {{0, 0.3, 0}, cv::Matx33d(c, 0, s, 0, 1, 0, -s, 0, c)},
        {{0.3, 0, 0}, cv::Matx33d(1, 0, 0, 0, c, -s, 0, s, c)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.axisAngle);
        const Mesh fromAxis = OrvicaStitcher::createRotatedEquiMeshFromAxisAngle(k.axisAngle);
        const Mesh fromMatrix = OrvicaStitcher::createRotatedEquiMesh(k.rotation);
        ASSERT_EQ(fromAxis.vertices.size(), fromMatrix.vertices.size());
        ASSERT_GE(fromAxis.vertices.size(), 160u * 80u * 5u);
        EXPECT_EQ(fromAxis.indices, fromMatrix.indices);
        for (size_t i = 0; i < fromAxis.vertices.size(); ++i)
            ASSERT_NEAR(fromAxis.vertices[i], fromMatrix.vertices[i], 1e-4f) << "float " << i;
    }
}

}  // namespace
