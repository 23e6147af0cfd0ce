// The per-frame steps on small frames: the flow history, the caller's flow
// list, and how colour calibrations are merged, reset and refused.

#include "orvica/OrvicaStitcher.h"

#include "stitch_test_support.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using tarsin::color_correction::LensColorParams;

namespace {

// Smooth random texture of about `cells` blobs across: fine for the flow,
// coarse (and so flat enough to give colour samples) for the colour step.
cv::Mat texture(int width, int height, uint64_t seed, int cells)
{
    cv::Mat noise(std::max(2, cells * height / width), cells, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 40, 220);
    cv::Mat image;
    cv::resize(noise, image, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return image;
}

cv::Mat constantFlow(float value)
{
    return cv::Mat(12, 96, CV_32F, cv::Scalar(value));
}

TEST(OrvicaStitcherFlow, HistoryStartsUnsmoothedThenWeighsTheNewFrameBy015)
{
    OrvicaStitcher stitcher;
    cv::Mat c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = constantFlow(1.0f + k);
    stitcher.smoothOptFlow(&c[0], &c[1], &c[2], &c[3]);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(c[k].at<float>(5, 7), 1.0f + k) << "first frame is unsmoothed";
    EXPECT_FALSE(stitcher.equi_info_.flowReset);

    for (int k = 0; k < 4; ++k)
        c[k] = constantFlow(11.0f + k);
    stitcher.smoothOptFlow(&c[0], &c[1], &c[2], &c[3]);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(c[k].at<float>(5, 7), 0.15f * (11.0f + k) + 0.85f * (1.0f + k), 1e-4);
    // The history is the smoothed frame, not the raw one.
    EXPECT_NEAR(stitcher.flowHistory[0].at<float>(0, 0), 0.15f * 11 + 0.85f, 1e-4);

    // Another size starts a new history.
    cv::Mat d[4];
    for (int k = 0; k < 4; ++k)
        d[k] = cv::Mat(20, 40, CV_32F, cv::Scalar(7.0f));
    stitcher.smoothOptFlow(&d[0], &d[1], &d[2], &d[3]);
    EXPECT_FLOAT_EQ(d[2].at<float>(3, 3), 7.0f);
}

TEST(OrvicaStitcherFlow, CallerListHoldsFourBandImagesAndResetDropsTheHistory)
{
    const int width = 512, height = 256;
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(orvica_test::cameraRig(width, height), width, height));
    const cv::Mat frame = texture(width, height, 7, width / 8);
    const cv::Size band(stitcher.equi_info_.bandWidth, stitcher.equi_info_.bandHeight);
    for (const size_t given : {0u, 3u, 5u}) {
        SCOPED_TRACE(given);
        OverlapFlows flows(given, cv::Mat(3, 3, CV_8U));
        ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, false, false, false, false));
        ASSERT_EQ(flows.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(flows[k].size(), band);
            EXPECT_EQ(flows[k].type(), CV_32F);
            EXPECT_EQ(flows[k].data, stitcher.flowOut[k].data) << "shares the stitcher's buffer";
        }
    }
    EXPECT_FALSE(stitcher.flowHistory[0].empty());
    OverlapFlows flows;
    ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, false, true, false, false));
    for (const cv::Mat& history : stitcher.flowHistory)
        EXPECT_TRUE(history.empty());
    EXPECT_TRUE(stitcher.equi_info_.flowReset);
    EXPECT_FALSE(stitcher.updateFlowAndColor(cv::Mat(), &flows, false, false, false, false, false));
}

// A frame's flow comes from that frame alone when asked afresh: a preview
// (reset) after other frames, and the first frame of a stream after a
// resetFlowHistory, equal the same frame on a new stitcher. Without that,
// the dense flow started from the previous frame's result and the history
// of an earlier export blended into the next one.
TEST(OrvicaStitcherFlow, AFrameAskedAfreshDoesNotDependOnEarlierFrames)
{
    const int width = 512, height = 256;
    const cv::Mat earlier = texture(width, height, 11, width / 8);
    const cv::Mat frame = texture(width, height, 7, width / 8);
    const auto flowsOf = [&](const std::vector<cv::Mat>& before, bool reset, bool resetHistory) {
        OrvicaStitcher stitcher;
        EXPECT_TRUE(stitcher.init360(orvica_test::cameraRig(width, height), width, height));
        OverlapFlows flows;
        for (const cv::Mat& f : before)
            EXPECT_TRUE(stitcher.updateFlowAndColor(f, &flows, false, true, false, false, true));
        if (resetHistory)
            stitcher.resetFlowHistory();
        EXPECT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, !reset, reset, false, true));
        OverlapFlows copy;
        for (const cv::Mat& f : flows)
            copy.push_back(f.clone());
        return copy;
    };
    const OverlapFlows alone = flowsOf({}, false, false);
    const OverlapFlows preview = flowsOf({earlier, earlier}, true, false);
    const OverlapFlows streamStart = flowsOf({earlier, earlier}, false, true);
    const OverlapFlows carried = flowsOf({earlier, earlier}, false, false);
    double carriedDifference = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cv::norm(alone[k], preview[k], cv::NORM_INF), 0.0) << k;
        EXPECT_EQ(cv::norm(alone[k], streamStart[k], cv::NORM_INF), 0.0) << k;
        carriedDifference = std::max(carriedDifference, cv::norm(alone[k], carried[k], cv::NORM_INF));
    }
    // Within a stream the history still blends the frames before.
    EXPECT_GT(carriedDifference, 0.01);
}

// A side-by-side frame whose left half, mirrored, is `base` and whose right
// half is base x rightGain: the 180 colour step compares exactly these.
cv::Mat stereoFrame(const cv::Mat& base, double rightGain)
{
    cv::Mat left, right, frame;
    cv::flip(base, left, 1);
    base.convertTo(right, -1, rightGain);
    cv::hconcat(left, right, frame);
    return frame;
}

LensColorParams lens(double exposure, double red, double blue)
{
    LensColorParams p;
    p.exposure = exposure;
    p.rbGain[0] = red;
    p.rbGain[1] = blue;
    return p;
}

TEST(OrvicaStitcherColour, CalibrationOfBrighterLensGivesItsExposure)
{
    const cv::Mat base = texture(256, 256, 11, 6);
    OrvicaStitcher stitcher;
    stitcher.updateColor180(stereoFrame(base, 1.0), true, false, false);
    ASSERT_EQ(stitcher.equi_info_.lensColor.size(), 2u);
    EXPECT_NEAR(stitcher.equi_info_.lensColor[0].exposure, 1.0, 1e-6);
    EXPECT_NEAR(stitcher.equi_info_.lensColor[1].rbGain[0], 1.0, 1e-6);

    stitcher.updateColor180(stereoFrame(base, 1.1), true, false, false);
    EXPECT_NEAR(stitcher.equi_info_.lensColor[0].exposure, 1 / std::sqrt(1.1), 0.01);
    EXPECT_NEAR(stitcher.equi_info_.lensColor[1].exposure, std::sqrt(1.1), 0.01);
    EXPECT_NEAR(stitcher.equi_info_.lensColor[1].rbGain[0], 1.0, 0.01);
}

struct MergeCase {
    std::string name;
    std::vector<LensColorParams> stored;
    bool blend;
    bool resetColor;
    double rightGain;               // the new calibration's lens 1 is this much brighter
    std::vector<double> exposures;  // expected afterwards
    std::vector<double> redGains;
};

TEST(OrvicaStitcherColour, NewCalibrationsAreMergedByHowFarTheyMoved)
{
    const double f2 = std::exp(-2.0);  // an exposure change of 0.2 on one lens
    const std::vector<MergeCase> cases{
        {"equal results keep the stored values", {lens(1, 1, 1), lens(1, 1, 1)}, true, false, 1.0, {1, 1}, {1, 1}},
        {"0.2 apart moves 86.5 % of the way",
         {lens(1.2, 1, 1), lens(1, 1, 1)},
         true,
         false,
         1.0,
         {(1 - f2) * 1.0 + f2 * 1.2, 1},
         {1, 1}},
        {"a gain change damped by its own weight",
         {lens(1, 1.03, 1), lens(1, 1, 1)},
         true,
         false,
         1.0,
         {1, 1},
         {std::exp(-0.0009 / 0.0018) * 1.03 + (1 - std::exp(-0.0009 / 0.0018)), 1}},
        {"without blending the new result replaces",
         {lens(1.2, 1.03, 1), lens(0.8, 1, 1)},
         false,
         false,
         1.0,
         {1, 1},
         {1, 1}},
        {"another lens count replaces even when blending",
         {lens(1.2, 1, 1), lens(1, 1, 1), lens(1, 1, 1)},
         true,
         false,
         1.0,
         {1, 1},
         {1, 1}},
        {"reset wins over the calibration", {lens(1.2, 1.03, 0.97), lens(0.8, 1, 1)}, true, true, 1.1, {1, 1}, {1, 1}},
        {"reset keeps an empty list empty", {}, true, true, 1.1, {}, {}},
        // A black lens gives no usable sample: nothing measured, nothing merged.
        {"a failed calibration changes nothing",
         {lens(1.2, 1.03, 1), lens(0.8, 1, 1)},
         true,
         false,
         0.0,
         {1.2, 0.8},
         {1.03, 1}},
    };
    const cv::Mat base = texture(256, 256, 5, 6);
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaStitcher stitcher;
        stitcher.equi_info_.lensColor = c.stored;
        for (LensColorParams& p : stitcher.equi_info_.lensColor) {
            p.vignetting[0] = 0.25;
            p.reserved = 3.0;
        }
        const std::string printed = test_support::logOf(
            [&] { stitcher.updateColor180(stereoFrame(base, c.rightGain), true, c.blend, c.resetColor); });
        const auto& result = stitcher.equi_info_.lensColor;
        ASSERT_EQ(result.size(), c.exposures.size()) << printed;
        for (size_t j = 0; j < result.size(); ++j) {
            EXPECT_NEAR(result[j].exposure, c.exposures[j], 1e-4) << j;
            EXPECT_NEAR(result[j].rbGain[0], c.redGains[j], 1e-4) << j;
        }
        if (c.resetColor) {
            for (const LensColorParams& p : result) {
                EXPECT_EQ(p.vignetting[0], 0.0);
                EXPECT_EQ(p.reserved, 1.0);
                EXPECT_EQ(p.rbGain[1], 1.0);
            }
        } else if (c.blend && c.stored.size() == 2 && c.rightGain > 0) {
            EXPECT_NE(printed.find("[Color calibration] blending weights (expo, rb-gain) = ("), std::string::npos);
            // Blending touches only exposure and gains.
            EXPECT_EQ(result[0].vignetting[0], 0.25);
        }
    }
}

TEST(OrvicaStitcherColour, TheSideBySideStepIgnoresEmptyFramesAndOddHalves)
{
    OrvicaStitcher stitcher;
    stitcher.equi_info_.lensColor = {lens(1.2, 1, 1), lens(0.8, 1, 1)};
    stitcher.updateColor180(cv::Mat(), true, true, false);
    stitcher.updateColor180(texture(257, 128, 3, 6), false, false, false);
    // 513 columns: halves of 256 and 257, which no calibration compares.
    cv::Mat odd;
    cv::hconcat(stereoFrame(texture(256, 256, 4, 6), 1.0), cv::Mat(256, 1, CV_8UC3, cv::Scalar::all(90)), odd);
    stitcher.updateColor180(odd, true, false, false);
    EXPECT_EQ(stitcher.equi_info_.lensColor[0].exposure, 1.2);
    EXPECT_EQ(stitcher.equi_info_.lensColor[1].exposure, 0.8);
}

}  // namespace
