#include "app/WriterServiceLive.h"

#include "app/AppMetaTypes.h"
#include "app/SourceInfo.h"
#include "app/WriterWorkerLive.h"
#include "media/FFmpegWriter.h"

#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>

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

}  // namespace

WriterServiceLive::WriterServiceLive(QObject* parent) : QObject(parent), m_worker(new WriterWorkerLive)
{
    registerAppMetaTypes();
    connect(m_worker.get(), &WriterWorkerLive::stitchingToCancel, this, &WriterServiceLive::stitchingToCancel);
    connect(m_worker.get(), &WriterWorkerLive::serviceError_proxy, this, &WriterServiceLive::serviceError_proxy);
    m_worker->start(QThread::InheritPriority);
}

WriterServiceLive::~WriterServiceLive()
{
    m_worker.reset();
    if (m_writer)
        m_writer->close();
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
    output_info.filePathLocal8Bit = toGb18030String(output_info.filePath);
    m_outputInfo = output_info;
    m_isStream = false;
    // Until this output is open, jobs have nowhere to go.
    m_worker->setOutput(m_outputInfo, nullptr, false);
    // Logs show a stream's URL without its key.
    const std::string shown = FFmpegWriter::urlForLog(m_outputInfo.filePathLocal8Bit);
    try {
        if (m_outputInfo.outputType > 1) {
            LOG(WARNING) << "output type not handled: " << shown;
            fail(2002, "Output type not handled.");
            return;
        }
        if (FFmpegWriter::isStreamUrl(m_outputInfo.filePathLocal8Bit)) {
            m_outputInfo.formatName = "flv";
            m_isStream = true;
        } else {
            const QString folder = QFileInfo(m_outputInfo.filePath).absolutePath();
            if (!QFileInfo(folder).isDir())
                QDir().mkpath(folder);
            if (!QFileInfo(folder).isDir()) {
                LOG(WARNING) << "open output dir failed: " << shown;
                fail(2001, "Open output dir failed.");
                return;
            }
        }
        if (m_outputInfo.outputType == 1) {
            m_worker->setOutput(m_outputInfo, nullptr, m_isStream);
            emit readyToStitch(ServiceName::WRITER);
            return;
        }

        m_writer = std::make_shared<FFmpegWriter>();
        if (!m_writer->open(m_outputInfo.filePathLocal8Bit, m_outputInfo.formatName)) {
            m_writer->close();
            LOG(WARNING) << "open ffmpeg_writer failed: " << shown;
            fail(2003, "Open video writer failed.");
            return;
        }
        const tarsin::ffmpeg::pOutputStream video = m_writer->addVideoStream();
        m_writer->setHwMode(m_outputInfo.hardwareMode);
        const EncoderChoice encoder = chooseEncoder(m_outputInfo.videoCodec, m_outputInfo.hardwareMode);
        video->setParameter(tarsin::ffmpeg::kParamPreset, encoder.preset);
        video->setParameter(tarsin::ffmpeg::kParamVideoCodec, encoder.codec);
        video->setParameter(tarsin::ffmpeg::kParamAudioCodec, m_outputInfo.audioCodec);
        video->setParameter(tarsin::ffmpeg::kParamWidth, m_outputInfo.outputSize.width());
        video->setParameter(tarsin::ffmpeg::kParamHeight, m_outputInfo.outputSize.height());
        video->setParameter(tarsin::ffmpeg::kParamBitRate, int64_t(m_outputInfo.bitRateMbps) * 1000000);
        // The camera's own rate: the recording's pictures then keep its time
        // against the sound.
        if (m_outputInfo.videoStream && m_outputInfo.videoStream->fps > 0)
            video->setParameter(tarsin::ffmpeg::kParamFps, double(m_outputInfo.videoStream->fps));
        // A key frame every 30 pictures, for a viewer who joins a stream and
        // for seeking in a recording.
        video->setParameter(tarsin::ffmpeg::kParamGopSize, "30");
        if (m_isStream) {
            video->setParameter(tarsin::ffmpeg::kParamTune, "zerolatency");
            if (m_outputInfo.hardwareMode == 0)
                video->setParameter(tarsin::ffmpeg::kParamPreset, "ultrafast");
        }
        if (m_outputInfo.audioStream)
            m_writer->addAudioStream()->copyFrom(m_outputInfo.audioStream);

        const int header = m_writer->writeHeader(true);
        if (header != 0) {
            m_writer->close();
            LOG(WARNING) << "ffmpeg_writer open output IO failed";
            const bool hardware = m_outputInfo.hardwareMode == 1 || m_outputInfo.hardwareMode == 2;
            if (header == -1 && hardware)
                fail(2009, "Open video writer output IO failed by hardware, need reboot.");
            else if (header == -1)
                fail(2004, "Open video writer output IO failed.");
            else
                fail(2003, "Open video writer failed.");
            return;
        }
        m_worker->setOutput(m_outputInfo, m_writer, m_isStream);
    } catch (...) {
        LOG(WARNING) << "open writer failed: " << shown;
        fail(2005, "Open output writer crashed.");
        return;
    }
    emit readyToStitch(ServiceName::WRITER);
}

bool WriterServiceLive::accept()
{
    if (m_state.workMode() == State::PREPARE_TO_STITCH)
        m_state.changeWorkMode(State::STITCHING);
    if (m_state.workMode() != State::STITCHING) {
        LOG(WARNING) << "state = " << m_state.currentWorkModeName() << ", write job ignored";
        return false;
    }
    return true;
}

void WriterServiceLive::writeFrame(QSharedPointer<RenderJob> job)
{
    if (!job || !accept())
        return;
    m_worker->appendJob(job);
    LOG(INFO) << "render stitching (" << job->start_index << " -> " << job->end_index << ") " << job->current_index;
    emit stitchingUpdated(job->start_index, job->end_index, job->current_index);
    if (!m_isStream || !m_writer)
        return;
    if (m_writer->encodedVideoPackets() % 5 == 0) {
        const tarsin::ffmpeg::EncodingStatistics statistics = m_writer->statistics();
        LOG(INFO) << "encoding vui: lossframes " << statistics.droppedFps << ", bitrate " << statistics.bitrateKbps
                  << " kbps, fps: " << statistics.measuredFps;
        emit encodingVuiUpdated(statistics.droppedFps, statistics.bitrateKbps, float(statistics.measuredFps));
    }
}

void WriterServiceLive::encodeAudio(QSharedPointer<RenderJob> job)
{
    if (job && accept())
        m_worker->appendJob(job);
}

void WriterServiceLive::endOutput()
{
    m_worker->clearJobs();
    m_worker->clearCurrentJob();
    if (m_outputInfo.outputType == 0 && m_writer)
        m_writer->close();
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
