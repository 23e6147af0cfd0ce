/*
 * Shows the latest output frame buffer in a GL view and passes output, stitching and encoding
 * requests straight to the owned WriterService, whose signals the constructor re-emits as the
 * widget's own. initializeGL sets up the display engine and only then starts the service's worker,
 * so worker() stays null until the view is first initialized. outputBufferUpdated stores a buffer
 * and arms painting, clearWriterColor disarms it, and paintGL draws the stored buffer only while
 * armed. The m_cleared flag they share starts true, so nothing is drawn before a buffer arrives
 * while a worker runs.
 */
#include "views/WriterWidget.h"

#include "ShapeEngine/DisplayEngines.h"

#include <QScreen>

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace {

// Background of every paint; paintGL sets it again before each clear.
constexpr float kClearR = 0.16470589f, kClearG = 0.16862746f, kClearB = 0.16862746f;

}  // namespace

WriterWidget::WriterWidget(QWidget* parent) : QOpenGLWidget(parent), Engine("writer widget")
{
    connect(&m_service, &WriterService::serviceError, this, &WriterWidget::serviceError);
    connect(&m_service, &WriterService::readyToStitch, this, &WriterWidget::readyToStitch);
    connect(&m_service, &WriterService::stitchingStopped, this, &WriterWidget::stitchingStopped);
    connect(&m_service, &WriterService::stitchingUpdated, this, &WriterWidget::stitchingUpdated);
}

WriterWidget::~WriterWidget()
{
    // Sent first, while the service and every other member still exist.
    emit finished();
    // The display pass's buffers belong to this widget's context.
    makeCurrent();
    m_displayEngine.reset();
    doneCurrent();
}

void WriterWidget::prepareOutput(OutputInfo output_info)
{
    m_service.prepareOutput(output_info);
}

void WriterWidget::cancelStitching()
{
    m_service.cancelStitching();
}

void WriterWidget::finishStitching()
{
    m_service.finishStitching();
}

void WriterWidget::writeFrame(QSharedPointer<RenderJob> job)
{
    m_service.writeFrame(job);
}

void WriterWidget::encodeAudio(QSharedPointer<RenderJob> job)
{
    m_service.encodeAudio(job);
}

void WriterWidget::updateOutputResolution(int width, int height)
{
    m_service.updateOutputResolution(width, height);
}

void WriterWidget::initializeGL()
{
    LOG(INFO) << "Initialize WriterWidget!";
    initializeEngineFunctions();
    m_gl.glClearColor(kClearR, kClearG, kClearB, 1);
    m_displayEngine.reset(new RawEngine("writer widget"));
    m_displayEngine->initGeometry(this, true);
    // The worker starts only once the display engine exists; until this first call worker() is
    // null, which holds back outputBufferUpdated and clearWriterColor.
    m_service.startWorker();
}

int WriterWidget::devicePixelScale() const
{
    const QScreen* shown = screen();
    const double dpi = shown ? shown->logicalDotsPerInchX() : m_baseDpi;
    // Whole-number ratio of the screen's DPI to 96, never below 1: 192 gives 2, 144 gives 1.5
    // rounded to 2, 120 gives 1, and no screen gives 1.
    return std::max(1, static_cast<int>(std::lround(dpi / m_baseDpi)));
}

void WriterWidget::paintGL()
{
    m_gl.glClearColor(kClearR, kClearG, kClearB, 1);
    m_gl.glClear(GL_COLOR_BUFFER_BIT);
    // Every paint clears; the picture is drawn only when a buffer exists and clearWriterColor has
    // not blanked the view since the last buffer.
    if (!m_frameBuffer.fbo || m_cleared)
        return;
    bindFboTexture(m_frameBuffer);
    // QOpenGLWidget paints into its own framebuffer rather than 0, so drawing must target
    // defaultFramebufferObject().
    m_gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    const int s = devicePixelScale();
    m_gl.glViewport(0, 0, width() * s, height() * s);
    m_displayEngine->draw();
}

void WriterWidget::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    const int s = devicePixelScale();
    emit outputViewResized(size() * s);
}

void WriterWidget::outputBufferUpdated(FrameBuffer buffer)
{
    m_frameBuffer = buffer;
    // Without a worker the buffer is kept but the view stays blank.
    if (worker())
        m_cleared = false;
    const QSize size = outputInfo().outputSize;
    // The ratio comes from the service's output size, not from the buffer's own size.
    emit WriterOutputResized(double(size.width()) / size.height());
    LOG(INFO) << "outputBufferUpdated";
    update();
    LOG(INFO) << "outputBufferUpdated update()";
}

void WriterWidget::clearWriterColor()
{
    if (!worker())
        return;
    m_cleared = true;
    update();
}
