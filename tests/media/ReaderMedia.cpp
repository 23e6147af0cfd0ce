/*
 * Makes the reader tests' media in the build tree by running ffmpeg through make, and derives
 * changed copies through derived. makeOnce skips any file that already exists, so each function
 * here can be called again cheaply and returns the path. Several makers build on others: the
 * late-start, pipe, fast-start and damaged files copy or cut the first two clips, and the camera
 * recordings mark the camera base stream. makeAll makes those shared inputs first, then runs
 * independent groups on a few threads.
 */
#include "tests/media/ReaderMedia.h"

#include "tools/RecordingFixtures.h"

#include <algorithm>
#include <future>
#include <thread>

namespace reader_media {

const std::vector<Clip>& clips()
{
    // A function-local static, built on first call, so references into it stay valid for makeAll's
    // thread lambdas.
    static const std::vector<Clip> all = {
        {"h264_2997.mp4", "libx264 -preset veryfast", "30000/1001", 30000.0 / 1001.0},
        {"h264_25.mp4", "libx264 -preset veryfast", "25", 25.0},
        {"h264_60.mp4", "libx264 -preset veryfast", "60", 60.0},
        {"hevc_2997.mp4", "libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1", "30000/1001",
         30000.0 / 1001.0},
        {"hevc_25.mp4", "libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1", "25", 25.0},
        {"hevc_60.mp4", "libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1", "60", 60.0},
    };
    return all;
}

std::string makeClip(const Clip& clip)
{
    // The pattern's only "{}" is the output file that make appends. "-g 12 -bf 2" gives the
    // key-frame spacing and the B-frames that seeking tests depend on.
    return make(clip.name, std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=") + clip.rate +
                               " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:v " + clip.encoder +
                               " -g 12 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k {}");
}

std::string makeAudioOnly()
{
    return make("audio_only.m4a", "ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 1 -c:a aac {}");
}

std::string makeMixedStreams()
{
    // The subtitle source is made once through makeOnce, and it becomes the third input, numbered
    // 2, of the command below.
    const std::string subtitles = makeOnce(path("mixed.srt"), [](const std::string& temporary) {
        std::ofstream out(temporary);
        out << "1\n00:00:00,000 --> 00:00:01,000\nfirst\n\n2\n00:00:01,000 --> 00:00:02,000\nsecond\n";
    });
    // The maps order the output streams as video, subtitles, then audio, so the audio is not the
    // second stream.
    return make("mixed_streams.mp4",
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 "
                "-i {} -map 0:v -map 2:s -map 1:a -t 1 -c:v libx264 -preset veryfast -c:a aac "
                "-c:s mov_text -timecode 00:00:00:00 {}",
                {subtitles});
}

std::string makeLateStart()
{
    // Without the edit list the first picture's presentation time is the B-frame delay.
    return make("late_start.mp4", "ffmpeg -v error -y -i {} -c copy -use_editlist 0 {}", {makeClip(clips()[0])});
}

std::string makeSmall()
{
    return make("small_160x120.mp4",
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 1 "
                "-c:v libx264 -preset veryfast -pix_fmt yuv420p {}");
}

std::string makeFastStart()
{
    return make("faststart.mp4", "ffmpeg -v error -y -i {} -c copy -movflags +faststart {}", {makeClip(clips()[1])});
}

std::string makeTwoVideoStreams()
{
    return make("two_video_streams.mp4",
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 90 "
                "-map 0:v -map 0:v -c:v libx264 -preset veryfast -g 12 -bf 2 "
                "-pix_fmt yuv420p {}");
}

std::string makePipeSource()
{
    return make("pipe_source.ts", "ffmpeg -v error -y -i {} -c copy -f mpegts {}", {makeClip(clips()[1])});
}

std::string makeOddSize()
{
    return make("odd_101x57.nut",
                "ffmpeg -v error -y -f lavfi -i testsrc=size=101x57:rate=25 -t 0.4 "
                "-c:v rawvideo -pix_fmt yuv420p {}");
}

std::vector<NamedFile> makeDamagedFiles()
{
    const std::string moovAtEnd = makeClip(clips()[1]);
    const std::string fastStart = makeFastStart();
    // Reads the size of the finished clip, so makeClip must already have written it. Every cut
    // point below is a fraction of this size.
    const size_t size = std::filesystem::file_size(moovAtEnd);
    std::vector<NamedFile> files = {
        {"missing", path("does_not_exist.mp4")},
        {"zero bytes", derived("zero.mp4", moovAtEnd, [](auto& b) { b.clear(); })},
        {"garbage", derived("garbage.mp4", moovAtEnd,
                            [](auto& b) {
                                // The bytes run i*7+3 modulo 256, a pattern with no box structure.
                                for (size_t i = 0; i < b.size(); ++i)
                                    b[i] = uint8_t(i * 7 + 3);
                            })},
    };
    // Each fraction cuts both layouts at the same byte count. With size 100000, fraction 0.5 cuts
    // both at 50000 and tags them "500". The list ends with 14 files.
    for (const double fraction : {0.001, 0.1, 0.5, 0.9, 0.999}) {
        const size_t cut = size_t(double(size) * fraction);
        const std::string tag = std::to_string(int(fraction * 1000));
        files.push_back({"moov at end cut at " + tag,
                         derived("cut_end_" + tag + ".mp4", moovAtEnd, [cut](auto& b) { b.resize(cut); })});
        files.push_back({"fast start cut at " + tag,
                         derived("cut_fast_" + tag + ".mp4", fastStart, [cut](auto& b) { b.resize(cut); })});
    }
    // Damage in the middle of the picture data of a fast-start file.
    files.push_back({"corrupt middle", derived("corrupt_middle.mp4", fastStart, [](auto& b) {
                         // Overwrites at most 4000 bytes from the midpoint, stopping at the file's
                         // end.
                         for (size_t i = b.size() / 2; i < b.size() / 2 + 4000 && i < b.size(); ++i)
                             b[i] = uint8_t(0xff - i % 13);
                     })});
    return files;
}

SizeChange makeSizeChange()
{
    SizeChange result;
    result.large = make("size_a.h264",
                        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                        "-t 0.6 -c:v libx264 -preset veryfast -bf 0 -f h264 {}");
    result.small = make("size_b.h264",
                        "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 "
                        "-t 0.6 -c:v libx264 -preset veryfast -bf 0 -f h264 {}");
    // Both halves are made before derived runs, because its lambda reads the small file's bytes at
    // that moment. The large file's bytes are the ones passed in.
    const std::string small = result.small;
    result.joined = derived("size_change.h264", result.large, [&](auto& bytes) {
        const std::vector<uint8_t> tail = readBytes(small);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    });
    return result;
}

const std::vector<PixelFormatClip>& pixelFormatClips()
{
    static const std::vector<PixelFormatClip> all = {
        {"nv12.avi", "-c:v rawvideo -pix_fmt nv12", "nv12"},
        {"yuvj420p.avi", "-c:v mjpeg -pix_fmt yuvj420p", "yuvj420p"},
        {"bgr24.nut", "-c:v rawvideo -pix_fmt bgr24", "bgr24"},
        {"yuv444.mp4", "-c:v libx264 -preset veryfast -pix_fmt yuv444p", "yuv420p"},
    };
    return all;
}

std::string makePixelFormatClip(const std::string& name, const std::string& codec)
{
    return make(name, "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 " + codec + " {}");
}

// ---------------------------------------------------------------- the camera's stream

std::string makeCameraBaseStream()
{
    // No SEI of its own: the only SEI in the recordings is the camera's.
    return make("camera_base.h264",
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 2 "
                "-c:v libx264 -preset veryfast -g 12 -bf 0 -pix_fmt yuv420p "
                "-bsf:v filter_units=remove_types=6 -f h264 {}");
}

std::string makeCameraRecording(int first)
{
    const std::string name = "camera_sei_from_" + std::to_string(first);
    // Each start gets its own derived file name, so recordings for different starts never share a
    // cached file.
    const std::string annexB = derived(name + ".h264", makeCameraBaseStream(), [first](std::vector<uint8_t>& stream) {
        const std::string marked = tarsin::fixtures::withCameraSei(std::string(stream.begin(), stream.end()), first);
        stream.assign(marked.begin(), marked.end());
    });
    // Raw H.264 carries no frame rate, so "-framerate 30" sets the rate of the demuxed input to
    // match the base stream.
    return make(name + ".ts",
                "ffmpeg -v error -y -framerate 30 -i {} -f lavfi -i sine=sample_rate=48000 -t 2 -c:v copy "
                "-c:a aac -f mpegts {}",
                {annexB});
}

const std::vector<int>& cameraRecordingStarts()
{
    // 12 is the second key frame at "-g 12", 5 falls between key frames, and -1 yields a recording
    // with no camera SEI.
    static const std::vector<int> starts = {0, 12, 5, -1};
    return starts;
}

// ---------------------------------------------------------------- all at once

void makeAll()
{
    // Independent groups run side by side; within a group, later files derive from earlier ones.
    std::vector<std::function<void()>> groups;
    for (const Clip& clip : clips()) {
        // Each clip's group makes the clip and both of its references in order, because a
        // reference decodes that clip.
        groups.push_back([&clip] {
            const std::string file = makeClip(clip);
            makeReference(file, "yuv420p");
            makeReference(file, "bgr24");
        });
    }
    groups.push_back([] { makeLateStart(); });
    groups.push_back([] {
        makeDamagedFiles();
        makePipeSource();
    });
    groups.push_back([] {
        makeAudioOnly();
        makeMixedStreams();
        makeSmall();
        makeTwoVideoStreams();
        makeReference(makeOddSize(), "yuv420p");
    });
    groups.push_back([] {
        const SizeChange sizes = makeSizeChange();
        makeReference(sizes.large, "yuv420p");
        makeReference(sizes.small, "yuv420p");
    });
    for (const PixelFormatClip& clip : pixelFormatClips()) {
        groups.push_back([&clip] { makeReference(makePixelFormatClip(clip.name, clip.codec), clip.reference); });
    }
    groups.push_back([] {
        makeReference(makeCameraBaseStream(), "yuv420p");
        for (const int first : cameraRecordingStarts())
            makeCameraRecording(first);
    });

    // The first clips are needed by several groups: make them before the rest starts.
    makeClip(clips()[0]);
    // Together with the line above, this makes clip 0, clip 1 and the camera base serially.
    // Without it, groups on different threads could each run ffmpeg for the same file at once.
    makeClip(clips()[1]);
    makeCameraBaseStream();
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0. The clamp keeps 2 to 6 workers: 0 cores gives 2, and 16
    // cores gives 6.
    const unsigned count = std::max(2u, std::min(6u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            // The atomic post-increment hands each group index to exactly one worker. A worker
            // stops once its index reaches groups.size().
            for (size_t g; (g = next++) < groups.size();)
                groups[g]();
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace reader_media
