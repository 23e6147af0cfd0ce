// The window's connections to the services and the handshake of work modes
// with them.

#include "editor/OrvicaStudio.h"

#include "app/SourceReader.h"
#include "editor/EditorPipeline.h"
#include "views/RenderEngine.h"
#include "views/WriterWidget.h"
#include "widgets/AspectRatioSingleItemLayout.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/PromptWindow.h"

#include <QFileInfo>

#include <glog/logging.h>

// Creates the render engine and the writer widget when they are missing, builds the editor
// pipeline from their services, and wires the window's signals to the services and back. Jobs,
// settings and cancellations go out to the reader, the engine and the writer. Errors, readiness,
// progress and stop reports come back to the window's slots. readyToStitch and
// continuousPreviewStopped hold off until every service involved has reached the expected work
// mode, and the window's own mode changes only after that. sourceReader reaches the reader through
// m_pipeline, so it needs setupServices to have run first.
void OrvicaStudio::setupServices()
{
    if (!m_renderEngine)
        m_renderEngine = new RenderEngine(this);
    if (!m_writerWidget)
        m_writerWidget = new WriterWidget(this);
    // The pipeline is built on the engine's and the writer's services, and the reader is taken
    // from it below.
    m_pipeline = std::make_unique<EditorPipeline>(m_renderEngine->service(), m_writerWidget->service());

    // The window's own connections: its jobs and settings going out, the
    // reports it shows coming back.
    SourceReader* reader = m_pipeline->reader();
    RenderEngine* engine = m_renderEngine;
    WriterWidget* writer = m_writerWidget;
    connect(reader, &SourceReader::serviceError, this, &OrvicaStudio::serviceError);
    connect(engine, &RenderEngine::serviceError, this, &OrvicaStudio::serviceError);
    connect(writer, &WriterWidget::serviceError, this, &OrvicaStudio::serviceError);
    connect(this, &OrvicaStudio::sourceFileAdded, reader, &SourceReader::sourceFileAdded);
    connect(reader, &SourceReader::saveMetadata, this, &OrvicaStudio::saveMetadata);
    connect(reader, &SourceReader::fileOpenSuccess, this, &OrvicaStudio::fileOpenSuccess);
    connect(reader, &SourceReader::fileNonOrvica, this, &OrvicaStudio::fileNonOrvica);
    connect(reader, &SourceReader::fileOpenWarning, this, &OrvicaStudio::fileOpenWarning);
    connect(reader, &SourceReader::fileOpenFailure, this, &OrvicaStudio::fileOpenFailure);
    connect(this, &OrvicaStudio::startContinuousPreview, reader, &SourceReader::startContinuousPreview);
    connect(this, &OrvicaStudio::previewAt, reader, &SourceReader::previewAt);
    connect(this, &OrvicaStudio::previewFrame, engine, &RenderEngine::previewFrame);
    connect(engine, &RenderEngine::previewUpdated, this, &OrvicaStudio::previewUpdated);
    connect(engine, &RenderEngine::outputPreviewStale, this, &OrvicaStudio::outputPreviewStale);
    connect(engine, &RenderEngine::updateSeekBarPosition, this, &OrvicaStudio::updateSeekBarPosition);
    connect(engine, &RenderEngine::updateRefocusTarget, this, &OrvicaStudio::updateRefocusTarget);
    connect(this, &OrvicaStudio::updateOutputResolution, writer, &WriterWidget::updateOutputResolution);
    connect(this, &OrvicaStudio::prepareToStitch, reader, &SourceReader::prepareToStitch);
    connect(writer, &WriterWidget::readyToStitch, this, &OrvicaStudio::readyToStitch);
    connect(this, &OrvicaStudio::startStitching, reader, &SourceReader::startStitching);
    connect(this, &OrvicaStudio::cancelStitching, reader, &SourceReader::cancelStitching);
    // One cancel reaches all three services, and each of them reports stitchingStopped back
    // through the connections further down.
    connect(this, &OrvicaStudio::cancelStitching, engine, &RenderEngine::cancelStitching);
    connect(this, &OrvicaStudio::cancelStitching, writer, &WriterWidget::cancelStitching);
    connect(this, &OrvicaStudio::cancelContinuousPreview, reader, &SourceReader::cancelContinuousPreview);
    connect(this, &OrvicaStudio::changeContinuousPreviewSettings, reader,
            &SourceReader::changeContinuousPreviewSettings);
    connect(this, &OrvicaStudio::cancelContinuousPreview, engine, &RenderEngine::cancelContinuousPreview);
    connect(this, &OrvicaStudio::changeContinuousPreviewState, engine, &RenderEngine::changeContinuousPreviewState);
    connect(writer, &WriterWidget::stitchingUpdated, this, &OrvicaStudio::stitchingUpdated);
    // The writer's back-pressure pauses the render engine while it lags.
    connect(&writer->service(), &WriterService::writerJobQueueTooMuch, this, &OrvicaStudio::writerJobQueueTooMuch);
    connect(this, &OrvicaStudio::renderEngineStop, engine, &RenderEngine::renderEngineStop);
    connect(engine, &RenderEngine::stitchingStopped, this, &OrvicaStudio::stitchingStopped);
    connect(writer, &WriterWidget::stitchingStopped, this, &OrvicaStudio::stitchingStopped);
    connect(reader, &SourceReader::stitchingStopped, this, &OrvicaStudio::stitchingStopped);
    connect(engine, &RenderEngine::continuousPreviewStopped, this, &OrvicaStudio::continuousPreviewStopped);
    connect(reader, &SourceReader::continuousPreviewStopped, this, &OrvicaStudio::continuousPreviewStopped);
    connect(engine, &RenderEngine::outputBufferUpdated, writer, &WriterWidget::outputBufferUpdated);
    connect(engine, &RenderEngine::RenderOutputResized, this, &OrvicaStudio::RenderOutputResized);
    connect(writer, &WriterWidget::WriterOutputResized, this, &OrvicaStudio::WriterOutputResized);
    // The writer's output view size goes directly to the engine's render service and bypasses the
    // window.
    connect(writer, &WriterWidget::outputViewResized, &engine->service(), &RenderService::setOutputViewSize);
    connect(engine, &RenderEngine::mainViewDragged180, this, &OrvicaStudio::mainViewDragged180);
    connect(engine, &RenderEngine::mainViewDragged, this, &OrvicaStudio::mainViewDragged);
    connect(engine, &RenderEngine::VRDisplayDragged, this, &OrvicaStudio::VRDisplayDragged);
    connect(engine, &RenderEngine::updateMainViewAngle, this, &OrvicaStudio::updateMainViewAngle);
    connect(engine, &RenderEngine::fovChanged180, this, &OrvicaStudio::fovChanged180);
    connect(engine, &RenderEngine::fovChangedVRDisplay, this, &OrvicaStudio::fovChangedVRDisplay);
    connect(engine, &RenderEngine::mouseReleased180, this, &OrvicaStudio::mouseReleased180);
    connect(this, &OrvicaStudio::allowGLWidgetMouse, engine, &RenderEngine::allowGLWidgetMouse);
    connect(this, &OrvicaStudio::blockGLWidgetMouse, engine, &RenderEngine::blockGLWidgetMouse);
    connect(this, &OrvicaStudio::clearGLColor, engine, &RenderEngine::clearGLColor);
    connect(this, &OrvicaStudio::clearWriterColor, writer, &WriterWidget::clearWriterColor);
}

SourceReader* OrvicaStudio::sourceReader() const
{
    // m_pipeline must already have been created by setupServices.
    return m_pipeline->reader();
}

void OrvicaStudio::logWorkModeChange(WorkMode mode)
{
    // The mode is only stored in m_state.
    m_state.changeWorkMode(mode);
}

void OrvicaStudio::serviceError(ServiceName service_name, QString error_msg)
{
    Q_UNUSED(service_name);
    LOG(WARNING) << "service error: " << toGb18030String(error_msg);
    const WorkMode mode = m_state.workMode();
    // In a batch the message names the row it belongs to: the services know
    // only their own file, and the user must find which one failed.
    if ((mode == State::PREPARE_TO_STITCH || mode == State::STITCHING) && batchRunning() &&
        m_renderList.contains(m_stitchRow)) {
        // For example, a failure on row index 2 named clip reads "Row 3 (clip): …".
        error_msg = tr("Row %1 (%2): %3")
                        .arg(m_stitchRow + 1)
                        .arg(m_renderList.items.at(m_stitchRow).output.baseName, error_msg);
    }
    // A failure of a running export ends its run in the failed state, not
    // as "Completed" (the services stop and report stitchingStopped).
    if (mode == State::PREPARE_TO_STITCH || mode == State::STITCHING) {
        // Only the first error of a run is kept.
        if (m_runError.isEmpty())
            m_runError = error_msg;
    }
    // An error while stitching is only recorded. An error during preparation is shown, and the
    // whole run is cancelled.
    if (mode != State::PREPARE_TO_STITCH)
        return;
    LOG(WARNING) << "prepare to stitch failed";
    showPrompt(PromptText, error_msg);
    emit cancelStitching();
}

void OrvicaStudio::readyToStitch(ServiceName service_name)
{
    if (!m_renderList.contains(m_stitchRow))
        return;
    if (service_name == ServiceName::SOURCE_READER)
        LOG(INFO) << "source reader ready to stitch";
    else if (service_name == ServiceName::RENDER_ENGINE)
        LOG(INFO) << "render engine ready to stitch";
    // Each service reports separately, and stitching starts only once both the reader and the
    // writer are in PREPARE_TO_STITCH, so earlier reports return here.
    if (sourceReader()->workMode() != State::PREPARE_TO_STITCH ||
        m_writerWidget->service().workMode() != State::PREPARE_TO_STITCH) {
        LOG(INFO) << "wait on prepare to stitch";
        return;
    }
    LOG(INFO) << "ready to stitch";
    // Cancelled while it was prepared: nothing is written, the writer gives
    // the reserved name back.
    if (m_batchCanceled) {
        emit cancelStitching();
        return;
    }
    // The name the writer settled on, which may carry " (1)" when the
    // row's own name is taken in the output folder.
    const QString task = QFileInfo(m_writerWidget->outputInfo().filePath).fileName();
    // A batch shows the name in its batch dialog, and a single export shows it in the plain
    // progress dialog.
    if (batchRunning())
        m_batchProgressDialog->setTaskname(task);
    else
        m_progressDialog->setLabelText(task);
    startStitchingAt(m_stitchRow);
}

void OrvicaStudio::continuousPreviewStopped(ServiceName)
{
    if (!m_sources.contains(m_currentSourceIdx))
        return;
    // Each service reports its own stop. The window changes mode only after both the reader and
    // the engine are back in PREVIEW, and any earlier report returns here.
    if (sourceReader()->workMode() != State::PREVIEW || m_renderEngine->workMode() != State::PREVIEW)
        return;
    LOG(INFO) << "continuous preview stopped";
    // The play box is set without a blocker, so its slot sees playback as stopped.
    ui.checkBoxPlay->setChecked(false);
    logWorkModeChange(State::PREVIEW);
}

void OrvicaStudio::depthCalcStarted()
{
    m_depthToast.showCalculatingDepth();
    m_depthToast.show();
}

void OrvicaStudio::depthCalcStopped()
{
    m_depthToast.hide();
}

void OrvicaStudio::RenderOutputResized(double ratio)
{
    // An unchanged ratio does nothing. A new one resizes the layout, and the engine's geometry is
    // updated so that the layout takes the new size.
    if (!m_previewLayout || m_previewLayout->aspectRatio() == ratio)
        return;
    LOG(INFO) << "update render aspect ratio " << ratio;
    m_previewLayout->setAspectRatio(ratio);
    m_renderEngine->updateGeometry();
}

void OrvicaStudio::WriterOutputResized(double ratio)
{
    // The writer view follows the same rule as the render view above.
    if (!m_writerLayout || m_writerLayout->aspectRatio() == ratio)
        return;
    LOG(INFO) << "update writer aspect ratio " << ratio;
    m_writerLayout->setAspectRatio(ratio);
    m_writerWidget->updateGeometry();
}
