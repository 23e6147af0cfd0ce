// Spherical metadata injection on a 1 GiB MP4 (movie box in front of the
// media, so every chunk offset is rewritten) next to `cp` of the same file.
// Both are I/O bound; the injection should come close to the copy. The peak
// resident size shows that the media data is streamed, not held.
//
// The file is made under the system's temporary folder at the first
// benchmark and deleted when the program ends.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "media/SpatialMedia.h"
#include "tests/media/Mp4Bytes.h"
#include "tests/support/ProcessOutput.h"

namespace fs = std::filesystem;
using namespace mp4bytes;

namespace {

constexpr int64_t kMediaBytes = int64_t(1) << 30;
constexpr int kChunks = 4096;

struct LargeFile {
    fs::path input;
    fs::path output;

    LargeFile()
    {
        const fs::path dir = fs::temp_directory_path();
        const std::string tag = std::to_string(getpid());
        input = dir / ("orvica_inject_bench_" + tag + ".mp4");
        output = dir / ("orvica_inject_bench_" + tag + "_out.mp4");

        auto moovWith = [](uint32_t firstOffset) {
            std::vector<uint32_t> offsets(kChunks);
            for (int i = 0; i < kChunks; ++i)
                offsets[i] = firstOffset + static_cast<uint32_t>(i * (kMediaBytes / kChunks));
            return box("moov",
                       track("vide", stsd(videoEntry("avc1", box("avcC", std::string(7, '\1')))) + stco(offsets)));
        };
        const std::string head = ftyp();
        const size_t moovSize = moovWith(0).size();
        const std::string moov = moovWith(static_cast<uint32_t>(head.size() + moovSize + 16));

        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out << head << moov << u32(1) << "mdat" << u64(static_cast<uint64_t>(kMediaBytes + 16));
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        for (int64_t written = 0; written < kMediaBytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    ~LargeFile()
    {
        std::error_code error;
        fs::remove(input, error);
        fs::remove(output, error);
    }

    int64_t size() const { return static_cast<int64_t>(fs::file_size(input)); }
};

LargeFile& largeFile()
{
    static LargeFile file;
    return file;
}

void finish(benchmark::State& state, const LargeFile& file)
{
    state.SetBytesProcessed(state.iterations() * file.size());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_InjectSpatialMedia(benchmark::State& state)
{
    LargeFile& file = largeFile();
    const std::map<std::string, std::string> options = {{"ProjectionType", "equirectangular"},
                                                        {"StereoMode", "top-bottom"}};
    for (auto _ : state) {
        if (!tarsin::injectSpatialMediaMetadata(file.input.string(), file.output.string(), options))
            state.SkipWithError("injection failed");
        fs::remove(file.output);
    }
    finish(state, file);
}

void BM_CopyWithCp(benchmark::State& state)
{
    LargeFile& file = largeFile();
    const std::vector<std::string> command = {"cp", file.input.string(), file.output.string()};
    for (auto _ : state) {
        if (test_support::runProcess(command).exitStatus != 0)
            state.SkipWithError("cp failed");
        fs::remove(file.output);
    }
    finish(state, file);
}

}  // namespace

BENCHMARK(BM_CopyWithCp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectSpatialMedia)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
