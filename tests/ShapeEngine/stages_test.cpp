// The full-frame stages of the 180 road and the display passes: border
// fade and lens gains, mask mixing, rolling shutter with identity rotations,
// bokeh with refocus off and in focus, and the VR view's centre.

#include "ShapeEngine/BokehEngine.h"
#include "ShapeEngine/BorderEngines.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/RollingShutterEngine.h"
#include "ShapeEngine/Stitch360Engines.h"

#include "camera/Rig.h"
#include "orvica/OrvicaStitcher.h"
#include "orvica/RenderMeshes.h"
#include "tools/RecordingFixtures.h"

#include "gl_test_support.h"
#include "tests/support/GlogCapture.h"
#include "base/angles.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace shapeengine_test;
using tarsin::color_correction::LensColorParams;

namespace {

class StagesTest : public GlTest {
protected:
    // Draws with `drawCall` into a fresh target of `size` and format.
    template <typename Draw>
    cv::Mat render(cv::Size size, int internalFormat, int format, int type, Draw drawCall)
    {
        engine.ensureFbo(target, size.width, size.height, internalFormat, format, type, false);
        bindAndClear(target);
        drawCall();
        return engine.readFbo(target);
    }

    void bindInputs(std::initializer_list<QOpenGLTexture*> inputs)
    {
        int unit = 0;
        for (QOpenGLTexture* t : inputs) {
            gl.glActiveTexture(GL_TEXTURE0 + unit++);
            engine.bindTexture(t);
        }
        gl.glActiveTexture(GL_TEXTURE0);
    }
};

// Smooth texture: blurred noise, so a sub-pixel shift shows as a small error.
cv::Mat smoothImage(cv::Size size, uint64_t seed)
{
    cv::Mat image(size, CV_8UC3);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 3);
    cv::normalize(image, image, 0, 255, cv::NORM_MINMAX);
    return image;
}

LensColorParams lens(double exposure, double red, double blue)
{
    LensColorParams p;
    p.exposure = exposure;
    p.rbGain[0] = red;
    p.rbGain[1] = blue;
    return p;
}

// The sphere mesh's own texture position of a direction: linear in
// longitude and colatitude between the nearest vertex and its neighbours.
cv::Vec2d sphereTexel(const Mesh& sphere, const cv::Vec3d& d)
{
    constexpr int kColumns = 160, kRows = 80;
    auto direction = [&](int k) {
        const float* v = &sphere.vertices[static_cast<size_t>(k) * 5];
        return cv::Vec3d(v[0], v[1], v[2]);
    };
    auto texel = [&](int k) { return cv::Vec2d(sphere.vertices[k * 5 + 3], sphere.vertices[k * 5 + 4]); };
    auto longitude = [](const cv::Vec3d& v) { return std::atan2(v[0], v[2]); };
    auto colatitude = [](const cv::Vec3d& v) { return std::acos(std::clamp(-v[1] / cv::norm(v), -1.0, 1.0)); };
    auto wrap = [](double a) { return std::remainder(a, 2 * tarsin::kPi); };
    int nearest = 0;
    for (int k = 1; k < kColumns * kRows; ++k)
        if (direction(k).dot(d) > direction(nearest).dot(d))
            nearest = k;
    const int column = nearest % kColumns, row = nearest / kColumns;
    const int across = column < kColumns - 1 ? nearest + 1 : nearest - 1;
    const int down = row < kRows - 1 ? nearest + kColumns : nearest - kColumns;
    const cv::Vec2d base = texel(nearest);
    const double s = base[0] + (texel(across)[0] - base[0]) * wrap(longitude(d) - longitude(direction(nearest))) /
                                   wrap(longitude(direction(across)) - longitude(direction(nearest)));
    const double t = base[1] + (texel(down)[1] - base[1]) * (colatitude(d) - colatitude(direction(nearest))) /
                                   (colatitude(direction(down)) - colatitude(direction(nearest)));
    return {s, t};
}

}  // namespace

TEST_F(StagesTest, FisheyeBorderFadesTheRimAndDividesTwoLensGains)
{
    const cv::Size size(400, 200);
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(size.width, size.height, 180.0);
    rig.count = 3;
    const cv::Mat white(size, CV_8UC3, cv::Scalar::all(255));
    struct Case {
        std::vector<LensColorParams> colours;
        cv::Vec3b left, right;  // B, G, R at the lens centres
        bool printed;
    };
    const Case cases[] = {
        {{}, {255, 255, 255}, {255, 255, 255}, false},
        {{lens(2, 1, 1)}, {255, 255, 255}, {255, 255, 255}, false},
        {{lens(2, 1, 1), lens(1, 1, 1), lens(1, 1, 1)}, {255, 255, 255}, {255, 255, 255}, false},
        {{lens(2, 1, 1), lens(1, 2, 4)}, {128, 128, 128}, {64, 255, 128}, true},
        // A zero gain switches the division off for both lenses.
        {{lens(2, 0, 1), lens(1, 2, 4)}, {255, 255, 255}, {255, 255, 255}, true},
    };
    for (const Case& c : cases) {
        FisheyeBorderEngine border("fisheye border");
        border.initGeometry(&parent);
        border.buildMesh(rig);
        QOpenGLTexture* input = upload(white);
        cv::Mat out;
        const std::string printed = test_support::logOf([&] {
            out = render(size, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, [&] {
                bindInputs({input});
                border.draw(c.colours);
            });
        });
        EXPECT_EQ(printed.find("rgb_gain0 = ") != std::string::npos, c.printed) << printed;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out.at<cv::Vec3b>(100, 100)[k], c.left[k], 1) << c.colours.size();
            EXPECT_NEAR(out.at<cv::Vec3b>(100, 300)[k], c.right[k], 1) << c.colours.size();
        }
        // Beyond 90 degrees (the corners of each half) everything is black.
        EXPECT_EQ(out.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 0));
        EXPECT_EQ(out.at<cv::Vec3b>(197, 397), cv::Vec3b(0, 0, 0));
    }
}

TEST_F(StagesTest, MixBorderMultipliesChannelByChannel)
{
    const cv::Size size(64, 32);
    const cv::Mat a = smoothImage(size, 1), b = smoothImage(size, 2);
    MixBorderEngine mix("mix border");
    mix.initGeometry(&parent);
    QOpenGLTexture* ta = upload(a);
    QOpenGLTexture* tb = upload(b);
    const cv::Mat out = render(size, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, [&] {
        bindInputs({ta, tb});
        mix.draw();
    });
    cv::Mat expected;
    cv::multiply(a, b, expected, 1 / 255.0);
    EXPECT_LE(maxDiff(out, expected), 1.0);
}

// With every row rotation the identity each grid vertex lands on its own
// draw position: both lens images come out where they were.
TEST_F(StagesTest, RollingShutterWithIdentityRotationsReproducesTheLenses)
{
    const cv::Size size(800, 400);
    const int half = size.width / 2;
    tarsin::RigCamera camera;
    const double f = half / tarsin::degreesToRadians(100);
    camera.setIntrinsics(cv::Matx33d(f, 0, half / 2.0, 0, f, size.height / 2.0, 0, 0, 1), cv::Vec4d(0, 0, 0, 0));
    camera.setExtrinsics(cv::Matx33d::eye(), cv::Vec3d(0, 0, 0));
    camera.w = half;
    camera.h = size.height;
    camera.fov = 200;
    std::shared_ptr<tarsin::Projector> projector;
    tarsin::RollingShutterGrid grid;
    tarsin::buildRollingShutterGrid(camera, projector, 80, 80, grid.rayVertices, grid.indices, grid.clamped);
    ASSERT_TRUE(projector);
    tarsin::buildGridDrawVertices(grid.rayVertices, grid.drawVertices);

    const cv::Mat frame = smoothImage(size, 3);
    RollingShutterEngine rs("rs");
    rs.buildGrid(&parent, std::vector<cv::Matx33d>(80, cv::Matx33d::eye()), 80, grid, *projector, grid, *projector,
                 false, true);
    QOpenGLTexture* input = upload(frame);
    const cv::Mat out = render(size, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, [&] {
        bindInputs({input});
        rs.draw();
    });
    // Inside each lens's image circle, away from its rim.
    cv::Mat circles = cv::Mat::zeros(size, CV_8U);
    for (int k = 0; k < 2; ++k)
        cv::circle(circles, cv::Point(half / 2 + k * half, size.height / 2), 170, cv::Scalar(255), cv::FILLED);
    const double quality = psnr(out, frame, circles);
    std::printf("rolling shutter, identity rotations: %.2f dB inside the image circles\n", quality);
    EXPECT_GT(quality, 40.0);
}

TEST_F(StagesTest, BokehBandsFollowTheFocus)
{
    struct Case {
        float focus;
        int mid;
        double low2, high2, lastLow;
        float focusRange;
    };
    const Case cases[] = {{0, 0, 7.5, 12.5, 17.5, 0.5f}, {30, 2, 25, 35, 45, 4.5f}, {60, 4, 28.0, 40.8, 53.6, 9.0f}};
    for (const Case& c : cases) {
        const BokehBands b = bokehBands(c.focus);
        EXPECT_EQ(b.mid, c.mid) << c.focus;
        EXPECT_NEAR(b.low[2], c.low2, 1e-4) << c.focus;
        EXPECT_NEAR(b.high[2], c.high2, 1e-4) << c.focus;
        EXPECT_NEAR(b.low[4], c.lastLow, 1e-4) << c.focus;
        EXPECT_EQ(b.low[0], -1);
        EXPECT_EQ(b.high[4], -1);
        EXPECT_FLOAT_EQ(b.focusRange, c.focusRange);
    }
}

// Refocus off copies the frame; a frame all at the focus disparity comes
// out unblurred; one far behind it is blurred.
TEST_F(StagesTest, BokehCopiesWithRefocusOffAndBlursOutOfFocus)
{
    const cv::Size size(96, 64);
    const cv::Mat frame = smoothImage(size, 4);
    struct Case {
        float focus, blur, disparity;
        double minPsnr, maxPsnr;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{-1, 1, 30, inf, inf}, {30, 1, 30, 45, inf}, {0, 1, 60, 0, 30}};
    for (const Case& c : cases) {
        BokehEngine bokeh("bokeh");
        bokeh.initGeometry(&parent, QSize(size.width, size.height));
        QOpenGLTexture* input = upload(frame);
        QOpenGLTexture* disparity = upload(cv::Mat(size, CV_32FC1, cv::Scalar(c.disparity)));
        const cv::Mat out = render(size, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, [&] {
            bindInputs({input, disparity});
            bokeh.draw(c.focus, c.blur);
        });
        cv::Mat bgr;
        cv::cvtColor(out, bgr, cv::COLOR_BGRA2BGR);
        const double quality = psnr(bgr, frame);
        EXPECT_GE(quality, c.minPsnr) << "focus " << c.focus;
        EXPECT_LE(quality, c.maxPsnr) << "focus " << c.focus;
    }
}

// The view centre shows the texel that the sphere mesh gives the direction
// -forward(pitch, yaw).
TEST_F(StagesTest, VrViewCentreShowsItsDirection)
{
    const int w = 960, h = 480;
    cv::Mat coords(h, w, CV_32FC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            coords.at<cv::Vec4f>(y, x) = cv::Vec4f(0, (y + 0.5f) / h, (x + 0.5f) / w, 1);
    QOpenGLTexture* panorama = upload(coords);
    Mesh sphere;
    tarsin::buildEquirectSphereMesh(sphere.vertices, sphere.indices);
    ASSERT_FALSE(sphere.vertices.empty());
    const QByteArray vertex = VRdisplayEngine::vertexSource().toUtf8();
    const QByteArray fragment = VRdisplayEngine::fragmentSource().toUtf8();
    VRdisplayEngine vr("vr360");
    vr.initGeometry(&parent, sphere, vertex.constData(), fragment.constData());

    struct Case {
        float pitch, yaw;
    };
    for (const Case& c : {Case{0, 90}, Case{30, 45}, Case{-20, 120}, Case{10, -60}, Case{-45, 200}}) {
        const cv::Mat out = render(cv::Size(401, 201), GL_RGBA32F, GL_RGBA, GL_FLOAT, [&] {
            bindInputs({panorama});
            vr.draw(c.pitch, c.yaw, 0.75f);
        });
        const double p = tarsin::degreesToRadians(c.pitch), y = tarsin::degreesToRadians(c.yaw + 90);
        const cv::Vec3d centre =
            -cv::normalize(cv::Vec3d(std::cos(y) * std::cos(p), std::sin(p), std::sin(y) * std::cos(p)));
        const cv::Vec2d expected = sphereTexel(sphere, centre);
        const double s = expected[0], t = expected[1];
        const cv::Vec4f got = out.at<cv::Vec4f>(100, 200);
        EXPECT_NEAR(got[2], s, 0.003) << "pitch " << c.pitch << " yaw " << c.yaw;
        EXPECT_NEAR(got[1], t, 0.003) << "pitch " << c.pitch << " yaw " << c.yaw;
    }
}

// The mesh-driven stitch: lens 0 weighted by the mesh, each lens's gains
// always divided out; two lenses sampled from the two halves of the frame.
TEST_F(StagesTest, MeshStitchBlendsTheTwoLensPositionsWithTheirGains)
{
    const cv::Size size(64, 32);
    cv::Mat frame(size, CV_8UC3);
    frame.colRange(0, 32).setTo(cv::Scalar(200, 100, 40));
    frame.colRange(32, 64).setTo(cv::Scalar(40, 100, 200));
    // Full-target quad: lens 0 reads the left half, lens 1 the right half.
    Mesh mesh;
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, 1.0f}}) {
        const float s = (x + 1) / 2, t = (y + 1) / 2;
        mesh.vertices.insert(mesh.vertices.end(), {x, y, 0, s * 0.5f, t, 0.5f + s * 0.5f, t, 0.25f});
    }
    mesh.indices = {0, 1, 3, 1, 2, 3};
    struct Case {
        std::vector<LensColorParams> colours;
        cv::Vec3d expected;  // B, G, R
    };
    const Case cases[] = {
        {{}, {0.25 * 200 + 0.75 * 40, 100, 0.25 * 40 + 0.75 * 200}},
        {{lens(2, 1, 1), lens(1, 1, 1)}, {0.25 * 100 + 0.75 * 40, 0.25 * 50 + 0.75 * 100, 0.25 * 20 + 0.75 * 200}},
    };
    for (const Case& c : cases) {
        Stitch360Engine stitch;
        stitch.initGeometry(&parent, mesh, c.colours);
        QOpenGLTexture* input = upload(frame);
        cv::Mat out;
        const std::string printed = test_support::logOf([&] {
            out = render(size, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, [&] {
                bindInputs({input});
                stitch.draw();
            });
        });
        EXPECT_EQ(printed.find("rgb_gain0 = ") != std::string::npos, c.colours.size() == 2) << printed;
        const cv::Vec3b got = out.at<cv::Vec3b>(16, 16);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1.0) << c.colours.size();
    }
}

// The stitch pass keeps per-pixel lens positions in a map of its own between
// its grid and its sampling draw; the caller sees none of that: the picture
// lands in the caller's viewport wherever it sits, the same as in a target
// of the viewport's size, blending stays on, and the caller's framebuffer,
// active unit and the textures of units 5 and 6 are as they were. Two draws
// in a row give the same picture (nothing blends into the map).
TEST_F(StagesTest, StitchPassLeavesTheCallersStateAndFillsItsViewport)
{
    const cv::Size frameSize(256, 128);
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(frameSize.width, frameSize.height);
    rig.count = static_cast<int32_t>(rig.cameras.size());
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(rig, frameSize.width, frameSize.height));
    QOpenGLTexture* frame = upload(smoothImage(frameSize, 21));
    QOpenGLTexture* zero = upload(cv::Mat::zeros(4, 4, CV_32FC1));
    QOpenGLTexture* bystander = upload(cv::Mat::zeros(4, 4, CV_8UC1));
    Stitch360StabFlowEngine pass("Stitch360StabFlow");
    pass.initGeometry(&parent);
    pass.setStitcherParameters(rig, stitcher.equi_info_.bandProjector);

    // Targets are made and read back on unit 0: the inputs are bound after.
    const cv::Size size(96, 48);
    const cv::Mat alone = render(size, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, [&] {
        bindInputs({frame, zero, zero, zero, zero});
        pass.draw(cv::Matx33d::eye(), {});
    });
    ASSERT_GT(cv::countNonZero(alone.reshape(1)), 0);

    engine.ensureFbo(second, 128, 80, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
    gl.glActiveTexture(GL_TEXTURE5);
    engine.bindTexture(bystander);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bindAndClear(second);
        bindInputs({frame, zero, zero, zero, zero});
        gl.glViewport(20, 12, size.width, size.height);
        pass.draw(cv::Matx33d::eye(), {});
        EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
        GLint framebuffer = 0, active = 0, onFive = 0, onSix = -1;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        gl.glActiveTexture(GL_TEXTURE5);
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &onFive);
        gl.glActiveTexture(GL_TEXTURE6);
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &onSix);
        gl.glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(static_cast<GLuint>(framebuffer), second.fbo->handle());
        EXPECT_EQ(active, GL_TEXTURE0);
        EXPECT_EQ(static_cast<GLuint>(onFive), bystander->textureId());
        EXPECT_EQ(onSix, 0);
        const cv::Mat placed = engine.readFbo(second);
        EXPECT_EQ(maxDiff(placed(cv::Rect(20, 12, size.width, size.height)), alone), 0.0);
        cv::Mat outside = placed.clone();
        outside(cv::Rect(20, 12, size.width, size.height)).setTo(0);
        EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0);
    }
    gl.glDisable(GL_BLEND);
}
