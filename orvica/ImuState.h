#pragma once
// ImuState: the gyro tables of one stitcher -- frame times on the gyro clock,
// the integrated angles, the per-frame orientation, smoothing and levelling
// rotations, and the rolling-shutter grids with the row rotations of the last
// frame solved. Filled by OrvicaStitcher::processImu once per metadata update;
// the per-frame getters only read it.

#include "camera/Projector.h"
#include "orvica/RenderMeshes.h"
#include "orvica/gyro_running_sum.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

struct ImuState {
    std::vector<double> frameTimes;     // frame i on the gyro clock, seconds
    std::vector<double> frameExposure;  // exposure of frame i, seconds
    // Trapezoid integral of the angular rate from the first gyro sample: one
    // row per gyro sample, columns x, y, z, radians.
    tarsin::AxisSamples integratedAngles;
    // Rotations applied to the sphere of frame i. Each takes a direction of
    // frame i's camera into the view: a pass shows at view direction D the
    // camera direction Rᵀ D.
    std::vector<cv::Matx33d> orientation;      // measured: camera i -> camera 0
    std::vector<cv::Matx33d> smoothing;        // camera i -> smoothed camera i
    std::vector<cv::Matx33d> perFrameGravity;  // slowly varying residual levelling
    int32_t rsSegments = 80;  // rows and columns of every rolling-shutter grid, row rotations per frame
    std::vector<tarsin::RollingShutterGrid> rsCameras;  // one grid per rig camera (half-width image)
    // rsSegments rotations across the readout of the frame last solved, first
    // row first. The transpose of each takes a ray of its row into the camera
    // at the frame time, which is how the passes apply them.
    std::vector<cv::Matx33d> rsRotations;
    std::vector<std::shared_ptr<tarsin::Projector>> rsProjectors;  // of the half-width cameras
    int32_t searchHint = 0;                                        // start of the gyro-time searches
    std::vector<bool> inRightHalf;                                 // camera's image is the right half of the frame
    // Takes the measured gravity of frame 0 onto (0, -9.81, 0); the identity
    // until IMU data has been processed.
    cv::Matx33d gravityCorrection = cv::Matx33d::eye();
};

namespace tarsin {

// The knots of the horizon levelling: one every `window` frames (the frames
// in 20 seconds, at least 1) and the last frame.
struct GravityKnots {
    int window = 1;
    std::vector<double> frames;  // frame index of every knot, ascending
};
GravityKnots gravityKnots(int frameCount, float fps);

// The two knots frame j blends between and the weight u of the second: the
// knots at the start and the end of j's window.
void gravityKnotPair(const GravityKnots& knots, int frame, int& first, int& second, float& u);

}  // namespace tarsin
