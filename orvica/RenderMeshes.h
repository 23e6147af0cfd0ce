#pragma once
// Builders of the meshes the render passes draw: remap grids from one
// projection into another, side-by-side merges of two camera meshes, the ray
// grids of the rolling-shutter pass, the rotated equirectangular display grid
// and the sphere of the VR view. Built once when the stitcher sets up or the
// output view changes, never per frame; the builders keep no state.
//
// Grid convention: vertices row by row (index = row x columns + column); for
// every vertex with row > 0 and column > 0 the vertices above-left (q0), above
// (q1), current (q2) and left (q3) give the triangles (q0, q1, q3) and
// (q1, q2, q3). Flat vertices are (x, y, 0, s, t), x and y in -1..1, (s, t)
// the texture position in 0..1 with t = 0 at the source's first row.

#include "orvica/Mesh.h"

#include "camera/Projector.h"
#include "camera/Rig.h"

#include "tarsin.pb.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarsin {

// One camera's grid of the rolling-shutter pass.
struct RollingShutterGrid {
    std::vector<float> drawVertices;  // (2s - 1, 2t - 1, 0, s, t) per vertex
    std::vector<int32_t> indices;
    std::vector<float> rayVertices;  // (X, Y, Z, s, t): world ray and texture position
    std::vector<bool> clamped;       // ray taken from a pixel pulled in to the image circle
};

// Appends to `out` (not cleared): A's five-float vertices squeezed into the
// left half of the target, B's into the right half, with s halved and moved
// into the right half of a side-by-side source when the shift flag is set.
// B's indices are offset by A's vertex count.
void mergeMeshesSideBySide(const std::vector<float>& verticesA, const std::vector<int32_t>& indicesA, bool shiftA,
                           const std::vector<float>& verticesB, const std::vector<int32_t>& indicesB, bool shiftB,
                           Mesh& out);

// `merged` as mergeMeshesSideBySide builds it, plus A and B each alone at full
// size with s moved into their half of the source. All outputs are cleared.
void mergeMeshesWithHalves(const std::vector<float>& verticesA, const std::vector<int32_t>& indicesA, bool shiftA,
                           const std::vector<float>& verticesB, const std::vector<int32_t>& indicesB, bool shiftB,
                           Mesh& merged, Mesh& meshA, Mesh& meshB);

// A columns x rows flat grid over the destination view whose texture positions
// point into the source image (sizes in pixels). A grid point without a
// source position repeats the previous point's (the source region's origin for
// the first). False, with empty outputs, when either projection cannot be
// made or the grid has fewer than two columns or rows.
bool buildRemapMesh(const ObservationParameter& source, const ObservationParameter& destination, int columns, int rows,
                    int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                    std::vector<float>& vertices, std::vector<int32_t>& indices);

// One vertex of a rolling-shutter grid at camera pixel (u, v): (s, t) =
// (u / width, v / height) of the pixel as given; a pixel farther than
// `limitRadius` from the principal point is first pulled in to
// limit + 0.01 x (r - limit) and marked clamped; the ray is the projector's
// at (u - 0.5, v - 0.5) of the pulled-in pixel. False, with the ray (0, 0, 0),
// when that pixel has no ray.
bool rollingShutterGridVertex(const Projector& projector, const RigCamera& camera, float limitRadius, float u, float v,
                              float width, float height, float& X, float& Y, float& Z, float& s, float& t,
                              bool& clamped);

// The ray grid of one camera over its whole image; sets `projector` to the
// camera's projector. The limit radius is 0.99 x the image radius of rays 104
// degrees off axis. Empty outputs with fewer than two columns or rows, or
// when the camera has no usable projector (then `projector` is empty).
void buildRollingShutterGrid(const RigCamera& camera, std::shared_ptr<Projector>& projector, int columns, int rows,
                             std::vector<float>& rayVertices, std::vector<int32_t>& indices,
                             std::vector<bool>& clamped);

// (2s - 1, 2t - 1, 0, s, t) for every (X, Y, Z, s, t) of a ray grid; cleared first.
void buildGridDrawVertices(const std::vector<float>& rayVertices, std::vector<float>& drawVertices);

// The corners (x, y), (x + w, y), (x + w, y + h), (x, y + h) of one grid cell:
// texture positions (corner / texture size), pulled-in flags as in
// rollingShutterGridVertex, rays at the pulled-in corners themselves (no
// half-pixel shift; (0, 0, 0) where there is none).
void rollingShutterCellCorners(const Projector& projector, const RigCamera& camera, float x, float y, float cellWidth,
                               float cellHeight, float textureWidth, float textureHeight,
                               std::array<cv::Vec3f, 4>& rays, std::array<cv::Vec2f, 4>& texture,
                               std::array<bool, 4>& clamped);

// Display grid (160 x 80) of a 3840 x 1920 equirectangular image seen through
// rotation R. Triangles crossing the source's 0/1 longitude seam get copies of
// vertices with s moved by 1 (the texture repeats horizontally), and a forward
// cap redraws the source's top 24 rows, where the backward grid degenerates
// around the pole; cap triangles that would span the target are collapsed.
void buildEquirectRotationMesh(const cv::Matx33d& R, std::vector<float>& vertices, std::vector<int32_t>& indices);

// The 160 x 80 sphere of the VR view: unit directions of a 3840 x 1920
// equirectangular image with s = 1 - column / 159 and t = row / 79 (0.0005
// and 0.9995 on the first and last rows, keeping the poles off the border).
void buildEquirectSphereMesh(std::vector<float>& vertices, std::vector<int32_t>& indices);

}  // namespace tarsin
