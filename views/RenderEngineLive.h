#pragma once
// The live picture of the live window: a GL view that shows what the live
// rendering service's GL thread drew, in front of that service, whose
// requests, reports and state it passes through unchanged. Mouse drags, double
// clicks and the wheel turn the 360° view and set the VR view's angles (both
// written into the GL thread) and the 180° view angles and field of view
// (reported to the window).

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/RenderServiceLive.h"
#include "app/State.h"
#include "camera/OrvicaMetadata.h"
#include "views/ViewDrag.h"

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
    // The window's connections of the editor's view; never emitted here.
    void updateSeekBarPosition(long);
    void updateRefocusTarget(int, float);
    void mainViewDragged(double roll, double pitch, double yaw);
    void VRDisplayDragged(double pitch, double yaw);
    void fovChangedVRDisplay(double fov_base);
    void updateMainViewAngle(float, float, float);
    // The 180° view angles (radians) and field-of-view offset (degrees).
    void mainViewDragged180(double pitch, double yaw);
    void fovChanged180(double fov_diff);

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
    void allowGLWidgetMouse();
    void blockGLWidgetMouse();
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    // The mouse counts once a picture has come back and while not blocked;
    // the configuration of that picture says what a drag does.
    bool mouseUsable() const;
    const RenderConfig& shownConfig() const;
    // The 360° view's angles (radians) into the GL thread's frame rotation.
    void applyViewAngles();
    void applyVrView();

    RenderServiceLive* m_service;
    QSharedPointer<RawEngine> m_displayEngine;
    double m_displayAspect = 2.0;
    int m_mouseButtons = 0;
    QPoint m_pressPos;
    bool m_mouseBlocked = false;
    SphereDrag m_sphereDrag;
    double m_roll = 0, m_pitch = 0, m_yaw = 0;  // radians
    double m_vrFov = 0.75;
    double m_vrPitch = 0, m_vrYaw = 0, m_vrPitchBase = 0, m_vrYawBase = 0;      // degrees
    double m_stereoH = 0, m_stereoV = 0, m_stereoHBase = 0, m_stereoVBase = 0;  // degrees
    double m_fovDiff180 = 0;                                                    // degrees
};
