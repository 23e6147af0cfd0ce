// Encoding speed of the writer at the export's own settings, next to the
// ffmpeg command line encoding the same raw frames with the same settings in
// the same run; and the writer's memory over a long export.
//
// Like for like: both sides are cold processes timed from start to exit, both
// read the same raw file, open the output, write the header and encode. The
// writer's process is this program again (--encode-raw). Runs go in pairs of
// flipping order (ffmpeg writer, writer ffmpeg, ...), and the ratio (writer
// fps / ffmpeg fps) of each pair is reported as min / median / max.
//
// Run by hand: bin/writer_encode_bench (add --benchmark_filter=Memory for the
// 600-frame run alone).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "media/FFmpegWriter.h"
#include "tests/support/ProcessOutput.h"

using namespace tarsin::ffmpeg;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 1920;
constexpr int kFrames = 60;

std::string workFolder()
{
    const auto folder = std::filesystem::temp_directory_path() / "orvica_writer_bench";
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Distinct moving pictures, so that the encoder does real work on each.
const std::vector<cv::Mat>& frames()
{
    static std::vector<cv::Mat> pictures = [] {
        std::vector<cv::Mat> result(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            cv::Mat& picture = result[f];
            picture.create(kHeight * 3 / 2, kWidth, CV_8UC1);
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* row = picture.ptr<uint8_t>(y);
                for (int x = 0; x < kWidth; ++x)
                    row[x] = static_cast<uint8_t>(((x + 3 * f) ^ (y + f)) + ((x * y) >> 12));
            }
            for (int y = kHeight; y < kHeight * 3 / 2; ++y) {
                uint8_t* row = picture.ptr<uint8_t>(y);
                for (int x = 0; x < kWidth; ++x)
                    row[x] = static_cast<uint8_t>(128 + ((x / 64 + y / 32 + f) % 16));
            }
        }
        return result;
    }();
    return pictures;
}

// The export's settings: quality level 1 (crf 22, maximum rate and buffer
// 80 Mbit/s), preset "veryfast", profile high, level 5.2, key frames every 60,
// quantisers 10 to 51, no B-frames, 29.97 frames per second.
void configureExport(OutputStream& video)
{
    video.setParameter(kParamVideoCodec, "libx264");
    video.setParameter(kParamWidth, kWidth);
    video.setParameter(kParamHeight, kHeight);
    video.setParameter(kParamPreset, "veryfast");
    video.setParameter(kParamCrf, "22");
    video.setParameter(kParamMaxRate, "80000000");
    video.setParameter(kParamBufferSize, "80000000");
}

double encodeWithWriter(const std::string& output, int count, long* rssAt100 = nullptr, long* rssAtEnd = nullptr)
{
    const auto& pictures = frames();
    FFmpegWriter writer;
    writer.open(output, "mp4");
    configureExport(*writer.addVideoStream());
    if (writer.writeHeader(false) != 0)
        return 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        writer.encodeFrame(pictures[i % pictures.size()]);
        long* sample = i == 99 ? rssAt100 : (i == count - 1 ? rssAtEnd : nullptr);
        if (sample) {
            std::ifstream statm("/proc/self/statm");
            long size = 0;
            statm >> size >> *sample;  // resident pages
        }
    }
    writer.close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return count / seconds;
}

// The whole run of one process, in frames per second; 0 when it failed.
double timedProcessFps(const std::vector<std::string>& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (test_support::runProcess(command).exitStatus != 0)
        return 0.0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kFrames / seconds;
}

double encodeWithCommandLine(const std::string& raw, const std::string& output)
{
    return timedProcessFps(test_support::argumentsFrom(
        "ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) + "x" +
            std::to_string(kHeight) +
            " -r 2997/100 -i {} -c:v libx264 -preset veryfast -crf 22 -maxrate 80000000 -bufsize 80000000 "
            "-profile:v high -level 5.2 -g 60 -qmin 10 -qmax 51 -bf 0 -threads auto -f mp4 {}",
        {raw, output}));
}

double encodeWithWriterProcess(const std::string& raw, const std::string& output)
{
    return timedProcessFps({"/proc/self/exe", "--encode-raw", raw, output});
}

// The writer's side of the comparison, run as its own process: reads the raw
// planar 4:2:0 pictures and encodes them as the export does.
int encodeRawFile(const std::string& raw, const std::string& output)
{
    FFmpegWriter writer;
    if (!writer.open(output, "mp4"))
        return 1;
    configureExport(*writer.addVideoStream());
    if (writer.writeHeader(false) != 0)
        return 1;
    std::ifstream in(raw, std::ios::binary);
    cv::Mat picture(kHeight * 3 / 2, kWidth, CV_8UC1);
    while (in.read(reinterpret_cast<char*>(picture.data), static_cast<std::streamsize>(picture.total()))) {
        if (!writer.encodeFrame(picture))
            return 1;
    }
    writer.close();
    return writer.hasFailed() ? 1 : 0;
}

void BM_WriterVsCommandLine(benchmark::State& state)
{
    const std::string folder = workFolder();
    const std::string raw = folder + "/frames.yuv";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const auto& picture : frames())
            out.write(reinterpret_cast<const char*>(picture.data), static_cast<std::streamsize>(picture.total()));
    }
    std::vector<double> ratios;
    double writerFps = 0;
    double commandFps = 0;
    bool commandFirst = true;
    for (auto _ : state) {
        // Alternating, so that both see the same machine load; the order within
        // a pair flips too, so that neither side always runs on a page cache or
        // a clock the other left behind.
        double command = 0;
        double writer = 0;
        if (commandFirst) {
            command = encodeWithCommandLine(raw, folder + "/cli.mp4");
            writer = encodeWithWriterProcess(raw, folder + "/writer.mp4");
        } else {
            writer = encodeWithWriterProcess(raw, folder + "/writer.mp4");
            command = encodeWithCommandLine(raw, folder + "/cli.mp4");
        }
        commandFirst = !commandFirst;
        commandFps += command;
        writerFps += writer;
        if (command > 0 && writer > 0)
            ratios.push_back(writer / command);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["writer_fps"] = writerFps / runs;
    state.counters["ffmpeg_cli_fps"] = commandFps / runs;
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) {
        state.counters["ratio_min"] = ratios.front();
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
        state.counters["ratio_max"] = ratios.back();
    } else {
        state.SkipWithError("an encoder process failed");
    }
    std::filesystem::remove(raw);
}
BENCHMARK(BM_WriterVsCommandLine)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WriterMemoryOver600Frames(benchmark::State& state)
{
    const std::string folder = workFolder();
    const long page = sysconf(_SC_PAGESIZE);
    for (auto _ : state) {
        long rss100 = 0;
        long rssEnd = 0;
        const double fps = encodeWithWriter(folder + "/long.mp4", 600, &rss100, &rssEnd);
        state.counters["fps"] = fps;
        state.counters["rss_mb_frame_100"] = rss100 * page / 1048576.0;
        state.counters["rss_mb_frame_600"] = rssEnd * page / 1048576.0;
    }
}
BENCHMARK(BM_WriterMemoryOver600Frames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--encode-raw") == 0)
        return encodeRawFile(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
