// The stitcher on a dual-fisheye frame that ffmpeg drew from a known
// equirectangular scene through the camera's rig: the overlap bands, their
// flow (also against a known calibration error), the lens colour, and the
// CPU stitch against the scene next to ffmpeg's own conversion.

#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch360Reference.h"

#include "stitch_test_support.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace orvica_test;

namespace {

// Pixels where both lenses fill the band, away from its edges (the flow is
// least sure there).
cv::Mat bothLensesMask(const OrvicaStitcher& stitcher, int margin)
{
    const EquiInfo& info = stitcher.equi_info_;
    cv::Mat mask = (info.warpMaps[0].mat() != -1) & (info.warpMaps[2].mat() != -1);
    cv::Mat inner = cv::Mat::zeros(mask.size(), CV_8U);
    inner(cv::Rect(margin, margin, mask.cols - 2 * margin, mask.rows - 2 * margin)).setTo(255);
    return mask & inner;
}

cv::Matx33d yawBy(double degrees)
{
    const double a = tarsin::degreesToRadians(degrees);
    return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
}

// Band position of a direction, or false.
bool bandPixel(const tarsin::Projector& band, const cv::Vec3d& d, float& u, float& v)
{
    if (!band.worldToPixel(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), u, v))
        return false;
    u -= static_cast<float>(band.roi()[0]);
    v -= static_cast<float>(band.roi()[1]);
    return true;
}

struct FlowError {
    double median = 0;
    double mean = 0;
    int count = 0;
};

// |measured - expected| of the (columns, rows) flow over the mask, where the
// expected flow takes band pixel p to the band pixel of turn x (ray of p).
FlowError flowError(const OrvicaStitcher& stitcher, const cv::Mat& flowCols, const cv::Mat& flowRows,
                    const cv::Matx33d& turn, const cv::Mat& mask)
{
    const tarsin::Projector& band = *stitcher.equi_info_.bandProjector;
    const std::vector<int> roi = band.roi();
    std::vector<double> errors;
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            if (!mask.at<uchar>(y, x))
                continue;
            float dx, dy, dz, u, v;
            if (!band.pixelToWorld(static_cast<float>(x + roi[0]), static_cast<float>(y + roi[1]), dx, dy, dz) ||
                !bandPixel(band, turn * cv::Vec3d(dx, dy, dz), u, v))
                continue;
            const double ex = u - x - flowCols.at<float>(y, x);
            const double ey = v - y - flowRows.at<float>(y, x);
            errors.push_back(std::hypot(ex, ey));
        }
    }
    FlowError e;
    e.count = static_cast<int>(errors.size());
    if (errors.empty())
        return e;
    for (double x : errors)
        e.mean += x / static_cast<double>(errors.size());
    std::nth_element(errors.begin(), errors.begin() + static_cast<long>(errors.size() / 2), errors.end());
    e.median = errors[errors.size() / 2];
    return e;
}

class StitchFrame : public testing::Test {
protected:
    void SetUp() override
    {
        frame = readStitchFrame("frame.png");
        scene = readStitchFrame("scene.png");
        ASSERT_EQ(frame.size(), cv::Size(kFrameWidth, kFrameHeight));
        ASSERT_EQ(scene.size(), frame.size());
    }

    cv::Mat frame;
    cv::Mat scene;
};

TEST_F(StitchFrame, BandsOfAnExactRigAgreeAndTheirFlowIsNearZero)
{
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(cameraRig(kFrameWidth, kFrameHeight), kFrameWidth, kFrameHeight));
    OverlapFlows flows;
    ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, false, false, false, false));
    ASSERT_EQ(flows.size(), 4u);
    const cv::Size band(stitcher.equi_info_.bandWidth, stitcher.equi_info_.bandHeight);
    for (const cv::Mat& f : flows) {
        EXPECT_EQ(f.size(), band);
        EXPECT_EQ(f.type(), CV_32F);
    }

    // The step's own tables sample exactly what the Warpers would.
    for (int lens = 0; lens < 2; ++lens) {
        cv::Mat byWarper;
        (lens == 0 ? stitcher.equi_info_.warper_0 : stitcher.equi_info_.warper_1)
            .remap(frame, byWarper, cv::INTER_CUBIC);
        EXPECT_EQ(cv::norm(byWarper, stitcher.bandImages[lens], cv::NORM_INF), 0.0) << "lens " << lens;
    }

    const cv::Mat mask = bothLensesMask(stitcher, 4);
    ASSERT_GT(cv::countNonZero(mask), band.area() / 2);
    const double bandPsnr = psnr(stitcher.bandImages[0], stitcher.bandImages[1], mask);
    RecordProperty("band_psnr_db", std::to_string(bandPsnr));
    std::printf("bands of lens 0 and lens 1: PSNR %.2f dB\n", bandPsnr);
    EXPECT_GT(bandPsnr, 26.0);

    const cv::Mat inner = bothLensesMask(stitcher, 8);
    const FlowError forward = flowError(stitcher, flows[1], flows[0], cv::Matx33d::eye(), inner);
    const FlowError backward = flowError(stitcher, flows[3], flows[2], cv::Matx33d::eye(), inner);
    std::printf("flow of an exact rig: forward median %.3f mean %.3f px, backward median %.3f mean %.3f px\n",
                forward.median, forward.mean, backward.median, backward.mean);
    EXPECT_LT(forward.median, 0.1);
    EXPECT_LT(forward.mean, 0.25);
    EXPECT_LT(backward.median, 0.1);
    EXPECT_LT(backward.mean, 0.25);
}

TEST_F(StitchFrame, AYawErrorOfLensZeroGivesTheFlowItImplies)
{
    // The stitcher believes lens 0 turned by `yaw` more than it is: its band
    // then shows the scene direction turn x d where lens 1's shows d.
    for (const double yaw : {-1.0, 1.5}) {
        SCOPED_TRACE(yaw);
        tarsin::Rig rig = cameraRig(kFrameWidth, kFrameHeight);
        const cv::Matx33d turn = yawBy(yaw);
        rig.cameras[0].setExtrinsics(rig.cameras[0].R * turn, rig.cameras[0].t);
        OrvicaStitcher stitcher;
        ASSERT_TRUE(stitcher.init360(rig, kFrameWidth, kFrameHeight));
        OverlapFlows flows;
        ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, false, false, false, false));

        const cv::Mat inner = bothLensesMask(stitcher, 8);
        const FlowError forward = flowError(stitcher, flows[1], flows[0], turn, inner);
        const FlowError backward = flowError(stitcher, flows[3], flows[2], turn.t(), inner);
        std::printf(
            "yaw %.1f deg: forward error median %.3f mean %.3f px, backward median %.3f mean %.3f px "
            "(%d pixels)\n",
            yaw, forward.median, forward.mean, backward.median, backward.mean, forward.count);
        ASSERT_GT(forward.count, inner.rows * inner.cols / 2);
        EXPECT_LT(forward.median, 0.5);
        EXPECT_LT(forward.mean, 0.5);
        EXPECT_LT(backward.median, 0.5);
        EXPECT_LT(backward.mean, 0.5);
    }
}

// Pixels of the output within `degrees` of the seam plane of the
// back-to-back lenses (z = 0 in rig coordinates).
cv::Mat seamBand(const OrvicaStitcher& stitcher, double degrees)
{
    const tarsin::Projector& output = *stitcher.equi_info_.outputProjector;
    cv::Mat mask(output.height(), output.width(), CV_8U, cv::Scalar(0));
    const double limit = std::sin(tarsin::degreesToRadians(degrees));
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            float dx, dy, dz;
            if (output.pixelToWorld(static_cast<float>(x + output.roi()[0]), static_cast<float>(y + output.roi()[1]),
                                    dx, dy, dz) &&
                std::abs(dz) / std::sqrt(dx * dx + dy * dy + dz * dz) <= limit)
                mask.at<uchar>(y, x) = 255;
        }
    }
    return mask;
}

// The frame with lens 0 (the right half) brighter by `gain`.
cv::Mat brighterLensZero(const cv::Mat& frame, double gain)
{
    cv::Mat out = frame.clone();
    cv::Mat right = out.colRange(frame.cols / 2, frame.cols);
    right.convertTo(right, -1, gain);
    return out;
}

TEST_F(StitchFrame, CpuStitchMatchesTheSceneAndBeatsFfmpegAtTheSeam)
{
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(cameraRig(kFrameWidth, kFrameHeight), kFrameWidth, kFrameHeight));
    const cv::Mat seam = seamBand(stitcher, 5.0);
    ASSERT_GT(cv::countNonZero(seam), 0);
    const cv::Mat v360 = readStitchFrame("v360.png");
    const cv::Mat bare = readStitchFrame("v360_bare.png");
    ASSERT_EQ(v360.size(), scene.size());

    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(stitcher));
    OverlapFlows flows;
    ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, true, false, false, false, false));
    cv::Mat stitched;
    ASSERT_TRUE(reference.stitch(frame, flows, stitcher.equi_info_.lensColor, stitched));
    ASSERT_EQ(stitched.size(), scene.size());

    const double ours = psnr(stitched, scene);
    const double oursSeam = psnr(stitched, scene, seam);
    const double ffmpeg = psnr(v360, scene);
    const double ffmpegSeam = psnr(v360, scene, seam);
    std::printf(
        "PSNR against the scene, whole / within 5 deg of the seam: CPU stitch %.2f / %.2f dB, "
        "v360 with the lenses' fov %.2f / %.2f dB, bare v360 %.2f / %.2f dB\n",
        ours, oursSeam, ffmpeg, ffmpegSeam, psnr(bare, scene), psnr(bare, scene, seam));
    RecordProperty("stitch_psnr_db", std::to_string(ours));
    RecordProperty("stitch_seam_psnr_db", std::to_string(oursSeam));
    RecordProperty("v360_psnr_db", std::to_string(ffmpeg));
    RecordProperty("v360_seam_psnr_db", std::to_string(ffmpegSeam));
    EXPECT_GT(ours, 28.0);
    EXPECT_GT(oursSeam, ffmpegSeam);
    EXPECT_GT(oursSeam, psnr(bare, scene, seam));

    // Lens 0 10 % brighter: the colour step finds it and the stitch removes it.
    const cv::Mat bright = brighterLensZero(frame, 1.1);
    OrvicaStitcher colour;
    ASSERT_TRUE(colour.init360(cameraRig(kFrameWidth, kFrameHeight), kFrameWidth, kFrameHeight));
    ASSERT_TRUE(colour.updateFlowAndColor(bright, &flows, true, false, false, false, false));
    ASSERT_EQ(colour.equi_info_.lensColor.size(), 2u);
    EXPECT_NEAR(colour.equi_info_.lensColor[0].exposure, std::sqrt(1.1), 0.01);
    EXPECT_NEAR(colour.equi_info_.lensColor[1].exposure, 1 / std::sqrt(1.1), 0.01);
    cv::Mat corrected, uncorrected;
    ASSERT_TRUE(reference.stitch(bright, flows, colour.equi_info_.lensColor, corrected));
    ASSERT_TRUE(reference.stitch(bright, flows, {}, uncorrected));
    // Against the even stitch made as bright as the two lenses' geometric
    // mean: the corrected stitch differs by little more than rounding, the
    // uncorrected one by the step between its lenses.
    cv::Mat even;
    stitched.convertTo(even, -1, std::sqrt(1.1));
    const double correctedSeam = psnr(corrected, even, seam);
    const double uncorrectedSeam = psnr(uncorrected, even, seam);
    std::printf("lens 0 10%% brighter, seam PSNR against the even stitch: with colour %.2f dB, without %.2f dB\n",
                correctedSeam, uncorrectedSeam);
    EXPECT_GT(correctedSeam, 35.0);
    EXPECT_GT(correctedSeam, uncorrectedSeam + 3.0);
}

TEST_F(StitchFrame, FlowHidesTheSeamOfAMiscalibratedLens)
{
    tarsin::Rig rig = cameraRig(kFrameWidth, kFrameHeight);
    rig.cameras[0].setExtrinsics(rig.cameras[0].R * yawBy(1.0), rig.cameras[0].t);
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(rig, kFrameWidth, kFrameHeight));
    OverlapFlows flows;
    ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, false, false, false, false));
    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(stitcher));

    // The two lenses' pictures where the stitch mixes them (within 45
    // degrees of the horizon, away from the panorama's stretched poles):
    // without flow they lie a degree apart and mix into a double image; with
    // it they are moved onto each other first.
    cv::Mat mixed = (reference.weights() > 0.05f) & (reference.weights() < 0.95f);
    mixed.rowRange(0, mixed.rows / 4).setTo(0);
    mixed.rowRange(mixed.rows * 3 / 4, mixed.rows).setTo(0);
    auto agreement = [&](const OverlapFlows& used) {
        cv::Mat out, lens0, lens1;
        EXPECT_TRUE(reference.stitch(frame, used, {}, out));
        reference.lensImage(0).convertTo(lens0, CV_8UC3);
        reference.lensImage(1).convertTo(lens1, CV_8UC3);
        return psnr(lens0, lens1, mixed);
    };
    const double withFlow = agreement(flows);
    const double withoutFlow = agreement({});
    std::printf(
        "lens 0 turned by 1 deg, the lenses' pictures where they mix: with flow %.2f dB, "
        "without %.2f dB\n",
        withFlow, withoutFlow);
    EXPECT_GT(withFlow, withoutFlow + 6.0);
}

}  // namespace
