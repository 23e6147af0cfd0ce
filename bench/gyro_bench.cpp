// The gyro tables and the per-frame meshes of the stabilised and 180° roads.
//
// BM_ProcessImu: OrvicaStitcher::processImu on a 10-minute recording at
// 29.97 fps with a 1 kHz gyro (600 000 samples, 17 982 frames), the
// rolling-shutter grids of a 3840 x 1920 rig included; once per metadata
// update of a source.
// BM_SolveRollingShutter: the 80 row rotations of one frame, walking through
// the frames as playback does; once per drawn frame.
// BM_OutputMesh180 (projection 1 cylindrical, 2 rectilinear, 3
// equirectangular): one 3840 x 2160 output's three meshes; once per drawn
// 180° frame.
// BM_Init180: the whole 180° set-up of a 3840 x 1920 rig.
//
// Run by hand: bin/gyro_bench.

#include "orvica/OrvicaStitcher.h"
#include "tests/orvica/imu_test_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

tarsin::OrvicaMetadata tenMinutes()
{
    tarsin::fixtures::RecordingPlan plan;
    plan.fps = 29.97;
    plan.sampleRateHz = 1000;
    plan.width = 3840;
    plan.height = 1920;
    plan.rotationRate = {0.01, 0.05, 0.0};
    plan.wobbleAmplitude = {0.2, 0.3, 0.1};
    plan.wobbleHz = 2;
    return orvica_test::imuMetadata(plan, static_cast<int>(600 * plan.fps));
}

void BM_ProcessImu(benchmark::State& state)
{
    const tarsin::OrvicaMetadata m = tenMinutes();
    OrvicaStitcher stitcher;
    for (auto _ : state) {
        stitcher.processImu(m);
        benchmark::DoNotOptimize(stitcher.imu.smoothing.data());
    }
    state.counters["frames"] = m.frameCount;
    state.counters["gyro_samples"] = static_cast<double>(m.gyroTimes.size());
}
BENCHMARK(BM_ProcessImu)->Unit(benchmark::kMillisecond);

void BM_SolveRollingShutter(benchmark::State& state)
{
    const tarsin::OrvicaMetadata m = tenMinutes();
    OrvicaStitcher stitcher;
    stitcher.processImu(m);
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stitcher.solveRollingShutter(frame));
        frame = (frame + 1) % m.frameCount;
    }
}
BENCHMARK(BM_SolveRollingShutter)->Unit(benchmark::kMicrosecond);

void BM_OutputMesh180(benchmark::State& state)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(3840, 1920);
    rig.count = 3;
    OrvicaStitcher stitcher;
    stitcher.init180(rig, 3840, 1920, 1024, 1024);
    const cv::Matx33d R = cv::Matx33d::eye();
    float fov = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 1: stitcher.createCylindricalOutputMesh(R, 3840, 2160, 0.1, 0.05, fov); break;
        case 2: stitcher.createRectilinearOutputMesh(R, 3840, 2160, 0.1, 0.05, fov); break;
        default: stitcher.createEquirectOutputMesh(R, 3840, 2160, 0.1, 0.05, fov); break;
        }
    }
}
BENCHMARK(BM_OutputMesh180)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Init180(benchmark::State& state)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(3840, 1920);
    rig.count = 3;
    OrvicaStitcher stitcher;
    for (auto _ : state)
        benchmark::DoNotOptimize(stitcher.init180(rig, 3840, 1920, 1024, 1024));
}
BENCHMARK(BM_Init180)->Unit(benchmark::kMillisecond);

}  // namespace
