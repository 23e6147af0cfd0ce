#include "app/Reader.h"
#include "base/PerFrameLog.h"

#include <QMutexLocker>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

namespace {

// "%4.3f" of a number, as the pacing lines have always shown it.
std::string fixed3(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4.3f", value);
    return text;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Reader::Reader(FrameCache* cache) : m_cache(cache) {}

Reader::~Reader() = default;

SourceInfo Reader::info() const
{
    QMutexLocker lock(&m_mutex);
    return m_info;
}

int Reader::frameCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_info.frameCount;
}

double Reader::duration() const
{
    QMutexLocker lock(&m_mutex);
    return m_info.duration;
}

bool Reader::open(const QString& path, int sourceIndex, int segmentIndex, double startSeconds, int kind,
                  FrameCache* cache)
{
    QMutexLocker lock(&m_mutex);
    m_info.setFile(path);
    LOG(INFO) << "open reader #" << sourceIndex << " for " << m_info.filePathLocal8Bit;
    // By the name's bytes: a name that is not UTF-8 has no QFileInfo form.
    std::error_code error;
    if (!std::filesystem::is_regular_file(m_info.filePathLocal8Bit, error))
        return false;
    m_segment_index = segmentIndex;
    m_start_seconds = startSeconds;
    m_info.mediaType = kind;
    m_info.filePath = path;
    m_info.index = sourceIndex;

    if (kind == 1) {
        const cv::Mat image = cv::imread(m_info.filePathLocal8Bit, cv::IMREAD_COLOR);
        if (image.empty()) {
            LOG(WARNING) << "imread failed: " << m_info.filePathLocal8Bit;
            return false;
        }
        pAVData frame = AVData::create();
        frame->sourceIndex = sourceIndex;
        frame->frameIndex = 0;
        frame->planes[0] = image;
        if (cache) {
            QMutexLocker cacheLock(&cache->mutex());
            cache->put(sourceIndex, 0, frame);
        }
        m_info.frameCount = 1;
        m_info.width = image.cols;
        m_info.height = image.rows;
    } else if (kind == 2) {
        if (m_ffmpeg_reader)
            m_ffmpeg_reader->closeInput();
        else
            createFFmpegReader();
        if (!m_ffmpeg_reader->open(m_info.filePathLocal8Bit, 0, false, true, -1))
            return false;
        m_info.frameCount = static_cast<int>(m_ffmpeg_reader->frameCount());
        m_info.duration = m_ffmpeg_reader->durationMs() / 1000.0;
        m_info.fps = double(m_ffmpeg_reader->fps());
        m_ffmpeg_reader->frameSize(m_info.width, m_info.height);
        LOG(INFO) << "video #" << sourceIndex << " have " << m_info.frameCount << " frames"
                  << ", duration is " << m_info.duration << " s"
                  << ", fps is " << m_info.fps;
    }
    return true;
}

bool Reader::readSingleFrame(const pAVData& frame, FrameCache* cache)
{
    if (!frame)
        return false;
    const int wanted = static_cast<int>(frame->frameIndex);
    if (fillFromCache(cache, m_info.index, frame))
        return true;
    if (m_info.mediaType == 1) {
        const cv::Mat image = cv::imread(m_info.filePathLocal8Bit, cv::IMREAD_COLOR);
        if (image.empty())
            return false;
        frame->planes[0] = image;
        return true;
    }
    if (!m_ffmpeg_reader)
        return false;

    LOG(INFO) << "reader seek frame " << wanted;
    // An input closed while the source was set aside opens again here.
    m_ffmpeg_reader->reopen(wanted, true, !m_ffmpeg_reader->opened());
    if (m_ffmpeg_reader->state.endOfStream) {
        LOG(WARNING) << "reader query frame " << wanted << " failed!";
        return false;
    }
    for (;;) {
        pAVData decoded = AVData::create();
        // An input that ends before the frame (a count in the header that the
        // file does not keep) has nothing to give: report it instead of asking
        // the finished decoder for ever.
        if (!m_ffmpeg_reader->readVideoFrame(decoded, true, false) || !decoded) {
            LOG(WARNING) << "reader query frame " << wanted << " failed!";
            return false;
        }
        LOG(INFO) << "reader query frame " << wanted << " -> " << decoded->frameIndex;
        if (decoded->frameIndex >= wanted) {
            copyPicture(decoded, frame);
            frame->frameIndex = decoded->frameIndex;
            frame->pixelFormat = decoded->pixelFormat;
            return true;
        }
    }
}

void Reader::emitFrame(const pRenderJob& request, const pAVData& item)
{
    pRenderJob frameJob = makeFrameJob(request, item);
    item->sourceIndex = m_info.index;
    emit subreaderFrameReady(frameJob);
}

void Reader::setRenderProgress(int progress)
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_render_progress.store(progress);
    }
    m_wake.notify_all();
}

void Reader::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_cancel.store(true);
    }
    m_wake.notify_all();
}

bool Reader::waitForRender(int64_t frameIndex)
{
    const auto goOn = [&] {
        const int progress = m_render_progress.load();
        return m_cancel.load() || !m_pacedByRender.load() || progress >= frameIndex - kRenderLag;
    };
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    if (goOn())
        return !m_cancel.load();
    // An export's read waits for the renderer at nearly every frame, its
    // normal pace: only the first wait of a read is a warning.
    if (m_toldWaiting) {
        VLOG(tarsin::kPerFrameLogLevel) << "reader waiting for render 0";
    } else {
        LOG(WARNING) << "reader waiting for render 0";
        m_toldWaiting = true;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int steps = kRenderWarnSteps; steps <= kRenderWaitLimit; steps += kRenderWarnSteps) {
        if (m_wake.wait_until(lock, start + steps * m_renderWaitStep, goOn))
            return !m_cancel.load();
        LOG(WARNING) << "reader waiting for render";
    }
    LOG(WARNING) << "render no response";
    return true;
}

void Reader::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wake.wait_for(lock, duration, [this] { return m_cancel.load(); });
}

void Reader::readVideo(const pRenderJob& job)
{
    const double fps = m_info.fps > 0 ? m_info.fps : 29.97;
    const double audioShift = m_start_seconds - job->range_start / fps;
    const double startSeconds = job->start_index / fps;
    // The file is opened anew by its name: what is there now may no longer
    // be the recording that was opened.
    m_ffmpeg_reader->reopen(job->start_index, true, true);
    if (!m_ffmpeg_reader->opened() || m_ffmpeg_reader->state.endOfStream) {
        LOG(WARNING) << "cannot read " << m_info.filePathLocal8Bit;
        m_inputFailed.store(true);
        return;
    }
    const double firstTick = nowMs();
    double lastTick = firstTick;
    int pacedFrames = 0;
    bool done = false;

    while (!done && !m_cancel.load()) {
        if (!m_ffmpeg_reader->readNext(true, true, true, false)) {
            // The input ended (or failed) before the end of the range: the
            // range is all there is.
            LOG(WARNING) << "input ended before frame " << job->end_index;
            break;
        }
        while (pAVData item = m_ffmpeg_reader->takeAnyData()) {
            // The seek lands on the key frame before the start; what the FFmpeg
            // reader hands out from before the start is not part of the range.
            if (item->mediaType == AVMEDIA_TYPE_VIDEO && item->frameIndex < job->start_index)
                continue;
            if (item->mediaType == AVMEDIA_TYPE_AUDIO && item->seconds < startSeconds)
                continue;
            if (item->mediaType == AVMEDIA_TYPE_VIDEO) {
                VLOG(tarsin::kPerFrameLogLevel) << "read video dat " << item->frameIndex;
                if (job->work_mode == State::PREVIEW_CONTINUE) {
                    ++pacedFrames;
                    const double now = nowMs();
                    const double elapsed = now - lastTick;
                    const double wait = 1000.0 / fps - elapsed;
                    if (wait > 1.0) {
                        VLOG(tarsin::kPerFrameLogLevel) << "ffmpeg_reader_decode wait = " << fixed3(wait) << " ms";
                        pause(std::chrono::milliseconds(static_cast<int64_t>(wait)));
                    }
                    const double span = (lastTick - firstTick) / 1000.0;
                    VLOG(tarsin::kPerFrameLogLevel) << "ffmpeg_reader_decode decode time = " << fixed3(elapsed)
                                                    << " ms fps = " << fixed3(span > 0 ? pacedFrames / span : 0.0);
                    lastTick = nowMs();
                }
                if (!m_cancel.load() && waitForRender(item->frameIndex)) {
                    QMutexLocker lock(&m_mutex);
                    VLOG(tarsin::kPerFrameLogLevel)
                        << " render frame at " << item->frameIndex << "; start index is " << job->start_index;
                    lock.unlock();
                    emitFrame(job, item);
                }
                if (item->frameIndex >= job->end_index)
                    done = true;
            } else if (item->mediaType == AVMEDIA_TYPE_AUDIO) {
                const int64_t before = item->packet ? item->packet->pts : 0;
                item->addTime(audioShift);
                VLOG(tarsin::kPerFrameLogLevel)
                    << "read audio dat " << before << " -> " << (item->packet ? item->packet->pts : 0);
                if (!m_cancel.load())
                    emitFrame(job, item);
            }
        }
    }
}

void Reader::readContinuous(const pRenderJob& job)
{
    m_render_progress.store(-1);
    m_pacedByRender.store(false);
    m_inputFailed.store(false);
    m_toldWaiting = false;
    if (!job)
        return;
    // An export's frames are held back by what the renderer has drawn; until
    // its first frame is drawn (the GL chain is set up then, which takes
    // seconds) nothing has been, so the read starts kRenderLag frames ahead
    // of the frame before its start, not unbounded. The renderer's progress,
    // in this file's indices, is negative while it still draws an earlier
    // file of the recording, which holds this read back the same way.
    if (job->work_mode == State::STITCHING) {
        m_render_progress.store(job->start_index - 1);
        m_pacedByRender.store(true);
    }
    if (m_info.mediaType == 1) {
        pAVData record = AVData::create();
        record->sourceIndex = m_info.index;
        record->frameIndex = job->current_index;
        pRenderJob frameJob = makeFrameJob(job, record);
        if (readSingleFrame(record, m_cache))
            emit subreaderFrameReady(frameJob);
        pause(std::chrono::milliseconds(100));
        emit subreaderFinished(m_segment_index);
        return;
    }
    // A range that starts after its end has nothing to read; the end itself
    // is read (an export of one frame reads that frame).
    if (m_ffmpeg_reader && job->current_index >= job->start_index && job->current_index <= job->end_index)
        readVideo(job);
    LOG(INFO) << (m_cancel.load() ? "stitching canceled" : "stitching finished");
    emit subreaderFinished(m_segment_index);
}

void Reader::applyRenderConfig(RenderConfig config)
{
    if (m_ffmpeg_reader)
        m_ffmpeg_reader->state.yuvOutput = config.decode_yuv ? 1 : 0;
}

pAVData Reader::frameFromCache(int frameIndex, FrameCache* cache)
{
    if (pAVData cached = cachedFrame(cache, m_info.index, frameIndex))
        return cached;
    pAVData frame = AVData::create();
    frame->sourceIndex = m_info.index;
    frame->frameIndex = frameIndex;
    return readSingleFrame(frame, cache) ? frame : pAVData();
}

void Reader::createFFmpegReader()
{
    m_ffmpeg_reader.reset(new tarsin::ffmpeg::FFmpegReader);
    m_ffmpeg_reader->setDecoderThreads(kDecoderThreads);
}

bool Reader::ensureInput()
{
    if (!m_ffmpeg_reader)
        createFFmpegReader();
    if (m_ffmpeg_reader->opened())
        return true;
    return m_ffmpeg_reader->open(m_info.filePathLocal8Bit, 0, false, true, -1);
}

bool Reader::holdsInput() const
{
    QMutexLocker lock(&m_mutex);
    return m_ffmpeg_reader && m_ffmpeg_reader->opened();
}

void Reader::closeInput()
{
    QMutexLocker lock(&m_mutex);
    if (m_ffmpeg_reader)
        m_ffmpeg_reader->closeInput();
}

void Reader::reset()
{
    QMutexLocker lock(&m_mutex);
    m_info.forgetFile();
}
