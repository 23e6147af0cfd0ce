/*
 * The live render service: it steps its work mode from preview through continuous preview,
 * preparing and stitching to a cancel, queues the reader's jobs to a RenderWorkerLive it owns, and
 * turns each job the worker hands back into writer frames, audio, thumbnail, output-buffer and
 * display signals. startWorker must run first; until then previewFrame and updateStitcher do
 * nothing. With liveMode set, a request may start from any mode and no output buffer is published.
 */
#include "app/RenderServiceLive.h"

#include "app/AppMetaTypes.h"
#include "base/PerFrameLog.h"

#include <QOpenGLContext>

#include <glog/logging.h>

RenderServiceLive::RenderServiceLive(QObject* parent) : QObject(parent)
{
    registerAppMetaTypes();
    registerResultBuffersMetaType();
    qRegisterMetaType<FrameBuffer>("FrameBuffer");
}

RenderServiceLive::~RenderServiceLive()
{
    stopWorker();
}

void RenderServiceLive::stopWorker()
{
    m_worker.reset();
}

bool RenderServiceLive::startWorker(QOpenGLContext* shared)
{
    if (m_worker)
        return true;
    // Held by unique_ptr so that a worker whose GL context cannot be made is destroyed on the
    // early return.
    std::unique_ptr<RenderWorkerLive> worker(new RenderWorkerLive);
    if (!worker->createContext(shared))
        return false;
    m_worker = std::move(worker);
    // The service's liveMode is copied into the worker once, here, so it has to be set before
    // startWorker.
    m_worker->liveMode = liveMode;
    connect(m_worker.get(), &RenderWorkerLive::workerJobRendered, this, &RenderServiceLive::workerJobRendered);
    m_worker->start(QThread::InheritPriority);
    return true;
}

void RenderServiceLive::clearWorker()
{
    if (!m_worker)
        return;
    m_worker->clearJobs();
    m_worker->clearCurrentJob();
}

void RenderServiceLive::clearDisplay()
{
    if (m_worker)
        m_worker->setShownSource(-1);
}

void RenderServiceLive::resetPreviewIcon()
{
    if (m_worker)
        m_worker->resetPreviewIcon();
}

void RenderServiceLive::setOutputSize(int width, int height)
{
    // A stream's size is fixed from its preparation to its end.
    if (!m_state.admits({State::PREVIEW, State::PREVIEW_CONTINUE}, "output size"))
        return;
    if (m_worker)
        m_worker->setOutputSize(width, height);
}

void RenderServiceLive::startRequest(const char* what, WorkMode allowedFrom, WorkMode next, int source_idx,
                                     const pRenderJob& job)
{
    // This name only labels the refusal in the log.
    const char* request = next == State::PREVIEW_CONTINUE ? "continuous preview job" : "stitch job";
    // Outside liveMode the requests form a chain: startContinuousPreview only from PREVIEW,
    // prepareToStitch only from PREVIEW_CONTINUE, startStitching only from PREPARE_TO_STITCH; a
    // refused step leaves the mode as it was.
    if (!liveMode && !m_state.admits({allowedFrom}, request))
        return;
    if (!job) {
        LOG(WARNING) << "render job nullptr";
        return;
    }
    LOG(INFO) << what << " #" << source_idx << ", " << job->start_index << " -> " << job->end_index;
    // The mode changes only once the job is known to be non-null.
    m_state.changeWorkMode(next);
}

void RenderServiceLive::startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job)
{
    startRequest("startContinuousPreview", State::PREVIEW, State::PREVIEW_CONTINUE, source_idx, render_job);
}

void RenderServiceLive::prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo)
{
    startRequest("prepareToStitch", State::PREVIEW_CONTINUE, State::PREPARE_TO_STITCH, source_idx, render_config);
}

void RenderServiceLive::startStitching(int source_idx, QSharedPointer<RenderJob> render_config)
{
    startRequest("startStitching", State::PREPARE_TO_STITCH, State::STITCHING, source_idx, render_config);
}

void RenderServiceLive::previewFrame(QSharedPointer<RenderJob> render_job)
{
    if (!m_worker)
        return;
    // CANCEL_STITCHING is admitted so that the frames the reader sent before it saw the cancel,
    // and its end marker, still arrive here.
    if (!m_state.admits({State::PREVIEW_CONTINUE, State::CANCEL_STITCHING}, "preview job"))
        return;
    const WorkMode mode = m_state.workMode();
    if (!render_job) {
        LOG(WARNING) << "render job nullptr";
        return;
    }
    const tarsin::ffmpeg::pAVData& frame = render_job->frame;
    if (!frame) {
        LOG(WARNING) << "stitch null, about to finish";
        // A job without a frame ends a continuous preview, or finishes a reader cancel; either way
        // the mode goes back to PREVIEW and the worker's queue is cleared.
        if (render_job->work_mode == State::PREVIEW_CONTINUE || mode == State::CANCEL_STITCHING)
            cancelContinuousPreview(false);
        return;
    }
    if (frame->pixelFormat == -1) {
        if (frame->mediaType == AVMEDIA_TYPE_AUDIO) {
            // Preview sound goes to the monitor at once, past the pictures.
            LOG(WARNING) << "render audio frame\xEF\xBC\x8C sec " << frame->seconds;
            emit previewAudioUpdated(frame);
        } else {
            LOG(WARNING) << "render frame empty";
        }
        return;
    }
    m_worker->appendJob(render_job);
}

void RenderServiceLive::stitchFrame(QSharedPointer<RenderJob> render_job)
{
    // Outside STITCHING an export frame is refused, and the refusal is logged as one that loses
    // work.
    if (!m_state.admits({State::STITCHING}, "stitch job", State::Refusal::LosesWork))
        return;
    if (!render_job || !render_job->frame)
        LOG(WARNING) << "stitch null, about to finish";
    // Unlike a null job, a job without a frame is still queued to the worker.
    if (m_worker && render_job)
        m_worker->appendJob(render_job);
}

void RenderServiceLive::cancelContinuousPreview(bool bVal)
{
    LOG(INFO) << "continuous preview canceled";
    m_state.changeWorkMode(State::PREVIEW);
    clearWorker();
    emit continuousPreviewStopped(ServiceName::RENDER_ENGINE, bVal);
}

void RenderServiceLive::cancelReaderStitching()
{
    LOG(INFO) << "cancelReaderStitching";
    if (!m_state.admits({State::STITCHING}, "reader cancel"))
        return;
    // The mode stays CANCEL_STITCHING until the reader's end marker reaches previewFrame, which
    // calls cancelContinuousPreview and returns it to PREVIEW.
    m_state.changeWorkMode(State::CANCEL_STITCHING);
    clearWorker();
    emit stitchCancelling(ServiceName::RENDER_ENGINE);
    LOG(INFO) << "stitching to cancel";
}

void RenderServiceLive::cancelStitching()
{
    m_state.endLiveStitching([this] { clearWorker(); });
    emit stitchingStopped(ServiceName::RENDER_ENGINE);
}

void RenderServiceLive::updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx)
{
    if (!m_worker)
        return;
    LOG(INFO) << "update stitcher #" << source_idx;
    m_worker->updateStitcher(metadata, source_idx);
    // The icon request is taken by the next continuous-preview frame the worker hands back
    // (workerJobRendered), so each stitcher update yields one fresh thumbnail.
    m_worker->requestPreviewIcon();
    emit stitcherUpdated(source_idx);
}

void RenderServiceLive::workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz)
{
    // Jobs without a frame are neither written nor displayed.
    if (!render_job || !render_job->frame)
        return;
    if (render_job->frame->mediaType == AVMEDIA_TYPE_AUDIO) {
        emit encodeAudio(render_job);
        emit previewAudioUpdated(render_job->frame);
        return;
    }
    m_lastShownJob = render_job;
    if (!liveMode && m_worker)
        emit outputBufferUpdated(m_worker->getOutputBuffer()->buffers[0]);
    // A picture is either the CPU read-back or the NV12 device frame kept in GPU memory for the
    // hardware encoder.
    const bool picture = !render_job->result.empty() || render_job->device_frame;
    if (render_job->work_mode == State::STITCHING) {
        // A stitch job without a picture ends the stream only while the service is still
        // stitching.
        if (!picture && m_state.workMode() == State::STITCHING) {
            cancelStitching();
            emit stitchingFinished();
            return;
        }
        emit writeFrame(render_job);
    } else if (render_job->work_mode == State::PREVIEW_CONTINUE) {
        if (!picture) {
            // Only the newest preview picture counts: those still waiting
            // are dropped at every one shown (the sound among them stays).
            VLOG(tarsin::kPerFrameLogLevel) << "preview empty";
            if (m_worker)
                m_worker->dropWaitingPreviews();
        }
        VLOG(tarsin::kPerFrameLogLevel) << "render continuous preview at " << render_job->current_index;
        // The request is consumed, so later frames emit no thumbnail until updateStitcher asks
        // again.
        if (m_worker && m_worker->takePreviewIconRequest())
            emit previewUpdated(render_job->frame->sourceIndex, render_job->result.clone());
    }
    emit jobDisplayed(render_job, display_sz);
}
