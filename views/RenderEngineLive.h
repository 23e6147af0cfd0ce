#pragma once
// The live picture of the live window: a GL view that shows what the live
// rendering service's GL thread drew, in front of that service, whose
// requests, reports and state it passes through unchanged.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/RenderServiceLive.h"
#include "app/State.h"
#include "camera/OrvicaMetadata.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSharedPointer>

#include <opencv2/core.hpp>

class RawEngine;

class RenderEngineLive : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit RenderEngineLive(QWidget* parent = nullptr);
    ~RenderEngineLive() override;

    RenderServiceLive* service() const { return m_service; }
    WorkMode workMode() const { return m_service->workMode(); }
    void setLiveMode(bool live) { m_service->liveMode = live; }
    void clearDisplay() { clearGLColor(); }
    void resetPreviewIcon() { m_service->resetPreviewIcon(); }
    void setOutputSize(int width, int height) { m_service->setOutputSize(width, height); }

signals:
    void serviceError(ServiceName, int, QString);
    void finished();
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
    void RenderOutputResized(double);

public slots:
    void previewFrame(QSharedPointer<RenderJob> render_job);
    void updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx);
    void clearGLColor();
    void stitchFrame(QSharedPointer<RenderJob> render_job);
    void cancelReaderStitching();
    void cancelStitching();
    void cancelContinuousPreview(bool bVal);
    void prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info);
    void startStitching(int source_idx, QSharedPointer<RenderJob> render_config);
    void startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job);
    // A picture of the service is in the display buffer: a new aspect is
    // reported to the window, which resizes the view, else the view repaints.
    void jobDisplayed(QSharedPointer<RenderJob> render_job, QSize display_sz);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    RenderServiceLive* m_service;
    QSharedPointer<RawEngine> m_displayEngine;
    double m_displayAspect = 2.0;
};
