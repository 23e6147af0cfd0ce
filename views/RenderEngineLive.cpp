#include "views/RenderEngineLive.h"

#include "ShapeEngine/DisplayEngines.h"

#include <QGuiApplication>
#include <QScreen>

#include <glog/logging.h>

#include <cmath>

namespace {

constexpr float kClearR = 0.16470589f, kClearG = 0.16862746f, kClearB = 0.16862746f;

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
    connect(m_service, &RenderServiceLive::continuousPreviewStopped, this,
            &RenderEngineLive::continuousPreviewStopped);
    connect(m_service, &RenderServiceLive::writeFrame, this, &RenderEngineLive::writeFrame);
    connect(m_service, &RenderServiceLive::encodeAudio, this, &RenderEngineLive::encodeAudio);
    connect(m_service, &RenderServiceLive::outputBufferUpdated, this, &RenderEngineLive::outputBufferUpdated);
    connect(m_service, &RenderServiceLive::jobDisplayed, this, &RenderEngineLive::jobDisplayed);
}

RenderEngineLive::~RenderEngineLive()
{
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
    doneCurrent();
    m_service->startWorker(shared);
    makeCurrent();
}

void RenderEngineLive::resizeGL(int w, int h)
{
    qDebug("resizeGL() %d %d", w, h);
}

void RenderEngineLive::paintGL()
{
    glClearColor(kClearR, kClearG, kClearB, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RenderWorkerLive* worker = m_service->worker();
    if (!worker || !m_displayEngine)
        return;
    int source = -1;
    const FrameBuffer shown = worker->shownBuffer(&source);
    if (!shown.fbo || source == -1)
        return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shown.fbo->texture());
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    const qreal scale = devicePixelRatioF();
    glViewport(0, 0, int(width() * scale), int(height() * scale));
    m_displayEngine->draw();
}

void RenderEngineLive::previewFrame(QSharedPointer<RenderJob> render_job) { m_service->previewFrame(render_job); }

void RenderEngineLive::updateStitcher(tarsin::OrvicaMetadata metadata, int source_idx)
{
    m_service->updateStitcher(metadata, source_idx);
}

void RenderEngineLive::clearGLColor()
{
    m_service->clearDisplay();
    update();
}

void RenderEngineLive::jobDisplayed(QSharedPointer<RenderJob>, QSize display_sz)
{
    const double aspect = display_sz.height() > 0 ? double(display_sz.width()) / display_sz.height() : NAN;
    if (aspect != m_displayAspect || std::isnan(aspect)) {
        m_displayAspect = aspect;
        emit RenderOutputResized(aspect);
    } else {
        update();
    }
}

void RenderEngineLive::stitchFrame(QSharedPointer<RenderJob> render_job) { m_service->stitchFrame(render_job); }

void RenderEngineLive::cancelReaderStitching() { m_service->cancelReaderStitching(); }

void RenderEngineLive::cancelStitching() { m_service->cancelStitching(); }

void RenderEngineLive::cancelContinuousPreview(bool bVal) { m_service->cancelContinuousPreview(bVal); }

void RenderEngineLive::prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config,
                                       OutputInfo output_info)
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
