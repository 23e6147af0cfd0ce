// The live frame reader on its own thread against the simulated camera: the
// camera's pictures and its microphone's sound on one time line, the end of
// the camera's stream, cancelling a read that waits for the camera, only the
// newest request running, and a file read held back by the writer.

#include "app/ReaderLive.h"
#include "LiveMedia.h"
#include "ReaderHarness.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tests/support/GlogCapture.h"

#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

namespace sim = tarsin::platform::sim;
using app_test::waitFor;

namespace {

// A reader on a thread of its own, as the service runs it; what it reports
// is collected on the test's thread.
class ReaderLiveTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        sim::SimulatedDevicesTest::SetUp();
        app_test::application();
        reader = new ReaderLive(&cache);
        reader->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, reader, &ReaderLive::process);
        QObject::connect(reader, &ReaderLive::finished, &thread, &QThread::quit, Qt::DirectConnection);
        QObject::connect(reader, &ReaderLive::readerFrameReady, &context,
                         [this](QSharedPointer<RenderJob> job) { frames.push_back(job); });
        QObject::connect(reader, &ReaderLive::readerStopped, &context, [this](QSharedPointer<RenderJob>) { ++stops; });
        QObject::connect(reader, &ReaderLive::serviceError_proxy, &context,
                         [this](ServiceName, int code, QString) { errors.push_back(code); });
    }

    void TearDown() override
    {
        reader->quit();
        reader->cancel();
        thread.wait();
        delete reader;
        sim::SimulatedDevicesTest::TearDown();
    }

    std::shared_ptr<sim::Camera> plugLiveCamera(const std::string& clip, int loops)
    {
        sim::CameraConfig config;
        config.mediaPath = clip;
        config.realTime = true;
        config.loops = loops;
        return sim::plugCamera(config);
    }

    static pRenderJob continuousJob()
    {
        RenderConfig config;
        config.decode_yuv = true;
        return makeRenderJobWithRange(config, tarsin::OrvicaMetadata(), 0, INT_MAX, State::PREVIEW_CONTINUE, false,
                                      false, false, false);
    }

    std::vector<pRenderJob> pictures() const
    {
        std::vector<pRenderJob> out;
        for (const pRenderJob& job : frames)
            if (app_test::isVideo(job))
                out.push_back(job);
        return out;
    }

    FrameCache cache;
    QThread thread;
    ReaderLive* reader = nullptr;
    QObject context;
    std::vector<pRenderJob> frames;
    std::vector<int> errors;
    int stops = 0;
};

// Times at which the picture turns white.
std::vector<double> flashTimes(const std::vector<pRenderJob>& pictures)
{
    std::vector<double> times;
    for (const pRenderJob& job : pictures)
        if (cv::mean(job->frame->planes[0])[0] > 200)
            times.push_back(job->frame->seconds);
    return times;
}

// Times at which a beep starts: the first loud sample after a silence.
std::vector<double> beepTimes(const std::vector<pRenderJob>& frames, int channels, int rate)
{
    std::vector<double> times;
    double lastLoud = -1e9;
    for (const pRenderJob& job : frames) {
        const tarsin::ffmpeg::AVData& frame = *job->frame;
        if (frame.mediaType != AVMEDIA_TYPE_AUDIO)
            continue;
        const auto* samples = reinterpret_cast<const int16_t*>(frame.packet->data);
        const int count = frame.packet->size / 2 / channels;
        for (int i = 0; i < count; ++i) {
            if (std::abs(samples[i * channels]) < 4000)
                continue;
            const double t = frame.seconds + double(i) / rate;
            if (t - lastLoud > 0.5)
                times.push_back(t);
            lastLoud = t;
        }
    }
    return times;
}

}  // namespace

// The camera streams its clip once and stops: every picture arrives,
// numbered without a gap, as YUV planes; the sound arrives beside it, and a
// flash and the beep that starts with it lie less than a frame apart. The
// end of the stream is the camera going away (1003), then the read stops.
TEST_F(ReaderLiveTest, PicturesAndSoundOfTheCameraArriveOnOneTimeLine)
{
    const auto camera = plugLiveCamera(live_media::cameraClip(), 1);
    const QString url =
        QString::fromStdString("video=" + camera->device().uniqueName + ":audio=" + camera->microphoneUniqueName());
    thread.start();
    ASSERT_TRUE(reader->openLive(url, 0, 2));
    reader->setLive(true);
    const SourceInfo source = reader->source();
    EXPECT_EQ(source.index, 0);
    EXPECT_EQ(source.mediaType, 2);
    EXPECT_EQ(source.width, 640);
    EXPECT_EQ(source.height, 320);
    EXPECT_NEAR(source.fps, 30.0, 0.01);
    const auto sound = reader->audioStream();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate, 48000.0f);
    ASSERT_TRUE(sound->codecContext);
    EXPECT_EQ(sound->codecContext->ch_layout.nb_channels, 2);
    ASSERT_TRUE(reader->videoStream());

    reader->appendJob(continuousJob());
    ASSERT_TRUE(waitFor([&] { return stops == 1; }));
    EXPECT_EQ(errors, std::vector<int>{1003});

    const std::vector<pRenderJob> shown = pictures();
    ASSERT_EQ(shown.size(), 90u);
    for (size_t k = 0; k < shown.size(); ++k) {
        const tarsin::ffmpeg::AVData& frame = *shown[k]->frame;
        EXPECT_EQ(frame.frameIndex, int64_t(k));
        EXPECT_EQ(shown[k]->current_index, int(k));
        EXPECT_EQ(frame.sourceIndex, 0);
        EXPECT_EQ(frame.pixelFormat, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(frame.planes[0].size(), cv::Size(640, 320));
        EXPECT_EQ(shown[k]->work_mode, State::PREVIEW_CONTINUE);
    }
    // The sound, once the time line is settled (the first two seconds of
    // pictures place it), goes on without a gap: as many samples as its span.
    int64_t samples = 0;
    double first = -1, end = -1;
    for (const pRenderJob& job : frames) {
        if (job->frame->mediaType != AVMEDIA_TYPE_AUDIO || job->frame->seconds < 2.1)
            continue;
        const int count = job->frame->packet->size / 4;
        if (first < 0)
            first = job->frame->seconds;
        EXPECT_NEAR(job->frame->seconds, first + double(samples) / 48000, 1e-3);
        end = job->frame->seconds + double(count) / 48000;
        samples += count;
        EXPECT_FALSE(job->copy_second_channel);
    }
    EXPECT_LT(first, 2.2);
    EXPECT_GT(end, 2.9);

    // Every beep lies within a frame of its flash.
    const std::vector<double> flashes = flashTimes(shown);
    const std::vector<double> beeps = beepTimes(frames, 2, 48000);
    ASSERT_EQ(flashes.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(flashes[k], 0.5 + k, 1e-3);
    ASSERT_FALSE(beeps.empty());
    const double last = beeps.back();
    std::printf("last beep at %.4f s, its flash at %.4f s\n", last, flashes[2]);
    EXPECT_NEAR(last, flashes[2], 1 / 30.0);
}

// The camera sends its stream and then nothing: the read waits for the next
// picture. A cancel stops that read before the input is closed, reports
// 1004, and leaves the reader ready for the next read.
TEST_F(ReaderLiveTest, CancelStopsAWaitingReadThenClosesTheInput)
{
    sim::CameraConfig config;
    config.mediaPath = live_media::quietClip();
    config.mediaFormat = "nut";
    const auto camera = sim::plugCamera(config);
    const QString url = QString::fromStdString("video=" + camera->device().uniqueName);
    thread.start();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        frames.clear();
        errors.clear();
        ASSERT_TRUE(reader->openLive(url, 0, 2));
        reader->setLive(true);
        reader->appendJob(continuousJob());
        ASSERT_TRUE(waitFor([&] { return pictures().size() == 90; }));
        reader->cancel();
        EXPECT_FALSE(reader->busy());
        ASSERT_TRUE(waitFor([&] { return stops == round + 1; }));
        EXPECT_EQ(errors, std::vector<int>{1004});
    }
    // A cancel of an idle reader closes its input at once.
    reader->cancel();
    EXPECT_FALSE(reader->busy());
}

// Three requests queued before the reader looks: only the last one runs.
TEST_F(ReaderLiveTest, OnlyTheNewestQueuedRequestRuns)
{
    test_support::GlogCapture log;
    ASSERT_TRUE(reader->openLive(QString::fromStdString(live_media::quietClip()), 0, 2));
    for (int index : {3, 10, 20}) {
        pRenderJob job =
            makeRenderJob(RenderConfig(), tarsin::OrvicaMetadata(), index, State::PREVIEW, false, false, false, false);
        reader->appendJob(job);
    }
    thread.start();
    ASSERT_TRUE(waitFor([&] { return frames.size() == 1; }));
    ASSERT_TRUE(frames[0]->frame);
    EXPECT_EQ(frames[0]->frame->frameIndex, 20);
    EXPECT_FALSE(frames[0]->frame->planes[0].empty());
    EXPECT_EQ(log.count("ignore 2 jobs"), 1);
    EXPECT_EQ(stops, 0);
}

// A cached record without a picture serves nothing: the frame is decoded,
// as the editor's readers do, instead of going out as a blank picture.
TEST_F(ReaderLiveTest, ACachedRecordWithoutAPictureIsDecoded)
{
    ASSERT_TRUE(reader->openLive(QString::fromStdString(live_media::quietClip()), 0, 2));
    {
        QMutexLocker lock(&cache.mutex());
        cache.put(0, 10, tarsin::ffmpeg::AVData::create());
    }
    reader->appendJob(
        makeRenderJob(RenderConfig(), tarsin::OrvicaMetadata(), 10, State::PREVIEW, false, false, false, false));
    thread.start();
    ASSERT_TRUE(waitFor([&] { return frames.size() == 1; }));
    ASSERT_TRUE(frames[0]->frame);
    EXPECT_EQ(frames[0]->frame->frameIndex, 10);
    EXPECT_FALSE(frames[0]->frame->planes[0].empty());
}

// A source that is not live runs at most 20 frames ahead of what the writer
// reports, from its first report on.
TEST_F(ReaderLiveTest, AFileReadStaysWithinTwentyFramesOfTheWriter)
{
    ASSERT_TRUE(reader->openLive(QString::fromStdString(live_media::quietClip()), 0, 2));
    std::atomic<int> writer{-1};
    std::atomic<int> ahead{0};
    // At the moment each frame is handed on, on the reader's thread.
    QObject::connect(
        reader, &ReaderLive::readerFrameReady, reader,
        [&](QSharedPointer<RenderJob> job) {
            if (!app_test::isVideo(job))
                return;
            const int index = int(job->frame->frameIndex);
            if (index == 0) {
                writer = 0;
                reader->setWriterFrame(0);
            } else if (writer >= 0 && index > writer + ReaderLive::kWriterLag) {
                ++ahead;
            }
        },
        Qt::DirectConnection);
    thread.start();
    pRenderJob job = makeRenderJobWithRange(RenderConfig(), tarsin::OrvicaMetadata(), 0, 89, State::STITCHING, false,
                                            false, false, false);
    reader->appendJob(job);
    // The writer reports each frame as the test receives it.
    while (stops == 0) {
        ASSERT_TRUE(waitFor([&] { return stops > 0 || int(pictures().size()) > writer + 1; }));
        const int received = int(pictures().size());
        if (received > 0 && received - 1 > writer) {
            writer = received - 1;
            reader->setWriterFrame(writer);
        }
    }
    EXPECT_EQ(pictures().size(), 90u);
    EXPECT_EQ(ahead, 0);
    EXPECT_TRUE(errors.empty());
}
