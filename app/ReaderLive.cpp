#include "app/ReaderLive.h"
#include "base/PerFrameLog.h"

#include "app/LiveServiceError.h"
#include "dshow_helper/AudioCaptureDS.h"
#include "media/redactUrl.h"
#include "platform/CaptureInput.h"

#include <QMutexLocker>
#include <QThread>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

namespace {

// How far from their arrivals the times the sound's samples count up to may
// stray, for a whole window of blocks, before the sound is moved (samples
// lost to an overrun, or a clock that drifts), in microseconds.
constexpr int64_t kSoundSlack = 50000;
constexpr int64_t kSoundWindow = 2000000;
// Sound blocks whose early arrival may still move the sound back: delivery
// only ever adds delay, so the earliest of them is nearest the truth.
constexpr int kRefineBlocks = 50;
// Pictures whose arrival refines where the stream's second 0 lies: the
// earliest arrival relative to its time is the one least delayed on its way
// (the pictures the open read ahead arrive late, all at once).
constexpr int kAnchorFrames = 60;
// How long before its reading a picture stamped with its capture time on the
// steady clock (a V4L2 buffer's time) may have been captured, in
// microseconds: a reader can lag this far behind its camera.
constexpr int64_t kCaptureStampLag = 10000000;
// How long a cancel waits for a read to leave its input.
constexpr auto kCancelWait = std::chrono::seconds(2);

}  // namespace

ReaderLive::ReaderLive(FrameCache* cache) : m_frameCache(cache) {}

ReaderLive::~ReaderLive()
{
    stopSound();
    m_sound.reset();
    avcodec_free_context(&m_soundContext);
}

int64_t ReaderLive::steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- service thread

bool ReaderLive::openLive(const QString& url, int sourceIndex, int mediaKind)
{
    QMutexLocker lock(&m_sourceMutex);
    m_source.setFile(url);
    LOG(INFO) << "open live #" << sourceIndex << " for " << tarsin::ffmpeg::redactUrl(m_source.filePathLocal8Bit);
    m_source.mediaType = mediaKind;
    m_source.filePath = url;
    m_source.index = sourceIndex;
    if (mediaKind != 2)
        return true;

    if (m_ffmpegReader)
        m_ffmpegReader->closeInput();
    else
        m_ffmpegReader = std::make_shared<tarsin::ffmpeg::FFmpegReader>();
    // A live picture is decoded as it arrives: a frame-threaded decoder would
    // hold each one back by as many pictures as it has threads.
    m_ffmpegReader->setDecoderThreads(1);
    if (!m_ffmpegReader->open(m_source.filePathLocal8Bit, 4, true, true, -1))
        return false;
    m_source.frameCount = static_cast<int>(m_ffmpegReader->frameCount());
    m_source.duration = std::numeric_limits<int64_t>::max() / 1000.0;
    m_source.fps = m_ffmpegReader->fps();
    m_ffmpegReader->frameSize(m_source.width, m_source.height);
    LOG(INFO) << "live #" << sourceIndex << " have " << m_source.frameCount << " frames"
              << ", duration is " << m_source.duration << " s"
              << ", fps is " << m_source.fps;

    tarsin::platform::CaptureInput capture;
    if (tarsin::platform::resolveCaptureUrl(m_source.filePathLocal8Bit, -1, capture) && !capture.audioDevice.empty() &&
        !openSound(capture.audioDevice))
        LOG(WARNING) << "live #" << sourceIndex << " has no sound: its audio device does not open";
    return true;
}

void ReaderLive::appendJob(const pRenderJob& job)
{
    m_jobs.push(job);
}

void ReaderLive::clearJobs()
{
    m_jobs.clear();
}

void ReaderLive::resetSource()
{
    QMutexLocker lock(&m_sourceMutex);
    m_source.forgetFile();
}

void ReaderLive::setWriterFrame(int frame)
{
    {
        std::lock_guard<std::mutex> lock(m_writerMutex);
        m_writerFrame = frame;
    }
    m_writerMoved.notify_all();
}

SourceInfo ReaderLive::source() const
{
    QMutexLocker lock(&m_sourceMutex);
    return m_source;
}

void ReaderLive::setCameraMode(int mode)
{
    QMutexLocker lock(&m_sourceMutex);
    m_source.cameraMode = mode;
}

tarsin::OrvicaMetadata ReaderLive::metadata() const
{
    QMutexLocker lock(&m_sourceMutex);
    return m_metadata;
}

void ReaderLive::setMetadata(const tarsin::OrvicaMetadata& metadata)
{
    QMutexLocker lock(&m_sourceMutex);
    m_metadata = metadata;
}

void ReaderLive::publishMetadata()
{
    QMutexLocker lock(&m_sourceMutex);
    m_source.metadata = m_metadata;
}

bool ReaderLive::hasInput() const
{
    return m_ffmpegReader != nullptr;
}

tarsin::ffmpeg::pInputStream ReaderLive::videoStream() const
{
    return m_ffmpegReader ? m_ffmpegReader->videoStream() : nullptr;
}

tarsin::ffmpeg::pInputStream ReaderLive::audioStream() const
{
    if (m_soundStream)
        return m_soundStream;
    return m_ffmpegReader && !m_live ? m_ffmpegReader->audioStream() : nullptr;
}

int ReaderLive::decodeMode() const
{
    return m_ffmpegReader ? m_ffmpegReader->decodeMode() : 0;
}

void ReaderLive::describeStreams(OutputInfo& output) const
{
    output.videoStream = videoStream();
    output.audioStream = audioStream();
    output.hardwareMode = decodeMode();
}

bool ReaderLive::setCurrentConfig(const RenderConfig& config)
{
    QMutexLocker lock(&m_currentJobMutex);
    if (!m_currentJob)
        return false;
    m_currentJob->config = config;
    return true;
}

bool ReaderLive::busy() const
{
    // The queue's lock is never taken under m_busyMutex: the reading thread
    // takes them the other way round when it takes a job. The queue is read
    // first: a job leaves it only after m_busy was set for it.
    if (m_jobs.size() > 0)
        return true;
    std::lock_guard<std::mutex> lock(m_busyMutex);
    return m_busy;
}

bool ReaderLive::convertFrame(const pAVData& frame)
{
    return m_ffmpegReader && m_ffmpegReader->convertFrame(frame);
}

void ReaderLive::cancel()
{
    std::unique_lock<std::mutex> lock(m_busyMutex);
    m_cancelling = true;
    m_cancel = true;
    if (m_ffmpegReader)
        m_ffmpegReader->interrupt(true);
    m_writerMoved.notify_all();
    for (int half = 0; half < 2 && m_busy; ++half) {
        if (!m_idle.wait_for(lock, kCancelWait / 2, [&] { return !m_busy; }))
            LOG(WARNING) << "wait for reader to stop";
    }
    m_cancelling = false;
    if (m_busy) {
        // Closing here would pull the input from under a read that is still
        // inside it: the reading thread closes it when its read returns.
        m_closeRequested = true;
        return;
    }
    if (m_ffmpegReader) {
        m_ffmpegReader->closeInput();
        m_ffmpegReader->interrupt(false);
    }
    m_cancel = false;
}

void ReaderLive::quit()
{
    m_quit = true;
    m_jobs.close();
}

tarsin::ffmpeg::pAVData ReaderLive::getFrame(int frameIndex)
{
    pAVData frame = AVData::create();
    frame->sourceIndex = source().index;
    frame->frameIndex = frameIndex;
    return readFrame(frame) ? frame : pAVData();
}

// ---------------------------------------------------------------- reader thread

void ReaderLive::process()
{
    LOG(INFO) << "[ReaderLive] start";
    QThread::currentThread()->setPriority(QThread::HighPriority);
    while (!m_quit) {
        // Only the newest request runs: the older ones are dropped unheard.
        // A cancel under way holds every job back until it has finished.
        std::optional<pRenderJob> taken = m_jobs.popWith([this](std::deque<pRenderJob>& jobs) {
            std::lock_guard<std::mutex> lock(m_busyMutex);
            if (m_cancel)
                return std::optional<pRenderJob>();
            if (jobs.size() > 1)
                LOG(INFO) << "ignore " << jobs.size() - 1 << " jobs";
            pRenderJob job = std::move(jobs.back());
            jobs.clear();
            m_busy = true;
            return std::optional<pRenderJob>(std::move(job));
        });
        if (!taken)
            break;
        const pRenderJob job = *taken;
        if (job) {
            if (!metadata().rigReady) {
                LOG(INFO) << "rig not ready, render raw";
                job->config.render_mode = RenderConfig::RENDER_RAW;
            }
            if (m_ffmpegReader)
                m_ffmpegReader->state.yuvOutput = job->config.decode_yuv ? 1 : 0;
            if (job->work_mode != State::PREVIEW) {
                readContinuous(job);
            } else {
                pAVData frame = AVData::create();
                frame->sourceIndex = source().index;
                frame->frameIndex = job->current_index;
                job->frame = frame;
                if (readFrame(frame))
                    emit readerFrameReady(job);
            }
        }
        m_jobs.done();
        finishJob();
    }
    finishJob();
    LOG(INFO) << "[ReaderLive] finished";
    emit finished();
}

void ReaderLive::finishJob()
{
    std::lock_guard<std::mutex> lock(m_busyMutex);
    m_busy = false;
    if (m_closeRequested) {
        // A cancel gave up waiting: the input goes now that the read has left it.
        if (m_ffmpegReader)
            m_ffmpegReader->closeInput();
        m_closeRequested = false;
    }
    if (!m_cancelling && m_cancel) {
        m_cancel = false;
        if (m_ffmpegReader)
            m_ffmpegReader->interrupt(false);
    }
    m_idle.notify_all();
}

pRenderJob ReaderLive::currentJob() const
{
    QMutexLocker lock(&m_currentJobMutex);
    return m_currentJob;
}

void ReaderLive::emitFrame(const pRenderJob& request, const pAVData& frame)
{
    pRenderJob frameJob;
    {
        QMutexLocker lock(&m_currentJobMutex);
        frameJob = makeFrameJob(request, frame);
    }
    frameJob->copy_second_channel = frame->mediaType == AVMEDIA_TYPE_AUDIO && m_cameraAudio;
    emit readerFrameReady(frameJob);
}

void ReaderLive::readContinuous(const pRenderJob& job)
{
    {
        std::lock_guard<std::mutex> lock(m_writerMutex);
        m_writerFrame = -1;
    }
    {
        QMutexLocker lock(&m_currentJobMutex);
        m_currentJob = job;
    }
    const SourceInfo info = source();
    if (info.mediaType == 1) {
        pAVData frame = AVData::create();
        frame->sourceIndex = info.index;
        frame->frameIndex = job->current_index;
        const pRenderJob frameJob = makeFrameJob(job, frame);
        if (readFrame(frame))
            emit readerFrameReady(frameJob);
        emit readerStopped(job);
        return;
    }
    if (job->current_index < job->start_index)
        job->current_index = job->end_index;
    if (job->current_index >= job->end_index || !m_ffmpegReader)
        return;

    const bool live = m_live;
    const double fps = info.fps > 0 ? info.fps : 29.97;
    const double audioShift = job->start_index / fps;
    if (!live)
        m_ffmpegReader->reopen(job->start_index, true, true);
    // A live device's sound comes from its own capture; a file's from the file.
    const bool fileSound = !live;
    if (live)
        startSound();

    bool finished = false;
    while (!finished && !m_cancel) {
        if (!m_ffmpegReader->readNext(true, fileSound, true, false)) {
            if (m_cancel)
                break;  // an interrupted read: the cancel is what ended it
            finished = m_ffmpegReader->state.endOfStream;
            emit serviceError_proxy(ServiceName::SOURCE_READER, LiveServiceError::CameraDisconnected,
                                    "Orvica is disconnected");
            break;
        }
        while (pAVData record = m_ffmpegReader->takeAnyData()) {
            if (record->mediaType == AVMEDIA_TYPE_AUDIO) {
                record->addTime(-audioShift);
                record->sourceIndex = info.index;
                if (!m_cancel)
                    emitFrame(job, record);
            } else if (record->mediaType == AVMEDIA_TYPE_VIDEO) {
                if (live)
                    placePicture(*record);
                if (!live && !m_cancel && !waitForWriter(record->frameIndex))
                    break;
                if (m_cancel)
                    break;
                record->sourceIndex = info.index;
                VLOG(tarsin::kPerFrameLogLevel)
                    << " render frame at " << record->frameIndex << "; start index is " << job->start_index;
                emitFrame(job, record);
                if (!live && record->frameIndex >= job->end_index)
                    finished = true;
            }
        }
    }
    if (live)
        stopSound();
    // A live input that ended serves nothing more: what waited behind its
    // read (a streaming request it was already serving) would only end the
    // same way again.
    if (live && finished)
        m_jobs.clear();
    if (m_cancel) {
        LOG(INFO) << "stitching canceled";
        emit serviceError_proxy(ServiceName::SOURCE_READER, LiveServiceError::ReadCancelled, "Orvica is cancelled");
    } else if (finished) {
        LOG(INFO) << "stitching finished";
    }
    emit readerStopped(job);
}

void ReaderLive::placePicture(const AVData& picture)
{
    const int64_t now = steadyMicroseconds();
    if (!m_anchored) {
        // A V4L2 device stamps each buffer with the steady time of its
        // capture: then second 0 lies where the stream's clock starts, however
        // far behind this read runs. Other inputs count their own clock, and
        // only the arrivals can place it.
        const int64_t origin = std::llround(m_ffmpegReader->originSeconds() * 1e6);
        const int64_t lag = now - origin - int64_t(picture.seconds * 1e6);
        m_captureStamped = lag >= 0 && lag < kCaptureStampLag;
        m_anchor = m_captureStamped ? origin : now - int64_t(picture.seconds * 1e6);
        m_anchored = true;
    }
    if (m_captureStamped || m_anchorFrames >= kAnchorFrames)
        return;
    m_anchor = std::min<int64_t>(m_anchor, now - int64_t(picture.seconds * 1e6));
    ++m_anchorFrames;
}

bool ReaderLive::waitForWriter(int64_t index)
{
    std::unique_lock<std::mutex> lock(m_writerMutex);
    const auto lagging = [&] { return m_writerFrame >= 0 && m_writerFrame < index - kWriterLag && !m_cancel; };
    for (int second = 0; lagging(); ++second) {
        if (second == 0)
            LOG(WARNING) << "reader waiting for render 0";
        m_writerMoved.wait_for(lock, std::chrono::seconds(1), [&] { return !lagging(); });
        if (lagging())
            LOG(WARNING) << (second < 2 ? "reader waiting for render" : "render no response");
    }
    return !m_cancel;
}

bool ReaderLive::readFrame(const pAVData& frame)
{
    if (!frame)
        return false;
    const int sourceIndex = frame->sourceIndex;
    const int wanted = static_cast<int>(frame->frameIndex);
    if (fillFromCache(m_frameCache, sourceIndex, frame))
        return true;
    const SourceInfo info = source();
    if (info.mediaType == 1) {
        const cv::Mat image = cv::imread(info.filePathLocal8Bit, cv::IMREAD_COLOR);
        if (image.empty())
            return false;
        frame->planes[0] = image;
        if (m_frameCache) {
            QMutexLocker lock(&m_frameCache->mutex());
            m_frameCache->put(sourceIndex, wanted, frame);
        }
        return true;
    }
    if (!m_ffmpegReader)
        return false;
    LOG(INFO) << "reader seek frame " << wanted;
    m_ffmpegReader->reopen(wanted, true, false);
    pAVData decoded;
    while (m_ffmpegReader->readVideoFrame(decoded, true, false) && decoded) {
        LOG(INFO) << "reader query frame " << wanted << " -> " << decoded->frameIndex;
        if (decoded->frameIndex >= wanted) {
            copyPicture(decoded, frame);
            frame->frameIndex = decoded->frameIndex;
            frame->pixelFormat = decoded->pixelFormat;
            frame->width = decoded->width;
            frame->height = decoded->height;
            return true;
        }
    }
    emit serviceError_proxy(ServiceName::SOURCE_READER, LiveServiceError::CameraDisconnected, "Orvica is disconnected");
    return false;
}

// ---------------------------------------------------------------- the live sound

bool ReaderLive::openSound(const std::string& device)
{
    stopSound();
    if (!m_sound)
        m_sound = std::make_unique<CAudioCaptureDS>();
    int channels = 0;
    int sampleRate = 0;
    if (m_sound->connectUniqueName(device, channels, sampleRate) != 0 || channels <= 0 || sampleRate <= 0)
        return false;
    m_soundDevice = device;
    avcodec_free_context(&m_soundContext);
    m_soundContext = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE));
    if (!m_soundContext)
        return false;
    m_soundContext->codec_type = AVMEDIA_TYPE_AUDIO;
    m_soundContext->codec_id = AV_CODEC_ID_PCM_S16LE;
    m_soundContext->sample_fmt = AV_SAMPLE_FMT_S16;
    m_soundContext->sample_rate = sampleRate;
    m_soundContext->bits_per_raw_sample = 16;
    av_channel_layout_default(&m_soundContext->ch_layout, channels);
    auto stream = std::make_shared<tarsin::ffmpeg::InputStream>();
    stream->streamIndex = 1;
    stream->codecType = AVMEDIA_TYPE_AUDIO;
    stream->codecId = AV_CODEC_ID_PCM_S16LE;
    stream->timeBase = AVRational{1, sampleRate};
    stream->codecContext = m_soundContext;
    stream->sampleRate = float(sampleRate);
    m_soundStream = stream;
    return true;
}

void ReaderLive::startSound()
{
    m_anchored = false;
    m_anchorFrames = 0;
    if (m_soundDevice.empty() || !m_sound)
        return;
    int channels = 0;
    int sampleRate = 0;
    m_soundCounting = false;
    // Stopping a capture unbinds its device: bound again for every read.
    if (m_sound->connectUniqueName(m_soundDevice, channels, sampleRate) != 0) {
        LOG(WARNING) << "the live sound does not open";
        return;
    }
    m_sound->setBlockListener([this](double, const uint8_t* data, size_t bytes) { soundBlock(data, bytes); });
    if (!m_sound->run())
        LOG(WARNING) << "the live sound does not start";
}

void ReaderLive::stopSound()
{
    if (!m_sound)
        return;
    // Returns once no block is being handed over.
    m_sound->releaseGraph();
    m_sound->buildGraph();
}

void ReaderLive::soundBlock(const uint8_t* data, size_t bytes)
{
    // Capture thread. A block is handed over once its last sample has been
    // captured; before the first picture there is no time line to put it on.
    const pRenderJob request = currentJob();
    if (!request || !m_anchored || m_cancel || !m_soundContext || bytes == 0)
        return;
    const int rate = m_soundContext->sample_rate;
    const int frameBytes = 2 * m_soundContext->ch_layout.nb_channels;
    const int64_t samples = int64_t(bytes) / frameBytes;
    const auto span = [rate](int64_t count) { return count * 1000000 / rate; };
    // Where the block starts on the steady clock by its arrival, and by the
    // samples counted so far.
    const int64_t arrived = steadyMicroseconds() - span(samples);
    if (!m_soundCounting) {
        m_soundOrigin = arrived;
        m_soundSamples = 0;
        m_soundBlocks = 0;
        m_soundCounting = true;
    }
    const int64_t lead = arrived - m_soundOrigin - span(m_soundSamples);
    if (m_soundBlocks < kRefineBlocks) {
        // The first blocks: the earliest arrival is nearest the truth.
        if (lead < 0)
            m_soundOrigin += lead;
        m_soundWindowLead = std::numeric_limits<int64_t>::max();
        m_soundWindowSamples = 0;
    } else {
        // A block that comes late says nothing: its samples are all there.
        // Only when every block of a window comes late were samples lost
        // (an overrun): the sound moves on by the least lateness.
        m_soundWindowLead = std::min(m_soundWindowLead, lead);
        m_soundWindowSamples += samples;
        if (span(m_soundWindowSamples) >= kSoundWindow) {
            if (std::abs(m_soundWindowLead) > kSoundSlack)
                m_soundOrigin += m_soundWindowLead;
            m_soundWindowLead = std::numeric_limits<int64_t>::max();
            m_soundWindowSamples = 0;
        }
    }
    ++m_soundBlocks;
    const double seconds = (m_soundOrigin + span(m_soundSamples) - m_anchor) / 1e6;
    m_soundSamples += samples;

    pAVData record = AVData::create();
    if (av_new_packet(record->packet, int(bytes)) < 0)
        return;
    std::memcpy(record->packet->data, data, bytes);
    record->mediaType = AVMEDIA_TYPE_AUDIO;
    record->streamIndex = m_soundStream->streamIndex;
    record->codecId = AV_CODEC_ID_PCM_S16LE;
    record->codecContext = m_soundContext;
    record->timeBase = m_soundStream->timeBase;
    record->sampleFormat = AV_SAMPLE_FMT_S16;
    record->seconds = seconds;
    record->packet->pts = record->packet->dts = std::llround(seconds * rate);
    record->packet->duration = samples;
    record->sourceIndex = source().index;
    emitFrame(request, record);
}
