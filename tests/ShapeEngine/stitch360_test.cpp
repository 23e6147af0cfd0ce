// The 360 stitch pass on the fixture's dual-fisheye frame (ffmpeg drew it
// from a known panorama through the camera's rig): where it samples, checked
// with a texture whose texels hold their own coordinates against a CPU
// evaluation of the same projection, and what it draws, against the
// stitching core's CPU reference.

#include "ShapeEngine/Stitch360Engines.h"

#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch360Reference.h"

#include "../orvica/stitch_test_support.h"
#include "gl_test_support.h"
#include "base/angles.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace shapeengine_test;

namespace {

// The pass writes pi as 3.14159265359 in its shader; the reference
// computes with the same value.
constexpr double kShaderPi = 3.14159265359;

// The pass's projection on the CPU for reference pixel (col, row) with zero
// flow: both lens positions (texture coordinates) and lens 0's weight.
struct Sample {
    cv::Vec2d tex0, tex1;
    double weight;
};

cv::Vec2d fisheye(const cv::Vec3d& P, const cv::Matx33d& R, double cx, double cy, double f)
{
    const cv::Vec3d q = R * P;
    const double l = std::hypot(q[0], q[1]);
    double theta = std::atan2(l, q[2]);
    const double limit = 0.98 * 105 * kShaderPi / 180;
    if (theta > limit)
        theta = limit + (theta - limit) * 0.01;
    const double r = f * theta;  // the fixture's lenses have no distortion
    return {cx + r * q[0] / l, cy + r * q[1] / l};
}

Sample project(const tarsin::Rig& scaled, double col, double row)
{
    const double s = 3840 / 2 / kShaderPi;
    const double a = (col - 1920 + 0.5) / s;
    const double b = (row + 0.5) / s;
    const cv::Vec3d P(std::sin(b) * std::sin(a), -std::cos(b), std::sin(b) * std::cos(a));
    const tarsin::RigCamera& c0 = scaled.cameras[0];
    const tarsin::RigCamera& c1 = scaled.cameras[1];
    cv::Vec2d uv0 = fisheye(P, c0.R, c0.cx, c0.cy, c0.fx);
    cv::Vec2d uv1 = fisheye(P, c1.R, c1.cx, c1.cy, c1.fx);
    // Without flow these are the final positions except in the edge-push
    // sectors (84-87 degrees off lens 0's axis, 83-87 off lens 1's), where
    // both lenses mix and which the caller's weight filter leaves out.
    const double theta1 = std::hypot(uv1[0] - c1.cx, uv1[1] - c1.cy) / c1.fx * 180 / kShaderPi;
    const double wl = theta1 > 100 ? 1 : (theta1 < 80 ? 0 : (theta1 - 80) / 20);
    const double ex = c0.cx - uv0[0];
    const double ar = std::atan((uv0[1] - c0.cy) / ex) * 180 / kShaderPi;
    const double bw = (ex > 0 && std::abs(ar) <= 22.5 && theta1 < 100) ? std::abs(std::abs(ar) - 22.5) / 22.5 : 0;
    const double w = std::clamp(wl + 0.035 * bw, 0.0, 1.0);
    const double steep = 20 * (5 * bw + 1);
    uv1[1] = 1920 - uv1[1];
    return {{uv0[0] / 3840, uv0[1] / 1920}, {uv1[0] / 3840, uv1[1] / 1920}, 1 / (1 + std::exp(-steep * (w - 0.5)))};
}

class Stitch360Test : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        frame = orvica_test::readStitchFrame("frame.png");
        ASSERT_FALSE(frame.empty()) << "the orvica_stitch_frames fixture makes it";
        rig = orvica_test::cameraRig(orvica_test::kFrameWidth, orvica_test::kFrameHeight);
        ASSERT_TRUE(stitcher.init360(rig, orvica_test::kFrameWidth, orvica_test::kFrameHeight));
        zeroFlow = upload(cv::Mat::zeros(4, 4, CV_32FC1));
    }

    // The pass over `input` into an RGB or float target of the given size.
    cv::Mat stitch(const cv::Mat& input, cv::Size size, bool floats, const OverlapFlows& flows = {})
    {
        // The four flows on units 1-4, zero without them.
        for (size_t k = 0; k < 4; ++k) {
            gl.glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(k));
            engine.bindTexture(flows.size() == 4 ? upload(flows[k]) : zeroFlow);
        }
        gl.glActiveTexture(GL_TEXTURE0);
        Stitch360StabFlowEngine pass("Stitch360StabFlow");
        pass.initGeometry(&parent);
        pass.setStitcherParameters(rig, stitcher.equi_info_.bandProjector);
        if (floats)
            engine.ensureFbo(target, size.width, size.height, GL_RGBA32F, GL_RGBA, GL_FLOAT, true);
        else
            engine.ensureFbo(target, size.width, size.height, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true);
        bindAndClear(target);
        gl.glActiveTexture(GL_TEXTURE0);
        engine.bindTexture(upload(input));
        pass.draw(cv::Matx33d::eye(), {});
        return engine.readFbo(target);
    }

    // The camera stores lens 1 (the left half) upside down; the fixture's
    // frame has it upright.
    cv::Mat asRecorded(const cv::Mat& upright)
    {
        cv::Mat recorded = upright.clone();
        cv::Mat left = recorded(cv::Rect(0, 0, recorded.cols / 2, recorded.rows));
        cv::flip(left, left, 0);
        return recorded;
    }

    cv::Mat frame;
    QOpenGLTexture* zeroFlow = nullptr;
    tarsin::Rig rig;
    OrvicaStitcher stitcher;
};

}  // namespace

// Texels holding their own texture coordinates: the bicubic read of a linear
// ramp is the coordinate itself, so the output shows where the pass sampled.
TEST_F(Stitch360Test, SamplesWhereTheCpuProjectionSays)
{
    const int w = orvica_test::kFrameWidth, h = orvica_test::kFrameHeight;
    cv::Mat coords(h, w, CV_32FC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            coords.at<cv::Vec4f>(y, x) = cv::Vec4f(0, (y + 0.5f) / h, (x + 0.5f) / w, 1);  // B, G = t, R = s
    const cv::Mat out = stitch(coords, cv::Size(1280, 640), true);

    tarsin::Rig scaled = rig;
    scaled.rescaleToSize(cv::Size(3840, 1920), "dummy");
    std::vector<double> errors;
    for (int y = 0; y < out.rows; ++y) {
        for (int x = 0; x < out.cols; ++x) {
            const double col = (x + 0.5) * 3840 / out.cols - 0.5;
            const double row = (y + 0.5) * 1920 / out.rows - 0.5;
            const Sample s = project(scaled, col, row);
            // One lens only (the blend weight is interpolated per grid cell,
            // across two far-apart lens positions), away from the texture's
            // edges, where the wrap mode joins in.
            if (s.weight > 1e-4 && s.weight < 1 - 1e-4)
                continue;
            const cv::Vec2d expected = s.weight > 0.5 ? s.tex0 : s.tex1;
            if (expected[0] < 0.01 || expected[0] > 0.99 || expected[1] < 0.01 || expected[1] > 0.99)
                continue;
            const cv::Vec4f got = out.at<cv::Vec4f>(y, x);
            errors.push_back(std::hypot((got[2] - expected[0]) * 3840, (got[1] - expected[1]) * 1920));
        }
    }
    ASSERT_GT(errors.size(), out.total() / 2);
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double p99 = errors[errors.size() * 99 / 100];
    std::printf("sampling error (reference pixels): median %.4f, 99th percentile %.4f, max %.4f over %zu pixels\n",
                median, p99, errors.back(), errors.size());
    // The projection is evaluated per vertex of 6 x 6 reference-pixel cells
    // and interpolated linearly inside them: a tenth of a pixel typically.
    EXPECT_LT(median, 0.2);
    EXPECT_LT(p99, 0.5);
}

// The chain on the fixture's frame against the CPU reference of the same
// stitch (no flow, unit gains), and the 3840 x 1920 panorama written for a look.
TEST_F(Stitch360Test, MatchesTheCpuReferenceOnAGeneratedFrame)
{
    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(stitcher));
    cv::Mat expected;
    ASSERT_TRUE(reference.stitch(frame, {}, {}, expected));
    const cv::Mat recorded = asRecorded(frame);
    const cv::Mat out = stitch(recorded, expected.size(), false);
    ASSERT_EQ(out.size(), expected.size());

    // The two passes blend the lenses differently across the seam (the CPU
    // linearly over the band, the pass with a steep sigmoid, an edge push and
    // a bottom sector): measured apart are the single-lens area and the whole.
    const cv::Mat single = (reference.weights() <= 0.0f) | (reference.weights() >= 1.0f);
    const double whole = orvica_test::psnr(out, expected);
    const double oneLens = orvica_test::psnr(out, expected, single);
    const cv::Mat scene = orvica_test::readStitchFrame("scene.png");
    std::printf(
        "GPU stitch vs CPU reference: %.2f dB whole, %.2f dB where one lens is used; "
        "against the scene: GPU %.2f dB, CPU %.2f dB\n",
        whole, oneLens, orvica_test::psnr(out, scene), orvica_test::psnr(expected, scene));
    RecordProperty("gpu_vs_cpu_psnr_db", std::to_string(whole));
    // Side by side for a look: the pass's panorama and the CPU reference's.
    cv::imwrite("stitched_gpu_vs_cpu.png", [&] {
        cv::Mat both;
        cv::vconcat(out, expected, both);
        return both;
    }());
    EXPECT_GT(oneLens, 45.0);
    EXPECT_GT(whole, 45.0);

    // Read-back rows run from colatitude 0 (GL's bottom row) down, which is
    // an image's top-first order already.
    const cv::Mat big = stitch(recorded, cv::Size(3840, 1920), false);
    ASSERT_TRUE(cv::imwrite("stitched_3840x1920.png", big));
}

// With the frame's own overlap flow both passes move the lenses' positions
// inside the band by the same shares of the same flow.
TEST_F(Stitch360Test, FlowCorrectionMatchesTheCpuReference)
{
    OverlapFlows flows;
    ASSERT_TRUE(stitcher.updateFlowAndColor(frame, &flows, false, false, false, false, false));
    ASSERT_EQ(flows.size(), 4u);
    double largest = 0;
    for (const cv::Mat& f : flows)
        largest = std::max(largest, cv::norm(f, cv::NORM_INF));
    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(stitcher));
    cv::Mat expected, unflowed;
    ASSERT_TRUE(reference.stitch(frame, flows, {}, expected));
    ASSERT_TRUE(reference.stitch(frame, {}, {}, unflowed));
    const cv::Mat out = stitch(asRecorded(frame), expected.size(), false, flows);
    const cv::Mat unflowedOut = stitch(asRecorded(frame), expected.size(), false);
    const cv::Mat mixed = (reference.weights() > 0.0f) & (reference.weights() < 1.0f);
    std::printf(
        "with flow (largest %.2f px): GPU vs CPU %.2f dB whole, %.2f dB where both lenses mix "
        "(%.2f dB without flow); CPU with vs without flow there %.2f dB\n",
        largest, orvica_test::psnr(out, expected), orvica_test::psnr(out, expected, mixed),
        orvica_test::psnr(unflowedOut, unflowed, mixed), orvica_test::psnr(unflowed, expected, mixed));
    EXPECT_GT(orvica_test::psnr(out, expected), 45.0);
    // Where the lenses mix the passes blend differently (a steep sigmoid with
    // an edge push and a bottom sector against a linear ramp): about 42 dB
    // with and without flow alike.
    EXPECT_GT(orvica_test::psnr(out, expected, mixed), 40.0);
    // The flow is really applied: it moves the mix about as much as on the CPU.
    const double moved = orvica_test::psnr(out, unflowedOut, mixed);
    std::printf("GPU with vs without flow where both lenses mix: %.2f dB\n", moved);
    EXPECT_LT(moved, 60.0);
}

// Lens 0 turned by a degree against its calibration: without flow the two
// lenses' pictures lie apart where they mix; the pass, moved by the
// stitcher's flow, lands on the CPU reference's flow-corrected mix.
TEST_F(Stitch360Test, FlowHidesAMiscalibratedLensAsOnTheCpu)
{
    tarsin::Rig turned = rig;
    const double a = tarsin::degreesToRadians(1);
    const cv::Matx33d yaw(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    turned.cameras[0].setExtrinsics(turned.cameras[0].R * yaw, turned.cameras[0].t);
    rig = turned;
    OrvicaStitcher miscalibrated;
    ASSERT_TRUE(miscalibrated.init360(turned, orvica_test::kFrameWidth, orvica_test::kFrameHeight));
    stitcher.equi_info_ = miscalibrated.equi_info_;
    OverlapFlows flows;
    ASSERT_TRUE(miscalibrated.updateFlowAndColor(frame, &flows, false, false, false, false, false));
    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(miscalibrated));
    cv::Mat expected, unflowed;
    ASSERT_TRUE(reference.stitch(frame, flows, {}, expected));
    ASSERT_TRUE(reference.stitch(frame, {}, {}, unflowed));
    const cv::Mat withFlow = stitch(asRecorded(frame), expected.size(), false, flows);
    const cv::Mat withoutFlow = stitch(asRecorded(frame), expected.size(), false);
    cv::Mat mixed = (reference.weights() > 0.05f) & (reference.weights() < 0.95f);
    mixed.rowRange(0, mixed.rows / 4).setTo(0);
    mixed.rowRange(mixed.rows * 3 / 4, mixed.rows).setTo(0);
    const double flowed = orvica_test::psnr(withFlow, expected, mixed);
    const double plain = orvica_test::psnr(withoutFlow, expected, mixed);
    std::printf(
        "lens 0 turned by 1 deg, where the lenses mix against the CPU's flow-corrected stitch: "
        "GPU with flow %.2f dB, without %.2f dB (CPU without flow %.2f dB)\n",
        flowed, plain, orvica_test::psnr(unflowed, expected, mixed));
    EXPECT_GT(flowed, plain + 3.0);
}
