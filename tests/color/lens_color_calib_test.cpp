// Lens colour calibration: solved exposures and gains for known brightness
// and colour differences between two overlap images, the sample filters and
// grid, the sample-count threshold, and the solver set-up.

#include "color/lens_color_calib.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarsin::color_correction::calibrateLensColor;
using tarsin::color_correction::LensColorParams;

// A smooth BGR scene around mid-grey: colour gradients stay well under the
// edge threshold, so every grid point is a candidate sample.
cv::Mat smoothScene(int cols, int rows)
{
    cv::Mat image(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            // About one period across the picture whatever its size.
            const double u = 6.4 * x / cols, v = 5.1 * y / rows;
            const double s = std::sin(u) * std::cos(v);
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(140 + 30 * s),
                                                  cv::saturate_cast<uchar>(150 + 25 * std::cos(0.9 * u + 0.8 * v)),
                                                  cv::saturate_cast<uchar>(135 - 30 * s));
        }
    }
    return image;
}

// The scene with each channel multiplied by its own factor (BGR order).
cv::Mat scaled(const cv::Mat& image, cv::Vec3d factors)
{
    cv::Mat out;
    cv::multiply(image, cv::Scalar(factors[0], factors[1], factors[2]), out);
    return out;
}

struct Calibration {
    bool solved;
    std::vector<LensColorParams> records;
    std::string output;
};

Calibration calibrate(const cv::Mat& a, const cv::Mat& b, std::vector<LensColorParams> records = {})
{
    bool solved = false;
    const std::string output = test_support::logOf([&] { solved = calibrateLensColor(a, b, records); });
    return {solved, records, output};
}

bool isDefault(const LensColorParams& r)
{
    return r.exposure == 1.0 && r.rbGain[0] == 1.0 && r.rbGain[1] == 1.0 && r.modelKind == 0 && r.reserved == 1.0 &&
           r.vignetting[0] == 0 && r.vignetting[1] == 0 && r.vignetting[2] == 0;
}

TEST(LensColorCalibration, SolvesKnownDifferencesBetweenLenses)
{
    const cv::Mat scene = smoothScene(256, 256);
    // Only the ratios between the lenses are observable: scaling both
    // exposures, or both gains of a channel, changes no residual. The solver
    // therefore pins the exposures by their geometric mean, and the gains only
    // by their start and their bounds; where the data cannot be met, the
    // unobservable level may come out differently from run to run (the
    // solver's threads sum in varying order), so those cases check ratios.
    struct Case {
        const char* name;
        cv::Vec3d factorsB;  // lens B's picture of the scene, per channel (BGR)
        bool levelsKnown;    // exposures and gains checked one by one
        double exposureA, exposureB;
        double redGainA, redGainB;
        double tolerance;
    };
    const Case cases[] = {
        {"identical", {1, 1, 1}, true, 1.0, 1.0, 1.0, 1.0, 1e-6},
        // Exposure ratio 1.1 with a geometric mean of 1: 1/sqrt(1.1), sqrt(1.1).
        {"B 10% brighter", {1.1, 1.1, 1.1}, true, 0.9535, 1.0488, 1.0, 1.0, 0.005},
        // A red cast beyond what the gains may absorb: they stop at their bounds.
        {"red cast", {1, 1, 1.15}, false, 1.0, 1.0, 0.95, 1.05, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calibration run = calibrate(scene, scaled(scene, c.factorsB));
        SCOPED_TRACE(run.output);
        ASSERT_TRUE(run.solved);
        ASSERT_EQ(run.records.size(), 2u);
        const LensColorParams& a = run.records[0];
        const LensColorParams& b = run.records[1];
        EXPECT_NEAR(a.exposure * b.exposure, 1.0, 1e-9);
        EXPECT_NEAR(a.rbGain[0], c.redGainA, c.tolerance);
        EXPECT_NEAR(b.rbGain[0], c.redGainB, c.tolerance);
        if (c.levelsKnown) {
            EXPECT_NEAR(a.exposure, c.exposureA, c.tolerance);
            EXPECT_NEAR(b.exposure, c.exposureB, c.tolerance);
            EXPECT_NEAR(a.rbGain[1], 1.0, c.tolerance);
            EXPECT_NEAR(b.rbGain[1], 1.0, c.tolerance);
        }
        // Lens B's blue and green against lens A's, as the model sees them.
        const double green = b.exposure / a.exposure;
        const double blue = green * b.rbGain[1] / a.rbGain[1];
        EXPECT_NEAR(green, c.factorsB[1], 0.02);
        EXPECT_NEAR(blue, c.factorsB[0], 0.02);
        for (const LensColorParams* r : {&a, &b}) {
            for (double g : r->rbGain) {
                EXPECT_GE(g, 0.95 - 1e-12);
                EXPECT_LE(g, 1.05 + 1e-12);
            }
        }
        EXPECT_NE(run.output.find("[Color calibration]#0, expo = "), std::string::npos);
        EXPECT_NE(run.output.find("[Color calibration]#1, expo = "), std::string::npos);
    }
}

// Grid sizes and sample filters, read from the "#samples = n (out of m)" lines.
TEST(LensColorCalibration, SampleGridAndFilters)
{
    const cv::Mat scene = smoothScene(256, 256);
    cv::Mat edges = scene.clone();
    for (int x = 0; x < edges.cols; x += 2)
        edges.col(x).setTo(cv::Scalar(60, 60, 60));
    struct Case {
        const char* name;
        cv::Mat a, b;
        bool solved;
        std::string line;
    };
    const Case cases[] = {
        // Square: scaled to 256 x 256, rows and columns 12, 20, ..., 236.
        {"square 1920", smoothScene(1920, 1920), smoothScene(1920, 1920), true, "#samples = 841 (out of 841)"},
        // 120 x 960: scaled to 64 x 512, rows 51..456 and columns 3..58, step 5.
        {"tall 120x960", smoothScene(120, 960), smoothScene(120, 960), true, "(out of 984)"},
        {"twice as bright", scene, scaled(scene, {2, 2, 2}), false,
         "WARNING: not enough samples for color correction, #samples = 0 (out of 841)"},
        {"black", cv::Mat(256, 256, CV_8UC3, cv::Scalar::all(0)), cv::Mat(256, 256, CV_8UC3, cv::Scalar::all(0)), false,
         "#samples = 0 (out of 841)"},
        // Luminance exactly 255 still passes.
        {"white", cv::Mat(256, 256, CV_8UC3, cv::Scalar::all(255)), cv::Mat(256, 256, CV_8UC3, cv::Scalar::all(255)),
         true, "#samples = 841 (out of 841)"},
        {"edges in A", edges, scene, false, "#samples = 0 (out of 841)"},
        {"edges in B", scene, edges, false, "#samples = 0 (out of 841)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calibration run = calibrate(c.a, c.b);
        EXPECT_EQ(run.solved, c.solved);
        EXPECT_NE(run.output.find("[Color calibration] " + std::string(c.solved ? "" : "WARNING")), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        ASSERT_EQ(run.records.size(), 2u);
        if (!c.solved) {
            EXPECT_TRUE(isDefault(run.records[0]) && isDefault(run.records[1]));
        }
    }
}

// 64 x 128 images are sampled unscaled on a 12 x 21 grid (columns 3..58, rows
// 12..112, step 5). Only the first n grid points carry a flat grey patch; the
// rest is black and fails the luminance test.
TEST(LensColorCalibration, FiftySamplesAreNeededToSolve)
{
    for (int n : {0, 1, 49, 50, 51}) {
        SCOPED_TRACE(n);
        cv::Mat a(128, 64, CV_8UC3, cv::Scalar::all(0)), b = a.clone();
        int k = 0;
        for (int y = 12; y < 115 && k < n; y += 5) {
            for (int x = 3; x < 59 && k < n; x += 5, ++k) {
                a(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar::all(150));
                b(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar::all(160));
            }
        }
        const Calibration run = calibrate(a, b);
        const std::string count = "#samples = " + std::to_string(n) + " (out of 252)";
        EXPECT_NE(run.output.find(count), std::string::npos) << run.output;
        if (n < 50) {
            EXPECT_FALSE(run.solved);
            EXPECT_NE(run.output.find("WARNING: not enough samples"), std::string::npos);
            EXPECT_TRUE(isDefault(run.records[0]) && isDefault(run.records[1]));
        } else {
            EXPECT_TRUE(run.solved);
            EXPECT_EQ(run.output.find("WARNING"), std::string::npos);
            EXPECT_GT(run.records[1].exposure, run.records[0].exposure);
        }
    }
}

TEST(LensColorCalibration, RecordListAndRefusedInputs)
{
    const cv::Mat scene = smoothScene(256, 256);
    LensColorParams start;
    start.exposure = 1.2;
    start.modelKind = 7;
    start.vignetting[0] = 0.5;
    struct Case {
        const char* name;
        cv::Mat a, b;
        size_t entries;
        bool solved;
    };
    cv::Mat grey, bgra;
    cv::cvtColor(scene, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(scene, bgra, cv::COLOR_BGR2BGRA);
    const Case cases[] = {
        {"empty A", cv::Mat(), scene, 0, false},    {"grey pictures", grey, grey, 5, false},
        {"BGRA B", scene, bgra, 5, false},          {"sizes differ", scene, smoothScene(256, 255), 5, false},
        {"five entries in", scene, scene, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calibration run = calibrate(c.a, c.b, std::vector<LensColorParams>(c.entries, start));
        EXPECT_EQ(run.solved, c.solved);
        ASSERT_EQ(run.records.size(), 2u);
        if (!c.solved) {
            EXPECT_TRUE(run.output.empty()) << run.output;
            for (size_t i = 0; i < 2; ++i) {
                const bool added = i >= c.entries;
                EXPECT_EQ(run.records[i].exposure, added ? 1.0 : 1.2);
                EXPECT_EQ(run.records[i].modelKind, added ? 0 : 7);
            }
        } else {
            // Identical pictures: both start at 1.2, the normalisation brings them to 1.
            EXPECT_NEAR(run.records[0].exposure, 1.0, 1e-9);
            EXPECT_NEAR(run.records[1].exposure, 1.0, 1e-9);
            // Fields the calibration does not solve keep their entry values.
            EXPECT_EQ(run.records[1].modelKind, 7);
            EXPECT_EQ(run.records[1].vignetting[0], 0.5);
        }
    }
}

TEST(LensColorResidual, BothDirectionsThroughTheLensModels)
{
    LensColorParams lens;
    const double colourA[3] = {0.4, 0.5, 0.6};
    const double colourB[3] = {0.44, 0.55, 0.66};
    const tarsin::color_correction::OrvicaColorFunctor f(&lens, colourA, &lens, colourB, 0.5);
    double r[6];
    const double one = 1.0, gains[2] = {1.0, 1.0};
    ASSERT_TRUE(f(&one, &one, gains, gains, r));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(r[c], 0.5 * (colourA[c] - colourB[c]), 1e-12);
        EXPECT_NEAR(r[3 + c], 0.5 * (colourB[c] - colourA[c]), 1e-12);
    }
    // Lens B 10 % more exposed and with a red gain of 1.1: both directions vanish
    // except blue and green, which lack that gain.
    const double eB = 1.1, gainsB[2] = {1.1, 1.0};
    const double red[3] = {0.4, 0.5, 0.6}, redB[3] = {0.44, 0.55, 0.6 * 1.21};
    const tarsin::color_correction::OrvicaColorFunctor g(&lens, red, &lens, redB, 1.0);
    ASSERT_TRUE(g(&one, &eB, gains, gainsB, r));
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(r[k], 0.0, 1e-12) << k;
}

TEST(LensColorSolver, OptionsFollowTheFlagsAndTheMachine)
{
    namespace cc = tarsin::color_correction;
    const int machine = static_cast<int>(std::thread::hardware_concurrency());
    struct Case {
        std::string solver;
        ceres::LinearSolverType linear;
        ceres::PreconditionerType preconditioner;
    };
    const Case cases[] = {
        {"JACOBI", ceres::DENSE_SCHUR, ceres::JACOBI},
        {"SCHUR_JACOBI", ceres::ITERATIVE_SCHUR, ceres::SCHUR_JACOBI},
        {"jacobi", ceres::ITERATIVE_SCHUR, ceres::SCHUR_JACOBI},
    };
    const std::string saved = cc::FLAGS_lens_color_solver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solver);
        cc::FLAGS_lens_color_solver = c.solver;
        const ceres::Solver::Options o = cc::lensColorSolverOptions();
        EXPECT_EQ(o.linear_solver_type, c.linear);
        EXPECT_EQ(o.preconditioner_type, c.preconditioner);
        EXPECT_EQ(o.max_num_iterations, 4);
        EXPECT_TRUE(o.use_inner_iterations);
        EXPECT_EQ(o.num_threads, std::clamp(machine, 1, 16));
        // The solver's progress is a log line (at the verbose level), never
        // standard output.
        EXPECT_FALSE(o.minimizer_progress_to_stdout);
        EXPECT_EQ(o.logging_type == ceres::PER_MINIMIZER_ITERATION, cc::FLAGS_solver_info);
    }
    cc::FLAGS_lens_color_solver = saved;
    // The other solver still reaches the same answer.
    cc::FLAGS_lens_color_solver = "SCHUR_JACOBI";
    const cv::Mat scene = smoothScene(256, 256);
    const Calibration run = calibrate(scene, scaled(scene, {1.1, 1.1, 1.1}));
    cc::FLAGS_lens_color_solver = saved;
    ASSERT_TRUE(run.solved);
    EXPECT_NEAR(run.records[1].exposure / run.records[0].exposure, 1.1, 0.01);
}

TEST(LensColorSolver, FlagsFixAndShareOnlyBlocksInTheProblem)
{
    namespace cc = tarsin::color_correction;
    std::vector<LensColorParams> records(2);
    records[0].vignetting[1] = 0.25;
    ceres::Problem problem;
    const double a[3] = {0.5, 0.5, 0.5}, b[3] = {0.55, 0.55, 0.55};
    for (int i = 0; i < 60; ++i)
        cc::addOrvicaColorResidual(problem, &records[0].exposure, &records[1].exposure, records[0].rbGain,
                                   records[1].rbGain, &records[0], &records[1], a, b, 1.0);
    cc::FLAGS_fix_expo = true;
    cc::FLAGS_fix_vignetting = true;
    testing::internal::CaptureStdout();
    cc::solveLensColor(problem, records, 2);
    testing::internal::GetCapturedStdout();
    cc::FLAGS_fix_expo = false;
    cc::FLAGS_fix_vignetting = false;
    // Exposures held: the red and blue gains alone take up the 10 % difference
    // and run towards their bounds (lens A down, lens B up).
    EXPECT_EQ(records[0].exposure, 1.0);
    EXPECT_EQ(records[1].exposure, 1.0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(records[0].rbGain[k], 0.95, 0.01);
        EXPECT_NEAR(records[1].rbGain[k], 1.05, 0.01);
    }
    // Shared vignetting: lens 0's set copied to lens 1.
    EXPECT_EQ(records[1].vignetting[1], 0.25);
}

}  // namespace
