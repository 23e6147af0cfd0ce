// Live mode end to end, as the live window wires it: the simulated camera's
// pictures and sound through the live reader service, the live view (Mesa
// under the suite's Xvfb) and the live writer into a private nginx or a
// file, checked as a viewer sees them (ffprobe). Then the failures as the
// window meets them: the server gone (2008), the camera's stream ended
// (1003), the read cancelled (1004), each ending with the services idle and
// none of their threads left once they are gone.

#include "app/ReaderLive.h"
#include "app/WriterServiceLive.h"
#include "tests/app/LiveHarness.h"
#include "tests/app/LiveMedia.h"
#include "tests/app/LiveProbe.h"
#include "tests/media/LocalRtmpServer.h"
#include "tests/media/WriterTestTools.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tests/support/GlogCapture.h"
#include "views/RenderEngineLive.h"
#include "views/WriterWidgetLive.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
namespace sim = tarsin::platform::sim;
using app_test::waitFor;
using writer_test::LocalRtmpServer;

namespace {

constexpr int kWidth = 640;  // the chosen output size
constexpr int kHeight = 320;
// Our own threads, as the kernel names them (15 characters at most).
const char* const kServiceThreads[] = {"ReaderLive",      "SourceReaderLive", "RenderWorkerLiv",
                                       "WriterWorkerLiv", "live output",      "rtmp sender"};

class LivePipelineTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        sim::SimulatedDevicesTest::SetUp();
        for (const char* name : kServiceThreads)
            ASSERT_TRUE(waitFor([&] { return app_test::threadsNamed(name) == 0; })) << name << " runs before the test";
        folder =
            fs::absolute("live_pipeline/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
        fs::remove_all(folder);
        fs::create_directories(folder);
        data = std::make_unique<app_test::PrivateDataFolder>();
        reader = std::make_unique<app_test::ReaderService>();
        render = std::make_unique<RenderEngineLive>();
        render->setLiveMode(true);
        render->resize(kWidth, kHeight);
        render->show();
        writer = std::make_unique<WriterWidgetLive>();
        writer->resize(160, 80);
        writer->show();
        ASSERT_TRUE(waitFor([&] { return render->service()->worker() != nullptr; })) << "the view's GL never ran";
        wire();
    }

    void TearDown() override
    {
        stopServices();
        data.reset();
        sim::SimulatedDevicesTest::TearDown();
    }

    // The services go as the program ends: none of their threads is left.
    void stopServices()
    {
        writer.reset();
        render.reset();
        reader.reset();
        // A thread that has ended leaves the process a moment later.
        for (const char* name : kServiceThreads)
            EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed(name) == 0; })) << name << " still runs";
    }

    // The live window's connections between the three services, and its part.
    void wire()
    {
        SourceReaderLive* s = reader->service;
        RenderEngineLive* r = render.get();
        WriterWidgetLive* w = writer.get();
        QObject::connect(s, &SourceReaderLive::updateStitcher, r, &RenderEngineLive::updateStitcher);
        QObject::connect(r, &RenderEngineLive::stitcherUpdated, s, &SourceReaderLive::stitcherUpdated);
        QObject::connect(s, &SourceReaderLive::previewFrame, r, &RenderEngineLive::previewFrame);
        QObject::connect(s, &SourceReaderLive::prepareOutput, w, &WriterWidgetLive::prepareOutput);
        QObject::connect(s, &SourceReaderLive::stitchFrame, r, &RenderEngineLive::stitchFrame);
        QObject::connect(w, &WriterWidgetLive::stitchingUpdated, s, &SourceReaderLive::stitchingUpdated);
        QObject::connect(r, &RenderEngineLive::writeFrame, w, &WriterWidgetLive::writeFrame);
        QObject::connect(r, &RenderEngineLive::encodeAudio, w, &WriterWidgetLive::encodeAudio);
        QObject::connect(r, &RenderEngineLive::stitchingFinished, w, &WriterWidgetLive::cancelStitching);
        QObject::connect(w, &WriterWidgetLive::cancelReaderStitching, s, &SourceReaderLive::cancelReaderStitching);
        QObject::connect(w, &WriterWidgetLive::cancelReaderStitching, r, &RenderEngineLive::cancelReaderStitching);

        QObject::connect(s, &SourceReaderLive::fileOpenSuccess, &window, [this](SourceInfo, int) { startPreview(); });
        QObject::connect(w, &WriterWidgetLive::readyToStitch, &window, [this](ServiceName) { readyToStitch(); });
        QObject::connect(w, &WriterWidgetLive::stitchingUpdated, &window, [this](long, long, long) { ++written; });
        QObject::connect(w, &WriterWidgetLive::stitchingStopped, &window, [this](ServiceName) { ++streamStops; });
        QObject::connect(s, &SourceReaderLive::continuousPreviewStopped, &window,
                         [this](ServiceName, bool) { ++previewStops; });
        QObject::connect(r, &RenderEngineLive::writeFrame, &window, [this](QSharedPointer<RenderJob> job) {
            if (job->result_format != AV_PIX_FMT_YUV420P)
                return;
            // The render engine's stitch of a camera frame that is no flash.
            if (cv::mean(job->result.rowRange(0, kHeight))[0] < 200) {
                stitched = job->result;
            } else {
                ++flashesWritten;
                lastFlashSeconds = job->frame->seconds;
            }
        });
        QObject::connect(r, &RenderEngineLive::encodeAudio, &window, [this](QSharedPointer<RenderJob> job) {
            soundHandedSeconds = std::max(soundHandedSeconds, job->frame->seconds);
        });
        const auto error = [this](ServiceName, int code, QString) { serviceError(code); };
        QObject::connect(s, &SourceReaderLive::serviceError, &window, error);
        QObject::connect(w, &WriterWidgetLive::serviceError, &window, error);
    }

    // --- the window's part
    void startPreview()
    {
        RenderConfig config;
        config.render_mode = RenderConfig::RENDER_360;
        config.decode_yuv = true;
        config.readback_i420 = true;
        config.output_kind = RenderConfig::OUTPUT_VIDEO;
        config.output_width = kWidth;
        config.output_height = kHeight;
        const pRenderJob job = makeRenderJobWithRange(config, tarsin::OrvicaMetadata(), 0, INT_MAX,
                                                      State::PREVIEW_CONTINUE, false, false, false, false);
        reader->post([=] { reader->service->startContinuousPreview(0, job); });
        render->startContinuousPreview(0, job);
    }

    void goLive(const std::string& target)
    {
        OutputInfo output;
        output.filePath = QString::fromStdString(target);
        output.outputType = 0;
        output.outputSize = QSize(kWidth, kHeight);
        output.bitRateMbps = 4;
        const pRenderJob job = makeRenderJobWithRange(RenderConfig(), tarsin::OrvicaMetadata(), 0, INT_MAX,
                                                      State::PREPARE_TO_STITCH, false, false, false, false);
        reader->post([=] { reader->service->prepareToStitch(0, job, output); });
        render->prepareToStitch(0, job, output);
    }

    void readyToStitch()
    {
        if (reader->service->workMode() != State::PREPARE_TO_STITCH ||
            writer->service()->workMode() != State::PREPARE_TO_STITCH)
            return;
        const pRenderJob job = makeRenderJobWithRange(RenderConfig(), tarsin::OrvicaMetadata(), 0, INT_MAX,
                                                      State::STITCHING, false, false, false, false);
        reader->post([=] { reader->service->startStitching(0, job); });
        render->startStitching(0, job);
    }

    void stopStreaming()
    {
        QMetaObject::invokeMethod(writer.get(), &WriterWidgetLive::cancelStitching, Qt::QueuedConnection);
        reader->post([this] { reader->service->cancelStitching(); });
        render->cancelStitching();
    }

    void stopPreview()
    {
        reader->post([this] { reader->service->cancelContinuousPreview(false); });
        render->cancelContinuousPreview(false);
    }

    void serviceError(int code)
    {
        errors.push_back(code);
        if (code >= 2006 && code <= 2008) {
            stopStreaming();
        } else if (code == 1003) {
            if (writer->service()->workMode() == State::STITCHING ||
                writer->service()->workMode() == State::CANCEL_STITCHING)
                stopStreaming();
            stopPreview();
        }
    }

    // The camera plugged in, probed and added as the live source; its
    // preview running.
    std::shared_ptr<sim::Camera> connectCamera()
    {
        sim::CameraConfig config;
        config.lensCalibration = live_media::calibrationText();
        config.mediaPath = live_media::cameraClip();
        config.realTime = true;
        config.loops = 0;  // until unplugged or ended
        auto camera = sim::plugCamera(config);
        std::vector<AudioDevice> audios;
        std::string serial, device;
        uint8_t mode = 0;
        EXPECT_TRUE(reader->service->getAudioDevices(audios, serial, device, mode));
        const QString url = QString::fromStdString("video=" + device + ":audio=" + camera->microphoneUniqueName());
        reader->service->setCameraAudio(false);
        reader->post([=] { reader->service->liveAdded(url, 0, true, mode); });
        EXPECT_TRUE(waitFor([&] { return render->service()->lastShownJob() != nullptr; })) << "no preview shown";
        return camera;
    }

    // Enough streamed to judge: two flashes, and the sound of the last one
    // handed to the writer too (sound reaches it on its own road, and may
    // come after the picture of its moment).
    bool enoughStreamed() const
    {
        return written >= 100 && flashesWritten >= 2 &&
               soundHandedSeconds >= lastFlashSeconds + live_media::flashPlan().beepSeconds;
    }

    // The reader and the renderer in `mode`, and the writer's outputs
    // opened or closed (a recording complete).
    bool servicesIdle(WorkMode mode) const
    {
        return reader->service->workMode() == mode && render->workMode() == mode && writer->service()->outputsSettled();
    }

    // What a viewer sees: a live recording (expectLiveRecording), every
    // flash within a frame of its beep, the middle picture the render
    // engine's stitch of the camera's picture.
    void expectRecording(const std::string& file)
    {
        std::vector<live_probe::Picture> pictures;
        ASSERT_NO_FATAL_FAILURE(live_probe::expectLiveRecording(file, kWidth, kHeight, &pictures));

        const auto flashes = live_probe::flashTimes(file);
        const auto beeps = live_probe::beepTimes(file);
        ASSERT_FALSE(flashes.empty());
        // Sound still queued when the output stops is not written: a flash in
        // the output's last moments may have lost its beep with it.
        const double soundEnd = live_probe::lastSoundTime(file);
        int judged = 0;
        for (double flash : flashes) {
            if (flash + live_media::flashPlan().beepSeconds > soundEnd)
                continue;
            ++judged;
            const auto nearest = std::min_element(beeps.begin(), beeps.end(), [&](double a, double b) {
                return std::abs(a - flash) < std::abs(b - flash);
            });
            ASSERT_NE(nearest, beeps.end());
            std::printf("flash at %.3f s, beep at %.3f s: %+.1f ms\n", flash, *nearest, (*nearest - flash) * 1000);
            EXPECT_NEAR(*nearest, flash, 1 / 30.0) << "flash at " << flash << " s";
        }
        EXPECT_GT(judged, 0) << "no flash before the sound's end at " << soundEnd << " s";

        ASSERT_FALSE(stitched.empty());
        cv::Mat reference;
        cv::cvtColor(stitched, reference, cv::COLOR_YUV2BGR_I420);
        size_t middle = pictures.size() / 2;
        while (middle < pictures.size() && std::any_of(flashes.begin(), flashes.end(), [&](double t) {
                   return std::abs(t - pictures[middle].time) < 0.05;
               }))
            ++middle;
        const std::string png = folder + "/middle.png";
        test_support::runProcess({"ffmpeg", "-v", "error", "-y", "-i", file, "-vf",
                                  "select=eq(n\\," + std::to_string(middle) + ")", "-frames:v", "1", png});
        const cv::Mat seen = cv::imread(png, cv::IMREAD_COLOR);
        ASSERT_EQ(seen.size(), reference.size());
        const double db = cv::PSNR(seen, reference);
        std::printf("middle picture %zu against the render engine's stitch: %.2f dB\n", middle, db);
        EXPECT_GT(db, 32.0);
    }

    std::string folder;
    std::unique_ptr<app_test::PrivateDataFolder> data;
    std::unique_ptr<app_test::ReaderService> reader;
    std::unique_ptr<RenderEngineLive> render;
    std::unique_ptr<WriterWidgetLive> writer;
    QObject window;
    std::vector<int> errors;
    int written = 0;
    int flashesWritten = 0;          // white pictures handed to the writer
    double lastFlashSeconds = 0;     // the camera's time of the last of them
    double soundHandedSeconds = -1;  // of the latest sound handed to the writer
    int streamStops = 0;
    int previewStops = 0;
    cv::Mat stitched;
};

}  // namespace

// A recording may start on a flash, when the pictures before it were dropped
// under load. Its first picture has none before it, so it is no flash the
// probe can time: the beep that started with it may have lost its start
// with the sound from before the first picture, which is not written.
TEST(LiveProbe, APictureBrightFromTheStartIsNoFlash)
{
    const std::string folder = fs::absolute("live_pipeline/probe").string();
    fs::create_directories(folder);
    const std::string clip = folder + "/flashes.mp4";
    // White at frames 0 and 15 of a grey second at 30 fps.
    const auto made = test_support::runProcess(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=gray:s=64x32:r=30:d=1", "-vf",
         "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n,0)+eq(n,15)'", "-pix_fmt", "yuv420p", clip},
        test_support::StandardError::kMerge);
    ASSERT_EQ(made.exitStatus, 0) << made.standardOutput;
    const std::vector<double> flashes = live_probe::flashTimes(clip);
    ASSERT_EQ(flashes.size(), 1u) << (flashes.empty() ? -1.0 : flashes[0]);
    EXPECT_NEAR(flashes[0], 0.5, 0.001);
}

// Frames flow reader -> render -> writer into the server: the stream it
// records is what was chosen, in step, and shows the stitched picture; the
// stream key appears in no log line.
TEST_F(LivePipelineTest, StreamsTheStitchedCameraToAnRtmpServer)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    const std::string key = "k3ySecretLive";
    test_support::GlogCapture log;
    testing::internal::CaptureStderr();
    const auto camera = connectCamera();
    goLive(server.url(key));
    // Until two flashes are in (a slow machine drops pictures, flashes too).
    const bool streamed = waitFor([&] { return enoughStreamed(); }, 600000);
    stopStreaming();
    const bool stopped = waitFor([&] { return streamStops == 1; });
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(streamed) << "the stream never got going";
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(waitFor([&] { return servicesIdle(State::PREVIEW_CONTINUE); }));
    EXPECT_EQ(writer->service()->workMode(), State::PREVIEW_CONTINUE);
    EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed("rtmp sender") == 0; }));
    stopPreview();
    EXPECT_TRUE(waitFor([&] { return previewStops == 1 && servicesIdle(State::PREVIEW); }));
    server.stop();

    EXPECT_EQ(errorOutput.find(key), std::string::npos) << "the stream key in the log";
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    expectRecording(server.recording(key));
}

// The same into a recorded file: a playable MP4 with the same checks.
TEST_F(LivePipelineTest, RecordsTheStitchedCameraToAFile)
{
    const std::string file = folder + "/recording.mp4";
    const auto camera = connectCamera();
    goLive(file);
    ASSERT_TRUE(waitFor([&] { return enoughStreamed(); }, 600000));
    stopStreaming();
    ASSERT_TRUE(waitFor([&] { return streamStops == 1; }));
    EXPECT_TRUE(errors.empty());
    stopPreview();
    EXPECT_TRUE(waitFor([&] { return previewStops == 1 && servicesIdle(State::PREVIEW); }));
    expectRecording(file);
}

// The server going away mid-stream: 2008; the window ends the streaming and
// the live preview goes on.
TEST_F(LivePipelineTest, AServerGoneMidStreamGives2008)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    const auto camera = connectCamera();
    goLive(server.url("gone"));
    ASSERT_TRUE(waitFor([&] { return written >= 30; }));
    server.stop(SIGKILL);
    ASSERT_TRUE(waitFor([&] { return std::count(errors.begin(), errors.end(), 2008) > 0; }));
    ASSERT_TRUE(waitFor([&] { return streamStops >= 1 && servicesIdle(State::PREVIEW_CONTINUE); }));
    EXPECT_EQ(writer->service()->workMode(), State::PREVIEW_CONTINUE);
    EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed("rtmp sender") == 0; }));
    stopPreview();
    EXPECT_TRUE(waitFor([&] { return previewStops == 1 && servicesIdle(State::PREVIEW); }));
}

// The camera's stream ending while it streams: 1003; the window ends the
// streaming and the preview, and the recording is whole.
TEST_F(LivePipelineTest, TheCamerasStreamEndingGives1003)
{
    const std::string file = folder + "/ended.mp4";
    const auto camera = connectCamera();
    goLive(file);
    ASSERT_TRUE(waitFor([&] { return written >= 30; }));
    camera->endStream();
    ASSERT_TRUE(waitFor([&] { return std::count(errors.begin(), errors.end(), 1003) > 0; }));
    // The reader's own end and the render engine's cancel of the preview
    // reach the reader service in either order, and each may report the
    // preview stopped: what counts is that it stopped and the services idle.
    ASSERT_TRUE(waitFor([&] { return streamStops == 1 && previewStops >= 1 && servicesIdle(State::PREVIEW); }));
    EXPECT_EQ(writer->service()->workMode(), State::PREVIEW_CONTINUE);
    EXPECT_EQ(errors, std::vector<int>{1003});
    EXPECT_GT(written, 0);
    EXPECT_EQ(writer_test::decodeErrors(file), "");
}

// Stopping the live preview while it streams cancels the read: 1004.
TEST_F(LivePipelineTest, CancellingTheReadGives1004)
{
    const std::string file = folder + "/cancelled.mp4";
    const auto camera = connectCamera();
    goLive(file);
    ASSERT_TRUE(waitFor([&] { return written >= 30; }));
    stopStreaming();
    stopPreview();
    // The reader service reports the preview stopped as soon as its reader
    // is idle, and passes the reader's 1004 on afterwards: both are waited for.
    ASSERT_TRUE(waitFor(
        [&] { return previewStops == 1 && streamStops == 1 && servicesIdle(State::PREVIEW) && !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{1004});
    EXPECT_EQ(writer_test::decodeErrors(file), "");
}
