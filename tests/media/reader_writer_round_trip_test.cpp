// The export path end to end: a clip read by FFmpegReader and written by
// FFmpegWriter, pictures re-encoded and sound either copied or resampled.
// ffprobe checks the output's streams; the decoded pictures are compared with
// the source's own decoded pictures (FFmpeg's decode as referee).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "media/FFmpegReader.h"
#include "media/FFmpegWriter.h"
#include "WriterTestTools.h"

using namespace tarsin::ffmpeg;
using namespace writer_test;
namespace fs = std::filesystem;

namespace {

// Made once per build tree by the round_trip_media ctest set-up.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 60;
// x264 at quality 18 on this clip measures 43.4 dB on its worst picture:
// a picture that arrives at the wrong place, shifted or with swapped chroma
// falls far below this bound.
constexpr double kMinPsnr = 38.0;

std::string sourceClip()
{
    return fs::absolute("round_trip_source.mp4").string();
}

// Every picture of `file` decoded by ffmpeg as planar 4:2:0, through the
// scratch file `raw` (one per case: ctest runs the cases side by side).
std::vector<cv::Mat> decodedPictures(const std::string& file, const std::string& raw)
{
    // Passthrough: one output picture per decoded picture, none duplicated.
    runCommand("ffmpeg -nostdin -y -v error -i {} -fps_mode passthrough -f rawvideo -pix_fmt yuv420p {}", {file, raw});
    std::ifstream in(raw, std::ios::binary);
    std::vector<cv::Mat> pictures;
    for (;;) {
        cv::Mat picture(kHeight * 3 / 2, kWidth, CV_8UC1);
        if (!in.read(reinterpret_cast<char*>(picture.data), static_cast<std::streamsize>(picture.total())))
            break;
        pictures.push_back(picture);
    }
    return pictures;
}

// One planar 4:2:0 picture (height * 1.5 rows) from the reader's Y, U, V planes.
cv::Mat i420From(const AVData& record)
{
    const cv::Mat& y = record.planes[0];
    cv::Mat picture(y.rows * 3 / 2, y.cols, CV_8UC1);
    y.copyTo(picture.rowRange(0, y.rows));
    const size_t lumaBytes = static_cast<size_t>(y.rows) * y.cols;
    const size_t chromaBytes = lumaBytes / 4;
    for (int plane = 1; plane <= 2; ++plane) {
        const cv::Mat chroma =
            record.planes[plane].isContinuous() ? record.planes[plane] : record.planes[plane].clone();
        std::memcpy(picture.data + lumaBytes + (plane - 1) * chromaBytes, chroma.data, chromaBytes);
    }
    return picture;
}

struct RoundTripCase {
    const char* name;
    bool copyAudio;  // else resampled to 44.1 kHz
    int expectSampleRate;
};

class ReaderWriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

}  // namespace

TEST_P(ReaderWriterRoundTrip, ReadClipIsWrittenAgain)
{
    const RoundTripCase& c = GetParam();
    ASSERT_TRUE(fs::exists(sourceClip())) << "made by the round_trip_media set-up";
    const std::string output = fs::absolute(std::string("round_trip_") + c.name + ".mp4").string();

    FFmpegReader reader;
    reader.state.yuvOutput = 1;  // Y, U, V planes: no colour conversion on the way
    ASSERT_TRUE(reader.open(sourceClip(), 0, false, false, -1));
    ASSERT_TRUE(reader.videoStream());
    ASSERT_TRUE(reader.audioStream());

    FFmpegWriter writer;
    ASSERT_TRUE(writer.open(output, "mp4"));
    auto video = writer.addVideoStream();
    video->copyFrom(reader.videoStream());
    video->setParameter(kParamPreset, "veryfast");
    video->setParameter(kParamCrf, 18);
    auto sound = writer.addAudioStream();
    if (c.copyAudio)
        sound->copyFrom(reader.audioStream());
    else
        sound->setParameter(kParamSampleRate, 44100);
    ASSERT_EQ(writer.writeHeader(false), 0);

    const int videoIndex = reader.videoStream()->streamIndex;
    const int audioIndex = reader.audioStream()->streamIndex;
    int pictures = 0;
    int audioPackets = 0;
    while (reader.readNext(true, true, true, false)) {
        while (pAVData record = reader.takeAnyData()) {
            if (record->streamIndex == videoIndex && record->mediaType == AVMEDIA_TYPE_VIDEO) {
                ASSERT_FALSE(record->planes[2].empty());
                ASSERT_TRUE(writer.encodeFrame(i420From(*record))) << "picture " << pictures;
                ++pictures;
            } else if (record->streamIndex == audioIndex) {
                record->streamIndex = sound->streamIndex;
                ASSERT_TRUE(writer.encodeData(record)) << "audio packet " << audioPackets;
                ++audioPackets;
            }
        }
    }
    reader.closeInput();
    writer.close();
    EXPECT_FALSE(writer.hasFailed());
    EXPECT_EQ(pictures, kFrames);
    EXPECT_GT(audioPackets, 80);  // 2 s of 48 kHz AAC

    auto v = probeStream(output, "v:0", true);
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], std::to_string(kWidth));
    EXPECT_EQ(v["height"], std::to_string(kHeight));
    EXPECT_EQ(v["nb_read_frames"], std::to_string(kFrames));
    auto a = probeStream(output, "a:0", true);
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(a["sample_rate"], std::to_string(c.expectSampleRate));
    EXPECT_NEAR(std::stod(a["duration"]), 2.0, 0.1);
    EXPECT_EQ(decodeErrors(output), "");

    const std::vector<cv::Mat> expected = decodedPictures(sourceClip(), output + ".source.yuv");
    const std::vector<cv::Mat> written = decodedPictures(output, output + ".yuv");
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(written.size(), expected.size());
    double worst = 1000.0;
    for (size_t k = 0; k < written.size(); ++k)
        worst = std::min(worst, cv::PSNR(expected[k], written[k]));
    RecordProperty("worst_psnr_db", std::to_string(worst));
    std::printf("round trip %s: worst picture PSNR %.2f dB\n", c.name, worst);
    EXPECT_GE(worst, kMinPsnr);
}

INSTANTIATE_TEST_SUITE_P(Audio, ReaderWriterRoundTrip,
                         ::testing::Values(RoundTripCase{"audio_copied", true, 48000},
                                           RoundTripCase{"audio_resampled", false, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });
