#pragma once
// The render service of the pipeline: jobs from the source reader are queued
// to the RenderWorker, which renders them on its own thread; rendered export
// frames go on to the writer (writeFrame, or from the render thread straight
// into the writer's queue once handExportFramesTo wired them), thumbnails and
// seek positions to the window, the output target to the writer's view. It keeps the service's
// work mode, and owns the worker: a GL context shared with a view's, or one
// of its own for a program without a window. The preview view (RenderEngine)
// owns one and forwards to it; a tool or a test uses it without any widget.

#include "app/RenderJob.h"
#include "app/RenderWorker.h"
#include "app/ResultBuffers.h"
#include "app/State.h"
#include "camera/OrvicaMetadata.h"

#include <QObject>
#include <QSharedPointer>
#include <QSize>

#include <opencv2/core.hpp>

class QOpenGLContext;
class WriterService;

class RenderService : public QObject {
    Q_OBJECT
public:
    explicit RenderService(QObject* parent = nullptr);
    // Ends the worker's thread and waits for it.
    ~RenderService() override;

    // The service's work mode; state() for a caller that changes it (the
    // preview view's logWorkModeChange).
    WorkMode workMode() const { return m_state.workMode(); }
    State& state() { return m_state; }

    // Creates and starts the worker with a context sharing `shared`, or with
    // no `shared` a context of its own; false when no GL context can be made.
    // Nothing when the worker exists.
    bool startWorker(QOpenGLContext* shared = nullptr);
    // Ends the worker's thread and waits for it; a view does so before its
    // own context, which the worker's shares, goes.
    void stopWorker();
    // Null until startWorker.
    RenderWorker* worker() const { return m_worker; }
    // The window's and the tool's wiring of an export: the render thread
    // pushes every export frame into the writer's bounded queue itself,
    // waiting while it is full, instead of passing it through the GUI
    // thread; writeFrame still follows each frame handed over (the writer's
    // progress), and the end and cancel signals follow the frames.
    void handExportFramesTo(WriterService& writer);
    // The worker's stereo stage; empty without a worker or before the first
    // 180 frame.
    QSharedPointer<Stereo180Engine> stereoEngine() const;

    // The job whose picture is shown, and the job the worker returned last.
    pRenderJob currentJob() const { return m_currentJob; }
    void setCurrentJob(const pRenderJob& job) { m_currentJob = job; }
    pRenderJob lastRenderedJob() const { return m_lastRenderedJob; }
    // Nothing is shown until the next rendered picture.
    void clearDisplay();
    // The source whose pictures the view shows (RenderWorker::setDisplaySource),
    // also when the worker is started later.
    void setDisplaySource(int source);
    // The first request whose previews the output view shows
    // (RenderWorker::setOutputViewFrom), also when the worker is started
    // later; until one of them is shown, the output view waits for it.
    void setOutputViewFrom(uint64_t request);

signals:
    void serviceError(ServiceName, QString);
    void previewUpdated(int, cv::Mat);
    void updateSeekBarPosition(long);
    void stitchingFinished();
    void stitcherUpdated(int);
    void stitchingStopped(ServiceName);
    void continuousPreviewStopped(ServiceName);
    void writeFrame(QSharedPointer<RenderJob>);
    void encodeAudio(QSharedPointer<RenderJob>);
    void outputBufferUpdated(FrameBuffer);
    // A returned job whose picture the display buffer now holds (every job
    // but the end marker of a stream): a view draws it.
    void jobDisplayed(QSharedPointer<RenderJob> render_job, QSize display_sz);
    // A preview asked for before the output view's first request came back
    // while the view still waits: the newer one may have been dropped for it
    // (a reader runs the first of its queued requests, the worker the newest
    // of its queued frames), so the caller asks for it again.
    void outputPreviewStale();

public slots:
    void previewFrame(QSharedPointer<RenderJob> render_job);
    void updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx);
    void changeContinuousPreviewState(bool continuous_previewing);
    void stitchFrame(QSharedPointer<RenderJob> render_job);
    void cancelStitching();
    void cancelContinuousPreview();
    void workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz);
    void renderEngineStop(bool stop);
    // The writer's view tells its size in device pixels: the worker draws
    // the output view's copy at that size (RenderWorker::setOutputViewSize),
    // also when it is started later.
    void setOutputViewSize(QSize size);
    // The preview view tells whether it is shown: the worker draws the
    // display copy only while it is (also when it is started later). Shown
    // again after frames went without it, the last rendered frame is drawn
    // again for the view, unless an export or a continuous preview is
    // running, whose next frame draws it anyway.
    void setDisplayShown(bool shown);

private:
    // The preview, with the settings of a newer view-only redraw of its
    // source when it was asked for before that redraw.
    pRenderJob withLatestViewSettings(const pRenderJob& preview);
    void dropWorkerJobs();

    State m_state;
    RenderWorker* m_worker = nullptr;
    std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> m_writerJobs;  // see handExportFramesTo
    pRenderJob m_currentJob;
    pRenderJob m_lastRenderedJob;
    pRenderJob m_latestRedraw;  // the latest view-only preview handed to the worker
    bool m_continuousPreviewing = false;
    // The last request (RenderJob::request_order) made before an export
    // ended or was cancelled: late frames of that request or older ones are
    // dropped.
    uint64_t m_endedExport = 0;
    QSize m_outputViewSize;
    bool m_displayShown = true;
    int m_displaySource = RenderWorker::kAnySource;
    uint64_t m_outputViewFrom = 0;   // see setOutputViewFrom
    bool m_outputViewWaits = false;  // no preview shown in the output view since setOutputViewFrom
};
