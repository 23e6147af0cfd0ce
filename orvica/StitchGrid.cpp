/*
 * Builds the 360° stitch grid and corrects it per frame. computeBlendWeights walks the output grid
 * one vertex at a time. Each vertex's output pixel becomes a direction through the output
 * projector and is turned into rig space. That direction is projected into both lenses, with a
 * column push near each lens's horizontal axis, and given a logistic blend weight. Vertices inside
 * the blend zone that land in the band are recorded as seam vertices. buildStitchMesh keeps an
 * untouched copy as baseVertices, which updateSeamTexCoords restores each frame before moving seam
 * vertices along the flow. mapPixel carries one pixel between two projectors' regions.
 */
#include "orvica/StitchGrid.h"

#include "camera/CameraModel.h"
#include "vision/image_utils.h"
#include "base/angles.h"

#include <algorithm>
#include <cmath>

namespace tarsin {

namespace {

// Per-lens constants of the column push; P, and the ring's outer radius O passed beside it, are in
// lens pixels derived from lens 0's image width.
struct LensPush {
    double P;         // inner radius of the pushed ring
    double maxAngle;  // degrees off the horizontal axis
    double rowScale;  // Hs = (cy - v) / rowScale
    // The push's excess over P is divided by this, so a larger divisor moves columns less.
    double divisor;
};

// Near the horizontal axis of a lens, inside the ring P < rho < O, the
// texture column is moved by (min(I - Hs, I + Hs) - P) / divisor.
void pushColumn(double cx, double cy, double O, const LensPush& push, float& u, float v)
{
    const double dx = u - cx;
    const double dy = v - cy;
    const double rho = std::sqrt(dx * dx + dy * dy);
    // The absolute values fold the angle into 0 to 90 degrees, so all four quadrants around the
    // centre are tested alike.
    const double alpha = radiansToDegrees(std::atan2(std::abs(dy), std::abs(dx)));
    // Written negated, so a NaN in any value also returns and leaves u as it was.
    if (!(alpha < push.maxAngle && rho < O && rho > push.P))
        return;
    const double I = cx - u;
    const double Hs = (cy - v) / push.rowScale;
    // Only points left of the centre by more than P, after the row offset, move right; e.g. I = P
    // + 12, Hs = 0 and divisor 1.2 add 10 to u.
    if (I - Hs > push.P && push.P < I + Hs)
        u = static_cast<float>(u + (std::min(I - Hs, I + Hs) - push.P) / push.divisor);
}

// The first four distortion coefficients as floats, the form the undistortion helpers take.
std::vector<float> distortion(const RigCamera& camera)
{
    return {static_cast<float>(camera.D[0]), static_cast<float>(camera.D[1]), static_cast<float>(camera.D[2]),
            static_cast<float>(camera.D[3])};
}

// Half-open: a position equal to the width or height counts as outside.
bool inside(float x, float y, float width, float height)
{
    return x >= 0 && y >= 0 && x < width && y < height;
}

}  // namespace

void computeBlendWeights(std::vector<float>* vertices, std::vector<int32_t>* indices, std::vector<float>* seamPoints,
                         std::vector<int32_t>* seamVertexIds, std::shared_ptr<Projector> camera0,
                         std::shared_ptr<Projector> camera1, RigCamera rigCamera0, RigCamera rigCamera1,
                         std::shared_ptr<Projector> band, std::shared_ptr<Projector> output,
                         const cv::Matx33d& rotation)
{
    // All four outputs are cleared first, so every early return leaves them empty rather than
    // holding an earlier grid.
    vertices->clear();
    indices->clear();
    seamPoints->clear();
    seamVertexIds->clear();
    if (!camera0 || !camera1 || !band || !output || !camera0->ready() || !camera1->ready() || !band->ready() ||
        !output->ready())
        return;
    const int W = output->width();
    const int H = output->height();
    // One cell per 16 output pixels by integer division: 3840 x 1920 gives 240 x 120 cells and 241
    // x 121 vertices.
    const int cellCols = W / 16;
    const int cellRows = H / 16;
    if (cellCols < 1 || cellRows < 1 || rigCamera0.w <= 0 || rigCamera0.h <= 0)
        return;
    const int c = cellCols + 1;
    const int vertexCount = c * (cellRows + 1);
    // Eight floats per vertex: x, y, z, s0, t0, s1, t1, weight.
    vertices->reserve(static_cast<size_t>(vertexCount) * 8);

    const std::vector<int> outRoi = output->roi();
    const std::vector<int> bandRoi = band->roi();
    const cv::Matx33d toRig = rotation.t();
    // N is a quarter of lens 0's width, used for both lenses; O = N / 1.155, and each P lies 0.45
    // of the gap to O inside N / 1.175 (lens 0) or N / 1.188 (lens 1).
    const double N = rigCamera0.w / 4;
    const double O = N / 1.155;
    const LensPush push0{N / 1.175 - 0.45 * (O - N / 1.175), 10.4, 16.0, 1.2};
    const LensPush push1{N / 1.188 - 0.45 * (O - N / 1.188), 11.5, 18.0, 1.9};
    const std::vector<float> k0 = distortion(rigCamera0);
    const std::vector<float> k1 = distortion(rigCamera1);
    const float camWidth = static_cast<float>(rigCamera0.w);
    const float camHeight = static_cast<float>(rigCamera0.h);
    const float bandWidth = static_cast<float>(band->width());
    const float bandHeight = static_cast<float>(band->height());

    for (int k = 0; k < vertexCount; ++k) {
        const int j = k % c;
        const int r = k / c;
        // x and y run from -1 to 1 across the grid, the vertex's clip-space position; z is 0.
        const float x = static_cast<float>(j) / (c - 1) * 2 - 1;
        const float y = static_cast<float>(r) / cellRows * 2 - 1;
        // The same vertex as an output pixel, shifted by -0.5 and by the output region's origin.
        const float px = static_cast<float>(W) * j / (c - 1) - 0.5f + outRoi[0];
        const float py = static_cast<float>(H) * r / cellRows - 0.5f + outRoi[1];
        float wx = 0, wy = 0, wz = 1;
        output->pixelToWorld(px, py, wx, wy, wz);
        // The transpose of the rig-to-output rotation is its inverse, taking the output direction
        // back into rig space.
        const cv::Vec3d d = toRig * cv::Vec3d(wx, wy, wz);
        const float dx = static_cast<float>(d[0]);
        const float dy = static_cast<float>(d[1]);
        const float dz = static_cast<float>(d[2]);

        float u0 = -1, v0 = -1, u1 = -1, v1 = -1;
        camera0->worldToPixel(dx, dy, dz, u0, v0);
        pushColumn(rigCamera0.cx, rigCamera0.cy, O, push0, u0, v0);
        camera1->worldToPixel(dx, dy, dz, u1, v1);
        pushColumn(rigCamera1.cx, rigCamera1.cy, O, push1, u1, v1);

        // Lens 1's share rises from 0 to 1 between 80 and 100 degrees off its axis.
        const double radius1 = std::hypot(u1 - rigCamera1.cx, v1 - rigCamera1.cy);
        // Angle off lens 1's axis: the image radius in focal lengths, undistorted with lens 1's
        // coefficients.
        const double theta1 = radiansToDegrees(undistortTheta(static_cast<float>(radius1 / rigCamera1.fx), k1));
        // E.g. 90 degrees off the axis gives a = 0.5, 85 degrees gives 0.25; below 80 it is 0,
        // beyond 100 it is 1.
        const double a = std::clamp((theta1 - 80.0) / 20.0, 0.0, 1.0);
        // On lens 0's side of its horizontal axis, beyond 80 degrees, the
        // transition is made steeper towards the axis.
        const double radius0 = std::hypot(u0 - rigCamera0.cx, v0 - rigCamera0.cy);
        const float thetaD0 = static_cast<float>(radius0 / rigCamera0.fx);
        // The same angle for lens 0, via the ratio form multiplied back by the distorted angle.
        const double theta0 = radiansToDegrees(undistortThetaRatio(thetaD0, k0[0], k0[1], k0[2], k0[3]) * thetaD0);
        const double towardAxis = rigCamera0.cx - u0;
        // beta is the point's angle above or below lens 0's horizontal axis; lens0Side holds left
        // of the centre within 22.5 degrees of that axis.
        const double beta = radiansToDegrees(std::atan((v0 - rigCamera0.cy) / towardAxis));
        const bool lens0Side = towardAxis > 0 && std::abs(beta) <= 22.5;
        // e is 1 on the axis and 0 at 22.5 degrees, and only applies beyond 80 degrees off lens
        // 0's axis.
        const double e = lens0Side && theta0 > 80 ? (22.5 - std::abs(beta)) / 22.5 : 0.0;
        // Logistic in a with slope 10, up to four times steeper where e is 1: a = 0.5 gives 0.5, a
        // = 0 about 0.0067, a = 1 about 0.9933.
        const double weight = 1.0 / (1.0 + std::exp(-(a - 0.5) * 10 * (3 * e + 1)));

        // Texture positions take the pixel centre (+0.5) and are normalised by lens 0's size for
        // both lenses.
        vertices->insert(vertices->end(),
                         {x, y, 0.0f, (u0 + 0.5f) / camWidth, (v0 + 0.5f) / camHeight, (u1 + 0.5f) / camWidth,
                          (v1 + 0.5f) / camHeight, static_cast<float>(weight)});

        // Seam vertices lie strictly inside the blend and off lens 0's axis side.
        if (a > 0.0001 && a < 0.9999 && !lens0Side) {
            float bx = 0, by = 0;
            if (band->worldToPixel(dx, dy, dz, bx, by)) {
                // Band position made relative to the band region; here the width and height
                // themselves count as inside, unlike inside().
                bx -= static_cast<float>(bandRoi[0]);
                by -= static_cast<float>(bandRoi[1]);
                if (bx >= 0 && by >= 0 && bx <= bandWidth && by <= bandHeight) {
                    seamVertexIds->push_back(k);
                    // Stored twice, so updateSeamTexCoords keeps a separate position per lens;
                    // both start equal.
                    seamPoints->insert(seamPoints->end(), {bx, by, bx, by});
                }
            }
        }
    }

    const int cells = cellCols * cellRows;
    indices->reserve(static_cast<size_t>(cells) * 6);
    for (int m = 0; m < cells; ++m) {
        // p is the top-left vertex of cell m, with c - 1 cells and c vertices per row: c = 241 and
        // m = 240 give p = 241, the second row's start.
        const int p = m % (c - 1) + c * (m / (c - 1));
        // Two triangles: top-left, top-right, bottom-left, then top-right, bottom-left,
        // bottom-right.
        indices->insert(indices->end(), {p, p + 1, p + c, p + 1, p + c, p + c + 1});
    }
}

EquiInfo buildStitchMesh(OrvicaStitcher& stitcher, const cv::Matx33d& rotation)
{
    EquiInfo& info = stitcher.equi_info_;
    const std::vector<RigCamera>& cameras = stitcher.metadata.rig.cameras;
    // With fewer than two projectors or cameras the grid is emptied without calling
    // computeBlendWeights.
    if (stitcher.cameraProjectors.size() < 2 || cameras.size() < 2) {
        info.stitchMesh = Mesh();
        info.seamPoints.clear();
        info.seamVertexIds.clear();
        info.baseVertices.clear();
        return info;
    }
    computeBlendWeights(&info.stitchMesh.vertices, &info.stitchMesh.indices, &info.seamPoints, &info.seamVertexIds,
                        stitcher.cameraProjectors[0], stitcher.cameraProjectors[1], cameras[0], cameras[1],
                        info.bandProjector, info.outputProjector, rotation);
    // The uncorrected vertices, which updateSeamTexCoords restores each frame.
    info.baseVertices = info.stitchMesh.vertices;
    // A copy of equi_info_ is returned; the stitcher's own equi_info_ was updated in place.
    return info;
}

void updateSeamTexCoords(OrvicaStitcher& stitcher, const cv::Mat& flow0, const cv::Mat& flow1, const cv::Mat& flow2,
                         const cv::Mat& flow3, float scale)
{
    EquiInfo& info = stitcher.equi_info_;
    // Restored first, so corrections never build up across frames and a disabled seam shows the
    // base grid.
    info.stitchMesh.vertices = info.baseVertices;
    if (!info.seamEnabled || info.seamVertexIds.empty())
        return;
    const std::vector<RigCamera>& cameras = stitcher.metadata.rig.cameras;
    if (cameras.empty() || cameras[0].w <= 0 || cameras[0].h <= 0 || info.bandHeight <= 0)
        return;
    const float camWidth = static_cast<float>(cameras[0].w);
    const float camHeight = static_cast<float>(cameras[0].h);
    const float limit = camWidth / 2 - 1;
    const float bandWidth = static_cast<float>(info.bandWidth);
    const float bandHeight = static_cast<float>(info.bandHeight);
    std::vector<float>& vertices = info.stitchMesh.vertices;

    for (size_t i = 0; i < info.seamVertexIds.size(); ++i) {
        const size_t base = static_cast<size_t>(info.seamVertexIds[i]) * 8;
        // Stops at the first seam vertex past the end of the vertices or the seam points.
        if (base + 8 > vertices.size() || 4 * i + 3 >= info.seamPoints.size())
            break;
        for (int lens = 0; lens < 2; ++lens) {
            const float x = std::clamp(info.seamPoints[4 * i + 2 * lens], 0.0f, limit);
            const float y = std::clamp(info.seamPoints[4 * i + 2 * lens + 1], 0.0f, limit);
            // The clamp keeps the weight w between 0 and 2.
            const float yc = std::clamp(y, 0.0f, bandHeight);
            // Lens 0 moves fully at the band's top edge, lens 1 at its bottom.
            const float w = lens == 0 ? 2 * (1 - yc / bandHeight) : 2 * yc / bandHeight;
            const cv::Mat& along = lens == 0 ? flow1 : flow3;   // horizontal
            const cv::Mat& across = lens == 0 ? flow0 : flow2;  // vertical
            // scale converts band positions into the flow images' pixels.
            const cv::Point2f at(x * scale, y * scale);
            const float mx = x - w * sampleBilinear(along, at);
            // Moved against the flow: 3 pixels of flow at the band's top edge move lens 0's x by
            // -6.
            const float my = y - w * sampleBilinear(across, at);
            // A moved position outside the band keeps that lens's base texture position.
            if (!inside(mx, my, bandWidth, bandHeight))
                continue;
            // warpMaps 0 and 1 hold lens 0's x and y per band pixel, 2 and 3 lens 1's; results are
            // normalised like the base vertices.
            const cv::Mat& tableX = info.warpMaps[2 * lens].mat();
            const cv::Mat& tableY = info.warpMaps[2 * lens + 1].mat();
            vertices[base + 3 + 2 * lens] = (sampleBilinear(tableX, {mx, my}) + 0.5f) / camWidth;
            vertices[base + 4 + 2 * lens] = (sampleBilinear(tableY, {mx, my}) + 0.5f) / camHeight;
        }
    }
}

// Both outputs are -1 until both mappings succeed; the source pixel is shifted by its region's
// origin, the target position back by the target's.
void mapPixel(float x, float y, std::shared_ptr<Projector> source, std::shared_ptr<Projector> target, float* u,
              float* v)
{
    *u = -1;
    *v = -1;
    if (!source || !target || !source->ready() || !target->ready())
        return;
    const std::vector<int> sourceRoi = source->roi();
    const std::vector<int> targetRoi = target->roi();
    float wx = 0, wy = 0, wz = 0, tu = 0, tv = 0;
    if (!source->pixelToWorld(x + sourceRoi[0], y + sourceRoi[1], wx, wy, wz) ||
        !target->worldToPixel(wx, wy, wz, tu, tv))
        return;
    *u = tu - static_cast<float>(targetRoi[0]);
    *v = tv - static_cast<float>(targetRoi[1]);
}

void mapPixelWithinRoi(float x, float y, std::shared_ptr<Projector> source, std::shared_ptr<Projector> target, float* u,
                       float* v)
{
    mapPixel(x, y, source, target, u, v);
    if (!target || !target->ready())
        return;
    const std::vector<int> roi = target->roi();
    // The region size is taken from its corners, roi[2] - roi[0] by roi[3] - roi[1].
    const float width = static_cast<float>(roi[2] - roi[0]);
    const float height = static_cast<float>(roi[3] - roi[1]);
    // A failed mapPixel's -1 is below -0.5, so it stays -1.
    if (*u < -0.5f || *v < -0.5f || *u >= width || *v >= height) {
        *u = -1;
        *v = -1;
    }
}

}  // namespace tarsin
