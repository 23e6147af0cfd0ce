// Costs of the reading road: how fast a segment reader turns a 3840x1920
// video into frame jobs, and how much memory a queued frame job holds when
// its source carries a 10-minute gyro record.

#include "app/Reader.h"
#include "app/RenderJob.h"
#include "tools/RecordingFixtures.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// 30 frames of 3840x1920 at 30 fps, made once per run of the program.
const QString& uhdVideo()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("O360_uhd.mp4"));
        tarsin::fixtures::RecordingPlan plan;
        plan.width = 3840;
        plan.height = 1920;
        plan.fps = 30;
        plan.durationSeconds = 1.0;
        const std::string error = tarsin::fixtures::makeDualFisheyeVideo(file.toStdString(), plan);
        if (!error.empty())
            std::fprintf(stderr, "cannot make the video: %s\n", error.c_str());
        return file;
    }();
    return path;
}

// Reads all 30 frames as an export would (no pacing, no back-pressure); the
// argument picks BGR pictures (0) or the YUV planes the window asks for (1).
void BM_ReadToFrameJobs3840x1920(benchmark::State& state)
{
    FrameCache cache;
    Reader reader(&cache);
    if (!reader.open(uhdVideo(), 0, 0, 0.0, 2, &cache)) {
        state.SkipWithError("cannot open the video");
        return;
    }
    RenderConfig config;
    config.decode_yuv = state.range(0) != 0;
    reader.applyRenderConfig(config);
    int64_t frames = 0;
    QObject::connect(&reader, &Reader::subreaderFrameReady, [&](pRenderJob job) {
        frames += job->frame && job->frame->mediaType == 0;
        benchmark::DoNotOptimize(job->frame->planes[0].data);
    });
    for (auto _ : state) {
        reader.readContinuous(makeRenderJobWithRange(config, {}, 0, 29, State::STITCHING, false, false, false, false));
    }
    state.SetItemsProcessed(frames);
    state.counters["frames_per_read"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_ReadToFrameJobs3840x1920)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

tarsin::OrvicaMetadata tenMinutesOfGyro()
{
    tarsin::OrvicaMetadata m;
    const size_t n = 10 * 60 * 500;  // 500 Hz
    std::vector<double> times(n);
    std::vector<cv::Vec3d> values(n, cv::Vec3d(0.1, -0.2, 0.3));
    for (size_t i = 0; i < n; ++i)
        times[i] = double(i) / 500.0;
    m.gyroTimes = times;
    m.gyro = values;
    m.accel = values;
    m.shutterTimes = std::vector<double>(10 * 60 * 30, 0.5);
    m.exposures = std::vector<double>(10 * 60 * 30, 0.01);
    m.rig.cameras = tarsin::fixtures::defaultCameras(3840, 1920);
    m.rig.count = 3;
    m.rigReady = m.imuReady = true;
    return m;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Heap held per queued frame job (the frame's pixels not counted), beside the
// size of the sample record a deep copy would duplicate into every job.
void BM_QueuedFrameJobMemory(benchmark::State& state)
{
    const pRenderJob request =
        makeRenderJob(RenderConfig(), tenMinutesOfGyro(), 0, State::STITCHING, false, false, false, false);
    const tarsin::OrvicaMetadata& m = request->metadata;
    const double recordBytes = double(m.gyroTimes.size() * sizeof(double) + m.gyro.size() * sizeof(cv::Vec3d) +
                                      m.accel.size() * sizeof(cv::Vec3d) + m.shutterTimes.size() * sizeof(double) +
                                      m.exposures.size() * sizeof(double));
    constexpr int kQueued = 250;  // ten seconds of frames at 25 fps
    double bytesPerJob = 0;
    for (auto _ : state) {
        std::vector<pRenderJob> queue;
        queue.reserve(kQueued);
        std::vector<tarsin::ffmpeg::pAVData> frames;
        for (int i = 0; i < kQueued; ++i) {
            auto frame = tarsin::ffmpeg::AVData::create();
            frame->frameIndex = i;
            frames.push_back(frame);
        }
        const size_t before = heapInUse();
        for (int i = 0; i < kQueued; ++i)
            queue.push_back(makeFrameJob(request, frames[size_t(i)]));
        bytesPerJob = double(heapInUse() - before) / kQueued;
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["bytes_per_job"] = bytesPerJob;
    state.counters["sample_record_bytes"] = recordBytes;
    state.SetItemsProcessed(state.iterations() * kQueued);
}
BENCHMARK(BM_QueuedFrameJobMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
