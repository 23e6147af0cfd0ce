#include "color/lens_color_calib.h"

#include "base/PerFrameLog.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace tarsin {
namespace color_correction {

DEFINE_bool(fix_vignetting, false, "fix vignetting parameters");
DEFINE_bool(share_vignetting, true, "share vignetting parameters");
DEFINE_bool(fix_expo, false, "fix exposure parameters");
DEFINE_string(lens_color_solver, "JACOBI",
              "linear solver: JACOBI (dense Schur, Jacobi preconditioner) or anything else "
              "(iterative Schur, Schur-Jacobi preconditioner)");
DEFINE_bool(solver_info, true, "display solver info");
DEFINE_bool(expo_poly23, false, "enable poly23 for expo");

namespace {

// Fewer usable samples than this leave the problem underdetermined by noise.
constexpr int kMinSamples = 50;

// The solver never needs more; a six-parameter problem gains nothing beyond.
constexpr int kMaxSolverThreads = 16;

const char* const kRule = "--------------------------------------------------\n";

// Luminance of an 8-bit BGR pixel, Rec. 709 weights, single precision.
float luminance(const cv::Vec3b& p)
{
    return 0.7152f * p[1] + 0.0722f * p[0] + 0.2126f * p[2];
}

float colourDistance(const cv::Vec3b& a, const cv::Vec3b& b)
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return static_cast<float>(std::sqrt(d0 * d0 + d1 * d1 + d2 * d2));
}

// Colour gradient magnitude at (x, y) from the forward differences right and down.
float gradient(const cv::Mat& image, int x, int y)
{
    const cv::Vec3b& p = image.at<cv::Vec3b>(y, x);
    const double h = colourDistance(image.at<cv::Vec3b>(y, x + 1), p);
    const double v = colourDistance(image.at<cv::Vec3b>(y + 1, x), p);
    return static_cast<float>(std::sqrt(h * h + v * v));
}

}  // namespace

OrvicaColorFunctor::OrvicaColorFunctor(const LensColorParams* lensA, const double colorA[3],
                                       const LensColorParams* lensB, const double colorB[3], double weight)
    : lensA(lensA),
      lensB(lensB),
      colorA{colorA[0], colorA[1], colorA[2]},
      colorB{colorB[0], colorB[1], colorB[2]},
      weight(weight)
{}

bool OrvicaColorFunctor::operator()(const double* exposureA, const double* exposureB, const double* gainA,
                                    const double* gainB, double* residuals) const
{
    // Channel gains in BGR order: blue takes rbGain[1], red rbGain[0].
    const double gA[3] = {gainA[1], 1.0, gainA[0]};
    const double gB[3] = {gainB[1], 1.0, gainB[0]};
    const double eA = exposureA[0], eB = exposureB[0];
    for (int c = 0; c < 3; ++c) {
        residuals[c] = weight * (colorA[c] - (colorB[c] / gB[c] / eB) * eA * gA[c]);
        residuals[3 + c] = weight * (colorB[c] - (colorA[c] / gA[c] / eA) * eB * gB[c]);
    }
    return true;
}

ceres::CostFunction* addOrvicaColorResidual(ceres::Problem& problem, double* exposureA, double* exposureB,
                                            double* gainA, double* gainB, const LensColorParams* lensA,
                                            const LensColorParams* lensB, const double colorA[3],
                                            const double colorB[3], double weight)
{
    auto* cost = new ceres::NumericDiffCostFunction<OrvicaColorFunctor, ceres::CENTRAL, 6, 1, 1, 2, 2>(
        new OrvicaColorFunctor(lensA, colorA, lensB, colorB, weight));
    problem.AddResidualBlock(cost, new ceres::HuberLoss(1.0), exposureA, exposureB, gainA, gainB);
    return cost;
}

ceres::Solver::Options lensColorSolverOptions()
{
    ceres::Solver::Options options;
    options.max_num_iterations = 4;
    const unsigned machine = std::thread::hardware_concurrency();
    options.num_threads = std::clamp(static_cast<int>(machine), 1, kMaxSolverThreads);
    options.use_inner_iterations = true;
    // The solver's progress goes to Ceres' own glog lines at verbose level 1,
    // the level of our per-frame lines: the calibration runs again every few
    // frames.
    options.minimizer_progress_to_stdout = false;
    options.logging_type = FLAGS_solver_info ? ceres::PER_MINIMIZER_ITERATION : ceres::SILENT;
    if (FLAGS_lens_color_solver == "JACOBI") {
        options.linear_solver_type = ceres::DENSE_SCHUR;
        options.preconditioner_type = ceres::JACOBI;
    } else {
        options.linear_solver_type = ceres::ITERATIVE_SCHUR;
        options.preconditioner_type = ceres::SCHUR_JACOBI;
    }
    return options;
}

void runSolver(ceres::Problem& problem)
{
    ceres::Solver::Summary summary;
    ceres::Solve(lensColorSolverOptions(), &problem, &summary);
}

void solveLensColor(ceres::Problem& problem, std::vector<LensColorParams>& records, int count)
{
    count = std::min(count, static_cast<int>(records.size()));
    auto holdConstant = [&problem](double* block) {
        if (problem.HasParameterBlock(block))
            problem.SetParameterBlockConstant(block);
    };
    if (FLAGS_fix_expo) {
        for (int i = 0; i < count; ++i) {
            holdConstant(&records[i].exposure);
            holdConstant(records[i].exposurePoly);
        }
    }
    if (FLAGS_fix_vignetting) {
        if (FLAGS_share_vignetting) {
            if (count > 0)
                holdConstant(records[0].vignetting);
        } else {
            for (int i = 0; i < count; ++i)
                holdConstant(records[i].vignetting);
        }
    }
    for (int i = 0; i < count; ++i) {
        double* gain = records[i].rbGain;
        if (!problem.HasParameterBlock(gain))
            continue;
        for (int k = 0; k < 2; ++k) {
            problem.SetParameterLowerBound(gain, k, 0.95);
            problem.SetParameterUpperBound(gain, k, 1.05);
        }
    }
    runSolver(problem);
    if (FLAGS_share_vignetting) {
        for (int i = 1; i < count; ++i)
            std::copy(records[0].vignetting, records[0].vignetting + 3, records[i].vignetting);
    }
}

bool calibrateLensColor(cv::Mat imageA, cv::Mat imageB, std::vector<LensColorParams>& records)
{
    records.resize(2);
    // The samples are read as 8-bit BGR: any other layout would be read past
    // its rows' ends.
    if (imageA.empty() || imageB.rows != imageA.rows || imageB.cols != imageA.cols || imageA.type() != CV_8UC3 ||
        imageB.type() != CV_8UC3)
        return false;

    // Square overlaps scale to 256 x 256 and are sampled every 8 pixels; others
    // to 64 pixels on the short side, every 5 pixels. That bounds the problem
    // to about a thousand samples whatever the input size.
    float factor;
    int step;
    float margin;
    if (imageA.rows == imageA.cols) {
        factor = 256.0f / imageA.cols;
        step = 8;
        margin = 0.05f;
    } else {
        factor = std::max(64.0f / imageA.rows, 64.0f / imageA.cols);
        step = 5;
        margin = 0.1f;
    }
    cv::Mat a, b;
    cv::resize(imageA, a, cv::Size(), factor, factor, cv::INTER_LINEAR);
    cv::resize(imageB, b, cv::Size(), factor, factor, cv::INTER_LINEAR);

    ceres::Problem problem;
    FLAGS_fix_expo = false;
    LensColorParams& lensA = records[0];
    LensColorParams& lensB = records[1];

    const float rows = static_cast<float>(a.rows), cols = static_cast<float>(a.cols);
    int total = 0, samples = 0;
    for (int y = static_cast<int>(rows * margin); y < (1.0f - margin) * rows - 1; y += step) {
        for (int x = static_cast<int>(cols * 0.05f); x < 0.95f * cols - 1; x += step) {
            ++total;
            const cv::Vec3b& pa = a.at<cv::Vec3b>(y, x);
            const cv::Vec3b& pb = b.at<cv::Vec3b>(y, x);
            const float la = luminance(pa), lb = luminance(pb);
            if (la > 255 || la < 10 || lb > 255 || lb < 10)
                continue;
            if (std::max(la, lb) / (std::min(la, lb) + 1.1920929e-7f) > 1.2f)
                continue;
            if (gradient(a, x, y) > 10 || gradient(b, x, y) > 10)
                continue;
            // Mid-grey samples count most; dark and bright ones (noise,
            // clipping) down to a fifth.
            const float w = 1.0f - std::min(std::max(std::fabs((la + lb) / 2 - 150.0f) - 10.0f, 0.0f) / 100.0f, 0.8f);
            const double colourA[3] = {pa[0] / 256.0, pa[1] / 256.0, pa[2] / 256.0};
            const double colourB[3] = {pb[0] / 256.0, pb[1] / 256.0, pb[2] / 256.0};
            addOrvicaColorResidual(problem, &lensA.exposure, &lensB.exposure, lensA.rbGain, lensB.rbGain, &lensA,
                                   &lensB, colourA, colourB, w);
            ++samples;
        }
    }

    if (samples < kMinSamples) {
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[Color calibration] WARNING: not enough samples for color correction, "
            "#samples = %d (out of %d)\n",
            samples, total);
        return false;
    }
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("[Color calibration] #samples = %d (out of %d)\n", samples,
                                                             total);
    solveLensColor(problem, records, 2);

    // Only the ratio of the exposures is observable; fix their geometric mean at 1.
    const double mean = std::sqrt(lensA.exposure * lensB.exposure);
    lensA.exposure /= mean;
    lensB.exposure /= mean;

    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("%s", kRule);
    for (int i = 0; i < 2; ++i) {
        const LensColorParams& r = records[i];
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[Color calibration]#%d, expo = %.4f, vignetting = %.4f, %.4f, %.4f, "
            "rb_gain = %.4f, %.4f\n",
            i, r.exposure, r.vignetting[0], r.vignetting[1], r.vignetting[2], r.rbGain[0], r.rbGain[1]);
    }
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("%s", kRule);
    return true;
}

}  // namespace color_correction
}  // namespace tarsin
