#include "color/rig_color_calib.h"

#include "base/index_sort.h"
#include "camera/rig_conversions.h"
#include "warp/Warper.h"
#include "base/angles.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace tarsin {
namespace color_correction {

namespace {

struct LensGeometry {
    cv::Point2d centre;  // truncated to whole pixels
    double radius;       // image-circle radius, pixels
};

LensGeometry geometryOf(const RigCamera& camera)
{
    return {cv::Point2d(static_cast<int>(camera.cx), static_cast<int>(camera.cy)),
            static_cast<double>(camera.radiusAtAngle(static_cast<float>(camera.fov / 2)))};
}

// The vignetting blocks of a pair: record 0's and record 1's while shared
// (the second then only holds a place), else each lens's own.
std::array<double*, 2> vignettingBlocks(std::vector<LensColorParams>& records, int a, int b)
{
    if (FLAGS_share_vignetting)
        return {records[0].vignetting, records[1].vignetting};
    return {records[a].vignetting, records[b].vignetting};
}

// Forward differences at (x, y); x + 1 and y + 1 must lie inside.
float gradientAt(const cv::Mat& image, bool gray, int x, int y)
{
    if (gray) {
        const float p = image.at<uchar>(y, x);
        const float down = image.at<uchar>(y + 1, x) - p;
        const float right = image.at<uchar>(y, x + 1) - p;
        return std::sqrt(down * down + right * right);
    }
    const cv::Vec3f p = image.at<cv::Vec3b>(y, x);
    const cv::Vec3f right = cv::Vec3f(image.at<cv::Vec3b>(y, x + 1)) - p;
    const cv::Vec3f down = cv::Vec3f(image.at<cv::Vec3b>(y + 1, x)) - p;
    return static_cast<float>(std::sqrt(right.dot(right) + down.dot(down)));
}

// The shared part of the two rig-wide calibrations.
template <typename AddPair>
void calibrateRig(const Rig& rig, const std::vector<cv::Mat>& images, std::vector<LensColorParams>& records,
                  AddPair addPair, void (*prepare)(LensColorParams&))
{
    const int n = static_cast<int>(rig.cameras.size());
    // Shared vignetting lives in records 0 and 1: a lone lens has no
    // neighbour to compare with anyway.
    if (static_cast<int>(images.size()) != n || n < 2)
        return;
    ceres::Problem problem;
    records.resize(n);
    for (int i = 0; i < n; ++i) {
        prepare(records[i]);
        addPair(problem, i, (i + 1) % n);
        addPair(problem, i, (n + i - 1) % n);
    }
    solveLensColor(problem, records, n);
}

}  // namespace

GrayTransferFunctor::GrayTransferFunctor(const LensColorParams* lensA, double grayA, double radiusA,
                                         const LensColorParams* lensB, double grayB, double radiusB)
    : lensA(lensA), lensB(lensB), grayA(grayA), radiusA(radiusA), grayB(grayB), radiusB(radiusB)
{}

bool GrayTransferFunctor::operator()(const double* exposureA, const double* exposureB, const double* vignettingA,
                                     const double* vignettingB, double* residuals) const
{
    LensColorParams a, b;
    std::copy(vignettingA, vignettingA + 3, a.vignetting);
    const double* own = FLAGS_share_vignetting ? vignettingA : vignettingB;
    std::copy(own, own + 3, b.vignetting);
    const double vA = a.vignettingAt(radiusA);
    const double vB = b.vignettingAt(radiusB);
    residuals[0] = grayA - grayB / (vB * exposureB[0]) * exposureA[0] * vA;
    residuals[1] = grayB - grayA / (vA * exposureA[0]) * exposureB[0] * vB;
    return true;
}

ColorTransferFunctor::ColorTransferFunctor(const LensColorParams* lensA, const double colorA[3], double radiusA,
                                           double xA, double yA, const LensColorParams* lensB, const double colorB[3],
                                           double radiusB, double xB, double yB)
    : lensA(lensA),
      lensB(lensB),
      colorA{colorA[0], colorA[1], colorA[2]},
      colorB{colorB[0], colorB[1], colorB[2]},
      radiusA(radiusA),
      xA(xA),
      yA(yA),
      radiusB(radiusB),
      xB(xB),
      yB(yB)
{}

bool ColorTransferFunctor::operator()(const double* exposureA, const double* polyA, const double* exposureB,
                                      const double* polyB, const double* vignettingA, const double* vignettingB,
                                      const double* gainA, const double* gainB, double* residuals) const
{
    LensColorParams a = *lensA;
    a.exposure = exposureA[0];
    std::copy(polyA, polyA + 3, a.exposurePoly);
    std::copy(vignettingA, vignettingA + 3, a.vignetting);
    std::copy(gainA, gainA + 2, a.rbGain);
    LensColorParams b = *lensB;
    b.exposure = exposureB[0];
    std::copy(polyB, polyB + 3, b.exposurePoly);
    const double* vB = FLAGS_share_vignetting ? vignettingA : vignettingB;
    std::copy(vB, vB + 3, b.vignetting);
    std::copy(gainB, gainB + 2, b.rbGain);

    const cv::Vec3d cA(colorA[0], colorA[1], colorA[2]);
    const cv::Vec3d cB(colorB[0], colorB[1], colorB[2]);
    cv::Vec3d ab, ba;
    if (FLAGS_expo_poly23) {
        ab = cA - a.applyForwardPoly(b.applyInversePoly(cB, radiusB, xB, yB), radiusA, xA, yA);
        ba = cB - b.applyForwardPoly(a.applyInversePoly(cA, radiusA, xA, yA), radiusB, xB, yB);
    } else {
        ab = cA - a.applyForward(b.applyInverse(cB, radiusB), radiusA);
        ba = cB - b.applyForward(a.applyInverse(cA, radiusA), radiusB);
    }
    for (int k = 0; k < 3; ++k) {
        residuals[k] = ab[k];
        residuals[3 + k] = ba[k];
    }
    return true;
}

void addGrayTransferResidual(ceres::Problem& problem, double* exposureA, double* exposureB, double* vignettingA,
                             double* vignettingB, const LensColorParams* lensA, const LensColorParams* lensB,
                             double grayA, double radiusA, double grayB, double radiusB)
{
    auto* cost = new ceres::NumericDiffCostFunction<GrayTransferFunctor, ceres::CENTRAL, 2, 1, 1, 3, 3>(
        new GrayTransferFunctor(lensA, grayA, radiusA, lensB, grayB, radiusB));
    problem.AddResidualBlock(cost, new ceres::HuberLoss(1.0), exposureA, exposureB, vignettingA, vignettingB);
}

void addColorTransferResidual(ceres::Problem& problem, double* exposureA, double* polyA, double* exposureB,
                              double* polyB, double* vignettingA, double* vignettingB, double* gainA, double* gainB,
                              const LensColorParams* lensA, const LensColorParams* lensB, const double colorA[3],
                              double radiusA, double xA, double yA, const double colorB[3], double radiusB, double xB,
                              double yB)
{
    auto* cost = new ceres::NumericDiffCostFunction<ColorTransferFunctor, ceres::CENTRAL, 6, 1, 3, 1, 3, 3, 3, 2, 2>(
        new ColorTransferFunctor(lensA, colorA, radiusA, xA, yA, lensB, colorB, radiusB, xB, yB));
    problem.AddResidualBlock(
        cost, new ceres::HuberLoss(1.0),
        std::vector<double*>{exposureA, polyA, exposureB, polyB, vignettingA, vignettingB, gainA, gainB});
}

void sampleLensPairs(const cv::Mat& imageA, const cv::Mat& imageB, bool gray, const RigCamera& cameraA,
                     const RigCamera& cameraB, std::vector<cv::Point>& pointsA, std::vector<cv::Point>& pointsB)
{
    const LensGeometry a = geometryOf(cameraA);
    const LensGeometry b = geometryOf(cameraB);
    const float R = static_cast<float>(a.radius);
    Warper warper;
    if (!(R > 0) || !warper.init(cameraObservation(cameraA, -1.0f), cameraObservation(cameraB, -1.0f)))
        return;

    constexpr int kSamples = 1000;
    constexpr int kBins = 10;
    constexpr int kPerBin = 20;
    cv::Mat radii(kSamples, 1, CV_32F), angles(kSamples, 1, CV_32F);
    cv::randu(radii, 0.0f, R);
    cv::randu(angles, 0.0f, static_cast<float>(2 * kPi));

    struct Sample {
        cv::Point a, b;
    };
    std::array<std::vector<Sample>, kBins> bins;
    std::array<std::vector<float>, kBins> scores;
    for (int k = 0; k < kSamples; ++k) {
        const float radius = radii.at<float>(k);
        const float angle = angles.at<float>(k);
        const int bin = std::min(static_cast<int>(radius / (R / kBins)), kBins - 1);
        const int x = static_cast<int>(a.centre.x) + static_cast<int>(std::cos(angle) * radius);
        const int y = static_cast<int>(a.centre.y) + static_cast<int>(std::sin(angle) * radius);
        if (!(x > 0 && x < imageA.cols - 1 && y > 0 && y < imageA.rows - 1))
            continue;
        const float gradientA = gradientAt(imageA, gray, x, y);
        float u = 0, v = 0;
        if (!warper.mapPoint(static_cast<float>(x), static_cast<float>(y), u, v))
            continue;
        const int xb = static_cast<int>(u);
        const int yb = static_cast<int>(v);
        if (!(xb > 0 && xb < imageB.cols - 1 && yb > 0 && yb < imageB.rows - 1))
            continue;
        if (std::hypot(xb - b.centre.x, yb - b.centre.y) > R)
            continue;
        bins[bin].push_back({{x, y}, {xb, yb}});
        scores[bin].push_back(gradientA + gradientAt(imageB, gray, xb, yb));
    }
    for (int bin = 0; bin < kBins; ++bin) {
        const std::vector<int> order = argsortAscending(scores[bin]);
        const int count = std::min(kPerBin, static_cast<int>(order.size()));
        for (int i = 0; i < count; ++i) {
            pointsA.push_back(bins[bin][order[i]].a);
            pointsB.push_back(bins[bin][order[i]].b);
        }
    }
}

void addGrayPairResiduals(ceres::Problem& problem, const Rig& rig, const std::vector<cv::Mat>& grays,
                          std::vector<LensColorParams>& records, int a, int b)
{
    const LensGeometry ga = geometryOf(rig.cameras[a]);
    const LensGeometry gb = geometryOf(rig.cameras[b]);
    std::vector<cv::Point> pointsA, pointsB;
    sampleLensPairs(grays[a], grays[b], true, rig.cameras[a], rig.cameras[b], pointsA, pointsB);
    const std::array<double*, 2> vignetting = vignettingBlocks(records, a, b);
    for (size_t i = 0; i < pointsA.size(); ++i) {
        const cv::Point& p = pointsA[i];
        const cv::Point& q = pointsB[i];
        addGrayTransferResidual(problem, &records[a].exposure, &records[b].exposure, vignetting[0], vignetting[1],
                                &records[a], &records[b], grays[a].at<uchar>(p) / 256.0,
                                cv::norm(cv::Point2d(p) - ga.centre) / ga.radius, grays[b].at<uchar>(q) / 256.0,
                                cv::norm(cv::Point2d(q) - gb.centre) / gb.radius);
    }
}

void addColorPairResiduals(ceres::Problem& problem, const Rig& rig, const std::vector<cv::Mat>& images,
                           std::vector<LensColorParams>& records, int a, int b)
{
    const LensGeometry ga = geometryOf(rig.cameras[a]);
    const LensGeometry gb = geometryOf(rig.cameras[b]);
    std::vector<cv::Point> pointsA, pointsB;
    sampleLensPairs(images[a], images[b], false, rig.cameras[a], rig.cameras[b], pointsA, pointsB);
    const std::array<double*, 2> vignetting = vignettingBlocks(records, a, b);
    for (size_t i = 0; i < pointsA.size(); ++i) {
        const cv::Point& p = pointsA[i];
        const cv::Point& q = pointsB[i];
        const cv::Vec3b pa = images[a].at<cv::Vec3b>(p);
        const cv::Vec3b pb = images[b].at<cv::Vec3b>(q);
        const double colourA[3] = {pa[0] / 256.0, pa[1] / 256.0, pa[2] / 256.0};
        const double colourB[3] = {pb[0] / 256.0, pb[1] / 256.0, pb[2] / 256.0};
        const cv::Point2d da = (cv::Point2d(p) - ga.centre) / ga.radius;
        const cv::Point2d db = (cv::Point2d(q) - gb.centre) / gb.radius;
        addColorTransferResidual(problem, &records[a].exposure, records[a].exposurePoly, &records[b].exposure,
                                 records[b].exposurePoly, vignetting[0], vignetting[1], records[a].rbGain,
                                 records[b].rbGain, &records[a], &records[b], colourA, cv::norm(da), da.x, da.y,
                                 colourB, cv::norm(db), db.x, db.y);
    }
}

void calibrateRigGray(const Rig& rig, const std::vector<cv::Mat>& images, std::vector<LensColorParams>& records)
{
    std::vector<cv::Mat> grays;
    for (const cv::Mat& image : images) {
        cv::Mat gray = image;
        if (image.channels() > 1)
            cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        grays.push_back(gray);
    }
    calibrateRig(
        rig, grays, records,
        [&](ceres::Problem& problem, int a, int b) { addGrayPairResiduals(problem, rig, grays, records, a, b); },
        [](LensColorParams& record) { record.modelKind = 1; });
}

void calibrateRigColor(const Rig& rig, const std::vector<cv::Mat>& images, std::vector<LensColorParams>& records)
{
    calibrateRig(
        rig, images, records,
        [&](ceres::Problem& problem, int a, int b) { addColorPairResiduals(problem, rig, images, records, a, b); },
        [](LensColorParams& record) {
            record.modelKind = 0;
            if (FLAGS_expo_poly23)
                record.exposureModel = 2;
        });
}

}  // namespace color_correction
}  // namespace tarsin
