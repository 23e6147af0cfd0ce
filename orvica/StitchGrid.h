#pragma once
// The 360° stitch grid: one mesh over the full-sphere equirectangular output
// whose every vertex carries texture positions into lenses 0 and 1 and a
// blend weight (eight floats: x, y, z, s0, t0, s1, t1, weight), with the
// seam vertices whose texture positions the overlap flow corrects per frame.
// It is built into the stitcher's equi_info_ once and corrected per frame.
//
// Texture positions of both lenses are normalised by lens 0's image size.
// The weight is lens 0's share: 1 where only lens 0 sees, 0 near lens 1's axis.

#include "camera/Projector.h"
#include "camera/Rig.h"
#include "orvica/EquiInfo.h"
#include "orvica/OrvicaStitcher.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarsin {

// The stitch grid of a set-up stitcher seen through rotation (rig to output):
// stitchMesh, seamPoints and seamVertexIds of equi_info_, and baseVertices
// as the uncorrected vertices; then a copy of equi_info_. Before a
// successful 360° set-up the grid is left empty.
EquiInfo buildStitchMesh(OrvicaStitcher& stitcher, const cv::Matx33d& rotation);

// The grid for an output of W x H pixels (the output projector's size):
// (W / 16 + 1) x (H / 16 + 1) vertices, rows outer, two triangles per cell.
// A seam vertex is one where both lenses contribute, away from lens 0's
// side of its horizontal axis, that falls inside the band; its band position
// is stored twice (x, y, x, y: lens 0, lens 1). All four outputs are
// cleared first; they stay empty without every projector or for an output
// smaller than 16 x 16.
void computeBlendWeights(std::vector<float>* vertices, std::vector<int32_t>* indices, std::vector<float>* seamPoints,
                         std::vector<int32_t>* seamVertexIds, std::shared_ptr<Projector> camera0,
                         std::shared_ptr<Projector> camera1, RigCamera rigCamera0, RigCamera rigCamera1,
                         std::shared_ptr<Projector> band, std::shared_ptr<Projector> output,
                         const cv::Matx33d& rotation);

// The per-frame correction: the vertices go back to baseVertices; then, when
// the seam is enabled, each seam vertex's band position is moved against the
// overlap flow (channels in the OverlapFlows order, read at position x scale),
// lens 0 fully at the band's top edge and lens 1 at its bottom, and its
// texture position in that lens re-read from the band's warp tables.
void updateSeamTexCoords(OrvicaStitcher& stitcher, const cv::Mat& flow0, const cv::Mat& flow1, const cv::Mat& flow2,
                         const cv::Mat& flow3, float scale);

// Pixel (x, y) of source's image to target's image (both relative to their
// regions' origins); -1, -1 when either mapping fails.
void mapPixel(float x, float y, std::shared_ptr<Projector> source, std::shared_ptr<Projector> target, float* u,
              float* v);
// mapPixel, and also -1, -1 when the target position is outside the target
// region: before -0.5, or at or beyond its width or height.
void mapPixelWithinRoi(float x, float y, std::shared_ptr<Projector> source, std::shared_ptr<Projector> target, float* u,
                       float* v);

}  // namespace tarsin
