// The live writing service and its encoder thread: a stream into a private
// nginx and a recorded file with the picture and sound of one moment in step,
// the set-up failures and their codes, the broken stream, a server that
// never answers or stops reading (the caller's event loop runs on), a
// recording that never replaces a file and leaves none without a picture,
// the work-mode gate, the sound gate of every new output, and the encoder's
// bounded queue with the GPU frames of the jobs it drops freed.

#include "app/WriterServiceLive.h"
#include "app/WriterWorkerLive.h"
#include "base/angles.h"
#include "base/PerFrameLog.h"
#include "LiveHarness.h"
#include "LiveProbe.h"
#include "platform/GpuInterop.h"
#include "tests/camera/rig_test_support.h"
#include "tests/media/LocalRtmpServer.h"
#include "tests/media/WriterTestTools.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <QTimer>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using app_test::waitFor;
using writer_test::LocalRtmpServer;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 160;
constexpr double kFps = 30.0;
constexpr int kRate = 48000;
constexpr int kBlock = 1024;    // samples per sound block
constexpr double kBase = 10.0;  // source seconds at the output's first picture

// What a live reader hands the writer: pictures rendered for the encoder
// (I420) and the camera's 16-bit stereo sound, flashing and beeping at 1.5 s
// after kBase.
class Feed {
public:
    Feed()
    {
        m_pcm = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE));
        m_pcm->sample_fmt = AV_SAMPLE_FMT_S16;
        m_pcm->sample_rate = kRate;
        av_channel_layout_default(&m_pcm->ch_layout, 2);
        m_video = std::make_shared<tarsin::ffmpeg::InputStream>();
        m_video->codecType = AVMEDIA_TYPE_VIDEO;
        m_video->fps = float(kFps);
        m_audio = std::make_shared<tarsin::ffmpeg::InputStream>();
        m_audio->streamIndex = 1;
        m_audio->codecType = AVMEDIA_TYPE_AUDIO;
        m_audio->codecId = AV_CODEC_ID_PCM_S16LE;
        m_audio->timeBase = AVRational{1, kRate};
        m_audio->codecContext = m_pcm;
        m_audio->sampleRate = float(kRate);
    }
    ~Feed() { avcodec_free_context(&m_pcm); }

    OutputInfo output(const std::string& target) const
    {
        OutputInfo info;
        info.filePath = QString::fromStdString(target);
        info.outputType = 0;
        info.bitRateMbps = 2;
        info.outputSize = QSize(kWidth, kHeight);
        info.videoStream = m_video;
        info.audioStream = m_audio;
        return info;
    }

    static bool flashAt(int frame) { return frame == 45; }

    pRenderJob picture(int frame) const
    {
        pRenderJob job(new RenderJob);
        job->work_mode = State::STITCHING;
        job->config.output_width = kWidth;
        job->config.output_height = kHeight;
        job->frame = tarsin::ffmpeg::AVData::create();
        job->frame->mediaType = AVMEDIA_TYPE_VIDEO;
        job->frame->frameIndex = 1000 + frame;
        job->frame->seconds = kBase + frame / kFps;
        job->current_index = 1000 + frame;
        job->end_index = INT_MAX;
        writer_test::fillI420(job->result, kWidth, kHeight, frame);
        if (flashAt(frame)) {
            job->result.rowRange(0, kHeight).setTo(235);
            job->result.rowRange(kHeight, kHeight * 3 / 2).setTo(128);
        }
        job->result_format = AV_PIX_FMT_YUV420P;
        return job;
    }

    // Block b of the sound; seconds may start before the first picture.
    pRenderJob sound(int block, double start = kBase) const
    {
        pRenderJob job(new RenderJob);
        job->work_mode = State::STITCHING;
        auto& frame = job->frame = tarsin::ffmpeg::AVData::create();
        frame->mediaType = AVMEDIA_TYPE_AUDIO;
        frame->streamIndex = 1;
        frame->codecId = AV_CODEC_ID_PCM_S16LE;
        frame->codecContext = m_pcm;
        frame->timeBase = AVRational{1, kRate};
        frame->seconds = start + double(block) * kBlock / kRate;
        av_new_packet(frame->packet, kBlock * 4);
        frame->packet->pts = std::llround(frame->seconds * kRate);
        auto* samples = reinterpret_cast<int16_t*>(frame->packet->data);
        for (int i = 0; i < kBlock; ++i) {
            const double t = frame->seconds - kBase + double(i) / kRate;
            const bool beep = t >= 1.5 && t < 1.6;
            samples[2 * i] = samples[2 * i + 1] = beep ? int16_t(16000 * std::sin(2 * tarsin::kPi * 1000 * t)) : 0;
        }
        return job;
    }

    // `seconds` of the source into the service as the render side hands it
    // over: the sound blocks that begin before each picture, then the
    // picture; paced like a camera.
    void play(WriterServiceLive& writer, double seconds) const
    {
        const auto start = std::chrono::steady_clock::now();
        int block = 0;
        for (int frame = 0; frame < seconds * kFps; ++frame) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(frame * 1e6 / kFps)));
            for (; double(block) * kBlock / kRate < frame / kFps; ++block)
                writer.encodeAudio(sound(block));
            writer.writeFrame(picture(frame));
            QCoreApplication::processEvents();
        }
    }

private:
    AVCodecContext* m_pcm = nullptr;
    tarsin::ffmpeg::pInputStream m_video;
    tarsin::ffmpeg::pInputStream m_audio;
};

// A timer of the caller's event loop: `tick` runs at each of its turns,
// which come only while the loop is free.
class Heartbeat {
public:
    explicit Heartbeat(std::function<void()> tick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

std::string contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct WithApplication {
    WithApplication() { app_test::application(); }
};

class WriterLiveTest : public testing::Test, WithApplication {
protected:
    void SetUp() override
    {
        folder =
            fs::absolute("writer_live/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
        fs::remove_all(folder);
        fs::create_directories(folder);
        QObject::connect(&writer, &WriterServiceLive::readyToStitch, &context, [this](ServiceName) { ++ready; });
        QObject::connect(&writer, &WriterServiceLive::serviceError, &context,
                         [this](ServiceName, int code, QString) { errors.push_back(code); });
        QObject::connect(&writer, &WriterServiceLive::stitchingStopped, &context, [this](ServiceName) { ++stopped; });
        QObject::connect(&writer, &WriterServiceLive::stitchCancelling, &context,
                         [this](ServiceName) { ++cancelling; });
        QObject::connect(&writer, &WriterServiceLive::cancelReaderStitching, &context, [this] { ++readerCancels; });
        QObject::connect(&writer, &WriterServiceLive::stitchingUpdated, &context,
                         [this](long, long, long current) { progress.push_back(current); });
    }

    bool waitForEncoder()
    {
        return waitFor([&] { return writer.worker()->idle(); });
    }

    // Prepares and waits for the answer: ready or an error.
    bool prepare(const OutputInfo& info)
    {
        writer.prepareOutput(info);
        return waitFor([&] { return ready > 0 || !errors.empty(); });
    }

    // Waits until every output is opened or closed (a recording complete).
    bool waitForOutputs()
    {
        return waitFor([&] { return writer.outputsSettled(); });
    }

    // Checks what a viewer sees in a recording: the flash and the beep of
    // one moment less than a frame apart.
    static void expectRecording(const std::string& file)
    {
        ASSERT_NO_FATAL_FAILURE(live_probe::expectLiveRecording(file, kWidth, kHeight));
        const auto flashes = live_probe::flashTimes(file);
        const auto beeps = live_probe::beepTimes(file);
        ASSERT_EQ(flashes.size(), 1u);
        ASSERT_EQ(beeps.size(), 1u);
        EXPECT_NEAR(beeps[0], flashes[0], 1 / kFps) << "beep " << beeps[0] << " s, flash " << flashes[0] << " s";
    }

    QObject context;
    WriterServiceLive writer;
    std::string folder;
    int ready = 0;
    std::vector<int> errors;
    int stopped = 0;
    int cancelling = 0;
    int readerCancels = 0;
    std::vector<long> progress;
    Feed feed;
};

}  // namespace

// The stream the server records carries the picture and the sound of one
// moment together: the compensation for the sender's one-second lag of the
// sound holds.
TEST_F(WriterLiveTest, StreamsPictureAndSoundInStep)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(prepare(feed.output(server.url("instep"))));
    EXPECT_EQ(ready, 1);
    ASSERT_TRUE(errors.empty());
    EXPECT_TRUE(writer.isStream());
    EXPECT_EQ(writer.outputInfo().formatName, "flv");
    feed.play(writer, 4.0);
    ASSERT_TRUE(waitForEncoder());
    EXPECT_EQ(writer.workMode(), State::STITCHING);
    ASSERT_EQ(progress.size(), size_t(4 * kFps));
    EXPECT_EQ(progress.front(), 1000);
    writer.cancelStitching();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(writer.workMode(), State::PREVIEW_CONTINUE);
    ASSERT_TRUE(waitForOutputs());
    server.stop();
    expectRecording(server.recording("instep"));
    EXPECT_TRUE(errors.empty());
}

// The same into a file: a playable MP4 with the same checks.
TEST_F(WriterLiveTest, RecordsAFileInStep)
{
    const std::string file = folder + "/made/here/recording.mp4";  // the folders are made
    ASSERT_TRUE(prepare(feed.output(file)));
    ASSERT_EQ(ready, 1);
    EXPECT_FALSE(writer.isStream());
    // Sound from before the first picture has no place in the recording.
    for (int block = 0; block < 20; ++block)
        writer.encodeAudio(feed.sound(block, kBase - 1.0));
    feed.play(writer, 3.0);
    ASSERT_TRUE(waitForEncoder());
    writer.cancelStitching();
    ASSERT_TRUE(waitForOutputs());
    expectRecording(file);
    const double videoStart = std::stod(writer_test::probeStream(file, "v:0")["start_time"]);
    const double soundStart = std::stod(writer_test::probeStream(file, "a:0")["start_time"]);
    EXPECT_GE(soundStart, videoStart - 1 / kFps);
}

// A recording's log at the default level has lines per output, none per
// picture or sound block; the verbose level has every picture's lines.
TEST_F(WriterLiveTest, LogsEveryPictureOnlyAtTheVerboseLevel)
{
    const struct {
        const char* name;
        bool verbose;
    } cases[] = {{"default", false}, {"verbose", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test_support::VerboseLog> verbose;
        if (c.verbose)
            verbose.emplace(tarsin::kPerFrameLogLevel);
        test_support::GlogCapture log;
        ready = 0;
        ASSERT_TRUE(prepare(feed.output(folder + "/" + c.name + ".mp4")));
        ASSERT_EQ(ready, 1);
        const int pictures = 60;
        feed.play(writer, pictures / kFps);
        ASSERT_TRUE(waitForEncoder());
        writer.cancelStitching();
        ASSERT_TRUE(waitForOutputs());
        if (c.verbose) {
            EXPECT_EQ(log.count("render stitching ("), pictures);
            EXPECT_EQ(log.count("m_ffmpeg_writer->encode video sec "), pictures);
        } else {
            EXPECT_LT(log.lines().size(), size_t(pictures)) << log.text();
        }
    }
}

// Outputs that cannot be set up report their code and are never ready.
TEST_F(WriterLiveTest, SetUpFailuresReportTheirCodes)
{
    const std::string aFile = folder + "/plain";
    std::ofstream(aFile) << "a file, not a folder";
    struct Case {
        const char* name;
        std::string target;
        int outputType;
        int hardwareMode;
        std::string codec;
        int code;  // 0: ready
    };
    const Case cases[] = {
        {"output kind 2", folder + "/x.mp4", 2, 0, "libx264", 2002},
        {"folder under a file", aFile + "/sub/x.mp4", 0, 0, "libx264", 2001},
        {"the output is a folder", folder, 0, 0, "libx264", 2003},
        {"no such encoder, software", folder + "/y.mp4", 0, 0, "libnothing", 2004},
        {"Quick Sync without its hardware", folder + "/q.mp4", 0, 1, "libx264", 2009},
        {"NVENC without its hardware", folder + "/n.mp4", 0, 2, "libx265", 2009},
        {"an image output makes no writer", folder + "/photo.jpg", 1, 0, "libx264", 0},
        {"rtmps is a stream, not a folder", "rtmps://127.0.0.1:1/live/key", 0, 0, "libx264", 2003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        ready = 0;
        OutputInfo info = feed.output(c.target);
        info.outputType = c.outputType;
        info.hardwareMode = c.hardwareMode;
        info.videoCodec = c.codec;
        ASSERT_TRUE(prepare(info));
        EXPECT_EQ(writer.workMode(), State::PREPARE_TO_STITCH);
        if (c.code == 0) {
            EXPECT_EQ(ready, 1);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(ready, 0);
            EXPECT_EQ(errors, std::vector<int>{c.code});
        }
    }
    EXPECT_FALSE(fs::exists(aFile + "/sub"));
    // A failed output leaves no file behind, not even an empty one.
    ASSERT_TRUE(waitForOutputs());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"plain"});
}

// Jobs count only while the output streams: a picture in another mode is
// dropped; the first job after preparing, sound too, starts the streaming.
TEST_F(WriterLiveTest, OnlyAPreparedOrStreamingOutputTakesJobs)
{
    test_support::GlogCapture log;
    writer.writeFrame(feed.picture(0));
    EXPECT_EQ(log.count("state = PREVIEW, write job ignored"), 1);
    writer.prepareOutput(feed.output(folder + "/gate.mp4"));
    writer.cancelStitching();
    writer.writeFrame(feed.picture(0));
    EXPECT_EQ(log.count("state = PREVIEW_CONTINUE, write job ignored"), 1);
    EXPECT_TRUE(progress.empty());
    writer.prepareOutput(feed.output(folder + "/gate.mp4"));
    writer.encodeAudio(feed.sound(0));
    EXPECT_EQ(writer.workMode(), State::STITCHING);
    ASSERT_TRUE(waitForEncoder());
    writer.cancelStitching();
}

// The server going away mid-stream breaks the stream: 2008, the reading and
// rendering side asked to cancel, and the output ended once however many
// jobs still report it; the window's cancel then ends the streaming.
TEST_F(WriterLiveTest, AServerThatGoesAwayBreaksTheStream)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(prepare(feed.output(server.url("gone"))));
    ASSERT_EQ(ready, 1);
    feed.play(writer, 1.0);
    ASSERT_TRUE(waitForEncoder());
    server.stop(SIGKILL);
    for (int frame = 30; cancelling == 0; ++frame) {
        ASSERT_LT(frame, 30 * 120) << "the broken stream was never noticed";
        writer.writeFrame(feed.picture(frame));
        writer.encodeAudio(feed.sound(frame * 2));
        ASSERT_TRUE(waitForEncoder());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(errors.front(), 2008);
    EXPECT_EQ(cancelling, 1);
    EXPECT_EQ(readerCancels, 1);
    EXPECT_EQ(writer.workMode(), State::CANCEL_STITCHING);
    writer.cancelStitching();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(writer.workMode(), State::PREVIEW_CONTINUE);
    EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed("rtmp sender") == 0; }));
}

// A server that accepts the connection and never answers holds neither the
// caller nor the output: preparing returns at once and the caller's event
// loop runs on while the connection waits; the writer gives up on it by
// itself, hangs up and reports that the stream could not be opened.
TEST_F(WriterLiveTest, AServerThatNeverAnswersHoldsNeitherTheCallerNorTheOutput)
{
    struct Case {
        const char* name;
        bool releasedByTheTest;  // else the writer must give up by itself
    };
    const Case cases[] = {
        {"the server hangs up once the caller's loop has turned", true},
        {"the server never answers", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        ready = 0;
        writer_test::SilentServer server;
        ASSERT_TRUE(server.start());
        int ticksWhileHeld = 0;
        const Heartbeat heartbeat([&] {
            if (!server.holding())
                return;
            ++ticksWhileHeld;
            if (c.releasedByTheTest)
                server.release();
        });
        ASSERT_TRUE(prepare(feed.output(server.url("silent"))));
        EXPECT_GT(ticksWhileHeld, 0) << "the caller's thread waited on the connection";
        EXPECT_EQ(ready, 0);
        EXPECT_EQ(errors, std::vector<int>{2003});
        EXPECT_EQ(writer.workMode(), State::PREPARE_TO_STITCH);
        ASSERT_TRUE(waitFor([&] { return server.ended(); }));
        if (!c.releasedByTheTest) {
            EXPECT_TRUE(server.clientHungUp()) << "the writer waited until the server gave up";
        }
    }
    ASSERT_TRUE(waitForOutputs());
    EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed("rtmp sender") == 0; }));
}

// A server that stops reading mid-stream (its process stopped) breaks the
// stream as one that went away does: 2008 and the cancel, while the caller's
// event loop runs on (it feeds the pictures).
TEST_F(WriterLiveTest, AServerThatStopsReadingBreaksTheStream)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(prepare(feed.output(server.url("stalled"))));
    ASSERT_EQ(ready, 1);
    feed.play(writer, 1.0);
    ASSERT_TRUE(waitForEncoder());
    server.signal(SIGSTOP);
    // Pictures as fast as the encoder takes them fill the connection sooner
    // than a camera's pace would.
    int frame = 30;
    const Heartbeat heartbeat([&] {
        if (cancelling > 0)
            return;
        writer.writeFrame(feed.picture(frame));
        writer.encodeAudio(feed.sound(frame * 2));
        ++frame;
    });
    ASSERT_TRUE(waitFor([&] { return cancelling > 0; })) << "the stalled server was never noticed";
    EXPECT_EQ(errors.front(), 2008);
    EXPECT_EQ(cancelling, 1);
    EXPECT_EQ(readerCancels, 1);
    EXPECT_EQ(writer.workMode(), State::CANCEL_STITCHING);
    ASSERT_TRUE(waitForOutputs());
    writer.cancelStitching();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(writer.workMode(), State::PREVIEW_CONTINUE);
    EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed("rtmp sender") == 0; }));
    server.stop();
}

// An existing file is never replaced: a recording into its name goes to the
// next free name, taken exclusively; a link at the name is never written
// through.
TEST_F(WriterLiveTest, ARecordingNeverReplacesAnExistingFile)
{
    const std::string first = folder + "/rec.mp4";
    std::ofstream(first) << "the first recording";
    fs::create_symlink(folder + "/elsewhere.mp4", folder + "/link.mp4");
    struct Case {
        const char* name;
        std::string target;
        std::string written;
    };
    const Case cases[] = {
        {"an existing recording", first, folder + "/rec (1).mp4"},
        {"the same name again", first, folder + "/rec (2).mp4"},
        {"a link to a file not there yet", folder + "/link.mp4", folder + "/link (1).mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ready = 0;
        ASSERT_TRUE(prepare(feed.output(c.target)));
        ASSERT_EQ(ready, 1);
        EXPECT_EQ(writer.outputInfo().filePath.toStdString(), c.written);
        feed.play(writer, 0.2);
        ASSERT_TRUE(waitForEncoder());
        writer.cancelStitching();
        ASSERT_TRUE(waitForOutputs());
        EXPECT_EQ(writer_test::probeStream(c.written, "v:0")["codec_name"], "h264");
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(contents(first) == "the first recording") << "the first recording was replaced";
    EXPECT_FALSE(fs::exists(folder + "/elsewhere.mp4"));
}

// A picture output always holds a whole picture: one that cannot be written
// in full (the disk full) leaves the picture before it as it was.
TEST_F(WriterLiveTest, APictureOutputKeepsItsLastWholePicture)
{
    const std::string file = folder + "/still.png";
    OutputInfo info = feed.output(file);
    info.outputType = 1;
    ASSERT_TRUE(prepare(info));
    ASSERT_EQ(ready, 1);
    writer.writeFrame(feed.picture(0));
    ASSERT_TRUE(waitForEncoder());
    const std::string first = contents(file);
    ASSERT_FALSE(first.empty());
    {
        const tarsin::test::FileSizeLimit full(first.size() / 2);
        writer.writeFrame(feed.picture(1));
        ASSERT_TRUE(waitForEncoder());
    }
    writer.cancelStitching();
    EXPECT_TRUE(contents(file) == first) << "the picture before was damaged";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A recording that got no picture (the camera gone right after Live, a stop
// before the first picture) leaves no file; one picture keeps it.
TEST_F(WriterLiveTest, ARecordingWithoutAPictureLeavesNoFile)
{
    struct Case {
        const char* name;
        int soundBlocks;  // from before the first picture
        int pictures;
        bool kept;
    };
    const Case cases[] = {
        {"stopped before any job", 0, 0, false},
        {"only sound", 20, 0, false},
        {"one picture", 0, 1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ready = 0;
        const std::string file = folder + "/take" + std::to_string(n++) + ".mp4";
        ASSERT_TRUE(prepare(feed.output(file)));
        ASSERT_EQ(ready, 1);
        for (int block = 0; block < c.soundBlocks; ++block)
            writer.encodeAudio(feed.sound(block, kBase - 1.0));
        for (int frame = 0; frame < c.pictures; ++frame)
            writer.writeFrame(feed.picture(frame));
        ASSERT_TRUE(waitForEncoder());
        writer.cancelStitching();
        ASSERT_TRUE(waitForOutputs());
        EXPECT_EQ(fs::exists(file), c.kept);
        if (c.kept) {
            EXPECT_EQ(writer_test::probeStream(file, "v:0", true)["nb_read_frames"], std::to_string(c.pictures));
        }
    }
    EXPECT_TRUE(errors.empty());
}

// The encoder holds at most 30 pictures; sound always waits. What it drops,
// or writes nowhere, frees its GPU frame; so does what it encodes.
TEST(WriterWorkerLive, BoundsItsQueueAndFreesTheGpuFramesOfEveryJob)
{
    app_test::application();
    namespace gpu = tarsin::gpu;
    const size_t before = gpu::liveAllocations();
    const auto deviceJob = [](int frame) {
        pRenderJob job(new RenderJob);
        job->work_mode = State::STITCHING;
        job->frame = tarsin::ffmpeg::AVData::create();
        job->frame->mediaType = AVMEDIA_TYPE_VIDEO;
        job->frame->frameIndex = frame;
        void* memory = nullptr;
        size_t pitch = 0;
        gpu::mallocPitch(&memory, &pitch, kWidth, kHeight * 3 / 2);
        job->device_frame = std::shared_ptr<void>(memory, [](void* p) { gpu::free(p); });
        job->device_pitch = int64_t(pitch);
        job->result_format = AV_PIX_FMT_CUDA;
        return job;
    };
    test_support::GlogCapture log;
    {
        WriterWorkerLive worker;  // not started: everything waits
        for (int frame = 0; frame <= WriterWorkerLive::kQueueLimit; ++frame)
            worker.appendJob(deviceJob(frame));
        EXPECT_EQ(log.count("WriterWorkerLive drop job, size:30"), 1);
        EXPECT_EQ(worker.queuedJobs(), 30);
        Feed feed;
        worker.appendJob(feed.sound(0));
        EXPECT_EQ(worker.queuedJobs(), 31);
        EXPECT_EQ(gpu::liveAllocations(), before + 30);
        // No output: every picture is written nowhere and let go.
        worker.start();
        ASSERT_TRUE(waitFor([&] { return worker.idle(); }));
        EXPECT_EQ(log.count("no video writer opened"), 31);
        EXPECT_EQ(gpu::liveAllocations(), before);

        // Cleared: the waiting jobs are let go at once, the one in hand once written.
        for (int frame = 0; frame < 5; ++frame)
            worker.appendJob(deviceJob(frame));
        worker.clearJobs();
        ASSERT_TRUE(waitFor([&] { return worker.idle(); }));
        EXPECT_EQ(gpu::liveAllocations(), before);
    }
}
