#include "app/SourceReader.h"

#include "app/AppMetaTypes.h"
#include "camera/Rig.h"
#include "media/OrvicaMetadataParser.h"
#include "orvica/OrvicaStitcher.h"

#include <QFileInfo>

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

bool near(double value, double target)
{
    return std::fabs(value - target) < 0.5;
}

// Corrections of the first three lenses' intrinsics at 100 and 120 frames per
// second, in pixels: fx, fy, cx, cy.
constexpr double kHighFrameRateShift[3][4] = {
    {-8, -8, 0, +4},
    {+4, +4, -8, +2},
    {+2, +2, 0, -8},
};

}  // namespace

QString SourceReader::lensCountProblem(const QString& calibration, size_t lenses)
{
    const QString text =
        lenses == 1 ? tr("%1 has %2 lens; the stitch needs %3") : tr("%1 has %2 lenses; the stitch needs %3");
    return text.arg(calibration).arg(lenses).arg(OrvicaStitcher::kRigCameras);
}

SourceReader::SourceReader(QObject* parent) : QObject(parent)
{
    registerAppMetaTypes();
}

SourceReader::~SourceReader()
{
    LOG(INFO) << "[SourceReader] finished";
    m_readers.stopAll();
}

int SourceReader::readerCount() const
{
    return m_readers.size();
}

int SourceReader::openInputCount() const
{
    const QList<SequenceReader*> readers = m_readers.readers();
    return int(std::count_if(readers.begin(), readers.end(), [](SequenceReader* r) { return r->holdsInput(); }));
}

void SourceReader::useSource(int source_idx)
{
    m_recentSources.erase(std::remove(m_recentSources.begin(), m_recentSources.end(), source_idx),
                          m_recentSources.end());
    m_recentSources.push_back(source_idx);
    const size_t kept = std::min(m_recentSources.size(), size_t(kOpenInputs));
    const std::deque<int> keep(m_recentSources.end() - std::ptrdiff_t(kept), m_recentSources.end());
    const QList<SequenceReader*> readers = m_readers.readers();
    for (int i = 0; i < readers.size(); ++i) {
        const bool kept = std::find(keep.begin(), keep.end(), i) != keep.end();
        readers.at(i)->setKeepsInput(kept);
        if (!kept && readers.at(i)->holdsInput())
            readers.at(i)->closeInputsIfIdle();
    }
    // The list holds each index once and only the indices of readers.
    if (m_recentSources.size() > size_t(readers.size()))
        m_recentSources.pop_front();
}

SequenceReader* SourceReader::getReader(int source_idx)
{
    // A sequence reader is deleted once its loop has returned.
    return m_readers.get(source_idx, &m_frameCache, this, [this](SequenceReader* reader) {
        connect(reader, &SequenceReader::finished, reader, &QObject::deleteLater);
        reader->setReadSlots(&m_readSlots);
    });
}

void SourceReader::quit()
{
    m_readers.cancelAll();
}

void SourceReader::readerError(int source_idx, QString err_msg)
{
    LOG(WARNING) << "source #" << source_idx << " error: " << err_msg.toStdString();
    // An export whose source cannot be read has failed: its message reaches
    // the window (or the tool) ahead of the end of the stream. Another
    // source's read (a preview or a cancelled read ending late) is not the
    // export's.
    if (m_state.workMode() == State::STITCHING && source_idx == m_runningSource)
        emit serviceError(ServiceName::SOURCE_READER, err_msg);
}

void SourceReader::sourceFileAdded(QStringList filenames, int source_idx, bool is_video)
{
    // A source the memory left cannot hold (the decoders, the reader, the
    // metadata's buffers) is one that cannot be opened: the user gets its
    // prompt and the program stays.
    try {
        openSource(filenames, source_idx, is_video);
    } catch (const std::exception& e) {
        LOG(ERROR) << "source #" << source_idx << " not opened: " << e.what();
        if (SequenceReader* reader = m_readers.existing(source_idx))
            reader->closeInputsIfIdle();
        emit fileOpenFailure(filenames.isEmpty() ? QString() : filenames.first(), source_idx);
    }
}

void SourceReader::openSource(const QStringList& filenames, int source_idx, bool is_video)
{
    const QString firstFile = filenames.isEmpty() ? QString() : filenames.first();
    SequenceReader* reader = getReader(source_idx);
    reader->reset();
    const bool opened = reader->open(filenames, source_idx, is_video ? 2 : 1, &m_frameCache);
    useSource(source_idx);
    if (!opened) {
        emit fileOpenFailure(firstFile, source_idx);
        return;
    }
    const SourceInfo info = reader->sourceInfo();
    tarsin::OrvicaMetadata metadata = reader->metadata();

    const int mode = tarsin::parseOrvicaFile(info.filePathLocal8Bit, metadata, is_video);
    if (mode == 0)
        LOG(WARNING) << "Orvica parse file failed";
    else
        reader->setCameraMode(mode);
    metadata.clear();

    if (is_video) {
        if (!tarsin::parseOrvicaVideo(info.filesLocal8Bit, metadata, -1.0f))
            LOG(WARNING) << "Orvica parse video failed";
        metadata.frameDuration = 1.0f / metadata.fps;
        LOG(INFO) << "imu ready = " << int(metadata.imuReady);
        LOG(INFO) << "rig ready = " << int(metadata.rigReady);
        metadata.frameCount = info.frameCount;
    } else {
        if (!tarsin::parseOrvicaImage(info.filePathLocal8Bit, metadata))
            LOG(WARNING) << "Orvica parse image failed";
        LOG(INFO) << "imu ready = " << int(metadata.imuReady);
        LOG(INFO) << "rig ready = " << int(metadata.rigReady);
    }

    // A calibration beside the source wins over the one the camera embedded,
    // when the stitch can use it. One it cannot use (unreadable, numbers no
    // lens has, another number of lenses) is set aside like a missing one:
    // the recording's own calibration stays, and the user is told why, since
    // they placed that file there to be used.
    const QString refined = sourceFolder(info.filePath) + QStringLiteral("/refined.xml");
    QString refinedProblem;
    if (QFileInfo(refined).isFile()) {
        const std::string path = toGb18030String(QFileInfo(refined).absoluteFilePath());
        tarsin::Rig rig;
        std::string error;
        if (!rig.loadXml(path, &error)) {
            refinedProblem = QString::fromLocal8Bit(error.c_str());
        } else if (rig.cameras.size() != OrvicaStitcher::kRigCameras) {
            refinedProblem = lensCountProblem(tr("the calibration %1").arg(QString::fromLocal8Bit(path.c_str())),
                                              rig.cameras.size());
        } else {
            LOG(INFO) << "load refined.xml success";
            metadata.rigReady = true;
            metadata.rig.copyFrom(rig);
        }
        if (!refinedProblem.isEmpty())
            LOG(WARNING) << "refined.xml not used: " << refinedProblem.toStdString();
    }

    // The stitch needs the camera's three lenses: any other rig is refused
    // here, where the user is told, and never reaches the render engine.
    if (metadata.rigReady && metadata.rig.cameras.size() == OrvicaStitcher::kRigCameras) {
        if (!refinedProblem.isEmpty()) {
            LOG(WARNING) << "the recording's own calibration is used";
            emit fileOpenWarning(tr("The calibration beside the recording is not used: %1. "
                                    "The recording's own calibration is used instead.")
                                     .arg(refinedProblem),
                                 source_idx);
        }
        std::vector<tarsin::RigCamera>& cameras = metadata.rig.cameras;
        cameras[1].flip = 1;
        const double fps = metadata.fps;
        if (near(fps, 100) || near(fps, 120)) {
            for (size_t i = 0; i < cameras.size(); ++i) {
                const double* d = kHighFrameRateShift[i];
                tarsin::RigCamera& c = cameras[i];
                c.setFocalAndCenter(c.fx + d[0], c.fy + d[1], c.cx + d[2], c.cy + d[3]);
            }
        }
        // 60 fps recordings are stored at half width.
        const int width = near(fps, 60) ? 2 * info.width : info.width;
        metadata.rig.rescaleToSize(cv::Size(width, info.height), "dummy");
        reader->setMetadata(metadata);
        reader->setSourceMetadata(metadata);
        emit updateStitcher(metadata, source_idx);
    } else {
        reader->setMetadata(metadata);
        LOG(WARNING) << "Orvica rig not ready";
        // Said before the failure, which carries no reason.
        QString reason = metadata.rigReady
                             ? lensCountProblem(tr("the calibration of %1").arg(firstFile), metadata.rig.cameras.size())
                             : tr("%1 has no calibration").arg(firstFile);
        if (!refinedProblem.isEmpty())
            reason += QStringLiteral("; ") + refinedProblem;
        emit serviceError(ServiceName::SOURCE_READER, reason);
        // A file FFmpeg reads that carries neither the camera's tag nor a
        // calibration is some other program's video or photo, not a damaged
        // recording: the window says so with a prompt of its own.
        if (!metadata.tagFound && !metadata.rigReady)
            emit fileNonOrvica(source_idx);
        else
            emit fileOpenFailure(firstFile, source_idx);
    }
}

void SourceReader::stitcherUpdated(int source_idx)
{
    emit fileOpenSuccess(getReader(source_idx)->sourceInfo(), source_idx);
}

void SourceReader::readerFrameReady(QSharedPointer<RenderJob> render_job)
{
    if (!m_readers.forFrame(render_job))
        return;
    switch (m_state.workMode()) {
    case State::PREVIEW:
        if (render_job->work_mode == State::STITCHING) {
            LOG(INFO) << "state = " << m_state.currentWorkModeName() << ", stitch frame ignored";
            return;
        }
        emit previewFrame(render_job);
        return;
    case State::PREVIEW_CONTINUE:
    case State::STITCHING:
        if (!ofRunningRead(render_job)) {
            LOG(INFO) << "state = " << m_state.currentWorkModeName() << ", frame of another read ignored";
            return;
        }
        if (m_state.workMode() == State::STITCHING)
            emit stitchFrame(render_job);
        else
            emit previewFrame(render_job);
        return;
    default: LOG(INFO) << "state = " << m_state.currentWorkModeName() << ", preview frame ignored"; return;
    }
}

void SourceReader::readerMakeVideoMat(QSharedPointer<RenderJob> render_job)
{
    if (!render_job || !render_job->frame)
        return;
    tarsin::ffmpeg::pAVData frame = render_job->frame;
    if (!frame->planes[0].empty() && frame->planes[0].total() != 0)
        return;
    SequenceReader* reader = m_readers.existing(frame->sourceIndex);
    if (!reader)
        return;
    if (reader->convertFrame(frame))
        readerFrameReady(render_job);
    else
        LOG(WARNING) << "find bad frame in source_idx=" << frame->sourceIndex;
}

void SourceReader::readerStopped(QSharedPointer<RenderJob> render_job)
{
    LOG(INFO) << "reader stopped";
    if (!render_job)
        return;
    // Only the end of the read under way ends the export or the playback.
    if (render_job != m_runningRead) {
        LOG(INFO) << "stop of another read ignored";
        return;
    }
    endRunningRead();
    if (m_state.workMode() == State::STITCHING) {
        m_state.changeWorkMode(State::PREVIEW);
        emit stitchingStopped(ServiceName::SOURCE_READER);
        render_job->frame.reset();
        emit stitchFrame(render_job);
    } else if (m_state.workMode() == State::PREVIEW_CONTINUE) {
        m_state.changeWorkMode(State::PREVIEW);
        emit continuousPreviewStopped(ServiceName::SOURCE_READER);
        render_job->frame.reset();
        emit previewFrame(render_job);
    }
}

void SourceReader::previewAt(int source_idx, QSharedPointer<RenderJob> render_job)
{
    if (SequenceReader* reader = m_readers.forJob(m_state, {State::PREVIEW}, "preview job", source_idx)) {
        useSource(source_idx);
        reader->appendJob(render_job);
    }
}

void SourceReader::startContinuousPreview(int source_idx, QSharedPointer<RenderJob> render_job)
{
    SequenceReader* reader = m_readers.forJob(m_state, {State::PREVIEW}, "continuous preview job", source_idx);
    if (!reader)
        return;
    m_currentReader = reader;
    startRead(reader, source_idx, render_job, State::PREVIEW_CONTINUE);
}

void SourceReader::startStitching(int source_idx, QSharedPointer<RenderJob> render_config)
{
    SequenceReader* reader = m_readers.forJob(m_state, {State::PREPARE_TO_STITCH}, "stitch job", source_idx);
    if (!reader)
        return;
    startRead(reader, source_idx, render_config, State::STITCHING);
}

void SourceReader::startRead(SequenceReader* reader, int source_idx, const pRenderJob& job, WorkMode mode)
{
    useSource(source_idx);
    m_runningRead = job;
    m_runningSource = source_idx;
    m_readers.startRead(m_state, reader, source_idx, job, mode);
}

bool SourceReader::ofRunningRead(const pRenderJob& frame_job) const
{
    // Frame jobs carry their request's order.
    return m_runningRead && frame_job->request_order == m_runningRead->request_order;
}

void SourceReader::endRunningRead()
{
    m_runningRead.reset();
    m_runningSource = -1;
}

void SourceReader::prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info)
{
    Q_UNUSED(render_config);
    SequenceReader* reader = m_readers.forExport(source_idx);
    if (!reader)
        return;
    // A photo or an EXR sequence is written from the rendered pictures alone.
    // Its read still starts as a job of the source's reader, and a reader
    // keeps only the first of its queued jobs: a preview still queued from
    // before would be read instead and the export's job dropped, leaving
    // the export without its end.
    if (output_info.outputType == 1 || output_info.outputType == 2) {
        m_readers.clearJobs();
        m_state.changeWorkMode(State::PREPARE_TO_STITCH);
        emit prepareOutput(output_info);
        return;
    }
    useSource(source_idx);
    m_currentReader = reader;
    if (!reader->ready()) {
        LOG(WARNING) << "prepare to stitch #" << source_idx << " failed";
        emit serviceError(ServiceName::SOURCE_READER, tr("Reader not ready."));
        return;
    }
    if (!m_readers.takeForExport(reader, source_idx, output_info)) {
        emit serviceError(ServiceName::SOURCE_READER, tr("Source has no video stream."));
        return;
    }
    m_state.changeWorkMode(State::PREPARE_TO_STITCH);
    emit prepareOutput(output_info);
}

void SourceReader::stitchingUpdated(long start, long end, long current)
{
    Q_UNUSED(start);
    Q_UNUSED(end);
    if (m_currentReader)
        m_currentReader->setRenderProgress(static_cast<int>(current));
}

void SourceReader::cancelStitching()
{
    LOG(INFO) << "stitching canceled";
    m_state.changeWorkMode(State::PREVIEW);
    endRunningRead();
    m_readers.cancelAll();
    emit stitchingStopped(ServiceName::SOURCE_READER);
}

void SourceReader::cancelContinuousPreview()
{
    LOG(INFO) << "stitching canceled";
    m_state.changeWorkMode(State::PREVIEW);
    endRunningRead();
    m_readers.cancelAll();
    emit continuousPreviewStopped(ServiceName::SOURCE_READER);
}

void SourceReader::changeContinuousPreviewSettings(int index, RenderConfig config)
{
    SequenceReader* reader = m_readers.existing(index);
    if (!reader)
        return;
    config.output_height = static_cast<int>(static_cast<float>(config.camera_width / 2) / config.aspect_ratio);
    reader->setCurrentConfig(config);
}
