#pragma once
// Lens colour calibration: the exposure and red/blue gains that make two
// lenses agree on the part of the scene both see, solved as a robust
// least-squares problem. Progress and results go to standard output, lines
// beginning "[Color calibration]".

#include <ceres/ceres.h>
#include <gflags/gflags.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace tarsin {
namespace color_correction {

// Solver settings. Nothing parses a command line into them, so they keep
// these values unless code assigns them.
DECLARE_bool(fix_vignetting);
DECLARE_bool(share_vignetting);
DECLARE_bool(fix_expo);
DECLARE_string(lens_color_solver);
DECLARE_bool(solver_info);
DECLARE_bool(expo_poly23);

// Colour model of one lens. exposure, exposurePoly, vignetting and rbGain are
// the solver's parameter blocks (sizes 1, 3, 3, 2): it writes into the record
// in place, so records must not move while a problem refers to them.
struct LensColorParams {
    int32_t modelKind = 0;
    // Linear gain, or the exponent of a gamma curve when exposureModel is 1.
    double exposure = 1.0;
    // 0 linear gain, 1 gamma, 2 spatial polynomial.
    int32_t exposureModel = 0;
    // Added to exposure at normalised position (x, y): x², y², x·y terms.
    double exposurePoly[3] = {0, 0, 0};
    double reserved = 1.0;
    // Radial fall-off 1 + v[2] r² + v[1] r⁴ + v[0] r⁶.
    double vignetting[3] = {0, 0, 0};
    // rbGain[0] multiplies red, rbGain[1] blue; green has no gain.
    double rbGain[2] = {1.0, 1.0};

    // The lens's colour model. Colours are (blue, green, red); r is the
    // radius normalised by the image-circle radius, (x, y) the offset from
    // the lens centre normalised the same way. Forward maps scene colour to
    // what the lens records; inverse undoes it.
    double vignettingAt(double r) const;
    double exposureAt(double x, double y) const;
    cv::Vec3d applyGains(const cv::Vec3d& c) const;
    cv::Vec3d removeGains(const cv::Vec3d& c) const;
    // 255 (c / 255)^exposure per channel, and its inverse.
    cv::Vec3d gammaForward(const cv::Vec3d& c) const;
    cv::Vec3d gammaInverse(const cv::Vec3d& c) const;
    // exposureModel 1: gamma curve; otherwise a linear gain.
    cv::Vec3d applyForward(const cv::Vec3d& c, double r) const;
    cv::Vec3d applyInverse(const cv::Vec3d& c, double r) const;
    // The exposure varies over the image (exposureAt).
    cv::Vec3d applyForwardPoly(const cv::Vec3d& c, double r, double x, double y) const;
    cv::Vec3d applyInversePoly(const cv::Vec3d& c, double r, double x, double y) const;
    // The linear gray model.
    double forwardGray(double v, double r) const;
    double inverseGray(double v, double r) const;
};

// A colour raised component-wise to a power.
cv::Vec3d powColor(const cv::Vec3d& c, double exponent);

// Residual of one overlap sample seen by lenses A and B. Colours are BGR
// values divided by 256. Six residuals: A against B carried through B's
// inverse and A's forward model, then the reverse; the weight scales all.
struct OrvicaColorFunctor {
    OrvicaColorFunctor(const LensColorParams* lensA, const double colorA[3], const LensColorParams* lensB,
                       const double colorB[3], double weight);

    // Parameter blocks: exposure A, exposure B, rbGain A, rbGain B.
    bool operator()(const double* exposureA, const double* exposureB, const double* gainA, const double* gainB,
                    double* residuals) const;

    const LensColorParams* lensA;
    const LensColorParams* lensB;
    double colorA[3];
    double colorB[3];
    double weight;
};

// Adds one sample's residual block (Huber loss 1.0, numeric central
// differences) over the four blocks in that order. The problem owns the cost
// function and the loss; the returned pointer is only for inspection.
ceres::CostFunction* addOrvicaColorResidual(ceres::Problem& problem, double* exposureA, double* exposureB,
                                            double* gainA, double* gainB, const LensColorParams* lensA,
                                            const LensColorParams* lensB, const double colorA[3],
                                            const double colorB[3], double weight);

// The options runSolver uses: 4 iterations with inner iterations, the linear
// solver chosen by FLAGS_lens_color_solver, progress lines when
// FLAGS_solver_info is set, and as many threads as the machine has (at most 16).
ceres::Solver::Options lensColorSolverOptions();

// Solves with lensColorSolverOptions; the summary is dropped.
void runSolver(ceres::Problem& problem);

// Applies the fix/share flags to the first `count` records, bounds their gains
// to [0.95, 1.05], solves, then spreads record 0's vignetting when shared. Only
// blocks present in the problem are fixed or bounded.
void solveLensColor(ceres::Problem& problem, std::vector<LensColorParams>& records, int count);

// Matches lens B's colour to lens A's from two 8-bit BGR images of the same
// overlap (equal sizes). On return `records` holds exactly two records, [0] for
// A and [1] for B, solved from their entry values (defaults for added ones),
// exposures normalised to a geometric mean of 1. Returns true when the
// calibration was solved; false for an empty or mismatched pair, or with fewer
// than 50 usable samples (a warning line), the records then keeping their
// entry values -- callers must not blend such a result in as a measurement.
bool calibrateLensColor(cv::Mat imageA, cv::Mat imageB, std::vector<LensColorParams>& records);

}  // namespace color_correction
}  // namespace tarsin
