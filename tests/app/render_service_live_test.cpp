// The live rendering service with its GL thread (Mesa under the suite's
// Xvfb): the work-mode gate of live mode, the routing of what comes back
// (streaming pictures to the writer, sound to the writer and the monitor,
// the end of a stream), the stitcher set-up and its answer, the preview
// icon, and the output's aspect.

#include "app/RenderService.h"
#include "app/RenderServiceLive.h"
#include "ReaderHarness.h"
#include "tests/support/GlogCapture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>

using app_test::waitFor;

namespace {

pRenderJob frameJob(WorkMode mode, int width, int height, bool picture = true)
{
    pRenderJob j(new RenderJob);
    j->work_mode = mode;
    j->config.output_width = width;
    j->config.output_height = height;
    j->config.output_kind = RenderConfig::OUTPUT_VIDEO;
    j->config.readback_i420 = true;
    j->end_index = INT_MAX;
    j->frame = tarsin::ffmpeg::AVData::create();
    j->frame->mediaType = AVMEDIA_TYPE_VIDEO;
    if (picture) {
        j->frame->width = 64;
        j->frame->height = 32;
        j->frame->pixelFormat = AV_PIX_FMT_BGR24;
        j->frame->planes[0] = cv::Mat(32, 64, CV_8UC3, cv::Scalar(40, 90, 200));
    }
    return j;
}

pRenderJob soundJob(WorkMode mode)
{
    pRenderJob j(new RenderJob);
    j->work_mode = mode;
    j->frame = tarsin::ffmpeg::AVData::create();
    j->frame->mediaType = AVMEDIA_TYPE_AUDIO;
    return j;
}

class RenderServiceLiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        service.liveMode = true;
        service.startWorker();
    }

    RenderServiceLive service;
};

}  // namespace

// In live mode the start requests are taken in any mode; frames are taken
// only in the modes they belong to.
TEST_F(RenderServiceLiveTest, LiveModeTakesRequestsInAnyModeAndFramesInTheirOwn)
{
    test_support::GlogCapture log;
    QSignalSpy written(&service, &RenderServiceLive::writeFrame);
    const pRenderJob request = frameJob(State::STITCHING, 64, 32, false);
    service.startStitching(0, request);
    EXPECT_EQ(service.workMode(), State::STITCHING);
    service.startContinuousPreview(0, request);
    EXPECT_EQ(service.workMode(), State::PREVIEW_CONTINUE);
    service.stitchFrame(frameJob(State::STITCHING, 64, 32));
    EXPECT_EQ(log.count("state = PREVIEW_CONTINUE, stitch job ignored"), 1);
    service.startContinuousPreview(0, nullptr);
    EXPECT_EQ(log.count("render job nullptr"), 1);

    service.liveMode = false;
    service.startStitching(0, request);
    EXPECT_EQ(log.count("state = PREVIEW_CONTINUE, stitch job ignored"), 2);
    EXPECT_EQ(service.workMode(), State::PREVIEW_CONTINUE);
    QCoreApplication::processEvents();
    EXPECT_EQ(written.count(), 0);
}

// Sound of a preview goes to the monitor at once, never to the GL thread;
// sound of a stream comes back from it in order and goes to the writer and
// the monitor.
TEST_F(RenderServiceLiveTest, SoundIsPlayedAndStreamedInOrder)
{
    QSignalSpy played(&service, &RenderServiceLive::previewAudioUpdated);
    QSignalSpy encoded(&service, &RenderServiceLive::encodeAudio);
    QSignalSpy written(&service, &RenderServiceLive::writeFrame);
    service.startContinuousPreview(0, frameJob(State::PREVIEW_CONTINUE, 64, 32, false));
    service.previewFrame(soundJob(State::PREVIEW_CONTINUE));
    EXPECT_EQ(played.count(), 1);
    EXPECT_EQ(service.worker()->queuedJobs(), 0);

    service.startStitching(0, frameJob(State::STITCHING, 64, 32, false));
    service.stitchFrame(frameJob(State::STITCHING, 64, 32));
    service.stitchFrame(soundJob(State::STITCHING));
    ASSERT_TRUE(waitFor([&] { return encoded.count() == 1; }));
    EXPECT_EQ(written.count(), 1);  // the picture came back before the sound
    EXPECT_EQ(played.count(), 2);
}

// A streaming job that comes back without a picture ends the stream.
TEST_F(RenderServiceLiveTest, AStreamingJobWithoutAPictureEndsTheStream)
{
    test_support::GlogCapture log;
    QSignalSpy finished(&service, &RenderServiceLive::stitchingFinished);
    QSignalSpy stopped(&service, &RenderServiceLive::stitchingStopped);
    QSignalSpy written(&service, &RenderServiceLive::writeFrame);
    service.startStitching(0, frameJob(State::STITCHING, 64, 32, false));
    service.stitchFrame(frameJob(State::STITCHING, 64, 32, false));
    EXPECT_EQ(log.count("stitch null, about to finish"), 0);  // it has a frame, with no picture in it
    pRenderJob empty = frameJob(State::STITCHING, 64, 32);
    empty->frame.reset();
    service.stitchFrame(empty);
    EXPECT_EQ(log.count("stitch null, about to finish"), 1);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(service.workMode(), State::PREVIEW_CONTINUE);
    EXPECT_EQ(log.count("stitching canceled from state STITCHING"), 1);
}

// The stitcher set-up is answered at once and asks for one preview icon;
// every picture shown goes to the view with its size.
TEST_F(RenderServiceLiveTest, StitcherUpdatePreviewIconAndDisplay)
{
    QSignalSpy updated(&service, &RenderServiceLive::stitcherUpdated);
    QSignalSpy icons(&service, &RenderServiceLive::previewUpdated);
    QSignalSpy displayed(&service, &RenderServiceLive::jobDisplayed);
    service.updateStitcher(tarsin::OrvicaMetadata(), 0);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).toInt(), 0);

    service.startContinuousPreview(0, frameJob(State::PREVIEW_CONTINUE, 64, 32, false));
    for (int k = 0; k < 2; ++k) {
        service.previewFrame(frameJob(State::PREVIEW_CONTINUE, 128, 32));
        ASSERT_TRUE(waitFor([&] { return displayed.count() == k + 1; }));
        EXPECT_EQ(displayed.at(k).at(1).toSize(), QSize(128, 32));
    }
    EXPECT_EQ(icons.count(), 1);
    service.resetPreviewIcon();
    service.updateStitcher(tarsin::OrvicaMetadata(), 0);
    service.previewFrame(frameJob(State::PREVIEW_CONTINUE, 128, 32));
    ASSERT_TRUE(waitFor([&] { return icons.count() == 2; }));

    int source = 0;
    service.worker()->shownBuffer(&source);
    EXPECT_EQ(source, 0);
    service.clearDisplay();
    service.worker()->shownBuffer(&source);
    EXPECT_EQ(source, -1);
}

// Without an X display the offscreen platform makes no GL context: the live
// service, as the editor's, says so and starts no worker. Run in a process of
// its own without a display, since this one has its GL.
TEST(RenderServiceWithoutGl, StartsNoWorkerLikeTheEditorsService)
{
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RenderServiceWithoutGl.StartsNoWorkerLikeTheEditorsService")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    RenderService editor;
    EXPECT_FALSE(editor.startWorker());
    EXPECT_EQ(editor.worker(), nullptr);
    RenderServiceLive live;
    live.liveMode = true;
    EXPECT_FALSE(live.startWorker());
    EXPECT_EQ(live.worker(), nullptr) << "a worker without a GL context";
}
