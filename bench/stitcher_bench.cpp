// The 360 road's per-frame CPU work, next to x264 encoding the frame it makes.
//
// BM_FlowAgainstX264 (frame width, colour step every n-th frame or 0 for off,
// threads or 0 for all cores): OrvicaStitcher::updateFlowAndColor on a
// dual-fisheye frame of 3840 x 1920 or 5760 x 2880, 300 frames (median, p95,
// max), and libx264 "veryfast" (crf 22, no B-frames, as the export) encoding
// the stitched equirectangular output of the same size, panning a few pixels
// per frame so every frame costs real work. The encoder runs 40 frames right
// before and 40 right after the flow frames, each run drained, so its
// threads never work behind the flow's back and both see the same machine;
// the target is flow_over_x264 = median flow time / x264 time per frame
// <= 0.25.
// BM_Init360 (width, threads): the set-up's table building at 1, 2 and all
// cores.
//
// Run by hand: bin/stitcher_bench. The frames are drawn once by ffmpeg
// through the fixture generator into the temporary folder.

#include "orvica/OrvicaStitcher.h"
#include "orvica/Stitch360Reference.h"
#include "tools/RecordingFixtures.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

tarsin::Rig cameraRig(int width, int height)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(width, height);
    rig.count = static_cast<int32_t>(rig.cameras.size());
    return rig;
}

// The dual-fisheye frame of the given width (height half of it), drawn by
// ffmpeg from its test pattern once per run.
const cv::Mat& dualFisheyeFrame(int width)
{
    static std::map<int, cv::Mat> frames;
    cv::Mat& frame = frames[width];
    if (frame.empty()) {
        const auto folder = std::filesystem::temp_directory_path() / "orvica_stitcher_bench";
        std::filesystem::create_directories(folder);
        const std::string path = (folder / ("frame_" + std::to_string(width) + ".png")).string();
        tarsin::fixtures::RecordingPlan plan;
        plan.width = width;
        plan.height = width / 2;
        if (tarsin::fixtures::makeDualFisheyePhoto(path, plan).empty())
            frame = cv::imread(path, cv::IMREAD_COLOR);
    }
    return frame;
}

void useThreads(int threads)
{
    cv::setNumThreads(threads);
    omp_set_num_threads(threads);
}

int threadsOf(int64_t argument)
{
    return argument > 0 ? static_cast<int>(argument) : omp_get_num_procs();
}

// The stage timings go to standard output on every frame; the benchmark's own
// report must stay readable, so they are sent to /dev/null while it runs.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

void reportSpread(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
}

// A slow pan over the stitched panorama (each picture turned by 8 more
// pixels), converted to the encoder's YUV 4:2:0 up front so only the encoder
// is timed.
class PanPictures {
public:
    explicit PanPictures(const cv::Mat& panorama)
    {
        SwsContext* convert =
            sws_getContext(panorama.cols, panorama.rows, AV_PIX_FMT_BGR24, panorama.cols, panorama.rows,
                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        for (int f = 0; f < kCount; ++f) {
            const int shift = 8 * f % panorama.cols;
            cv::Mat turned;
            if (shift == 0)
                turned = panorama;
            else
                cv::hconcat(panorama.colRange(shift, panorama.cols), panorama.colRange(0, shift), turned);
            AVFrame* yuv = av_frame_alloc();
            yuv->format = AV_PIX_FMT_YUV420P;
            yuv->width = panorama.cols;
            yuv->height = panorama.rows;
            av_frame_get_buffer(yuv, 0);
            const uint8_t* source[1] = {turned.data};
            const int stride[1] = {static_cast<int>(turned.step)};
            sws_scale(convert, source, stride, 0, panorama.rows, yuv->data, yuv->linesize);
            m_frames.push_back(yuv);
        }
        sws_freeContext(convert);
    }
    ~PanPictures()
    {
        for (AVFrame* frame : m_frames)
            av_frame_free(&frame);
    }
    AVFrame* at(int64_t index) const { return m_frames[static_cast<size_t>(index % kCount)]; }

private:
    static constexpr int kCount = 12;
    std::vector<AVFrame*> m_frames;
};

// One run of libx264 "veryfast" over `count` pictures of the pan, drained at
// the end; milliseconds per frame, or a negative value when the encoder does
// not open. A fresh encoder per run: a drained one takes no more frames.
double encodeRun(const PanPictures& pans, int width, int height, int threads, int count)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr)
        return -1;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1001, 30000};
    context->framerate = AVRational{30000, 1001};
    context->gop_size = 60;
    context->max_b_frames = 0;
    context->thread_count = threads;
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set(context->priv_data, "crf", "22", 0);
    av_log_set_level(AV_LOG_ERROR);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return -1;
    }
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0)
            av_packet_unref(packet);
    };
    const auto start = Clock::now();
    for (int f = 0; f < count; ++f) {
        AVFrame* picture = pans.at(f);
        picture->pts = f;
        avcodec_send_frame(context, picture);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return ms / count;
}

// Arguments: frame width, colour every n-th frame (0: off), threads (0: all).
void BM_FlowAgainstX264(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int colourEvery = static_cast<int>(state.range(1));
    const int threads = threadsOf(state.range(2));
    const cv::Mat& frame = dualFisheyeFrame(width);
    if (frame.empty()) {
        state.SkipWithError("ffmpeg could not draw the frame");
        return;
    }
    useThreads(threads);
    OrvicaStitcher stitcher;
    OverlapFlows flows;
    cv::Mat panorama;
    {
        QuietStdout quiet;
        if (!stitcher.init360(cameraRig(frame.cols, frame.rows), frame.cols, frame.rows) ||
            !stitcher.updateFlowAndColor(frame, &flows, true, false, true, false, false) ||
            !stitchEquirect360(stitcher, frame, flows, panorama)) {
            state.SkipWithError("stitch failed");
            return;
        }
    }
    const PanPictures pans(panorama);
    constexpr int kFrames = 300;
    constexpr int kEncoded = 40;
    std::vector<double> ms;
    ms.reserve(kFrames);
    double x264 = 0;
    double x264Before = 0;
    double x264After = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        const double before = encodeRun(pans, panorama.cols, panorama.rows, threads, kEncoded);
        for (int f = 0; f < kFrames; ++f) {
            const bool doColour = colourEvery > 0 && f % colourEvery == 0;
            const auto start = Clock::now();
            stitcher.updateFlowAndColor(frame, &flows, doColour, true, false, false, false);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const double after = encodeRun(pans, panorama.cols, panorama.rows, threads, kEncoded);
        if (before < 0 || after < 0) {
            state.SkipWithError("libx264 did not open");
            return;
        }
        x264 = (before + after) / 2;
        x264Before = before;
        x264After = after;
    }
    reportSpread(state, ms);
    std::sort(ms.begin(), ms.end());
    state.counters["x264_ms_per_frame"] = x264;
    state.counters["flow_over_x264"] = ms[ms.size() / 2] / x264;
    // The ratio against the encoder run before and after the flow frames:
    // how far it moves shows how much one number can be trusted.
    const double ratioBefore = ms[ms.size() / 2] / x264Before;
    const double ratioAfter = ms[ms.size() / 2] / x264After;
    state.counters["flow_over_x264_lo"] = std::min(ratioBefore, ratioAfter);
    state.counters["flow_over_x264_hi"] = std::max(ratioBefore, ratioAfter);
    useThreads(omp_get_num_procs());
}

// Arguments: frame width, threads (0: all).
void BM_Init360(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    useThreads(threadsOf(state.range(1)));
    const tarsin::Rig rig = cameraRig(width, width / 2);
    QuietStdout quiet;
    for (auto _ : state) {
        OrvicaStitcher stitcher;
        benchmark::DoNotOptimize(stitcher.init360(rig, width, width / 2));
    }
    useThreads(omp_get_num_procs());
}

}  // namespace

BENCHMARK(BM_FlowAgainstX264)
    ->ArgNames({"width", "colour_every", "threads"})
    ->ArgsProduct({{3840, 5760}, {0, 10}, {2, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Init360)
    ->ArgNames({"width", "threads"})
    ->ArgsProduct({{3840, 5760}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
