// The FFmpeg writer against the real tools: every output is read back by
// ffprobe and decoded by ffmpeg, which must report nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <unistd.h>

#include "media/FFmpegWriter.h"
#include "WriterTestTools.h"
#include "base/angles.h"

using namespace tarsin::ffmpeg;
using namespace writer_test;
namespace fs = std::filesystem;

namespace {

// A millisecond clock that moves on by stepMs at every reading.
std::function<int64_t()> clockTicking(int64_t stepMs)
{
    return [stepMs, now = int64_t(0)]() mutable { return now += stepMs; };
}

enum class Picture { I420, Bgr, Nv12 };
enum class Audio { None, CopyAacMono, CopyAacQuad, PcmMono48k, PcmStereo48k };

class FFmpegWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir() = fs::absolute("writer_fixtures").string();
        fs::create_directories(dir());
        const std::string sine =
            "ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5 ";
        make("aac_mono48.m4a", sine + "-ac 1 -c:a aac -b:a 96k ");
        make("aac_quad48.m4a", sine + "-ac 4 -c:a aac -b:a 192k ");
        make("pcm_mono48.wav", sine + "-ac 1 -c:a pcm_s16le ");
        make("pcm_stereo48.wav", sine + "-ac 2 -c:a pcm_s16le ");
        // 50 pictures of HEVC with B-frames, so that the decoder holds some back.
        make("hevc50.mp4",
             "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=160x96:rate=30000/1001 "
             "-frames:v 50 -c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=3 "
             "-pix_fmt yuv420p ");
    }

    // Made once; ctest may run the cases of this file in parallel, so a fixture
    // appears under its name only when it is complete.
    static void make(const std::string& name, const std::string& command)
    {
        if (fs::exists(path(name)))
            return;
        const std::string partial = path("partial_" + std::to_string(getpid()) + "_" + name);
        runCommand(command + "{}", {partial});
        fs::rename(partial, path(name));
    }

    static std::string& dir()
    {
        static std::string value;
        return value;
    }
    static std::string path(const std::string& name) { return dir() + "/" + name; }

    static std::string audioFixture(Audio audio)
    {
        switch (audio) {
        case Audio::CopyAacMono: return path("aac_mono48.m4a");
        case Audio::CopyAacQuad: return path("aac_quad48.m4a");
        case Audio::PcmMono48k: return path("pcm_mono48.wav");
        case Audio::PcmStereo48k: return path("pcm_stereo48.wav");
        default: return {};
        }
    }
};

constexpr int kSmallWidth = 160;
constexpr int kSmallHeight = 96;

// A small, quickly encoded video stream for the cases that look at one behaviour.
pOutputStream addSmallVideoStream(FFmpegWriter& writer, const char* tune = "")
{
    auto video = writer.addVideoStream();
    video->setParameter(kParamWidth, kSmallWidth);
    video->setParameter(kParamHeight, kSmallHeight);
    video->setParameter(kParamPreset, "ultrafast");
    video->setParameter(kParamTune, tune);
    return video;
}

struct ExportCase {
    const char* name;
    const char* codec;
    const char* extension;
    Picture picture;
    Audio audio;
    int width;
    int height;
    int frames;
    const char* expectCodec;
    const char* expectProfile;  // empty: not checked
    const char* expectLevel;    // empty: not checked
    const char* expectPixFmt;
    int expectChannels;  // audio
    int expectSampleRate;
};

// Writes `c.frames` pictures and the fixture's audio the way the export does:
// pictures through encodeFrame (or the timed / NV12 entries), audio packets
// through encodeData, interleaved by time.
void writeExport(const ExportCase& c, const std::string& output, DemuxedAudio* audio)
{
    FFmpegWriter writer;
    ASSERT_TRUE(writer.open(output, "mp4"));  // as the export names every video file
    auto video = writer.addVideoStream();
    video->setParameter(kParamVideoCodec, c.codec);
    video->setParameter(kParamWidth, c.width);
    video->setParameter(kParamHeight, c.height);
    video->setParameter(kParamPreset, "veryfast");  // the export's own preset
    video->setParameter(kParamCrf, "27");
    video->setParameter(kParamMaxRate, "80000000");
    video->setParameter(kParamBufferSize, "80000000");
    pOutputStream sound;
    if (audio) {
        sound = writer.addAudioStream();
        if (c.audio == Audio::CopyAacMono || c.audio == Audio::CopyAacQuad)
            sound->copyFrom(audio->input);
    }
    ASSERT_EQ(writer.writeHeader(true), 0);

    size_t nextPacket = 0;
    cv::Mat picture;
    for (int i = 0; i < c.frames; ++i) {
        bool ok = false;
        switch (c.picture) {
        case Picture::I420:
            fillI420(picture, c.width, c.height, i);
            ok = writer.encodeFrame(picture);
            break;
        case Picture::Bgr:
            fillBgr(picture, c.width, c.height, i);
            ok = writer.encodeFrame(picture);
            break;
        case Picture::Nv12:
            fillNv12(picture, c.width, c.height, i);
            // Half through the timed entry, half from raw memory with a padded stride.
            if (i % 2 == 0) {
                ok = writer.encodeTimedFrame(picture, i + 1, i / 29.97, AV_PIX_FMT_NV12);
            } else {
                const int stride = c.width + 64;
                cv::Mat padded(c.height * 3 / 2, stride, CV_8UC1, cv::Scalar(0));
                picture.copyTo(padded.colRange(0, c.width));
                ok = writer.encodeNv12Frame(padded.data, stride, c.width, c.height, i + 1, i / 29.97);
            }
            break;
        }
        ASSERT_TRUE(ok) << "frame " << i;
        const double until = (i + 1) / 29.97;
        while (audio && nextPacket < audio->packets.size() && audio->packets[nextPacket]->seconds < until) {
            auto& data = audio->packets[nextPacket++];
            data->streamIndex = sound->streamIndex;
            ASSERT_TRUE(writer.encodeData(data)) << "audio packet " << nextPacket;
        }
    }
    while (audio && nextPacket < audio->packets.size()) {
        auto& data = audio->packets[nextPacket++];
        data->streamIndex = sound->streamIndex;
        ASSERT_TRUE(writer.encodeData(data));
    }
    int width = 0;
    int height = 0;
    writer.videoSize(width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    writer.close();
    EXPECT_FALSE(writer.hasFailed());
}

}  // namespace

TEST_F(FFmpegWriterTest, ExportsAreWhatTheParametersAsked)
{
    const ExportCase cases[] = {
        // The export's own size: 4K equirectangular, I420, with the source's AAC copied.
        {"x264_i420_4k", "libx264", "mp4", Picture::I420, Audio::CopyAacMono, 3840, 1920, 60, "h264", "High", "52",
         "yuv420p", 1, 48000},
        {"x265_i420", "libx265", "mp4", Picture::I420, Audio::CopyAacMono, 640, 320, 30, "hevc", "Main", "", "yuv420p",
         1, 48000},
        {"prores_i420", "prores", "mov", Picture::I420, Audio::CopyAacMono, 640, 320, 30, "prores", "", "",
         "yuv422p10le", 1, 48000},
        // A copied stream declares the source's own channels, not the encoder's stereo.
        {"x264_aac_quad", "libx264", "mp4", Picture::I420, Audio::CopyAacQuad, 320, 160, 30, "h264", "High", "52",
         "yuv420p", 4, 48000},
        {"x264_bgr", "libx264", "mp4", Picture::Bgr, Audio::None, 640, 320, 30, "h264", "High", "52", "yuv420p", 0, 0},
        {"x264_nv12", "libx264", "mp4", Picture::Nv12, Audio::None, 640, 320, 30, "h264", "High", "52", "yuv420p", 0,
         0},
        // Re-encoded PCM, resampled from 48 kHz to the encoder's 44.1 kHz stereo.
        {"pcm_mono_resampled", "libx264", "mp4", Picture::I420, Audio::PcmMono48k, 320, 160, 60, "h264", "High", "52",
         "yuv420p", 2, 44100},
        {"pcm_stereo_resampled", "libx264", "mp4", Picture::I420, Audio::PcmStereo48k, 320, 160, 60, "h264", "High",
         "52", "yuv420p", 2, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = path(std::string(c.name) + "." + c.extension);
        std::unique_ptr<DemuxedAudio> audio;
        if (c.audio != Audio::None) {
            audio = demuxAudio(audioFixture(c.audio));
            ASSERT_TRUE(audio);
        }
        writeExport(c, output, audio.get());

        auto v = probeStream(output, "v:0", true);
        EXPECT_EQ(v["codec_name"], c.expectCodec);
        if (*c.expectProfile) {
            EXPECT_EQ(v["profile"], c.expectProfile);
        }
        if (*c.expectLevel) {
            EXPECT_EQ(v["level"], c.expectLevel);
        }
        EXPECT_EQ(v["pix_fmt"], c.expectPixFmt);
        EXPECT_EQ(v["r_frame_rate"], "2997/100");
        EXPECT_EQ(v["width"], std::to_string(c.width));
        EXPECT_EQ(v["height"], std::to_string(c.height));
        EXPECT_EQ(v["nb_read_frames"], std::to_string(c.frames));
        if (c.audio != Audio::None) {
            auto a = probeStream(output, "a:0", true);
            EXPECT_EQ(a["codec_name"], "aac");
            EXPECT_EQ(a["channels"], std::to_string(c.expectChannels));
            EXPECT_EQ(a["sample_rate"], std::to_string(c.expectSampleRate));
            // All 2.5 s of the source arrive, neither stretched nor cut.
            EXPECT_NEAR(std::stod(a["duration"]), 2.5, 0.1);
        }
        EXPECT_EQ(decodeErrors(output), "");
        if (c.extension == std::string("mov")) {
            EXPECT_NE(formatName(output).find("mov"), std::string::npos);
        }
    }
}

// The NV12 paths must hand the encoder U and V in their places.
TEST_F(FFmpegWriterTest, Nv12ChromaArrivesInPlace)
{
    const ExportCase c{"nv12_chroma", "libx264", "mp4", Picture::Nv12, Audio::None, 320, 160, 4,
                       "h264",        "",        "",    "yuv420p",     0,           0};
    const std::string output = path("nv12_chroma.mp4");
    writeExport(c, output, nullptr);
    const std::string raw = path("nv12_chroma.yuv");
    runCommand("ffmpeg -nostdin -y -v error -i {} -f rawvideo -pix_fmt yuv420p {}", {output, raw});
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = 320 * 160 * 3 / 2;
    ASSERT_EQ(bytes.size(), frameBytes * 4);
    for (int frame = 0; frame < 2; ++frame) {  // one from each NV12 entry point
        const uint8_t* u = bytes.data() + frame * frameBytes + 320 * 160;
        const uint8_t* v = u + 320 * 160 / 4;
        double sumU = 0;
        double sumV = 0;
        for (int k = 0; k < 320 * 160 / 4; ++k) {
            sumU += u[k];
            sumV += v[k];
        }
        EXPECT_NEAR(sumU / (320 * 160 / 4), 100 + frame, 3.0) << "frame " << frame;
        EXPECT_NEAR(sumV / (320 * 160 / 4), 150 - frame, 3.0) << "frame " << frame;
    }
}

TEST_F(FFmpegWriterTest, HardwareEncodersFailTheHeaderWithoutHardware)
{
    struct Case {
        int hwMode;
        const char* codec;
    };
    const Case cases[] = {{1, "h264_qsv"}, {2, "h264_nvenc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(path(std::string("hw_") + c.codec + ".mp4"), "mp4"));
        writer.setHwMode(c.hwMode);
        auto video = writer.addVideoStream();
        video->setParameter(kParamVideoCodec, c.codec);
        video->setParameter(kParamPreset, "fast");
        writer.addAudioStream();
        EXPECT_EQ(writer.writeHeader(true), -1);
        writer.close();
        EXPECT_FALSE(writer.isOpened());
    }
}

TEST_F(FFmpegWriterTest, HeaderFailures)
{
    {
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(path("unknown_encoder.mp4"), "mp4"));
        writer.addVideoStream()->setParameter(kParamVideoCodec, "no_such_encoder");
        EXPECT_EQ(writer.writeHeader(false), -1);
        writer.close();
        writer.close();  // twice is harmless
    }
    {
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(path("no_streams.mp4"), "mp4"));
        EXPECT_EQ(writer.writeHeader(false), -3);
    }
    {
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(path("missing_dir/out.mp4"), "mp4"));
        writer.addVideoStream()->setParameter(kParamPreset, "ultrafast");
        EXPECT_EQ(writer.writeHeader(false), -2);
    }
    {
        FFmpegWriter writer;  // never opened
        writer.close();
        int width = 7;
        int height = 9;
        writer.videoSize(width, height);
        EXPECT_EQ(width, 7);
        EXPECT_EQ(height, 9);
    }
}

// The encoder runs the threads it is given (an export caps them: every x264
// thread holds frames), FFmpeg's choice otherwise.
TEST_F(FFmpegWriterTest, EncoderThreadsFollowTheSetting)
{
    for (const int threads : {0, 3}) {
        FFmpegWriter writer;
        writer.setEncoderThreads(threads);
        ASSERT_TRUE(writer.open(path("threads_" + std::to_string(threads) + ".mp4"), "mp4"));
        const pOutputStream video = writer.addVideoStream();
        video->setParameter(kParamWidth, 64);
        video->setParameter(kParamHeight, 32);
        ASSERT_EQ(writer.writeHeader(false), 0);
        ASSERT_NE(video->encoder, nullptr);
        // 0 leaves the count to x264 (1.5 per core).
        EXPECT_EQ(video->encoder->thread_count, threads);
        writer.close();
    }
}

TEST_F(FFmpegWriterTest, ContainerFollowsFormatNameThenUrl)
{
    struct Case {
        const char* file;
        const char* format;
        const char* expect;
    };
    const Case cases[] = {
        {"guessed.mov", "", "mov"},
        {"unknown.zzz", "", "mp4"},
        {"named.zzz", "mp4", "mp4"},
        {"prores_named_mp4.mov", "mp4", "mov"},  // ProRes cannot go into MP4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string output = path(c.file);
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(output, c.format));
        EXPECT_FALSE(writer.isStream());
        auto video = addSmallVideoStream(writer);
        if (std::string(c.file).rfind("prores", 0) == 0)
            video->setParameter(kParamVideoCodec, "prores");
        ASSERT_EQ(writer.writeHeader(false), 0);
        cv::Mat picture;
        for (int i = 0; i < 3; ++i) {
            fillI420(picture, kSmallWidth, kSmallHeight, i);
            ASSERT_TRUE(writer.encodeFrame(picture));
        }
        writer.close();
        EXPECT_NE(formatName(output).find(c.expect), std::string::npos) << formatName(output);
    }
}

TEST_F(FFmpegWriterTest, FirstPictureCreatesTheVideoStream)
{
    const std::string output = path("lazy_stream.mp4");
    FFmpegWriter writer;
    ASSERT_TRUE(writer.open(output, "mp4"));
    writer.setStatisticsClock(clockTicking(40));
    cv::Mat picture;
    fillI420(picture, 320, 240, 0);               // 320 x 360 rows: a 320 x 240 I420 picture
    EXPECT_FALSE(writer.encodeFrame(cv::Mat()));  // nothing to encode
    ASSERT_TRUE(writer.encodeFrame(picture));
    int width = 0;
    int height = 0;
    writer.videoSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // The default settings look ahead 40 frames before the first packet.
    for (int i = 1; i < 100; ++i) {
        fillI420(picture, 320, 240, i);
        ASSERT_TRUE(writer.encodeFrame(picture));
    }
    // Statistics are published from the 32nd video packet on.
    EXPECT_GT(writer.encodedVideoPackets(), 31);
    EXPECT_DOUBLE_EQ(writer.statistics().measuredFps, 25.0);
    // A picture of another size than the stream's is refused, not read out of bounds.
    fillI420(picture, 640, 480, 0);
    EXPECT_FALSE(writer.encodeFrame(picture));
    writer.close();
    EXPECT_TRUE(writer.hasFailed());  // a refused picture is a broken output
    auto v = probeStream(output, "v:0", true);
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], "320");
    EXPECT_EQ(v["height"], "240");
    EXPECT_EQ(v["nb_read_frames"], "100");
    EXPECT_EQ(decodeErrors(output), "");
}

// Planar float frames (decoded AAC, for example) reach the encoder through the
// resampler; frames larger than the encoder's make it re-frame them.
TEST_F(FFmpegWriterTest, DecodedFramesOfAnySizeAreReframed)
{
    const std::string output = path("float_frames.mp4");
    FFmpegWriter writer;
    ASSERT_TRUE(writer.open(output, "mp4"));
    addSmallVideoStream(writer);
    auto sound = writer.addAudioStream();
    ASSERT_EQ(writer.writeHeader(false), 0);

    cv::Mat picture;
    fillI420(picture, kSmallWidth, kSmallHeight, 0);
    ASSERT_TRUE(writer.encodeFrame(picture));
    const int rate = 48000;
    const int samples = 1600;
    for (int k = 0; k < 60; ++k) {  // 2 s of 48 kHz mono in 1600-sample frames
        auto data = AVData::create();
        data->mediaType = AVMEDIA_TYPE_AUDIO;
        data->streamIndex = sound->streamIndex;
        data->timeBase = AVRational{1, rate};
        data->sampleFormat = AV_SAMPLE_FMT_FLTP;
        data->frame = av_frame_alloc();
        data->frame->format = AV_SAMPLE_FMT_FLTP;
        data->frame->sample_rate = rate;
        av_channel_layout_default(&data->frame->ch_layout, 1);
        data->frame->nb_samples = samples;
        ASSERT_EQ(av_frame_get_buffer(data->frame, 0), 0);
        auto* out = reinterpret_cast<float*>(data->frame->data[0]);
        for (int s = 0; s < samples; ++s)
            out[s] = 0.3f * std::sin(2 * tarsin::kPi * 440.0 * (k * samples + s) / rate);
        data->frame->pts = int64_t{k} * samples;
        ASSERT_TRUE(writer.encodeData(data)) << k;
    }
    writer.close();
    EXPECT_FALSE(writer.hasFailed());
    auto a = probeStream(output, "a:0");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_NEAR(std::stod(a["duration"]), 2.0, 0.1);
    EXPECT_EQ(decodeErrors(output), "");
}

// Source packets of another codec than the encoder's are decoded by the
// writer's own decoder and re-encoded, also after the reader that made them
// has closed (its decoder is gone); the pictures a decoder holds back for its
// B-frames arrive too.
TEST_F(FFmpegWriterTest, PacketsOfAnotherCodecAreReencoded)
{
    struct Case {
        const char* name;
        bool copyFromSource;  // else the stream learns the source from the first record's decoder
        bool readerClosedFirst;
    };
    const Case cases[] = {{"reader_open", false, false}, {"reader_closed", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = demux(path("hevc50.mp4"), AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->packets.size(), 50u);
        const std::string output = path(std::string("hevc_to_h264_") + c.name + ".mp4");
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(output, "mp4"));
        auto video = addSmallVideoStream(writer);
        if (c.copyFromSource)
            video->copyFrom(source->input);
        ASSERT_EQ(writer.writeHeader(false), 0);
        if (c.readerClosedFirst)
            source->close();
        int accepted = 0;
        for (auto& data : source->packets) {
            data->streamIndex = video->streamIndex;
            accepted += writer.encodeData(data) ? 1 : 0;
        }
        EXPECT_EQ(accepted, 50);
        writer.close();
        EXPECT_FALSE(writer.hasFailed());
        auto v = probeStream(output, "v:0", true);
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["width"], std::to_string(kSmallWidth));
        EXPECT_EQ(v["nb_read_frames"], "50");
        EXPECT_EQ(decodeErrors(output), "");
    }
}

// The key hidden by the URL's shape (a lone name after the server is the key:
// FFmpeg publishes rtmp://host/key under an empty application) and, given as
// the secret, wherever it stands. Of a recording's path, every name the key
// made is hidden also after the path was cleaned or numbered as a taken name.
TEST(FFmpegWriterUrlTest, StreamKeyAndCredentialsAreHiddenInLogs)
{
    struct Case {
        const char *url, *secret, *shown;
    };
    const Case cases[] = {
        {"rtmp://live.example.com/app/secret-key", "", "rtmp://live.example.com/app/***"},
        {"rtmp://user:pw@host:1935/live/key?token=1", "", "rtmp://***@host:1935/live/***?***"},
        {"rtmp://host/app", "", "rtmp://host/***"},
        {"rtmp://host:1935/s3cret", "", "rtmp://host:1935/***"},
        {"rtmp://host/app/", "", "rtmp://host/app/"},
        {"rtmp://host/", "", "rtmp://host/"},
        {"rtmp://host", "", "rtmp://host"},
        {"rtmp://host?key=s3cret", "", "rtmp://host?***"},
        {"rtmp://host#s3cret", "", "rtmp://host?***"},
        {"rtmp://user:pa/ss@host/live/key", "", "rtmp://***"},
        {"rtmp://host/a/b", "a/b", "rtmp://host/***"},
        {"rtmp://host/live/k@y?t#f", "k@y?t#f", "rtmp://host/live/***"},
        {"/tmp/out.mp4", "", "/tmp/out.mp4"},
        {"/tmp/dir/s3cret.mp4", "s3cret.mp4", "/tmp/dir/***"},
        {"/tmp/dir/s3cret (1).mp4", "s3cret.mp4", "/tmp/dir/***"},
        {"/tmp/dir/s3cret.tar (12).mp4", "s3cret.tar.mp4", "/tmp/dir/***"},
        {"/tmp/dir/s3cret.mp4", "sub/../s3cret.mp4", "/tmp/dir/***"},
        {"/tmp/dir/k3ydir/s3cret (2).mov", "k3ydir/./s3cret.mov", "/tmp/dir/***/***"},
        {"/tmp/dir/other (1).mp4", "s3cret.mp4", "/tmp/dir/other (1).mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FFmpegWriter::urlForLog(c.url, c.secret), c.shown) << c.url << " + " << c.secret;
}

namespace {

std::mutex logMutex;
std::string logText;

void captureLog(void* object, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_INFO)
        return;
    char line[2048];
    int prefix = 1;
    av_log_format_line(object, level, format, arguments, line, sizeof(line), &prefix);
    std::lock_guard<std::mutex> lock(logMutex);
    logText += line;
}

}  // namespace

// The format dump and the error lines of a stream that cannot connect name
// the server and application, never the stream key.
TEST(FFmpegWriterUrlTest, StreamKeyStaysOutOfFFmpegLog)
{
    av_log_set_callback(captureLog);
    {
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open("rtmp://127.0.0.1:1/live/topsecret", "flv"));
        addSmallVideoStream(writer);
        EXPECT_EQ(writer.writeHeader(true), -2);  // nothing listens on port 1
        writer.close();
    }
    av_log_set_callback(av_log_default_callback);
    std::lock_guard<std::mutex> lock(logMutex);
    EXPECT_NE(logText.find("rtmp://127.0.0.1:1/live/***"), std::string::npos) << logText;
    EXPECT_EQ(logText.find("topsecret"), std::string::npos) << logText;
}

// The scheme decides, in any case: a capitalised one streams too, and a file
// path that merely contains "rtmp://" is a file.
TEST(FFmpegWriterUrlTest, TheRtmpSchemeInAnyCaseStartsTheSender)
{
    for (const char* url : {"RTMP://127.0.0.1:1/live/x", "rtmp://127.0.0.1:1/live/x"}) {
        SCOPED_TRACE(url);
        FFmpegWriter writer;
        ASSERT_TRUE(writer.open(url, "flv"));
        EXPECT_TRUE(writer.isStream());
        EXPECT_TRUE(writer.running());
        writer.close();
        EXPECT_FALSE(writer.running());
    }

    FFmpegWriter file;
    ASSERT_TRUE(file.open(testing::TempDir() + "rtmp://x.flv", "flv"));
    EXPECT_FALSE(file.isStream());
    EXPECT_FALSE(file.running());
    file.close();
}

// Frame indices below 1 take the stream's own counter; given indices are kept.
// Presentation time = index / 29.97 s, here in FLV's milliseconds.
TEST_F(FFmpegWriterTest, PictureTimestampsFollowTheFrameIndex)
{
    const std::string output = path("timestamps.flv");
    FFmpegWriter writer;
    ASSERT_TRUE(writer.open(output, "flv"));
    addSmallVideoStream(writer, "zerolatency");
    ASSERT_EQ(writer.writeHeader(false), 0);
    cv::Mat picture;
    const int64_t indices[] = {0, -1, 5, 6};  // automatic 1 and 2, then 5 and 6
    for (int k = 0; k < 4; ++k) {
        fillI420(picture, kSmallWidth, kSmallHeight, k);
        ASSERT_TRUE(writer.encodeTimedFrame(picture, indices[k], 0.0, AV_PIX_FMT_YUV420P));
    }
    writer.close();
    const std::string stamps =
        runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 {}", {output});
    EXPECT_EQ(stamps, "33\n67\n167\n200\n");
}

// The statistics on a clock the test drives: 40 ms between the first 300
// packets, 20 ms between the next 300. The bit rate counts the bytes of the
// packets in the window but the newest, as ffprobe reads them from the file.
TEST_F(FFmpegWriterTest, StatisticsMeasureTheNewest300Packets)
{
    const std::string output = path("statistics.mp4");
    FFmpegWriter writer;
    ASSERT_TRUE(writer.open(output, "mp4"));
    auto video = addSmallVideoStream(writer, "zerolatency");  // one packet per picture, in order
    video->setParameter(kParamFps, "30");
    int64_t stepMs = 40;
    int64_t nowMs = 1000;
    writer.setStatisticsClock([&] { return nowMs += stepMs; });
    ASSERT_EQ(writer.writeHeader(false), 0);
    cv::Mat picture;
    std::vector<EncodingStatistics> seen;
    for (int i = 0; i < 600; ++i) {
        if (i == 300)
            stepMs = 20;
        fillI420(picture, kSmallWidth, kSmallHeight, i % 50);
        ASSERT_TRUE(writer.encodeFrame(picture));
        ASSERT_EQ(writer.encodedVideoPackets(), i + 1);
        seen.push_back(writer.statistics());
    }
    writer.close();
    ASSERT_FALSE(writer.hasFailed());

    std::vector<int64_t> sizes;
    std::istringstream lines(
        runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 {}", {output}));
    for (std::string line; std::getline(lines, line);)
        sizes.push_back(std::stoll(line));
    ASSERT_EQ(sizes.size(), 600u);
    const auto bytes = [&](int first, int last) {
        return std::accumulate(sizes.begin() + first, sizes.begin() + last, int64_t(0));
    };

    struct Case {
        int packet;  // 1-based
        double fps;
        int droppedFps;  // 30 fps asked for
        int64_t bytes;
        int64_t windowMs;
    };
    const Case cases[] = {
        {31, 0.0, 0, 0, 1000},                    // nothing published yet
        {32, 25.0, 5, bytes(0, 31), 31 * 40},     // the first 31 intervals
        {300, 25.0, 5, bytes(0, 299), 299 * 40},  // the window full
        {301, 299 / 11.94, 4, bytes(1, 300), 298 * 40 + 20},
        {600, 50.0, 0, bytes(300, 599), 299 * 20},  // only the faster packets left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        const EncodingStatistics& s = seen[c.packet - 1];
        EXPECT_NEAR(s.measuredFps, c.fps, 1e-9);
        EXPECT_EQ(s.droppedFps, c.droppedFps);
        EXPECT_EQ(s.bitrateKbps, static_cast<int>(c.bytes / (c.windowMs / 1000.0) / 125.0));
    }
}
