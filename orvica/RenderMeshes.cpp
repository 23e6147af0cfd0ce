/*
 * Produces vertex and index arrays for the render passes from camera and equirectangular
 * projections; every vertex is five floats and every grid uses one row-by-row triangle layout. The
 * remap and rotation grids walk destination pixels backward through a Warper, from destination
 * pixel to world ray to source pixel. The rolling-shutter grids instead keep each camera pixel's
 * world ray and flag pixels pulled in toward the image circle. The merge functions only rescale
 * existing vertices and offset indices, and no builder keeps state between calls.
 */
#include "orvica/RenderMeshes.h"

#include "camera/rig_conversions.h"
#include "warp/Warper.h"

#include <cmath>
#include <utility>

namespace tarsin {

namespace {

// All index arithmetic divides or multiplies by this: position x, y, z followed by texture s, t.
constexpr int kFloatsPerVertex = 5;

// The two triangles of the cell whose lower-right vertex is (i, j), i, j > 0.
void appendGridCell(std::vector<int32_t>& indices, int columns, int i, int j)
{
    // Example: columns 4 and (i, j) = (1, 1) give q0 0, q1 1, q2 5, q3 4 and triangles (0, 1, 4)
    // and (1, 5, 4).
    const int32_t q0 = (i - 1) * columns + (j - 1);
    const int32_t q1 = (i - 1) * columns + j;
    const int32_t q2 = i * columns + j;
    const int32_t q3 = i * columns + (j - 1);
    indices.insert(indices.end(), {q0, q1, q3, q1, q2, q3});
}

void appendVertex(std::vector<float>& vertices, float x, float y, float z, float s, float t)
{
    vertices.insert(vertices.end(), {x, y, z, s, t});
}

bool usable(const std::shared_ptr<Projector>& projector)
{
    // The builders read the first two roi entries as the region's origin, so four entries are
    // required.
    return projector && projector->ready() && projector->roi().size() == 4;
}

ObservationParameter equirectangular(int width, int height, const cv::Matx33d* rotation)
{
    ObservationParameter o;
    o.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
    EquirectangularParameter* e = o.mutable_equirectangular_parameter();
    e->set_width(static_cast<float>(width));
    e->set_height(static_cast<float>(height));
    // The rotation is written row by row as nine floats; without one the parameter carries none.
    if (rotation) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                e->add_rotation(static_cast<float>((*rotation)(r, c)));
    }
    return o;
}

// Pulls a pixel farther than `limit` from the principal point in along its
// radius to limit + 1 % of the excess; true when it was moved.
bool pullIn(const RigCamera& camera, float limit, float& u, float& v)
{
    const float dx = u - static_cast<float>(camera.cx);
    const float dy = v - static_cast<float>(camera.cy);
    const float r = std::sqrt(dx * dx + dy * dy);
    if (!(r > limit))
        return false;
    // Example: limit 100 and r 150 give 100.5; !(r > limit) also leaves a NaN radius unmoved.
    const float pulled = (r - limit) * 0.01f + limit;
    u = static_cast<float>(camera.cx) + dx / r * pulled;
    v = static_cast<float>(camera.cy) + dy / r * pulled;
    return true;
}

float limitRadius(const RigCamera& camera)
{
    // Just inside the image radius of rays 104 degrees off the optical axis.
    return 0.99f * camera.radiusAtAngle(104.0f);
}

// Halves s and moves it into the right half of a side-by-side source when shifted.
void appendHalf(std::vector<float>& out, const std::vector<float>& vertices, double xScale, double xOffset, bool shift)
{
    // x becomes xScale x + xOffset: with 0.5 and -0.5, x = -1 maps to -1 and 1 to 0, the left
    // half; with 0.5 and 0.5, the right half. A trailing partial vertex is skipped.
    const double sOffset = shift ? 0.5 : 0.0;
    for (size_t k = 0; k + kFloatsPerVertex <= vertices.size(); k += kFloatsPerVertex) {
        appendVertex(out, static_cast<float>(xScale * vertices[k] + xOffset), vertices[k + 1], vertices[k + 2],
                     static_cast<float>(0.5 * vertices[k + 3] + sOffset), vertices[k + 4]);
    }
}

}  // namespace

void mergeMeshesSideBySide(const std::vector<float>& verticesA, const std::vector<int32_t>& indicesA, bool shiftA,
                           const std::vector<float>& verticesB, const std::vector<int32_t>& indicesB, bool shiftB,
                           Mesh& out)
{
    out.vertices.reserve(out.vertices.size() + verticesA.size() + verticesB.size());
    out.indices.reserve(out.indices.size() + indicesA.size() + indicesB.size());
    // Indices of both meshes count from the first vertex appended here.
    const int32_t base = static_cast<int32_t>(out.vertices.size() / kFloatsPerVertex);
    appendHalf(out.vertices, verticesA, 0.5, -0.5, shiftA);
    for (int32_t i : indicesA)
        out.indices.push_back(i + base);
    // Example: out already holding 10 vertices and A holding 4 offset A's indices by 10 and B's by
    // 14.
    const int32_t offsetB = base + static_cast<int32_t>(verticesA.size() / kFloatsPerVertex);
    appendHalf(out.vertices, verticesB, 0.5, 0.5, shiftB);
    for (int32_t i : indicesB)
        out.indices.push_back(i + offsetB);
}

void mergeMeshesWithHalves(const std::vector<float>& verticesA, const std::vector<int32_t>& indicesA, bool shiftA,
                           const std::vector<float>& verticesB, const std::vector<int32_t>& indicesB, bool shiftB,
                           Mesh& merged, Mesh& meshA, Mesh& meshB)
{
    merged = Mesh();
    meshA = Mesh();
    meshB = Mesh();
    mergeMeshesSideBySide(verticesA, indicesA, shiftA, verticesB, indicesB, shiftB, merged);
    // The single meshes keep x unchanged (scale 1, offset 0) while s is still halved, so each
    // samples its half of a side-by-side source; their indices need no offset since each mesh
    // starts empty.
    appendHalf(meshA.vertices, verticesA, 1.0, 0.0, shiftA);
    meshA.indices = indicesA;
    appendHalf(meshB.vertices, verticesB, 1.0, 0.0, shiftB);
    meshB.indices = indicesB;
}

// Each grid point is a destination pixel, shifted by the destination region's origin and half a
// pixel, turned into a world ray and then into a source pixel relative to the source region; the
// texture position is that pixel's centre over the source size. Example, 3 columns over 1920
// pixels: x = 0, 960, 1920 give positions -1, 0, 1.
bool buildRemapMesh(const ObservationParameter& source, const ObservationParameter& destination, int columns, int rows,
                    int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                    std::vector<float>& vertices, std::vector<int32_t>& indices)
{
    vertices.clear();
    indices.clear();
    Warper warper;
    if (columns < 2 || rows < 2 || !warper.init(source, destination))
        return false;
    const Projector& from = *warper.src_projector_;
    const Projector& to = *warper.dst_projector_;
    const std::vector<int> s = from.roi(), d = to.roi();
    vertices.reserve(static_cast<size_t>(columns) * rows * kFloatsPerVertex);
    indices.reserve(static_cast<size_t>(columns - 1) * (rows - 1) * 6);
    const float dw = static_cast<float>(destinationWidth);
    const float dh = static_cast<float>(destinationHeight);
    float u = 0, v = 0;  // the previous point's source position, if the next has none
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const float x = dw / static_cast<float>(columns - 1) * static_cast<float>(j);
            const float y = dh / static_cast<float>(rows - 1) * static_cast<float>(i);
            float X, Y, Z, pu, pv;
            if (to.pixelToWorld(x - 0.5f + d[0], y - 0.5f + d[1], X, Y, Z) && from.worldToPixel(X, Y, Z, pu, pv)) {
                u = pu - static_cast<float>(s[0]);
                v = pv - static_cast<float>(s[1]);
            }
            appendVertex(vertices, x / dw * 2 - 1, y / dh * 2 - 1, 0, (u + 0.5f) / static_cast<float>(sourceWidth),
                         (v + 0.5f) / static_cast<float>(sourceHeight));
            if (i > 0 && j > 0)
                appendGridCell(indices, columns, i, j);
        }
    }
    return true;
}

bool rollingShutterGridVertex(const Projector& projector, const RigCamera& camera, float limitRadius, float u, float v,
                              float width, float height, float& X, float& Y, float& Z, float& s, float& t,
                              bool& clamped)
{
    // The texture position is that of the pixel before any pull-in.
    s = u / width;
    t = v / height;
    clamped = pullIn(camera, limitRadius, u, v);
    // The ray is taken half a pixel up and left of the pulled-in position.
    if (projector.pixelToWorld(u - 0.5f, v - 0.5f, X, Y, Z))
        return true;
    X = Y = Z = 0;
    return false;
}

// An unusable projector is reset, but with fewer than two columns or rows a usable one is kept
// while the outputs stay empty. A pixel without a ray still gets a vertex with ray (0, 0, 0), so
// every index stays on the grid, and clamped holds one flag per vertex.
void buildRollingShutterGrid(const RigCamera& camera, std::shared_ptr<Projector>& projector, int columns, int rows,
                             std::vector<float>& rayVertices, std::vector<int32_t>& indices, std::vector<bool>& clamped)
{
    projector = ProjectorCreator::create(cameraObservation(camera, -1));
    rayVertices.clear();
    indices.clear();
    clamped.clear();
    if (!usable(projector)) {
        projector.reset();
        return;
    }
    if (columns < 2 || rows < 2)
        return;
    const float limit = limitRadius(camera);
    rayVertices.reserve(static_cast<size_t>(columns) * rows * kFloatsPerVertex);
    indices.reserve(static_cast<size_t>(columns - 1) * (rows - 1) * 6);
    clamped.reserve(static_cast<size_t>(columns) * rows);
    const float width = static_cast<float>(camera.w), height = static_cast<float>(camera.h);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const float u = width / static_cast<float>(columns - 1) * static_cast<float>(j);
            const float v = height / static_cast<float>(rows - 1) * static_cast<float>(i);
            float X, Y, Z, s, t;
            bool pulled;
            rollingShutterGridVertex(*projector, camera, limit, u, v, width, height, X, Y, Z, s, t, pulled);
            appendVertex(rayVertices, X, Y, Z, s, t);
            clamped.push_back(pulled);
            if (i > 0 && j > 0)
                appendGridCell(indices, columns, i, j);
        }
    }
}

// Flat positions come straight from the texture positions, so the grid covers the whole camera
// image: s = 0 gives x = -1 and s = 1 gives x = 1.
void buildGridDrawVertices(const std::vector<float>& rayVertices, std::vector<float>& drawVertices)
{
    drawVertices.clear();
    drawVertices.reserve(rayVertices.size());
    for (size_t k = 0; k + kFloatsPerVertex <= rayVertices.size(); k += kFloatsPerVertex) {
        const float s = rayVertices[k + 3], t = rayVertices[k + 4];
        appendVertex(drawVertices, 2 * s - 1, 2 * t - 1, 0, s, t);
    }
}

// Corners run top-left, top-right, bottom-right, bottom-left when y grows downward; the limit
// radius is recomputed on every call.
void rollingShutterCellCorners(const Projector& projector, const RigCamera& camera, float x, float y, float cellWidth,
                               float cellHeight, float textureWidth, float textureHeight,
                               std::array<cv::Vec3f, 4>& rays, std::array<cv::Vec2f, 4>& texture,
                               std::array<bool, 4>& clamped)
{
    const float limit = limitRadius(camera);
    const cv::Vec2f corners[4] = {{x, y}, {x + cellWidth, y}, {x + cellWidth, y + cellHeight}, {x, y + cellHeight}};
    for (int k = 0; k < 4; ++k) {
        float u = corners[k][0], v = corners[k][1];
        texture[k] = {u / textureWidth, v / textureHeight};
        clamped[k] = pullIn(camera, limit, u, v);
        float X, Y, Z;
        rays[k] = projector.pixelToWorld(u, v, X, Y, Z) ? cv::Vec3f(X, Y, Z) : cv::Vec3f(0, 0, 0);
    }
}

// Each point of the rotated view is mapped through the world into the unrotated source; a point
// without a source position keeps (0, 0), giving texture (0.5 / 3840, 0.5 / 1920). Outputs stay
// empty when the warper cannot be initialised.
void buildEquirectRotationMesh(const cv::Matx33d& R, std::vector<float>& vertices, std::vector<int32_t>& indices)
{
    constexpr int kWidth = 3840, kHeight = 1920;
    constexpr int kColumns = 160, kRows = 80;
    // Grid steps in destination pixels: 3839 / 159 and 1919 / 79.
    constexpr float kStepX = 24.144653f, kStepY = 24.29114f;
    vertices.clear();
    indices.clear();
    vertices.reserve(64000);
    indices.reserve(25600);
    Warper warper;
    if (!warper.init(equirectangular(kWidth, kHeight, nullptr), equirectangular(kWidth, kHeight, &R)))
        return;
    const Projector& from = *warper.src_projector_;
    const Projector& to = *warper.dst_projector_;
    const std::vector<int> s = from.roi(), d = to.roi();

    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            float X, Y, Z, u = 0, v = 0;
            if (to.pixelToWorld(d[0] + j * kStepX, d[1] + i * kStepY, X, Y, Z) && from.worldToPixel(X, Y, Z, u, v)) {
                u -= static_cast<float>(s[0]);
                v -= static_cast<float>(s[1]);
            }
            // j = 159 gives 159 x kStepX = 3839, and 3839 / 3839 x 2 - 1 = 1, so the grid spans -1
            // .. 1.
            appendVertex(vertices, j * kStepX / (kWidth - 1) * 2 - 1, i * kStepY / (kHeight - 1) * 2 - 1, 0,
                         (u + 0.5f) / kWidth, (v + 0.5f) / kHeight);
            if (i > 0 && j > 0)
                appendGridCell(indices, kColumns, i, j);
        }
    }

    // Seam repair: a triangle whose corners straddle the source's 0/1 longitude
    // seam would sample the whole panorama backwards; its far corners are
    // replaced by copies one texture width closer (the texture repeats).
    const size_t gridIndices = indices.size();
    // Example: s0 0.02 and a corner at 0.97 differ by 0.95 > 0.5, so a copy with s = -0.03 is
    // appended and the index points at it; the first corner is the reference and never moves.
    for (size_t k = 0; k < gridIndices; k += 3) {
        const float s0 = vertices[indices[k] * kFloatsPerVertex + 3];
        for (size_t m = k + 1; m < k + 3; ++m) {
            const size_t at = static_cast<size_t>(indices[m]) * kFloatsPerVertex;
            const float sm = vertices[at + 3];
            if (std::fabs(sm - s0) <= 0.5f)
                continue;
            const float moved = sm > s0 ? sm - 1.0f : sm + 1.0f;
            const int32_t copy = static_cast<int32_t>(vertices.size() / kFloatsPerVertex);
            appendVertex(vertices, vertices[at], vertices[at + 1], vertices[at + 2], moved, vertices[at + 4]);
            indices[m] = copy;
        }
    }

    // Pole cap: the top strip of the source mapped forward into the target,
    // 480 x 4 vertices, drawn slightly in front (z = 0.001) of the grid.
    constexpr int kCapColumns = 480, kCapRows = 4;
    const size_t capStart = indices.size();
    // Cap vertex k lies in column b of 480 and row c of 4; its source point is x = b x 3840 / 479,
    // y = c x 1920 / 239, so the rows sit near 0, 8, 16 and 24 source pixels, and its position is
    // where mapPoint sends that point in the target.
    for (int k = 0; k < kCapColumns * kCapRows; ++k) {
        const int b = k % kCapColumns, c = k / kCapColumns;
        float u = 0, v = 0;
        warper.mapPoint(b * static_cast<float>(kWidth) / (kCapColumns - 1) - 0.5f,
                        c * static_cast<float>(kHeight) / 239 - 0.5f, u, v);
        const int32_t p = static_cast<int32_t>(vertices.size() / kFloatsPerVertex);
        appendVertex(vertices, (u + 0.5f) * 2 / kWidth - 1, (v + 0.5f) * 2 / kHeight - 1, 0.001f,
                     static_cast<float>(b) / (kCapColumns - 1), static_cast<float>(c) / 239 + 0.001f);
        // Only vertices with a right and a lower neighbour start a quad, giving 479 x 3 quads.
        if (c < kCapRows - 1 && b < kCapColumns - 1) {
            indices.insert(indices.end(), {p, p + 1, p + kCapColumns, p + 1, p + kCapColumns, p + kCapColumns + 1});
        }
    }
    // A cap triangle whose corners land on both sides of the target would
    // stretch across the whole picture: collapse it.
    for (size_t k = capStart; k < indices.size(); k += 3) {
        const float x0 = vertices[indices[k] * kFloatsPerVertex];
        const float x1 = vertices[indices[k + 1] * kFloatsPerVertex];
        const float x2 = vertices[indices[k + 2] * kFloatsPerVertex];
        // A spread over 1.0 is more than half the -1 .. 1 width; repeating the first index leaves
        // the triangle with zero area.
        if (std::fabs(x1 - x0) > 1.0f || std::fabs(x2 - x0) > 1.0f)
            indices[k + 1] = indices[k + 2] = indices[k];
    }
}

// Fills a 160 x 80 grid of the equirectangular projector's world rays; outputs stay empty when the
// projector is unusable.
void buildEquirectSphereMesh(std::vector<float>& vertices, std::vector<int32_t>& indices)
{
    constexpr int kColumns = 160, kRows = 80;
    vertices.clear();
    indices.clear();
    const std::shared_ptr<Projector> projector = ProjectorCreator::create(equirectangular(3840, 1920, nullptr));
    if (!usable(projector))
        return;
    vertices.reserve(kColumns * kRows * kFloatsPerVertex);
    indices.reserve((kColumns - 1) * (kRows - 1) * 6);
    for (int n = 0; n < kColumns * kRows; ++n) {
        const int row = n / kColumns;
        const float g = static_cast<float>(n % kColumns) / (kColumns - 1);
        const float h = static_cast<float>(row) / (kRows - 1);
        float X = 0, Y = 0, Z = 0;
        projector->pixelToWorld(g * 3840 - 0.5f, h * 1920 - 0.5f, X, Y, Z);
        // The first and last rows stay half a texel-ish off the poles' border.
        const float t = row == 0 ? 0.0005f : row == kRows - 1 ? 0.9995f : h;
        // s = 1 - g runs from 1 at the first column to 0 at the last.
        appendVertex(vertices, X, Y, Z, 1 - g, t);
    }
    for (int m = 0; m < (kColumns - 1) * (kRows - 1); ++m) {
        // Cell m sits at column m mod 159 and row m / 159; its top-left vertex q is column + row x
        // 160, so m = 159 gives q = 160.
        const int32_t q = m % (kColumns - 1) + (m / (kColumns - 1)) * kColumns;
        indices.insert(indices.end(), {q, q + 1, q + kColumns, q + 1, q + kColumns, q + kColumns + 1});
    }
}

}  // namespace tarsin
