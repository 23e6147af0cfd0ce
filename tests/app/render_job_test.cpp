// The job factories, the result buffers and the service state names.

#include "app/AppMetaTypes.h"
#include "app/RenderJob.h"
#include "app/ResultBuffers.h"
#include "app/State.h"

#include <QMetaType>
#include <QMutex>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a ready rig of three cameras with `samples` gyro readings spaced 0.002 s apart, so 300000
// samples span 600 s, the ten minutes named further down; the accelerometer series reuses the gyro
// values.
tarsin::OrvicaMetadata metadataWithGyro(size_t samples)
{
    tarsin::OrvicaMetadata metadata;
    metadata.rigReady = true;
    metadata.rig.cameras.resize(3);
    metadata.rig.count = 3;
    std::vector<double> times(samples);
    std::vector<cv::Vec3d> gyro(samples, cv::Vec3d(0.1, 0.2, 0.3));
    for (size_t i = 0; i < samples; ++i)
        times[i] = 0.002 * double(i);
    metadata.gyroTimes = times;
    metadata.gyro = gyro;
    metadata.accel = gyro;
    metadata.fps = 25.0f;
    return metadata;
}

// What a source gets when the editor opens it, and what orvica_export
// exports when no option changes it.
TEST(RenderConfig, AnOpenedSourceTakesItsChainAndStabilisationFromItsCameraMode)
{
    struct Case {
        int cameraMode;
        bool photo;
        int renderMode;
        int stabilization;
    };
    // One row per camera mode: the chain and the stabilisation expected for a video or a photo
    // opened in it.
    const Case cases[] = {
        {1, false, RenderConfig::RENDER_360, RenderConfig::STAB_FULL},
        {2, false, RenderConfig::RENDER_180, RenderConfig::STAB_ANTI_SHAKE},
        {0, false, RenderConfig::RENDER_RAW, RenderConfig::STAB_NONE},
        {1, true, RenderConfig::RENDER_360, RenderConfig::STAB_GRAVITY_ONLY},
    };
    for (const Case& c : cases) {
        // Labels any failure with the row's camera mode and kind, since the loop body is shared by
        // every row.
        SCOPED_TRACE(testing::Message() << "camera mode " << c.cameraMode << (c.photo ? " photo" : " video"));
        const RenderConfig config = RenderConfig::forOpenedSource(c.cameraMode, c.photo);
        EXPECT_EQ(config.render_mode, c.renderMode);
        EXPECT_EQ(config.stabilization, c.stabilization);
        // Every row expects YUV decoding on, whatever the mode.
        EXPECT_TRUE(config.decode_yuv);
    }
}

TEST(RenderJobFactories, RequestTakesItsRangeFromTheSettings)
{
    RenderConfig config;
    config.start_frame = 90;
    config.end_frame = 120;
    config.render_mode = 1;
    // The four flags are all true, so each of view_only, output_view, high_frame_rate and
    // keep_in_queue must come out set; the range comes from the config's start and end frames, 90
    // and 120, while 95 only sets the current index.
    const pRenderJob job = makeRenderJob(config, metadataWithGyro(10), 95, State::STITCHING, true, true, true, true);
    EXPECT_EQ(job->start_index, 90);
    EXPECT_EQ(job->end_index, 120);
    EXPECT_EQ(job->current_index, 95);
    EXPECT_EQ(job->work_mode, State::STITCHING);
    EXPECT_EQ(job->config.render_mode, 1);
    EXPECT_TRUE(job->view_only && job->output_view && job->high_frame_rate && job->keep_in_queue);
    // A plain request starts with no segment offset and no range start.
    EXPECT_EQ(job->segment_offset, 0);
    EXPECT_EQ(job->range_start, 0);

    // With an explicit range of 3 to 7 the current index starts at the range's first frame, 3.
    const pRenderJob ranged = makeRenderJobWithRange(config, tarsin::OrvicaMetadata(), 3, 7, State::PREVIEW_CONTINUE,
                                                     false, false, false, false);
    EXPECT_EQ(ranged->start_index, 3);
    EXPECT_EQ(ranged->end_index, 7);
    EXPECT_EQ(ranged->current_index, 3);
}

TEST(RenderJobFactories, FrameJobCopiesTheRequestButNeverViewOnly)
{
    RenderConfig config;
    config.stabilization = 2;
    pRenderJob request = makeRenderJob(config, metadataWithGyro(100), 0, State::STITCHING, true, true, true, true);
    request->start_index = 4;
    request->end_index = 20;
    // These values stand for the second file of a split recording: offset 100 plus start 4 and end
    // 20 gives range 104 to 120, and the frame's index 17 plus 100 gives the absolute index 117
    // checked below.
    request->segment_offset = 100;
    request->range_start = 104;
    request->range_end = 120;

    auto frame = tarsin::ffmpeg::AVData::create();
    frame->frameIndex = 17;
    // The frame job takes its current index from the frame's frameIndex, 17, not from the
    // request's 0.
    const pRenderJob job = makeFrameJob(request, frame);
    EXPECT_EQ(job->frame, frame);
    EXPECT_EQ(job->current_index, 17);
    // view_only is cleared even though the request set it; the other three flags carry over.
    EXPECT_FALSE(job->view_only);
    EXPECT_TRUE(job->output_view && job->high_frame_rate && job->keep_in_queue);
    EXPECT_EQ(job->work_mode, State::STITCHING);
    EXPECT_EQ(job->config.stabilization, 2);
    EXPECT_EQ(job->start_index, 4);
    EXPECT_EQ(job->end_index, 20);
    EXPECT_EQ(job->range_start, 104);
    EXPECT_EQ(job->range_end, 120);
    // The absolute frame of a frame in the second file of a split recording.
    EXPECT_EQ(job->absoluteIndex(), 117);
}

// A 10-minute recording holds 300000 gyro samples (about 14 MB with the
// accelerometer); every frame job must point at the request's samples, not
// carry its own copy.
TEST(RenderJobFactories, FrameJobsShareTheRequestsSampleSeries)
{
    // 300000 samples at 0.002 s each is the ten-minute recording of the comment above.
    const pRenderJob request =
        makeRenderJob(RenderConfig(), metadataWithGyro(300000), 0, State::STITCHING, false, false, false, false);
    std::vector<pRenderJob> jobs;
    for (int i = 0; i < 50; ++i) {
        auto frame = tarsin::ffmpeg::AVData::create();
        frame->frameIndex = i;
        jobs.push_back(makeFrameJob(request, frame));
    }
    for (const pRenderJob& job : jobs) {
        // Each of the fifty jobs must share the gyro, time and accelerometer storage with the
        // request rather than hold its own copy.
        EXPECT_TRUE(job->metadata.gyro.sharesStorageWith(request->metadata.gyro));
        EXPECT_TRUE(job->metadata.gyroTimes.sharesStorageWith(request->metadata.gyroTimes));
        EXPECT_TRUE(job->metadata.accel.sharesStorageWith(request->metadata.accel));
        EXPECT_EQ(job->metadata.rig.cameras.size(), 3u);
    }
    // A change through one job's copy leaves the request alone.
    jobs[0]->metadata.gyro.push_back(cv::Vec3d(9, 9, 9));
    // Appending through one job's series must leave the request's 300000 samples unchanged and
    // detach only that job's series.
    EXPECT_EQ(request->metadata.gyro.size(), 300000u);
    EXPECT_FALSE(jobs[0]->metadata.gyro.sharesStorageWith(request->metadata.gyro));
}

TEST(RenderJobFactories, TakeLatestJobTakesFromTheBack)
{
    QList<pRenderJob> jobs;
    QMutex mutex;
    // An empty list yields a null job.
    EXPECT_TRUE(takeLatestJob(jobs, mutex).isNull());
    for (int i = 0; i < 3; ++i)
        jobs.append(makeRenderJob(RenderConfig(), {}, i, State::PREVIEW, false, false, false, false));
    // Jobs were appended with indices 0, 1 and 2, so the back one is 2, and two stay queued.
    EXPECT_EQ(takeLatestJob(jobs, mutex)->current_index, 2);
    EXPECT_EQ(jobs.size(), 2);
}

// A window dispatches the newest of its pending jobs, but never skips the
// start of an export or a stream: what was appended behind it waits.
TEST(RenderJobFactories, NextPendingJobIsTheNewestUpToAStitchingJob)
{
    struct Case {
        std::vector<WorkMode> pending;
        int taken;  // index of the job taken; -1: none
        size_t left;
    };
    // Worked case: in PREVIEW, STITCHING, PREVIEW the stitching job at index 1 is taken, the
    // preview before it is gone and the one after it is left; with two stitching jobs the first is
    // taken and the second waits.
    const Case cases[] = {
        {{}, -1, 0},
        {{State::PREVIEW, State::PREVIEW, State::PREVIEW_CONTINUE}, 2, 0},
        {{State::PREVIEW, State::STITCHING, State::PREVIEW}, 1, 1},
        {{State::STITCHING, State::STITCHING}, 0, 1},
        {{State::PREPARE_TO_STITCH}, 0, 0},
    };
    for (const Case& c : cases) {
        QList<pRenderJob> pending;
        QMutex mutex;
        for (size_t i = 0; i < c.pending.size(); ++i)
            pending.append(makeRenderJob(RenderConfig(), {}, int(i), c.pending[i], false, false, false, false));
        const pRenderJob job = takeNextPendingJob(pending, mutex);
        // A null job is mapped to -1 so that the empty case can be compared with the taken index.
        EXPECT_EQ(job ? job->current_index : -1, c.taken);
        EXPECT_EQ(size_t(pending.size()), c.left);
    }
}

TEST(ResultBuffers, FiveEmptySlotsSharedByPointer)
{
    const QSharedPointer<ResultBuffers> buffers(new ResultBuffers);
    // The slot count is fixed at five, and each slot starts with no framebuffer and a zero size.
    ASSERT_EQ(buffers->buffers.size(), 5u);
    for (const FrameBuffer& slot : buffers->buffers) {
        EXPECT_EQ(slot.fbo, nullptr);
        EXPECT_EQ(slot.size, QSize(0, 0));
    }
    // The lookup by name below finds the type only after this registration; otherwise
    // QMetaType::type returns UnknownType.
    registerResultBuffersMetaType();
    const int id = QMetaType::type("QSharedPointer<ResultBuffers>");
    ASSERT_NE(id, QMetaType::UnknownType);
    const QVariant carried = QVariant::fromValue(buffers);
    // The shared pointer must come back out of the QVariant as the same pointer.
    EXPECT_EQ(carried.value<QSharedPointer<ResultBuffers>>(), buffers);
}

TEST(ServiceState, WorkModeNamesAndMetaTypes)
{
    // The value 7 is not a work mode and must map to an empty name.
    const std::vector<std::pair<int, std::string>> cases = {
        {State::PREVIEW, "PREVIEW"},
        {State::PREVIEW_CONTINUE, "PREVIEW_CONTINUE"},
        {State::PREPARE_TO_STITCH, "PREPARE_TO_STITCH"},
        {State::STITCHING, "STITCHING"},
        {State::CANCEL_STITCHING, "CANCEL_STITCHING"},
        {7, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workModeName(c.first), c.second) << c.first;
    State state;
    state.setWorkMode(State::STITCHING);
    EXPECT_EQ(state.currentWorkModeName(), "STITCHING");

    // After one call every listed name, including the namespaced metadata type and cv::Mat, must
    // resolve to a known meta type.
    registerAppMetaTypes();
    for (const char* name : {"SourceInfo", "RenderConfig", "OutputInfo", "pAVData", "QSharedPointer<RenderJob>",
                             "tarsin::OrvicaMetadata", "ServiceName", "cv::Mat"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

}  // namespace
