// Warper on the stitcher's sizes: a 1920 x 1920 fisheye lens into a
// 3840 x 1920 equirectangular panorama. Table building at 1, 2 and all cores
// with both builders; per-frame remap against cv::remap on fixed-point maps.

#include "warp/Warper.h"

#include "tests/camera/observation_builders.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <chrono>

namespace {

tarsin::ObservationParameter fisheye()
{
    return tarsin::test::camera(1920, 1920, 550, {0.02f, -0.004f, 0.0005f, 0.0f}, 200);
}

tarsin::ObservationParameter panorama()
{
    return tarsin::test::equirect(3840, 1920);
}

// Arguments: thread count (0 = all cores), builder (0 projectors, 1 one-pass).
void BM_WarperBuildTables(benchmark::State& state)
{
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    tarsin::Warper warper;
    if (!warper.init(fisheye(), panorama())) {
        state.SkipWithError("warper set-up failed");
        return;
    }
    for (auto _ : state) {
        tarsin::Options options;
        if (state.range(1) == 1)
            options.get("build_map_gpu") = "off";
        benchmark::DoNotOptimize(warper.setOptions(options));
    }
    omp_set_num_threads(previous);
    state.counters["threads"] = threads;
    state.counters["Mpix/s"] =
        benchmark::Counter(3840.0 * 1920.0 * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WarperBuildTables)
    ->ArgsProduct({{1, 2, 0}, {0, 1}})
    ->ArgNames({"threads", "one_pass"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct RemapFixture {
    RemapFixture()
    {
        warper.init(fisheye(), panorama());
        warper.setOptions(tarsin::Options());
        frame.create(1920, 1920, CV_8UC3);
        cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
        cv::convertMaps(warper.xmap().mat(), warper.ymap().mat(), fixedXY, fixedA, CV_16SC2);
    }
    tarsin::Warper warper;
    cv::Mat frame, fixedXY, fixedA, out;
};

RemapFixture& fixture()
{
    static RemapFixture f;
    return f;
}

void BM_WarperRemap(benchmark::State& state)
{
    RemapFixture& f = fixture();
    for (auto _ : state)
        f.warper.remap(f.frame, f.out, cv::INTER_LINEAR);
}
BENCHMARK(BM_WarperRemap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvRemapFixedPoint(benchmark::State& state)
{
    RemapFixture& f = fixture();
    for (auto _ : state)
        cv::remap(f.frame, f.out, f.fixedXY, f.fixedA, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}
BENCHMARK(BM_CvRemapFixedPoint)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in one loop, interleaved, so the ratio is measured under the same
// conditions: speed of the Warper's remap / speed of cv::remap on fixed-point maps.
void BM_RemapSpeedRatio(benchmark::State& state)
{
    RemapFixture& f = fixture();
    using Clock = std::chrono::steady_clock;
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        f.warper.remap(f.frame, f.out, cv::INTER_LINEAR);
        const auto t1 = Clock::now();
        cv::remap(f.frame, f.out, f.fixedXY, f.fixedA, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["speed_ratio"] = ours > 0 ? reference / ours : 0;
}
BENCHMARK(BM_RemapSpeedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
