#include "app/WriterServiceLive.h"

#include "app/AppMetaTypes.h"
#include "app/LiveServiceError.h"
#include "app/OpenVideoOutput.h"
#include "app/SourceInfo.h"
#include "app/WriterJobRules.h"
#include "app/WriterService.h"
#include "app/WriterWorkerLive.h"
#include "base/PerFrameLog.h"
#include "media/FFmpegWriter.h"

#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>
#include <pthread.h>

#include <cstdio>
#include <optional>

using tarsin::ffmpeg::FFmpegWriter;

namespace {

// The encoder for a codec name and encoder hardware (0 software, 1 Intel
// Quick Sync, 2 NVIDIA NVENC), and its preset.
struct EncoderChoice {
    std::string codec;
    std::string preset;
};

EncoderChoice chooseEncoder(const std::string& codec, int hardwareMode)
{
    struct Row {
        int hardwareMode;
        const char* h264;
        const char* hevc;
    };
    static const Row kRows[] = {
        {1, "h264_qsv", "hevc_qsv"},
        {2, "h264_nvenc", "hevc_nvenc"},
    };
    for (const Row& row : kRows) {
        if (row.hardwareMode != hardwareMode)
            continue;
        if (codec == "libx264")
            return {row.h264, "fast"};
        if (codec == "libx265")
            return {row.hevc, "fast"};
        return {codec, "fast"};
    }
    return {codec, "veryfast"};
}

// The texts of the set-up failures, by code.
const char* setUpFailureText(int code)
{
    switch (code) {
    case LiveServiceError::WriterOutputFailed: return "Open video writer output IO failed.";
    case LiveServiceError::WriterSetUpCrashed: return "Open output writer crashed.";
    case LiveServiceError::HardwareEncoderNeedsReboot:
        return "Open video writer output IO failed by hardware, need reboot.";
    default: return "Open video writer failed.";
    }
}

}  // namespace

WriterServiceLive::WriterServiceLive(QObject* parent) : QObject(parent), m_worker(new WriterWorkerLive)
{
    registerAppMetaTypes();
    connect(m_worker.get(), &WriterWorkerLive::stitchingToCancel, this, &WriterServiceLive::stitchingToCancel);
    connect(m_worker.get(), &WriterWorkerLive::serviceError_proxy, this, &WriterServiceLive::serviceError_proxy);
    m_worker->start(QThread::InheritPriority);
    m_outputThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "live output");
        while (std::optional<std::function<void()>> task = m_outputTasks.pop()) {
            (*task)();
            m_outputTasks.done();
        }
    });
}

WriterServiceLive::~WriterServiceLive()
{
    if (m_writer)
        endOutput();
    m_worker.reset();
    // The closings asked for run to their end (each bounded by the writer's
    // grace for a stalled server); nothing is asked after them.
    m_outputTasks.close();
    m_outputThread.join();
}

void WriterServiceLive::fail(int code, const char* message)
{
    emit serviceError(ServiceName::WRITER, code, message);
}

void WriterServiceLive::prepareOutput(OutputInfo output_info)
{
    m_state.changeWorkMode(State::PREPARE_TO_STITCH);
    m_worker->clearCurrentJob();
    m_worker->clearJobs();
    // An output still open (prepared again without an end) is ended first.
    if (m_writer)
        endOutput();
    ++m_generation;
    m_opening = false;
    m_reserved = false;
    output_info.filePathLocal8Bit = toGb18030String(output_info.filePath);
    m_outputInfo = output_info;
    m_isStream = false;
    // Until this output is open, jobs have nowhere to go.
    m_worker->setOutput(m_outputInfo, nullptr, false);
    // Logs show a stream's URL without its key.
    const std::string shown = FFmpegWriter::urlForLog(m_outputInfo.filePathLocal8Bit, m_outputInfo.logSecret);
    try {
        if (m_outputInfo.outputType > 1) {
            LOG(WARNING) << "output type not handled: " << shown;
            fail(LiveServiceError::OutputTypeNotHandled, "Output type not handled.");
            return;
        }
        if (FFmpegWriter::isStreamUrl(m_outputInfo.filePathLocal8Bit)) {
            m_outputInfo.formatName = "flv";
            m_isStream = true;
        } else {
            const QFileInfo target(m_outputInfo.filePath);
            const QString folder = target.absolutePath();
            if (!QFileInfo(folder).isDir())
                QDir().mkpath(folder);
            if (!QFileInfo(folder).isDir()) {
                LOG(WARNING) << "open output dir failed: " << shown;
                fail(LiveServiceError::OutputFolderFailed, "Open output dir failed.");
                return;
            }
            if (m_outputInfo.outputType == 0 && target.isDir()) {
                // A folder is no recording's name, nor is a name beside it.
                LOG(WARNING) << "open ffmpeg_writer failed: " << shown;
                fail(LiveServiceError::WriterOpenFailed, "Open video writer failed.");
                return;
            }
            if (m_outputInfo.outputType == 0) {
                // A recording never replaces a file: it takes the first free
                // name ("rec.mp4", "rec (1).mp4", ...) by creating it, as an
                // export does.
                const QString extension = target.suffix().isEmpty() ? QString() : "." + target.suffix();
                const QString free = WriterService::reserveOutputPath(folder, target.completeBaseName(), extension,
                                                                      m_outputInfo.logSecret);
                if (free.isEmpty()) {
                    LOG(WARNING) << "output not created: " << shown;
                    fail(LiveServiceError::WriterOpenFailed, "Open video writer failed.");
                    return;
                }
                m_outputInfo.filePath = free;
                m_outputInfo.filePathLocal8Bit = toGb18030String(free);
                if (free != target.absoluteFilePath())
                    LOG(INFO) << "output exists, recording to "
                              << FFmpegWriter::urlForLog(m_outputInfo.filePathLocal8Bit, m_outputInfo.logSecret);
                m_reserved = true;
            }
        }
        if (m_outputInfo.outputType == 1) {
            m_worker->setOutput(m_outputInfo, nullptr, m_isStream);
            emit readyToStitch(ServiceName::WRITER);
            return;
        }
        m_writer = std::make_shared<FFmpegWriter>();
    } catch (...) {
        LOG(WARNING) << "open writer failed: " << shown;
        fail(LiveServiceError::WriterSetUpCrashed, "Open output writer crashed.");
        return;
    }

    // The encoders' set-up and a stream's connection may take long (a server
    // that never answers takes the writer's whole connect time-out): the
    // output thread does it, and the window goes on meanwhile.
    m_opening = true;
    const std::shared_ptr<FFmpegWriter> writer = m_writer;
    const OutputInfo info = m_outputInfo;
    const bool isStream = m_isStream;
    const bool reserved = m_reserved;
    const uint64_t generation = m_generation;
    m_outputTasks.pushNow([this, writer, info, isStream, reserved, generation] {
        const int code = openWriter(*writer, info, isStream);
        if (code != 0 && reserved)
            std::remove(info.filePathLocal8Bit.c_str());
        QMetaObject::invokeMethod(
            this, [this, generation, code] { opened(generation, code); }, Qt::QueuedConnection);
    });
}

int WriterServiceLive::openWriter(FFmpegWriter& writer, const OutputInfo& info, bool isStream)
{
    const std::string shown = FFmpegWriter::urlForLog(info.filePathLocal8Bit, info.logSecret);
    writer.setLogSecret(info.logSecret);
    try {
        // A live output's encoder is set by its bit rate and hardware, and
        // keeps the camera's rate; an export's by its quality (WriterService).
        const auto setVideo = [&](tarsin::ffmpeg::OutputStream& video) {
            writer.setHwMode(info.hardwareMode);
            const EncoderChoice encoder = chooseEncoder(info.videoCodec, info.hardwareMode);
            video.setParameter(tarsin::ffmpeg::kParamPreset, encoder.preset);
            video.setParameter(tarsin::ffmpeg::kParamVideoCodec, encoder.codec);
            video.setParameter(tarsin::ffmpeg::kParamAudioCodec, info.audioCodec);
            video.setParameter(tarsin::ffmpeg::kParamWidth, info.outputSize.width());
            video.setParameter(tarsin::ffmpeg::kParamHeight, info.outputSize.height());
            video.setParameter(tarsin::ffmpeg::kParamBitRate, int64_t(info.bitRateMbps) * 1000000);
            // The camera's own rate: the recording's pictures then keep its
            // time against the sound.
            if (info.videoStream && info.videoStream->fps > 0)
                video.setParameter(tarsin::ffmpeg::kParamFps, double(info.videoStream->fps));
            // A key frame every 30 pictures, for a viewer who joins a stream
            // and for seeking in a recording.
            video.setParameter(tarsin::ffmpeg::kParamGopSize, "30");
            if (isStream) {
                video.setParameter(tarsin::ffmpeg::kParamTune, "zerolatency");
                if (info.hardwareMode == 0)
                    video.setParameter(tarsin::ffmpeg::kParamPreset, "ultrafast");
            }
        };
        const int header = openVideoOutput(writer, info.filePathLocal8Bit, info.formatName, setVideo, info.audioStream);
        if (header == 0)
            return 0;
        if (header == kVideoOutputNotOpened)
            return LiveServiceError::WriterOpenFailed;
        const bool hardware = info.hardwareMode == 1 || info.hardwareMode == 2;
        if (header == -1 && hardware)
            return LiveServiceError::HardwareEncoderNeedsReboot;
        return header == -1 ? LiveServiceError::WriterOutputFailed : LiveServiceError::WriterOpenFailed;
    } catch (...) {
        LOG(WARNING) << "open writer failed: " << shown;
        try {
            writer.close();
        } catch (...) {
        }
        return LiveServiceError::WriterSetUpCrashed;
    }
}

void WriterServiceLive::opened(uint64_t generation, int code)
{
    // An output ended or replaced while it was being opened: its writer has
    // been handed on to be closed.
    if (generation != m_generation || !m_opening)
        return;
    m_opening = false;
    if (code != 0) {
        m_writer.reset();
        fail(code, setUpFailureText(code));
        return;
    }
    m_worker->setOutput(m_outputInfo, m_writer, m_isStream);
    emit readyToStitch(ServiceName::WRITER);
}

void WriterServiceLive::writeFrame(QSharedPointer<RenderJob> job)
{
    if (!admitWriteJob(m_state, job))
        return;
    m_worker->appendJob(job);
    // The three indices of the live request: its segment is the whole camera.
    VLOG(tarsin::kPerFrameLogLevel) << "render stitching (" << job->start_index << " -> " << job->end_index << ") "
                                    << job->current_index;
    emit stitchingUpdated(job->start_index, job->end_index, job->current_index);
    if (!m_isStream || !m_writer)
        return;
    if (m_writer->encodedVideoPackets() % 5 == 0) {
        const tarsin::ffmpeg::EncodingStatistics statistics = m_writer->statistics();
        VLOG(tarsin::kPerFrameLogLevel) << "encoding vui: lossframes " << statistics.droppedFps << ", bitrate "
                                        << statistics.bitrateKbps << " kbps, fps: " << statistics.measuredFps;
        emit encodingVuiUpdated(statistics.droppedFps, statistics.bitrateKbps, float(statistics.measuredFps));
    }
}

void WriterServiceLive::encodeAudio(QSharedPointer<RenderJob> job)
{
    if (admitWriteJob(m_state, job))
        m_worker->appendJob(job);
}

void WriterServiceLive::endOutput()
{
    m_worker->clearJobs();
    m_worker->clearCurrentJob();
    retireOutput(m_worker->outputHasPicture());
}

void WriterServiceLive::retireOutput(bool pictureWritten)
{
    // The encoder lets go of the output before it is closed.
    m_worker->setOutput(m_outputInfo, nullptr, m_isStream);
    ++m_generation;
    std::shared_ptr<FFmpegWriter> writer = std::move(m_writer);
    m_writer.reset();
    if (!writer)
        return;
    // A connection still being made is given up at once; an open output is
    // finished (a stream's goodbye is bounded by the writer's grace).
    if (m_opening)
        writer->interrupt();
    m_opening = false;
    // A recording without a single picture is no recording: nothing stays.
    const std::string removed = m_reserved && !pictureWritten ? m_outputInfo.filePathLocal8Bit : std::string();
    m_reserved = false;
    m_outputTasks.pushNow([writer, removed] {
        writer->close();
        if (!removed.empty()) {
            LOG(INFO) << "recording without a picture removed";
            std::remove(removed.c_str());
        }
    });
}

void WriterServiceLive::cancelStitching()
{
    m_state.endLiveStitching([this] { endOutput(); });
    emit stitchingStopped(ServiceName::WRITER);
}

void WriterServiceLive::stitchingToCancel()
{
    LOG(INFO) << "stitchingToCancel";
    if (m_state.workMode() != State::STITCHING)
        return;
    m_state.changeWorkMode(State::CANCEL_STITCHING);
    endOutput();
    emit cancelReaderStitching();
    emit stitchCancelling(ServiceName::WRITER);
    LOG(INFO) << "stitching to cancel";
}

void WriterServiceLive::serviceError_proxy(ServiceName service_name, int error_code, QString error_msg)
{
    emit serviceError(service_name, error_code, error_msg);
}
