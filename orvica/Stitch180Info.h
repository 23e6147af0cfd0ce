#pragma once
// Stitch180Info: the 180° stereo state of one stitcher -- the eye cameras,
// the view templates of the depth view and the three output projections, and
// the meshes that draw both eyes of the side-by-side frame into them.

#include "orvica/Mesh.h"

#include "tarsin.pb.h"

#include <vector>

struct Stitch180Info {
    std::vector<int> cameraIndices;  // rig camera of each eye: {1, 2} after the set-up
    std::vector<bool> rightHalf;     // per rig camera: its image is the frame's right half
    // The templates share one baseline frame: first axis from camera 1 to
    // camera 2, second perpendicular to it and to z.
    tarsin::ObservationParameter depthView;        // square per-eye view for depth
    tarsin::ObservationParameter cylindricalView;  // output templates
    tarsin::ObservationParameter rectilinearView;
    tarsin::ObservationParameter equirectView;
    int gridSize = 80;  // grid points per side of every per-eye mesh
    // One mesh per eye: camera -> view (depthBackRecords: view -> camera).
    std::vector<Mesh> depthRecords;
    std::vector<Mesh> depthBackRecords;
    std::vector<Mesh> cylindricalRecords;
    std::vector<Mesh> rectilinearRecords;
    std::vector<Mesh> equirectRecords;
    // Both eyes side by side (first eye left), then each eye alone.
    Mesh depthMesh;
    Mesh depthBackMesh;
    Mesh cylindricalMesh;
    Mesh rectilinearMesh;
    Mesh equirectMesh;
    Mesh cylindricalLeftMesh;
    Mesh rectilinearLeftMesh;
    Mesh equirectLeftMesh;
    Mesh cylindricalRightMesh;
    Mesh rectilinearRightMesh;
    Mesh equirectRightMesh;
};
