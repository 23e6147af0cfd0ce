#pragma once
// The rendering service of live mode, on the GUI thread: it gates the frame
// jobs of the live reader by its work mode, hands them to its GL thread
// (RenderWorkerLive), and routes what comes back: streaming pictures to the
// writer, sound to the writer and the window's monitor, preview pictures to
// the view. It sets up the stitchers from the camera's calibration. It
// reports as the render engine (service 1).

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/RenderWorkerLive.h"
#include "app/State.h"
#include "camera/OrvicaMetadata.h"

#include <QObject>
#include <QSize>

#include <opencv2/core.hpp>

#include <memory>

class QOpenGLContext;

class RenderServiceLive : public QObject {
    Q_OBJECT
public:
    explicit RenderServiceLive(QObject* parent = nullptr);
    // Stops the GL thread and waits for it.
    ~RenderServiceLive() override;

    // Starts the GL thread with a context sharing `shared` (a view's, so that
    // the view can show the worker's buffers), or one of its own; false when
    // no GL context can be made. Nothing when it runs.
    bool startWorker(QOpenGLContext* shared = nullptr);
    // Ends the GL thread and waits for it; a view does so before its own
    // context, which the worker's shares, goes.
    void stopWorker();
    // Null before startWorker.
    RenderWorkerLive* worker() const { return m_worker.get(); }

    WorkMode workMode() const { return m_state.workMode(); }
    // With live mode on (the live window's choice) the start requests are
    // taken in any work mode.
    bool liveMode = false;

    // The last picture the worker returned; null before the first.
    pRenderJob lastShownJob() const { return m_lastShownJob; }
    // Nothing shown until the next picture.
    void clearDisplay();
    void resetPreviewIcon();
    // Ignored while preparing, streaming or cancelling.
    void setOutputSize(int width, int height);

signals:
    void serviceError(ServiceName, int, QString);
    void previewUpdated(int, cv::Mat);
    void previewAudioUpdated(tarsin::ffmpeg::pAVData);
    void stitchingFinished();
    void stitcherUpdated(int);
    void stitchingStopped(ServiceName);
    void stitchCancelling(ServiceName);
    void continuousPreviewStopped(ServiceName, bool bVal);
    void writeFrame(QSharedPointer<RenderJob>);
    void encodeAudio(QSharedPointer<RenderJob>);
    void outputBufferUpdated(FrameBuffer);
    // A returned picture is in the display buffer, of the output size:
    // a view draws it.
    void jobDisplayed(QSharedPointer<RenderJob> render_job, QSize display_sz);

public slots:
    void previewFrame(QSharedPointer<RenderJob> render_job);
    void updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx);
    void stitchFrame(QSharedPointer<RenderJob> render_job);
    void cancelReaderStitching();
    void cancelStitching();
    void cancelContinuousPreview(bool bVal);
    void prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info);
    void startStitching(int source_idx, QSharedPointer<RenderJob> render_config);
    void startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job);
    void workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz);

private:
    // The start slots: a gate on the mode, a log line, the new mode.
    void startRequest(const char* what, WorkMode allowedFrom, WorkMode next, int source_idx, const pRenderJob& job);
    // Empties the worker's queue, then waits for its frame under way.
    void clearWorker();

    State m_state;
    std::unique_ptr<RenderWorkerLive> m_worker;
    pRenderJob m_lastShownJob;
};
