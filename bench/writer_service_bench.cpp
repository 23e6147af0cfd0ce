// Writing an export through the writer service (queue, worker thread, final
// metadata step) next to the FFmpeg writer encoding the same frames alone, at
// 3840x1920 I420 with the export's encoder settings. Run as bin/writer_service_bench.

#include "app/AppMetaTypes.h"
#include "app/WriterService.h"
#include "media/FFmpegWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 1920, kFrames = 30;

const std::vector<cv::Mat>& frames()
{
    static const std::vector<cv::Mat> pictures = [] {
        std::vector<cv::Mat> out;
        for (int i = 0; i < kFrames; ++i) {
            cv::Mat bgr(kHeight, kWidth, CV_8UC3);
            cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(255));
            cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 4 + i % 3);
            cv::Mat i420;
            cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
            out.push_back(i420);
        }
        return out;
    }();
    return pictures;
}

void BM_FFmpegWriterAlone(benchmark::State& state)
{
    const auto& pictures = frames();
    for (auto _ : state) {
        QTemporaryDir dir;
        tarsin::ffmpeg::FFmpegWriter writer;
        writer.open(dir.filePath("alone.mp4").toStdString(), "mp4");
        auto video = writer.addVideoStream();
        video->setParameter(tarsin::ffmpeg::kParamVideoCodec, "libx264");
        video->setParameter(tarsin::ffmpeg::kParamWidth, kWidth);
        video->setParameter(tarsin::ffmpeg::kParamHeight, kHeight);
        video->setParameter(tarsin::ffmpeg::kParamFps, 29.97);
        video->setParameter(tarsin::ffmpeg::kParamPreset, "veryfast");
        video->setParameter(tarsin::ffmpeg::kParamCrf, 22);
        video->setParameter(tarsin::ffmpeg::kParamMaxRate, 80000000);
        video->setParameter(tarsin::ffmpeg::kParamBufferSize, 80000000);
        writer.writeHeader(false);
        for (const cv::Mat& picture : pictures)
            writer.encodeFrame(picture);
        writer.close();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WriterService(benchmark::State& state)
{
    const auto& pictures = frames();
    for (auto _ : state) {
        QTemporaryDir dir;
        WriterService service;
        OutputInfo info;
        info.outputDir = dir.path();
        info.baseName = "service";
        info.outputType = 0;
        info.outputSize = QSize(kWidth, kHeight);
        info.quality = 1;
        service.prepareOutput(info);
        RenderConfig config;
        config.render_mode = 1;
        for (int i = 0; i < kFrames; ++i) {
            auto job = pRenderJob::create();
            job->work_mode = State::STITCHING;
            job->config = config;
            job->result = pictures[i];
            job->current_index = i;
            service.writeFrame(job);
        }
        // Drains the queue, closes the file and writes its spherical metadata.
        service.cancelStitching();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_FFmpegWriterAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriterService)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerAppMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
