// The render service as the window and the export tool use it, without any
// widget: its worker thread renders the jobs queued to it in a GL context of
// its own (Mesa under the suite's Xvfb), export frames read back as I420,
// previews as thumbnails; stale previews dropped, back-pressure holding a
// finished frame, export frames handed into a full writer queue let go by a
// cancel or a writer failure, and sources whose stitcher cannot stitch drawn
// raw.

#include "app/RenderService.h"
#include "app/AppMetaTypes.h"
#include "app/WriterWorker.h"
#include "orvica/StitcherMeshes.h"

#include "../orvica/stitch_test_support.h"
#include "ReaderHarness.h"
#include "base/angles.h"
#include "tests/support/Bt601.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <future>
#include <thread>

namespace {

using app_test::waitFor;

constexpr int kFrameW = 960, kFrameH = 480;  // the dual-lens frame
constexpr int kOutW = 480, kOutH = 240;      // small: Mesa runs the passes on the CPU

// Smooth content: chroma subsampling of neighbouring pixels then agrees
// whichever way the 2 x 2 blocks are taken.
cv::Mat smoothFrame(int seed)
{
    cv::Mat frame(kFrameH, kFrameW, CV_8UC3);
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            frame.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(128 + 100 * std::sin(x / 97.0 + seed)),
                          cv::saturate_cast<uchar>(128 + 100 * std::cos(y / 71.0 - seed)),
                          cv::saturate_cast<uchar>(128 + 90 * std::sin((x + y) / 131.0 + 2 * seed)));
    return frame;
}

// BGR -> I420 on the CPU as encoders expect it: BT.601 video range, each
// chroma sample from the mean of its 2 x 2 block.
cv::Mat cpuI420(const cv::Mat& bgr)
{
    const int w = bgr.cols, h = bgr.rows;
    cv::Mat out(h * 3 / 2, w, CV_8UC1);
    cv::Mat f, mean;
    bgr.convertTo(f, CV_64FC3, 1 / 255.0);
    cv::resize(f, mean, bgr.size() / 2, 0, 0, cv::INTER_AREA);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const cv::Vec3d p = f.at<cv::Vec3d>(r, c);
            out.at<uchar>(r, c) = cv::saturate_cast<uchar>(test_support::bt601::rgbToYuv({p[2], p[1], p[0]})[0] * 255);
        }
    uchar* u = out.data + w * h;
    uchar* v = u + w * h / 4;
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            const cv::Vec3d p = mean.at<cv::Vec3d>(r, c);
            const cv::Vec3d yuv = test_support::bt601::rgbToYuv({p[2], p[1], p[0]}) * 255;
            *u++ = cv::saturate_cast<uchar>(yuv[1]);
            *v++ = cv::saturate_cast<uchar>(yuv[2]);
        }
    return out;
}

tarsin::OrvicaMetadata threeLensMetadata()
{
    tarsin::OrvicaMetadata m;
    m.rigReady = true;
    m.rig = orvica_test::cameraRig(kFrameW, kFrameH);
    return m;
}

pRenderJob job(WorkMode mode, int renderMode, int sourceIndex, const cv::Mat& picture, bool i420 = true, int index = 0)
{
    pRenderJob j(new RenderJob);
    j->work_mode = mode;
    j->config.render_mode = renderMode;
    j->config.output_width = kOutW;
    j->config.output_height = kOutH;
    j->config.output_kind = 0;
    j->config.readback_i420 = i420;
    j->current_index = index;
    j->end_index = 100;
    if (!picture.empty()) {
        j->frame = std::make_shared<tarsin::ffmpeg::AVData>();
        j->frame->planes[0] = picture.clone();
        j->frame->sourceIndex = sourceIndex;
        j->frame->frameIndex = index;
        j->frame->pixelFormat = 3;
    }
    return j;
}

class RenderServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.reset(new RenderService);
        ASSERT_TRUE(service->startWorker()) << "no GL context";
        QObject::connect(service.get(), &RenderService::writeFrame, [&](pRenderJob j) { written.push_back(j); });
        // Delivered on this thread, as the service gets them.
        QObject::connect(service->worker(), &RenderWorker::workerJobRendered, service.get(),
                         [&](pRenderJob j, QSize) { rendered.push_back(j); });
    }
    void TearDown() override
    {
        service.reset();
        QCoreApplication::processEvents();
    }

    // Export of the frames plus the end marker; the written results in order.
    std::vector<cv::Mat> exportFrames(const std::vector<cv::Mat>& frames, int renderMode, bool i420, int source)
    {
        QSignalSpy finished(service.get(), &RenderService::stitchingFinished);
        QSignalSpy stopped(service.get(), &RenderService::stitchingStopped);
        written.clear();
        for (size_t i = 0; i < frames.size(); ++i)
            service->stitchFrame(job(State::STITCHING, renderMode, source, frames[i], i420, static_cast<int>(i)));
        service->stitchFrame(job(State::STITCHING, renderMode, 0, cv::Mat()));
        EXPECT_TRUE(waitFor([&] { return finished.count() > 0; }));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(written.size(), frames.size()) << "every frame written before the end";
        EXPECT_EQ(service->workMode(), State::PREVIEW);
        std::vector<cv::Mat> results;
        for (const pRenderJob& j : written)
            results.push_back(j->result);
        return results;
    }

    std::unique_ptr<RenderService> service;
    std::vector<pRenderJob> written;
    std::vector<pRenderJob> rendered;
};

// The same three frames exported twice, read back as BGR and as I420: the
// I420 pictures are the CPU's BGR -> I420 of the stitched frames.
TEST_F(RenderServiceTest, ExportFramesReachTheWriterAsI420OfTheStitchedFrame)
{
    QSignalSpy updated(service.get(), &RenderService::stitcherUpdated);
    // Two sources of one recording: each export starts with its own flow
    // history, so both stitch the frames alike.
    service->updateStitcher(threeLensMetadata(), 0);
    service->updateStitcher(threeLensMetadata(), 1);
    ASSERT_EQ(updated.count(), 2);

    const std::vector<cv::Mat> frames = {smoothFrame(0), smoothFrame(1), smoothFrame(2)};
    for (int renderMode : {0, 1}) {
        SCOPED_TRACE(renderMode == 0 ? "raw" : "360");
        const std::vector<cv::Mat> bgr = exportFrames(frames, renderMode, false, 0);
        const std::vector<cv::Mat> i420 = exportFrames(frames, renderMode, true, 1);
        ASSERT_EQ(bgr.size(), 3u);
        ASSERT_EQ(i420.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(bgr[i].size(), cv::Size(kOutW, kOutH));
            ASSERT_EQ(i420[i].size(), cv::Size(kOutW, kOutH * 3 / 2)) << "Y, then U and V below it";
            const cv::Mat expected = cpuI420(bgr[i]);
            cv::Mat diff;
            cv::absdiff(expected, i420[i], diff);
            double maxDiff = 0;
            cv::minMaxLoc(diff, nullptr, &maxDiff);
            std::printf("frame %zu: largest I420 difference %.0f levels, mean %.3f\n", i, maxDiff, cv::mean(diff)[0]);
            EXPECT_LE(maxDiff, 2.0);
        }
        if (renderMode == 1) {
            // The stitched panorama is not the frame squeezed: the raw copy
            // of the first frame differs from it.
            cv::Mat raw;
            cv::resize(frames[0], raw, cv::Size(kOutW, kOutH), 0, 0, cv::INTER_AREA);
            EXPECT_LT(orvica_test::psnr(raw, bgr[0]), 20.0);
        } else {
            cv::Mat raw;
            cv::resize(frames[0], raw, cv::Size(kOutW, kOutH), 0, 0, cv::INTER_AREA);
            EXPECT_GT(orvica_test::psnr(raw, bgr[0]), 30.0) << "the raw chain fits the frame to the output";
        }
    }
}

// A planar frame (Y, U, V as the decoder hands them out with decode_yuv) is
// converted on the GPU: its export matches that of the same picture
// converted to BGR on the CPU.
TEST_F(RenderServiceTest, PlanarFramesAreConvertedLikeBgrOnes)
{
    cv::Mat i420;
    cv::cvtColor(smoothFrame(4), i420, cv::COLOR_BGR2YUV_I420);
    cv::Mat bgr;
    cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
    pRenderJob planar = job(State::STITCHING, 0, 0, cv::Mat(), false);
    planar->frame = std::make_shared<tarsin::ffmpeg::AVData>();
    planar->frame->planes[0] = i420.rowRange(0, kFrameH).clone();
    planar->frame->planes[1] = cv::Mat(kFrameH / 2, kFrameW / 2, CV_8UC1, i420.data + kFrameW * kFrameH).clone();
    planar->frame->planes[2] =
        cv::Mat(kFrameH / 2, kFrameW / 2, CV_8UC1, i420.data + kFrameW * kFrameH * 5 / 4).clone();
    planar->frame->pixelFormat = 0;  // 4:2:0, video range
    const pRenderJob packed = job(State::STITCHING, 0, 0, bgr, false);
    for (const pRenderJob& j : {planar, packed})
        service->stitchFrame(j);
    ASSERT_TRUE(waitFor([&] { return written.size() == 2; }));
    const double same = orvica_test::psnr(planar->result, packed->result);
    std::printf("planar vs BGR frame: %.2f dB\n", same);
    EXPECT_GT(same, 40.0);
}

// A view reads the display front buffer on its own thread while the worker
// renders 360 frames and swaps its display buffers: the buffer is read and
// swapped under the display lock (a ThreadSanitizer build reports the swap
// against a read without it), and after the export there is a front buffer
// of the output's size to draw.
TEST_F(RenderServiceTest, TheDisplayFrontIsReadUnderTheDisplayLock)
{
    service->updateStitcher(threeLensMetadata(), 0);
    QSignalSpy finished(service.get(), &RenderService::stitchingFinished);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    RenderWorker* worker = service->worker();
    std::thread viewer([&] {
        while (!stop.load() || reads.load() == 0) {
            worker->withDisplayFront([&](const FrameBuffer& front) {
                if (front.fbo && front.size == QSize(kOutW, kOutH))
                    ++reads;
            });
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 4; ++i)
        service->stitchFrame(job(State::STITCHING, 1, 0, smoothFrame(i), true, i));
    service->stitchFrame(job(State::STITCHING, 1, 0, cv::Mat()));
    EXPECT_TRUE(waitFor([&] { return finished.count() > 0; }));
    stop = true;
    viewer.join();
    EXPECT_EQ(written.size(), 4u);
    std::printf("%d reads of the display front buffer during the export\n", reads.load());
}

// While the writer asks to stop, a finished frame is held; three previews
// queued meanwhile render only the newest once the flag clears. The GUI
// thread's stitcher set-up does not wait for the held frame.
TEST_F(RenderServiceTest, BackPressureHoldsAFrameAndStalePreviewsAreDropped)
{
    service->renderEngineStop(true);
    const pRenderJob held = job(State::PREVIEW, 0, 0, smoothFrame(0), false, 0);
    service->previewFrame(held);
    // Finished and held: the worker waits before handing it back, so nothing
    // can have come back while the flag is set.
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame(); }));
    EXPECT_EQ(service->worker()->currentJob(), held);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rendered.empty());

    // A stitcher set-up from the GUI thread during the hold returns.
    std::future<void> setUp =
        std::async(std::launch::async, [&] { service->worker()->updateStitcher(threeLensMetadata(), 0); });
    ASSERT_EQ(setUp.wait_for(std::chrono::seconds(120)), std::future_status::ready)
        << "the stitcher set-up waits for the writer";

    std::vector<pRenderJob> previews;
    for (int i = 1; i <= 3; ++i) {
        previews.push_back(job(State::PREVIEW, 0, 0, smoothFrame(i), false, i));
        service->previewFrame(previews.back());
    }
    ASSERT_EQ(service->worker()->queuedJobs(), 3);
    service->renderEngineStop(false);
    ASSERT_TRUE(waitFor([&] { return rendered.size() >= 2 && service->worker()->queuedJobs() == 0; }));
    // The stale previews were dropped: nothing more is rendered.
    ASSERT_TRUE(waitFor([&] { return service->worker()->isIdle(); }));
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered[0], held);
    EXPECT_EQ(rendered[1], previews.back());
    EXPECT_EQ(rendered[1]->result.size(), cv::Size(480, 240)) << "a 480-wide thumbnail";
}

// Cancelling an export while back-pressure holds its frame returns at once
// and the held frame never reaches the writer.
TEST_F(RenderServiceTest, CancelDropsAHeldExportFrame)
{
    QSignalSpy stopped(service.get(), &RenderService::stitchingStopped);
    service->renderEngineStop(true);
    const pRenderJob held = job(State::STITCHING, 0, 0, smoothFrame(5), true);
    service->stitchFrame(held);
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame(); }));
    EXPECT_EQ(service->worker()->currentJob(), held);
    service->cancelStitching();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(service->workMode(), State::PREVIEW);
    // A preview queued behind it comes back once the worker has moved on.
    const pRenderJob next = job(State::PREVIEW, 0, 0, smoothFrame(6), false);
    service->previewFrame(next);
    ASSERT_TRUE(waitFor([&] { return !rendered.empty() && rendered.back() == next; }));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(rendered.size(), 1u) << "the held frame is not handed back";
}

// An export frame packed as I420 is read back once the next frame has been
// drawn; whatever follows the last frame, every frame reaches the writer
// once, in order, with its own picture, before the end: the end marker
// queued right behind it (the last frame still packed when the marker
// comes) or arriving after the worker has gone idle.
TEST_F(RenderServiceTest, EveryExportFrameIsWrittenOnceInOrderBeforeTheEnd)
{
    constexpr int kFrames = 4;
    std::vector<int> writtenWhenFinished;
    QObject::connect(service.get(), &RenderService::stitchingFinished, service.get(),
                     [&] { writtenWhenFinished.push_back(static_cast<int>(written.size())); });
    for (const bool endQueuedBehind : {true, false}) {
        SCOPED_TRACE(endQueuedBehind ? "end queued behind the last frame" : "end after the worker went idle");
        QSignalSpy finished(service.get(), &RenderService::stitchingFinished);
        written.clear();
        std::vector<pRenderJob> frames;
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(job(State::STITCHING, 0, 0, smoothFrame(i), true, i));
        writtenWhenFinished.clear();
        if (endQueuedBehind) {
            // The first frame held by back-pressure while the rest and the
            // end marker queue up behind it.
            service->renderEngineStop(true);
            service->stitchFrame(frames[0]);
            ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame(); }));
            for (int i = 1; i < kFrames; ++i)
                service->stitchFrame(frames[i]);
            service->stitchFrame(job(State::STITCHING, 0, 0, cv::Mat()));
            service->renderEngineStop(false);
        } else {
            for (const pRenderJob& j : frames)
                service->stitchFrame(j);
            ASSERT_TRUE(waitFor([&] { return written.size() == kFrames && service->worker()->isIdle(); }));
            service->stitchFrame(job(State::STITCHING, 0, 0, cv::Mat()));
        }
        ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(writtenWhenFinished, std::vector<int>{kFrames}) << "every frame written before the end";
        ASSERT_EQ(written.size(), frames.size());
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(written[i], frames[i]) << "frame " << i;
            EXPECT_EQ(written[i]->result.size(), cv::Size(kOutW, kOutH * 3 / 2)) << "frame " << i;
        }
        // Each frame's own picture, not its neighbour's buffer.
        for (int i = 1; i < kFrames; ++i)
            EXPECT_GT(cv::norm(written[i]->result, written[i - 1]->result, cv::NORM_INF), 20.0) << "frame " << i;
    }
}

// The end of an export is its end marker, the job that carries no frame.
// The picture of a frame handed back is no sign of it: the writer's thread
// holds the same job and may be replacing that picture when the window looks.
// A frame that reads as without a picture is progress; only the marker ends.
TEST_F(RenderServiceTest, OnlyTheEndMarkerEndsAnExport)
{
    QSignalSpy finished(service.get(), &RenderService::stitchingFinished);
    QSignalSpy stopped(service.get(), &RenderService::stitchingStopped);
    service->state().changeWorkMode(State::STITCHING);
    const pRenderJob frame = job(State::STITCHING, 0, 0, smoothFrame(0), true, 7);
    ASSERT_TRUE(frame->result.empty()) << "as a picture being replaced reads";
    service->workerJobRendered(frame, QSize());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(stopped.count(), 0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.front(), frame);
    EXPECT_EQ(service->workMode(), State::STITCHING);

    service->workerJobRendered(job(State::STITCHING, 0, 0, cv::Mat()), QSize());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(service->workMode(), State::PREVIEW);
}

// Cancelling an export while one frame is held and the next may wait in its
// packing target: neither reaches the writer, nor do the queued ones.
TEST_F(RenderServiceTest, CancelDropsEveryExportFrameNotYetHandedBack)
{
    service->renderEngineStop(true);
    for (int i = 0; i < 4; ++i)
        service->stitchFrame(job(State::STITCHING, 0, 0, smoothFrame(i), true, i));
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame(); }));
    service->cancelStitching();
    const pRenderJob next = job(State::PREVIEW, 0, 0, smoothFrame(6), false);
    service->previewFrame(next);
    ASSERT_TRUE(waitFor([&] { return !rendered.empty() && rendered.back() == next; }));
    ASSERT_TRUE(waitFor([&] { return service->worker()->isIdle(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(rendered.size(), 1u) << "only the preview comes back";
}

// The reader sends frames from its own thread: those it sent before it saw a
// cancel arrive after the service's, whether or not a frame of that export
// came before the cancel. They are dropped, and the service stays in
// PREVIEW, where the window waits for it to end the run; the next export,
// asked for after the cancel, is taken whole.
TEST_F(RenderServiceTest, AFrameOfACancelledExportArrivingLateIsDropped)
{
    const auto newExport = [] {
        return makeRenderJob(RenderConfig(), {}, 0, State::STITCHING, false, false, false, false)->request_order;
    };
    const auto exportFrame = [](uint64_t request, int index) {
        pRenderJob frame = job(State::STITCHING, 0, 0, smoothFrame(index), true, index);
        frame->request_order = request;
        return frame;
    };
    const auto settle = [&] {
        ASSERT_TRUE(waitFor([&] { return service->worker()->isIdle(); }));
        QCoreApplication::processEvents();
    };
    for (const bool frameBeforeCancel : {true, false}) {
        SCOPED_TRACE(frameBeforeCancel ? "a frame came before the cancel" : "none came before the cancel");
        const uint64_t cancelled = newExport();
        if (frameBeforeCancel)
            service->stitchFrame(exportFrame(cancelled, 0));
        service->cancelStitching();
        ASSERT_NO_FATAL_FAILURE(settle());
        rendered.clear();
        written.clear();
        service->stitchFrame(exportFrame(cancelled, 1));
        EXPECT_EQ(service->workMode(), State::PREVIEW);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(rendered.empty()) << "the late frame is not rendered";
        EXPECT_TRUE(written.empty());

        const pRenderJob next = exportFrame(newExport(), 0);
        service->stitchFrame(next);
        EXPECT_EQ(service->workMode(), State::STITCHING);
        ASSERT_TRUE(waitFor([&] { return written.size() == 1u; }));
        EXPECT_EQ(written.front(), next);
        service->cancelStitching();
        ASSERT_NO_FATAL_FAILURE(settle());
    }
}

// The writer's queue full (its thread takes nothing) and the render thread
// waiting to hand over the next frame: a cancel returns, the waiting frame
// and those behind it are dropped, only the frames handed over before the
// cancel are in the writer's queue, and the worker goes on to a preview.
TEST_F(RenderServiceTest, ACancelLetsGoOfARenderThreadWaitingForAFullWriterQueue)
{
    WriterWorker writer;  // not started: takes nothing
    writer.acceptFrames();
    service->worker()->setWriterJobs(writer.jobQueue());
    constexpr int kFull = static_cast<int>(WriterWorker::kHandOverFrames);
    std::vector<pRenderJob> frames;
    for (int i = 0; i < kFull + 3; ++i) {
        frames.push_back(job(State::STITCHING, 0, 0, smoothFrame(i), false, i));
        service->stitchFrame(frames.back());
    }
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame() && writer.jobCount() == kFull; }));
    service->cancelStitching();
    const pRenderJob next = job(State::PREVIEW, 0, 0, smoothFrame(9), false);
    service->previewFrame(next);
    ASSERT_TRUE(waitFor([&] { return !rendered.empty() && rendered.back() == next; }));
    ASSERT_TRUE(waitFor([&] { return service->worker()->isIdle(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(service->worker()->holdsFrame());
    ASSERT_EQ(writer.jobCount(), kFull) << "nothing handed over after the cancel";
    for (int i = 0; i < kFull; ++i)
        EXPECT_EQ(writer.jobQueue()->pop().value_or(nullptr), frames[i]) << "frame " << i;
    EXPECT_EQ(written.size(), static_cast<size_t>(kFull)) << "the progress of the frames handed over";
}

// The render thread waiting for a full writer queue whose writer then fails
// on its first frame (it has no video writer): the failure drops what waits
// and refuses what follows, the render thread goes on, and the export runs
// to its end, where the writer reports the failure; nothing is written
// after it.
TEST_F(RenderServiceTest, AWriterFailureLetsGoOfARenderThreadWaitingForAFullWriterQueue)
{
    WriterWorker writer;
    OutputInfo info;
    info.outputType = RenderConfig::OUTPUT_VIDEO;
    writer.setOutputInfo(info);
    writer.acceptFrames();
    service->worker()->setWriterJobs(writer.jobQueue());
    QSignalSpy finished(service.get(), &RenderService::stitchingFinished);
    constexpr int kFull = static_cast<int>(WriterWorker::kHandOverFrames);
    constexpr int kFrames = kFull + 3;
    for (int i = 0; i < kFrames; ++i)
        service->stitchFrame(job(State::STITCHING, 0, 0, smoothFrame(i), false, i));
    service->stitchFrame(job(State::STITCHING, 0, 0, cv::Mat()));
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame() && writer.jobCount() == kFull; }));
    writer.start();
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    ASSERT_TRUE(writer.waitUntilIdle(std::chrono::seconds(120)));
    EXPECT_FALSE(writer.failure().isEmpty());
    EXPECT_EQ(writer.finishedJobs(), 1) << "nothing written after the failure";
    EXPECT_EQ(writer.jobCount(), 0);
    EXPECT_EQ(written.size(), static_cast<size_t>(kFrames)) << "every frame counted to the end";
}

// A preview of a source the display does not show (a thumbnail, or one read
// after the user picked another source) comes back with its thumbnail but
// does not become the view's job, whose settings the view's mouse handling
// reads.
TEST_F(RenderServiceTest, AnotherSourcesPreviewDoesNotBecomeTheViewsJob)
{
    QSignalSpy thumbnails(service.get(), &RenderService::previewUpdated);
    service->setDisplaySource(1);
    const auto drawn = [&](const pRenderJob& preview) {
        service->previewFrame(preview);
        return waitFor([&] { return std::find(rendered.begin(), rendered.end(), preview) != rendered.end(); });
    };
    const auto viewsSource = [&] {
        const pRenderJob current = service->currentJob();
        return current && current->frame ? current->frame->sourceIndex : -1;
    };
    ASSERT_TRUE(drawn(job(State::PREVIEW, 0, 1, smoothFrame(0))));
    EXPECT_EQ(viewsSource(), 1);
    ASSERT_TRUE(drawn(job(State::PREVIEW, 0, 0, smoothFrame(1))));
    EXPECT_EQ(viewsSource(), 1);
    ASSERT_EQ(thumbnails.count(), 2);
    EXPECT_EQ(thumbnails.at(1).at(0).toInt(), 0);
}

// The window asks for another frame's preview through the reader's thread
// and for a view-only redraw (a drag of the view) straight from the GUI
// thread. A preview asked for before a redraw but arriving after it is
// drawn with the redraw's settings; one asked for after it with its own.
TEST_F(RenderServiceTest, APreviewAskedForBeforeAViewRedrawIsDrawnWithTheRedrawsView)
{
    service->updateStitcher(threeLensMetadata(), 0);
    const pRenderJob settings = job(State::PREVIEW, 1, 0, cv::Mat(), false);
    const auto request = [&](float yaw, bool viewOnly) {
        RenderConfig config = settings->config;
        config.yaw = yaw;
        return makeRenderJobWithRange(config, threeLensMetadata(), 0, 100, State::PREVIEW, viewOnly, false, false,
                                      false);
    };
    const auto frame = [](int index) {
        auto frame = std::make_shared<tarsin::ffmpeg::AVData>();
        frame->planes[0] = smoothFrame(index);
        frame->sourceIndex = 0;
        frame->frameIndex = index;
        frame->pixelFormat = 3;
        return frame;
    };
    // What the reader hands the service.
    const auto frameOf = [&](const pRenderJob& request, int index) { return makeFrameJob(request, frame(index)); };
    // A redraw goes as it is, its frame standing in for the one the worker holds.
    const auto redraw = [&](const pRenderJob& request) {
        request->frame = frame(0);
        return request;
    };
    const auto drawn = [&](const pRenderJob& frameJob) {
        const size_t before = rendered.size();
        service->previewFrame(frameJob);
        EXPECT_TRUE(waitFor([&] { return rendered.size() > before && service->worker()->isIdle(); }));
        return rendered.back();
    };

    ASSERT_EQ(drawn(frameOf(request(0, false), 0))->config.yaw, 0);
    const pRenderJob seek = request(0, false);
    const pRenderJob drag = request(90, true);
    EXPECT_EQ(drawn(redraw(drag))->config.yaw, 90);
    const pRenderJob late = drawn(frameOf(seek, 1));
    EXPECT_EQ(late->absoluteIndex(), 1);
    EXPECT_EQ(late->config.yaw, 90) << "the view jumped back";
    EXPECT_EQ(seek->config.yaw, 0) << "the reader's request was changed";
    EXPECT_EQ(drawn(frameOf(request(45, false), 2))->config.yaw, 45);
}

// The last frame of a continuous preview is never skipped.
TEST_F(RenderServiceTest, LastFrameOfAContinuousPreviewIsRendered)
{
    service->renderEngineStop(true);
    const pRenderJob first = job(State::PREVIEW_CONTINUE, 0, 0, smoothFrame(0), false, 98);
    service->previewFrame(first);
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame(); }));
    EXPECT_EQ(service->worker()->currentJob(), first);
    const pRenderJob last = job(State::PREVIEW_CONTINUE, 0, 0, smoothFrame(1), false, 100);
    const pRenderJob after = job(State::PREVIEW_CONTINUE, 0, 0, smoothFrame(2), false, 99);
    service->previewFrame(last);
    service->previewFrame(after);
    service->renderEngineStop(false);
    ASSERT_TRUE(waitFor([&] { return rendered.size() >= 3; }));
    EXPECT_EQ(rendered[1], last);
    EXPECT_EQ(rendered[2], after);
}

// A playback whose input ends before the range does (frames dropped while
// the machine was slow, or fewer frames than the header counts) still shows
// the last frame read: only a newer frame makes one stale, not the end.
TEST_F(RenderServiceTest, AContinuousPreviewEndsOnTheLastFrameRead)
{
    service->state().changeWorkMode(State::PREVIEW_CONTINUE);
    QSignalSpy positions(service.get(), &RenderService::updateSeekBarPosition);
    QSignalSpy stopped(service.get(), &RenderService::continuousPreviewStopped);
    service->renderEngineStop(true);
    const pRenderJob held = job(State::PREVIEW_CONTINUE, 0, 0, smoothFrame(0), false, 94);
    service->previewFrame(held);
    ASSERT_TRUE(waitFor([&] { return service->worker()->holdsFrame(); }));
    // Queued while the first is held: two later frames (the range was to end
    // at 100) and the end of the read.
    const pRenderJob stale = job(State::PREVIEW_CONTINUE, 0, 0, smoothFrame(1), false, 95);
    const pRenderJob lastRead = job(State::PREVIEW_CONTINUE, 0, 0, smoothFrame(2), false, 96);
    const pRenderJob end = job(State::PREVIEW_CONTINUE, 0, 0, cv::Mat(), false, 96);
    for (const pRenderJob& j : {stale, lastRead, end})
        service->previewFrame(j);
    service->renderEngineStop(false);
    // The service and this test each get the end marker in an event of
    // their own: the preview can be stopped before the test has seen it.
    ASSERT_TRUE(waitFor([&] { return stopped.count() > 0 && !rendered.empty() && rendered.back() == end; }))
        << rendered.size() << " rendered";
    ASSERT_EQ(rendered.size(), 3u);
    EXPECT_EQ(rendered[0], held);
    EXPECT_EQ(rendered[1], lastRead);
    EXPECT_EQ(rendered[2], end);
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last().at(0).value<long>(), 96);
}

// Sources the 360 and 180 passes cannot serve are drawn raw instead of reaching them:
// a rig read from the file but not of three lenses, a source never set up,
// and a frame of no source at all.
TEST_F(RenderServiceTest, SourcesWithoutAStitchableRigAreDrawnRaw)
{
    tarsin::OrvicaMetadata twoLenses = threeLensMetadata();
    twoLenses.rig.cameras.resize(2);
    twoLenses.rig.count = 2;
    service->updateStitcher(twoLenses, 1);
    EXPECT_FALSE(service->worker()->getStitcher(-1)) << "no source, no stitcher";

    const cv::Mat frame = smoothFrame(3);
    cv::Mat raw;
    cv::resize(frame, raw, cv::Size(kOutW, kOutH), 0, 0, cv::INTER_AREA);
    for (const auto& [mode, source] : {std::pair{1, 1}, {1, 2}, {1, -1}, {2, 1}, {2, 2}, {2, -1}}) {
        SCOPED_TRACE(testing::Message() << "render mode " << mode << ", source " << source);
        written.clear();
        const pRenderJob j = job(State::STITCHING, mode, source, frame, false);
        service->stitchFrame(j);
        ASSERT_TRUE(waitFor([&] { return !written.empty(); }));
        EXPECT_EQ(j->config.render_mode, 0);
        EXPECT_GT(orvica_test::psnr(raw, j->result), 30.0);
        EXPECT_EQ(service->worker()->outputIndex.load(), -1);
    }
}

// Every vertex of the VR sphere samples the panorama where the 360 pass
// put its direction: longitude a = atan2(X, Z) at s = 0.5 + a / 2 pi
// (the display grid is off by up to half a turn, right only on +X and -X),
// colatitude b = acos(-Y) at t = b / pi (away from the seam column and the
// pole rows, which the grid pins).
TEST(VrSphere, SamplesThePanoramaWhereTheStitchPassPutsEachDirection)
{
    const auto worst = [](const Mesh& mesh) {
        double worstS = 0, worstT = 0;
        for (size_t k = 0; k + 4 < mesh.vertices.size(); k += 5) {
            const double X = mesh.vertices[k], Y = mesh.vertices[k + 1], Z = mesh.vertices[k + 2];
            const double s = mesh.vertices[k + 3], t = mesh.vertices[k + 4];
            const double n = std::sqrt(X * X + Y * Y + Z * Z);
            const double a = std::atan2(X, Z), b = std::acos(-Y / n);
            if (std::abs(std::abs(a) - tarsin::kPi) < 0.05 || b < 0.05 || b > tarsin::kPi - 0.05)
                continue;
            // Positions one turn apart are the same: the panorama repeats.
            worstS = std::max(worstS, std::abs(std::remainder(s - (0.5 + a / (2 * tarsin::kPi)), 1.0)));
            worstT = std::max(worstT, std::abs(t - b / tarsin::kPi));
        }
        return std::make_pair(worstS, worstT);
    };
    const auto [displayS, displayT] = worst(createEquiDisplayMesh());
    const auto [vrS, vrT] = worst(vrSphereMesh());
    std::printf("largest texture error: display grid s %.4f t %.4f, VR sphere s %.4f t %.4f\n", displayS, displayT, vrS,
                vrT);
    EXPECT_LT(vrS, 1e-3);
    EXPECT_LT(vrT, 1e-3);
}

}  // namespace
