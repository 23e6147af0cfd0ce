/*
 * Fixed meshes of five-float vertices (x, y, z, s, t) for the render passes. Single quads come
 * from quad() with chosen s values at the right and left edges. The two-quad meshes are written
 * out or assembled per eye, and the equirectangular sphere comes from buildEquirectSphereMesh.
 */
#include "orvica/StitcherMeshes.h"

#include "orvica/RenderMeshes.h"

#include <iterator>

namespace {

// Corners are right-top, right-bottom, left-bottom, left-top; the two-quad form repeats the
// triangles 4 higher for the second quad.
const std::vector<int32_t> kQuadIndices{0, 1, 3, 1, 2, 3};
const std::vector<int32_t> kTwoQuadIndices{0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7};

// Corners in the order right-top, right-bottom, left-bottom, left-top; s of
// the right and left edges given, t of the top edge 1 (or 0 when flipped).
Mesh quad(float sRight, float sLeft, bool flipT)
{
    // flipT puts t = 0 on the top edge instead of 1.
    const float top = flipT ? 0.0f : 1.0f;
    const float bottom = 1.0f - top;
    Mesh mesh;
    mesh.vertices = {
        1, 1, 0, sRight, top, 1, -1, 0, sRight, bottom, -1, -1, 0, sLeft, bottom, -1, 1, 0, sLeft, top,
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
    // mirrorS swaps the edge values, so s runs from 0.5 at the left edge to 0 at the right.
    return mirrorS ? quad(0.0f, 0.5f, flipT) : quad(0.5f, 0.0f, flipT);
}

Mesh createRightHalfQuadMesh(bool mirrorS, bool flipT)
{
    return mirrorS ? quad(0.5f, 1.0f, flipT) : quad(1.0f, 0.5f, flipT);
}

Mesh createMirroredHalvesMesh()
{
    Mesh mesh;
    // First quad: screen x 0 to 1 with s from 0.5 to 1; second: x -1 to 0 with s from 0.5 at the
    // left edge down to 0.
    mesh.vertices = {
        1, 1, 0, 1, 1, 1, -1, 0, 1, 0, 0,  -1, 0, 0.5f, 0, 0,  1, 0, 0.5f, 1,
        0, 1, 0, 0, 1, 0, -1, 0, 0, 0, -1, -1, 0, 0.5f, 0, -1, 1, 0, 0.5f, 1,
    };
    mesh.indices = kTwoQuadIndices;
    return mesh;
}

Mesh createUprightEyesMesh(FisheyeEye first, FisheyeEye second)
{
    Mesh mesh;
    // Quads as the others: right-top, right-bottom, left-bottom, left-top;
    // the second eye's quad first, as in the mirrored halves.
    const auto appendEye = [&mesh](const FisheyeEye& eye, float xLeft) {
        const float sLow = eye.rightHalf ? 0.5f : 0.0f;
        // flip 2 or 3 reverses columns by swapping the edge s values, e.g. a right-half eye with
        // flip 2 gets s 1 at the left, 0.5 at the right.
        const bool columns = eye.flip == 2 || eye.flip == 3;
        // flip 1 or 3 reverses rows by putting t = 0 at the top.
        const bool rows = eye.flip == 1 || eye.flip == 3;
        const float sLeft = columns ? sLow + 0.5f : sLow;
        const float sRight = columns ? sLow : sLow + 0.5f;
        const float top = rows ? 0.0f : 1.0f;
        const float bottom = 1.0f - top;
        const float xRight = xLeft + 1.0f;
        const float quad[] = {
            xRight, 1,  0, sRight, top,    xRight, -1, 0, sRight, bottom,
            xLeft,  -1, 0, sLeft,  bottom, xLeft,  1,  0, sLeft,  top,
        };
        mesh.vertices.insert(mesh.vertices.end(), std::begin(quad), std::end(quad));
    };
    // The second eye fills x 0 to 1 and is appended first, the first eye x -1 to 0, matching
    // kTwoQuadIndices.
    appendEye(second, 0.0f);
    appendEye(first, -1.0f);
    mesh.indices = kTwoQuadIndices;
    return mesh;
}

Mesh createStackedHalvesMesh()
{
    Mesh mesh;
    // Both quads span x -1 to 0, each half the screen height: the upper has s 0.5 to 1, the lower
    // s 0 to 0.5.
    mesh.vertices = {
        0, 1, 0, 1,    1, 0, 0,  0, 1,    0, -1, 0,  0, 0.5f, 0, -1, 1, 0, 0.5f, 1,
        0, 0, 0, 0.5f, 1, 0, -1, 0, 0.5f, 0, -1, -1, 0, 0,    0, -1, 0, 0, 0,    1,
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
