/*
 * Builds render requests and the frame jobs that carry each decoded frame under its request's
 * settings, and takes jobs from lists shared under a caller's mutex. Every request draws its order
 * from one process-wide counter. A frame job copies its request's settings and order, so a
 * consumer can tell which request a frame belongs to.
 */
#include "app/RenderJob.h"

#include "base/angles.h"

#include <QMutexLocker>

#include <atomic>

namespace {

// Orders given so far; the pre-increment in makeRenderJobWithRange gives the first request 1, and
// being atomic lets any thread make requests.
std::atomic<uint64_t> requestsMade{0};

}  // namespace

RenderConfig::ViewAngles RenderConfig::viewAnglesRadians() const
{
    // In 180 mode pitch and yaw pass through as stored and roll is 0; other modes convert all
    // three from degrees.
    if (render_mode == RENDER_180)
        return {0.0f, pitch, yaw};
    const auto radians = [](float degrees) { return static_cast<float>(tarsin::degreesToRadians(degrees)); };
    return {radians(roll), radians(pitch), radians(yaw)};
}

RenderConfig RenderConfig::forOpenedSource(int cameraMode, bool photo)
{
    RenderConfig config;
    // Any other camera mode keeps the config's default render mode.
    if (cameraMode == RENDER_360 || cameraMode == RENDER_180)
        config.render_mode = cameraMode;
    config.stabilization = cameraMode == RENDER_360   ? STAB_FULL
                           : cameraMode == RENDER_180 ? STAB_ANTI_SHAKE
                                                      : STAB_NONE;
    // A photo overrides the mode's choice, e.g. a 360 photo gets gravity-only, not full
    // stabilization.
    if (photo)
        config.stabilization = STAB_GRAVITY_ONLY;
    config.decode_yuv = true;
    return config;
}

pRenderJob makeRenderJobWithRange(const RenderConfig& config, const tarsin::OrvicaMetadata& metadata, int startIndex,
                                  int endIndex, WorkMode workMode, bool viewOnly, bool outputView, bool highFrameRate,
                                  bool keepInQueue)
{
    pRenderJob job(new RenderJob);
    job->config = config;
    job->metadata = metadata;
    job->work_mode = workMode;
    job->start_index = startIndex;
    job->end_index = endIndex;
    job->current_index = startIndex;
    job->view_only = viewOnly;
    job->output_view = outputView;
    job->high_frame_rate = highFrameRate;
    job->keep_in_queue = keepInQueue;
    job->request_order = ++requestsMade;
    return job;
}

uint64_t nextRequestOrder()
{
    // Only a forecast: another thread may make a request between this load and the next increment.
    return requestsMade.load() + 1;
}

pRenderJob makeRenderJob(const RenderConfig& config, const tarsin::OrvicaMetadata& metadata, int currentIndex,
                         WorkMode workMode, bool viewOnly, bool outputView, bool highFrameRate, bool keepInQueue)
{
    pRenderJob job = makeRenderJobWithRange(config, metadata, config.start_frame, config.end_frame, workMode, viewOnly,
                                            outputView, highFrameRate, keepInQueue);
    // Set after the range, which started current_index at the config's start frame.
    job->current_index = currentIndex;
    return job;
}

pRenderJob makeFrameJob(const pRenderJob& request, const tarsin::ffmpeg::pAVData& frame)
{
    pRenderJob job(new RenderJob);
    job->frame = frame;
    // A null frame leaves current_index at its default.
    if (frame)
        job->current_index = static_cast<int32_t>(frame->frameIndex);
    job->config = request->config;
    job->metadata = request->metadata;
    job->work_mode = request->work_mode;
    job->start_index = request->start_index;
    job->end_index = request->end_index;
    job->segment_offset = request->segment_offset;
    job->range_start = request->range_start;
    job->range_end = request->range_end;
    job->high_frame_rate = request->high_frame_rate;
    job->output_view = request->output_view;
    job->keep_in_queue = request->keep_in_queue;
    job->request_order = request->request_order;
    return job;
}

pRenderJob takeLatestJob(QList<pRenderJob>& jobs, QMutex& mutex)
{
    QMutexLocker lock(&mutex);
    // Newest wins: from [a, b, c] this returns c and leaves [a, b].
    return jobs.isEmpty() ? pRenderJob() : jobs.takeLast();
}

pRenderJob takeNextPendingJob(QList<pRenderJob>& pending, QMutex& mutex)
{
    QMutexLocker lock(&mutex);
    pRenderJob job;
    // Drops jobs from the front until a stitching one: [preview, stitch, preview] returns the
    // stitch and leaves [preview].
    while (!pending.isEmpty()) {
        job = pending.takeFirst();
        if (job->work_mode == State::STITCHING)
            break;
    }
    return job;
}
