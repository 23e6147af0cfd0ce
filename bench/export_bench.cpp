// The whole export road through orvica_export on a 3840x1920 360° recording
// (stabilisation on), beside ffmpeg's own v360 stitch with the same encoder
// settings, a plain decode + encode of the same frames, and the stages
// alone: decode only, and the export's GL chain as it reports it. Run under
// X (xvfb-run) from the build tree: bin/export_bench. Each run is one
// process, timed on the wall clock; peak_MB is its peak resident memory as
// /usr/bin/time reports it.
//
// ORVICA_EXPORT_BENCH_FRAMES sets the recording's length (default 10 frames;
// Mesa's software rasteriser takes seconds per frame).
//
// The stages alone, for export frame time / sum of the stages: BM_StageDecode
// (the export's reader and decoder threads, no GL, no encoder) and
// BM_StageEncode (the writer's encoder settings on the same frames read from
// a raw file); the GL chain alone is shapeengine_bench's BM_Pass (passes 0-2,
// 4 and 5 are the export's). BM_ExportMemory: the resident memory of a long
// export (ORVICA_EXPORT_BENCH_MEMORY_SECONDS of recording, default 600 = ten
// minutes, at ORVICA_EXPORT_BENCH_MEMORY_SIZE, default 3840x1920, and
// ORVICA_EXPORT_BENCH_MEMORY_FPS frames per second, default 30), sampled every
// second: its peak, the peak so far at 10, 50 and 90 % of the run, and the
// median of the tenth of the samples before half-way and of the last tenth,
// which are equal when nothing grows with the clip's length (the first
// seconds, opening and setting up, are left out). Ten minutes at 3840x1920 and
// 30 fps take hours on Mesa's rasteriser; a cheap flatness run sets the
// size to 1920x960 and the rate to 5 fps (3,000 frames) and runs
// `nice -n 10 xvfb-run -a bin/export_bench --benchmark_filter=BM_ExportMemory`.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kDir = std::string(ORVICA_BINARY_DIR) + "/bench/export_bench";
const std::string kEncoder = "-c:v libx264 -preset veryfast -b:v 40000000";
// The export's own thread counts (Reader::kDecoderThreads,
// WriterService::kExportEncoderThreads).
const int kDecoderThreads = 4;
const int kEncoderThreads = 4;

int frames()
{
    const char* text = std::getenv("ORVICA_EXPORT_BENCH_FRAMES");
    return text ? std::max(1, std::atoi(text)) : 10;
}

std::string input()
{
    return kDir + "/input.mp4";
}

struct Result {
    bool ok = false;
    std::string output;
    double seconds = 0;
};

Result run(const std::string& command)
{
    Result r;
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(("/usr/bin/time -f ORVICA_MAXRSS_KB=%M " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double peakMegabytes(const std::string& output)
{
    const size_t at = output.rfind("ORVICA_MAXRSS_KB=");
    return at == std::string::npos ? -1 : std::atof(output.c_str() + at + 17) / 1024.0;
}

bool makeInput()
{
    static const bool made = [] {
        std::filesystem::create_directories(kDir);
        const double seconds = frames() / 30.0;
        const Result r = run(std::string(ORVICA_MAKE_RECORDING) + " video " + input() +
                             " --size 3840x1920 --fps 30 --rotation 0.2,0.1,0 --duration " + std::to_string(seconds));
        if (!r.ok)
            std::fprintf(stderr, "making the input failed: %s\n", r.output.c_str());
        return r.ok;
    }();
    return made;
}

void report(benchmark::State& state, const Result& r)
{
    if (!r.ok) {
        state.SkipWithError(r.output.substr(0, 400).c_str());
        return;
    }
    state.SetIterationTime(r.seconds);
    state.counters["fps"] = frames() / r.seconds;
    state.counters["peak_MB"] = peakMegabytes(r.output);
}

// The whole road: reader, render engine (stabilised 360 chain, I420
// read-back) and x264 (veryfast, 40 Mbit/s) through the writer service with
// its finishing. The service never overwrites: the last run's video goes
// first, or every run would leave another full-size file.
Result runExport()
{
    const std::string output = kDir + "/export.mp4";
    std::filesystem::remove(output);
    return run(std::string(ORVICA_EXPORT_TOOL) + " --stabilization 1 --bitrate 40 " + input() + " " + output);
}

void BM_Export(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    for (auto _ : state)
        report(state, runExport());
}

// A default export (no option: 3840x1920, stabilisation locked, constant
// quality) and its peak resident memory. The decoded pictures waiting to be
// drawn and the encoder's look-ahead are most of it; run it with
// ORVICA_EXPORT_BENCH_FRAMES=101 or more, since a short clip ends before the
// pipeline is full.
//
// 101 frames on a shared 8-core machine (load 8-44), the export before and
// after its reader waited for the first drawn frame, in interleaved pairs:
// peak 1.85-1.94 GB before, 1.23-1.25 GB after (three repetitions of this
// benchmark: 1.21 GB); wall time 39.6 / 44.1 / 54.8 s before against
// 19.8 / 45.8 / 52.3 s after, the load changing between pairs. What remains
// is mostly x264's look-ahead at this size (about 0.6 GB: 16 frames of 20 MB
// and the reference frames), Mesa's textures (0.2 GB) and the decoded
// pictures waiting to be drawn (about 0.1 GB).
void BM_ExportDefaultPeakMemory(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    const std::string output = kDir + "/export_default.mp4";
    for (auto _ : state) {
        std::filesystem::remove(output);
        report(state, run(std::string(ORVICA_EXPORT_TOOL) + " " + input() + " " + output));
    }
    std::filesystem::remove(output);
}

// ffmpeg's stitch of the same input: lens 1 turned upright, then v360.
Result runFfmpegV360()
{
    const std::string filter =
        "split[a][b];[a]crop=iw/2:ih:0:0,vflip[l];[b]crop=iw/2:ih:iw/2:0[r];[l][r]hstack,"
        "v360=dfisheye:e:ih_fov=200:iv_fov=200:yaw=180:interp=cubic";
    return run("ffmpeg -nostdin -v error -y -i " + input() + " -filter_complex \"" + filter + "\" " + kEncoder + " " +
               kDir + "/v360.mp4");
}

void BM_FfmpegV360(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    for (auto _ : state)
        report(state, runFfmpegV360());
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The export against ffmpeg's v360 in interleaved pairs
// (ORVICA_EXPORT_BENCH_PAIRS, default 5), so that both sides see the same
// load: the medians of each side's wall time and of its peak memory, and
// the ratio of the wall-time medians.
void BM_ExportVsFfmpegV360Pairs(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    const char* pairsText = std::getenv("ORVICA_EXPORT_BENCH_PAIRS");
    const int pairs = pairsText ? std::max(1, std::atoi(pairsText)) : 5;
    for (auto _ : state) {
        std::vector<double> ours, theirs, oursMB, theirsMB, ratios;
        for (int k = 0; k < pairs; ++k) {
            const Result a = runExport();
            const Result b = runFfmpegV360();
            if (!a.ok || !b.ok)
                return state.SkipWithError((a.ok ? b : a).output.substr(0, 400).c_str());
            ours.push_back(a.seconds);
            theirs.push_back(b.seconds);
            oursMB.push_back(peakMegabytes(a.output));
            theirsMB.push_back(peakMegabytes(b.output));
            ratios.push_back(a.seconds / b.seconds);
        }
        state.SetIterationTime(median(ours));
        state.counters["export_s"] = median(ours);
        state.counters["v360_s"] = median(theirs);
        state.counters["ratio_of_medians"] = median(ours) / median(theirs);
        state.counters["pair_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["pair_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["export_peak_MB"] = median(oursMB);
        state.counters["v360_peak_MB"] = median(theirsMB);
    }
}

// Decode and encode of the same frames, no stitch.
void BM_DecodeEncode(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    for (auto _ : state)
        report(state, run("ffmpeg -nostdin -v error -y -i " + input() + " " + kEncoder + " " + kDir + "/plain.mp4"));
}

// Decode alone.
void BM_DecodeOnly(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    for (auto _ : state)
        report(state, run("ffmpeg -nostdin -v error -i " + input() + " -f null -"));
}

// The reader alone: the export's decoder on the same frames.
void BM_StageDecode(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    for (auto _ : state)
        report(state, run(std::string(ORVICA_READER_CLI) + " " + input() + " yuv " + std::to_string(kDecoderThreads)));
}

// The writer's encoder alone on the same frames, read from a raw file made
// once (reading it costs next to nothing).
void BM_StageEncode(benchmark::State& state)
{
    if (!makeInput())
        return state.SkipWithError("no input");
    const std::string raw = kDir + "/input.yuv";
    static const bool made =
        run("ffmpeg -nostdin -v error -y -i " + input() + " -f rawvideo -pix_fmt yuv420p " + raw).ok;
    if (!made)
        return state.SkipWithError("no raw frames");
    for (auto _ : state)
        report(state, run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 3840x1920 -r 30 -i " + raw + " " +
                          kEncoder + " -threads " + std::to_string(kEncoderThreads) + " -f null -"));
}

// Resident memory of `pid` in MB from /proc; -1 once it is gone.
double residentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

void BM_ExportMemory(benchmark::State& state)
{
    const char* secondsText = std::getenv("ORVICA_EXPORT_BENCH_MEMORY_SECONDS");
    const char* sizeText = std::getenv("ORVICA_EXPORT_BENCH_MEMORY_SIZE");
    const char* fpsText = std::getenv("ORVICA_EXPORT_BENCH_MEMORY_FPS");
    const std::string seconds = secondsText ? secondsText : "600";
    const std::string size = sizeText ? sizeText : "3840x1920";
    const std::string fps = fpsText ? fpsText : "30";
    const std::string longInput = kDir + "/long_" + size + "_" + seconds + "s_" + fps + "fps.mp4";
    std::filesystem::create_directories(kDir);
    if (!std::filesystem::exists(longInput)) {
        const Result made = run(std::string(ORVICA_MAKE_RECORDING) + " video " + longInput + " --size " + size +
                                " --fps " + fps + " --rotation 0.2,0.1,0 --duration " + seconds);
        if (!made.ok)
            return state.SkipWithError(made.output.substr(0, 400).c_str());
    }
    const std::string output = kDir + "/long_export.mp4";
    for (auto _ : state) {
        std::filesystem::remove(output);
        std::vector<std::string> words = {ORVICA_EXPORT_TOOL, "--size", size, longInput, output};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return state.SkipWithError("cannot start orvica_export");
        std::vector<double> samples;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            const double mb = residentMegabytes(pid);
            if (mb > 0)
                samples.push_back(mb);
            std::this_thread::sleep_for(std::chrono::seconds(1));  // the sampling period
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || samples.size() < 10)
            return state.SkipWithError("the long export failed or was too short to sample");
        const size_t tenth = samples.size() / 10;
        state.counters["peak_MB"] = *std::max_element(samples.begin(), samples.end());
        for (const int percent : {10, 50, 90}) {
            const auto upTo = samples.begin() + std::max<size_t>(1, samples.size() * percent / 100);
            state.counters["peak_at_" + std::to_string(percent) + "%_MB"] = *std::max_element(samples.begin(), upTo);
        }
        const auto halfWay = samples.begin() + samples.size() / 2;
        state.counters["half_way_MB"] = median({halfWay - tenth, halfWay});
        state.counters["last_tenth_MB"] = median({samples.end() - tenth, samples.end()});
        state.counters["samples"] = static_cast<double>(samples.size());
    }
}

BENCHMARK(BM_Export)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportDefaultPeakMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FfmpegV360)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DecodeEncode)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DecodeOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StageDecode)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StageEncode)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportVsFfmpegV360Pairs)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
