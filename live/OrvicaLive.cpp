// The live window's skeleton: its services and their wiring, the jobs through
// which it drives them, and its handling of their reports and errors.

#include "live/OrvicaLive.h"

#include "app/LiveServiceError.h"
#include "app/PipelineWiring.h"
#include "app/RenderServiceLive.h"
#include "app/SourceReaderLive.h"
#include "app/WriterServiceLive.h"
#include "live/StreamSettings.h"
#include "platform/DeviceMonitor.h"
#include "views/RenderEngineLive.h"
#include "views/WriterWidgetLive.h"
#include "widgets/AspectRatioSingleItemLayout.h"
#include "widgets/PromptWindow.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <glog/logging.h>

#include <climits>

// setupServices runs before setupUi, so m_renderer already exists when it is placed into the
// form's preview layout below. The reader, renderer and writer are also wired to each other before
// any widget signal is connected.
OrvicaLive::OrvicaLive(QWidget* parent) : QMainWindow(parent)
{
    setupServices();
    ui.setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);
    ui.navigator_main->hide();
    ui.widget_live_angle360->hide();
    ui.widget_livepreviewbottom->hide();
    setStatusVisible(false);
    registerDeviceNotification();

    m_renderer->setMinimumSize(200, 100);
    m_renderer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // Holds the renderer at a width twice its height within the preview row.
    m_previewLayout = new AspectRatioSingleItemLayout();
    m_previewLayout->setAspectRatio(2.0);
    m_previewLayout->addWidget(m_renderer);
    ui.horizontalLayout_LivePreview->addLayout(m_previewLayout, 0);

    ui.comboBox_Mode->setEnabled(false);
    fillResolutionList(false);
    setComboItemSize(ui.comboBoxAudio);
    setComboItemSize(ui.comboBoxResolution);
    m_liveButtons = {ui.toolButton_livedefault, ui.toolButton_livewait, ui.toolButton_livestop,
                     ui.toolButton_livestopwait};
    // UI state 0 is the idle one that every stop and error returns to.
    // on_toolButton_livedefault_clicked sets 1, stitchingUpdated moves 1 to 2, and
    // on_toolButton_livestop_clicked sets 3.
    setUiState(0);

    connect(ui.rb_Connect, &QRadioButton::pressed, this, &OrvicaLive::reset_camera_info);
    connect(ui.comboBoxResolution, &QComboBox::currentTextChanged, this, &OrvicaLive::doSelectVideoResoutionIndex);
    connect(ui.comboBoxAudio, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &OrvicaLive::doSelectAudioItemIndex);
    connect(ui.horizontalSlider_voice, &QSlider::valueChanged, this, &OrvicaLive::AudioVolumeChange);
    connect(ui.checkBox_voice, &QCheckBox::clicked, this, &OrvicaLive::AudioVolumeResume);
    connect(ui.horizontalSlider_mic, &QSlider::valueChanged, this, &OrvicaLive::MicVolumeChange);
    connect(ui.checkBox_mic, &QCheckBox::clicked, this, &OrvicaLive::MicVolumeResume);
    connect(ui.toolButtonconnect_Refresh, &QToolButton::clicked, this, &OrvicaLive::restartReader);
    connect(ui.toolButton_AudioRefresh, &QToolButton::clicked, this, &OrvicaLive::restartReader);
    connect(ui.spinBoxBitrate, qOverload<int>(&QSpinBox::valueChanged), this, &OrvicaLive::setBitrate);
    connect(ui.radioButton_mode360, &QRadioButton::clicked, this, &OrvicaLive::mode360set);
    connect(ui.radioButton_mode180, &QRadioButton::clicked, this, &OrvicaLive::mode180set);
    connect(this, &OrvicaLive::stopScrolling, ui.label_loop, &QScrollLabel::stopScrolling);
    connect(ui.widget_live_angle360, &WidgetImageAngle::mouseclicked, this, &OrvicaLive::widget_live_angle360clicked);

    ui.stackedWidget_Bottom->setCurrentIndex(0);
    ui.stackedWidgetMain->setCurrentIndex(0);
    // Both modes start at 1, the value appendJob reads as 360° rendering. The resolution list is
    // filled again now that they are set.
    m_poseMode = m_renderMode = 1;
    fillResolutionList(false);

    // The timer is only created and connected here, not started; each start calls startReader once
    // after its delay.
    m_openRetryTimer = new QTimer(this);
    m_openRetryTimer->setSingleShot(true);
    connect(m_openRetryTimer, &QTimer::timeout, this, &OrvicaLive::startReader);

    UpdateOrvicaList();
}

OrvicaLive::~OrvicaLive()
{
    // The views first (their GL workers end with them), then the reader once
    // its thread has run out, so that no thread of live mode outlives it.
    delete m_writer;
    delete m_renderer;
    if (m_readerThread) {
        // The quit is invoked on the reader's own thread and waited for, so the reader stops its
        // work there first. Only then is the thread's event loop ended and joined, and the reader
        // and thread deleted.
        QMetaObject::invokeMethod(m_reader, &SourceReaderLive::quit, Qt::BlockingQueuedConnection);
        m_readerThread->quit();
        m_readerThread->wait();
        delete m_reader;
        delete m_readerThread;
    }
}

void OrvicaLive::setupServices()
{
    // Each service is created only when missing, but a new reader thread is made on every call.
    // The renderer and writer are children of the window.
    if (!m_reader)
        m_reader = new SourceReaderLive();
    if (!m_renderer) {
        m_renderer = new RenderEngineLive(this);
        m_renderer->setLiveMode(true);
    }
    if (!m_writer) {
        // The form has no place for the writer's view of the output: a stream
        // shows nothing there. It works unseen.
        m_writer = new WriterWidgetLive(this);
        m_writer->hide();
    }
    m_readerThread = new QThread();
    m_readerThread->setObjectName(QStringLiteral("SourceReaderLive"));
    m_reader->moveToThread(m_readerThread);
    // The thread also ends by itself when the reader reports finished.
    connect(m_reader, &SourceReaderLive::finished, m_readerThread, &QThread::quit);
    m_readerThread->start(QThread::InheritPriority);

    SourceReaderLive* s = m_reader;
    RenderEngineLive* r = m_renderer;
    WriterWidgetLive* w = m_writer;
    // Between the services themselves, as in the editor and orvica_export.
    wirePipeline(s, r->service(), w->service());
    connect(s, &SourceReaderLive::serviceError, this, &OrvicaLive::serviceError);
    connect(r, &RenderEngineLive::serviceError, this, &OrvicaLive::serviceError);
    connect(w, &WriterWidgetLive::serviceError, this, &OrvicaLive::serviceError);
    connect(this, &OrvicaLive::liveAdded, s, &SourceReaderLive::liveAdded);
    connect(s, &SourceReaderLive::fileOpenSuccess, this, &OrvicaLive::fileOpenSuccess);
    connect(s, &SourceReaderLive::fileOpenFailure, this, &OrvicaLive::fileOpenFailure);
    connect(this, &OrvicaLive::changeContinuousPreviewSettings, s, &SourceReaderLive::changeContinuousPreviewSettings);
    // The reader lives on its own thread, so its slots for these requests run queued there, while
    // the renderer receives them in the window's thread.
    connect(this, &OrvicaLive::startContinuousPreview, s, &SourceReaderLive::startContinuousPreview);
    connect(this, &OrvicaLive::startContinuousPreview, r, &RenderEngineLive::startContinuousPreview);
    connect(s, &SourceReaderLive::previewFrame, r, &RenderEngineLive::previewFrame);
    connect(r, &RenderEngineLive::previewUpdated, this, &OrvicaLive::previewUpdated);
    connect(r, &RenderEngineLive::previewAudioUpdated, this, &OrvicaLive::previewAudioUpdated);
    connect(r, &RenderEngineLive::updateRefocusTarget, this, &OrvicaLive::updateRefocusTarget);
    connect(s, &SourceReaderLive::AudioListenSetup, this, &OrvicaLive::AudioListenSetup);
    connect(this, &OrvicaLive::cancelContinuousPreview, s, &SourceReaderLive::cancelContinuousPreview);
    connect(this, &OrvicaLive::cancelContinuousPreview, r, &RenderEngineLive::cancelContinuousPreview);
    connect(r, &RenderEngineLive::continuousPreviewStopped, this, &OrvicaLive::continuousPreviewStopped);
    connect(s, &SourceReaderLive::continuousPreviewStopped, this, &OrvicaLive::continuousPreviewStopped);
    connect(this, &OrvicaLive::prepareToStitch, s, &SourceReaderLive::prepareToStitch);
    connect(this, &OrvicaLive::prepareToStitch, r, &RenderEngineLive::prepareToStitch);
    connect(w, &WriterWidgetLive::readyToStitch, this, &OrvicaLive::readyToStitch);
    connect(this, &OrvicaLive::startStitching, s, &SourceReaderLive::startStitching);
    connect(this, &OrvicaLive::startStitching, r, &RenderEngineLive::startStitching);
    connect(w, &WriterWidgetLive::stitchingUpdated, this, &OrvicaLive::stitchingUpdated);
    connect(w, &WriterWidgetLive::encodingVuiUpdated, this, &OrvicaLive::encodingVuiUpdated);
    connect(r, &RenderEngineLive::outputBufferUpdated, w, &WriterWidgetLive::outputBufferUpdated);
    connect(r, &RenderEngineLive::RenderOutputResized, this, &OrvicaLive::RenderOutputResized);
    connect(w, &WriterWidgetLive::WriterOutputResized, this, &OrvicaLive::WriterOutputResized);
    // The writer's cancel runs after the reader's and the renderer's.
    connect(this, &OrvicaLive::cancelStitching, w, &WriterWidgetLive::cancelStitching, Qt::QueuedConnection);
    connect(this, &OrvicaLive::cancelStitching, s, &SourceReaderLive::cancelStitching);
    connect(this, &OrvicaLive::cancelStitching, r, &RenderEngineLive::cancelStitching);
    // A renderer that finishes stitching on its own also sends the writer its cancel.
    connect(r, &RenderEngineLive::stitchingFinished, w, &WriterWidgetLive::cancelStitching);
    connect(r, &RenderEngineLive::stitchingStopped, this, &OrvicaLive::stitchingStopped);
    // Only the writer's stitchingStopped returns the window to idle (see stitchingStopped). Like
    // its cancel, it is delivered queued.
    connect(w, &WriterWidgetLive::stitchingStopped, this, &OrvicaLive::stitchingStopped, Qt::QueuedConnection);
    connect(s, &SourceReaderLive::stitchingStopped, this, &OrvicaLive::stitchingStopped);
    connect(w, &WriterWidgetLive::cancelReaderStitching, s, &SourceReaderLive::cancelReaderStitching);
    connect(w, &WriterWidgetLive::cancelReaderStitching, r, &RenderEngineLive::cancelReaderStitching);
    connect(w, &WriterWidgetLive::stitchCancelling, this, &OrvicaLive::stitchCancelling);
    connect(s, &SourceReaderLive::stitchCancelling, this, &OrvicaLive::stitchCancelling);
    connect(r, &RenderEngineLive::stitchCancelling, this, &OrvicaLive::stitchCancelling);
    connect(r, &RenderEngineLive::mainViewDragged180, this, &OrvicaLive::mainViewDragged180);
    connect(r, &RenderEngineLive::mainViewDragged, this, &OrvicaLive::mainViewDragged);
    connect(r, &RenderEngineLive::updateMainViewAngle, this, &OrvicaLive::updateMainViewAngle);
    connect(this, &OrvicaLive::setVolume, s, &SourceReaderLive::setVolume);
    // Told from the event loop, not from inside the camera probe.
    connect(s, &SourceReaderLive::calibrationUnreadable, this, &OrvicaLive::calibrationUnreadable,
            Qt::QueuedConnection);
}

void OrvicaLive::closeCameras()
{
    if (m_reader)
        m_reader->closeCameras();
}

// --- jobs

void OrvicaLive::appendJob(WorkMode type, int source_idx, float position)
{
    // An index outside m_sources is logged and dropped, and nothing is queued.
    if (!m_sources.contains(source_idx)) {
        LOG(WARNING) << "prepare stitching source #" << source_idx << " ignored";
        return;
    }
    RenderItemLive& item = m_sources.items[source_idx];
    if (position >= 0.0f && position <= 1.0f)
        item.position = position;
    RenderConfig& config = m_sources.configs[source_idx];
    // The output size comes from the row's output settings, and the renderer is set to the same
    // size before the job is built.
    config.output_width = item.output.outputSize.width();
    config.output_height = item.output.outputSize.height();
    m_renderer->setOutputSize(config.output_width, config.output_height);
    // A live job has no last frame, so its range runs from 0 to INT_MAX.
    config.start_frame = 0;
    config.end_frame = INT_MAX;
    config.decode_yuv = true;
    config.readback_i420 = true;
    config.output_kind = item.output.outputType;
    if (m_renderMode == 1) {
        config.render_mode = RenderConfig::RENDER_360;
    } else {
        config.render_mode = RenderConfig::RENDER_180;
        // In 180° mode the mode combo picks the layout: index 0 gives one eye, any other index
        // side by side. stereo_list_index gets the same value.
        const int layout = ui.comboBox_Mode->currentIndex() != 0 ? RenderConfig::SIDE_BY_SIDE : RenderConfig::LEFT_EYE;
        config.stereo_output = config.stereo_list_index = layout;
    }
    LOG(INFO) << "append job";
    // Jobs only queue here; dispatchPendingJob takes them out in order.
    m_pendingJobs.append(makeRenderJobWithRange(config, m_sources.sources.at(source_idx).metadata, config.start_frame,
                                                config.end_frame, type, false, false, false, false));
}

void OrvicaLive::takePendingJob()
{
    // With nothing pending, m_currentJob keeps the job it last held.
    if (const pRenderJob job = takeNextPendingJob(m_pendingJobs, m_jobMutex))
        m_currentJob = job;
}

void OrvicaLive::dispatchPendingJob(int source_idx)
{
    // While streaming, this returns before taking a job, so a job appended meanwhile stays queued.
    if (!m_sources.contains(source_idx) || m_state.workMode() == State::STITCHING)
        return;
    takePendingJob();
    if (!m_currentJob)
        return;
    switch (m_currentJob->work_mode) {
    case State::PREVIEW_CONTINUE:
        // Each case changes the window's work mode before the request goes out to the services.
        m_state.changeWorkMode(State::PREVIEW_CONTINUE);
        emit startContinuousPreview(source_idx, m_currentJob);
        break;
    case State::PREPARE_TO_STITCH:
        m_state.changeWorkMode(State::PREPARE_TO_STITCH);
        emit prepareToStitch(source_idx, m_currentJob, m_sources.items.at(source_idx).output);
        break;
    case State::STITCHING:
        m_state.changeWorkMode(State::STITCHING);
        emit startStitching(source_idx, m_currentJob);
        break;
    default:
        // The continuous preview runs all the time: single previews do nothing.
        break;
    }
}

void OrvicaLive::startStitchingAt(int source_idx)
{
    // A position of -1 leaves the row's preview position unchanged.
    appendJob(State::STITCHING, source_idx, -1);
    dispatchPendingJob(source_idx);
    // Resets the frame counter that stitchingUpdated uses to time the stream. The start clock is
    // taken after the request has been sent.
    m_frameCounter = 0;
    m_streamStartClock = std::chrono::steady_clock::now();
}

void OrvicaLive::stopRunningJob(bool restart)
{
    LOG(INFO) << "stop running job in " << workModeName(m_state.workMode());
    // Only a continuous preview or a stream is stopped; in any other mode nothing is emitted and
    // the mode stays.
    switch (m_state.workMode()) {
    case State::PREVIEW_CONTINUE:
        m_state.changeWorkMode(State::PREVIEW);
        emit cancelContinuousPreview(restart);
        break;
    case State::STITCHING:
        // The preview goes on: back to streaming's preparation until the
        // writer reports that it stopped.
        m_state.changeWorkMode(State::PREPARE_TO_STITCH);
        emit cancelStitching();
        break;
    default: break;
    }
}

void OrvicaLive::on_toolButton_livedefault_clicked()
{
    // A stream starts only from a running continuous preview with a chosen source, and only when
    // acceptLiveAddress agrees. It first goes through PREPARE_TO_STITCH, and readyToStitch starts
    // the stitching once the services report.
    if (m_currentSource < 0 || m_state.workMode() != State::PREVIEW_CONTINUE)
        return;
    if (!acceptLiveAddress())
        return;
    ui.label_loop->startScrolling();
    setUiState(1);
    appendJob(State::PREPARE_TO_STITCH, m_currentSource, -1);
    dispatchPendingJob(m_currentSource);
}

void OrvicaLive::on_toolButton_livestop_clicked()
{
    // The UI leaves state 3 only when stitchingStopped or serviceError sets it back to 0.
    setUiState(3);
    ui.label_loop->startScrolling();
    stopRunningJob(false);
}

// --- reports of the services

void OrvicaLive::readyToStitch(ServiceName service_name)
{
    if (!hasCurrentSource())
        return;
    if (service_name == ServiceName::SOURCE_READER)
        LOG(INFO) << "source reader ready to stitch";
    else if (service_name == ServiceName::RENDER_ENGINE)
        LOG(INFO) << "render engine ready to stitch";
    // Runs once per service report. The stream starts on the first report that finds both the
    // reader and the writer in PREPARE_TO_STITCH; the renderer's mode is not checked.
    if (m_reader->workMode() == State::PREPARE_TO_STITCH &&
        m_writer->service()->workMode() == State::PREPARE_TO_STITCH) {
        LOG(INFO) << "ready to stitch";
        startStitchingAt(m_currentSource);
    } else {
        LOG(INFO) << "wait on prepare to stitch";
    }
}

void OrvicaLive::stitchingUpdated(long start, long end, long cur)
{
    // Reports with an empty range or a frame before the start are ignored, as are any that come
    // outside streaming.
    if (start >= end || cur < start || m_state.workMode() != State::STITCHING)
        return;
    // The encoder's figures come for a stream only: a recording into a file
    // is live at its first written picture, so that it can be stopped.
    if (m_uiState == 1 && !m_writer->service()->isStream()) {
        emit stopScrolling();
        setUiState(2);
    }
    // The rate is logged every 30 frames from the time those 30 took. Example: 1000 ms gives 1000
    // / (1000 / 30) = 30 fps, and 1500 ms gives 20 fps.
    if (m_frameCounter == 0) {
        m_fpsTimer.start();
    } else if (m_frameCounter >= 30 && m_frameCounter % 30 == 0) {
        const qint64 ms = m_fpsTimer.restart();
        if (ms > 0)
            LOG(INFO) << "fps = " << 1000.0 / (ms / 30.0);
    }
    ++m_frameCounter;
}

void OrvicaLive::stitchCancelling(ServiceName service_name)
{
    if (!hasCurrentSource())
        return;
    LOG(INFO) << (service_name == ServiceName::WRITER ? "stitching cancalling " : "stitching cancelling");
}

void OrvicaLive::stitchingStopped(ServiceName service_name)
{
    if (!hasCurrentSource())
        return;
    // Only the writer's stop returns the window to idle, one second later. A stop from the reader
    // or renderer only logs and stops the scrolling label.
    if (service_name == ServiceName::WRITER) {
        // The output settles for a second before the next stream may start;
        // the window keeps running meanwhile.
        QTimer::singleShot(1000, this, [this] {
            // The mode is left untouched only when it is already PREVIEW and no source is left.
            // Otherwise it becomes PREVIEW_CONTINUE if a source remains, or PREVIEW if none does.
            LOG(INFO) << "stitching stopped";
            // The preview may have stopped meanwhile (the camera gone).
            if (m_state.workMode() != State::PREVIEW || hasCurrentSource())
                m_state.changeWorkMode(hasCurrentSource() ? State::PREVIEW_CONTINUE : State::PREVIEW);
            setStatusVisible(false);
            setUiState(0);
            emit stopScrolling();
        });
        return;
    }
    LOG(INFO) << "stitching interrupted";
    emit stopScrolling();
}

void OrvicaLive::continuousPreviewStopped(ServiceName service_name, bool bVal)
{
    // The display is cleared for every report, even when there is no current source.
    if (m_renderer) {
        m_renderer->clearDisplay();
        LOG(INFO) << "RenderEngineLiveClear";
    }
    if (!hasCurrentSource())
        return;
    // The renderer's report only logs. The reader's report, below, ends the live session: all
    // sources are dropped, there is no current source, and the mode becomes PREVIEW.
    if (service_name == ServiceName::RENDER_ENGINE) {
        LOG(INFO) << "continuous preview render stopped";
        return;
    }
    LOG(INFO) << "continuous preview source stopped";
    m_sources.clear();
    m_liveSourceActive = false;
    setStatusVisible(false);
    m_currentSource = -1;
    m_state.changeWorkMode(State::PREVIEW);
    // A restart set earlier reconnects once and is then cleared. With bVal the camera is probed
    // again before reconnecting.
    if (m_restartPending) {
        reset_camera_info();
        m_restartPending = false;
    }
    if (bVal) {
        probeCamera();
        reset_camera_info();
    }
}

void OrvicaLive::showPrompt(int type, int code, const QString& text)
{
    PromptWindow prompt(nullptr, type, text, code);
    prompt.exec();
}

void OrvicaLive::serviceError(ServiceName, int error_code, QString)
{
    LOG(WARNING) << "[serviceError]  " << error_code << ".";
    // m_lastErrorCode is reset to -1 on return, so the same code is dropped only while an earlier
    // call for it has not yet returned. m_errorPromptOpen likewise drops every error while the
    // broken-stream prompt is up.
    if (error_code == m_lastErrorCode || m_errorPromptOpen) {
        LOG(WARNING) << "[serviceError] repeat service error " << error_code << ".";
        return;
    }
    m_lastErrorCode = error_code;
    // The camera gone comes first: pulling the cable while a stream starts
    // or stops (the window then prepares) is no failure of the server.
    if (error_code == LiveServiceError::CameraDisconnected) {
        // No prompt is shown when a stop was requested. A running or starting stream is cancelled
        // as in stopRunningJob, and then the preview is cancelled without restart.
        if (!m_stopRequested)
            showPrompt(PromptCameraDisconnected, 0);
        if (m_uiState != 0) {
            m_state.changeWorkMode(State::PREPARE_TO_STITCH);
            emit cancelStitching();
        }
        m_restartPending = false;
        m_state.changeWorkMode(State::PREVIEW);
        emit cancelContinuousPreview(false);
        setStatusVisible(false);
        setUiState(0);
        // The camera is gone: its serial with it, so that no later state
        // change offers to connect it again.
        m_cameraSerial.clear();
        updateConnectButton();
        emit stopScrolling();
    } else if (m_state.workMode() == State::PREPARE_TO_STITCH) {
        LOG(WARNING) << "prepare to stream failed";
        // A recording's file that cannot be made has no server to blame.
        const bool fileNotWritten =
            (error_code == LiveServiceError::OutputFolderFailed || error_code == LiveServiceError::WriterOpenFailed) &&
            hasCurrentSource() &&
            live::checkLiveAddress(m_sources.items[m_currentSource].output.filePath) == live::LiveAddress::File;
        // fileNotWritten holds only for an output-folder or writer-open error while the current
        // row's output path reads as a file rather than a stream address. The encoder prompt
        // carries the error code; the other two prompts pass 0.
        if (error_code == LiveServiceError::HardwareEncoderNeedsReboot)
            showPrompt(PromptEncoderError, error_code);
        else if (fileNotWritten)
            showPrompt(PromptText, 0,
                       QCoreApplication::translate("OrvicaLiveClass",
                                                   "The recording file cannot be written. Enter the full path of a "
                                                   "file in a folder you can write to."));
        else
            showPrompt(PromptStreamConnectFailed, 0);
        // Only the stream's start is undone here; unlike the disconnect case, the continuous
        // preview is not cancelled.
        if (m_uiState != 0) {
            m_state.changeWorkMode(State::PREPARE_TO_STITCH);
            emit cancelStitching();
        }
        setStatusVisible(false);
        setUiState(0);
        emit stopScrolling();
    } else if (LiveServiceError::breaksRunningOutput(error_code)) {
        m_errorPromptOpen = true;
        showPrompt(PromptStreamBroken, error_code);
        if (m_uiState != 0) {
            // The mode goes back to PREVIEW_CONTINUE, not PREPARE_TO_STITCH, so the window treats
            // the preview as still running after a broken stream.
            m_state.changeWorkMode(State::PREVIEW_CONTINUE);
            emit cancelStitching();
        }
        setStatusVisible(false);
        setUiState(0);
        emit stopScrolling();
        m_errorPromptOpen = false;
    }
    // An error outside the three cases above only gets the log line. Either way the repeat guard
    // is released here.
    m_lastErrorCode = -1;
}
