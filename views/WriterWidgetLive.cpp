/*
 * Shows the rendered output buffer of the live writer in a GL view. Every request slot is
 * forwarded to a WriterServiceLive that the widget creates as its Qt child, and that service's
 * signals are re-emitted unchanged. No worker is started here, and painting is skipped entirely
 * while the service reports a stream. outputBufferUpdated keeps the latest buffer and announces
 * its aspect ratio only when it changes.
 */
#include "views/WriterWidgetLive.h"

#include "ShapeEngine/DisplayEngines.h"

namespace {

constexpr float kClearR = 0.16470589f, kClearG = 0.16862746f, kClearB = 0.16862746f;

double aspectOf(const FrameBuffer& buffer)
{
    // 0 when there is no framebuffer or its height is 0; a 1920 x 1080 buffer gives about 1.778.
    return buffer.fbo && buffer.size.height() > 0 ? double(buffer.size.width()) / buffer.size.height() : 0.0;
}

}  // namespace

WriterWidgetLive::WriterWidgetLive(QWidget* parent)
    : QOpenGLWidget(parent), Engine("writer widget"), m_service(new WriterServiceLive(this))
{
    connect(m_service, &WriterServiceLive::serviceError, this, &WriterWidgetLive::serviceError);
    connect(m_service, &WriterServiceLive::readyToStitch, this, &WriterWidgetLive::readyToStitch);
    connect(m_service, &WriterServiceLive::stitchingStopped, this, &WriterWidgetLive::stitchingStopped);
    connect(m_service, &WriterServiceLive::stitchCancelling, this, &WriterWidgetLive::stitchCancelling);
    connect(m_service, &WriterServiceLive::cancelReaderStitching, this, &WriterWidgetLive::cancelReaderStitching);
    connect(m_service, &WriterServiceLive::stitchingUpdated, this, &WriterWidgetLive::stitchingUpdated);
    connect(m_service, &WriterServiceLive::encodingVuiUpdated, this, &WriterWidgetLive::encodingVuiUpdated);
}

WriterWidgetLive::~WriterWidgetLive()
{
    emit finished();
    // The display engine's buffers belong to this widget's context.
    makeCurrent();
    m_display.reset();
    doneCurrent();
}

void WriterWidgetLive::initializeGL()
{
    initializeEngineFunctions();
    m_gl.glClearColor(kClearR, kClearG, kClearB, 1.0f);
    m_display.reset(new RawEngine("writer widget"));
    // Created here because its buffers belong to this widget's context, which Qt makes current for
    // initializeGL.
    m_display->initGeometry(this, false);
}

void WriterWidgetLive::paintGL()
{
    // A stream has no picture of its own to show.
    if (m_service->isStream())
        return;
    m_gl.glClearColor(kClearR, kClearG, kClearB, 1.0f);
    m_gl.glClear(GL_COLOR_BUFFER_BIT);
    // Before initializeGL, or when the buffer's texture cannot be bound, only the background
    // shows.
    if (!m_display || !bindFboTexture(m_outputBuffer))
        return;
    m_gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    m_gl.glViewport(0, 0, width(), height());
    m_display->draw();
}

void WriterWidgetLive::outputBufferUpdated(FrameBuffer buffer)
{
    const double previous = aspectOf(m_outputBuffer);
    m_outputBuffer = buffer;
    const double ratio = aspectOf(m_outputBuffer);
    // Repeated buffers of one size emit nothing. The first buffer after none emits its ratio, and
    // a buffer without a framebuffer emits 0.
    if (ratio != previous)
        emit WriterOutputResized(ratio);
    update();
}

void WriterWidgetLive::prepareOutput(OutputInfo output_info)
{
    m_service->prepareOutput(output_info);
}

void WriterWidgetLive::cancelStitching()
{
    m_service->cancelStitching();
}

void WriterWidgetLive::stitchingToCancel()
{
    m_service->stitchingToCancel();
}

void WriterWidgetLive::writeFrame(QSharedPointer<RenderJob> job)
{
    m_service->writeFrame(job);
}

void WriterWidgetLive::encodeAudio(QSharedPointer<RenderJob> job)
{
    m_service->encodeAudio(job);
}

void WriterWidgetLive::serviceError_proxy(ServiceName service_name, int error_code, QString error_msg)
{
    m_service->serviceError_proxy(service_name, error_code, error_msg);
}
