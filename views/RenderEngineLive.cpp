/*
 * Puts the live service's rendered pictures on screen and turns mouse input into view changes. The
 * constructor forwards the service's signals unchanged, and most slots pass calls straight to it.
 * Once the GL set-up has started the service's worker on this widget's shared context, paintGL
 * draws the worker's shown buffer through a RawEngine. Mouse and wheel handlers act only after a
 * picture has come back. The render mode and VR flag of that picture choose between a sphere drag
 * written into the worker, VR angles written into the worker, and 180° angles and field of view
 * reported by signal.
 */
#include "views/RenderEngineLive.h"

#include "ShapeEngine/DisplayEngines.h"
#include "base/PerFrameLog.h"
#include "base/angles.h"
#include "camera/rotation.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace {

// The clear colour, set once at start-up and again before every paint.
constexpr float kClearR = 0.16470589f, kClearG = 0.16862746f, kClearB = 0.16862746f;
// Rounds through float, so the 180° angles emitted in radians carry float precision.
double radians(double degrees)
{
    return float(tarsin::degreesToRadians(float(degrees)));
}

// A held drag can leave the widget and report negative coordinates; they are pinned to 0.
QPoint clamped(const QPoint& p)
{
    return QPoint(std::max(0, p.x()), std::max(0, p.y()));
}

}  // namespace

RenderEngineLive::RenderEngineLive(QWidget* parent) : QOpenGLWidget(parent), m_service(new RenderServiceLive(this))
{
    connect(m_service, &RenderServiceLive::serviceError, this, &RenderEngineLive::serviceError);
    connect(m_service, &RenderServiceLive::previewUpdated, this, &RenderEngineLive::previewUpdated);
    connect(m_service, &RenderServiceLive::previewAudioUpdated, this, &RenderEngineLive::previewAudioUpdated);
    connect(m_service, &RenderServiceLive::stitchingFinished, this, &RenderEngineLive::stitchingFinished);
    connect(m_service, &RenderServiceLive::stitcherUpdated, this, &RenderEngineLive::stitcherUpdated);
    connect(m_service, &RenderServiceLive::stitchingStopped, this, &RenderEngineLive::stitchingStopped);
    connect(m_service, &RenderServiceLive::stitchCancelling, this, &RenderEngineLive::stitchCancelling);
    connect(m_service, &RenderServiceLive::continuousPreviewStopped, this, &RenderEngineLive::continuousPreviewStopped);
    connect(m_service, &RenderServiceLive::writeFrame, this, &RenderEngineLive::writeFrame);
    connect(m_service, &RenderServiceLive::encodeAudio, this, &RenderEngineLive::encodeAudio);
    connect(m_service, &RenderServiceLive::outputBufferUpdated, this, &RenderEngineLive::outputBufferUpdated);
    connect(m_service, &RenderServiceLive::jobDisplayed, this, &RenderEngineLive::jobDisplayed);
}

RenderEngineLive::~RenderEngineLive()
{
    // The worker is stopped before this widget's context is made current to release the display
    // engine's GL resources.
    emit finished();
    // The worker's context shares this widget's: it goes first.
    m_service->stopWorker();
    makeCurrent();
    m_displayEngine.reset();
    doneCurrent();
}

void RenderEngineLive::initializeGL()
{
    initializeOpenGLFunctions();
    glClearColor(kClearR, kClearG, kClearB, 1);
    m_displayEngine.reset(new RawEngine("display"));
    m_displayEngine->initGeometry(this, true);
    QOpenGLContext* shared = context();
    // The widget's context is released while the service starts a worker that shares it, then made
    // current again for the rest of initializeGL.
    doneCurrent();
    if (!m_service->startWorker(shared))
        LOG(WARNING) << "no GL context for the render worker";
    makeCurrent();
}

void RenderEngineLive::resizeGL(int w, int h)
{
    // Only logs; paintGL sets the viewport from the current size on every paint.
    qDebug("resizeGL() %d %d", w, h);
}

void RenderEngineLive::paintGL()
{
    glClearColor(kClearR, kClearG, kClearB, 1);
    // The view is cleared even when there is nothing to draw, so an empty or cleared display shows
    // the clear colour.
    glClear(GL_COLOR_BUFFER_BIT);
    RenderWorkerLive* worker = m_service->worker();
    if (!worker || !m_displayEngine)
        return;
    int source = -1;
    const FrameBuffer shown = worker->shownBuffer(&source);
    // A buffer without an FBO, or with no source (-1), leaves only the clear colour.
    if (!shown.fbo || source == -1)
        return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shown.fbo->texture());
    // QOpenGLWidget renders into its own framebuffer object, not framebuffer 0.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    const qreal scale = devicePixelRatioF();
    // The viewport is in device pixels: an 800 x 400 widget at ratio 1.5 gives 1200 x 600.
    glViewport(0, 0, int(width() * scale), int(height() * scale));
    m_displayEngine->draw();
}

void RenderEngineLive::previewFrame(QSharedPointer<RenderJob> render_job)
{
    m_service->previewFrame(render_job);
}

void RenderEngineLive::updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx)
{
    m_service->updateStitcher(metadata, source_idx);
}

void RenderEngineLive::clearGLColor()
{
    m_service->clearDisplay();
    // Schedules a paintGL, so the cleared display is drawn.
    update();
}

void RenderEngineLive::jobDisplayed(QSharedPointer<RenderJob>, QSize display_sz)
{
    // A zero height gives NaN instead of a division by zero. 1920 x 960 gives 2.0, which matches
    // the initial aspect and only repaints; 1920 x 1080 gives about 1.78 and is reported.
    const double aspect = display_sz.height() > 0 ? double(display_sz.width()) / display_sz.height() : NAN;
    // NaN never equals the stored aspect, so it is always reported, and so is the next real aspect
    // after it.
    if (aspect != m_displayAspect || std::isnan(aspect)) {
        m_displayAspect = aspect;
        emit RenderOutputResized(aspect);
    } else {
        update();
    }
}

void RenderEngineLive::stitchFrame(QSharedPointer<RenderJob> render_job)
{
    m_service->stitchFrame(render_job);
}

void RenderEngineLive::cancelReaderStitching()
{
    m_service->cancelReaderStitching();
}

void RenderEngineLive::cancelStitching()
{
    m_service->cancelStitching();
}

void RenderEngineLive::cancelContinuousPreview(bool bVal)
{
    m_service->cancelContinuousPreview(bVal);
}

void RenderEngineLive::prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info)
{
    m_service->prepareToStitch(source_idx, render_config, output_info);
}

void RenderEngineLive::startStitching(int source_idx, QSharedPointer<RenderJob> render_config)
{
    m_service->startStitching(source_idx, render_config);
}

void RenderEngineLive::startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job)
{
    m_service->startContinuousPreview(source_idx, render_job);
}

// ---------------------------------------------------------------- mouse and wheel

void RenderEngineLive::allowGLWidgetMouse()
{
    m_mouseBlocked = false;
}

void RenderEngineLive::blockGLWidgetMouse()
{
    m_mouseBlocked = true;
}

bool RenderEngineLive::mouseUsable() const
{
    const pRenderJob shown = m_service->lastShownJob();
    // The worker check guards applyViewAngles and applyVrView, which dereference the worker
    // unconditionally.
    return shown && shown->frame && !m_mouseBlocked && m_service->worker();
}

const RenderConfig& RenderEngineLive::shownConfig() const
{
    // Valid only once mouseUsable has confirmed a last shown job.
    return m_service->lastShownJob()->config;
}

void RenderEngineLive::applyViewAngles()
{
    cv::Matx33d rotation;
    // The worker takes a double 3x3 matrix; the float rotation is converted into one.
    cv::Mat(tarsin::rotationFromRollPitchYaw(float(m_roll), float(m_pitch), float(m_yaw))).convertTo(rotation, CV_64F);
    m_service->worker()->setFrameRotation(rotation);
}

void RenderEngineLive::applyVrView()
{
    m_service->worker()->setVrView(float(m_vrPitch), float(m_vrYaw), float(m_vrFov));
}

void RenderEngineLive::mousePressEvent(QMouseEvent* event)
{
    if (!mouseUsable())
        return;
    qDebug("%d, %d", event->x(), event->y());
    const QPoint pos = clamped(event->pos());
    // The buttons are recorded for any press, but only a left press starts a drag.
    m_mouseButtons = int(event->buttons());
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPos = pos;
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(" mouse_click_x: %d, mouse_click_y: %d\n", pos.x(),
                                                             pos.y());
    if (shownConfig().render_mode == RenderConfig::RENDER_360)
        m_sphereDrag.begin(pos, m_roll, m_pitch, m_yaw);
}

void RenderEngineLive::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mouseUsable())
        return;
    m_mouseButtons = int(event->buttons());
    if (event->button() != Qt::LeftButton)
        return;
    const RenderConfig& c = shownConfig();
    if (c.render_mode == RenderConfig::RENDER_360 && c.vr_view) {
        // The current angles become the base, so the next drag continues from where this one
        // ended.
        m_vrPitchBase = m_vrPitch;
        m_vrYawBase = m_vrYaw;
    } else if (c.render_mode == RenderConfig::RENDER_180) {
        m_stereoHBase = m_stereoH;
        m_stereoVBase = m_stereoV;
    }
}

void RenderEngineLive::mouseMoveEvent(QMouseEvent* event)
{
    if (!mouseUsable())
        return;
    const QPoint pos = clamped(event->pos());
    if (pos == m_pressPos)
        return;
    m_mouseButtons = int(event->buttons());
    // The comparison is exact: left together with another button held does not drag.
    if (event->buttons() != Qt::LeftButton)
        return;
    const RenderConfig& c = shownConfig();
    if (c.render_mode == RenderConfig::RENDER_360 && !c.vr_view) {
        m_sphereDrag.drag(pos, size(), m_roll, m_pitch, m_yaw);
        applyViewAngles();
    } else if (c.render_mode == RenderConfig::RENDER_360) {
        // One pixel is a fifth of a degree, and dragging right lowers the yaw: 50 px right from
        // base 0 gives -10.
        m_vrYaw = m_vrYawBase - (pos.x() - m_pressPos.x()) / 5.0;
        m_vrPitch = vrPitchAfterDrag(m_vrPitchBase, pos.y() - m_pressPos.y());
        applyVrView();
    } else if (c.render_mode == RenderConfig::RENDER_180) {
        // For example, from base (0, 0) a 300 px drag right gives 60, which is clamped to 45 for a
        // non-cylindrical projection.
        stereoDragAngles(m_stereoHBase, m_stereoVBase, pos.x() - m_pressPos.x(), pos.y() - m_pressPos.y(), c.projection,
                         m_stereoH, m_stereoV);
        emit mainViewDragged180(radians(m_stereoH), radians(m_stereoV));
    }
}

void RenderEngineLive::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!mouseUsable())
        return;
    const RenderConfig& c = shownConfig();
    const bool left = event->button() == Qt::LeftButton;
    // A refocus pick keeps the 180° view, and that case falls through to the sphere reset below.
    if (c.render_mode == RenderConfig::RENDER_180 && left && !c.refocus_pick) {
        m_stereoH = m_stereoV = m_stereoHBase = m_stereoVBase = m_fovDiff180 = 0;
        emit mainViewDragged180(0, 0);
        emit fovChanged180(0);
    } else if (c.render_mode == RenderConfig::RENDER_360 && left && c.vr_view) {
        m_vrPitch = m_vrYaw = m_vrPitchBase = m_vrYawBase = 0;
        m_vrFov = 0.75;
        applyVrView();
    } else {
        m_roll = m_pitch = m_yaw = 0;
        m_service->worker()->setFrameRotation(cv::Matx33d::eye());
    }
}

void RenderEngineLive::wheelEvent(QWheelEvent* event)
{
    if (!mouseUsable())
        return;
    // One notch is 120: that is 2 degrees for the 180° offset (integer division by 50) and 0.06
    // for the VR field of view.
    const int delta = event->angleDelta().y();
    const RenderConfig& c = shownConfig();
    if (c.render_mode == RenderConfig::RENDER_180 && !c.refocus_pick) {
        m_fovDiff180 = stereoFovAfterWheel(m_fovDiff180, delta, c.projection, c.aspect_ratio);
        emit fovChanged180(m_fovDiff180);
    }
    // The render modes exclude each other, so at most one of the two branches applies.
    if (c.render_mode == RenderConfig::RENDER_360 && c.vr_view) {
        m_vrFov = vrFovAfterWheel(m_vrFov, delta);
        applyVrView();
    }
}
