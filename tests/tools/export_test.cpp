// orvica_export end to end: a generated 360° camera recording through the
// source reader, the render engine and the writer service into an MP4 that
// ffprobe and exiftool read back (frames, spherical metadata, audio), its
// middle frame against the stitching core's CPU reference; a picture that ffmpeg's v360 turned into a dual-fisheye
// recording stitched back, beside v360's own way back; and the failures.

#include "ExportMedia.h"

#include "media/OrvicaMetadataParser.h"
#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch360Reference.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Command {
    int status = -1;
    std::string output;  // standard output and error together
};

Command run(const std::string& command)
{
    Command r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string exportTool(const std::string& args)
{
    return std::string(ORVICA_EXPORT_TOOL) + " " + args;
}

// A file in the test's own temporary folder, emptied when the test first
// asks for it, so that an earlier run's outputs never meet the free-name rule.
std::string scratch(const std::string& name)
{
    static std::set<std::string> fresh;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("orvica_export_test_" + std::to_string(getpid()) + "_" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
            .string();
    if (fresh.insert(dir).second) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    return dir + "/" + name;
}

// The path the tool reports on its "written: " line, "" when there is none.
std::string writtenPath(const std::string& output)
{
    const std::string marker = "written: ";
    const size_t at = output.rfind(marker);
    if (at == std::string::npos)
        return "";
    const size_t end = output.find('\n', at);
    return output.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

std::string probeSphericalData(const std::string& video)
{
    return run("ffprobe -v error -select_streams v:0 -show_entries stream_side_data -of default=nw=1 \"" + video + "\"")
        .output;
}

// exiftool's XMP-GSpherical tags of a video, one "Name: value" line each.
std::string sphericalTags(const std::string& video)
{
    return run("exiftool -S -XMP-GSpherical:all \"" + video + "\"").output;
}

// Frame n of a video as 8-bit BGR, decoded by ffmpeg.
cv::Mat decodeFrame(const std::string& video, int n, const std::string& filter = "")
{
    const std::string png = scratch("frame_" + std::to_string(n) + (filter.empty() ? "" : "_f") + ".png");
    const std::string vf = "select=eq(n\\," + std::to_string(n) + ")" + (filter.empty() ? "" : "," + filter);
    const Command r =
        run("ffmpeg -nostdin -v error -y -i \"" + video + "\" -vf \"" + vf + "\" -frames:v 1 \"" + png + "\"");
    EXPECT_EQ(r.status, 0) << r.output;
    return cv::imread(png, cv::IMREAD_COLOR);
}

double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat())
{
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    cv::Mat diff = fa - fb;
    diff = diff.mul(diff);
    if (!mask.empty())
        diff.setTo(0, mask == 0);
    const cv::Scalar sums = cv::sum(diff);
    const double count = (mask.empty() ? a.total() : cv::countNonZero(mask)) * a.channels();
    const double mse = (sums[0] + sums[1] + sums[2]) / count;
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

// The rig as the editor's source reader hands it on: the recording's
// calibration with lens 1 marked as stored upside down.
tarsin::Rig recordingRig(const std::string& video)
{
    tarsin::OrvicaMetadata metadata;
    EXPECT_TRUE(tarsin::parseOrvicaVideo({video}, metadata, -1.0f));
    EXPECT_EQ(metadata.rig.cameras.size(), 3u);
    if (metadata.rig.cameras.size() > 1)
        metadata.rig.cameras[1].flip = 1;
    return metadata.rig;
}

TEST(ExportTest, A360RecordingBecomesAnMp4MatchingTheCpuReference)
{
    const std::string out = scratch("pattern.mp4");
    const Command exported = run(exportTool("--size 960x480 \"" + export_media::pattern() + "\" \"" + out + "\""));
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_NE(exported.output.find("frames per second"), std::string::npos);
    EXPECT_EQ(writtenPath(exported.output), out) << exported.output;

    const Command probe =
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=width,height,nb_read_frames,r_frame_rate -of default=nw=1 \"" +
            out + "\"");
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("width=960"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("height=480"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("r_frame_rate=30/1"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_frames=" + std::to_string(export_media::kFrames)), std::string::npos)
        << probe.output;
    // The writer's finishing: the spherical metadata a 360° player reads.
    const std::string side = probeSphericalData(out);
    EXPECT_NE(side.find("side_data_type=Spherical Mapping"), std::string::npos) << side;
    EXPECT_NE(side.find("projection=equirectangular"), std::string::npos) << side;
    const std::string tags = sphericalTags(out);
    EXPECT_NE(tags.find("Spherical: true"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ProjectionType: equirectangular"), std::string::npos) << tags;
    EXPECT_NE(tags.find("StereoMode: mono"), std::string::npos) << tags;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path(), ignored))
        EXPECT_EQ(entry.path().filename().string().find("videometa"), std::string::npos) << entry.path();

    const int middle = export_media::kFrames / 2;
    const cv::Mat stitched = decodeFrame(out, middle);
    const cv::Mat source = decodeFrame(export_media::pattern(), middle);
    ASSERT_FALSE(stitched.empty());
    ASSERT_FALSE(source.empty());
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(recordingRig(export_media::pattern()), source.cols, source.rows));
    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(stitcher));
    cv::Mat expected;
    ASSERT_TRUE(reference.stitch(source, {}, {}, expected));
    ASSERT_EQ(expected.size(), stitched.size());
    // Apart from the seam, where the export follows the overlap flow and the
    // GPU pass blends with its own curve, one lens is used by both.
    const cv::Mat single = (reference.weights() <= 0.0f) | (reference.weights() >= 1.0f);
    const double whole = psnr(stitched, expected);
    const double oneLens = psnr(stitched, expected, single);
    std::printf("middle frame vs CPU reference: %.2f dB where one lens is used, %.2f dB whole\n", oneLens, whole);
    RecordProperty("one_lens_psnr_db", std::to_string(oneLens));
    cv::Mat both;
    cv::vconcat(stitched, expected, both);
    cv::imwrite(scratch("export_vs_reference.png"), both);
    // Measured 29.1 dB and 27.7 dB: the H.264 encoding (crf 18) of the
    // pattern's pixel noise and the GPU's bicubic reads against the CPU's
    // remap. A lens read the wrong way up scores about 10 dB.
    EXPECT_GT(oneLens, 27.0);
    EXPECT_GT(whole, 25.0);
}

// The picture drawn into the dual-fisheye recording by v360 comes back out
// of the export; ffmpeg's own way back (v360 dfisheye -> e, cubic, with the
// upside-down lens turned back first) on the same frame is the yardstick.
TEST(ExportTest, AV360PictureIsStitchedBack)
{
    const std::string out = scratch("scene.png");
    const Command exported =
        run(exportTool("--frame 2 --size 960x480 \"" + export_media::sceneRecording() + "\" \"" + out + "\""));
    ASSERT_EQ(exported.status, 0) << exported.output;
    const cv::Mat stitched = cv::imread(out, cv::IMREAD_COLOR);
    ASSERT_EQ(stitched.size(), cv::Size(960, 480));
    cv::Mat scene = cv::imread(export_media::scene(), cv::IMREAD_COLOR);
    ASSERT_FALSE(scene.empty());
    cv::resize(scene, scene, stitched.size(), 0, 0, cv::INTER_AREA);

    const cv::Mat byFfmpeg =
        decodeFrame(export_media::sceneRecording(), 2,
                    "split[a][b];[a]crop=iw/2:ih:0:0,vflip[l];[b]crop=iw/2:ih:iw/2:0[r];[l][r]hstack,"
                    "v360=dfisheye:e:ih_fov=200:iv_fov=200:yaw=180:interp=cubic:w=960:h=480");
    ASSERT_EQ(byFfmpeg.size(), stitched.size());
    const double ours = psnr(stitched, scene);
    const double theirs = psnr(byFfmpeg, scene);
    std::printf("picture stitched back: export %.2f dB, ffmpeg v360 %.2f dB\n", ours, theirs);
    RecordProperty("export_psnr_db", std::to_string(ours));
    RecordProperty("v360_psnr_db", std::to_string(theirs));
    cv::Mat all;
    cv::vconcat(std::vector<cv::Mat>{stitched, byFfmpeg, scene}, all);
    cv::imwrite(scratch("export_v360_scene.png"), all);
    EXPECT_GT(ours, 22.0);
    EXPECT_GT(ours, theirs - 3.0);
}

// The recording's rig does not move: stabilisation and the rolling-shutter
// pass (both lenses redrawn through their row rotations, lens 1 upside down)
// must leave the picture as it was.
TEST(ExportTest, StabilisingAStillRecordingChangesNothing)
{
    cv::Mat pictures[2];
    for (int stabilization : {0, 1}) {
        const std::string out = scratch("still_" + std::to_string(stabilization) + ".png");
        const Command exported =
            run(exportTool("--verbose --frame 15 --size 960x480 --stabilization " + std::to_string(stabilization) +
                           " \"" + export_media::pattern() + "\" \"" + out + "\""));
        ASSERT_EQ(exported.status, 0) << exported.output;
        if (stabilization == 1) {
            EXPECT_NE(exported.output.find("solve rolling shutter at 15"), std::string::npos);
        }
        EXPECT_EQ(exported.output.find("rs disabled"), std::string::npos);
        pictures[stabilization] = cv::imread(out, cv::IMREAD_COLOR);
        ASSERT_FALSE(pictures[stabilization].empty());
    }
    const double same = psnr(pictures[0], pictures[1]);
    std::printf("stabilised vs not, still rig: %.2f dB\n", same);
    EXPECT_GT(same, 45.0);
}

struct MetadataCase {
    const char* name;
    std::string input;
    bool audio;
    const char* stereoMode;  // exiftool's StereoMode
    const char* stereoSide;  // ffprobe's Stereo 3D type
};

// The finished video follows the source: its sound copied, and for a 180°
// recording (both eyes side by side) the 180° side-by-side tags.
TEST(ExportTest, TheVideoCarriesTheSourcesAudioAndSphericalType)
{
    const std::vector<MetadataCase> cases = {
        {"360 with audio", export_media::withAudio(), true, "mono", "type=2D"},
        {"180 stereo", export_media::stereo180(), false, "left-right", "type=side by side"},
    };
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch(std::string(c.audio ? "audio" : "stereo") + ".mp4");
        const Command exported = run(exportTool("--size 960x480 \"" + c.input + "\" \"" + out + "\""));
        ASSERT_EQ(exported.status, 0) << exported.output;
        ASSERT_EQ(writtenPath(exported.output), out) << exported.output;
        const Command streams =
            run("ffprobe -v error -show_entries stream=codec_type,nb_frames -of compact \"" + out + "\"");
        EXPECT_NE(streams.output.find("codec_type=video|nb_frames=10"), std::string::npos) << streams.output;
        EXPECT_EQ(streams.output.find("codec_type=audio") != std::string::npos, c.audio) << streams.output;
        const std::string side = probeSphericalData(out);
        EXPECT_NE(side.find("projection=equirectangular"), std::string::npos) << side;
        EXPECT_NE(side.find(c.stereoSide), std::string::npos) << side;
        const std::string tags = sphericalTags(out);
        EXPECT_NE(tags.find(std::string("StereoMode: ") + c.stereoMode), std::string::npos) << tags;
        EXPECT_EQ(tags.find("CroppedAreaLeftPixels: 240") != std::string::npos, !c.audio) << tags;
    }
}

struct RangeCase {
    int start;
    int end;  // inclusive
};

// The frames ffprobe decoded in the stream of a kind, from its compact
// output ("codec_type=video|nb_read_frames=N"); -1 when there is none.
int decodedFrames(const std::string& probed, const std::string& kind)
{
    std::smatch found;
    if (!std::regex_search(probed, found, std::regex("codec_type=" + kind + "\\|nb_read_frames=([0-9]+)")))
        return -1;
    return std::stoi(found[1]);
}

// A range cut out of a recording with sound (the editor's trim) is written
// whole: every picture of the range, and a sound track that decodes cleanly.
// The sound is moved onto the range's own time line, so its packets must be
// moved as a whole; a packet whose decoding time stays behind is refused by
// the muxer and the export fails.
TEST(ExportTest, ATrimmedRangeKeepsEveryFrameAndItsSound)
{
    const std::vector<RangeCase> cases = {{0, 9}, {1, 9}, {4, 7}, {7, 9}};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE("frames " + std::to_string(c.start) + " to " + std::to_string(c.end));
        const std::string out = scratch("range_" + std::to_string(c.start) + "_" + std::to_string(c.end) + ".mp4");
        const Command exported =
            run(exportTool("--size 480x240 --start " + std::to_string(c.start) + " --end " + std::to_string(c.end) +
                           " \"" + export_media::withAudio() + "\" \"" + out + "\""));
        EXPECT_EQ(exported.status, 0) << exported.output;
        if (writtenPath(exported.output) != out) {
            ADD_FAILURE() << "nothing written: " << exported.output;
            continue;
        }
        const Command probed =
            run("ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames "
                "-of compact=p=0 \"" +
                out + "\"");
        EXPECT_EQ(decodedFrames(probed.output, "video"), c.end - c.start + 1) << probed.output;
        EXPECT_GT(decodedFrames(probed.output, "audio"), 0) << probed.output;
        const Command decoded = run("ffmpeg -nostdin -v error -i \"" + out + "\" -f null -");
        EXPECT_EQ(decoded.status, 0) << decoded.output;
        EXPECT_EQ(decoded.output, "") << decoded.output;
    }
}

// An existing file of the output's name is left as it was; the output goes
// to the next free name, which the tool reports: the video through the
// writer service, the single picture by the same rule.
TEST(ExportTest, AnExistingOutputIsKeptAndTheNextFreeNameUsed)
{
    for (const char* extension : {".mp4", ".png"}) {
        SCOPED_TRACE(extension);
        const std::string out = scratch(std::string("taken") + extension);
        const std::string taken1 = scratch(std::string("taken (1)") + extension);
        for (const std::string& path : {out, taken1})
            std::ofstream(path) << "the user's own file";
        const std::string frame = std::string(extension) == ".png" ? "--frame 3 " : "";
        const Command exported =
            run(exportTool("--size 960x480 " + frame + "\"" + export_media::withAudio() + "\" \"" + out + "\""));
        ASSERT_EQ(exported.status, 0) << exported.output;
        const std::string written = scratch(std::string("taken (2)") + extension);
        EXPECT_EQ(writtenPath(exported.output), written) << exported.output;
        for (const std::string& path : {out, taken1}) {
            std::ifstream in(path);
            const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, "the user's own file") << path;
        }
        const Command probe = run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 \"" + written + "\"");
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_NE(probe.output.find("960,480"), std::string::npos) << probe.output;
    }
}

// A link at the output's name is never written through, dangling or not:
// the export takes the next free name and the link and its target stay as
// they were.
TEST(ExportTest, ALinkAtTheOutputNameIsNeverWrittenThrough)
{
    for (const char* extension : {".mp4", ".png"}) {
        SCOPED_TRACE(extension);
        const std::string target = scratch(std::string("elsewhere") + extension);
        const std::string out = scratch(std::string("link") + extension);
        std::filesystem::create_symlink(target, out);
        const std::string frame = std::string(extension) == ".png" ? "--frame 3 " : "--end 3 ";
        const Command exported =
            run(exportTool("--size 480x240 " + frame + "\"" + export_media::pattern() + "\" \"" + out + "\""));
        ASSERT_EQ(exported.status, 0) << exported.output;
        EXPECT_EQ(writtenPath(exported.output), scratch(std::string("link (1)") + extension)) << exported.output;
        EXPECT_TRUE(std::filesystem::is_symlink(out));
        EXPECT_EQ(std::filesystem::read_symlink(out), target);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

struct WriteFailureCase {
    const char* name;
    std::string output;
    std::string args;
    // The file-size limit from the size of the whole output: the write that
    // fails is the last one of the step named.
    std::function<long long(long long whole)> limit;
};

// A write that fails at any step (a file-size limit stands for a full disk:
// the same failed write, and the process is not killed by it) ends with a
// message and a non-zero status, and nothing under the output's name.
TEST(ExportTest, AFailedWriteLeavesNoFileUnderTheOutputName)
{
    const std::string input = "\"" + export_media::pattern() + "\" ";
    const std::vector<WriteFailureCase> cases = {
        {"encoding", "video.mp4", "--size 480x240 --end 5 ", [](long long) { return 4096; }},
        {"spherical metadata", "video.mp4", "--size 480x240 --end 5 ", [](long long whole) { return whole - 1; }},
        {"last block of a picture", "picture.png", "--size 480x240 --frame 5 ",
         [](long long whole) { return whole - 1; }},
    };
    for (const WriteFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = scratch(std::string("whole_") + c.output);
        const Command reference = run(exportTool(c.args + input + "\"" + whole + "\""));
        ASSERT_EQ(reference.status, 0) << reference.output;
        const long long limit = c.limit(static_cast<long long>(std::filesystem::file_size(whole)));

        const std::filesystem::path folder = scratch(std::string("limited_") + c.name);
        std::filesystem::create_directories(folder);
        const std::string out = (folder / c.output).string();
        const Command r =
            run("prlimit --fsize=" + std::to_string(limit) + " " + exportTool(c.args + input + "\"" + out + "\""));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("orvica_export: "), std::string::npos) << r.output;
        EXPECT_EQ(writtenPath(r.output), "") << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << r.output;
    }
}

// A display number no X server of this machine answers on.
std::string deadDisplay()
{
    for (int number = 900;; ++number) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            return ":" + std::to_string(number);
    }
}

// A copy of a recording whose pictures from `fraction` of its media data on
// are zeros, as a damaged or half-copied file has them: its header still
// names every frame, the decoder gives fewer.
std::string damagedCopy(const std::string& recording, double fraction, const std::string& copy)
{
    std::ifstream in(recording, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
        const size_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if (size < 8)
            break;
        if (bytes.compare(at + 4, 4, "mdat") == 0) {
            const size_t from = at + 8 + static_cast<size_t>((size - 8) * fraction);
            std::fill(bytes.begin() + from, bytes.begin() + at + size, '\0');
            break;
        }
        at += size;
    }
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

// A recording that ends before the frames asked for (its last pictures
// damaged) is no finished export: the tool says how many frames it wrote,
// exits non-zero and leaves no file, however the frames were counted.
TEST(ExportTest, AnExportThatWritesFewerFramesThanAskedFails)
{
    const std::string damaged = damagedCopy(export_media::pattern(), 0.6, scratch("damaged.mp4"));
    const Command count =
        run("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries "
            "stream=nb_frames,nb_read_frames -of csv=p=0 \"" +
            damaged + "\"");
    int named = 0, decoded = 0;
    ASSERT_EQ(std::sscanf(count.output.c_str(), "%d,%d", &named, &decoded), 2) << count.output;
    ASSERT_EQ(named, export_media::kFrames);
    ASSERT_GT(decoded, 0);
    ASSERT_LT(decoded, named) << "the damage must cost frames";
    const std::filesystem::path folder = scratch("short");
    std::filesystem::create_directories(folder);
    const Command r = run(exportTool("--size 480x240 \"" + damaged + "\" \"" + (folder / "out.mp4").string() + "\""));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("orvica_export: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(std::to_string(decoded) + " of " + std::to_string(named) + " frames"), std::string::npos)
        << r.output;
    EXPECT_EQ(writtenPath(r.output), "") << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << r.output;
}

struct FailureCase {
    const char* name;
    std::string args;
    std::string message;
};

TEST(ExportTest, FailuresExitNonZeroWithAMessage)
{
    const std::string missing = export_media::dir() + "/no_such.mp4";
    // A folder cannot be made under a regular file, not even by root.
    const std::string plainFile = scratch("plain_file");
    std::ofstream(plainFile) << "not a folder";
    const std::string notAVideo = scratch("not_a_video.mp4");
    std::ofstream(notAVideo) << "not a video";
    const std::string folderInput = scratch("folder/rec.mp4");
    std::filesystem::create_directories(folderInput);
    const std::vector<FailureCase> cases = {
        {"missing input", "\"" + missing + "\" \"" + scratch("a.mp4") + "\"", "no such file"},
        {"folder as input", "\"" + folderInput + "\" \"" + scratch("v.mp4") + "\"",
         folderInput + " is a folder, not a file"},
        {"not a video", "\"" + notAVideo + "\" \"" + scratch("q.mp4") + "\"",
         "cannot open " + notAVideo + ": not a video or photo FFmpeg can read"},
        {"no calibration", "\"" + export_media::uncalibrated() + "\" \"" + scratch("b.mp4") + "\"", "no calibration"},
        {"output not writable", "\"" + export_media::pattern() + "\" \"" + plainFile + "/c.mp4\"",
         "cannot write " + plainFile + "/c.mp4: " + plainFile + " is not a folder"},
        {"picture not writable", "--frame 0 \"" + export_media::pattern() + "\" \"" + plainFile + "/c.png\"",
         "cannot write " + plainFile + "/c.png: " + plainFile + " is not a folder"},
        {"preset", "--preset slow \"" + export_media::pattern() + "\" \"" + scratch("g.mp4") + "\"", "--preset"},
        {"not an mp4", "\"" + export_media::pattern() + "\" \"" + scratch("h.mkv") + "\"", ".mp4"},
        {"png without a frame", "\"" + export_media::pattern() + "\" \"" + scratch("d.png") + "\"", "--frame"},
        {"bad option", "--size 3x3 \"" + export_media::pattern() + "\" \"" + scratch("e.mp4") + "\"", "--size"},
        {"frame past the end", "--frame 999 \"" + export_media::pattern() + "\" \"" + scratch("f.mp4") + "\"",
         "frame 999 is past the last frame 29"},
        // The range given is the fault, whatever the recording's length.
        {"start after end", "--start 20 --end 5 \"" + export_media::pattern() + "\" \"" + scratch("r.mp4") + "\"",
         "--start 20 is after --end 5"},
        {"start past the end with an end beyond it",
         "--start 40 --end 50 \"" + export_media::pattern() + "\" \"" + scratch("s.mp4") + "\"",
         "frame 40 is past the last frame 29"},
        // An encoder FFmpeg has but the export does not write with is named
        // as such, not as a failure to open the output.
        {"encoder the export does not use",
         "--codec libvpx-vp9 \"" + export_media::pattern() + "\" \"" + scratch("t.mp4") + "\"",
         "--codec libvpx-vp9: the export encodes with libx264, libx265 or prores"},
        {"bit rate for prores",
         "--codec prores --bitrate 1000 \"" + export_media::pattern() + "\" \"" + scratch("u.mov") + "\"",
         "--bitrate 1000: ProRes has no bit rate setting"},
        {"bit rate for a picture",
         "--frame 0 --bitrate 5 \"" + export_media::pattern() + "\" \"" + scratch("w.png") + "\"",
         "--bitrate 5: a .png picture is not encoded as video"},
        {"size with junk", "--size 256x128junk \"" + export_media::pattern() + "\" \"" + scratch("i.mp4") + "\"",
         "--size 256x128junk"},
        {"frame beyond any number",
         "--frame 99999999999999999999 \"" + export_media::pattern() + "\" \"" + scratch("j.png") + "\"",
         "--frame 99999999999999999999"},
        {"output folder missing", "\"" + export_media::pattern() + "\" \"" + scratch("none/m.mp4") + "\"",
         scratch("none") + " does not exist"},
        {"unknown encoder", "--codec no_such_codec \"" + export_media::pattern() + "\" \"" + scratch("n.mp4") + "\"",
         "--codec no_such_codec: no such video encoder"},
        {"prores in an mp4", "--codec prores \"" + export_media::pattern() + "\" \"" + scratch("o.mp4") + "\"",
         "is written as .mov"},
        {"no X display, no Xvfb", "\"" + export_media::pattern() + "\" \"" + scratch("p.mp4") + "\"",
         "no X display, and Xvfb could not be started"},
        {"dead X display, no Xvfb", "\"" + export_media::pattern() + "\" \"" + scratch("v.mp4") + "\"",
         "the X display " + deadDisplay() + " cannot be reached, and Xvfb could not be started"},
        {"size no encoder takes", "--size 16384x16384 \"" + export_media::pattern() + "\" \"" + scratch("l.mp4") + "\"",
         "--size 16384x16384"},
        {"negative start", "--start -1 \"" + export_media::pattern() + "\" \"" + scratch("k.mp4") + "\"", "--start -1"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string display = name == "no X display, no Xvfb" ? "env -u DISPLAY PATH=/nonexistent "
                                    : name == "dead X display, no Xvfb"
                                        ? "env DISPLAY=" + deadDisplay() + " PATH=/nonexistent "
                                        : "";
        const Command r = run(display + exportTool(c.args));
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("orvica_export: ")), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(writtenPath(r.output), "") << r.output;
    }
}

// Options that contradict each other are refused, naming both, whichever
// was given first: --frame N is the range N to N, so a --start or --end
// beside it must say the same (then that frame is exported); the frames as
// recorded are not stabilised.
TEST(ExportTest, OptionsThatContradictEachOtherAreRefused)
{
    const struct {
        const char* name;
        std::string options;
        std::string output;
        std::string message;  // "" when the frame is written
    } cases[] = {
        {"start after", "--frame 3 --start 10", "a.png",
         "--frame 3 contradicts --start 10: --frame N is frame N alone"},
        {"start before", "--start 10 --frame 3", "b.png",
         "--frame 3 contradicts --start 10: --frame N is frame N alone"},
        {"end after", "--frame 3 --end 10", "c.mp4", "--frame 3 contradicts --end 10: --frame N is frame N alone"},
        {"end before", "--end 1 --frame 3", "d.mp4", "--frame 3 contradicts --end 1: --frame N is frame N alone"},
        {"both agree", "--start 3 --frame 3 --end 3", "e.png", ""},
        // Nor is a setting dropped that the frames as recorded do not take.
        {"raw stabilised", "--mode 0 --stabilization 1 --frame 3", "f.png",
         "--stabilization 1: the frames as recorded (--mode 0) are not stabilised"},
        {"raw", "--mode 0 --frame 3", "g.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch(c.output);
        const Command r =
            run(exportTool("--size 480x240 " + c.options + " \"" + export_media::pattern() + "\" \"" + out + "\""));
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(writtenPath(r.output), out) << r.output;
            EXPECT_EQ(cv::imread(out).size(), cv::Size(480, 240));
        } else {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("orvica_export: " + c.message), std::string::npos) << r.output;
            EXPECT_EQ(writtenPath(r.output), "") << r.output;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// A name from another system need not be UTF-8, in the output's file name
// or its folder, given whole or relative to the working folder: the video
// (its spherical metadata put in by a copy renamed over it) or the picture
// is written under exactly those bytes, and "written:" names them; a folder
// that is not there is said to be missing, by its bytes.
TEST(ExportTest, AnOutputNamedInAnotherEncodingIsWrittenUnderThatName)
{
    const std::string here = scratch("");
    std::filesystem::create_directories(here + "d\xe9j\xe0");
    std::ofstream(here + "taken\xe9.mp4") << "the user's own file";
    const struct {
        const char* name;
        std::string output;   // as given, from the scratch folder
        std::string written;  // "" when refused
        std::string message;
    } cases[] = {
        {"file name", here + "r\xe9sum\xe9.mp4", here + "r\xe9sum\xe9.mp4", ""},
        {"picture", here + "r\xe9.png", here + "r\xe9.png", ""},
        {"folder", here + "d\xe9j\xe0/out.mp4", here + "d\xe9j\xe0/out.mp4", ""},
        {"relative", "d\xe9j\xe0/rel\xe9.mp4", here + "d\xe9j\xe0/rel\xe9.mp4", ""},
        {"name taken", here + "taken\xe9.mp4", here + "taken\xe9 (1).mp4", ""},
        {"missing folder", here + "n\xe9/out.mp4", "",
         "cannot write " + here + "n\xe9/out.mp4: " + here + "n\xe9 does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool picture = c.output.substr(c.output.size() - 4) == ".png";
        const Command r = run("cd \"" + here + "\" && " +
                              exportTool("--size 480x240 " + std::string(picture ? "--frame 3" : "--end 3") + " \"" +
                                         export_media::pattern() + "\" \"" + c.output + "\""));
        if (c.written.empty()) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
            EXPECT_EQ(writtenPath(r.output), "") << r.output;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(writtenPath(r.output), c.written) << r.output;
        ASSERT_TRUE(std::filesystem::is_regular_file(c.written)) << r.output;
        if (picture) {
            EXPECT_EQ(cv::imread(c.written).size(), cv::Size(480, 240));
        } else {
            const Command frames =
                run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames -of default=nw=1 \"" +
                    c.written + "\"");
            EXPECT_NE(frames.output.find("nb_read_frames=4\n"), std::string::npos) << frames.output;
            EXPECT_NE(probeSphericalData(c.written).find("projection=equirectangular"), std::string::npos);
        }
    }
    // Nothing else was made: no name of another encoding, no copy left.
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(here))
        made.insert(entry.path().string());
    EXPECT_EQ(made, (std::set<std::string>{here + "r\xe9sum\xe9.mp4", here + "r\xe9.png", here + "d\xe9j\xe0",
                                           here + "d\xe9j\xe0/out.mp4", here + "d\xe9j\xe0/rel\xe9.mp4",
                                           here + "taken\xe9.mp4", here + "taken\xe9 (1).mp4"}));
}

// The export's own lines are all a user sees: the log's lines go to the log
// file (the last run's), and --verbose shows them too, and the CPU time of
// each thread.
TEST(ExportTest, TheTerminalShowsTheResultAndTheLogFileTheRest)
{
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        const std::string data = scratch(verbose ? "data_verbose" : "data");
        const std::string out = scratch(verbose ? "verbose.mp4" : "quiet.mp4");
        const Command r = run("env XDG_DATA_HOME=\"" + data + "\" " +
                              exportTool(std::string(verbose ? "--verbose " : "") + "--size 480x240 --end 3 \"" +
                                         export_media::pattern() + "\" \"" + out + "\""));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(writtenPath(r.output), out) << r.output;
        std::ifstream in(data + "/Tarsin/orvica_export/export.log");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find("write metadata to "), std::string::npos);
        // A frame's own lines only at the verbose level.
        EXPECT_EQ(log.find("render stitching (0 -> 3) 3") != std::string::npos, verbose);
        const size_t lines = std::count(r.output.begin(), r.output.end(), '\n');
        if (verbose) {
            EXPECT_GT(lines, 100u) << r.output;
            // Then the CPU time of the reader's, the render and the writer's threads.
            for (const char* name : {"thread CPU over", "  SequenceReader ", "  RenderWorker ", "  WriterWorker "})
                EXPECT_NE(r.output.find(name), std::string::npos) << name << "\n" << r.output;
        } else {
            EXPECT_EQ(lines, 2u) << r.output;
        }
    }
}

// With --verbose the log's lines go to standard error and standard output
// holds the tool's own report (the threads' CPU time, the frame rate, the
// written path), so that a script can read it: the libraries' lines (the
// metadata injection's report, the stitcher's IMU summary, the stages') are
// log lines, not part of it.
TEST(ExportTest, VerboseStandardOutputHoldsOnlyTheToolsReport)
{
    const std::string data = scratch("data");
    const std::string out = scratch("report.mp4");
    const Command r =
        run("{ env XDG_DATA_HOME=\"" + data + "\" " +
            exportTool("--verbose --size 480x240 --end 3 \"" + export_media::pattern() + "\" \"" + out + "\"") +
            " 2>/dev/null; }");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(writtenPath(r.output), out) << r.output;
    EXPECT_NE(r.output.find("thread CPU over"), std::string::npos) << r.output;
    for (const char* library :
         {"Spatial Media", "Processing: ", "imu not ready", "[cpu timer]", "rgb_gain", "[Color calibration]"})
        EXPECT_EQ(r.output.find(library), std::string::npos) << library << "\n" << r.output;
}

// A whole export's log at the default level stays short enough to read: its
// lines are the export's own, once each, so a longer export adds almost none,
// and a ten-second export stays well under 200 lines. The per-frame lines
// (stage timings, the writer's packets, the GPU passes) are there with
// --verbose.
TEST(ExportTest, TheDefaultLogHoldsNoPerFrameLinesAndVerboseShowsThem)
{
    const auto exportLog = [](const std::string& tag, const std::string& args) {
        const std::string data = scratch("data_" + tag);
        const Command r = run(
            "env XDG_DATA_HOME=\"" + data + "\" " +
            exportTool(args + " --size 480x240 \"" + export_media::pattern() + "\" \"" + scratch(tag + ".mp4") + "\""));
        EXPECT_EQ(r.status, 0) << r.output;
        std::ifstream in(data + "/Tarsin/orvica_export/export.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The reader's lines while it waits for the renderer follow the
    // renderer's pace, one for each second it waits (a frame can take that
    // long on loaded cores), not the number of frames: they are not counted.
    const auto lines = [](const std::string& text) {
        long count = 0;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find("reader waiting for render") == std::string::npos &&
                line.find("render no response") == std::string::npos)
                ++count;
        return count;
    };
    const std::string few = exportLog("few", "--end 3");
    const std::string all = exportLog("all", "");
    EXPECT_LT(lines(all), 200) << all;
    // The frames more add no line: only the few of reaching the input's end.
    EXPECT_LE(lines(all) - lines(few), 5) << few << "\n" << all;
    for (const char* perFrame : {"[cpu timer] draw ", "[cpu timer] videoEncode ",
                                 "Encode job queue size: ", "[ffmpeg_writer] encodeAvFrame video", " engine draw"})
        EXPECT_EQ(all.find(perFrame), std::string::npos) << perFrame;

    const std::string verbose = exportLog("verbose", "--verbose --end 3");
    for (const char* perFrame : {"[cpu timer] draw ", "[cpu timer] videoEncode ",
                                 "Encode job queue size: ", "[ffmpeg_writer] encodeAvFrame video",
                                 "[ffmpeg_reader] read packet ", "cvtcolor engine draw"})
        EXPECT_NE(verbose.find(perFrame), std::string::npos) << perFrame << "\n" << verbose;
}

// The log file stays within the editor's run log limit however long the
// export logs: the line that would take it past the limit moves it to
// export.1.log first. The export is held while the log is made to reach the
// limit (extended sparse): --verbose copies every log line to standard error,
// which the test leaves unread in a pipe of one page until then.
TEST(ExportTest, TheLogFileStaysWithinTheLimit)
{
    const std::int64_t limit = 10 * 1024 * 1024;
    const std::string data = scratch("data");
    const std::string log = data + "/Tarsin/orvica_export/export.log";
    const std::string previous = data + "/Tarsin/orvica_export/export.1.log";
    const std::string out = scratch("long.mp4");

    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(pipe[0], F_SETPIPE_SZ, 4096), 4096);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    std::vector<std::string> environment{"XDG_DATA_HOME=" + data};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string tool = ORVICA_EXPORT_TOOL, verbose = "--verbose", size = "--size", dimensions = "480x240",
                input = export_media::pattern(), target = out;
    char* argv[] = {tool.data(), verbose.data(), size.data(), dimensions.data(), input.data(), target.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);

    // Hang guard only: the state waited for is the log's first line; the
    // export cannot end before its standard error is read.
    std::error_code error;
    const auto logged = [&] {
        const std::uintmax_t size = std::filesystem::file_size(log, error);
        return !error && size > 0;
    };
    for (int i = 0; i < 30000 && !logged(); ++i)
        usleep(10000);
    ASSERT_TRUE(logged());
    std::filesystem::resize_file(log, limit);

    std::string output;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = read(pipe[0], buffer.data(), buffer.size())) > 0)
        output.append(buffer.data(), static_cast<size_t>(n));
    close(pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(writtenPath(output), out) << output;

    // The rest of the run in a new export.log, the full one set aside whole.
    EXPECT_LE(std::filesystem::file_size(log, error), static_cast<std::uintmax_t>(limit));
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("write metadata to "), std::string::npos);
    // A line or two may have landed while the test extended it.
    ASSERT_TRUE(std::filesystem::exists(previous));
    EXPECT_GE(std::filesystem::file_size(previous, error), static_cast<std::uintmax_t>(limit));
    EXPECT_LE(std::filesystem::file_size(previous, error), static_cast<std::uintmax_t>(limit + 4096));
}

struct CodecCase {
    const char* codec;
    const char* output;
    const char* codecName;  // ffprobe's
};

// On a machine without a desktop, or whose DISPLAY names a server that is not
// there (a closed session's, a mistyped one), the export draws on an X server
// of its own.
TEST(ExportTest, WithoutADisplayTheExportDrawsOnAnXServerOfItsOwn)
{
    struct Case {
        const char* name;
        std::string environment;
    };
    const Case cases[] = {
        {"no_display", "env -u DISPLAY "},
        {"dead_display", "env DISPLAY=" + deadDisplay() + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch(std::string(c.name) + ".mp4");
        const Command r = run(c.environment +
                              exportTool("--size 480x240 --end 3 \"" + export_media::pattern() + "\" \"" + out + "\""));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(writtenPath(r.output), out) << r.output;
        const Command probe =
            run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                "stream=nb_read_frames -of csv=p=0 \"" +
                out + "\"");
        EXPECT_EQ(std::atoi(probe.output.c_str()), 4) << probe.output;
    }
}

// Every encoder the writer offers is reached, ProRes in a .mov, each video
// with its spherical metadata.
TEST(ExportTest, EachEncoderOfTheWriterGivesATaggedVideo)
{
    const std::vector<CodecCase> cases = {
        {"libx265", "hevc.mp4", "hevc"},
        {"prores", "prores.mov", "prores"},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string out = scratch(c.output);
        const Command r = run(exportTool(std::string("--codec ") + c.codec + " --size 480x240 --end 3 \"" +
                                         export_media::pattern() + "\" \"" + out + "\""));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(writtenPath(r.output), out) << r.output;
        const Command probe =
            run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                "stream=codec_name,nb_read_frames -of default=nw=1 \"" +
                out + "\"");
        EXPECT_NE(probe.output.find(std::string("codec_name=") + c.codecName), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("nb_read_frames=4"), std::string::npos) << probe.output;
        EXPECT_NE(sphericalTags(out).find("ProjectionType: equirectangular"), std::string::npos);
    }
}

// Ctrl-C and SIGTERM cancel as the editor's cancel does: the frames done
// become a finished video with its metadata, and the status tells the
// signal. The signal is sent once the log shows the writer took a frame.
// A terminal's Ctrl-C reaches the whole process group: without a display
// the X server the export started for itself must outlive it.
TEST(ExportTest, ASignalCancelsIntoAFinishedVideoOfTheFramesDone)
{
    const struct {
        const char* name;
        int signal;
        int status;
        bool terminalWithoutDisplay;
    } cases[] = {{"SIGINT", SIGINT, 130, false},
                 {"SIGTERM", SIGTERM, 143, false},
                 {"Ctrl-C without a display", SIGINT, 130, true}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(++number);
        const std::string data = scratch("data_signal_" + tag);
        const std::string log = data + "/Tarsin/orvica_export/export.log";
        const std::string out = scratch("canceled_" + tag + ".mp4");
        const std::string pidFile = scratch("pid_" + tag);
        // The largest output: each frame takes long against the signal's way.
        // setsid makes the export a process group's leader, as a shell does.
        FILE* pipe = popen(
            ("env XDG_DATA_HOME=\"" + data + "\" " + (c.terminalWithoutDisplay ? "setsid " : "") +
             "sh -c 'echo $$ > \"" + pidFile + "\"; exec " + (c.terminalWithoutDisplay ? "env -u DISPLAY " : "") +
             exportTool("--verbose --size 3840x1920 \"" + export_media::pattern() + "\" \"" + out + "\"") + " 2>&1'")
                .c_str(),
            "r");
        ASSERT_NE(pipe, nullptr);
        const auto contains = [](const std::string& path, const std::string& text) {
            std::ifstream in(path);
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return all.find(text) != std::string::npos;
        };
        // Hang guard only: the state waited for is a line in the log, one of
        // a frame's own (hence --verbose).
        for (int i = 0; i < 6000 && !contains(log, "render stitching (0 -> 29) 0"); ++i)
            usleep(20000);
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(c.terminalWithoutDisplay ? -pid : pid, c.signal), 0);
        std::string output;
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
        EXPECT_NE(output.find("canceled after"), std::string::npos) << output;
        ASSERT_EQ(writtenPath(output), out) << output;
        const Command probe =
            run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                "stream=nb_read_frames -of csv=p=0 \"" +
                out + "\"");
        const int frames = std::atoi(probe.output.c_str());
        EXPECT_GE(frames, 1) << probe.output;
        EXPECT_LT(frames, export_media::kFrames) << probe.output;
        EXPECT_NE(sphericalTags(out).find("ProjectionType: equirectangular"), std::string::npos);
    }
}

// A name from another system need not be UTF-8: a recording named in
// Latin-1 bytes is read under exactly those bytes.
TEST(ExportTest, ARecordingNamedInAnotherEncodingIsExported)
{
    const std::string input = scratch("O360_caf\xe9.mp4");
    std::filesystem::copy_file(export_media::pattern(), input);
    const std::string out = scratch("cafe.png");
    const Command r = run(exportTool("--frame 0 --size 256x128 \"" + input + "\" \"" + out + "\""));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(out)) << r.output;
    EXPECT_FALSE(cv::imread(out).empty());
}

// A refined.xml the stitch cannot use (not three lenses, or a number no lens
// has) is set aside: beside a calibrated recording the recording's own
// calibration is used and the terminal says so without being asked for the
// log's lines; beside an uncalibrated one the export fails, saying how many
// lenses the file has, and writes nothing.
TEST(ExportTest, ACalibrationTheStitchCannotUseIsNamedWithItsLensCount)
{
    const auto besideRefined = [](const std::string& recording, const std::string& folder, size_t lenses,
                                  const std::string& distortion = "") {
        tarsin::Rig rig = recordingRig(export_media::pattern());
        rig.cameras.resize(lenses, rig.cameras.back());
        rig.count = int32_t(lenses);
        if (!distortion.empty())
            rig.cameras[1].D[0] = std::stod(distortion);
        const std::string copy = scratch(folder + "/" + std::filesystem::path(recording).filename().string());
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        std::filesystem::copy_file(recording, copy);
        EXPECT_TRUE(rig.saveXml(std::filesystem::path(copy).parent_path() / "refined.xml"));
        return copy;
    };
    struct Case {
        std::string recording;
        size_t lenses;
        std::string distortion;
        bool written;
        const char* message;
    };
    const Case cases[] = {
        {export_media::uncalibrated(), 1, "", false, "/refined.xml has 1 lens; the stitch needs 3"},
        {export_media::uncalibrated(), 2, "", false, "/refined.xml has 2 lenses; the stitch needs 3"},
        {export_media::uncalibrated(), 4, "", false, "/refined.xml has 4 lenses; the stitch needs 3"},
        {export_media::uncalibrated(), 10, "", false, "/refined.xml has 10 lenses; the stitch needs 3"},
        {export_media::uncalibrated(), 3, "nan", false, "/refined.xml: camera 1, D: nan is not a finite number"},
        {export_media::pattern(), 4, "", true, "/refined.xml has 4 lenses; the stitch needs 3"},
        {export_media::pattern(), 3, "1e300", true, "/refined.xml: camera 1, D: 1e+300 is outside"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recording << ", " << c.lenses << " lenses " << c.distortion);
        const std::string input = besideRefined(c.recording, "rig" + std::to_string(folder++), c.lenses, c.distortion);
        const std::string out = std::filesystem::path(input).parent_path() / "out.mp4";
        const Command r = run(exportTool("--frame 0 --size 256x128 \"" + input + "\" \"" + out + "\""));
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (c.written) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(writtenPath(r.output), out) << r.output;
            const size_t warning = r.output.find("orvica_export: warning: ");
            ASSERT_NE(warning, std::string::npos) << r.output;
            const std::string line = r.output.substr(warning, r.output.find('\n', warning) - warning);
            EXPECT_NE(line.find(c.message), std::string::npos) << line;
            EXPECT_NE(line.find("The recording's own calibration is used instead."), std::string::npos) << line;
        } else {
            EXPECT_NE(r.status, 0) << r.output;
            EXPECT_NE(r.output.find("orvica_export: " + input + " has no calibration; "), std::string::npos)
                << r.output;
            EXPECT_EQ(writtenPath(r.output), "") << r.output;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

}  // namespace
