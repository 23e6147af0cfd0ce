// The lens colour model, and the rig-wide calibrations on a frame rendered
// through the camera's two back-to-back lenses with known exposures,
// vignetting and gains.

#include "color/rig_color_calib.h"

#include "camera/Projector.h"
#include "camera/rig_conversions.h"
#include "tools/RecordingFixtures.h"
#include "warp/Warper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tarsin;
using namespace tarsin::color_correction;

// Checks the three channels one by one with EXPECT_NEAR and labels each failure with the given
// text and the channel index, so a failing channel can be found among the many checks in one test.
void expectNear(const cv::Vec3d& a, const cv::Vec3d& b, double tolerance, const char* what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], tolerance) << what << " channel " << k;
}

TEST(LensColorModel, ForwardAndInverse)
{
    // A default-constructed record must leave a colour unchanged in both directions; 0.7 is passed
    // as the second argument of both calls.
    LensColorParams defaults;
    const cv::Vec3d c(40, 120, 200);
    expectNear(defaults.applyForward(c, 0.7), c, 1e-12, "default forward");
    expectNear(defaults.applyInverse(c, 0.7), c, 1e-12, "default inverse");

    LensColorParams gamma;
    // With exposureModel set to 1 and every other field at its default, the gamma curve alone must
    // also leave the colour unchanged, to 1e-9.
    gamma.exposureModel = 1;
    expectNear(gamma.gammaForward(c), c, 1e-9, "gamma 1 forward");
    expectNear(gamma.gammaInverse(c), c, 1e-9, "gamma 1 inverse");

    LensColorParams p;
    p.exposure = 1.3;
    p.exposurePoly[0] = 0.1;
    p.exposurePoly[1] = -0.05;
    p.exposurePoly[2] = 0.02;
    p.vignetting[0] = 0.01;
    p.vignetting[1] = -0.02;
    p.vignetting[2] = -0.3;
    p.rbGain[0] = 1.04;
    p.rbGain[1] = 0.97;
    // At radius 0 both polynomials reduce to their constant terms: a fall-off of exactly 1 and an
    // exposure equal to p.exposure.
    EXPECT_EQ(p.vignettingAt(0), 1.0);
    EXPECT_EQ(p.exposureAt(0, 0), 1.3);
    // Fall-off is 1 + vignetting[2] r^2 + vignetting[1] r^4 + vignetting[0] r^6; at r = 0.5 the
    // powers are 0.25, 0.0625 and 0.015625, which gives about 0.92391.
    EXPECT_NEAR(p.vignettingAt(0.5), 1 - 0.3 * 0.25 - 0.02 * 0.0625 + 0.01 * 0.015625, 1e-12);
    // Exposure is exposure + poly[0] x^2 + poly[1] y^2 + poly[2] x y; at (0.5, -0.4) that is 1.3 +
    // 0.025 - 0.008 + 0.02 * (-0.2) = 1.313.
    EXPECT_NEAR(p.exposureAt(0.5, -0.4), 1.3 + 0.1 * 0.25 - 0.05 * 0.16 - 0.02 * 0.2, 1e-12);
    // rbGain[0] scales channel 2 and rbGain[1] scales channel 0, while channel 1 is left
    // unchanged; the tests below call rbGain[0] the red gain.
    expectNear(p.applyGains(c), cv::Vec3d(40 * 0.97, 120, 200 * 1.04), 1e-12, "gains");
    // The round trip must return the input to 1e-9 under both exposure models, with all the
    // non-default fields set above.
    for (int model : {0, 1}) {
        p.exposureModel = model;
        expectNear(p.applyInverse(p.applyForward(c, 0.8), 0.8), c, 1e-9, "inverse of forward");
    }
    // The same round trip through the position-dependent versions, here with 0.8 and the point
    // (0.3, -0.6).
    expectNear(p.applyInversePoly(p.applyForwardPoly(c, 0.8, 0.3, -0.6), 0.8, 0.3, -0.6), c, 1e-9,
               "poly inverse of poly forward");
    // The single-channel pair must also undo each other, to 1e-12.
    EXPECT_NEAR(p.inverseGray(p.forwardGray(0.4, 0.9), 0.9), 0.4, 1e-12);
    // Each channel is raised to the power separately: 4, 9 and 16 to the power 0.5 give 2, 3 and
    // 4.
    expectNear(powColor({4, 9, 16}, 0.5), {2, 3, 4}, 1e-12, "powColor");
}

// The camera's two back-to-back lenses of 200 degrees in one 640 x 320 frame.
Rig twoLensRig()
{
    // The fixture's default cameras are cut to the first two, and count is set to match the
    // shortened vector.
    Rig rig;
    rig.cameras = fixtures::defaultCameras(640, 320);
    rig.cameras.resize(2);
    rig.count = 2;
    return rig;
}

// The values baked into one lens's pixels, which the calibrations must recover as ratios between
// the two lenses.
struct LensTruth {
    double exposure;
    double redGain;
};

// Every pixel shows a smooth scene of its lens's ray, through that lens's
// exposure and red gain and the shared fall-off 1 - 0.3 r^2.
cv::Mat renderFrame(const Rig& rig, const LensTruth truth[2])
{
    // The frame starts black, so pixels that get no ray, or that lie too far out, stay at 0.
    cv::Mat frame(320, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int lens = 0; lens < 2; ++lens) {
        const RigCamera& camera = rig.cameras[lens];
        // Each lens has its own projector, used below to turn a pixel into its ray (dx, dy, dz).
        const auto projector = ProjectorCreator::create(cameraObservation(camera, -1.0f));
        // R is the pixel radius at half the field of view, so r = 1 below marks the edge of the
        // image circle.
        const double R = camera.radiusAtAngle(static_cast<float>(camera.fov / 2));
        const cv::Point2d centre(static_cast<int>(camera.cx), static_cast<int>(camera.cy));
        const int x0 = lens == 0 ? 320 : 0;  // lens 0 draws the right half
        for (int y = 0; y < 320; ++y)
            for (int x = x0; x < x0 + 320; ++x) {
                float dx, dy, dz;
                // A pixel that yields no ray stays black.
                if (!projector->pixelToWorld(static_cast<float>(x), static_cast<float>(y), dx, dy, dz))
                    continue;
                const double r = cv::norm(cv::Point2d(x, y) - centre) / R;
                // Pixels up to 5% past the image circle are still drawn; at r = 1.05 the fall-off
                // is 1 - 0.3 * 1.1025, about 0.669.
                if (r > 1.05)
                    continue;
                const double fall = 1 - 0.3 * r * r;
                // The scene depends only on the ray, so a direction seen by both lenses has the
                // same scene value in each, and any brightness difference comes only from
                // fall-off, exposure and gain. For example, with dx = dy = 0 the scene value is
                // 0.5, and at r = 1 with exposure 1 the pixel is 255 * 0.5 * 0.7, about 89.
                const double scene = 0.5 + 0.12 * dy + 0.05 * dx;
                const double v = 255 * scene * fall * truth[lens].exposure;
                // Only channel 2 gets the red gain, so channels 0 and 1 carry exposure and
                // fall-off alone; saturate_cast clamps each value to 0..255.
                frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(v), cv::saturate_cast<uchar>(v),
                                                      cv::saturate_cast<uchar>(v * truth[lens].redGain));
            }
    }
    return frame;
}

TEST(RigColorCalibration, SampledPairsCorrespond)
{
    const Rig rig = twoLensRig();
    // Equal truths make both lenses render the same values, so this test checks only where the
    // samples lie.
    const LensTruth truth[2] = {{1.0, 1.0}, {1.0, 1.0}};
    const cv::Mat frame = renderFrame(rig, truth);
    std::vector<cv::Point> a(1), b(1);  // appended to
    // Both vectors start with one default point and the call appends to them, so the pairs begin
    // at index 1.
    sampleLensPairs(frame, frame, false, rig.cameras[0], rig.cameras[1], a, b);
    ASSERT_EQ(a.size(), b.size());
    const size_t pairs = a.size() - 1;
    std::printf("%zu pairs\n", pairs);
    EXPECT_GT(pairs, 20u);
    EXPECT_LE(pairs, 200u);
    Warper warper;
    // The warper maps lens-0 pixels into lens 1; each sampled partner must equal the mapped point
    // truncated to whole pixels.
    ASSERT_TRUE(warper.init(cameraObservation(rig.cameras[0], -1), cameraObservation(rig.cameras[1], -1)));
    const double R = rig.cameras[0].radiusAtAngle(static_cast<float>(rig.cameras[0].fov / 2));
    for (size_t i = 1; i < a.size(); ++i) {
        float u, v;
        ASSERT_TRUE(warper.mapPoint(static_cast<float>(a[i].x), static_cast<float>(a[i].y), u, v));
        EXPECT_EQ(b[i], cv::Point(static_cast<int>(u), static_cast<int>(v)));
        // Every lens-0 sample must lie within 1.5 px past its lens's image circle.
        EXPECT_LE(cv::norm(cv::Point2d(a[i]) - cv::Point2d(rig.cameras[0].cx, rig.cameras[0].cy)), R + 1.5);
    }
}

TEST(RigColorCalibration, GrayCalibrationSharesVignettingAndFindsTheExposureRatio)
{
    const Rig rig = twoLensRig();
    // Lens 1 is rendered 1.25 times brighter, and neither lens has a red gain.
    const LensTruth truth[2] = {{1.0, 1.0}, {1.25, 1.0}};
    const cv::Mat frame = renderFrame(rig, truth);
    std::vector<LensColorParams> records;
    calibrateRigGray(rig, {frame, frame}, records);
    ASSERT_EQ(records.size(), 2u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(records[1].vignetting[k], records[0].vignetting[k]) << k;
    EXPECT_EQ(records[0].modelKind, 1);
    const double ratio = records[1].exposure / records[0].exposure;
    // Only fall-off ratios within the overlap ring (0.8 R to R) are observed.
    const double falloff = records[0].vignettingAt(0.8) / records[0].vignettingAt(1.0);
    std::printf("exposure ratio %.4f (1.25), fall-off 0.8 R / R %.4f (%.4f)\n", ratio, falloff, (1 - 0.3 * 0.64) / 0.7);
    EXPECT_NEAR(ratio, 1.25, 0.03);
    // The true fall-off ratio is (1 - 0.3 * 0.64) / (1 - 0.3) = 0.808 / 0.7, about 1.154.
    EXPECT_NEAR(falloff, (1 - 0.3 * 0.64) / 0.7, 0.03);

    // A count of images other than the rig's leaves the records alone.
    std::vector<LensColorParams> untouched(1);
    untouched[0].exposure = 7;
    // One image for a rig of two cameras must leave the single existing record, with its exposure
    // of 7, unchanged.
    calibrateRigGray(rig, {frame}, untouched);
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0].exposure, 7);
}

TEST(RigColorCalibration, ColourCalibrationFindsTheRedGain)
{
    const Rig rig = twoLensRig();
    // Lens 1 is brighter by 1.1 and redder by 1.04, while blue is rendered without any gain.
    const LensTruth truth[2] = {{1.0, 1.0}, {1.1, 1.04}};
    const cv::Mat frame = renderFrame(rig, truth);
    std::vector<LensColorParams> records;
    calibrateRigColor(rig, {frame, frame}, records);
    ASSERT_EQ(records.size(), 2u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(records[1].vignetting[k], records[0].vignetting[k]) << k;
    // The colour calibration leaves modelKind at 0, unlike the gray one, which sets it to 1.
    EXPECT_EQ(records[1].modelKind, 0);
    const double ratio = records[1].exposure / records[0].exposure;
    // Only ratios between the lenses are checked; the blue ratio must stay near 1 because the
    // renderer gave blue no gain.
    const double red = records[1].rbGain[0] / records[0].rbGain[0];
    const double blue = records[1].rbGain[1] / records[0].rbGain[1];
    std::printf("exposure ratio %.4f (1.1), red %.4f (1.04), blue %.4f (1)\n", ratio, red, blue);
    EXPECT_NEAR(ratio, 1.1, 0.03);
    EXPECT_NEAR(red, 1.04, 0.015);
    EXPECT_NEAR(blue, 1.0, 0.015);
}

}  // namespace
