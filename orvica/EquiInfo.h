#pragma once
// EquiInfo: the 360° state of one stitcher -- the overlap band around the seam
// between lenses 0 and 1 with the two Warpers that fill it, the full-sphere
// output projection, the stitch grid and the current colour of each lens.
// Copies share the Warpers' projectors and tables and both projectors.

#include "camera/Datum.h"
#include "camera/Projector.h"
#include "color/lens_color_calib.h"
#include "orvica/Mesh.h"
#include "warp/Warper.h"

#include "tarsin.pb.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct EquiInfo {
    tarsin::Warper warper_0;  // rig camera 0 -> overlapBand
    tarsin::Warper warper_1;  // rig camera 1 -> overlapBand
    // Column and row tables of warper_0, then of warper_1 (band-sized CV_32F
    // lens positions, shared with the Warpers).
    std::array<tarsin::Datum, 4> warpMaps;
    // Equirectangular view of 2a x b degrees whose middle row is the seam.
    tarsin::ObservationParameter overlapBand;
    // Full-sphere equirectangular output, W x H.
    tarsin::ObservationParameter outputParam;
    std::shared_ptr<tarsin::Projector> bandProjector;
    std::shared_ptr<tarsin::Projector> outputProjector;
    int32_t bandWidth = 0;  // pixels of the band projector's image; 0 before the set-up
    int32_t bandHeight = 0;
    Mesh stitchMesh;                     // eight floats per vertex: x, y, z, s0, t0, s1, t1, weight
    std::vector<float> seamPoints;       // four floats per seam vertex
    std::vector<int32_t> seamVertexIds;  // stitchMesh vertex of each seam vertex
    std::vector<float> baseVertices;     // stitchMesh vertices before the flow correction
    bool seamEnabled = true;             // gates the flow correction of the seam
    // True until a flow history exists, and again whenever it is reset: the
    // next frame's flow is then taken unsmoothed.
    bool flowReset = true;
    // One record per lens; empty until the first successful colour calibration
    // (the render passes then use unit gains).
    std::vector<tarsin::color_correction::LensColorParams> lensColor;
};
