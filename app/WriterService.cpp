#include "app/WriterService.h"
#include "base/PerFrameLog.h"

#include "app/AppMetaTypes.h"
#include "app/OpenVideoOutput.h"
#include "app/SourceInfo.h"
#include "app/WriterJobRules.h"
#include "app/WriterWorker.h"
#include "media/EncoderParams.h"
#include "media/FFmpegWriter.h"

#include <QCoreApplication>

#include <glog/logging.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The worker counts as stalled when it finishes no job for this long while
// jobs wait; a frame of the largest output encodes in well under a second.
constexpr std::chrono::seconds kWorkerStall(120);

// The user's texts keep the translation context of the writer view, whose
// service this was.
QString translated(const char* text)
{
    return QCoreApplication::translate("WriterWidget", text);
}

}  // namespace

WriterService::WriterService(QObject* parent) : QObject(parent)
{
    registerAppMetaTypes();
}

WriterService::~WriterService()
{
    // Deleting the worker ends its thread: a job being written is finished
    // first; jobs still queued are dropped.
    delete m_worker;
}

void WriterService::startWorker()
{
    if (m_worker)
        return;
    m_worker = new WriterWorker();
    connect(m_worker, &WriterWorker::writerJobQueueTooMuch, this, &WriterService::writerJobQueueTooMuch);
    m_worker->start(QThread::InheritPriority);
}

std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> WriterService::takeFrameHandOver()
{
    startWorker();
    m_framesHandedOver = true;
    return m_worker->jobQueue();
}

QString WriterService::reserveOutputPath(const QString& outputDir, const QString& baseName, const QString& extension,
                                         const std::string& logSecret)
{
    for (int n = 0;; ++n) {
        const QString suffix = n == 0 ? QString() : QString(" (%1)").arg(n);
        const QString candidate = absoluteFileName(outputDir + "/" + baseName + suffix + extension);
        const std::string name = toGb18030String(candidate);
        // O_EXCL fails on any existing entry, a link included, and never
        // follows one.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        const int error = errno;
        const std::string shown = tarsin::ffmpeg::FFmpegWriter::urlForLog(name, logSecret);
        if (error != EEXIST) {
            LOG(WARNING) << "cannot create " << shown << ": " << std::strerror(error);
            return QString();
        }
        LOG(INFO) << "output exist " << shown;
    }
}

void WriterService::fail(const std::string& logged, const char* message)
{
    LOG(WARNING) << logged;
    emit serviceError(ServiceName::WRITER, translated(message));
}

void WriterService::prepareOutput(OutputInfo output_info)
{
    m_state.changeWorkMode(State::PREPARE_TO_STITCH);
    startWorker();
    // Queued jobs of an earlier export are dropped before a job being
    // written is waited for, so that none is written into the new output.
    m_worker->clearJobs();
    m_worker->clearCurrentJob();
    m_worker->clearFailure();
    m_worker->acceptFrames();

    switch (output_info.outputType) {
    case RenderConfig::OUTPUT_VIDEO: {
        // FFmpeg cannot put ProRes into MP4.
        const bool prores = output_info.videoCodec == "prores";
        output_info.extension = prores ? ".mov" : ".mp4";
        output_info.formatName = prores ? "mov" : "mp4";
        break;
    }
    case RenderConfig::OUTPUT_EXR: output_info.extension = ".exr"; break;
    default: {
        static const char* const kImageExtensions[] = {".jpg", ".png", ".tiff", ".bmp"};
        if (output_info.imageFormat >= 0 && output_info.imageFormat < 4)
            output_info.extension = kImageExtensions[output_info.imageFormat];
        break;
    }
    }
    // The plain name until the free one is taken below.
    output_info.filePath = absoluteFileName(output_info.outputDir + "/" + output_info.baseName + output_info.extension);
    output_info.filePathLocal8Bit = toGb18030String(output_info.filePath);
    m_outputInfo = output_info;
    m_outputReserved = false;
    const std::string& path = m_outputInfo.filePathLocal8Bit;
    const bool stream = path.rfind("rtmp:", 0) == 0;

    try {
        if (static_cast<unsigned>(m_outputInfo.outputType) > static_cast<unsigned>(RenderConfig::OUTPUT_EXR))
            return fail("output type not handled: " + path, "Output type not handled.");
        if (stream) {
            m_outputInfo.formatName = "flv";
        } else {
            // By the folder's bytes: Qt's file classes name another folder
            // when they are not UTF-8.
            const std::filesystem::path folder = toGb18030String(m_outputInfo.outputDir);
            std::error_code error;
            if (!std::filesystem::exists(folder, error))
                std::filesystem::create_directory(folder, error);
            if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error))
                return fail("open output dir failed: " + path, "Create directory failed: file with same name exists.");
            // The name is taken now, before anything is encoded, and the
            // file made here is the one written.
            m_outputInfo.filePath =
                reserveOutputPath(m_outputInfo.outputDir, m_outputInfo.baseName, m_outputInfo.extension);
            if (m_outputInfo.filePath.isEmpty())
                return fail("output not created: " + path, "Cannot create the output file in its folder.");
            m_outputInfo.filePathLocal8Bit = toGb18030String(m_outputInfo.filePath);
            m_outputReserved = true;
        }
        m_worker->setOutputInfo(m_outputInfo);
        if (m_outputInfo.outputType != RenderConfig::OUTPUT_VIDEO) {
            emit readyToStitch(ServiceName::WRITER);
            return;
        }
        openVideoWriter();
    } catch (const std::exception& e) {
        LOG(WARNING) << e.what();
        releaseOutput(false);
        fail("open writer failed: " + path, "Open output writer crashed.");
    }
}

void WriterService::openVideoWriter()
{
    using namespace tarsin::ffmpeg;
    const std::string& path = m_outputInfo.filePathLocal8Bit;
    m_ffmpeg_writer = std::make_shared<FFmpegWriter>();
    if (!FFmpegWriter::isStreamUrl(path))
        m_ffmpeg_writer->setEncoderThreads(kExportEncoderThreads);
    m_worker->setWriter(m_ffmpeg_writer);
    const OutputInfo& info = m_outputInfo;
    // An export's encoder is set by the output's quality; the live one by
    // its bit rate and hardware (WriterServiceLive).
    const auto setVideo = [&info](OutputStream& video) {
        video.setParameter(kParamVideoCodec, info.videoCodec);
        video.setParameter(kParamAudioCodec, info.audioCodec);
        // Encoders of 4:2:0 video take even sizes only.
        video.setParameter(kParamWidth, (info.outputSize.width() + 1) & ~1);
        video.setParameter(kParamHeight, (info.outputSize.height() + 1) & ~1);
        video.setParameter(kParamFps, info.fps);
        video.setParameter(kParamPreset, "veryfast");
        static const int kCrf[] = {17, 22, 27};
        if (info.quality >= 0 && info.quality < 3)
            video.setParameter(kParamCrf, kCrf[info.quality]);
        if (info.quality == 3) {
            video.setParameter(kParamBitRate, static_cast<long long>(info.bitRateMbps) * 1000000LL);
        } else {
            video.setParameter(kParamMaxRate, 80000000);
            video.setParameter(kParamBufferSize, 80000000);
        }
    };
    const int opened = openVideoOutput(*m_ffmpeg_writer, path, info.formatName, setVideo, info.audioStream);
    if (opened != 0) {
        releaseOutput(false);
        emit serviceError(ServiceName::WRITER,
                          translated(opened == kVideoOutputNotOpened ? "Open video writer failed."
                                                                     : "Open video writer output IO failed."));
        return;
    }
    emit readyToStitch(ServiceName::WRITER);
}

bool WriterService::acceptJob(const pRenderJob& job, bool append)
{
    // Writing starts only after prepareOutput, which starts the worker.
    if (!admitWriteJob(m_state, job) || !m_worker)
        return false;
    if (append)
        m_worker->appendJob(job);
    return true;
}

void WriterService::writeFrame(QSharedPointer<RenderJob> job)
{
    if (!acceptJob(job, !m_framesHandedOver))
        return;
    const long start = job->range_start, end = job->range_end, cur = job->absoluteIndex();
    VLOG(tarsin::kPerFrameLogLevel) << "render stitching (" << start << " -> " << end << ") " << cur;
    emit stitchingUpdated(start, end, cur);
}

void WriterService::encodeAudio(QSharedPointer<RenderJob> job)
{
    acceptJob(job, true);
}

bool WriterService::waitForWorker()
{
    if (m_worker->isIdle())
        return true;
    LOG(INFO) << "Writer job not finished!";
    for (;;) {
        const int finished = m_worker->finishedJobs();
        if (m_worker->waitUntilIdle(kWorkerStall))
            return true;
        if (m_worker->finishedJobs() == finished)
            return false;
    }
}

void WriterService::releaseOutput(bool keepVideo)
{
    if (!m_outputReserved)
        return;
    m_outputReserved = false;
    const bool video = m_outputInfo.outputType == RenderConfig::OUTPUT_VIDEO;
    // A picture is written beside its name and renamed over it: still empty,
    // the name got none.
    const std::string& path = m_outputInfo.filePathLocal8Bit;
    std::error_code error;
    if (video ? !keepVideo : std::filesystem::file_size(path, error) == 0) {
        LOG(INFO) << "output removed: " << path;
        std::filesystem::remove(path, error);
    }
}

void WriterService::cancelStitching()
{
    endExport(false);
}

void WriterService::finishStitching()
{
    endExport(true);
}

void WriterService::endExport(bool finished)
{
    // Nothing prepared or being written: the last output is finished and is
    // not closed or tagged a second time (a cancel that crossed the end of
    // its export).
    if (m_state.workMode() == State::PREVIEW) {
        emit stitchingStopped(ServiceName::WRITER);
        return;
    }
    QString failure;
    QString message = translated("Writing the output failed.");
    bool framesWritten = false;
    m_framesWritten = 0;
    m_framesAsked = 1;
    if (m_worker) {
        // The render side has handed over its last frame (the end) or stops
        // (a cancel): none may follow into this output.
        m_worker->refuseFrames();
        // Every queued job is written first, also a photo queued just before
        // the end of an image export.
        const bool idle = waitForWorker();
        if (!idle)
            failure = "writer stopped making progress";
        // A stream that ended before the last frame asked for (a source cut
        // short or unreadable, frames lost on the way) is no finished export.
        m_framesWritten = m_worker->framesWritten();
        m_framesAsked = std::max(m_worker->framesAsked(), 1);
        if (finished && idle && m_worker->failure().isEmpty() && m_framesWritten < m_framesAsked) {
            failure =
                QString("%1 of %2 frames written: ").arg(m_framesWritten).arg(m_framesAsked) + m_outputInfo.filePath;
            message = m_framesWritten == 0
                          ? translated("No frame was written.")
                          : translated("Only %1 of %2 frames were written.").arg(m_framesWritten).arg(m_framesAsked);
        }
        if (m_outputInfo.outputType == RenderConfig::OUTPUT_VIDEO && m_ffmpeg_writer && idle) {
            int width = 0, height = 0;
            m_ffmpeg_writer->videoSize(width, height);
            LOG(INFO) << "m_ffmpeg_writer release started!";
            m_ffmpeg_writer->close();
            LOG(INFO) << "m_ffmpeg_writer release finished!";
            framesWritten = m_ffmpeg_writer->encodedVideoPackets() > 0;
            if (m_ffmpeg_writer->hasFailed()) {
                failure = "video writer failed: " + m_outputInfo.filePath;
                message = translated("Writing the output failed.");
            } else if (framesWritten && failure.isEmpty()) {
                LOG(INFO) << "writeVideoMeta started!";
                const RenderConfig config = m_worker->config();
                m_worker->writeVideoMeta(width, height, m_outputInfo.filePath, config.render_mode, config.projection,
                                         config.stereo_output);
                LOG(INFO) << "writeVideoMeta finished!";
            }
        }
        if (failure.isEmpty())
            failure = m_worker->failure();
        m_worker->clearJobs();
        // A stalled job holds the worker's process lock: waiting for it here
        // would hang the window the stall guard just freed.
        if (idle)
            m_worker->clearCurrentJob();
    }
    // A video cut short, without its metadata or without a frame (a header
    // alone) is no export: the output's name is left free.
    releaseOutput(failure.isEmpty() && framesWritten);
    LOG(INFO) << "stitching canceled";
    m_state.changeWorkMode(State::PREVIEW);
    // A failed end must not look like a completed export.
    if (!failure.isEmpty()) {
        LOG(WARNING) << "output failed: " << failure.toStdString();
        emit serviceError(ServiceName::WRITER, message);
    } else if (m_worker && m_worker->photoUntagged()) {
        // Kept, but a viewer will not show it as a panorama: not "Completed".
        LOG(WARNING) << "photo written without its metadata: " << m_outputInfo.filePath.toStdString();
        emit serviceError(ServiceName::WRITER, translated("The photo was written without its 360° metadata."));
    }
    emit stitchingStopped(ServiceName::WRITER);
}

void WriterService::updateOutputResolution(int width, int height)
{
    m_outputInfo.outputSize = QSize(width, height);
}
