#pragma once
// The preview view of the editor window. It owns the render service
// (app/RenderService), forwards the service's slots and signals, and adds
// what a view does: it draws the worker's display buffer, whose context
// shares this widget's, and turns mouse and wheel input into view-angle,
// field-of-view and refocus signals; the view itself changes no settings.

#include "app/RenderService.h"
#include "views/ViewDrag.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QSharedPointer>

#include <opencv2/core.hpp>

#include <memory>

class RawEngine;

class RenderEngine : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
    RenderService m_service;

public:
    explicit RenderEngine(QWidget* parent = nullptr);
    ~RenderEngine() override;

    // The service's work mode, read by the window.
    WorkMode workMode() const { return m_service.workMode(); }

    RenderService& service() { return m_service; }
    // Null until the widget's GL set-up has run.
    RenderWorker* worker() const { return m_service.worker(); }
    // The worker's stereo stage, for the window to connect its depth signals;
    // empty without a worker or before the first 180 frame.
    QSharedPointer<Stereo180Engine> stereoEngine() const { return m_service.stereoEngine(); }
    pRenderJob currentJob() const { return m_service.currentJob(); }
    void logWorkModeChange(WorkMode mode) { m_service.state().changeWorkMode(mode); }
    // Desktop DPI / 96, rounded.
    float devicePixelScale() const;

    double vrFov() const { return m_vrFov; }
    double fovOffset180() const { return m_fovOffset180; }

signals:
    void serviceError(ServiceName, QString);
    void finished();
    void previewUpdated(int, cv::Mat);
    void updateSeekBarPosition(long);
    void updateRefocusTarget(int, float, bool);
    void stitchingFinished();
    void stitcherUpdated(int);
    void stitchingStopped(ServiceName);
    void continuousPreviewStopped(ServiceName);
    void writeFrame(QSharedPointer<RenderJob>);
    void encodeAudio(QSharedPointer<RenderJob>);
    void outputBufferUpdated(FrameBuffer);
    void mainViewDragged(double roll, double pitch, double yaw);
    void mainViewDragged180(double horizontal, double vertical);
    void VRDisplayDragged(double pitch, double yaw);
    void mouseReleased180();
    void fovChanged180(double fov_diff);
    void fovChangedVRDisplay(double fov_base);
    void updateMainViewAngle(float, float, float);
    void RenderOutputResized(double aspect);
    // RenderService::outputPreviewStale.
    void outputPreviewStale();

public slots:
    void previewFrame(QSharedPointer<RenderJob> render_job);
    void updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx);
    float getTargetDisp(QPoint press_pos);
    void clearGLColor();
    // The selected source, -1 for none: the view shows only its pictures.
    void showSource(int source_idx);
    // The output view shows only the previews asked for from request
    // `request` on (RenderService::setOutputViewFrom).
    void showOutputFrom(uint64_t request);
    void changeContinuousPreviewState(bool continuous_previewing);
    void stitchFrame(QSharedPointer<RenderJob> render_job);
    void cancelStitching();
    void cancelContinuousPreview();
    void workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz);
    void allowGLWidgetMouse();
    void blockGLWidgetMouse();
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void handleStereo180MousePress(QPoint press_pos, Qt::MouseButton mouse_button);
    void getStereo180PitchYaw(QPoint mouse_pos, double& pitch, double& yaw);
    void renderEngineStop(bool stop);
    void depthCalcStopped();

private slots:
    // A rendered picture is in the display buffer: repaint, or report a new aspect.
    void showRendered(QSharedPointer<RenderJob> render_job, QSize display_sz);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    // The worker draws the display copy only while this view is shown (a
    // page switch hides it with its parent); shown again, it gets the
    // current frame drawn anew (RenderService::setDisplayShown).
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The common gate of the mouse handlers: a current job with a frame and
    // the mouse not blocked.
    bool mouseUsable() const;
    int renderMode() const;

    QSharedPointer<RawEngine> m_displayEngine;
    double m_lastAspect = 2.0;
    int m_pressedButtons = 0;
    QPoint m_pressPoint;
    QPoint m_refocusPoint;
    bool m_mouseBlocked = false;
    SphereDrag m_sphereDrag;
    double m_vrFov = 0.75;
    double m_vrPitch = 0, m_vrYaw = 0, m_vrBasePitch = 0, m_vrBaseYaw = 0;
    double m_horizontal180 = 0, m_vertical180 = 0, m_baseHorizontal180 = 0, m_baseVertical180 = 0;
    double m_fovOffset180 = 0;
    float m_baseDpi = 96.0f;
    bool m_refocusPending = false;
};
