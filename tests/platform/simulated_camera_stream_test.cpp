// The simulated camera's picture and sound: a reader that opens the camera's
// device gets the media file's packets, as FFmpeg demuxes the file itself, and
// unplugging the camera ends its read; a later reader gets the stream again.

#include <gtest/gtest.h>

#include "platform/AudioDevices.h"
#include "platform/CaptureInput.h"
#include "platform/SimulatedCamera.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tests/support/ProcessOutput.h"
#include "tools/RecordingFixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace sim = tarsin::platform::sim;

namespace {

// One second of H.264 video and AAC sound in MPEG-TS, made once per build tree.
std::string cameraClip()
{
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/test-media/platform";
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/simulated_camera.ts";
    if (!std::filesystem::exists(target)) {
        const std::string temporary = target + ".tmp" + std::to_string(getpid()) + ".ts";
        test_support::runProcess({"ffmpeg",  "-v",       "error",  "-y",
                                  "-f",      "lavfi",    "-i",     "testsrc2=size=160x120:rate=30",
                                  "-f",      "lavfi",    "-i",     "sine=sample_rate=48000",
                                  "-t",      "1",        "-c:v",   "libx264",
                                  "-preset", "veryfast", "-g",     "12",
                                  "-bf",     "0",        "-c:a",   "aac",
                                  "-f",      "mpegts",   temporary});
        std::filesystem::rename(temporary, target);
    }
    return target;
}

struct Packet {
    int stream;
    int64_t pts;
    int size;
    bool operator==(const Packet& o) const { return stream == o.stream && pts == o.pts && size == o.size; }
};

// Reads packets until the input ends; `each` runs after every packet.
std::vector<Packet> readPackets(const std::string& url, const std::function<void(size_t)>& each = nullptr)
{
    std::vector<Packet> packets;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, url.c_str(), av_find_input_format("mpegts"), nullptr) < 0)
        return packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        packets.push_back({packet->stream_index, packet->pts, packet->size});
        av_packet_unref(packet);
        if (each)
            each(packets.size());
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return packets;
}

class SimulatedCameraStream : public sim::SimulatedDevicesTest {};

}  // namespace

TEST_F(SimulatedCameraStream, UnpluggingEndsTheRead)
{
    const std::string clip = cameraClip();
    const std::vector<Packet> expected = readPackets(clip);  // FFmpeg on the file itself
    ASSERT_GT(expected.size(), 60u);

    sim::CameraConfig config;
    config.mediaPath = clip;
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE("reader " + std::to_string(reader));
        const auto camera = sim::plugCamera(config);
        tarsin::platform::CaptureInput input;
        ASSERT_TRUE(tarsin::platform::resolveCaptureUrl("video=" + camera->device().uniqueName, 0, input));
        EXPECT_EQ(input.format, "mpegts");

        // Half way through, the camera is pulled out; the read must not end
        // before that, however far ahead the stream was sent.
        std::mutex mutex;
        std::condition_variable halfWay;
        bool reachedHalf = false;
        std::atomic<bool> unplugged{false};
        std::thread puller([&] {
            std::unique_lock<std::mutex> lock(mutex);
            halfWay.wait(lock, [&] { return reachedHalf; });
            unplugged = true;
            sim::unplug(camera);
        });
        const std::vector<Packet> got = readPackets(input.url, [&](size_t count) {
            if (count == expected.size() / 2) {
                std::lock_guard<std::mutex> lock(mutex);
                reachedHalf = true;
                halfWay.notify_all();
            }
        });
        EXPECT_TRUE(unplugged);
        puller.join();
        EXPECT_EQ(got, expected);
    }
}

TEST_F(SimulatedCameraStream, ReadersComeAndGoWhileThePictureStays)
{
    sim::CameraConfig config;
    config.mediaPath = cameraClip();
    const auto camera = sim::plugCamera(config);
    tarsin::platform::CaptureInput input;
    ASSERT_TRUE(tarsin::platform::resolveCaptureUrl("video=" + camera->device().uniqueName, 0, input));
    // Two readers one after the other, each leaving after a few packets: the
    // second gets the stream from its start too.
    std::vector<Packet> firstPackets;
    for (int reader = 0; reader < 2; ++reader) {
        AVFormatContext* context = nullptr;
        ASSERT_EQ(avformat_open_input(&context, input.url.c_str(), av_find_input_format("mpegts"), nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        for (int i = 0; i < 5; ++i) {
            ASSERT_GE(av_read_frame(context, packet), 0);
            if (i == 0)
                firstPackets.push_back({packet->stream_index, packet->pts, packet->size});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&context);
    }
    EXPECT_EQ(firstPackets[1], firstPackets[0]);
    EXPECT_EQ(firstPackets[0], readPackets(config.mediaPath).front());
    sim::unplug(camera);  // returns with no reader connected
    EXPECT_FALSE(tarsin::platform::resolveCaptureUrl("video=" + camera->device().uniqueName, 0, input));
}

namespace {

// One second of the live camera's stream at 30 fps, 320 x 160, flashing and
// beeping every 0.4 s; made once per build tree.
std::string liveClip()
{
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/test-media/platform";
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/simulated_camera_live.nut";
    if (!std::filesystem::exists(target)) {
        const std::string temporary = target + ".tmp" + std::to_string(getpid()) + ".nut";
        tarsin::fixtures::RecordingPlan plan;
        plan.width = 320;
        plan.height = 160;
        plan.durationSeconds = 1.0;
        tarsin::fixtures::LiveClipPlan live;
        live.flashEverySeconds = 0.4;
        const std::string error = tarsin::fixtures::makeLiveCameraClip(temporary, plan, live);
        EXPECT_EQ(error, "");
        std::filesystem::rename(temporary, target);
    }
    return target;
}

uint32_t littleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The live playback streams as the camera does: each picture once it is due,
// its SEI stamped as it leaves, the clip played again with the times going
// on, then the end of the input; the sound reaches the microphone meanwhile.
TEST_F(SimulatedCameraStream, LivePlaybackPacesPicturesAndSendsTheSoundToTheMicrophone)
{
    sim::CameraConfig config;
    config.mediaPath = liveClip();
    config.realTime = true;
    config.loops = 2;
    const auto camera = sim::plugCamera(config);

    auto microphone = tarsin::platform::openAudioCapture(camera->microphoneUniqueName());
    ASSERT_TRUE(microphone);
    std::mutex mutex;
    std::vector<double> blockTimes;
    size_t soundBytes = 0;
    ASSERT_TRUE(microphone->start([&](double seconds, const uint8_t*, size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        blockTimes.push_back(seconds);
        soundBytes += bytes;
    }));

    // The stream starts when the reader connects, after this.
    const double connecting =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    tarsin::platform::CaptureInput input;
    ASSERT_TRUE(tarsin::platform::resolveCaptureUrl("video=" + camera->device().uniqueName, 0, input));
    EXPECT_EQ(input.format, "nut");
    AVFormatContext* context = nullptr;
    ASSERT_EQ(avformat_open_input(&context, input.url.c_str(), av_find_input_format("nut"), nullptr), 0);
    ASSERT_EQ(context->nb_streams, 1u);
    EXPECT_EQ(context->streams[0]->codecpar->codec_id, AV_CODEC_ID_H264);
    const AVRational timeBase = context->streams[0]->time_base;
    struct Picture {
        double seconds;
        uint32_t counter;
        uint32_t milliseconds;
    };
    std::vector<Picture> pictures;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {  // ends with the second play
        const uint8_t sei[] = {0, 0, 0, 1, 0x06, 0x05, 0x20};
        const uint8_t* at = std::search(packet->data, packet->data + packet->size, sei, sei + sizeof sei);
        ASSERT_LE(at + 15, packet->data + packet->size);
        pictures.push_back({packet->pts * av_q2d(timeBase), littleEndian32(at + 7), littleEndian32(at + 11)});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    microphone->stop();

    const std::vector<sim::SentPicture> sent = camera->sentPictures();
    ASSERT_EQ(pictures.size(), 60u);
    ASSERT_EQ(sent.size(), 60u);
    for (size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        // Stamped as V4L2 stamps its buffers: the steady time the picture
        // was due, sent then or later.
        EXPECT_NEAR(pictures[k].seconds - pictures[0].seconds, k / 30.0, 1e-3);
        EXPECT_GE(pictures[k].seconds, connecting);
        EXPECT_LE(pictures[k].seconds, sent[k].steadyMs / 1000.0 + 1e-3);
        EXPECT_EQ(pictures[k].counter, 0x10101010u + k);
        EXPECT_EQ(sent[k].counter, pictures[k].counter);
        EXPECT_EQ(pictures[k].milliseconds, uint32_t(sent[k].steadyMs));
        // Never before it is due.
        EXPECT_GE(sent[k].steadyMs - sent[0].steadyMs, int64_t(k * 1000 / 30) - 1);
    }
    // The clip's sound twice over: 16-bit stereo at 48 kHz, in time order.
    EXPECT_EQ(soundBytes, size_t(2 * 48000 * 4));
    EXPECT_TRUE(std::is_sorted(blockTimes.begin(), blockTimes.end()));
    ASSERT_FALSE(blockTimes.empty());
    EXPECT_GT(blockTimes.back(), 1.9);
}

// A camera that stops streaming mid-clip ends its reader's input after the
// picture under way, and stays plugged.
TEST_F(SimulatedCameraStream, EndingTheLiveStreamEndsTheRead)
{
    sim::CameraConfig config;
    config.mediaPath = liveClip();
    config.realTime = true;
    config.loops = 0;  // until unplugged, unless ended
    const auto camera = sim::plugCamera(config);
    tarsin::platform::CaptureInput input;
    ASSERT_TRUE(tarsin::platform::resolveCaptureUrl("video=" + camera->device().uniqueName, 0, input));
    AVFormatContext* context = nullptr;
    ASSERT_EQ(avformat_open_input(&context, input.url.c_str(), av_find_input_format("nut"), nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    int read = 0;
    while (av_read_frame(context, packet) >= 0) {
        av_packet_unref(packet);
        if (++read == 10)
            camera->endStream();
        ASSERT_LT(read, 30 * 60) << "the stream never ended";
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    // Whatever was on its way when it ended still arrives.
    EXPECT_GE(read, 10);
    EXPECT_EQ(camera->sentPictures().size(), size_t(read));
    EXPECT_TRUE(camera->plugged());
}
