#include "app/RenderService.h"

#include "app/AppMetaTypes.h"
#include "app/WriterService.h"
#include "base/PerFrameLog.h"

#include <glog/logging.h>

#include <algorithm>

RenderService::RenderService(QObject* parent) : QObject(parent)
{
    registerAppMetaTypes();
    registerResultBuffersMetaType();
}

RenderService::~RenderService()
{
    stopWorker();
}

bool RenderService::startWorker(QOpenGLContext* shared)
{
    if (m_worker)
        return true;
    auto* worker = new RenderWorker();
    if (!worker->createContext(shared)) {
        delete worker;
        return false;
    }
    connect(worker, &RenderWorker::workerJobRendered, this, &RenderService::workerJobRendered);
    worker->setWriterJobs(m_writerJobs);
    worker->setOutputViewSize(m_outputViewSize);
    worker->setDisplayShown(m_displayShown);
    worker->setDisplaySource(m_displaySource);
    worker->setOutputViewFrom(m_outputViewFrom);
    // The stages the thread creates are children of the worker.
    worker->moveToThread(worker);
    worker->start(QThread::InheritPriority);
    m_worker = worker;
    return true;
}

void RenderService::stopWorker()
{
    delete m_worker;
    m_worker = nullptr;
}

void RenderService::handExportFramesTo(WriterService& writer)
{
    m_writerJobs = writer.takeFrameHandOver();
    if (m_worker)
        m_worker->setWriterJobs(m_writerJobs);
}

QSharedPointer<Stereo180Engine> RenderService::stereoEngine() const
{
    return m_worker ? m_worker->stereoEngine() : QSharedPointer<Stereo180Engine>();
}

void RenderService::clearDisplay()
{
    if (m_worker)
        m_worker->outputIndex = -1;
}

void RenderService::setDisplaySource(int source)
{
    m_displaySource = source;
    if (m_worker)
        m_worker->setDisplaySource(source);
}

void RenderService::setOutputViewFrom(uint64_t request)
{
    m_outputViewFrom = request;
    m_outputViewWaits = true;
    if (m_worker)
        m_worker->setOutputViewFrom(request);
}

void RenderService::updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx)
{
    if (!m_worker)
        return;
    LOG(INFO) << "update stitcher #" << source_idx;
    m_worker->updateStitcher(metadata, source_idx);
    emit stitcherUpdated(source_idx);
}

void RenderService::changeContinuousPreviewState(bool continuous_previewing)
{
    m_continuousPreviewing = continuous_previewing;
}

void RenderService::previewFrame(QSharedPointer<RenderJob> render_job)
{
    if (!m_worker)
        return;
    if (!render_job) {
        LOG(WARNING) << "render job nullptr";
        return;
    }
    if (!render_job->frame) {
        LOG(WARNING) << "stitch null, about to finish";
        // The end of the read follows the frames still queued, so that the
        // playback ends on the last frame read, not on whichever frame a
        // slow machine had drawn when the end came. The worker hands the
        // marker back (workerJobRendered), which ends the preview.
        if (render_job->work_mode == State::PREVIEW_CONTINUE)
            m_worker->appendJob(render_job);
        return;
    }
    if (render_job->frame->planes[0].empty()) {
        if (render_job->frame->mediaType == AVMEDIA_TYPE_AUDIO)
            LOG(WARNING) << "render audio frame";
        else
            LOG(WARNING) << "render frame empty";
        return;
    }
    if (render_job->work_mode == State::PREVIEW) {
        render_job = withLatestViewSettings(render_job);
        m_state.changeWorkMode(State::PREVIEW);
    } else if (render_job->work_mode == State::PREVIEW_CONTINUE && m_continuousPreviewing) {
        m_state.changeWorkMode(State::PREVIEW_CONTINUE);
    }
    m_worker->appendJob(render_job);
}

pRenderJob RenderService::withLatestViewSettings(const pRenderJob& preview)
{
    // A view-only redraw (a drag of the view, a changed setting) comes here
    // straight from the window; a preview of another frame is read first on
    // the reader's thread, so one asked for before a redraw can arrive after
    // it. Drawn with its own settings, it would put the view back where it
    // was: it is drawn with those of the newer redraw of its source.
    if (preview->view_only) {
        m_latestRedraw = preview;
        return preview;
    }
    if (!m_latestRedraw || preview->request_order == 0 || preview->request_order >= m_latestRedraw->request_order ||
        preview->frame->sourceIndex != m_latestRedraw->frame->sourceIndex)
        return preview;
    // A copy: the reader's job is left as it handed it over.
    pRenderJob updated(new RenderJob(*preview));
    updated->config = m_latestRedraw->config;
    return updated;
}

void RenderService::stitchFrame(QSharedPointer<RenderJob> render_job)
{
    // The reader sends its frames from its own thread: those sent before it
    // saw a cancel arrive after the service's own. Taken, they would put the
    // service back into STITCHING with no end marker to come (the window
    // would wait for the run's end for ever), or go into the next export's
    // file.
    if (render_job && render_job->request_order != 0 && render_job->request_order <= m_endedExport) {
        LOG(WARNING) << "stitch frame of an ended export ignored";
        return;
    }
    m_state.changeWorkMode(State::STITCHING);
    if (!m_worker || !render_job)
        return;
    if (render_job->frame && render_job->frame->mediaType != AVMEDIA_TYPE_VIDEO) {
        emit encodeAudio(render_job);
        return;
    }
    if (!render_job->frame)
        LOG(WARNING) << "stitch null, about to finish";
    m_worker->appendJob(render_job);
}

void RenderService::dropWorkerJobs()
{
    if (!m_worker)
        return;
    m_worker->clearJobs();
    m_worker->clearCurrentJob();
}

void RenderService::cancelStitching()
{
    LOG(INFO) << "stitching canceled";
    // The held frame is forgotten before back-pressure lets go of it, so it
    // cannot reach the writer after the cancel; the worker does not hold the
    // render mutex while it waits.
    dropWorkerJobs();
    if (m_worker)
        m_worker->setBackPressure(false);
    // Every export asked for so far has ended, also one none of whose frames
    // has come yet: the reader may have sent some before it saw the cancel.
    m_endedExport = nextRequestOrder() - 1;
    m_state.changeWorkMode(State::PREVIEW);
    emit stitchingStopped(ServiceName::RENDER_ENGINE);
}

void RenderService::cancelContinuousPreview()
{
    LOG(INFO) << "continuous preview stopped";
    dropWorkerJobs();
    m_state.changeWorkMode(State::PREVIEW);
    emit continuousPreviewStopped(ServiceName::RENDER_ENGINE);
}

void RenderService::workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz)
{
    if (!render_job)
        return;
    if (!render_job->frame && render_job->work_mode == State::PREVIEW_CONTINUE) {
        cancelContinuousPreview();
        return;
    }
    // Another source's preview (a thumbnail, or one read after the user
    // picked another source) leaves the display as it was, and the view's
    // mouse handling goes on with the shown source's settings.
    const bool shownInDisplay = render_job->output_view || !render_job->frame || !m_worker ||
                                m_worker->showsSource(render_job->frame->sourceIndex);
    if (shownInDisplay || render_job->work_mode != State::PREVIEW)
        m_currentJob = render_job;
    if (render_job->output_view && m_worker) {
        if (m_worker->showsInOutputView(*render_job)) {
            emit outputBufferUpdated(m_worker->getOutputBuffer()->buffers[0]);
            if (render_job->work_mode == State::PREVIEW)
                m_outputViewWaits = false;
        } else if (m_outputViewWaits) {
            // A preview asked for before left the output view as it was.
            emit outputPreviewStale();
        }
    }

    const long frameNumber = render_job->absoluteIndex();
    switch (render_job->work_mode) {
    case State::STITCHING:
        // Only the end marker ends an export. A frame's picture says nothing
        // here: the writer's thread holds the same job by now.
        if (render_job->isEndMarker()) {
            cancelStitching();
            emit stitchingFinished();
            return;
        }
        emit writeFrame(render_job);
        break;
    case State::PREVIEW:
    case State::PREVIEW_CONTINUE:
        if (render_job->result.empty()) {
            LOG(INFO) << "preview empty";
            dropWorkerJobs();
        }
        if (render_job->work_mode == State::PREVIEW) {
            LOG(INFO) << "render preview at " << frameNumber;
            if (!render_job->config.thumbnail_done && render_job->frame)
                emit previewUpdated(render_job->frame->sourceIndex, render_job->result.clone());
        } else {
            VLOG(tarsin::kPerFrameLogLevel) << "render continuous preview at " << frameNumber;
            if (m_state.workMode() == State::PREVIEW_CONTINUE)
                emit updateSeekBarPosition(frameNumber);
        }
        break;
    default: break;
    }
    m_lastRenderedJob = render_job;
    // Nothing to draw for another source's preview (its copy for the output
    // view was handed on above).
    if (!shownInDisplay)
        return;
    emit jobDisplayed(render_job, display_sz);
}

void RenderService::renderEngineStop(bool stop)
{
    if (m_worker)
        m_worker->setBackPressure(stop);
}

void RenderService::setOutputViewSize(QSize size)
{
    m_outputViewSize = size;
    if (m_worker)
        m_worker->setOutputViewSize(size);
}

void RenderService::setDisplayShown(bool shown)
{
    m_displayShown = shown;
    if (!m_worker || !m_worker->setDisplayShown(shown) || !m_state.admits({State::PREVIEW}, "display redraw"))
        return;
    const pRenderJob last = m_lastRenderedJob;
    if (!last || !last->frame)
        return;
    // The view-only redraw of a preview: the chain runs again on the frame
    // the worker holds (the last one uploaded, the last rendered), with the
    // settings it was drawn with; no upload, colour or flow step, no
    // thumbnail, no output-view copy.
    pRenderJob again(new RenderJob(*last));
    again->work_mode = State::PREVIEW;
    again->view_only = true;
    again->output_view = false;
    again->keep_in_queue = false;
    again->config.thumbnail_done = true;
    again->result = cv::Mat();
    again->disparity = last->disparity.clone();
    m_worker->appendJob(again);
}
