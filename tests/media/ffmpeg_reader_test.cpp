// The FFmpeg reader on real files made by the ffmpeg command line, with ffprobe
// and ffmpeg's own decoding as referees.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "media/FFmpegReader.h"
#include "tests/media/ReaderMedia.h"
#include "tests/support/GlogCapture.h"

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::FFmpegReader;
using tarsin::ffmpeg::pAVData;
namespace rm = reader_media;

namespace {

using rm::Clip;

// Clip dimensions shared by every clip from rm::clips(). The byte counts below assume those
// dimensions, so a clip of another size would make the offsets into the reference dumps wrong.
constexpr int kWidth = rm::kClipWidth;
constexpr int kHeight = rm::kClipHeight;
// A yuv420p picture is a full luma plane plus two chroma planes at half width and half height.
// That makes W*H*3/2 bytes: a 4x2 picture takes 8 luma bytes plus 2 + 2 chroma bytes, 12 in all.
constexpr size_t kYuvFrameBytes = kWidth * kHeight * 3 / 2;
// Packed BGR24 stores three bytes per pixel in a single plane.
constexpr size_t kBgrFrameBytes = kWidth * kHeight * 3;

// The tests pick clips by position. By their own notes, index 0 runs at 29.97 fps with time base
// 1/30000, index 1 at 25 fps with 50 pictures and audio, and index 5 has 120 frames.
const std::vector<Clip>& kClips = rm::clips();

using FFmpegReaderTest = ::testing::Test;

// The slow checks run once per clip, as cases of their own.
class FFmpegReaderClipTest : public ::testing::TestWithParam<Clip> {};

// Builds the case name from the clip's file name, cut at the first dot, so "hevc.mp4" becomes
// "hevc" and no dot reaches the generated test name. A name with no dot makes find return npos,
// and substr then keeps the whole name.
std::string clipName(const ::testing::TestParamInfo<Clip>& info)
{
    std::string name = info.param.name;
    return name.substr(0, name.find('.'));
}

// Reads the whole input with readNext and returns everything queued, in the order taken.
std::vector<pAVData> readAll(FFmpegReader& reader, bool decodeAudio = false)
{
    // The guard caps the loop at 100000 reads, so a reader that never reports the end fails the
    // checks instead of hanging. After each successful read, the inner loop drains every queued
    // record, because takeAnyData returns null once all queues are empty.
    std::vector<pAVData> records;
    for (int guard = 0; guard < 100000 && reader.readNext(true, true, true, decodeAudio); ++guard) {
        while (pAVData record = reader.takeAnyData())
            records.push_back(record);
    }
    return records;
}

double maxDifference(const cv::Mat& a, const cv::Mat& b)
{
    // Returns the peak of abs(a - b) as minMaxLoc reports it. The tests compare this against 0 or
    // a small tolerance.
    double result = 0.0;
    cv::minMaxLoc(cv::abs(a - b), nullptr, &result);
    return result;
}

// Reference picture n of a rawvideo dump as Mats over its bytes.
cv::Mat referenceY(const std::vector<uint8_t>& yuv, int n)
{
    // Wraps the bytes of picture n without copying: its Y plane starts at n * kYuvFrameBytes,
    // because the dump holds whole pictures back to back. The Mat only reads the data, but cv::Mat
    // takes a non-const pointer, hence the const_cast. The vector must outlive the Mat.
    return cv::Mat(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(yuv.data()) + n * kYuvFrameBytes);
}

cv::Mat referenceBgr(const std::vector<uint8_t>& bgr, int n)
{
    // The same for a bgr24 dump, where picture n starts at n * kBgrFrameBytes as one packed
    // three-channel plane.
    return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(bgr.data()) + n * kBgrFrameBytes);
}

}  // namespace

// Parameterized over every clip: opening sets up stream tables and properties that must agree with
// ffprobe and with what the clip was made as. The expected duration of 2000 ms allows 40 ms either
// way.
TEST_P(FFmpegReaderClipTest, OpensEveryClipAndReportsItsStreams)
{
    const Clip& clip = GetParam();
    const std::string file = rm::makeClip(clip);
    FFmpegReader reader;
    // yuvOutput is set before open, so the check below shows that open leaves it as the caller set
    // it.
    reader.state.yuvOutput = 1;
    ASSERT_TRUE(reader.open(file, 0, false, true, -1));
    EXPECT_TRUE(reader.opened());
    EXPECT_FALSE(reader.live());
    EXPECT_EQ(reader.decodeMode(), 0);
    EXPECT_EQ(reader.state.yuvOutput, 1) << "kept across the open";
    // Right after an open, no seek is pending: the target counts as reached and the seek target is
    // zero.
    EXPECT_TRUE(reader.state.targetReached);
    EXPECT_EQ(reader.state.seekTarget, 0.0);
    EXPECT_NEAR(reader.fps(), clip.fps, 1e-3);
    // ffprobe's frame count for stream v:0 is the referee for the reader's frameCount.
    EXPECT_EQ(reader.frameCount(), rm::probeCount(file, "v:0", "frames"));
    EXPECT_NEAR(reader.durationMs(), 2000, 40);
    int width = 0, height = 0;
    reader.frameSize(width, height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(reader.state.streamCount, 2);
    EXPECT_EQ(reader.state.videoStreamCount, 1);
    EXPECT_EQ(reader.state.audioStreamCount, 1);
    ASSERT_TRUE(reader.videoStream());
    ASSERT_TRUE(reader.audioStream());
    EXPECT_EQ(reader.videoStream()->codecType, AVMEDIA_TYPE_VIDEO);
    // The expected codec comes from the clip name: names starting with "hevc" must give HEVC, and
    // all others H.264.
    EXPECT_EQ(reader.videoStream()->codecId,
              std::strncmp(clip.name, "hevc", 4) == 0 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    EXPECT_EQ(reader.isHevc(), std::strncmp(clip.name, "hevc", 4) == 0);
    EXPECT_EQ(reader.audioStream()->codecType, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(reader.audioStream()->sampleRate, 48000.0f);
}

// Each decode mode must try its decoders in a fixed order and log each attempt. Since no hardware
// is present, every mode that opens at all ends on the CPU.
TEST_F(FFmpegReaderTest, DecodeModesFallBackToTheCpu)
{
    // No Quick Sync or CUVID hardware here: every hardware attempt fails and the CPU opens.
    struct Case {
        int mode;
        // Every label after the first carries a leading '+', so the expected lines tell a first
        // attempt from a fallback.
        std::vector<std::string> labels;  // none: the mode is refused
        std::vector<int> kinds;           // decoder kinds tried, in order
    };
    const Case cases[] = {
        {0, {"open cpu elapse:"}, {0}},
        {3, {"open cpu elapse:"}, {0}},
        {1, {"open intel gpu elapse:", "+open cpu elapse:"}, {1, 0}},
        {2, {"open nvidia gpu elapse:", "+open cpu elapse:"}, {2, 0}},
        {4, {"open nvidia gpu elapse:", "+open intel gpu elapse:", "+open cpu elapse:"}, {2, 1, 0}},
        {5, {}, {}},
        {-1, {}, {}},
    };
    const std::string file = rm::makeClip(kClips[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // A mode counts as accepted exactly when its case lists labels. Modes 5 and -1 must make
        // open return false.
        const bool opens = !c.labels.empty();
        // Two captures: the rm::LogCapture lines are searched for "Occurred error" messages, and
        // the glog text collected by `said` during open is searched for the elapse, trying and
        // pixel-format lines.
        rm::LogCapture log;
        FFmpegReader reader;
        const test_support::VerboseLog verbose(1);
        const test_support::GlogCapture said;
        const bool opened = reader.open(file, c.mode, false, false, -1);
        const std::string output = said.text();
        ASSERT_EQ(opened, opens);
        std::vector<std::string> labels;
        std::vector<long long> times;
        std::vector<int> kinds;
        int supportedFormatLines = 0;
        // Splits a line such as "+open cpu elapse:17" into its label, "+open cpu elapse:", and its
        // time, 17.
        const std::regex elapse("^(\\+?open [a-z ]+ elapse:)(\\d+)$");
        // "Trying dmode=2" yields decoder kind 2, so the attempts are recorded in the order the
        // reader made them.
        const std::regex trying("^Trying dmode=(\\d+)$");
        for (const std::string& text : rm::lines(output)) {
            std::smatch match;
            if (std::regex_match(text, match, elapse)) {
                labels.push_back(match[1]);
                times.push_back(std::stoll(match[2]));
            } else if (std::regex_match(text, match, trying)) {
                kinds.push_back(std::stoi(match[1]));
            }
            // rfind with position 0 is a starts-with test. The prefix is matched exactly as the
            // reader writes it.
            supportedFormatLines += text.rfind("[ffmepg reader] supported pixel format index: ", 0) == 0;
        }
        EXPECT_EQ(labels, c.labels) << output;
        EXPECT_EQ(kinds, c.kinds) << output;
        // The reported times may not fall from one attempt to the next.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_LE(times[i - 1], times[i]);

        // Each hardware kind tried must leave exactly one avcodec_open2 error naming that mode and
        // the file, in the order tried. The CPU attempt, kind 0, leaves none.
        std::vector<std::string> hardwareErrors;
        for (const int kind : c.kinds) {
            if (kind != 0)
                hardwareErrors.push_back("Occurred error when avcodec_open2 with mode " + std::to_string(kind) +
                                         " for " + file + "\n");
        }
        std::vector<std::string> loggedErrors;
        for (const std::string& line : rm::LogCapture::lines()) {
            if (line.rfind("Occurred error", 0) == 0)
                loggedErrors.push_back(line);
        }
        EXPECT_EQ(loggedErrors, hardwareErrors);
        // The number of pixel-format lines must equal the number of hardware attempts.
        EXPECT_EQ(supportedFormatLines, int(hardwareErrors.size())) << "one H.264 stream per hardware attempt";
        // A refused mode has nothing to read, so only accepted modes go on to check the decoder
        // and the first frame.
        if (!opens)
            continue;
        // After any fallback, the reader reports CPU decoding, and the first decoded frame is
        // numbered 0.
        EXPECT_EQ(reader.decodeMode(), 0);
        pAVData frame;
        ASSERT_TRUE(reader.readVideoFrame(frame, true, false));
        EXPECT_EQ(frame->frameIndex, 0);
    }

    // The constructor that takes a URL opens it at once on the CPU.
    const test_support::GlogCapture said;
    // The URL constructor's glog output must include the CPU open line.
    const FFmpegReader reader(file);
    const std::string output = said.text();
    EXPECT_TRUE(reader.opened());
    EXPECT_EQ(reader.decodeMode(), 0);
    EXPECT_NE(output.find("open cpu elapse:"), std::string::npos);
}

// Reads several packets at a time, then drains, checking the queue order, the per-stream handling
// (video converted to BGR24, audio left as packets with frameIndex 0) and full coverage against
// ffprobe's counts.
TEST_P(FFmpegReaderClipTest, ReadsVideoAndAudioIntoQueuesPerStream)
{
    const Clip& clip = GetParam();
    const std::string file = rm::makeClip(clip);
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    const int64_t videoFrames = rm::probeCount(file, "v:0", "frames");
    const int64_t audioPackets = rm::probeCount(file, "a:0", "packets");

    std::vector<int64_t> indices;
    int64_t audio = 0;
    // The guard bounds the outer loop in case the reader never stops returning true.
    for (int guard = 0; guard < 10000; ++guard) {
        // A few reads, then take what they queued: one record per read, lowest stream first.
        int reads = 0;
        // Up to three reads per round. A false readNext ends the round early, so reads can be
        // below three.
        while (reads < 3 && reader.readNext(true, true, true, false))
            ++reads;
        // A round where no read succeeded means the input is done.
        if (reads == 0)
            break;
        int taken = 0;
        int lastStream = -1;
        while (pAVData record = reader.takeAnyData()) {
            ++taken;
            EXPECT_GE(record->streamIndex, lastStream) << "taken in stream index order";
            lastStream = record->streamIndex;
            if (record->mediaType == AVMEDIA_TYPE_VIDEO) {
                ASSERT_TRUE(record->gotFrame);
                ASSERT_EQ(record->planes[0].type(), CV_8UC3);
                EXPECT_EQ(record->planes[0].size(), cv::Size(kWidth, kHeight));
                EXPECT_EQ(record->pixelFormat, AV_PIX_FMT_BGR24);
                indices.push_back(record->frameIndex);
            } else {
                EXPECT_EQ(record->mediaType, AVMEDIA_TYPE_AUDIO);
                EXPECT_EQ(record->frame, nullptr) << "audio stays undecoded";
                EXPECT_GT(record->packet->size, 0);
                EXPECT_EQ(record->frameIndex, 0);
                ++audio;
            }
        }
        // Once the input is exhausted, a read also returns true for records still queued.
        EXPECT_TRUE(taken == reads || (!reader.state.canRead && taken < reads)) << taken << " of " << reads;
    }
    // After the loop, the reader must sit at the end, and video frame indices must run 0, 1, 2...
    // with no gap, totalling ffprobe's frame count.
    EXPECT_TRUE(reader.state.endOfStream);
    EXPECT_FALSE(reader.readNext(true, true, true, false)) << "stays at the end";
    ASSERT_EQ(int64_t(indices.size()), videoFrames);
    for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ(indices[i], int64_t(i));
    EXPECT_EQ(audio, audioPackets);
}

// With decodeAudio set, audio records carry decoded frames. Their sample counts must add up to
// about two seconds at 48000 Hz, 96000 samples, within 2048.
TEST_F(FFmpegReaderTest, DecodesAudioWhenAsked)
{
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[1]), 0, false, false, -1));
    int64_t samples = 0;
    for (const pAVData& record : readAll(reader, true)) {
        if (record->mediaType == AVMEDIA_TYPE_AUDIO) {
            ASSERT_TRUE(record->frame);
            samples += record->frame->nb_samples;
        }
    }
    EXPECT_NEAR(samples, 2 * 48000, 2048);
}

// Every picture is compared against ffmpeg's own rawvideo dumps. YUV output must match all three
// planes exactly, while BGR output may differ by up to 2 levels.
TEST_P(FFmpegReaderClipTest, ConvertsLikeFfmpegItself)
{
    const Clip& clip = GetParam();
    const std::string file = rm::makeClip(clip);
    const std::vector<uint8_t> yuv = rm::referenceFrames(file, "yuv420p");
    const std::vector<uint8_t> bgr = rm::referenceFrames(file, "bgr24");
    // Runs once with yuvOutput 1 and once with 0, each on a fresh reader, because the setting is
    // applied at open.
    for (const int output : {1, 0}) {
        SCOPED_TRACE(output ? "yuv" : "bgr");
        FFmpegReader reader;
        reader.state.yuvOutput = output;
        ASSERT_TRUE(reader.open(file, 0, false, false, -1));
        int n = 0;
        pAVData frame;
        while (reader.readVideoFrame(frame, true, false)) {
            // Stops before reading past the dump: picture n must end inside it. The +1 turns <
            // into <=, so with a 3-picture dump, n = 2 needs 3F < 3F + 1, which holds.
            ASSERT_LT(size_t(n + 1) * kYuvFrameBytes, yuv.size() + 1);
            if (output == 1) {
                ASSERT_EQ(frame->pixelFormat, AV_PIX_FMT_YUV420P);
                ASSERT_EQ(frame->planes[0].channels(), 1);
                ASSERT_EQ(frame->planes[1].size(), cv::Size(kWidth / 2, kHeight / 2));
                ASSERT_EQ(frame->planes[2].size(), cv::Size(kWidth / 2, kHeight / 2));
                const uint8_t* base = yuv.data() + n * kYuvFrameBytes;
                // In yuv420p, U follows the luma at offset W*H, and V follows U at W*H*5/4, since
                // each chroma plane is a quarter of the luma plane.
                const cv::Mat u(kHeight / 2, kWidth / 2, CV_8UC1, const_cast<uint8_t*>(base) + kWidth * kHeight);
                const cv::Mat v(kHeight / 2, kWidth / 2, CV_8UC1,
                                const_cast<uint8_t*>(base) + kWidth * kHeight * 5 / 4);
                ASSERT_EQ(maxDifference(frame->planes[0], referenceY(yuv, n)), 0.0) << "frame " << n;
                ASSERT_EQ(maxDifference(frame->planes[1], u), 0.0) << "frame " << n;
                ASSERT_EQ(maxDifference(frame->planes[2], v), 0.0) << "frame " << n;
            } else {
                ASSERT_EQ(frame->pixelFormat, AV_PIX_FMT_BGR24);
                // BGR24 is packed, so only plane 0 holds data.
                ASSERT_TRUE(frame->planes[1].empty());
                ASSERT_LE(maxDifference(frame->planes[0], referenceBgr(bgr, n)), 2.0) << "frame " << n;
            }
            ++n;
        }
        // The reader must produce exactly as many pictures as ffmpeg's dump holds, no more and no
        // fewer.
        EXPECT_EQ(size_t(n) * kYuvFrameBytes, yuv.size());
    }
}

// For each target, both with and without reopening the file, an accurate reopen must hand out
// frames in rising order, never from before target - 1, and reach the target with ffprobe's pts
// and ffmpeg's luma.
TEST_P(FFmpegReaderClipTest, ReopenLandsOnTheFrameFfprobeNumbers)
{
    const Clip& clip = GetParam();
    const std::string file = rm::makeClip(clip);
    const std::vector<int64_t> pts = rm::probeFramePts(file);
    const std::vector<int64_t> keyFrame = rm::probeFrames(file, "key_frame");
    const std::vector<uint8_t> yuv = rm::referenceFrames(file, "yuv420p");
    // More than 40 frames, so targets up to 30 and the last two frames are all distinct.
    ASSERT_GT(pts.size(), 40u);
    ASSERT_EQ(keyFrame.size(), pts.size());
    const bool hevc = std::strncmp(clip.name, "hevc", 4) == 0;
    // Frame numbering is zero-based, so the last frame is the count minus one.
    const int last = int(pts.size()) - 1;
    for (const bool reopenFile : {false, true}) {
        FFmpegReader reader;
        reader.state.yuvOutput = 1;
        ASSERT_TRUE(reader.open(file, 0, false, false, -1));
        // Key frames every 12: on one, just before, just after, and the ends.
        for (const int target : {30, 0, 11, 12, 13, 24, 25, 1, last - 1, last}) {
            SCOPED_TRACE("frame " + std::to_string(target) + (reopenFile ? " reopening the file" : ""));
            // The last frame decoded before the target comes first, unless the demuxer
            // landed on the target itself (a key frame; HEVC seeks a second earlier).
            // At 29.97 the target time, frame / fps in single precision, lies a hair
            // after the target frame's own time, so that frame comes first instead.
            const int64_t firstOut = target > 0 && (hevc || !keyFrame[size_t(target)]) ? target - 1 : target;
            // A rate such as 25 survives the round trip through float. A rate whose binary
            // fraction needs more bits than float holds does not, and then the first frame out is
            // the target itself.
            const bool exactRate = double(float(clip.fps)) == clip.fps;
            // The second argument true selects an accurate reopen. The inaccurate test below
            // passes false and gets the key frame instead.
            reader.reopen(target, true, reopenFile);
            pAVData frame;
            int64_t previous = -1;
            bool found = false;
            // At most 200 reads per target, enough to cover any run of frames from a key frame to
            // the target.
            for (int guard = 0; guard < 200 && reader.readVideoFrame(frame, true, false); ++guard) {
                if (previous == -1) {
                    EXPECT_EQ(frame->frameIndex, exactRate ? firstOut : target) << "first handed out";
                }
                EXPECT_GT(frame->frameIndex, previous);
                EXPECT_GE(frame->frameIndex, target - 1) << "frames before the target are dropped";
                previous = frame->frameIndex;
                // Stops at the first frame at or past the target, which the checks below require
                // to be the target itself.
                if (frame->frameIndex >= target) {
                    found = true;
                    break;
                }
            }
            ASSERT_TRUE(found);
            EXPECT_EQ(frame->frameIndex, target);
            EXPECT_EQ(frame->frame->pts, pts[target]);
            EXPECT_EQ(maxDifference(frame->planes[0], referenceY(yuv, target)), 0.0);
        }
    }
}

// For example, in the 25 fps H.264 clip, target 23 lies at 0.92 s. The nearest key frame at or
// before it is frame 12 at 0.48 s, because frame 24 is at 0.96 s. So frame 12 comes out first.
TEST_F(FFmpegReaderTest, InaccurateReopenHandsOutFromTheKeyFrame)
{
    // The demuxer seeks backward to a key frame; HEVC inputs one second earlier.
    struct Case {
        // Holds a reference to the Clip, which stays valid because the list from rm::clips()
        // outlives the loop.
        const Clip& clip;
        int target;
        int64_t first;
    };
    const Clip& h264 = kClips[1];  // 25 fps
    const Clip& hevc = kClips[4];
    const Case cases[] = {
        {h264, 30, 24}, {h264, 24, 24}, {h264, 23, 12}, {hevc, 30, 0},  // 1.2 s - 1 s: before the key frame at 0.48 s
        {hevc, 40, 12},                                                 // 1.6 s - 1 s: the key frame at 0.48 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip.name) + " " + std::to_string(c.target));
        FFmpegReader reader;
        ASSERT_TRUE(reader.open(rm::makeClip(c.clip), 0, false, false, -1));
        reader.reopen(c.target, false, false);
        pAVData frame;
        ASSERT_TRUE(reader.readVideoFrame(frame, true, false));
        EXPECT_EQ(frame->frameIndex, c.first);
    }
}

// The clip's video starts after time zero, as ffprobe confirms. Frame indices must still count
// from 0 up to frameCount - 1, and an accurate reopen to frame 20 must land on ffprobe's 20th pts.
TEST_F(FFmpegReaderTest, LateFirstPictureStillNumbersFromZero)
{
    const std::string file = rm::makeLateStart();
    ASSERT_GT(std::stod(rm::run("ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of csv=p=0 {}",
                                {file})),
              0.0);
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    std::vector<int64_t> indices;
    for (const pAVData& record : readAll(reader)) {
        if (record->mediaType == AVMEDIA_TYPE_VIDEO)
            indices.push_back(record->frameIndex);
    }
    ASSERT_EQ(int64_t(indices.size()), reader.frameCount());
    EXPECT_EQ(indices.front(), 0);
    EXPECT_EQ(indices.back(), reader.frameCount() - 1);

    reader.reopen(20, true, false);
    pAVData frame;
    // Skips the frames before 20. If a read fails, frame keeps whatever it held, and the checks
    // that follow catch that.
    while (reader.readVideoFrame(frame, true, false) && frame->frameIndex < 20) {
    }
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frameIndex, 20);
    EXPECT_EQ(frame->frame->pts, rm::probeFramePts(file)[20]);
}

// In a file with data and subtitle tracks, only the real audio track at stream index 2 is counted
// as audio. Reading the whole file gives 25 video records.
TEST_F(FFmpegReaderTest, DataAndSubtitleTracksAreNotTheAudio)
{
    const std::string file = rm::makeMixedStreams();
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    ASSERT_EQ(reader.state.streamCount, 4);
    EXPECT_EQ(reader.state.videoStreamCount, 1);
    EXPECT_EQ(reader.state.audioStreamCount, 1);
    EXPECT_EQ(reader.state.firstAudioStream, 2);
    ASSERT_TRUE(reader.audioStream());
    EXPECT_EQ(reader.audioStream()->codecType, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(reader.state.audioStreamIndices, std::vector<int32_t>{2});
    int64_t video = 0;
    for (const pAVData& record : readAll(reader))
        video += record->mediaType == AVMEDIA_TYPE_VIDEO;
    EXPECT_EQ(video, 25);
}

// A plane the caller still holds must never be reused for a later conversion. Planes released by
// the caller are reused, so at most 4 buffers exist after more than 100 frames.
TEST_F(FFmpegReaderTest, ConversionBuffersLiveAsLongAsTheirPlanes)
{
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[5]), 0, false, false, -1));  // 120 frames
    pAVData first;
    ASSERT_TRUE(reader.readVideoFrame(first, true, false));
    // Assigning a cv::Mat shares its data, so `kept` keeps the first conversion buffer referenced
    // after the record itself is released. `copy` is an independent clone to compare against.
    const cv::Mat kept = first->planes[0];
    const cv::Mat copy = kept.clone();
    first.reset();
    int frames = 1;
    pAVData frame;
    while (reader.readVideoFrame(frame, true, false))
        ++frames;
    // More than 101 frames, far more conversions than the 4 buffers allowed, so the pool must have
    // been reused.
    ASSERT_GT(frames, 101);
    EXPECT_EQ(maxDifference(kept, copy), 0.0) << "a held plane is never overwritten";
    EXPECT_LE(reader.conversionBufferCount(), 4u) << "buffers are reused once released";
}

// A converted record keeps its planes, not the decoder's picture: records a
// caller holds (queued frames of an export) would otherwise keep a second
// copy of every frame in the decoder's pools. Its timing stays.
TEST_F(FFmpegReaderTest, ConvertedRecordsLetTheDecodersPictureGo)
{
    // Each held record, in both output modes, keeps its converted planes, its width and its pts,
    // while the decoder picture's buffer and data pointers are null.
    for (const int yuv : {0, 1}) {
        FFmpegReader reader;
        reader.state.yuvOutput = yuv;
        ASSERT_TRUE(reader.open(rm::makeClip(kClips[1]), 0, false, false, -1));
        std::vector<pAVData> held;
        pAVData frame;
        while (reader.readVideoFrame(frame, true, false))
            held.push_back(frame);
        ASSERT_EQ(held.size(), 50u);
        for (const pAVData& record : held) {
            ASSERT_FALSE(record->planes[0].empty());
            EXPECT_EQ(record->frame->buf[0], nullptr) << "yuv " << yuv << ", frame " << record->frameIndex;
            EXPECT_EQ(record->frame->data[0], nullptr);
            EXPECT_EQ(record->frame->width, record->width);
        }
        // The first record's pts is below the last's, so the timing survived the release of the
        // pictures.
        EXPECT_LT(held.front()->frame->pts, held.back()->frame->pts);
    }
}

// Conversion buffers survive a new open at the same picture size (clips 1 and 2), are dropped when
// a 160x120 file opens, and the next frame is converted at the new size.
TEST_F(FFmpegReaderTest, OpeningAnotherPictureSizeDropsTheBuffers)
{
    FFmpegReader reader;
    reader.state.yuvOutput = 1;
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[1]), 0, false, false, -1));
    pAVData frame;
    ASSERT_TRUE(reader.readVideoFrame(frame, true, false));
    // Releasing the record hands its buffer back, so the count below reflects buffers the reader
    // keeps rather than ones the test holds.
    frame.reset();
    ASSERT_GT(reader.conversionBufferCount(), 0u);
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[2]), 0, false, false, -1));
    EXPECT_GT(reader.conversionBufferCount(), 0u) << "same size: kept";
    ASSERT_TRUE(reader.open(rm::makeSmall(), 0, false, false, -1));
    EXPECT_EQ(reader.conversionBufferCount(), 0u);
    ASSERT_TRUE(reader.readVideoFrame(frame, true, false));
    EXPECT_EQ(frame->planes[0].size(), cv::Size(160, 120));
}

// With no video stream, fps, frame count and duration are zero, frameSize leaves its outputs
// untouched (the -7 sentinels), and no video frame can be read, even after a reopen.
TEST_F(FFmpegReaderTest, AudioOnlyFileHasNoVideoProperties)
{
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(rm::makeAudioOnly(), 0, false, false, -1));
    EXPECT_EQ(reader.fps(), 0.0f);
    EXPECT_EQ(reader.frameCount(), 0);
    EXPECT_EQ(reader.durationMs(), 0);
    int width = -7, height = -7;
    reader.frameSize(width, height);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
    EXPECT_FALSE(reader.videoStream());
    ASSERT_TRUE(reader.audioStream());
    pAVData frame;
    EXPECT_FALSE(reader.readVideoFrame(frame, true, false));
    reader.reopen(10, true, false);
    EXPECT_FALSE(reader.readVideoFrame(frame, true, false));
}

// For each damaged file, either open fails and every read then fails, or reading ends within 10000
// reads and stays ended. A reopen and further reads must then return without fault. The reader is
// destroyed explicitly on both paths.
TEST_F(FFmpegReaderTest, BadInputFailsCleanly)
{
    for (const rm::NamedFile& c : rm::makeDamagedFiles()) {
        SCOPED_TRACE(c.name);
        auto reader = std::make_unique<FFmpegReader>();
        if (!reader->open(c.file, 0, false, false, -1)) {
            EXPECT_FALSE(reader->opened());
            pAVData frame;
            EXPECT_FALSE(reader->readVideoFrame(frame, true, false));
            EXPECT_FALSE(reader->readNext(true, true, true, true));
            reader.reset();
            continue;
        }
        // Opened: reading ends, with at most the frames that are there.
        int reads = 0;
        // Counts the successful reads, each followed by draining its queues. The count must stay
        // below 10000, showing reading ended by itself.
        while (reader->readNext(true, true, true, true) && reads < 10000) {
            while (reader->takeAnyData()) {
            }
            ++reads;
        }
        EXPECT_LT(reads, 10000);
        EXPECT_FALSE(reader->readNext(true, true, true, true));
        reader->reopen(10, true, false);
        pAVData frame;
        // The third argument is true here. Only termination within 100 reads is required, not any
        // particular result.
        for (int guard = 0; guard < 100 && reader->readVideoFrame(frame, true, true); ++guard) {
        }
        reader.reset();
    }
}

// stampTime turns a pts into seconds and a frame index, and reports whether a record lies before
// the seek target. Video uses the target itself, while audio counts as before only when more than
// a second earlier.
TEST_F(FFmpegReaderTest, RecordsAreStampedByTheirStreamClock)
{
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[0]), 0, false, false, -1));  // 29.97, time base 1/30000
    const int video = reader.state.firstVideoStream;
    const int audio = reader.state.firstAudioStream;
    ASSERT_EQ(reader.videoStream()->stream->time_base.den, 30000);

    auto videoAt = [&](int64_t pts) {
        pAVData record = AVData::create();
        reader.fillStreamInfo(record, video);
        record->packet->pts = pts;
        return record;
    };
    // 60000 ticks at time base 1/30000 is 2.0 s. At 29.97 fps that is frame 59.94, which rounds to
    // 60.
    pAVData record = videoAt(60000);
    EXPECT_FALSE(reader.stampTime(record));
    EXPECT_DOUBLE_EQ(record->seconds, 2.0);
    EXPECT_EQ(record->frameIndex, 60) << "59.94 rounded";
    EXPECT_EQ(reader.lastFrameIndex(), 60);

    struct Case {
        int stream;
        double seconds;
        bool before;
    };
    const Case cases[] = {
        {video, 4.99, true}, {video, 5.0, false}, {audio, 4.5, false}, {audio, 3.99, true}, {audio, 4.0, false},
    };
    reader.state.seekTarget = 5.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stream) + " at " + std::to_string(c.seconds));
        pAVData r = AVData::create();
        reader.fillStreamInfo(r, c.stream);
        const AVRational base = reader.streams()[c.stream]->timeBase;
        // Converts seconds to ticks of the stream's own time base. For example, video at 4.99 s
        // becomes 4.99 * 30000 = 149700.
        r->packet->pts = int64_t(std::llround(c.seconds * base.den / base.num));
        EXPECT_EQ(reader.stampTime(r), c.before);
    }
    // A negative seek target is reset to 0 by stampTime. A null record makes it return false.
    reader.state.seekTarget = -3.0;
    EXPECT_FALSE(reader.stampTime(videoAt(0)));
    EXPECT_EQ(reader.state.seekTarget, 0.0);
    EXPECT_FALSE(reader.stampTime(nullptr));
}

// A demuxing thread pushes while a consumer takes the current stream's records:
// every record comes out once, in order. Under the ThreadSanitizer build this also
// checks that the current stream is read under the lock it is written under.
TEST_F(FFmpegReaderTest, PushAndPopCurrentOnTwoThreads)
{
    // All 2000 records belong to stream 0, so popCurrent can take each of them from the one queue
    // the producer fills.
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[1]), 0, false, false, -1));
    constexpr int kRecords = 2000;
    std::vector<pAVData> records(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        records[i] = AVData::create();
        records[i]->streamIndex = 0;
    }
    std::thread producer([&] {
        for (const pAVData& record : records)
            reader.pushData(record);
    });
    std::vector<pAVData> taken;
    // The deadline bounds the consumer, so a lost record fails the comparison instead of hanging
    // the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (int(taken.size()) < kRecords && std::chrono::steady_clock::now() < deadline) {
        if (pAVData record = reader.popCurrent())
            taken.push_back(record);
        else
            std::this_thread::yield();
    }
    // Joined before comparing, because the producer thread iterates over `records`.
    producer.join();
    EXPECT_EQ(taken, records);
}

// Queue calls reject records before an open, out-of-range stream indices and null records. Popping
// unlinks a record, and clearing a queue frees the packet data and frame of each record still
// queued.
TEST_F(FFmpegReaderTest, QueueOperations)
{
    FFmpegReader reader;
    // Before open there are no per-stream queues, so even stream 0 is refused.
    EXPECT_FALSE(reader.enqueue(0, AVData::create())) << "no queues before an open";
    ASSERT_TRUE(reader.open(rm::makeClip(kClips[1]), 0, false, false, -1));
    // This clip has two streams, so index 2 is out of range, as is -1. queueEmpty(7) simply
    // reports an out-of-range queue as empty.
    EXPECT_FALSE(reader.enqueue(2, AVData::create()));
    EXPECT_FALSE(reader.enqueue(-1, AVData::create()));
    EXPECT_FALSE(reader.enqueue(0, nullptr));
    EXPECT_FALSE(reader.pushData(nullptr));
    EXPECT_TRUE(reader.queueEmpty(0));
    EXPECT_TRUE(reader.queueEmpty(7));

    std::vector<pAVData> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back(AVData::create());
        records.back()->streamIndex = 1;
        records.back()->frame = av_frame_alloc();
        ASSERT_EQ(av_new_packet(records.back()->packet, 100), 0);
        ASSERT_TRUE(reader.pushData(records.back()));
    }
    // pushData queues by the record's own streamIndex and makes that stream the current one.
    EXPECT_EQ(reader.state.currentStream, 1);
    EXPECT_FALSE(reader.queueEmpty(1));
    EXPECT_EQ(reader.popCurrent(), records[0]);
    // A popped record no longer points into the queue.
    EXPECT_EQ(records[0]->next, nullptr);
    EXPECT_EQ(reader.takeAnyData(), records[1]);
    ASSERT_TRUE(reader.pushData(records[0]));
    // At this point records 2 and 0 are queued, with record 1 already taken. The loop below shows
    // that clearQueue frees and unlinks exactly those two.
    reader.clearQueue(1);
    EXPECT_TRUE(reader.queueEmpty(1));
    for (int i : {0, 2}) {
        EXPECT_EQ(records[i]->packet->data, nullptr) << i;
        EXPECT_EQ(records[i]->frame, nullptr) << i;
        EXPECT_EQ(records[i]->next, nullptr) << i;
    }
    EXPECT_EQ(reader.takeAnyData(), nullptr);

    // A record that brings a chain of its own is queued with it; later records go behind.
    records[0]->next = records[1];
    ASSERT_TRUE(reader.enqueue(0, records[0]));
    ASSERT_TRUE(reader.enqueue(0, records[2]));
    for (int i : {0, 1, 2})
        EXPECT_EQ(reader.popData(0), records[i]) << i;
    EXPECT_TRUE(reader.queueEmpty(0));
    ASSERT_TRUE(reader.enqueue(0, records[1]));
    EXPECT_EQ(reader.popData(0), records[1]) << "an emptied queue starts afresh";
}

// The joined stream holds 15 pictures at 320x240, then 15 at 160x120. Each frame must be converted
// at its own size, and in YUV output its luma must match the dump of the part it came from.
TEST_F(FFmpegReaderTest, PictureSizeChangingMidStreamIsConvertedAtEachFramesSize)
{
    // Two raw H.264 streams one after the other: 320x240, then 160x120.
    const rm::SizeChange clips = rm::makeSizeChange();
    const std::string& joined = clips.joined;
    const std::vector<uint8_t> largeYuv = rm::referenceFrames(clips.large, "yuv420p");
    const std::vector<uint8_t> smallYuv = rm::referenceFrames(clips.small, "yuv420p");
    // 320*240*3/2 = 115200 bytes and 160*120*3/2 = 28800 bytes per picture.
    const size_t largeFrameBytes = 320 * 240 * 3 / 2;
    const size_t smallFrameBytes = 160 * 120 * 3 / 2;
    const size_t largeFrames = largeYuv.size() / largeFrameBytes;
    const size_t smallFrames = smallYuv.size() / smallFrameBytes;
    ASSERT_EQ(largeFrames, 15u);
    ASSERT_EQ(smallFrames, 15u);

    for (const int output : {1, 0}) {
        SCOPED_TRACE(output ? "yuv" : "bgr");
        FFmpegReader reader;
        reader.state.yuvOutput = output;
        ASSERT_TRUE(reader.open(joined, 0, false, false, -1));
        size_t n = 0;
        pAVData frame;
        while (reader.readVideoFrame(frame, true, false)) {
            const bool first = n < largeFrames;
            const cv::Size size = first ? cv::Size(320, 240) : cv::Size(160, 120);
            ASSERT_EQ(frame->planes[0].size(), size) << "frame " << n;
            EXPECT_EQ(frame->width, size.width);
            EXPECT_EQ(frame->height, size.height);
            if (output == 1) {
                // Picture n of the joined stream maps into the second part at n - largeFrames. For
                // example, n = 17 is small picture 2, at offset 2 * 28800 = 57600.
                const uint8_t* y = first ? largeYuv.data() + n * largeFrameBytes
                                         : smallYuv.data() + (n - largeFrames) * smallFrameBytes;
                const cv::Mat reference(size, CV_8UC1, const_cast<uint8_t*>(y));
                ASSERT_EQ(maxDifference(frame->planes[0], reference), 0.0) << "frame " << n;
            }
            ++n;
        }
        EXPECT_EQ(n, largeFrames + smallFrames);
    }
}

namespace {

// The planes of picture n of a rawvideo dump in `format` (yuv420p, yuvj420p, nv12 or bgr24).
std::vector<cv::Mat> referencePlanes(const std::vector<uint8_t>& bytes, int n, AVPixelFormat format)
{
    // Returns Mats over the dump's own bytes, so `bytes` must outlive them.
    uint8_t* base = const_cast<uint8_t*>(bytes.data());
    const size_t luma = size_t(kWidth) * kHeight;
    if (format == AV_PIX_FMT_BGR24)
        return {cv::Mat(kHeight, kWidth, CV_8UC3, base + n * 3 * luma)};
    // Every 4:2:0 layout, NV12 included, takes W*H*3/2 bytes per picture.
    base += n * luma * 3 / 2;
    if (format == AV_PIX_FMT_NV12)
        return {cv::Mat(kHeight, kWidth, CV_8UC1, base), cv::Mat(kHeight / 2, kWidth / 2, CV_8UC2, base + luma)};
    // Planar 4:2:0, yuvj420p included, is Y, U, V, with U at offset luma and V at luma * 5/4.
    return {cv::Mat(kHeight, kWidth, CV_8UC1, base), cv::Mat(kHeight / 2, kWidth / 2, CV_8UC1, base + luma),
            cv::Mat(kHeight / 2, kWidth / 2, CV_8UC1, base + luma * 5 / 4)};
}

}  // namespace

// Each case pairs a decoded format with the chosen output. NV12 and YUVJ420P under YUV output and
// BGR24 under BGR output must come out unchanged, while YUV444P must be scaled to YUV420P with
// chroma within 1 level.
TEST_F(FFmpegReaderTest, ConvertsEachPixelFormatAsItsOutputAsks)
{
    // Formats the chosen output takes as they are are copied; all others are scaled.
    struct Case {
        const rm::PixelFormatClip& clip;
        int yuvOutput;
        AVPixelFormat decoded;  // what the decoder gives
        AVPixelFormat converted;
        double chromaTolerance;  // luma and BGR are exact
    };
    const std::vector<rm::PixelFormatClip>& clips = rm::pixelFormatClips();
    const Case cases[] = {
        {clips[0], 1, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, 0},
        {clips[1], 1, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P, 0},
        {clips[2], 0, AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, 0},
        {clips[3], 1, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV420P, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip.name) + (c.yuvOutput ? " to yuv" : " to bgr"));
        const std::string file = rm::makePixelFormatClip(c.clip.name, c.clip.codec);
        const std::vector<uint8_t> reference = rm::referenceFrames(file, c.clip.reference);
        FFmpegReader reader;
        reader.state.yuvOutput = c.yuvOutput;
        ASSERT_TRUE(reader.open(file, 0, false, false, -1));
        // isAvi must be set exactly when the clip name contains ".avi".
        EXPECT_EQ(reader.state.isAvi, std::string(c.clip.name).find(".avi") != std::string::npos);

        // A record that has not been decoded yet has no picture to convert.
        const pAVData undecoded = AVData::create();
        reader.fillStreamInfo(undecoded, reader.state.firstVideoStream);
        // A record with stream info but no decoded picture cannot be converted, and its
        // pixelFormat stays -1.
        EXPECT_FALSE(reader.convertFrame(undecoded));
        EXPECT_EQ(undecoded->pixelFormat, -1);

        pAVData frame;
        int n = 0;
        while (reader.readVideoFrame(frame, true, false)) {
            ASSERT_EQ(frame->frame->format, c.decoded);
            ASSERT_EQ(frame->pixelFormat, c.converted);
            EXPECT_EQ(frame->width, kWidth);
            EXPECT_EQ(frame->height, kHeight);
            const std::vector<cv::Mat> expected = referencePlanes(reference, n, c.converted);
            for (size_t p = 0; p < frame->planes.size(); ++p) {
                SCOPED_TRACE("frame " + std::to_string(n) + " plane " + std::to_string(p));
                // Planes beyond the reference's count must be empty: NV12 fills 2 and BGR24 fills
                // 1.
                if (p >= expected.size()) {
                    EXPECT_TRUE(frame->planes[p].empty());
                    continue;
                }
                ASSERT_EQ(frame->planes[p].size(), expected[p].size());
                ASSERT_EQ(frame->planes[p].type(), expected[p].type());
                EXPECT_LE(maxDifference(frame->planes[p], expected[p]), p == 0 ? 0.0 : c.chromaTolerance);
            }
            ++n;
        }
        EXPECT_EQ(n, 10);
    }
}

// Odd dimensions check that no row or column is lost. The chroma planes round half of 101x57 up to
// 51x29, so each picture takes 5757 + 2 * 1479 = 8715 bytes of the dump.
TEST_F(FFmpegReaderTest, OddSizedPlanesAreCopiedExactly)
{
    // Rows that are no multiple of the copy's block size, chroma of a rounded-up half.
    const std::string file = rm::makeOddSize();
    const std::vector<uint8_t> reference = rm::referenceFrames(file, "yuv420p");
    const cv::Size luma(101, 57), chroma(51, 29);
    const size_t frameBytes = size_t(luma.area() + 2 * chroma.area());
    FFmpegReader reader;
    reader.state.yuvOutput = 1;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    size_t n = 0;
    pAVData frame;
    while (reader.readVideoFrame(frame, true, false)) {
        // Picture n must end inside the dump, the same bound as in the clip test.
        ASSERT_LT((n + 1) * frameBytes, reference.size() + 1);
        uint8_t* base = const_cast<uint8_t*>(reference.data()) + n * frameBytes;
        const cv::Mat expected[] = {cv::Mat(luma, CV_8UC1, base), cv::Mat(chroma, CV_8UC1, base + luma.area()),
                                    cv::Mat(chroma, CV_8UC1, base + luma.area() + chroma.area())};
        for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(frame->planes[p].size(), expected[p].size()) << "plane " << p;
            EXPECT_EQ(maxDifference(frame->planes[p], expected[p]), 0.0) << "frame " << n << " plane " << p;
        }
        ++n;
    }
    EXPECT_EQ(n * frameBytes, reference.size());
}

// With two video streams, continuous reading yields 90 pictures from each. Single-frame reads come
// from stream 0 only, while stream 1's queue holds just its latest converted picture.
TEST_F(FFmpegReaderTest, SecondVideoStreamIsReadButKeptBounded)
{
    // The same picture twice, as two video streams.
    const std::string file = rm::makeTwoVideoStreams();
    {
        // Continuous reading hands out every picture of both streams.
        FFmpegReader reader;
        ASSERT_TRUE(reader.open(file, 0, false, false, -1));
        ASSERT_EQ(reader.state.videoStreamCount, 2);
        std::vector<int64_t> perStream[2];
        for (const pAVData& record : readAll(reader))
            perStream[record->streamIndex].push_back(record->frameIndex);
        for (const auto& indices : perStream) {
            ASSERT_EQ(indices.size(), 90u);
            EXPECT_EQ(indices.back(), 89);
        }
    }
    // Single frames come from the first stream; of the second only its latest
    // picture is kept, so nothing piles up while nobody takes it.
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    pAVData frame;
    for (int n = 0; n < 60; ++n) {
        ASSERT_TRUE(reader.readVideoFrame(frame, true, false));
        ASSERT_EQ(frame->streamIndex, 0);
        ASSERT_EQ(frame->frameIndex, n);
    }
    // Keeping only one picture of the second stream lets the conversion buffers stay within 4.
    EXPECT_LE(reader.conversionBufferCount(), 4u);
    std::vector<pAVData> second;
    while (pAVData record = reader.popData(1))
        second.push_back(record);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0]->gotFrame);
    EXPECT_EQ(second[0]->planes[0].size(), cv::Size(kWidth, kHeight));
    // Stream 1's single queued picture must be within one frame of 59, the last frame read from
    // stream 0.
    EXPECT_NEAR(double(second[0]->frameIndex), 59.0, 1.0) << "the latest picture of the second stream";
    // Releasing the held record frees its planes before reading on.
    second.clear();
    int frames = 60;
    while (reader.readVideoFrame(frame, true, false))
        EXPECT_EQ(frame->frameIndex, frames++);
    EXPECT_EQ(frames, 90);
}

// With decoding off, readVideoFrame hands out the video packets in order, with sizes matching
// ffprobe's. readVideoMat succeeds once per packet but gives an empty Mat.
TEST_F(FFmpegReaderTest, WithoutDecodingSingleReadsHandOutThePackets)
{
    const std::string file = rm::makeClip(kClips[1]);  // 50 pictures and audio
    std::vector<int64_t> sizes;
    for (const auto& line :
         rm::lines(rm::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 {}", {file})))
        sizes.push_back(std::stoll(line));
    ASSERT_EQ(sizes.size(), 50u);

    FFmpegReader reader;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    std::vector<int64_t> read;
    pAVData packet;
    while (reader.readVideoFrame(packet, false, false)) {
        ASSERT_EQ(packet->mediaType, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(packet->frame, nullptr) << "not decoded";
        read.push_back(packet->packet->size);
    }
    EXPECT_EQ(read, sizes);

    // The picture of an undecoded packet is empty, but each read succeeds.
    reader.reopen(0, false, false);
    int mats = 0;
    cv::Mat mat;
    while (reader.readVideoMat(mat, false, false)) {
        EXPECT_TRUE(mat.empty());
        ++mats;
    }
    EXPECT_EQ(mats, 50);
}

// A reopen or seek that cannot be carried out closes the reader or sets endOfStream, and from then
// on every read fails.
TEST_F(FFmpegReaderTest, FailedReopenOrSeekEndsReading)
{
    // Reopening a file that has gone away.
    const std::string file = rm::path("gone.mp4");
    std::filesystem::copy_file(rm::makeClip(kClips[1]), file, std::filesystem::copy_options::overwrite_existing);
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(file, 0, false, false, -1));
    std::filesystem::remove(file);
    // Reopening the file (third argument true) after it was deleted must leave the reader closed
    // and at the end.
    reader.reopen(10, true, true);
    EXPECT_FALSE(reader.opened());
    EXPECT_TRUE(reader.state.endOfStream);
    pAVData frame;
    EXPECT_FALSE(reader.readVideoFrame(frame, true, false));

    // An input read through a pipe cannot seek.
    const std::string stream = rm::makePipeSource();
    // The global ::open, not the reader's open. The descriptor is handed to FFmpeg's pipe:
    // protocol below.
    const int descriptor = ::open(stream.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    FFmpegReader piped;
    ASSERT_TRUE(piped.open("pipe:" + std::to_string(descriptor), 0, false, false, -1));
    ASSERT_TRUE(piped.readVideoFrame(frame, true, false));
    // The piped input can still be read forward, but seek must refuse.
    EXPECT_FALSE(piped.seek(1.0));
    piped.reopen(25, true, false);
    EXPECT_TRUE(piped.state.endOfStream) << "reopen";
    EXPECT_FALSE(piped.readVideoFrame(frame, true, false));
    piped.seekTime(1.0, true);
    EXPECT_TRUE(piped.state.endOfStream) << "seekTime";
    EXPECT_FALSE(piped.readNext(true, true, true, false));
    ::close(descriptor);
}

// readNext may return true only when it queued something the caller can take. Every true return
// must be followed by at least one record, even for a file with subtitle and timecode tracks.
TEST_F(FFmpegReaderTest, ContinuousReadsReturnOnlyWithSomethingQueued)
{
    // Subtitle and timecode packets are not media the caller can take.
    FFmpegReader reader;
    ASSERT_TRUE(reader.open(rm::makeMixedStreams(), 0, false, false, -1));
    int emptyReturns = 0;
    for (int guard = 0; guard < 10000 && reader.readNext(true, true, true, false); ++guard) {
        int taken = 0;
        while (reader.takeAnyData())
            ++taken;
        emptyReturns += taken == 0;
    }
    EXPECT_EQ(emptyReturns, 0);
}

// The decoder thread count is 0, meaning FFmpeg's choice, until it is set. A set value must reach
// the codec context at the next open and must not change the order or count of frames.
TEST_F(FFmpegReaderTest, DecoderThreadsFollowTheSetting)
{
    FFmpegReader reader;
    EXPECT_EQ(reader.decoderThreads(), 0) << "FFmpeg's choice unless set";
    const std::string file = rm::makeClip(kClips[1]);
    for (const int threads : {1, 3}) {
        // The setting is applied at open, so each value is set before reopening the same reader.
        reader.setDecoderThreads(threads);
        ASSERT_TRUE(reader.open(file, 0, false, false, -1));
        EXPECT_EQ(reader.videoStream()->codecContext->thread_count, threads);
        int frames = 0;
        pAVData frame;
        while (reader.readVideoFrame(frame, true, false))
            EXPECT_EQ(frame->frameIndex, frames++);
        EXPECT_EQ(frames, 50);
    }
}

// Every clip from rm::clips() becomes a case of each parameterized test above, named by clipName.
INSTANTIATE_TEST_SUITE_P(Clips, FFmpegReaderClipTest, ::testing::ValuesIn(rm::clips()), clipName);
