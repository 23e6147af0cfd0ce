// Depth of one 1024 x 1024 rectified pair with each of the engine's methods
// and the correspondence layer, next to OpenCV's StereoSGBM (3-way) with its
// WLS filter on the same pair; and one whole depth estimate of the 180° road
// at the export's depth size (a 2048 x 1024 pair of eye views holding a near
// object), with the correspondence model (its flow checked against the pair
// and mended by the matcher where it fails) and without it (the matcher
// alone). Wall time per pair, and the peak resident memory one pair adds (the
// peak is reset before each benchmark).

#include "stereo/CorrespondenceNet.h"
#include "stereo/MobStereo.h"
#include "stereo/StitcherDepth.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/disparity_filter.hpp>

#include <malloc.h>

#include <fstream>
#include <string>

namespace {

constexpr int kSize = 1024;
constexpr int kShift = 24;

void makePair(cv::Mat& left, cv::Mat& right)
{
    cv::RNG rng(7);
    cv::Mat coarse(kSize / 4 + 1, (kSize + kShift) / 4 + 1, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat texture;
    cv::resize(coarse, texture, cv::Size(coarse.cols * 4, coarse.rows * 4), 0, 0, cv::INTER_CUBIC);
    left = texture(cv::Rect(0, 0, kSize, kSize)).clone();
    right = texture(cv::Rect(kShift, 0, kSize, kSize)).clone();
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Returns freed heap to the system and resets the kernel's peak-RSS mark, so
// VmHWM afterwards is this run's peak.
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Run>
void measure(benchmark::State& state, Run run)
{
    cv::Mat left, right;
    makePair(left, right);
    run(left, right);  // warm-up: thread pools, first allocations
    resetPeak();
    const long base = statusKb("VmRSS:");
    for (auto _ : state)
        run(left, right);
    state.counters["peak_MB"] = (statusKb("VmHWM:") - base) / 1024.0;
}

void engineMethod(benchmark::State& state, int method)
{
    measure(state, [method](const cv::Mat& left, const cv::Mat& right) {
        tarsin::MobStereo engine;
        engine.param = std::make_shared<tarsin::MobStereoParam>();
        engine.param->method = method;
        auto r = engine.calcDepthFromPair(cv::Mat(), left, right, cv::Mat(), cv::Mat());
        benchmark::DoNotOptimize(r->disparitySideBySide.data);
    });
}

void BM_EngineCensus(benchmark::State& state)
{
    engineMethod(state, 0);
}
void BM_EngineSgbm(benchmark::State& state)
{
    engineMethod(state, 1);
}
void BM_EngineFastBilateral(benchmark::State& state)
{
    engineMethod(state, 2);
}

void BM_Matchweave(benchmark::State& state)
{
    CorrespondenceNet net;
    if (!net.init(std::string(ORVICA_MODEL_DIR) + "/upwc2.0_bidir_cpu.txt", "", kSize, kSize, "0", true)) {
        state.SkipWithError("model not found");
        return;
    }
    measure(state, [&net](const cv::Mat& left, const cv::Mat& right) {
        cv::Mat a, b;
        bool bidir = false;
        net.calc(left, right, a, b, bidir);
        benchmark::DoNotOptimize(a.data);
    });
}

void BM_OpenCvSgbm3WayWls(benchmark::State& state)
{
    measure(state, [](const cv::Mat& left, const cv::Mat& right) {
        cv::Mat gl, gr, dl, dr, filtered;
        cv::cvtColor(left, gl, cv::COLOR_BGR2GRAY);
        cv::cvtColor(right, gr, cv::COLOR_BGR2GRAY);
        auto sgbm = cv::StereoSGBM::create(0, 64, 9, 8 * 81, 32 * 81, 1, 0, 5, 400, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
        auto rightMatcher = cv::ximgproc::createRightMatcher(sgbm);
        sgbm->compute(gl, gr, dl);
        rightMatcher->compute(gr, gl, dr);
        auto wls = cv::ximgproc::createDisparityWLSFilter(sgbm);
        wls->filter(dl, left, filtered, dr);
        benchmark::DoNotOptimize(filtered.data);
    });
}

// The rectified views of the 180° road with the parallax a near object at
// half a metre has at 1024 pixels (about 38), over a background at 4.
void makeDepthPair(cv::Mat& pair)
{
    cv::RNG rng(7);
    const auto texture = [&rng](int w, int h) {
        cv::Mat coarse(h / 4 + 1, w / 4 + 1, CV_8UC3), out;
        rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
        cv::resize(coarse, out, cv::Size(coarse.cols * 4, coarse.rows * 4), 0, 0, cv::INTER_CUBIC);
        return out;
    };
    const cv::Mat background = texture(kSize + 8, kSize), object = texture(200, 260);
    cv::Mat left = background(cv::Rect(0, 0, kSize, kSize)).clone();
    cv::Mat right = background(cv::Rect(4, 0, kSize, kSize)).clone();
    object(cv::Rect(0, 0, 200, 260)).copyTo(left(cv::Rect(300, 400, 200, 260)));
    object(cv::Rect(0, 0, 200, 260)).copyTo(right(cv::Rect(262, 400, 200, 260)));
    cv::hconcat(left, right, pair);
}

std::vector<tarsin::RigCamera> eyeCameras()
{
    std::vector<tarsin::RigCamera> cameras(3);
    for (auto& c : cameras)
        c.R = cv::Matx33d::eye();
    cameras[2].t = cv::Vec3d(-6.4, 0, 0);
    return cameras;
}

// One depth estimate as the 180° stage makes it: both views to the network's
// input size, its bidirectional flow (channel 0, each view its own), then the
// stitcher's depth from pair and flow.
void depthEstimate(benchmark::State& state, bool withModel)
{
    CorrespondenceNet net;
    if (withModel && !net.init(std::string(ORVICA_MODEL_DIR) + "/upwc2.0_bidir_cpu.txt", "", kSize, kSize, "0", true)) {
        state.SkipWithError("model not found");
        return;
    }
    cv::Mat pair;
    makeDepthPair(pair);
    const auto run = [&] {
        cv::Mat flow;
        if (withModel) {
            cv::Mat second, first;
            bool bidir = false;
            net.calc(pair.colRange(0, kSize), pair.colRange(kSize, 2 * kSize), second, first, bidir);
            cv::Mat f[2], s[2];
            cv::split(first, f);
            cv::split(second, s);
            cv::hconcat(f[0], s[0], flow);
        }
        StitcherDepth depth;
        auto r = depth.calcDepth(pair, pair, flow, eyeCameras());
        benchmark::DoNotOptimize(r->disparitySideBySide.data);
    };
    run();
    resetPeak();
    const long base = statusKb("VmRSS:");
    for (auto _ : state)
        run();
    state.counters["peak_MB"] = (statusKb("VmHWM:") - base) / 1024.0;
}

void BM_DepthEstimateWithModel(benchmark::State& state)
{
    depthEstimate(state, true);
}
void BM_DepthEstimateWithoutModel(benchmark::State& state)
{
    depthEstimate(state, false);
}

BENCHMARK(BM_EngineCensus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineSgbm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineFastBilateral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Matchweave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OpenCvSgbm3WayWls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DepthEstimateWithModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DepthEstimateWithoutModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
