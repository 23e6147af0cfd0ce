#include "orvica/StitcherMeshes.h"

#include <gtest/gtest.h>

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
        {"quad", [] { return createQuadMesh(false); },
         {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0, 0, -1, 1, 0, 0, 1}, one},
        {"quad flipped t", [] { return createQuadMesh(true); },
         {1, 1, 0, 1, 0, 1, -1, 0, 1, 1, -1, -1, 0, 0, 1, -1, 1, 0, 0, 0}, one},
        {"left half", [] { return createLeftHalfQuadMesh(false, false); },
         {1, 1, 0, 0.5f, 1, 1, -1, 0, 0.5f, 0, -1, -1, 0, 0, 0, -1, 1, 0, 0, 1}, one},
        {"left half mirrored", [] { return createLeftHalfQuadMesh(true, false); },
         {1, 1, 0, 0, 1, 1, -1, 0, 0, 0, -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1}, one},
        {"right half", [] { return createRightHalfQuadMesh(false, false); },
         {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1}, one},
        {"right half mirrored, flipped", [] { return createRightHalfQuadMesh(true, true); },
         {1, 1, 0, 0.5f, 0, 1, -1, 0, 0.5f, 1, -1, -1, 0, 1, 1, -1, 1, 0, 1, 0}, one},
        {"mirrored halves", [] { return createMirroredHalvesMesh(); },
         {1, 1, 0, 1, 1,     1, -1, 0, 1, 0,    0, -1, 0, 0.5f, 0,  0, 1, 0, 0.5f, 1,
          0, 1, 0, 0, 1,     0, -1, 0, 0, 0,    -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1},
         two},
        {"stacked halves", [] { return createStackedHalvesMesh(); },
         {0, 1, 0, 1, 1,      0, 0, 0, 1, 0,      -1, 0, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1,
          0, 0, 0, 0.5f, 1,   0, -1, 0, 0.5f, 0,  -1, -1, 0, 0, 0,   -1, 0, 0, 0, 1},
         two},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh mesh = c.build();
        EXPECT_EQ(mesh.vertices, c.vertices);
        EXPECT_EQ(mesh.indices, c.indices);
    }
}

}  // namespace
