#pragma once
// OrvicaStitcher: the stitching state of one source (a recording, a photo or a
// live stream): its copy of the source's metadata, the projectors of the rig's
// lenses, the 360° state and the per-frame overlap flow with its history.
// Owns no thread and no lock: its owner serialises every call (set-up under
// the render mutex, per-frame steps on the render thread).

#include "camera/Projector.h"
#include "camera/Rig.h"
#include "camera/OrvicaMetadata.h"
#include "orvica/EquiInfo.h"
#include "orvica/ImuState.h"
#include "orvica/Stitch180.h"
#include "orvica/Stitch180Info.h"

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <array>
#include <memory>
#include <vector>

// Four single-channel CV_32F images of the band's size, in band pixels:
// forward (lens 0 band -> lens 1 band) displacement along the band's rows
// (vertical), forward along its columns (horizontal), then the same for the
// backward flow. They share the stitcher's buffers, which the next frame
// overwrites.
using OverlapFlows = std::vector<cv::Mat>;

class OrvicaStitcher {
public:
    // Lenses of the camera's rig: the 360° set-up uses lenses 0 and 1, the
    // 180° one lenses 1 and 2, and both need exactly this many.
    static constexpr size_t kRigCameras = 3;

    OrvicaStitcher();

    // The 360° set-up for lens images of width x height (the frame's size for
    // files, 3840 x 1920 for live streams): the overlap band of 330 x 20
    // degrees around the seam, the two Warpers that fill it from lenses 0 and
    // 1, the full-sphere output of width x height, and the projectors of the
    // three lenses. False, leaving the stitcher not set up (rigReady false, no
    // tables) but keeping lensColor and the flow history, when the rig is not
    // the camera's three-lens rig, a size is not positive, or a projector or
    // Warper cannot be made from the calibration; a message on standard
    // output says which.
    bool init360(const tarsin::Rig& rig, int width, int height);
    // Steps of init360. a: half the band's length along the seam, b: its
    // width across the seam, both degrees.
    bool initOverlapWarpers(tarsin::ObservationParameter* band, tarsin::ObservationParameter* output, int W, int H,
                            float a, float b);
    bool initProjectors(const tarsin::Rig& rig, const tarsin::ObservationParameter& band,
                        const tarsin::ObservationParameter& output);
    // True once init360 has succeeded: the per-frame steps need its tables.
    bool ready360() const;

    // The per-frame 360° step on the whole decoded frame (8-bit BGR for the
    // colour step): both lenses into the overlap band, the dense flow between
    // the bands in both directions smoothed over time into flows, and -- when
    // doColor -- a colour calibration merged into lensColor (blend damps small
    // changes). reset computes this frame afresh, without the flow history,
    // and releases the history after it: a single preview frame looks the
    // same whatever was shown before.
    // resetColor sets every lens back to neutral colour and wins over doColor.
    // False, with nothing done, before a successful init360 or for an empty
    // frame. A colour calibration that fails (too few usable samples) leaves
    // lensColor as it was.
    bool updateFlowAndColor(const cv::Mat& frame, OverlapFlows* flows, bool doColor, bool blend, bool reset,
                            bool highFrameRate, bool resetColor);
    // Forgets the flow of earlier frames: the next frame's flow is used as
    // computed and starts a new history. Called at the first frame of every
    // export and playback, so that none depends on the one before.
    void resetFlowHistory();
    // Dense flow A -> B and B -> A on inputs scaled by scale (grey, bilinear),
    // in pixels of the scaled inputs, computed from these inputs alone. The
    // outputs share the stitcher's buffers.
    void calcFlow(const cv::Mat& a, const cv::Mat& b, cv::Mat* forwardX, cv::Mat* forwardY, cv::Mat* backwardX,
                  cv::Mat* backwardY, float scale);
    // In place: 0.15 x this frame + 0.85 x the history, or the frame unchanged
    // when no history of this size exists (it then starts one).
    void smoothOptFlow(cv::Mat* c0, cv::Mat* c1, cv::Mat* c2, cv::Mat* c3);
    // The colour step of a side-by-side stereo frame: its left half, mirrored,
    // against its right half.
    void updateColor180(cv::Mat frame, bool doColor, bool blend, bool resetColor);

    // --- gyro stabilisation ---------------------------------------------------
    // The gyro tables of a recording (frame times, orientations, smoothing,
    // levelling), then the rolling-shutter grids. Without IMU data or video
    // frames the tables keep what they held (a photo sets only the gravity
    // correction); the metadata is copied in any case.
    void processImu(const tarsin::OrvicaMetadata& m);
    bool prepareImu(const tarsin::OrvicaMetadata& m);
    // Per-frame rotations of the sphere (ImuState says how a pass applies
    // them); the identity for a frame outside the tables. withGravity adds the
    // levelling of the horizon.
    cv::Matx33d getLockedRotation(int32_t frame, bool withGravity);
    cv::Matx33d getSmoothedRotation(int32_t frame, bool withGravity);
    cv::Matx33d getGravityCorrection() const;

    // --- rolling-shutter correction --------------------------------------------
    // The grids of every half-width lens image; false without IMU data or cameras.
    bool setupRollingShutterCameras();
    // imu.rsRotations for one frame; false before the set-up or for a frame
    // outside the frame table.
    bool solveRollingShutter(int32_t frame);
    // Grids of cameras 1 and 0 (respectively 1 and 2) side by side; empty
    // unless exactly three cameras are set up.
    Mesh createRollingShutterMesh01();
    Mesh createRollingShutterMesh12();
    // Moves the draw vertices of one grid to where its rays land after the
    // row rotations (the CPU form of the rolling-shutter pass).
    void projectPoints(tarsin::RollingShutterGrid& camera, std::shared_ptr<tarsin::Projector> projector,
                       const std::vector<cv::Matx33d>& rotations);

    // --- 180° stereo -------------------------------------------------------------
    // Eye cameras 1 and 2 cut to their half of a frameWidth x frameHeight
    // side-by-side frame, the four view templates and all eleven meshes.
    Stitch180Info init180(const tarsin::Rig& rig, int frameWidth, int frameHeight, int viewWidth, int viewHeight);
    // Rebuild one output projection's three meshes for an output of
    // width x height, a viewing direction (radians) and the frame's
    // stabilisation rotation R. fovAdjust (degrees) narrows the view; the
    // equirectangular form ignores yaw and pitch and resets fovAdjust to 0.
    void createCylindricalOutputMesh(const cv::Matx33d& R, int width, int height, double yaw, double pitch,
                                     float& fovAdjust);
    void createRectilinearOutputMesh(const cv::Matx33d& R, int width, int height, double yaw, double pitch,
                                     float& fovAdjust);
    void createEquirectOutputMesh(const cv::Matx33d& R, int width, int height, double yaw, double pitch,
                                  float& fovAdjust);

    // Display grid of a 3840 x 1920 panorama seen through a rotation (rig
    // to view), and the same for a rotation given as axis x angle (radians).
    static Mesh createRotatedEquiMesh(cv::Matx33d rotation);
    static Mesh createRotatedEquiMeshFromAxisAngle(const cv::Vec3d& axisAngle);

    // --- state, read by the render passes -------------------------------------
    tarsin::OrvicaMetadata metadata;
    std::vector<tarsin::RigCamera> halfWidthCameras;
    std::vector<std::shared_ptr<tarsin::Projector>> cameraProjectors;  // rig cameras 0, 1, 2
    EquiInfo equi_info_;
    ImuState imu;
    Stitch180Info stitch180Info;

    // --- per-frame images, reused from frame to frame ---------------------------
    std::array<cv::Mat, 2> bandImages;   // lens 0, lens 1 in the band
    std::array<cv::Mat, 2> bandImagesT;  // transposed
    std::array<cv::Mat, 4> flowOut;      // the OverlapFlows buffers, band orientation
    std::array<cv::Mat, 4> flowT;        // transposed: forward x, y, backward x, y
    std::array<cv::Mat, 2> flowInput;    // resized grey inputs of the flow
    cv::Mat flowForward;                 // CV_32FC2, transposed band 0 -> 1
    cv::Mat flowBackward;                // CV_32FC2, transposed band 1 -> 0
    std::vector<cv::Mat> flowForwardChannels;
    std::vector<cv::Mat> flowBackwardChannels;
    std::array<cv::Mat, 4> flowHistory;  // smoothed flow of the previous frame
    cv::Mat historyWeightCurrent;        // CV_32F, every element flowBlendWeight
    cv::Mat historyWeightPast;           // CV_32F, every element 1 - flowBlendWeight
    float flowBlendWeight = 0.15f;       // weight of the newest frame in the history

private:
    // Steps of prepareImu.
    void integrateGyro();
    void computeOrientations(std::vector<Eigen::Quaterniond>& quaternions);
    void initGravityFromAccel(const tarsin::OrvicaMetadata& m);
    void calcGravityCorrection(const tarsin::OrvicaMetadata& m, const std::vector<Eigen::Quaterniond>& quaternions,
                               Eigen::Quaterniond& levelling);
    void storeRotations(const std::vector<Eigen::Quaterniond>& quaternions, const Eigen::Quaterniond& levelling);
    void smoothOrientations(const std::vector<Eigen::Quaterniond>& quaternions);
    // One output projection of the 180° mode from its template.
    void build180Output(const tarsin::ObservationParameter& view, tarsin::Output180 kind, std::vector<Mesh>& records,
                        Mesh& both, Mesh& first, Mesh& second);

    // Forgets the geometry of a failed set-up so no per-frame step runs on it.
    void dropGeometry();
    // Merges a new calibration into lensColor: whole when not blending or
    // when the lens counts differ, otherwise damped by how far it moved.
    void mergeLensColor(const std::vector<tarsin::color_correction::LensColorParams>& fresh, bool blend, bool reset);
    void resetLensColor();

    // Made once: the flow runs every frame, and making the object allocates.
    cv::Ptr<cv::DISOpticalFlow> m_dis;
    // The Warpers' tables in OpenCV's fixed-point form (positions and
    // interpolation indices), made at the set-up: cv::remap converts float
    // tables to exactly these on every call otherwise.
    std::array<cv::Mat, 4> m_fixedMaps;
};
