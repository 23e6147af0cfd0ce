// The 360 road's per-frame CPU work, next to x264 encoding the frame it makes.
//
// BM_FlowAgainstX264 (frame width, colour step every n-th frame or 0 for off,
// threads or 0 for all cores): OrvicaStitcher::updateFlowAndColor on a
// dual-fisheye frame of 3840 x 1920 or 5760 x 2880, 300 frames (median, p95,
// max), and libx264 "veryfast" (crf 22, no B-frames, as the export) encoding
// the stitched equirectangular output of the same size, panning a few pixels
// per frame so every frame costs real work. The two alternate in blocks (10
// flow frames, 2 encoded frames) so both see the same machine; the target is
// flow_over_x264 = median flow time / x264 time per frame <= 0.25.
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

// libx264 "veryfast" on the stitched panorama, one frame at a time; the time
// spent in the encoder calls is summed, the pipeline drained at the end.
class X264Encoder {
public:
    bool open(const cv::Mat& panorama, int threads)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr)
            return false;
        m_context = avcodec_alloc_context3(codec);
        m_context->width = panorama.cols;
        m_context->height = panorama.rows;
        m_context->pix_fmt = AV_PIX_FMT_YUV420P;
        m_context->time_base = AVRational{1001, 30000};
        m_context->framerate = AVRational{30000, 1001};
        m_context->gop_size = 60;
        m_context->max_b_frames = 0;
        m_context->thread_count = threads;
        av_opt_set(m_context->priv_data, "preset", "veryfast", 0);
        av_opt_set(m_context->priv_data, "crf", "22", 0);
        av_log_set_level(AV_LOG_ERROR);
        if (avcodec_open2(m_context, codec, nullptr) < 0)
            return false;
        m_picture = av_frame_alloc();
        m_picture->format = AV_PIX_FMT_YUV420P;
        m_picture->width = panorama.cols;
        m_picture->height = panorama.rows;
        av_frame_get_buffer(m_picture, 0);
        m_packet = av_packet_alloc();
        // A slow pan: each frame the panorama turned by 8 more pixels,
        // converted up front so only the encoder is timed.
        SwsContext* convert = sws_getContext(panorama.cols, panorama.rows, AV_PIX_FMT_BGR24, panorama.cols,
                                             panorama.rows, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                             nullptr, nullptr);
        for (int f = 0; f < kPans; ++f) {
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
            m_pans.push_back(yuv);
        }
        sws_freeContext(convert);
        return true;
    }

    ~X264Encoder()
    {
        for (AVFrame* pan : m_pans)
            av_frame_free(&pan);
        av_packet_free(&m_packet);
        av_frame_free(&m_picture);
        avcodec_free_context(&m_context);
    }

    void encodeNext()
    {
        const auto start = Clock::now();
        AVFrame* pan = m_pans[m_count % kPans];
        pan->pts = m_count++;
        avcodec_send_frame(m_context, pan);
        drain();
        m_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    // Milliseconds per frame, the frames still in the encoder included.
    double finish()
    {
        const auto start = Clock::now();
        avcodec_send_frame(m_context, nullptr);
        drain();
        m_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return m_count > 0 ? m_ms / m_count : 0.0;
    }

private:
    static constexpr int kPans = 16;

    void drain()
    {
        while (avcodec_receive_packet(m_context, m_packet) == 0)
            av_packet_unref(m_packet);
    }

    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<AVFrame*> m_pans;
    int64_t m_count = 0;
    double m_ms = 0;
};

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
    X264Encoder encoder;
    if (!encoder.open(panorama, threads)) {
        state.SkipWithError("libx264 did not open");
        return;
    }
    constexpr int kFrames = 300;
    constexpr int kBlock = 10;
    std::vector<double> ms;
    ms.reserve(kFrames);
    double x264 = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        for (int f = 0; f < kFrames; ++f) {
            const bool doColour = colourEvery > 0 && f % colourEvery == 0;
            const auto start = Clock::now();
            stitcher.updateFlowAndColor(frame, &flows, doColour, true, false, false, false);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (f % kBlock == kBlock - 1) {
                encoder.encodeNext();
                encoder.encodeNext();
            }
        }
        x264 = encoder.finish();
    }
    reportSpread(state, ms);
    std::sort(ms.begin(), ms.end());
    state.counters["x264_ms_per_frame"] = x264;
    state.counters["flow_over_x264"] = ms[ms.size() / 2] / x264;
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
