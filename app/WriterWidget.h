#pragma once
// The output writer service: settles an export's output file (a free name in
// its folder) and opens the video writer, feeds the rendered frames and audio
// blocks to its WriterWorker, and finishes the output at the end (the video
// closed and given its spherical metadata). It is also the small writer view
// that shows the output picture of the preview.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"
#include "ShapeEngine/Engine.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSharedPointer>

#include <memory>

class RawEngine;
class WriterWorker;

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

class WriterWidget : public QOpenGLWidget, public Engine {
    Q_OBJECT
public:
    explicit WriterWidget(QWidget* parent = nullptr);
    ~WriterWidget() override;

    WorkMode workMode() const { return m_state.workMode(); }
    // Null until the first initializeGL.
    WriterWorker* worker() const { return m_worker; }
    const OutputInfo& outputInfo() const { return m_outputInfo; }

    // The first free path of `baseName` + `extension` in `outputDir`: the
    // plain name, else "name (1)", "name (2)", ...
    static QString freeOutputPath(const QString& outputDir, const QString& baseName, const QString& extension);

signals:
    void serviceError(ServiceName, QString);
    void readyToStitch(ServiceName);
    void stitchingStopped(ServiceName);
    void stitchingUpdated(long start, long end, long cur);
    void WriterOutputResized(double);
    void finished();

public slots:
    void outputBufferUpdated(FrameBuffer buffer);
    void prepareOutput(OutputInfo output_info);
    void cancelStitching();
    void writeFrame(QSharedPointer<RenderJob> job);
    void encodeAudio(QSharedPointer<RenderJob> job);
    void updateOutputResolution(int width, int height);
    void clearWriterColor();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void logWorkModeChange(WorkMode mode);
    // The worker and its thread; the worker does no drawing, so an export
    // that never showed the view starts it on its first output.
    void startWorker();
    bool acceptJob(const pRenderJob& job);
    void fail(const std::string& logged, const char* message);
    // Waits until the worker has written every queued job; false when it
    // stopped making progress.
    bool waitForWorker();
    int devicePixelScale() const;

    WriterWorker* m_worker = nullptr;
    State m_state;
    OutputInfo m_outputInfo;
    std::shared_ptr<tarsin::ffmpeg::FFmpegWriter> m_ffmpeg_writer;
    FrameBuffer m_frameBuffer;
    QSharedPointer<RawEngine> m_displayEngine;
    float m_baseDpi = 96.0f;
    bool m_cleared = true;
};
