#pragma once
// The live writer as the live window shows it: a small GL view of the
// rendered output picture in front of the live writing service, whose
// requests, reports and state it passes through unchanged.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"
#include "app/WriterServiceLive.h"
#include "ShapeEngine/Engine.h"

#include <QOpenGLWidget>
#include <QSharedPointer>

class RawEngine;

class WriterWidgetLive : public QOpenGLWidget, public Engine {
    Q_OBJECT
public:
    explicit WriterWidgetLive(QWidget* parent = nullptr);
    ~WriterWidgetLive() override;

    // The writer's work mode and all else of the service are asked of it.
    WriterServiceLive* service() const { return m_service; }

signals:
    void serviceError(ServiceName, int, QString);
    void readyToStitch(ServiceName);
    void stitchingStopped(ServiceName);
    void stitchCancelling(ServiceName);
    void cancelReaderStitching();
    void stitchingUpdated(long, long, long);
    void encodingVuiUpdated(int lossframes, int bitrate, float fps);
    void WriterOutputResized(double);
    void finished();

public slots:
    void outputBufferUpdated(FrameBuffer buffer);
    void prepareOutput(OutputInfo output_info);
    void cancelStitching();
    void stitchingToCancel();
    void writeFrame(QSharedPointer<RenderJob> job);
    void encodeAudio(QSharedPointer<RenderJob> job);
    void serviceError_proxy(ServiceName service_name, int error_code, QString error_msg);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    WriterServiceLive* m_service;
    FrameBuffer m_outputBuffer;
    QSharedPointer<RawEngine> m_display;
};
