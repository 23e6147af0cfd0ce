#include "orvica/StitcherMeshes.h"

#include "orvica/RenderMeshes.h"

namespace {

const std::vector<int32_t> kQuadIndices{0, 1, 3, 1, 2, 3};
const std::vector<int32_t> kTwoQuadIndices{0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7};

// Corners in the order right-top, right-bottom, left-bottom, left-top; s of
// the right and left edges given, t of the top edge 1 (or 0 when flipped).
Mesh quad(float sRight, float sLeft, bool flipT)
{
    const float top = flipT ? 0.0f : 1.0f;
    const float bottom = 1.0f - top;
    Mesh mesh;
    mesh.vertices = {
        1, 1, 0, sRight, top,
        1, -1, 0, sRight, bottom,
        -1, -1, 0, sLeft, bottom,
        -1, 1, 0, sLeft, top,
    };
    mesh.indices = kQuadIndices;
    return mesh;
}

}  // namespace

Mesh createQuadMesh(bool flipT)
{
    return quad(1.0f, 0.0f, flipT);
}

Mesh createLeftHalfQuadMesh(bool mirrorS, bool flipT)
{
    return mirrorS ? quad(0.0f, 0.5f, flipT) : quad(0.5f, 0.0f, flipT);
}

Mesh createRightHalfQuadMesh(bool mirrorS, bool flipT)
{
    return mirrorS ? quad(0.5f, 1.0f, flipT) : quad(1.0f, 0.5f, flipT);
}

Mesh createMirroredHalvesMesh()
{
    Mesh mesh;
    mesh.vertices = {
        1, 1, 0, 1, 1,
        1, -1, 0, 1, 0,
        0, -1, 0, 0.5f, 0,
        0, 1, 0, 0.5f, 1,
        0, 1, 0, 0, 1,
        0, -1, 0, 0, 0,
        -1, -1, 0, 0.5f, 0,
        -1, 1, 0, 0.5f, 1,
    };
    mesh.indices = kTwoQuadIndices;
    return mesh;
}

Mesh createStackedHalvesMesh()
{
    Mesh mesh;
    mesh.vertices = {
        0, 1, 0, 1, 1,
        0, 0, 0, 1, 0,
        -1, 0, 0, 0.5f, 0,
        -1, 1, 0, 0.5f, 1,
        0, 0, 0, 0.5f, 1,
        0, -1, 0, 0.5f, 0,
        -1, -1, 0, 0, 0,
        -1, 0, 0, 0, 1,
    };
    mesh.indices = kTwoQuadIndices;
    return mesh;
}

Mesh createEquiDisplayMesh()
{
    Mesh mesh;
    tarsin::buildEquirectSphereMesh(mesh.vertices, mesh.indices);
    return mesh;
}
