// The live GL thread on Mesa under the suite's Xvfb: its queue (at most five
// pictures wait, sound and the stream's end always do; the newest preview
// wins), the forms it reads a streaming picture back in (I420, NV12 in host
// memory, NV12 in GPU memory through the interop layer, BGR), the sizes it
// draws at, the GPU frames it frees, and its 360° stitch against the CPU's.

#include "app/RenderWorkerLive.h"
#include "base/PerFrameLog.h"
#include "LiveMedia.h"
#include "ReaderHarness.h"
#include "orvica/Stitch360Reference.h"
#include "tests/orvica/stitch_test_support.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>

namespace gpu = tarsin::gpu;
using app_test::waitFor;

namespace {

// A smooth picture whose neighbouring pixels agree, so that the 4:2:0
// conversions on the CPU and the GPU agree too.
cv::Mat smoothPicture(int width, int height)
{
    cv::Mat bgr(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(128 + 100 * std::sin(x / 97.0)),
                                                cv::saturate_cast<uchar>(128 + 100 * std::cos(y / 71.0)),
                                                cv::saturate_cast<uchar>(128 + 90 * std::sin((x + y) / 131.0)));
    return bgr;
}

// The picture as the live reader hands it over in each pixel format: YUV
// planes, NV12 planes, NV12 in GPU memory (as the NVIDIA decoder leaves it),
// or BGR.
tarsin::ffmpeg::pAVData framePlanes(const cv::Mat& bgr, int format)
{
    auto frame = tarsin::ffmpeg::AVData::create();
    frame->mediaType = AVMEDIA_TYPE_VIDEO;
    frame->width = bgr.cols;
    frame->height = bgr.rows;
    frame->pixelFormat = format;
    const int w = bgr.cols, h = bgr.rows;
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const cv::Mat y = i420.rowRange(0, h).clone();
    const cv::Mat u = cv::Mat(h / 2, w / 2, CV_8UC1, i420.data + w * h).clone();
    const cv::Mat v = cv::Mat(h / 2, w / 2, CV_8UC1, i420.data + w * h * 5 / 4).clone();
    cv::Mat uv;
    cv::merge(std::vector<cv::Mat>{u, v}, uv);
    switch (format) {
    case AV_PIX_FMT_YUV420P: frame->planes = {y, u, v, cv::Mat()}; break;
    case AV_PIX_FMT_NV12: frame->planes = {y, uv, cv::Mat(), cv::Mat()}; break;
    case AV_PIX_FMT_CUDA: {
        // Two planes in device memory, owned by the frame as a decoder's are.
        frame->frame = av_frame_alloc();
        frame->frame->format = AV_PIX_FMT_CUDA;
        for (int p = 0; p < 2; ++p) {
            const cv::Mat& plane = p == 0 ? y : uv;
            void* device = nullptr;
            size_t pitch = 0;
            gpu::mallocPitch(&device, &pitch, plane.cols * plane.elemSize(), plane.rows);
            gpu::memcpy2D(device, pitch, plane.data, plane.step, plane.cols * plane.elemSize(), plane.rows,
                          gpu::CopyKind::HostToDevice);
            frame->frame->buf[p] = av_buffer_create(
                static_cast<uint8_t*>(device), int(pitch * plane.rows), [](void*, uint8_t* data) { gpu::free(data); },
                nullptr, 0);
            frame->frame->data[p] = static_cast<uint8_t*>(device);
            frame->frame->linesize[p] = int(pitch);
        }
        break;
    }
    default: frame->planes = {bgr.clone(), cv::Mat(), cv::Mat(), cv::Mat()}; break;
    }
    return frame;
}

pRenderJob job(WorkMode mode, const tarsin::ffmpeg::pAVData& frame, int width, int height, bool yuvOut)
{
    pRenderJob j(new RenderJob);
    j->work_mode = mode;
    j->frame = frame;
    j->config.output_width = width;
    j->config.output_height = height;
    j->config.output_kind = yuvOut ? 0 : 1;
    j->config.readback_i420 = yuvOut;
    j->end_index = INT_MAX;
    return j;
}

pRenderJob soundJob()
{
    pRenderJob j(new RenderJob);
    j->work_mode = State::STITCHING;
    j->frame = tarsin::ffmpeg::AVData::create();
    j->frame->mediaType = AVMEDIA_TYPE_AUDIO;
    return j;
}

class RenderWorkerLiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&worker, &RenderWorkerLive::workerJobRendered, &context,
                         [this](QSharedPointer<RenderJob> j, QSize size) { rendered.emplace_back(j, size); });
    }

    void start()
    {
        worker.createContext(nullptr);
        worker.start();
    }

    // Renders the jobs one after the other; what came back, in order.
    std::vector<std::pair<pRenderJob, QSize>> renderAll(const std::vector<pRenderJob>& jobs)
    {
        rendered.clear();
        for (const pRenderJob& j : jobs) {
            const size_t before = rendered.size();
            worker.appendJob(j);
            EXPECT_TRUE(waitFor([&] { return rendered.size() > before; }));
        }
        return rendered;
    }

    QObject context;
    RenderWorkerLive worker;
    std::vector<std::pair<pRenderJob, QSize>> rendered;
};

}  // namespace

// Five pictures wait at most: the sixth is dropped, and its GPU frame with it;
// sound and the stream's end (a job without a frame) still wait. A job that
// comes back without a picture brings no GPU frame back.
TEST_F(RenderWorkerLiveTest, TheSixthWaitingPictureIsDroppedWhileSoundStillQueues)
{
    const size_t before = gpu::liveAllocations();
    const test_support::VerboseLog verbose(tarsin::kPerFrameLogLevel);
    test_support::GlogCapture log;
    const cv::Mat picture = smoothPicture(64, 32);
    for (int k = 0; k < 6; ++k) {
        pRenderJob j = job(State::STITCHING, framePlanes(picture, AV_PIX_FMT_YUV420P), 64, 32, true);
        void* device = nullptr;
        size_t pitch = 0;
        gpu::mallocPitch(&device, &pitch, 64, 48);
        j->device_frame = std::shared_ptr<void>(device, [](void* p) { gpu::free(p); });
        worker.appendJob(j);
    }
    EXPECT_EQ(log.count("RenderWorkerLive drop job, size:5"), 1);
    EXPECT_EQ(worker.queuedJobs(), 5);
    EXPECT_EQ(gpu::liveAllocations(), before + 5);
    worker.appendJob(soundJob());
    pRenderJob end = job(State::STITCHING, nullptr, 64, 32, true);
    void* device = nullptr;
    size_t pitch = 0;
    gpu::mallocPitch(&device, &pitch, 64, 48);
    end->device_frame = std::shared_ptr<void>(device, [](void* p) { gpu::free(p); });
    worker.appendJob(end);
    end.reset();
    EXPECT_EQ(worker.queuedJobs(), 7);
    EXPECT_EQ(log.count("RenderWorkerLive append job, size:7"), 1);

    start();
    ASSERT_TRUE(waitFor([&] { return rendered.size() == 7; }));
    EXPECT_FALSE(rendered[5].second.isValid());  // sound
    EXPECT_FALSE(rendered[6].second.isValid());  // the end
    EXPECT_FALSE(rendered[6].first->device_frame);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(rendered[size_t(k)].second, QSize(64, 32));
    rendered.clear();
    EXPECT_EQ(gpu::liveAllocations(), before);
}

// Of the preview pictures waiting, the newest is drawn; a streaming frame is
// never skipped, and what waits behind it comes after it.
TEST_F(RenderWorkerLiveTest, TheNewestPreviewIsDrawnAndNoStreamingFrameIsSkipped)
{
    const cv::Mat picture = smoothPicture(64, 32);
    const auto preview = [&](int index) {
        pRenderJob j = job(State::PREVIEW_CONTINUE, framePlanes(picture, AV_PIX_FMT_YUV420P), 64, 32, false);
        j->current_index = index;
        return j;
    };
    for (int index : {1, 2, 3})
        worker.appendJob(preview(index));
    pRenderJob streaming = job(State::STITCHING, framePlanes(picture, AV_PIX_FMT_YUV420P), 64, 32, true);
    streaming->current_index = 4;
    worker.appendJob(streaming);
    worker.appendJob(preview(5));
    start();
    ASSERT_TRUE(waitFor([&] { return rendered.size() == 2; }));
    EXPECT_EQ(rendered[0].first->current_index, 4);
    EXPECT_EQ(rendered[1].first->current_index, 5);
    // Previews are shown, never read back.
    EXPECT_TRUE(rendered[1].first->result.empty());
    EXPECT_FALSE(rendered[0].first->result.empty());

    rendered.clear();
    for (int index : {6, 7, 8})
        worker.appendJob(preview(index));
    ASSERT_TRUE(waitFor([&] { return !rendered.empty() && rendered.back().first->current_index == 8; }));
}

// A streaming picture comes back in the form the encoder takes: I420 from
// planar sources, NV12 from NV12 ones, NV12 in GPU memory from GPU frames
// (the same bytes as in host memory), BGR when no YUV is asked for. A
// source of a size not divisible by 4 is drawn from textures padded to it.
TEST_F(RenderWorkerLiveTest, StreamingPicturesAreReadBackForTheEncoder)
{
    start();
    const cv::Mat picture = smoothPicture(1920, 1080);
    const size_t before = gpu::liveAllocations();
    struct Case {
        const char* name;
        int source;
        bool yuvOut;
        int code;
        cv::Size result;
    };
    const Case cases[] = {
        {"YUV420P", AV_PIX_FMT_YUV420P, true, AV_PIX_FMT_YUV420P, {1920, 1620}},
        {"NV12", AV_PIX_FMT_NV12, true, AV_PIX_FMT_NV12, {1920, 1620}},
        {"GPU frame", AV_PIX_FMT_CUDA, true, AV_PIX_FMT_CUDA, {0, 0}},
        {"BGR", AV_PIX_FMT_YUV420P, false, AV_PIX_FMT_BGR24, {1920, 1080}},
    };
    cv::Mat nv12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto back = renderAll({job(State::STITCHING, framePlanes(picture, c.source), 1920, 1080, c.yuvOut)});
        ASSERT_EQ(back.size(), 1u);
        const RenderJob& j = *back[0].first;
        EXPECT_EQ(back[0].second, QSize(1920, 1080));
        EXPECT_EQ(j.result_format, c.code);
        EXPECT_EQ(j.result.size(), c.result);
        if (c.code == AV_PIX_FMT_NV12)
            nv12 = j.result;
        if (c.code == AV_PIX_FMT_CUDA) {
            ASSERT_TRUE(j.device_frame);
            ASSERT_GE(j.device_pitch, 1920);
            const cv::Mat device(1620, 1920, CV_8UC1, j.device_frame.get(), size_t(j.device_pitch));
            EXPECT_EQ(cv::norm(device, nv12, cv::NORM_INF), 0.0);
        } else {
            EXPECT_FALSE(j.device_frame);
        }
    }
    rendered.clear();
    EXPECT_EQ(gpu::liveAllocations(), before);

    const test_support::VerboseLog verbose(tarsin::kPerFrameLogLevel);
    test_support::GlogCapture log;
    renderAll(
        {job(State::PREVIEW_CONTINUE, framePlanes(smoothPicture(1918, 1078), AV_PIX_FMT_BGR24), 1920, 1080, false)});
    EXPECT_EQ(log.count("init texture from source frame 1920x1080"), 1);
}

// The view's output size holds for every later frame; a 180° output of one
// eye is half as wide as both eyes would be.
TEST_F(RenderWorkerLiveTest, TheViewsOutputSizeHolds)
{
    worker.liveMode = true;
    start();
    worker.setOutputSize(1920, 1920);
    pRenderJob eye = job(State::STITCHING, framePlanes(smoothPicture(128, 64), AV_PIX_FMT_YUV420P), 640, 320, false);
    eye->config.render_mode = RenderConfig::RENDER_180;
    eye->config.stereo_output = RenderConfig::LEFT_EYE;
    const auto back = renderAll({eye});
    EXPECT_EQ(eye->config.output_width, 3840);
    EXPECT_EQ(eye->config.output_height, 1920);
    EXPECT_EQ(back[0].second, QSize(1920, 1920));
    EXPECT_EQ(eye->result.size(), cv::Size(1920, 1920));
}

// The 180 output meshes project every grid point of both eyes: a stream of
// frames with the same settings builds them once, a new view angle again.
TEST_F(RenderWorkerLiveTest, The180OutputMeshesAreBuiltOnlyForNewSettings)
{
    worker.liveMode = true;
    start();
    tarsin::OrvicaMetadata metadata;
    metadata.rigReady = true;
    metadata.rig = orvica_test::cameraRig(640, 320);
    worker.updateStitcher(metadata, 0);
    const auto frameJob = [&](float pitch) {
        pRenderJob j = job(State::STITCHING, framePlanes(smoothPicture(640, 320), AV_PIX_FMT_YUV420P), 640, 320, false);
        j->config.render_mode = RenderConfig::RENDER_180;
        j->config.projection = 1;
        j->config.pitch = pitch;
        return j;
    };
    const auto back = renderAll({frameJob(0.0f), frameJob(0.0f), frameJob(0.0f)});
    ASSERT_EQ(back.size(), 3u);
    for (const auto& [j, size] : back)
        ASSERT_EQ(j->config.render_mode, RenderConfig::RENDER_180) << "the stitcher is set up for 180";
    EXPECT_EQ(worker.outputMeshBuilds(), 1);
    renderAll({frameJob(0.1f)});
    EXPECT_EQ(worker.outputMeshBuilds(), 2);
}

// Without a stitcher set up a 360° picture is drawn raw; once it is set up
// from the camera's calibration, the picture is the CPU's stitch of it.
TEST_F(RenderWorkerLiveTest, A360PictureIsStitchedOnceTheStitcherIsSetUp)
{
    worker.liveMode = true;
    start();
    const std::string photo = live_media::dir() + "/render_worker_live.jpg";
    // As the camera stores it: lens 1 upside down, which its calibration says.
    const tarsin::fixtures::RecordingPlan plan = live_media::cameraPlan();
    ASSERT_TRUE(plan.lens1UpsideDown);
    ASSERT_EQ(tarsin::fixtures::makeDualFisheyePhoto(photo, plan), "");
    const cv::Mat frame = cv::imread(photo, cv::IMREAD_COLOR);
    ASSERT_EQ(frame.size(), cv::Size(640, 320));
    const auto stitchJob = [&] {
        pRenderJob j = job(State::STITCHING, framePlanes(frame, AV_PIX_FMT_BGR24), 960, 480, false);
        j->config.render_mode = RenderConfig::RENDER_360;
        return j;
    };

    test_support::GlogCapture log;
    const auto raw = renderAll({stitchJob()});
    EXPECT_EQ(log.count("stitcher not ready, draw raw instead"), 1);
    EXPECT_EQ(raw[0].first->config.render_mode, RenderConfig::RENDER_RAW);

    tarsin::OrvicaMetadata metadata;
    metadata.rigReady = true;
    metadata.rig = orvica_test::cameraRig(640, 320);
    metadata.rig.cameras[1].flip = 1;
    worker.updateStitcher(metadata, 0);
    const auto stitched = renderAll({stitchJob()});
    ASSERT_EQ(stitched[0].first->config.render_mode, RenderConfig::RENDER_360);
    const cv::Mat got = stitched[0].first->result;
    ASSERT_EQ(got.size(), cv::Size(960, 480));

    // The CPU's stitch at the frame's own size, and the GPU's fitted to it.
    OrvicaStitcher stitcher;
    ASSERT_TRUE(stitcher.init360(metadata.rig, frame.cols, frame.rows));
    Stitch360Reference reference;
    ASSERT_TRUE(reference.init(stitcher));
    cv::Mat expected;
    ASSERT_TRUE(reference.stitch(frame, {}, {}, expected));
    ASSERT_EQ(expected.size(), frame.size());
    cv::Mat fitted;
    cv::resize(got, fitted, expected.size(), 0, 0, cv::INTER_AREA);
    const cv::Mat oneLens = (reference.weights() <= 0.0f) | (reference.weights() >= 1.0f);
    cv::imwrite("render_worker_live_360.png", fitted);
    cv::imwrite("render_worker_live_360_reference.png", expected);
    const double db = orvica_test::psnr(fitted, expected, oneLens);
    std::printf("live 360 stitch vs CPU reference: %.2f dB where one lens is used\n", db);
    EXPECT_GT(db, 40.0);
}
