#pragma once
// Colour calibration over all lenses of a rig: every lens is paired with its
// two neighbours in rig order, corresponding pixels of each pair are found
// through the lenses' calibrated projections, and one least-squares problem
// fits exposure and vignetting (gray) or exposure, vignetting and red/blue
// gains (colour) with solveLensColor. Values are 8-bit samples / 256; radii
// and positions are normalised by the lens's image-circle radius
// R = RigCamera::radiusAtAngle(fov / 2); lens centres are truncated to integers.

#include "camera/Rig.h"
#include "color/lens_color_calib.h"

#include <ceres/ceres.h>
#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {
namespace color_correction {

// Two residuals: each gray value against the other carried through both
// lenses' linear models. Blocks: exposure A, exposure B, vignetting A,
// vignetting B (B's ignored while FLAGS_share_vignetting is set).
struct GrayTransferFunctor {
    GrayTransferFunctor(const LensColorParams* lensA, double grayA, double radiusA, const LensColorParams* lensB,
                        double grayB, double radiusB);
    bool operator()(const double* exposureA, const double* exposureB, const double* vignettingA,
                    const double* vignettingB, double* residuals) const;

    const LensColorParams* lensA;
    const LensColorParams* lensB;
    double grayA;
    double radiusA;
    double grayB;
    double radiusB;
};

// Six residuals: colour A against colour B carried through B's inverse and
// A's forward model, then the reverse. The records give the exposure model;
// the blocks the fitted values. Blocks: exposure A, exposurePoly A, exposure
// B, exposurePoly B, vignetting A, vignetting B, rbGain A, rbGain B.
struct ColorTransferFunctor {
    ColorTransferFunctor(const LensColorParams* lensA, const double colorA[3], double radiusA, double xA, double yA,
                         const LensColorParams* lensB, const double colorB[3], double radiusB, double xB, double yB);
    bool operator()(const double* exposureA, const double* polyA, const double* exposureB, const double* polyB,
                    const double* vignettingA, const double* vignettingB, const double* gainA, const double* gainB,
                    double* residuals) const;

    const LensColorParams* lensA;
    const LensColorParams* lensB;
    double colorA[3];
    double colorB[3];
    double radiusA, xA, yA;
    double radiusB, xB, yB;
};

// Each adds one residual block (Huber loss 1.0, central numeric
// differences); the problem owns cost function and loss.
void addGrayTransferResidual(ceres::Problem& problem, double* exposureA, double* exposureB, double* vignettingA,
                             double* vignettingB, const LensColorParams* lensA, const LensColorParams* lensB,
                             double grayA, double radiusA, double grayB, double radiusB);
void addColorTransferResidual(ceres::Problem& problem, double* exposureA, double* polyA, double* exposureB,
                              double* polyB, double* vignettingA, double* vignettingB, double* gainA, double* gainB,
                              const LensColorParams* lensA, const LensColorParams* lensB, const double colorA[3],
                              double radiusA, double xA, double yA, const double colorB[3], double radiusB, double xB,
                              double yB);

// Up to 200 corresponding integer pixels of lenses A and B, appended to
// pointsA and pointsB: 1000 random positions within lens A's image circle
// (OpenCV's default generator), kept when they map into lens B's image within
// R of its centre, grouped in ten rings and, per ring, the 20 flattest ones
// (smallest sum of both images' gradients). gray: one-channel images.
void sampleLensPairs(const cv::Mat& imageA, const cv::Mat& imageB, bool gray, const RigCamera& cameraA,
                     const RigCamera& cameraB, std::vector<cv::Point>& pointsA, std::vector<cv::Point>& pointsB);

// One residual block per sampled pair of lenses a and b. With
// FLAGS_share_vignetting the blocks use record 0's vignetting (and record 1's
// as the ignored second block), so the rig needs two lenses at least.
void addGrayPairResiduals(ceres::Problem& problem, const Rig& rig, const std::vector<cv::Mat>& grays,
                          std::vector<LensColorParams>& records, int a, int b);
void addColorPairResiduals(ceres::Problem& problem, const Rig& rig, const std::vector<cv::Mat>& images,
                           std::vector<LensColorParams>& records, int a, int b);

// Fits one record per rig camera from one 8-bit image per camera, in rig
// order: exposure and vignetting from gray images (a colour image is turned
// gray), or -- from BGR images -- exposure, vignetting and red/blue gains
// (exposure over the image when FLAGS_expo_poly23 is set). records is resized
// to the camera count; entry values are the starting point. Nothing happens
// when the image count differs from the camera count or the rig has fewer
// than two cameras.
void calibrateRigGray(const Rig& rig, const std::vector<cv::Mat>& images, std::vector<LensColorParams>& records);
void calibrateRigColor(const Rig& rig, const std::vector<cv::Mat>& images, std::vector<LensColorParams>& records);

}  // namespace color_correction
}  // namespace tarsin
