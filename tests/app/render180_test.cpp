// The 180° stereo chain of the render service: the generated side-by-side
// frame exported through the service in render mode 2 against the stereo
// stage driven directly on the same frame, the refocus passes with no
// target, and the output meshes built once for a run of frames.

#include "app/RenderService.h"
#include "ShapeEngine/Stereo180Engine.h"
#include "tools/RecordingFixtures.h"

#include "ReaderHarness.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace {

using app_test::waitFor;

constexpr int kFrameW = 1920, kFrameH = 960;  // the fixture's stereo frame
constexpr int kOutW = 960, kOutH = 480;       // small: Mesa runs the passes on the CPU

tarsin::OrvicaMetadata stereoMetadata()
{
    tarsin::OrvicaMetadata m;
    m.rigReady = true;
    m.rig.cameras = tarsin::fixtures::defaultCameras(kFrameW, kFrameH);
    m.rig.count = static_cast<int32_t>(m.rig.cameras.size());
    return m;
}

double psnr(const cv::Mat& a, const cv::Mat& b)
{
    return cv::PSNR(a, b);
}

double maxDiff(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_INF);
}

class Stereo180RenderServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = cv::imread(std::string(ORVICA_BINARY_DIR) + "/tests/orvica/stereo_frames/stereo.jpg", cv::IMREAD_COLOR);
        ASSERT_EQ(frame.size(), cv::Size(kFrameW, kFrameH));
        ASSERT_EQ(stereoMetadata().rig.count, 3);
        service.reset(new RenderService);
        ASSERT_TRUE(service->startWorker()) << "no GL context";
        QObject::connect(service.get(), &RenderService::writeFrame, [&](pRenderJob j) { written.push_back(j); });
        service->updateStitcher(stereoMetadata(), 0);
    }
    void TearDown() override
    {
        service.reset();
        QCoreApplication::processEvents();
    }

    pRenderJob stereoJob(int index, const cv::Mat& picture) const
    {
        pRenderJob j(new RenderJob);
        j->work_mode = State::STITCHING;
        j->config = config;
        j->current_index = index;
        j->end_index = 100;
        if (!picture.empty()) {
            j->frame = std::make_shared<tarsin::ffmpeg::AVData>();
            j->frame->planes[0] = picture.clone();
            j->frame->sourceIndex = 0;
            j->frame->frameIndex = index;
            j->frame->pixelFormat = 3;
        }
        return j;
    }

    // Exports the frame `count` times plus the end marker; the written pictures.
    std::vector<cv::Mat> exportFrame(int count)
    {
        QSignalSpy finished(service.get(), &RenderService::stitchingFinished);
        written.clear();
        for (int i = 0; i < count; ++i)
            service->stitchFrame(stereoJob(i, frame));
        service->stitchFrame(stereoJob(count, cv::Mat()));
        EXPECT_TRUE(waitFor([&] { return finished.count() > 0; }));
        std::vector<cv::Mat> results;
        for (const pRenderJob& j : written) {
            EXPECT_EQ(j->config.render_mode, 2) << "drawn by the 180 chain, not raw";
            results.push_back(j->result);
        }
        EXPECT_EQ(results.size(), static_cast<size_t>(count));
        return results;
    }

    // The stereo stage on its own, in a context of the test's: the frame
    // warped by a stitcher set up as the render service sets one up.
    cv::Mat directWarp()
    {
        QOpenGLContext context;
        context.setFormat(engineSurfaceFormat());
        EXPECT_TRUE(context.create());
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        EXPECT_TRUE(context.makeCurrent(&surface));
        const tarsin::OrvicaMetadata m = stereoMetadata();
        auto stitcher = QSharedPointer<OrvicaStitcher>::create();
        stitcher->init180(m.rig, kFrameW, kFrameH, 1024, 1024);
        float fov = 0;
        stitcher->createEquirectOutputMesh(cv::Matx33d::eye(), kOutW, kOutH, 0, 0, fov);
        cv::Mat warped;
        {
            QObject parent;
            Stereo180Engine stage("stereo180");
            FrameBuffer source;
            stage.ensureFbo(source, kFrameW, kFrameH, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);
            QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
            gl->glBindTexture(GL_TEXTURE_2D, source.fbo->texture());
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameW, kFrameH, GL_BGR, GL_UNSIGNED_BYTE, frame.data);
            Stereo180Config c;
            c.outputWidth = kOutW;
            c.outputHeight = kOutH;
            cv::Mat depth;
            stage.prepare(&parent, stitcher, c);
            stage.warpStereo(source, depth, c, false);
            warped = stage.readFbo(stage.outputColour());
            delete source.fbo;
        }
        context.doneCurrent();
        return warped;
    }

    cv::Mat frame;
    RenderConfig config = [] {
        RenderConfig c;
        c.render_mode = 2;
        c.projection = 3;
        c.output_width = kOutW;
        c.output_height = kOutH;
        c.output_kind = 0;
        c.readback_i420 = false;
        return c;
    }();
    std::unique_ptr<RenderService> service;
    std::vector<pRenderJob> written;
};

// Equirectangular side by side: the service's picture is the stage's own
// warp (the border pass only touches the rims the mask already blacks out);
// the refocus passes with no target copy it within rounding; a run of frames
// with the same view builds the output meshes once, a new view once more.
TEST_F(Stereo180RenderServiceTest, ChainDrawsTheStereoStageOutput)
{
    const cv::Mat expected = directWarp();
    ASSERT_EQ(expected.size(), cv::Size(kOutW, kOutH));

    const std::vector<cv::Mat> plain = exportFrame(3);
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(plain[0].size(), expected.size());
    const double warpPsnr = psnr(plain[0], expected);
    EXPECT_GT(warpPsnr, 40.0);
    EXPECT_EQ(maxDiff(plain[2], plain[0]), 0.0) << "the same frame gives the same picture";
    EXPECT_EQ(service->worker()->outputMeshBuilds(), 1);
    ASSERT_TRUE(service->stereoEngine());

    config.depth_on = true;
    config.refocus_apply = true;
    config.refocus_target = -1;
    const std::vector<cv::Mat> refocused = exportFrame(2);
    ASSERT_EQ(refocused.size(), 2u);
    const double refocusDiff = maxDiff(refocused[1], plain[0]);
    EXPECT_LE(refocusDiff, 1.0);
    EXPECT_EQ(service->worker()->outputMeshBuilds(), 1) << "refocus does not touch the output meshes";

    config.depth_on = false;
    config.refocus_apply = false;
    config.pitch = 0.3f;
    const std::vector<cv::Mat> turned = exportFrame(2);
    EXPECT_EQ(service->worker()->outputMeshBuilds(), 2) << "a new view angle builds the meshes once";

    std::printf(
        "180 chain against the stage: %.2f dB; refocus without target: largest difference %.0f; "
        "output mesh builds for 7 frames of 2 views: %d\n",
        warpPsnr, refocusDiff, service->worker()->outputMeshBuilds());
    RecordProperty("stereo180_chain_psnr_db", std::to_string(warpPsnr));
}

}  // namespace
