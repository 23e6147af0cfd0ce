#include "app/SourceReaderLive.h"

#include "app/AppMetaTypes.h"
#include "app/LiveServiceError.h"
#include "app/ReaderLive.h"
#include "app/ZAudioDevice.h"
#include "camera/Rig.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <glog/logging.h>

#include <cmath>

SourceReaderLive::SourceReaderLive(QObject* parent) : QObject(parent), m_dshowHelper(cv::makePtr<DShowHelper>())
{
    registerAppMetaTypes();
}

SourceReaderLive::~SourceReaderLive()
{
    LOG(INFO) << "[SourceReaderLive] finished";
    const QList<ReaderLive*> readers = m_readers.readers();
    m_readers.stopAll();
    qDeleteAll(readers);
    QMutexLocker lock(&m_rigMutex);
    m_dshowHelper.release();
}

int SourceReaderLive::readerCount() const
{
    return m_readers.size();
}

ReaderLive* SourceReaderLive::getReader(int source_idx)
{
    // The readers stay until this service goes (its destructor deletes them).
    return m_readers.get(source_idx, &m_frameCache, this, [this](ReaderLive* reader) {
        connect(reader, &ReaderLive::serviceError_proxy, this, &SourceReaderLive::serviceError_proxy);
    });
}

// ---------------------------------------------------------------- the camera

void SourceReaderLive::closeCameras()
{
    QMutexLocker lock(&m_rigMutex);
    if (m_dshowHelper)
        m_dshowHelper->closeAll();
}

void SourceReaderLive::setRigWaitFunction(DShowHelper::WaitFunction wait)
{
    QMutexLocker lock(&m_rigMutex);
    m_dshowHelper->setWaitFunction(std::move(wait));
}

bool SourceReaderLive::getAudioDevices(std::vector<AudioDevice>& audios, std::string& camera_sn,
                                       std::string& camera_uniquename, uint8_t& poseMode)
{
    audios.clear();
    bool ok = false;
    bool unreadable = false;
    {
        QMutexLocker lock(&m_rigMutex);
        if (!m_dshowHelper)
            return false;
        std::string calibration;
        PoseMode mode = POSE_NONE;
        ok = m_dshowHelper->getCameraInfo(audios, camera_sn, camera_uniquename, calibration, mode);
        poseMode = mode;
        // Without a camera there is no calibration to read.
        if (ok && !camera_uniquename.empty())
            unreadable = !saveRefinedXml(calibration);
    }
    if (unreadable) {
        const bool kept = QFileInfo(QString::fromStdString(refinedXmlPath())).isFile();
        LOG(WARNING) << "the camera's calibration could not be read" << (kept ? "; the last one read is kept" : "");
        emit calibrationUnreadable(kept);
    }
    return ok;
}

std::string SourceReaderLive::refinedXmlPath()
{
    return toGb18030String(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) + "/refined.xml";
}

bool SourceReaderLive::saveRefinedXml(const std::string& calibration)
{
    tarsin::Rig rig;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = calibration.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(calibration.substr(start, comma - start));
    fields.push_back(calibration.substr(start));
    // Garbage from the extension unit must not replace a calibration that
    // works: the file is written only when all three lenses decode.
    if (fields.size() < 3)
        return false;
    rig.cameras.resize(3);
    for (size_t i = 0; i < 3; ++i) {
        tarsin::RigCamera& lens = rig.cameras[i];
        if (!lens.fromCalibText(fields[i], true) || lens.w <= 0 || lens.h <= 0 || !std::isfinite(lens.fx) ||
            lens.fx <= 0)
            return false;
    }
    rig.count = 3;
    // A user's first camera: the folder does not exist yet.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return rig.saveXml(refinedXmlPath());
}

void SourceReaderLive::liveAdded(QString filename, int source_idx, bool is_video, int pose_mode)
{
    Q_UNUSED(is_video);
    ReaderLive* reader = getReader(source_idx);
    reader->resetSource();
    {
        QMutexLocker lock(&m_rigMutex);
        if (m_dshowHelper)
            m_dshowHelper->setMode(PoseMode(pose_mode));
    }
    if (!reader->openLive(filename, source_idx, 2)) {
        emit fileOpenFailure(filename, source_idx);
        return;
    }
    m_liveOpened = true;
    reader->setLive(true);
    reader->setCameraAudio(m_cameraAudio);

    if (const auto sound = reader->audioStream(); sound && sound->codecContext)
        emit AudioListenSetup(static_cast<int>(sound->sampleRate), sound->codecContext->ch_layout.nb_channels,
                              sound->codecContext->bits_per_raw_sample);

    tarsin::OrvicaMetadata metadata;
    metadata.clear();
    const std::string path = refinedXmlPath();
    if (QFileInfo(QString::fromStdString(path)).isFile()) {
        tarsin::Rig rig;
        if (rig.loadXml(path)) {
            LOG(INFO) << "load refined.xml success";
            metadata.rigReady = true;
            metadata.rig.copyFrom(rig);
        }
    }
    if (metadata.rigReady && metadata.rig.cameras.size() > 1)
        metadata.rig.cameras[1].flip = 1;
    const SourceInfo info = reader->source();
    metadata.rig.rescaleToSize(cv::Size(info.width, info.height), "dummy");
    reader->setMetadata(metadata);
    reader->setCameraMode(pose_mode == 2 ? 2 : 1);
    reader->publishMetadata();
    emit updateStitcher(metadata, source_idx);
}

void SourceReaderLive::stitcherUpdated(int source_idx)
{
    emit fileOpenSuccess(getReader(source_idx)->source(), source_idx);
}

// ---------------------------------------------------------------- frames

void SourceReaderLive::readerFrameReady(QSharedPointer<RenderJob> render_job)
{
    ReaderLive* reader = m_readers.forFrame(render_job);
    if (!reader)
        return;
    tarsin::ffmpeg::AVData& frame = *render_job->frame;
    const int source_idx = frame.sourceIndex;
    if (frame.pixelFormat != -1) {
        tarsin::OrvicaMetadata metadata = reader->metadata();
        if (metadata.rig.rescaleToSize(cv::Size(frame.width, frame.height), "dummy")) {
            LOG(INFO) << "rig scaled to " << frame.width << "x" << frame.height;
            reader->setMetadata(metadata);
            // Queued before this frame's own signal: the render service sets
            // the stitcher up again before it draws the frame.
            emit updateStitcher(metadata, source_idx);
        }
    }
    if (frame.mediaType == AVMEDIA_TYPE_AUDIO && frame.packet && frame.packet->data)
        ZAudioDevice::applyVolume(m_volume, reinterpret_cast<char*>(frame.packet->data), frame.packet->size,
                                  render_job->copy_second_channel);
    switch (m_state.workMode()) {
    case State::STITCHING:
        render_job->work_mode = State::STITCHING;
        emit stitchFrame(render_job);
        break;
    case State::PREVIEW_CONTINUE:
    case State::CANCEL_STITCHING:
        render_job->work_mode = State::PREVIEW_CONTINUE;
        emit previewFrame(render_job);
        break;
    default: LOG(INFO) << "state = " << m_state.currentWorkModeName() << ", preview frame ignored"; break;
    }
}

void SourceReaderLive::readerMakeVideoMat(QSharedPointer<RenderJob> render_job)
{
    if (!render_job || !render_job->frame || render_job->frame->pixelFormat != -1)
        return;
    ReaderLive* reader = m_readers.existing(render_job->frame->sourceIndex);
    if (!reader)
        return;
    if (reader->convertFrame(render_job->frame))
        readerFrameReady(render_job);
    else
        LOG(WARNING) << "find bad frame in source_idx=" << render_job->frame->sourceIndex;
}

void SourceReaderLive::readerStopped(QSharedPointer<RenderJob> render_job)
{
    LOG(INFO) << "reader stopped";
    if (m_state.workMode() == State::STITCHING) {
        m_state.changeWorkMode(State::PREVIEW);
        emit stitchingStopped(ServiceName::SOURCE_READER);
    } else if (m_state.workMode() == State::PREVIEW_CONTINUE) {
        m_state.changeWorkMode(State::PREVIEW);
        emit continuousPreviewStopped(ServiceName::SOURCE_READER, false);
    } else {
        return;
    }
    if (render_job)
        render_job->frame.reset();
}

void SourceReaderLive::readerError(int source_idx, QString err_msg)
{
    LOG(WARNING) << "source #" << source_idx << " error: " << toGb18030String(err_msg);
}

void SourceReaderLive::serviceError_proxy(ServiceName service_name, int error_code, QString error_msg)
{
    emit serviceError(service_name, error_code, error_msg);
}

// ---------------------------------------------------------------- requests

void SourceReaderLive::changeContinuousPreviewSettings(int index, RenderConfig config)
{
    if (ReaderLive* reader = m_readers.existing(index))
        reader->setCurrentConfig(config);
}

void SourceReaderLive::startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job)
{
    const char* what = "continuous preview job";
    // Once a camera is open, the live window alone decides when its preview
    // starts again: every mode takes it.
    ReaderLive* reader = m_liveOpened
                             ? m_readers.forJob(m_state,
                                                {State::PREVIEW, State::PREVIEW_CONTINUE, State::PREPARE_TO_STITCH,
                                                 State::STITCHING, State::CANCEL_STITCHING},
                                                what, source_idx)
                             : m_readers.forJob(m_state, {State::PREVIEW}, what, source_idx);
    if (!reader)
        return;
    m_currentReader = reader;
    m_readers.startRead(m_state, reader, source_idx, render_job, State::PREVIEW_CONTINUE);
}

void SourceReaderLive::startStitching(int source_idx, QSharedPointer<RenderJob> render_config)
{
    ReaderLive* reader = m_readers.forJob(m_state, {State::PREPARE_TO_STITCH}, "stitch job", source_idx);
    if (!reader)
        return;
    // A live read runs on: its frames go out as streaming frames from now
    // on, and this job waits behind it.
    m_readers.startRead(m_state, reader, source_idx, render_config, State::STITCHING);
}

void SourceReaderLive::previewAt(int source_idx, QSharedPointer<RenderJob> render_job)
{
    if (ReaderLive* reader = m_readers.forJob(m_state, {State::PREVIEW}, "preview job", source_idx))
        reader->appendJob(render_job);
}

void SourceReaderLive::prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info)
{
    Q_UNUSED(render_config);
    ReaderLive* reader = m_readers.forExport(source_idx);
    if (!reader)
        return;
    // A photo is written from the rendered picture alone; live mode writes
    // no EXR sequence.
    if (output_info.outputType == 1) {
        m_state.changeWorkMode(State::PREPARE_TO_STITCH);
        emit prepareOutput(output_info);
        return;
    }
    m_currentReader = reader;
    if (!reader->hasInput()) {
        LOG(WARNING) << "prepare to stitch #" << source_idx << " failed";
        emit serviceError(ServiceName::SOURCE_READER, LiveServiceError::ReaderNotReady, "ReaderLive not ready.");
        return;
    }
    if (!m_readers.takeForExport(reader, source_idx, output_info)) {
        emit serviceError(ServiceName::SOURCE_READER, LiveServiceError::NoVideoStream, "Source has no video stream.");
        return;
    }
    m_state.changeWorkMode(State::PREPARE_TO_STITCH);
    emit prepareOutput(output_info);
}

void SourceReaderLive::stitchingUpdated(long start, long end, long current)
{
    Q_UNUSED(start);
    Q_UNUSED(end);
    if (m_currentReader)
        m_currentReader->setWriterFrame(static_cast<int>(current));
}

void SourceReaderLive::cancelReaderStitching()
{
    if (m_state.workMode() != State::STITCHING)
        return;
    LOG(INFO) << "cancelReaderStitching";
    m_state.changeWorkMode(State::CANCEL_STITCHING);
    LOG(INFO) << "stitching to cancel";
    m_readers.clearJobs();
    emit stitchCancelling(ServiceName::SOURCE_READER);
}

void SourceReaderLive::cancelStitching()
{
    m_state.endLiveStitching([this] { m_readers.clearJobs(); });
    emit stitchingStopped(ServiceName::SOURCE_READER);
}

void SourceReaderLive::cancelContinuousPreview(bool bVal)
{
    LOG(INFO) << "continuous preview canceled";
    m_state.changeWorkMode(State::PREVIEW);
    m_readers.cancelAll();
    emit continuousPreviewStopped(ServiceName::SOURCE_READER, bVal);
}

void SourceReaderLive::quit()
{
    m_readers.cancelAll();
}

void SourceReaderLive::setVolume(int iVal)
{
    m_volume = iVal;
}
