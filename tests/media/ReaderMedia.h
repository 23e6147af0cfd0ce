#pragma once
// Clips for the reader tests, made with the ffmpeg command line once per build tree
// (by the ctest fixture "ReaderMedia", see makeAll), and the ffprobe / ffmpeg look-ups
// the tests use as referees. Run outside ctest, a test makes what it lacks itself.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "tests/support/ProcessOutput.h"

namespace reader_media {

inline std::string mediaDir()
{
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/test-media/ffmpeg_reader";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string path(const std::string& name)
{
    return mediaDir() + "/" + name;
}

// Standard output of the command `pattern`, whose "{}" take `paths` in order
// (see test_support::argumentsFrom); run without a shell.
inline std::string run(const std::string& pattern, const std::vector<std::string>& paths = {})
{
    return test_support::runProcess(test_support::argumentsFrom(pattern, paths)).standardOutput;
}

// Makes `target` once: `write` fills a temporary file of the same extension, which is
// then renamed, so that test processes (and the threads of the media set-up) running
// side by side never see half a file.
inline std::string makeOnce(const std::string& target, const std::function<void(const std::string&)>& write)
{
    if (std::filesystem::exists(target))
        return target;
    static std::atomic<int> attempt{0};
    const std::string extension = std::filesystem::path(target).extension().string();
    const std::string temporary =
        target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(attempt++) + extension;
    write(temporary);
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    return target;
}

// Number of files that could not be made (a failed ffmpeg run).
inline std::atomic<int>& makeFailures()
{
    static std::atomic<int> failures{0};
    return failures;
}

// Runs `pattern` with `paths` as make's commands do, counting a failure.
inline void runToMake(const std::string& pattern, const std::vector<std::string>& paths)
{
    if (test_support::runProcess(test_support::argumentsFrom(pattern, paths)).exitStatus != 0) {
        ++makeFailures();
        std::fprintf(stderr, "failed to make %s\n", paths.empty() ? pattern.c_str() : paths.back().c_str());
    }
}

// Makes `name` in the media folder with the command `pattern`: its "{}" take `inputs`
// in order, and its last "{}" is the file to write.
inline std::string make(const std::string& name, const std::string& pattern, std::vector<std::string> inputs = {})
{
    return makeOnce(path(name), [&](const std::string& temporary) {
        inputs.push_back(temporary);
        runToMake(pattern, inputs);
    });
}

inline std::vector<uint8_t> readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A changed copy of `source` (cut, damaged, joined), made once as `name`.
inline std::string derived(const std::string& name, const std::string& source,
                           const std::function<void(std::vector<uint8_t>&)>& change)
{
    return makeOnce(path(name), [&](const std::string& temporary) {
        std::vector<uint8_t> bytes = readBytes(source);
        change(bytes);
        writeBytes(temporary, bytes);
    });
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            result.push_back(line);
    }
    return result;
}

// One number per video frame in display order, as ffprobe decodes them: `entry` is a
// frame field such as "best_effort_timestamp" or "key_frame".
inline std::vector<int64_t> probeFrames(const std::string& file, const std::string& entry)
{
    std::vector<int64_t> values;
    for (const auto& line :
         lines(run("ffprobe -v error -select_streams v:0 -show_entries frame=" + entry + " -of csv=p=0 {}", {file})))
        values.push_back(std::stoll(line));
    return values;
}

inline std::vector<int64_t> probeFramePts(const std::string& file)
{
    return probeFrames(file, "best_effort_timestamp");
}

inline int64_t probeCount(const std::string& file, const std::string& stream, const std::string& what)
{
    // what: "packets" or "frames"
    const std::string entry = what == "packets" ? "nb_read_packets" : "nb_read_frames";
    const std::string flag = what == "packets" ? "-count_packets" : "-count_frames";
    const auto out = lines(run("ffprobe -v error " + flag + " -select_streams " + stream +
                                   " -show_entries stream=" + entry + " -of csv=p=0 {}",
                               {file}));
    return out.empty() ? -1 : std::stoll(out.front());
}

// Every decoded picture of the first video stream in `pixelFormat` (rawvideo), as ffmpeg
// decodes it, made once beside `file`.
inline std::string makeReference(const std::string& file, const std::string& pixelFormat)
{
    return makeOnce(file + "." + pixelFormat + ".raw", [&](const std::string& temporary) {
        runToMake("ffmpeg -v error -y -i {} -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt " + pixelFormat + " {}",
                  {file, temporary});
    });
}

inline std::vector<uint8_t> referenceFrames(const std::string& file, const std::string& pixelFormat)
{
    return readBytes(makeReference(file, pixelFormat));
}

// Collects the lines FFmpeg's log receives at error level or above while alive.
class LogCapture {
public:
    LogCapture()
    {
        lines().clear();
        av_log_set_callback(&LogCapture::callback);
    }
    ~LogCapture() { av_log_set_callback(av_log_default_callback); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> captured;
        return captured;
    }

private:
    static void callback(void*, int level, const char* format, va_list args)
    {
        if (level > AV_LOG_ERROR)
            return;
        char text[512];
        vsnprintf(text, sizeof text, format, args);
        lines().push_back(text);
    }
};

// ---------------------------------------------------------------- the clips

constexpr int kClipWidth = 320;
constexpr int kClipHeight = 240;

// 2 s of counting test pattern at 320x240 with a 440 Hz tone; a key frame every 12
// frames and two B-frames, so that seeking has to decode from a key frame and drop.
struct Clip {
    const char* name;
    const char* encoder;  // ffmpeg's encoding options
    const char* rate;
    double fps;
};
const std::vector<Clip>& clips();  // H.264 and HEVC at 29.97, 25 and 60 fps
std::string makeClip(const Clip& clip);

std::string makeAudioOnly();
std::string makeMixedStreams();     // video, subtitles, audio, timecode data
std::string makeLateStart();        // first picture after 0: no edit list
std::string makeSmall();            // 160x120
std::string makeFastStart();        // the 25 fps H.264 clip with its index in front
std::string makeTwoVideoStreams();  // the same picture twice, 90 frames at 30 fps
std::string makePipeSource();       // the 25 fps H.264 clip as MPEG-TS, readable through a pipe
std::string makeOddSize();          // raw YUV 4:2:0 pictures of 101x57

struct NamedFile {
    std::string name;
    std::string file;
};
std::vector<NamedFile> makeDamagedFiles();  // missing, empty, garbage, cut and corrupt MP4s

struct SizeChange {
    std::string large;   // raw H.264, 320x240, 15 pictures
    std::string small;   // raw H.264, 160x120, 15 pictures
    std::string joined;  // the two one after the other
};
SizeChange makeSizeChange();

// A 0.4 s clip encoded with `codec` (ffmpeg's options), named `name`.
std::string makePixelFormatClip(const std::string& name, const std::string& codec);
struct PixelFormatClip {
    const char* name;
    const char* codec;
    const char* reference;  // pixel format of ffmpeg's own conversion to compare with
};
const std::vector<PixelFormatClip>& pixelFormatClips();

// The camera's live stream: 2 s of H.264 at 30 fps, no B-frames, a key frame every 12.
std::string makeCameraBaseStream();
// The base stream with the camera SEI in front of every picture from picture `first`
// on (never, when negative), with audio, as MPEG-TS.
std::string makeCameraRecording(int first);
const std::vector<int>& cameraRecordingStarts();

// Every clip above and ffmpeg's reference decodes of them.
void makeAll();

}  // namespace reader_media
