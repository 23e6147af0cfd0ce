#pragma once
// The writer view of the editor window: a small GL view that shows the
// output picture the render service renders for preview jobs marked for the
// output view. It owns the output writer service (app/WriterService) and
// forwards the service's slots and signals.

#include "app/ResultBuffers.h"
#include "app/WriterService.h"
#include "ShapeEngine/Engine.h"

#include <QOpenGLWidget>
#include <QSharedPointer>

class RawEngine;

class WriterWidget : public QOpenGLWidget, public Engine {
    Q_OBJECT
public:
    explicit WriterWidget(QWidget* parent = nullptr);
    ~WriterWidget() override;

    // The writer's work mode and all else of the service are asked of it.
    WriterService& service() { return m_service; }
    const WriterService& service() const { return m_service; }
    // Null until the first initializeGL or output.
    WriterWorker* worker() const { return m_service.worker(); }
    const OutputInfo& outputInfo() const { return m_service.outputInfo(); }

signals:
    void serviceError(ServiceName, QString);
    void readyToStitch(ServiceName);
    void stitchingStopped(ServiceName);
    void stitchingUpdated(long start, long end, long cur);
    void WriterOutputResized(double);
    // The size the view draws the output picture at, in device pixels: the
    // render worker draws its copy no larger (RenderService::setOutputViewSize).
    void outputViewResized(QSize size);
    void finished();

public slots:
    void outputBufferUpdated(FrameBuffer buffer);
    void prepareOutput(OutputInfo output_info);
    void cancelStitching();
    // The end of the render side's stream (WriterService::finishStitching).
    void finishStitching();
    void writeFrame(QSharedPointer<RenderJob> job);
    void encodeAudio(QSharedPointer<RenderJob> job);
    void updateOutputResolution(int width, int height);
    void clearWriterColor();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int devicePixelScale() const;

    WriterService m_service;
    FrameBuffer m_frameBuffer;
    QSharedPointer<RawEngine> m_displayEngine;
    float m_baseDpi = 96.0f;
    bool m_cleared = true;
};
