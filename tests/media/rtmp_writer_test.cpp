// Streaming through the writer's RTMP sender into a private nginx: what a
// viewer (ffprobe on the stream) and the server's recording see, and what
// happens when the server goes away or stalls.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "media/FFmpegWriter.h"
#include "LocalRtmpServer.h"
#include "WriterTestTools.h"
#include "base/angles.h"
#include "tests/support/ThreadActivity.h"

using namespace tarsin::ffmpeg;
using namespace writer_test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 160;
constexpr double kFps = 30.0;
constexpr int kSampleRate = 44100;

std::string testFolder(const std::string& name)
{
    const std::string folder = fs::absolute("rtmp_fixtures/" + name).string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The live writer's settings for a software encoder that streams.
void configureLive(FFmpegWriter& writer, int gop = 30)
{
    auto video = writer.addVideoStream();
    video->setParameter(kParamWidth, kWidth);
    video->setParameter(kParamHeight, kHeight);
    video->setParameter(kParamFps, kFps);
    video->setParameter(kParamPreset, "ultrafast");
    video->setParameter(kParamTune, "zerolatency");
    video->setParameter(kParamGopSize, gop);
    video->setParameter(kParamBitRate, "1M");
    writer.addAudioStream();
}

// One video frame's worth of 16-bit stereo PCM, as a capture device delivers it.
pAVData pcmFrame(int audioPosition, int index)
{
    const int samples = static_cast<int>(kSampleRate / kFps);
    auto data = AVData::create();
    data->mediaType = AVMEDIA_TYPE_AUDIO;
    data->streamIndex = audioPosition;
    data->timeBase = AVRational{1, kSampleRate};
    data->seconds = index / kFps;
    data->frame = av_frame_alloc();
    data->frame->format = AV_SAMPLE_FMT_S16;
    data->frame->sample_rate = kSampleRate;
    av_channel_layout_default(&data->frame->ch_layout, 2);
    data->frame->nb_samples = samples;
    av_frame_get_buffer(data->frame, 0);
    auto* out = reinterpret_cast<int16_t*>(data->frame->data[0]);
    for (int s = 0; s < samples; ++s) {
        const auto value =
            static_cast<int16_t>(8000 * std::sin(2 * tarsin::kPi * 440.0 * (index * samples + s) / kSampleRate));
        out[2 * s] = value;
        out[2 * s + 1] = value;
    }
    data->frame->pts = int64_t{index} * samples;
    return data;
}

// First packet time of a stream of a file, in seconds.
double firstPacketTime(const std::string& file, const std::string& selector)
{
    const std::string out = runCommand(
        "ffprobe -v error -select_streams {} -show_entries packet=pts_time "
        "-read_intervals %+#1 -of csv=p=0 {}",
        {selector, file});
    return out.empty() ? -1.0 : std::stod(out);
}

// A private server and a live writer streaming into it. The writer is
// declared after the server, so it is closed before the server stops.
class RtmpWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LocalRtmpServer::available())
            GTEST_SKIP() << "nginx RTMP module not installed";
    }

    // Starts the server and opens the writer on the stream `key` through a
    // relay that can stall; the server records the stream to
    // server().recording(key). A stall limit of 0 lets a stall last as long
    // as the test needs.
    void startStreaming(const std::string& key, int gop = 30,
                        std::chrono::milliseconds writeStallLimit = FFmpegWriter::kWriteStall)
    {
        server_ = std::make_unique<LocalRtmpServer>(testFolder(key));
        ASSERT_TRUE(server_->start());
        relay_ = std::make_unique<StallingRelay>(server_->port());
        ASSERT_TRUE(relay_->start());
        const std::vector<pid_t> before = test_support::threadIds();
        ASSERT_TRUE(writer_.open(relay_->url(key), "flv"));
        // open starts no thread but the sender.
        const std::vector<pid_t> started = test_support::newThreads(before);
        m_senderThread = started.size() == 1 ? started.front() : -1;
        EXPECT_TRUE(writer_.running());
        configureLive(writer_, gop);
        writer_.setWriteStallLimit(writeStallLimit);
        ASSERT_EQ(writer_.writeHeader(true), 0);
    }

    // One captured picture and the audio of the same moment, as the live
    // writer hands them over; true when both were accepted.
    bool sendFrame(const cv::Mat& picture, int index)
    {
        const bool video = writer_.encodeTimedFrame(picture, index + 1, index / kFps, AV_PIX_FMT_YUV420P);
        const bool audio = writer_.encodeData(pcmFrame(1, index));
        return video && audio;
    }

    // Stalls the relay and sends noise (big packets) until the writer's
    // connection is full: from then on the sender blocks in its next write.
    void stallUntilTheConnectionIsFull(int& index)
    {
        relay_->stall();
        cv::Mat noise(kHeight * 3 / 2, kWidth, CV_8UC1);
        const int last = index + 3000;  // a guard against a hang, not a measure of speed
        for (; index < last && !relay_->clientConnectionFull(); ++index) {
            cv::randu(noise, 0, 256);
            sendFrame(noise, index);
        }
        ASSERT_TRUE(relay_->clientConnectionFull()) << "the connection never filled";
    }

    // Waits until the sender has taken every queued packet (guarded against a hang).
    void waitForEmptyQueue()
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (writer_.queuedPackets() > 0 && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(writer_.queuedPackets(), 0u);
    }

    // Sends what is queued, closes the writer and stops the server once it
    // has everything: a server stopped earlier would lose the tail.
    void finishStreaming()
    {
        ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
        writer_.close();
        EXPECT_FALSE(writer_.hasFailed());
        EXPECT_TRUE(relay_->waitUntilFinished());
        server().stop();
    }

    LocalRtmpServer& server() { return *server_; }

    std::unique_ptr<LocalRtmpServer> server_;
    std::unique_ptr<StallingRelay> relay_;
    FFmpegWriter writer_;
    pid_t m_senderThread = -1;
};

}  // namespace

TEST_F(RtmpWriterTest, StreamCarriesH264AndAacWithShiftedAudio)
{
    const std::string key = "secretkey";
    ASSERT_NO_FATAL_FAILURE(startStreaming(key));

    // A viewer joins while the stream runs.
    auto viewer = std::async(std::launch::async, [&] {
        return runCommand(
            "timeout 30 ffprobe -v error -show_entries stream=codec_name,width,height "
            "-of default=nw=1 {}",
            {server().url(key)});
    });

    // At least five seconds, paced like a camera, and on until the viewer has
    // seen the stream: a slow machine may start the viewer late.
    const auto start = std::chrono::steady_clock::now();
    cv::Mat picture;
    const int atLeast = static_cast<int>(5 * kFps);
    int i = 0;
    for (; i < atLeast || viewer.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i) {
        ASSERT_LT(i, 60 * kFps) << "the viewer never returned";
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(i * 1e6 / kFps)));
        fillI420(picture, kWidth, kHeight, i);
        ASSERT_TRUE(sendFrame(picture, i)) << i;
        EXPECT_TRUE(writer_.running());
    }
    const std::string seen = viewer.get();
    const int sent = i;
    ASSERT_NO_FATAL_FAILURE(finishStreaming());
    EXPECT_FALSE(writer_.running());

    EXPECT_NE(seen.find("codec_name=h264"), std::string::npos) << seen;
    EXPECT_NE(seen.find("codec_name=aac"), std::string::npos) << seen;
    EXPECT_NE(seen.find("width=320"), std::string::npos) << seen;

    const std::string recording = server().recording(key);
    ASSERT_TRUE(fs::exists(recording));
    EXPECT_EQ(probeStream(recording, "v:0")["codec_name"], "h264");
    auto audio = probeStream(recording, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    // Video restarts at 0 ms; audio lies 1000 ms after the video of the same moment.
    EXPECT_NEAR(firstPacketTime(recording, "v:0"), 0.0, 0.05);
    EXPECT_NEAR(firstPacketTime(recording, "a:0"), 1.0, 0.1);
    // Every picture reaches the server: nothing was dropped on a connection that kept up.
    EXPECT_EQ(std::stoi(probeStream(recording, "v:0", true)["nb_read_frames"]), sent);
    EXPECT_EQ(decodeErrors(recording), "");
}

// A sender with nothing to send sleeps until a packet is queued: no CPU time
// and not a single wake-up, before the first packet and after the last.
TEST_F(RtmpWriterTest, IdleSenderSleeps)
{
    ASSERT_NO_FATAL_FAILURE(startStreaming("idle"));
    ASSERT_GT(m_senderThread, 0);

    const test_support::ThreadActivity beforeFirst = test_support::quietestWindow(m_senderThread);
    EXPECT_EQ(beforeFirst.cpuTicks, 0);
    EXPECT_EQ(beforeFirst.switches, 0);

    cv::Mat picture;
    for (int i = 0; i < 30; ++i) {
        fillI420(picture, kWidth, kHeight, i);
        ASSERT_TRUE(sendFrame(picture, i)) << i;
    }
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    const test_support::ThreadActivity afterLast = test_support::quietestWindow(m_senderThread);
    EXPECT_EQ(afterLast.cpuTicks, 0);
    EXPECT_EQ(afterLast.switches, 0);
    EXPECT_TRUE(writer_.running());

    // close wakes the sleeping sender at once: it ends, and nothing was cut off.
    ASSERT_NO_FATAL_FAILURE(finishStreaming());
    EXPECT_FALSE(writer_.running());
}

TEST(StreamUrl, TheSchemeDecidesInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {"rtmp://127.0.0.1/live/key", true},   {"RTMP://127.0.0.1/live/key", true},
        {"rtmps://example.com/app/key", true}, {"Rtmps://example.com/app/key", true},
        {"rtmpt://example.com/app/key", true}, {"rtmpte://example.com/app/key", true},
        {"/videos/rtmp://x/out.mp4", false},   {"out.mp4", false},
        {"http://example.com/a", false},       {"rtmpx://example.com/a", false},
        {"rtmp:/example.com/a", false},
    };
    for (const auto& [url, stream] : cases)
        EXPECT_EQ(FFmpegWriter::isStreamUrl(url), stream) << url;
}

// A stream URL whose scheme is written in capitals streams as well: FFmpeg
// itself knows its protocols by their lower-case names only.
TEST_F(RtmpWriterTest, SchemeInCapitalsStreams)
{
    server_ = std::make_unique<LocalRtmpServer>(testFolder("capitals"));
    ASSERT_TRUE(server_->start());
    std::string url = server().url("capitals");
    url.replace(0, 4, "RTMP");
    ASSERT_TRUE(writer_.open(url, "flv"));
    EXPECT_TRUE(writer_.isStream());
    configureLive(writer_);
    ASSERT_EQ(writer_.writeHeader(false), 0);
    cv::Mat picture;
    for (int i = 0; i < 15; ++i) {
        fillI420(picture, kWidth, kHeight, i);
        ASSERT_TRUE(sendFrame(picture, i));
    }
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    writer_.close();
    EXPECT_FALSE(writer_.hasFailed());
    server().stop();
    EXPECT_EQ(probeStream(server().recording("capitals"), "v:0")["codec_name"], "h264");
}

TEST_F(RtmpWriterTest, ServerGoneStopsTheSenderAndReportsIt)
{
    ASSERT_NO_FATAL_FAILURE(startStreaming("gone"));

    cv::Mat picture;
    int i = 0;
    for (; i < 30; ++i) {
        fillI420(picture, kWidth, kHeight, i);
        ASSERT_TRUE(sendFrame(picture, i)) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server().stop(SIGKILL);

    // The live writer checks `running` before every frame; it must turn false.
    for (; i < 3000 && writer_.running(); ++i) {
        fillI420(picture, kWidth, kHeight, i);
        sendFrame(picture, i);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(writer_.running());
    EXPECT_TRUE(writer_.hasFailed());
    // Later packets are written directly into the dead connection and fail.
    fillI420(picture, kWidth, kHeight, i);
    int accepted = 0;
    for (int k = 0; k < 5; ++k)
        accepted += writer_.encodeTimedFrame(picture, i + 1 + k, (i + k) / kFps, AV_PIX_FMT_YUV420P) ? 1 : 0;
    EXPECT_EQ(accepted, 0);
    writer_.close();  // returns: no hang on the dead connection
    EXPECT_FALSE(writer_.isOpened());
}

// A stalled server fills the queue: video is dropped in whole groups up to a
// key frame, so what the server finally records still decodes cleanly.
TEST_F(RtmpWriterTest, StalledServerDropsWholeGroups)
{
    // The drop rules are under test, not the stall limit.
    ASSERT_NO_FATAL_FAILURE(startStreaming("stall", 10, std::chrono::milliseconds(0)));

    cv::Mat picture;
    int index = 0;
    auto send = [&](int count) {
        for (int k = 0; k < count; ++k, ++index) {
            fillI420(picture, kWidth, kHeight, index);
            sendFrame(picture, index);
        }
    };
    send(30);
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    ASSERT_NO_FATAL_FAILURE(stallUntilTheConnectionIsFull(index));
    // The blocked sender takes nothing more: once 30 packets wait, every video
    // packet is dropped.
    for (const int guard = index + 3000; index < guard && writer_.queuedPackets() < 30; ++index) {
        fillI420(picture, kWidth, kHeight, index);
        sendFrame(picture, index);
    }
    ASSERT_GE(writer_.queuedPackets(), 30u);
    send(35);  // several whole groups, and the stream resumes in the middle of one
    EXPECT_TRUE(writer_.running());
    relay_->resume();
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    // In step with the sender, so that no packet after the stall is dropped
    // for a full queue.
    for (int k = 0; k < 30; ++k) {
        send(1);
        ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    }
    ASSERT_NO_FATAL_FAILURE(finishStreaming());

    const std::string recording = server().recording("stall");
    ASSERT_TRUE(fs::exists(recording));
    const int recorded = std::stoi(probeStream(recording, "v:0", true)["nb_read_frames"]);
    EXPECT_LT(recorded, index);  // something was dropped
    EXPECT_GT(recorded, 30);
    EXPECT_EQ(decodeErrors(recording), "");

    // Where frames are missing, the stream goes on with a key frame.
    std::istringstream packets(runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 {}", {recording}));
    std::string line;
    double previous = -1.0;
    int gaps = 0;
    while (std::getline(packets, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double time = std::stod(line.substr(0, comma));
        const bool key = line.find('K', comma) != std::string::npos;
        if (previous >= 0.0 && time - previous > 1.5 / kFps) {
            ++gaps;
            EXPECT_TRUE(key) << "after the gap " << previous << " -> " << time;
        }
        previous = time;
    }
    EXPECT_GT(gaps, 0);
}

// A server that stops reading holds the sender in a network write. close cuts
// that write off instead of waiting for ever, and reports the broken output.
TEST_F(RtmpWriterTest, CloseCutsOffAStalledServer)
{
    ASSERT_NO_FATAL_FAILURE(startStreaming("stalled_close", 10));
    int index = 0;
    ASSERT_NO_FATAL_FAILURE(stallUntilTheConnectionIsFull(index));

    auto closing = std::async(std::launch::async, [&] { writer_.close(); });
    // A guard against a hang, not a measure of speed.
    const bool returned = closing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    relay_->resume();  // lets a hung close end, so the test ends either way
    closing.wait();
    EXPECT_TRUE(returned) << "close waited on the stalled server";
    EXPECT_TRUE(writer_.hasFailed());
    EXPECT_FALSE(writer_.isOpened());
}

// A server that stops reading for good stops the sender by itself: the
// write it holds is cut off after the stall limit, and the stream shows as
// broken (not running, failed), as when the server goes away.
TEST_F(RtmpWriterTest, AServerThatStopsReadingStopsTheSender)
{
    ASSERT_NO_FATAL_FAILURE(startStreaming("stopped_reading", 10));
    int index = 0;
    ASSERT_NO_FATAL_FAILURE(stallUntilTheConnectionIsFull(index));
    // A guard against a hang, not a measure of speed.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (writer_.running() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writer_.running()) << "the sender waited on the stalled server";
    EXPECT_TRUE(writer_.hasFailed());
    relay_->resume();
    writer_.close();
    EXPECT_FALSE(writer_.isOpened());
}

// While the server stalls, video is dropped beyond 30 packets and audio is
// kept, but only up to three seconds of it: the queue stays bounded.
TEST_F(RtmpWriterTest, StalledServerBoundsQueuedAudio)
{
    ASSERT_NO_FATAL_FAILURE(startStreaming("audio_bound", 10, std::chrono::milliseconds(0)));
    int index = 0;
    ASSERT_NO_FATAL_FAILURE(stallUntilTheConnectionIsFull(index));
    cv::Mat picture;
    for (const int last = index + 300; index < last; ++index) {  // ten more seconds
        fillI420(picture, kWidth, kHeight, index);
        sendFrame(picture, index);
    }
    // 44100 / 1024 audio packets a second; at most 30 packets when video is dropped.
    const size_t audioBound = static_cast<size_t>(std::ceil(3.0 * kSampleRate / 1024)) + 1;
    EXPECT_LE(writer_.queuedPackets(), 30 + audioBound);
    EXPECT_GE(writer_.queuedPackets(), audioBound - 2);  // the audio really waits there
    EXPECT_TRUE(writer_.running());
    writer_.close();  // cut off: the relay still stalls
    EXPECT_TRUE(writer_.hasFailed());
}

namespace {

// An application's log sink that fails while the sender thread reports a
// failed write, as a sink that runs out of memory would.
void throwingLog(void* object, int level, const char* format, va_list arguments)
{
    if (std::strcmp(format, "Write %s packet failed %d:") == 0)
        throw std::runtime_error("log sink failed");
    av_log_default_callback(object, level, format, arguments);
}

}  // namespace

// An error that ends the sender thread shows: running() turns false and the
// output counts as failed, so the live writer stops feeding a dead stream.
TEST_F(RtmpWriterTest, SenderErrorShowsAsFailure)
{
    ASSERT_NO_FATAL_FAILURE(startStreaming("sender_error"));
    cv::Mat picture;
    int i = 0;
    for (; i < 10; ++i) {
        fillI420(picture, kWidth, kHeight, i);
        ASSERT_TRUE(sendFrame(picture, i));
    }
    av_log_set_callback(throwingLog);
    server().stop(SIGKILL);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (; writer_.running() && std::chrono::steady_clock::now() < guard; ++i) {
        fillI420(picture, kWidth, kHeight, i);
        sendFrame(picture, i);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    av_log_set_callback(av_log_default_callback);
    EXPECT_FALSE(writer_.running());
    EXPECT_TRUE(writer_.hasFailed());
    writer_.close();
}
