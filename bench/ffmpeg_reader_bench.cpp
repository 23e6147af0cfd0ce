// The reader against `ffmpeg -f null` on a 3840x1920 H.264 file, like for like: both
// run as cold processes (the reader through ffmpeg_reader_cli), with the same number
// of decoder threads, one after the other in alternating order (A B, B A, ...), so
// that a change in the machine's load hits both alike. The BGR case is compared with
// an ffmpeg run that converts to bgr24 as well; planar YUV, which the reader copies
// out of the decoder's pictures, also with an ffmpeg run that copies them out.
// Figures: per pair the ratio reader time / ffmpeg time ("ratio_min", "ratio_median",
// "ratio_max"; below 1 the reader is faster) and the median times of each side.
// Run by hand: bin/ffmpeg_reader_bench (about 10 minutes).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/support/ProcessOutput.h"

namespace {

constexpr int kFrames = 90;
constexpr int kPairs = 9;

std::filesystem::path binaryDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

const std::string& clip()
{
    static const std::string path = [] {
        // Made once into the build tree, beside bin/.
        const std::string dir = (binaryDir().parent_path() / "bench-media").string();
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/equirect_3840x1920.mp4";
        if (!std::filesystem::exists(file)) {
            const std::string pattern = "ffmpeg -v error -y -f lavfi -i testsrc2=size=3840x1920:rate=30 -frames:v " +
                                        std::to_string(kFrames) +
                                        " -c:v libx264 -preset veryfast -b:v 40M -pix_fmt yuv420p {}";
            if (test_support::runProcess(test_support::argumentsFrom(pattern, {file})).exitStatus != 0)
                std::fprintf(stderr, "could not make %s\n", file.c_str());
        }
        return file;
    }();
    return path;
}

// Milliseconds one run of `arguments` takes; negative when it fails.
double timeRun(const std::vector<std::string>& arguments)
{
    const auto start = std::chrono::steady_clock::now();
    const test_support::ProcessOutput output =
        test_support::runProcess(arguments, test_support::StandardError::kDiscard);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return output.exitStatus == 0 ? ms : -1.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The comparisons, by state.range(0).
enum Comparison {
    kYuvAgainstNull,  // planar YUV (the reader copies each picture) against ffmpeg -f null
    kYuvAgainstRaw,   // planar YUV against ffmpeg copying each picture out as raw video
    kBgrAgainstBgr,   // BGR against ffmpeg converting to bgr24 (-f null)
};

// state.range(0): a Comparison; state.range(1): decoder threads, 0 FFmpeg's choice.
void BM_ReaderAgainstFfmpeg(benchmark::State& state)
{
    const auto comparison = Comparison(state.range(0));
    const std::string threads = std::to_string(state.range(1));
    const std::vector<std::string> reader = {(binaryDir() / "ffmpeg_reader_cli").string(), clip(),
                                             comparison == kBgrAgainstBgr ? "bgr" : "yuv", threads};
    // -threads before -i sets the decoder's threads. The bgr24 conversion runs in the
    // scale filter; one filter thread, as the reader's scaler has one.
    std::vector<std::string> ffmpeg = {"ffmpeg", "-v",   "error", "-nostdin", "-threads",        threads,
                                       "-i",     clip(), "-map",  "0:v:0",    "-filter_threads", "1"};
    switch (comparison) {
    case kYuvAgainstNull: ffmpeg.insert(ffmpeg.end(), {"-f", "null", "-"}); break;
    case kYuvAgainstRaw: ffmpeg.insert(ffmpeg.end(), {"-f", "rawvideo", "-y", "/dev/null"}); break;
    case kBgrAgainstBgr: ffmpeg.insert(ffmpeg.end(), {"-pix_fmt", "bgr24", "-f", "null", "-"}); break;
    }

    std::vector<double> readerMs, ffmpegMs, ratios;
    bool readerFirst = true;
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        if (readerFirst) {
            a = timeRun(reader);
            b = timeRun(ffmpeg);
        } else {
            b = timeRun(ffmpeg);
            a = timeRun(reader);
        }
        readerFirst = !readerFirst;
        if (a < 0.0 || b < 0.0) {
            state.SkipWithError(a < 0.0 ? "reader failed" : "ffmpeg failed");
            return;
        }
        state.SetIterationTime(a / 1000.0);
        readerMs.push_back(a);
        ffmpegMs.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["reader_ms"] = median(readerMs);
    state.counters["ffmpeg_ms"] = median(ffmpegMs);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

}  // namespace

// Each comparison with 1, 4 and FFmpeg's automatic number of decoder threads (0).
BENCHMARK(BM_ReaderAgainstFfmpeg)
    ->ArgNames({"comparison", "threads"})
    ->ArgsProduct({{kYuvAgainstNull, kYuvAgainstRaw, kBgrAgainstBgr}, {1, 4, 0}})
    ->Iterations(kPairs * 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
