// The camera's SEI in live H.264 streams: found, counted, cut out, and decoding
// held back until an SEI followed by an IDR slice; then the same through the
// reader on a simulated capture device.

#include <gtest/gtest.h>

#include "media/CameraSeiScanner.h"
#include "media/FFmpegReader.h"
#include "platform/CaptureInput.h"
#include "platform/SimulatedCamera.h"
#include "tests/media/ReaderMedia.h"
#include "tools/RecordingFixtures.h"
#include "tests/support/GlogCapture.h"

#include <atomic>
#include <chrono>
#include <future>

using tarsin::ffmpeg::CameraSeiScanner;
using tarsin::ffmpeg::FFmpegReader;
using tarsin::ffmpeg::pAVData;
namespace rm = reader_media;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes cameraSei(uint32_t counter, uint32_t milliseconds)
{
    const std::string sei = tarsin::fixtures::cameraSei(counter, milliseconds);
    return Bytes(sei.begin(), sei.end());
}

Bytes nal(uint8_t header, size_t payload)
{
    Bytes b = {0, 0, 0, 1, header};
    for (size_t i = 0; i < payload; ++i)
        b.push_back(uint8_t(0x10 + i % 200));
    return b;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(CameraSeiScanner, FindsCountsAndCutsTheCameraSei)
{
    const Bytes idr = nal(0x65, 60);
    const Bytes slice = nal(0x41, 60);
    const Bytes sps = nal(0x67, 10);
    const Bytes pps = nal(0x68, 4);
    const Bytes otherSei = {0, 0, 0, 1, 0x06, 0x04, 0x03, 0xb5, 0x00, 0x31, 0x80};
    Bytes noStartCodeAfter = join({cameraSei(7, 1000), idr});
    noStartCodeAfter[39] = 0x80;
    noStartCodeAfter[42] = 0x07;  // the start code behind the SEI is broken
    struct Case {
        const char* name;
        Bytes packet;
        Bytes expected;  // the packet after the scan
        bool idrSeen;
        int64_t count;
    };
    const Case cases[] = {
        {"SEI then IDR", join({cameraSei(7, 1000), idr}), idr, true, 1},
        {"SEI then other slice", join({cameraSei(7, 1000), slice}), slice, false, 1},
        {"parameter sets first", join({sps, pps, cameraSei(7, 1000), idr}), join({sps, pps, idr}), true, 1},
        {"another SEI goes with it", join({otherSei, cameraSei(7, 1000), idr}), idr, true, 1},
        {"no start code behind the SEI", noStartCodeAfter, noStartCodeAfter, false, 1},
        {"no camera SEI", join({otherSei, idr}), join({otherSei, idr}), false, 0},
        {"44 bytes", join({cameraSei(7, 1000), {0, 0, 0, 1}}), join({cameraSei(7, 1000), {0, 0, 0, 1}}), false, 0},
        {"45 bytes", join({cameraSei(7, 1000), {0, 0, 0, 1, 0x65}}), Bytes{0, 0, 0, 1, 0x65}, true, 1},
        {"header at byte 199", join({nal(0x0c, 190), cameraSei(7, 1000), idr}), join({nal(0x0c, 190), idr}), true, 1},
        {"header at byte 200", join({nal(0x0c, 191), cameraSei(7, 1000), idr}),
         join({nal(0x0c, 191), cameraSei(7, 1000), idr}), false, 0},
        {"empty", Bytes{}, Bytes{}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraSeiScanner scanner;
        Bytes packet = c.packet;
        int size = int(packet.size());
        testing::internal::CaptureStdout();
        scanner.parse(packet.data(), size);
        testing::internal::GetCapturedStdout();
        packet.resize(size_t(size));
        EXPECT_EQ(packet, c.expected);
        EXPECT_EQ(scanner.idrSeen(), c.idrSeen);
        EXPECT_EQ(scanner.count(), c.count);
        if (c.count) {
            EXPECT_EQ(scanner.lastCounter(), 7u);
            EXPECT_EQ(scanner.lastPts(), 1000u);
        }
    }
}

TEST(CameraSeiScanner, IdrSeenStaysUntilRestart)
{
    CameraSeiScanner scanner;
    Bytes packet = join({cameraSei(1, 10), nal(0x65, 50)});
    int size = int(packet.size());
    testing::internal::CaptureStdout();
    scanner.parse(packet.data(), size);
    packet = join({cameraSei(2, 43), nal(0x41, 50)});
    size = int(packet.size());
    scanner.parse(packet.data(), size);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(scanner.idrSeen());
    EXPECT_EQ(scanner.count(), 2);
    scanner.restart();
    EXPECT_FALSE(scanner.idrSeen());
    EXPECT_EQ(scanner.count(), 0);
    EXPECT_EQ(scanner.lastPts(), 43u);
    scanner.resetLast();
    EXPECT_EQ(scanner.lastPts(), 0u);
    EXPECT_EQ(scanner.lastCounter(), 0u);
}

TEST(CameraSeiScanner, WarnsOnTimestampGapsBeyondOneFrame)
{
    rm::LogCapture log;
    CameraSeiScanner scanner;
    testing::internal::CaptureStdout();
    std::vector<size_t> warnings;
    for (const uint32_t pts : {1000u, 1033u, 1070u, 1104u}) {
        Bytes packet = join({cameraSei(1, pts), nal(0x41, 50)});
        int size = int(packet.size());
        scanner.parse(packet.data(), size);
        warnings.push_back(rm::LogCapture::lines().size());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(warnings, (std::vector<size_t>{0, 0, 1, 1}));
    ASSERT_EQ(rm::LogCapture::lines().size(), 1u);
    EXPECT_EQ(rm::LogCapture::lines()[0], "Warnning, pts delta 37 > 34\n");
}

TEST(CameraSeiScanner, PrintsRateStatisticsOverTheLastHundred)
{
    struct Case {
        const char* name;
        uint32_t ptsStep;
        std::string line102;
    };
    // SEIs 3 to 102 span 99 frames; every packet is 90 bytes before the cut.
    const Case cases[] = {
        {"33 ms apart", 33, "hardware frames=102, pts=3366, size=50, fps in 100f: 30.303, bitrate in 100f: 22 kbps"},
        // All timestamps equal: no interval to divide by, so no rate line.
        {"no time passes", 0, "hardware frames=102, pts=0, size=50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraSeiScanner scanner;
        // A line for every frame: written at the verbose level.
        const test_support::VerboseLog verbose(1);
        const test_support::GlogCapture said;
        for (uint32_t n = 1; n <= 102; ++n) {
            Bytes packet = join({cameraSei(n, c.ptsStep * n), nal(0x41, 45)});
            int size = int(packet.size());
            scanner.parse(packet.data(), size);
        }
        const std::vector<std::string> printed = said.lines();
        ASSERT_EQ(printed.size(), 102u);
        EXPECT_EQ(printed[100], "hardware frames=101, pts=" + std::to_string(c.ptsStep * 101) + ", size=50");
        EXPECT_EQ(printed[101], c.line102);
    }
}

// ------------------------------------------------------------------ live input

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kYuvFrameBytes = kWidth * kHeight * 3 / 2;

}  // namespace

TEST(LiveInput, DecodingStartsAtTheFirstSeiBeforeAnIdr)
{
    const std::vector<uint8_t> reference = rm::referenceFrames(rm::makeCameraBaseStream(), "yuv420p");
    const int pictures = int(reference.size() / kYuvFrameBytes);
    ASSERT_EQ(pictures, 60);
    struct Case {
        int seiFrom;       // first picture carrying the camera SEI, -1 none
        int firstOut;      // first picture decoded, -1 none
        bool decodeAudio;  // the audio is held back like the video
    };
    const Case cases[] = {{0, 0, false},   {12, 12, false}, {5, 12, false},
                          {-1, -1, false}, {0, 0, true},    {-1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("SEI from picture " + std::to_string(c.seiFrom) + (c.decodeAudio ? ", audio decoded" : ""));
        const std::string device = "Orvica Simulated " + std::to_string(c.seiFrom) + (c.decodeAudio ? "a" : "");
        tarsin::platform::addSimulatedCaptureDevice(device, rm::makeCameraRecording(c.seiFrom), "mpegts");
        FFmpegReader reader;
        reader.state.yuvOutput = 1;
        // The scanner's line for every frame is written at the verbose level.
        const test_support::VerboseLog verbose(1);
        const test_support::GlogCapture said;
        const bool opened = reader.open("video=" + device, 0, false, false, -1);
        ASSERT_TRUE(opened) << said.text();
        EXPECT_TRUE(reader.live());

        std::vector<int64_t> indices;
        int audio = 0;
        for (int guard = 0; guard < 10000 && reader.readNext(true, true, true, c.decodeAudio); ++guard) {
            while (pAVData record = reader.takeAnyData()) {
                if (record->mediaType != AVMEDIA_TYPE_VIDEO) {
                    EXPECT_EQ(record->frame != nullptr, c.decodeAudio);
                    ++audio;
                    continue;
                }
                const int64_t n = c.firstOut + int64_t(indices.size());
                ASSERT_LT(n, pictures);
                const cv::Mat y(kHeight, kWidth, CV_8UC1,
                                const_cast<uint8_t*>(reference.data()) + size_t(n) * kYuvFrameBytes);
                double difference = 0;
                cv::minMaxLoc(cv::abs(record->planes[0] - y), nullptr, &difference);
                ASSERT_EQ(difference, 0.0) << "picture " << n;
                indices.push_back(record->frameIndex);
            }
        }
        const std::string printed = said.text();
        if (c.decodeAudio && c.firstOut < 0)
            EXPECT_EQ(audio, 0) << "no sound before the first picture";
        else
            EXPECT_GT(audio, 0);
        if (c.firstOut < 0) {
            EXPECT_TRUE(indices.empty());
            EXPECT_FALSE(reader.sei().idrSeen());
        } else {
            EXPECT_EQ(int(indices.size()), pictures - c.firstOut);
            EXPECT_TRUE(reader.sei().idrSeen());
            EXPECT_EQ(reader.sei().count(), pictures - c.seiFrom);
            for (size_t i = 1; i < indices.size(); ++i)
                EXPECT_EQ(indices[i], indices[i - 1] + 1) << "live numbering is continuous";
            EXPECT_NE(printed.find("hardware frames=" + std::to_string(0x10101010u + unsigned(c.seiFrom)) + ","),
                      std::string::npos);
        }
        tarsin::platform::removeSimulatedCaptureDevice(device);
    }
}

TEST(LiveInput, LiveFrameNumbersStayContinuous)
{
    const std::string device = "Orvica Numbering";
    tarsin::platform::addSimulatedCaptureDevice(device, rm::makeCameraRecording(0), "mpegts");
    FFmpegReader reader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.open("video=" + device, 0, false, false, -1));
    testing::internal::GetCapturedStdout();
    const auto stream = reader.videoStream();
    ASSERT_TRUE(stream);
    const double origin = double(stream->stream->start_time) * av_q2d(stream->timeBase);
    struct Step {
        int64_t candidate;
        int64_t expected;
    };
    const Step steps[] = {{10, 10}, {11, 11}, {12, 12}, {13, 13}, {17, 16}, {10, 17}, {19, 18}, {21, 20}};
    for (const Step& s : steps) {
        pAVData record = tarsin::ffmpeg::AVData::create();
        reader.fillStreamInfo(record, reader.state.firstVideoStream);
        record->packet->pts = std::llround((origin + s.candidate / 30.0) * stream->timeBase.den / stream->timeBase.num);
        reader.stampTime(record);
        EXPECT_EQ(record->frameIndex, s.expected) << "candidate " << s.candidate;
    }
    tarsin::platform::removeSimulatedCaptureDevice(device);
}

TEST(LiveInput, WhichUrlsAreLive)
{
    struct Case {
        std::string url;
        bool opens;
        bool live;
    };
    const Case cases[] = {
        {"video=No Such Camera", false, true},
        {"VIDEO=Orvica", false, false},              // the device prefix is case-sensitive
        {"RTSP://127.0.0.1:1/stream", false, true},  // nothing listens on port 1
        {"rtsp://user:secret@127.0.0.1:1/stream", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        rm::LogCapture log;
        FFmpegReader reader;
        const test_support::VerboseLog verbose(1);
        const test_support::GlogCapture said;
        EXPECT_EQ(reader.open(c.url, 0, false, true, -1), c.opens);
        const std::string printed = said.text();
        EXPECT_EQ(reader.live(), c.live);
        EXPECT_FALSE(reader.opened());
        for (const std::string& line : rm::LogCapture::lines())
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(printed.find("secret"), std::string::npos);
    }
}

TEST(LiveInput, AFileOpenedAfterALiveInputIsReadAsAFile)
{
    // 2 s at 25 fps with B-frames and no camera SEI: read as a live input it would
    // wait for an SEI before an IDR for ever.
    const std::string file = rm::makeClip(rm::clips()[1]);
    const std::string device = "Orvica Then A File";
    tarsin::platform::addSimulatedCaptureDevice(device, rm::makeCameraRecording(0), "mpegts");
    FFmpegReader reader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.open("video=" + device, 0, false, false, -1));
    pAVData frame;
    ASSERT_TRUE(reader.readVideoFrame(frame, true, false));
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    EXPECT_FALSE(reader.live());
    int frames = 0;
    int64_t previous = -1;
    while (reader.readVideoFrame(frame, true, false)) {
        EXPECT_EQ(frame->frameIndex, previous + 1);
        previous = frame->frameIndex;
        ++frames;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(reader.sei().count(), 0) << "no camera SEI is looked for in a file";
    tarsin::platform::removeSimulatedCaptureDevice(device);
}

// The camera sends its stream and then nothing: a read waits for the next
// picture until another thread interrupts it, and then ends like the input.
TEST(LiveInput, AnInterruptEndsAReadThatWaitsForTheCamera)
{
    namespace sim = tarsin::platform::sim;
    sim::CameraConfig config;
    config.mediaPath = rm::makeCameraRecording(0);
    config.microphone.clear();
    const auto camera = sim::plugCamera(config);
    FFmpegReader reader;
    reader.setDecoderThreads(1);  // no picture held back in a frame-threaded decoder
    ASSERT_TRUE(reader.open("video=" + camera->device().uniqueName, 0, false, false, -1));
    // Reads until the input ends, which it never does: after the camera's
    // stream the read waits for more.
    std::atomic<int> frames{0};
    auto reading = std::async(std::launch::async, [&] {
        pAVData frame;
        while (reader.readVideoFrame(frame, true, false))
            ++frames;
    });
    while (frames < 50)
        ASSERT_NE(reading.wait_for(std::chrono::milliseconds(10)), std::future_status::ready) << "ended early";
    reader.interrupt(true);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the read never returned";
    EXPECT_LE(frames, 60);
    EXPECT_TRUE(reader.state.endOfStream);
    reader.interrupt(false);
    reader.closeInput();
    sim::unplug(camera);
}
