#include "app/WriterWorkerLive.h"

#include "app/LiveServiceError.h"
#include "app/WriterJobRules.h"
#include "app/WriterWorker.h"
#include "base/PerFrameLog.h"

#include "media/FFmpegWriter.h"

#include <QMutexLocker>

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace {

bool isPicture(const pRenderJob& job)
{
    return job && job->frame && job->frame->mediaType == AVMEDIA_TYPE_VIDEO;
}

// The output's audio stream: the writer adds the video stream first.
constexpr int kSoundStreamPosition = 1;

}  // namespace

WriterWorkerLive::WriterWorkerLive() = default;

WriterWorkerLive::~WriterWorkerLive()
{
    m_jobs.close();
    wait();
}

void WriterWorkerLive::appendJob(const pRenderJob& job)
{
    const bool picture = isPicture(job);
    const bool queued = m_jobs.pushIf(job, [picture](const std::deque<pRenderJob>& jobs) {
        return !picture || std::count_if(jobs.begin(), jobs.end(), isPicture) < kQueueLimit;
    });
    // A dropped picture is lost from the output: worth a line at the default
    // level, unlike the routine append.
    if (queued)
        VLOG(tarsin::kPerFrameLogLevel) << "WriterWorkerLive append job, size:" << m_jobs.size();
    else
        LOG(INFO) << "WriterWorkerLive drop job, size:" << m_jobs.size();
}

void WriterWorkerLive::clearJobs()
{
    m_jobs.clear();
}

void WriterWorkerLive::clearCurrentJob()
{
    QMutexLocker lock(&m_processMutex);
    ++m_drops;
    m_currentJob.reset();
}

void WriterWorkerLive::setOutput(const OutputInfo& output, const std::shared_ptr<tarsin::ffmpeg::FFmpegWriter>& writer,
                                 bool isStream)
{
    QMutexLocker lock(&m_processMutex);
    m_output = output;
    m_writer = writer;
    m_isStream = isStream;
    // Every output starts its own time line and its own gate for the sound.
    m_firstPictureSeen = false;
    m_firstPictureSeconds = 0.0;
    m_lastFrameIndex = 0;
    m_fps = output.videoStream && output.videoStream->fps > 0 ? output.videoStream->fps : 29.97;
}

bool WriterWorkerLive::outputHasPicture() const
{
    QMutexLocker lock(&m_processMutex);
    return m_firstPictureSeen;
}

bool WriterWorkerLive::idle() const
{
    return m_jobs.idle();
}

int WriterWorkerLive::queuedJobs() const
{
    return int(m_jobs.size());
}

void WriterWorkerLive::run()
{
    uint64_t dropsAtTake = 0;
    const auto take = [&](std::deque<pRenderJob>& jobs) {
        dropsAtTake = m_drops;
        return std::optional<pRenderJob>(takeWriterJob(jobs));
    };
    while (std::optional<pRenderJob> taken = m_jobs.popWith(take)) {
        QMutexLocker lock(&m_processMutex);
        // A job taken just before clearCurrentJob is dropped too: its output
        // may be closing on the GUI thread.
        if (m_drops != dropsAtTake)
            taken->reset();
        m_currentJob = *taken;
        taken->reset();
        const bool going = !m_currentJob || process(*m_currentJob);
        m_currentJob.reset();
        lock.unlock();
        m_jobs.done();
        if (!going)
            emit stitchingToCancel();
    }
}

// A stream whose sender stopped, before an encode or during one (its
// packets then have nowhere to go, which is no fault of the encoder).
bool WriterWorkerLive::streamBroken()
{
    emit serviceError_proxy(ServiceName::WRITER, LiveServiceError::StreamBroken, "Live stream was broken.");
    return false;
}

bool WriterWorkerLive::process(RenderJob& job)
{
    if (!job.frame)
        return true;
    const bool sound = job.frame->mediaType == AVMEDIA_TYPE_AUDIO;
    if (!sound && job.result.empty() && !job.device_frame) {
        LOG(WARNING) << "empty result frame";
        return true;
    }
    if (!sound && m_output.outputType == 1) {
        // As an export's photo: written beside the output and renamed over
        // it, so that the output always holds a whole picture.
        if (!WriterWorker::writeImageFile(m_output.filePathLocal8Bit, job.result))
            LOG(WARNING) << "write image failed: "
                         << tarsin::ffmpeg::FFmpegWriter::urlForLog(m_output.filePathLocal8Bit, m_output.logSecret);
        return true;
    }
    if (m_output.outputType != 0)
        return true;
    if (!m_writer) {
        LOG(WARNING) << "no video writer opened";
        return true;
    }
    if (m_isStream && !m_writer->running())
        return streamBroken();
    if (sound ? encodeSound(job) : encodePicture(job))
        return true;
    // A stream whose sender stopped during the encode; otherwise this job
    // alone is lost and the output goes on.
    if (m_isStream && !m_writer->running())
        return streamBroken();
    if (sound)
        emit serviceError_proxy(ServiceName::WRITER, LiveServiceError::AudioEncodeFailed, "Encode audio fail.");
    else
        emit serviceError_proxy(ServiceName::WRITER, LiveServiceError::VideoEncodeFailed, "Encode video fail.");
    return true;
}

bool WriterWorkerLive::encodeSound(RenderJob& job)
{
    const tarsin::ffmpeg::AVData& frame = *job.frame;
    VLOG(tarsin::kPerFrameLogLevel) << "m_ffmpeg_writer->encode audio sec " << frame.seconds;
    // The output begins with its first picture: sound from before it has no
    // place on its time line. Times compare in seconds, not in the two
    // streams' own clock units.
    if (!m_firstPictureSeen || frame.seconds < m_firstPictureSeconds)
        return true;
    const double seconds = frame.seconds - m_firstPictureSeconds + 1 / m_fps;
    auto record = tarsin::ffmpeg::AVData::create();
    if (av_packet_ref(record->packet, frame.packet) < 0)
        return true;
    record->mediaType = AVMEDIA_TYPE_AUDIO;
    record->streamIndex = kSoundStreamPosition;
    record->codecId = frame.codecId;
    record->codecContext = frame.codecContext;
    record->timeBase = frame.timeBase;
    record->sampleFormat = frame.sampleFormat;
    record->seconds = seconds;
    if (frame.timeBase.num > 0 && frame.timeBase.den > 0)
        record->packet->pts = record->packet->dts = std::llround(seconds / av_q2d(frame.timeBase));
    return m_writer->encodeData(record);
}

bool WriterWorkerLive::encodePicture(RenderJob& job)
{
    const tarsin::ffmpeg::AVData& frame = *job.frame;
    if (!m_firstPictureSeen) {
        m_firstPictureSeen = true;
        m_firstPictureSeconds = frame.seconds;
    }
    VLOG(tarsin::kPerFrameLogLevel) << "m_ffmpeg_writer->encode video sec " << frame.seconds;
    // The output's time line starts one frame before its first picture (the
    // writer puts picture n at n frames); the picture's frame number follows
    // its time, so that a dropped picture leaves its gap and the sound stays
    // in step.
    const double seconds = frame.seconds - m_firstPictureSeconds + 1 / m_fps;
    const int64_t index = std::max(m_lastFrameIndex + 1, int64_t(std::llround(seconds * m_fps)));
    m_lastFrameIndex = index;
    const double shown = seconds + (m_isStream ? kStreamSoundLag : 0.0);
    bool ok = false;
    if (!job.result.empty()) {
        ok = m_writer->encodeTimedFrame(job.result, index, shown, job.result_format);
    } else {
        ok = m_writer->encodeNv12Frame(static_cast<const uint8_t*>(job.device_frame.get()),
                                       static_cast<int>(job.device_pitch), job.config.output_width,
                                       job.config.output_height, index, shown);
        // The encoder has copied what it keeps.
        job.device_frame.reset();
    }
    return ok;
}
