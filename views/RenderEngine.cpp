/*
 * An OpenGL view that shows frames rendered by a background worker and turns mouse input on them
 * into view signals. Rendering requests, cancellations and display choices pass straight to the
 * RenderService member, whose signals are re-emitted under the same names. Once the service
 * reports a displayed job, showRendered waits for GL to finish and then either reports a new
 * aspect ratio or schedules a repaint; paintGL draws the worker's front buffer through a
 * RawEngine. The mouse handlers read the service's current job: in 360 mode they drag the sphere
 * or the VR camera, and in 180 mode they pan, zoom or pick a refocus depth from the job's
 * disparity map. A release commits the angles that the next drag starts from.
 */
#include "views/RenderEngine.h"

#include "ShapeEngine/DisplayEngines.h"
#include "base/PerFrameLog.h"
#include "base/angles.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace {

// This clear colour is shared by initializeGL, paintGL and clearGLColor.
constexpr float kClearR = 0.16470589f, kClearG = 0.16862746f, kClearB = 0.16862746f;

// A 180 view angle in radians, rounded to float as the config stores it.
double radians(double degrees)
{
    return static_cast<float>(tarsin::degreesToRadians(degrees));
}

}  // namespace

RenderEngine::RenderEngine(QWidget* parent) : QOpenGLWidget(parent)
{
    // Each service signal is forwarded as the widget's own signal of the same name, so users of
    // the view connect here rather than to the service. jobDisplayed is the exception and goes to
    // showRendered.
    connect(&m_service, &RenderService::serviceError, this, &RenderEngine::serviceError);
    connect(&m_service, &RenderService::previewUpdated, this, &RenderEngine::previewUpdated);
    connect(&m_service, &RenderService::updateSeekBarPosition, this, &RenderEngine::updateSeekBarPosition);
    connect(&m_service, &RenderService::stitchingFinished, this, &RenderEngine::stitchingFinished);
    connect(&m_service, &RenderService::stitcherUpdated, this, &RenderEngine::stitcherUpdated);
    connect(&m_service, &RenderService::stitchingStopped, this, &RenderEngine::stitchingStopped);
    connect(&m_service, &RenderService::continuousPreviewStopped, this, &RenderEngine::continuousPreviewStopped);
    connect(&m_service, &RenderService::writeFrame, this, &RenderEngine::writeFrame);
    connect(&m_service, &RenderService::encodeAudio, this, &RenderEngine::encodeAudio);
    connect(&m_service, &RenderService::outputBufferUpdated, this, &RenderEngine::outputBufferUpdated);
    connect(&m_service, &RenderService::jobDisplayed, this, &RenderEngine::showRendered);
    connect(&m_service, &RenderService::outputPreviewStale, this, &RenderEngine::outputPreviewStale);
    // The view shows what is left once a continuous preview stops.
    connect(&m_service, &RenderService::continuousPreviewStopped, this, [this] { update(); });
}

RenderEngine::~RenderEngine()
{
    // Emitted first, while the service and the display engine still exist.
    emit finished();
    // The worker's context and targets go before this widget's context,
    // which they share.
    m_service.stopWorker();
    // The display engine's buffers belong to this widget's context.
    makeCurrent();
    m_displayEngine.reset();
    doneCurrent();
}

float RenderEngine::devicePixelScale() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : m_baseDpi;
    // Rounds the ratio of the primary screen's logical DPI to m_baseDpi to a whole factor: a DPI
    // 1.5 times the base gives 2. With no screen the ratio is 1.
    return std::round(static_cast<float>(dpi) / m_baseDpi);
}

void RenderEngine::initializeGL()
{
    LOG(INFO) << "Initialize RenderEngine!";
    initializeOpenGLFunctions();
    glClearColor(kClearR, kClearG, kClearB, 1);
    // Created only once a context exists, and its geometry is set up against this widget.
    m_displayEngine.reset(new RawEngine("display"));
    m_displayEngine->initGeometry(this, true);

    QOpenGLContext* shared = context();
    // The widget's context is released while the worker starts with it as the share context, then
    // made current again, since initializeGL was entered with it current. A failed start only logs
    // a warning; paintGL and clearGLColor return early whenever worker() is null.
    doneCurrent();
    if (!m_service.startWorker(shared))
        LOG(WARNING) << "no GL context for the render worker";
    makeCurrent();
}

void RenderEngine::resizeGL(int w, int h)
{
    qDebug("resizeGL() %d %d", w, h);
}

void RenderEngine::paintGL()
{
    glClearColor(kClearR, kClearG, kClearB, 1);
    if (!worker())
        return;
    // The front buffer is used only inside this callback, as the worker hands it out.
    worker()->withDisplayFront([this](const FrameBuffer& front) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, front.fbo->texture());
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        const float scale = devicePixelScale();
        // The viewport is in device pixels, so an 800 x 600 widget at scale 2 draws into 1600 x
        // 1200.
        glViewport(0, 0, static_cast<int>(width() * scale), static_cast<int>(height() * scale));
        m_displayEngine->draw();
    });
}

void RenderEngine::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    // Show and hide both pass the visibility to the service after Qt's own handling.
    m_service.setDisplayShown(true);
}

void RenderEngine::hideEvent(QHideEvent* event)
{
    QOpenGLWidget::hideEvent(event);
    m_service.setDisplayShown(false);
}

void RenderEngine::updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx)
{
    m_service.updateStitcher(metadata, source_idx);
}

void RenderEngine::clearGLColor()
{
    if (!worker())
        return;
    // The service's display is cleared before the view repaints with the clear colour.
    m_service.clearDisplay();
    makeCurrent();
    glClearColor(kClearR, kClearG, kClearB, 1);
    doneCurrent();
    update();
}

void RenderEngine::showSource(int source_idx)
{
    m_service.setDisplaySource(source_idx);
    update();
}

void RenderEngine::showOutputFrom(uint64_t request)
{
    m_service.setOutputViewFrom(request);
}

void RenderEngine::changeContinuousPreviewState(bool continuous_previewing)
{
    m_service.changeContinuousPreviewState(continuous_previewing);
}

void RenderEngine::previewFrame(QSharedPointer<RenderJob> render_job)
{
    m_service.previewFrame(render_job);
}

void RenderEngine::stitchFrame(QSharedPointer<RenderJob> render_job)
{
    m_service.stitchFrame(render_job);
}

void RenderEngine::cancelStitching()
{
    m_service.cancelStitching();
}

void RenderEngine::cancelContinuousPreview()
{
    m_service.cancelContinuousPreview();
}

void RenderEngine::workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz)
{
    m_service.workerJobRendered(render_job, display_sz);
}

void RenderEngine::showRendered(QSharedPointer<RenderJob> render_job, QSize display_sz)
{
    // glFinish blocks until all GL commands on this widget's context are done before the new size
    // is judged. The step is skipped when no context exists yet.
    if (context()) {
        makeCurrent();
        glFinish();
        doneCurrent();
    }
    // Output-view jobs and invalid or zero-height sizes change nothing here. For example, 3840 x
    // 1920 gives an aspect of 2.0: if that differs from m_lastAspect it is stored and
    // RenderOutputResized(2.0) is emitted in place of update; otherwise only a repaint is
    // requested.
    if (!render_job->output_view && display_sz.isValid() && display_sz.height() > 0) {
        const double aspect = static_cast<double>(display_sz.width()) / display_sz.height();
        if (aspect != m_lastAspect) {
            m_lastAspect = aspect;
            emit RenderOutputResized(aspect);
        } else {
            update();
        }
    }
}

void RenderEngine::renderEngineStop(bool stop)
{
    m_service.renderEngineStop(stop);
}

void RenderEngine::allowGLWidgetMouse()
{
    m_mouseBlocked = false;
}

void RenderEngine::blockGLWidgetMouse()
{
    m_mouseBlocked = true;
}

// --- view interaction ---------------------------------------------------------

bool RenderEngine::mouseUsable() const
{
    // The mouse counts only when there is a current job that holds a frame, and while
    // blockGLWidgetMouse has not been called since the last allowGLWidgetMouse.
    const pRenderJob job = m_service.currentJob();
    return job && job->frame && !m_mouseBlocked;
}

int RenderEngine::renderMode() const
{
    const pRenderJob job = m_service.currentJob();
    // With no current job the mode reads as RENDER_RAW, which none of the mouse handlers act on.
    return job ? job->config.render_mode : RenderConfig::RENDER_RAW;
}

void RenderEngine::mousePressEvent(QMouseEvent* event)
{
    const pRenderJob current = m_service.currentJob();
    if (!mouseUsable())
        return;
    // Coordinates are clamped at 0, so a position past the left or top edge stays non-negative.
    const QPoint pos(std::max(0, event->x()), std::max(0, event->y()));
    // Holds every button still down; handleStereo180MousePress reads it to tell left from right.
    m_pressedButtons = static_cast<int>(event->buttons());
    qDebug("%d, %d", event->x(), event->y());
    // Only a left press moves the anchor that drags and the 180 pan are measured from.
    if (event->button() == Qt::LeftButton)
        m_pressPoint = pos;
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(" mouse_click_x: %d, mouse_click_y: %d\n", pos.x(),
                                                             pos.y());
    // In 180 refocus mode a press picks a depth. In 360 mode a left press seeds the sphere drag
    // with the job's current roll, pitch and yaw.
    if (renderMode() == RenderConfig::RENDER_180 && current->config.refocus_pick)
        handleStereo180MousePress(pos, event->button());
    if (renderMode() == RenderConfig::RENDER_360 && event->button() == Qt::LeftButton) {
        const RenderConfig::ViewAngles view = current->config.viewAnglesRadians();
        m_sphereDrag.begin(pos, view.roll, view.pitch, view.yaw);
    }
}

void RenderEngine::mouseMoveEvent(QMouseEvent* event)
{
    const pRenderJob current = m_service.currentJob();
    if (!mouseUsable())
        return;
    const QPoint pos(std::max(0, event->x()), std::max(0, event->y()));
    m_pressedButtons = static_cast<int>(event->buttons());
    // A move back onto the press point does nothing, so a click without motion changes no angle.
    if (pos == m_pressPoint)
        return;
    const bool leftOnly = event->buttons() == Qt::LeftButton;
    const RenderConfig& c = current->config;
    if (renderMode() == RenderConfig::RENDER_360 && leftOnly) {
        if (c.vr_view) {
            const float dx = static_cast<float>(pos.x() - m_pressPoint.x());
            const float dy = static_cast<float>(pos.y() - m_pressPoint.y());
            // Offsets are taken from the press point and applied to the bases saved on the last
            // release. Dragging 50 pixels right lowers yaw by 10 from its base, and pitch is kept
            // within ±89.5.
            m_vrYaw = m_vrBaseYaw - dx / 5;
            m_vrPitch = std::clamp(m_vrBasePitch + dy / 5, -89.5, 89.5);
            emit VRDisplayDragged(m_vrPitch, m_vrYaw);
        } else {
            double roll = 0, pitch = 0, yaw = 0;
            // The non-VR sphere drag derives all three angles from the widget size and the anchor
            // set at press.
            m_sphereDrag.drag(pos, size(), roll, pitch, yaw);
            emit mainViewDragged(roll, pitch, yaw);
        }
    } else if (renderMode() == RenderConfig::RENDER_180 && leftOnly) {
        if (c.refocus_pick) {
            // With refocus pick on, dragging keeps picking a depth at each new point.
            handleStereo180MousePress(pos, event->button());
        } else {
            double h = 0, v = 0;
            getStereo180PitchYaw(pos, h, v);
            emit mainViewDragged180(h, v);
        }
    }
}

void RenderEngine::getStereo180PitchYaw(QPoint mouse_pos, double& pitch, double& yaw)
{
    const pRenderJob current = m_service.currentJob();
    const double dx = mouse_pos.x() - m_pressPoint.x();
    const double dy = mouse_pos.y() - m_pressPoint.y();
    // Five pixels make one degree: a 100-pixel drag to the right adds 20 to the horizontal base,
    // and dragging up raises the vertical value.
    double h = m_baseHorizontal180 + dx / 5.0;
    double v = m_baseVertical180 - dy / 5.0;
    const bool cylindrical = current && current->config.projection == static_cast<int>(tarsin::Output180::Cylindrical);
    // Each axis is clamped to the limit, then the pair is scaled onto a circle of that radius.
    // With a limit of 45, h = v = 45 has length 63.6 and becomes about 31.8 each.
    const double limit = cylindrical ? 35 : 45;
    h = std::clamp(h, -limit, limit);
    v = std::clamp(v, -limit, limit);
    const double length = std::sqrt(h * h + v * v);
    if (length > limit) {
        h *= limit / length;
        v *= limit / length;
    }
    // Stored so that mouseReleaseEvent can make them the next base.
    m_horizontal180 = h;
    m_vertical180 = v;
    // The horizontal value leaves as `pitch` and the vertical as `yaw`, both in radians.
    pitch = radians(h);
    yaw = radians(v);
}

void RenderEngine::mouseReleaseEvent(QMouseEvent* event)
{
    const pRenderJob current = m_service.currentJob();
    if (!mouseUsable())
        return;
    m_pressedButtons = static_cast<int>(event->buttons());
    const RenderConfig& c = current->config;
    // A release commits the current angles as the base for the next drag: VR pitch and yaw on a
    // 360 left release, and horizontal and vertical offsets on a 180 left release.
    if (renderMode() == RenderConfig::RENDER_360 && event->button() == Qt::LeftButton && c.vr_view) {
        m_vrBasePitch = m_vrPitch;
        m_vrBaseYaw = m_vrYaw;
    } else if (renderMode() == RenderConfig::RENDER_180 && c.refocus_pick) {
        // In refocus mode a right release sends -1 with the last flag true; other buttons do
        // nothing here.
        if (event->button() == Qt::RightButton)
            emit updateRefocusTarget(current->frame->sourceIndex, -1.0f, true);
    } else if (renderMode() == RenderConfig::RENDER_180 && event->button() == Qt::LeftButton) {
        m_baseHorizontal180 = m_horizontal180;
        m_baseVertical180 = m_vertical180;
        emit mouseReleased180();
    }
}

void RenderEngine::mouseDoubleClickEvent(QMouseEvent* event)
{
    const pRenderJob current = m_service.currentJob();
    if (!mouseUsable() || event->button() != Qt::LeftButton)
        return;
    const RenderConfig& c = current->config;
    // A double-click resets either the 180 pan and zoom, or the VR angles together with a field of
    // view of 0.75, and emits the reset values.
    if (renderMode() == RenderConfig::RENDER_180 && !c.refocus_pick) {
        m_horizontal180 = m_vertical180 = m_baseHorizontal180 = m_baseVertical180 = 0;
        m_fovOffset180 = 0;
        emit mainViewDragged180(0, 0);
        emit fovChanged180(0);
    } else if (renderMode() == RenderConfig::RENDER_360 && c.vr_view) {
        m_vrPitch = m_vrYaw = m_vrBasePitch = m_vrBaseYaw = 0;
        m_vrFov = 0.75;
        emit VRDisplayDragged(0, 0);
        emit fovChangedVRDisplay(0.75);
    }
}

void RenderEngine::wheelEvent(QWheelEvent* event)
{
    const pRenderJob current = m_service.currentJob();
    if (!mouseUsable())
        return;
    const int d = event->angleDelta().y();
    const RenderConfig& c = current->config;
    if (renderMode() == RenderConfig::RENDER_180 && !c.refocus_pick) {
        // Integer division: one wheel step of 120 adds 2 to the offset, which stays within -15 and
        // 30.
        m_fovOffset180 = std::clamp(m_fovOffset180 + d / 50, -15.0, 30.0);
        if (c.projection == static_cast<int>(tarsin::Output180::Rectilinear) && c.aspect_ratio > 0) {
            // For rectilinear output the offset is raised so that (offset - 45) times the aspect
            // ratio is not below -60. With aspect 2, an offset of 0 gives -90, which is limited to
            // -60, so the offset becomes 15; with aspect 1 it stays 0.
            const double t = std::max((m_fovOffset180 - 45) * c.aspect_ratio, -60.0);
            m_fovOffset180 = t / c.aspect_ratio + 45;
        }
        emit fovChanged180(m_fovOffset180);
    } else if (renderMode() == RenderConfig::RENDER_360 && c.vr_view) {
        // One wheel step of 120 changes the VR field of view by 0.06, within 0.55 and 1.0.
        m_vrFov = std::clamp(m_vrFov + d / 2000.0, 0.55, 1.0);
        emit fovChangedVRDisplay(m_vrFov);
    }
}

float RenderEngine::getTargetDisp(QPoint press_pos)
{
    const pRenderJob current = m_service.currentJob();
    // -1 means there is no depth: either no job or an empty disparity map.
    if (!current || !current->disparity.data || current->disparity.empty())
        return -1.0f;
    const cv::Mat& map = current->disparity;
    double u = static_cast<double>(press_pos.x()) / std::max(1, width());
    const int eye = current->config.display_eye;
    // Eye 0 maps the click into the map's left half and eye 1 into its right half; other values
    // use the full width. A click at mid-width therefore reads at 0.25, 0.75 or 0.5 of the map's
    // width.
    if (eye == 0)
        u *= 0.5;
    else if (eye == 1)
        u = (u + 1) * 0.5;
    const double v = static_cast<double>(press_pos.y()) / std::max(1, height());
    // Points dragged past the view's edge stay on the map's last row or column.
    const int row = std::clamp(static_cast<int>(map.rows * v), 0, map.rows - 1);
    const int col = std::clamp(static_cast<int>(map.cols * u), 0, map.cols - 1);
    // The map is read as single floats, so it must hold one float channel.
    const float value = map.at<float>(row, col);
    qDebug("disp at (%f %f) = (%d %d) %f", u, v, col, row, value);
    return value;
}

void RenderEngine::handleStereo180MousePress(QPoint press_pos, Qt::MouseButton mouse_button)
{
    const pRenderJob current = m_service.currentJob();
    if (!current || !current->frame)
        return;
    // While the right button is held, sending -1 cancels any pick. If the left button is held the
    // point is stored; an event for the right button without a held left button stops here.
    if (m_pressedButtons & Qt::RightButton) {
        emit updateRefocusTarget(current->frame->sourceIndex, -1.0f, false);
        return;
    }
    if (m_pressedButtons & Qt::LeftButton)
        m_refocusPoint = press_pos;
    else if (mouse_button == Qt::RightButton)
        return;
    // With no depth yet, the last rendered job is queued again with depth and refocus turned on.
    // The pick then waits in m_refocusPending until depthCalcStopped finishes it from
    // m_refocusPoint.
    if (current->disparity.empty()) {
        LOG(INFO) << "No Depth!";
        const pRenderJob last = m_service.lastRenderedJob();
        if (last && worker()) {
            last->config.refocus_apply = true;
            last->config.depth_on = true;
            worker()->appendJob(last);
        }
        m_refocusPending = true;
        return;
    }
    const float d = getTargetDisp(m_refocusPoint);
    emit updateRefocusTarget(current->frame->sourceIndex, d, false);
}

void RenderEngine::depthCalcStopped()
{
    // Does nothing unless a pick is waiting for depth.
    if (!m_refocusPending || !worker())
        return;
    // The worker may have finished the frame already: then the job whose
    // depth was computed is the last one it handed back.
    if (const pRenderJob rendering = worker()->currentJob())
        m_service.setCurrentJob(rendering);
    const pRenderJob current = m_service.currentJob();
    if (!current || !current->frame)
        return;
    // Uses the same lookup as a direct pick, so -1 is sent if the map is still empty; the pending
    // flag is cleared either way.
    const float d = getTargetDisp(m_refocusPoint);
    emit updateRefocusTarget(current->frame->sourceIndex, d, false);
    m_refocusPending = false;
    LOG(INFO) << "Re-emit refocus job! target_disp = " << d << "pos: " << m_refocusPoint.x() << " "
              << m_refocusPoint.y();
}
