#include "app/SequenceReader.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <glog/logging.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <string>

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

namespace {

// cancel() waits for the job loop to go idle for at most kStopWaitSteps steps
// of kStopWaitStep, warning after every kStopWarnSteps of them.
constexpr std::chrono::milliseconds kStopWaitStep{10};
constexpr int kStopWaitSteps = 200;
constexpr int kStopWarnSteps = 100;

}  // namespace

SequenceReader::SequenceReader(FrameCache* cache) : m_cache(cache) {}

SequenceReader::~SequenceReader() = default;

SourceInfo SequenceReader::sourceInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_info;
}

pRenderJob SequenceReader::currentJob() const
{
    QMutexLocker lock(&m_jobMutex);
    return m_job;
}

bool SequenceReader::setCurrentConfig(const RenderConfig& config)
{
    QMutexLocker lock(&m_jobMutex);
    if (!m_job)
        return false;
    m_job->config = config;
    return true;
}

tarsin::OrvicaMetadata SequenceReader::metadata() const
{
    QMutexLocker lock(&m_jobMutex);
    return m_metadata;
}

void SequenceReader::setMetadata(const tarsin::OrvicaMetadata& metadata)
{
    QMutexLocker lock(&m_jobMutex);
    m_metadata = metadata;
}

void SequenceReader::setCameraMode(int mode)
{
    QMutexLocker lock(&m_mutex);
    m_info.cameraMode = mode;
}

void SequenceReader::setSourceMetadata(const tarsin::OrvicaMetadata& metadata)
{
    QMutexLocker lock(&m_mutex);
    m_info.metadata = metadata;
}

void SequenceReader::reset()
{
    QMutexLocker lock(&m_mutex);
    m_info.forgetFile();
    lock.unlock();
    m_jobs.clear();
    m_opened.store(false);
}

bool SequenceReader::open(const QStringList& files, int sourceIndex, int kind, FrameCache* cache)
{
    m_opened.store(false);
    if (files.isEmpty())
        return false;
    // The segment readers are about to be replaced: a read still using them
    // must end first.
    if (!m_jobs.idle())
        cancel();

    QMutexLocker lock(&m_mutex);
    m_info.setFiles(files);
    m_info.mediaType = kind;
    m_info.filePath = files.first();
    m_info.files = files;
    m_info.index = sourceIndex;
    m_info.frameCount = 0;
    m_info.duration = 0.0;
    if (cache) {
        // Frames cached for whatever this source index showed before.
        QMutexLocker cacheLock(&cache->mutex());
        cache->removeSource(sourceIndex);
    }

    const size_t n = size_t(files.size());
    m_subreaders.clear();
    m_subreaders.reserve(int(n));
    m_segment_frame_counts.assign(n, 0);
    m_segment_first_frames.assign(n, 0);
    m_segment_durations.assign(n, 0.0);
    m_segment_start_seconds.assign(n, 0.0);
    int64_t totalFrames = 0;
    double totalDuration = 0.0;
    for (size_t i = 0; i < n; ++i) {
        QSharedPointer<Reader> reader(new Reader(m_cache));
        m_subreaders.append(reader);
        if (!reader->open(files[int(i)], sourceIndex, int(i), totalDuration, kind, cache)) {
            m_opened.store(false);
            return false;
        }
        connect(reader.data(), &Reader::subreaderFinished, this, &SequenceReader::subreaderFinished);
        connect(reader.data(), &Reader::subreaderFrameReady, this, &SequenceReader::subreaderFrameReady);
        m_segment_first_frames[i] = totalFrames;
        m_segment_start_seconds[i] = totalDuration;
        m_segment_frame_counts[i] = reader->frameCount();
        m_segment_durations[i] = reader->duration();
        totalFrames += m_segment_frame_counts[i];
        totalDuration += m_segment_durations[i];
    }
    m_info.frameCount = int(totalFrames);
    m_info.duration = totalDuration;
    const SourceInfo first = m_subreaders.first()->info();
    m_info.width = first.width;
    m_info.height = first.height;
    m_info.fps = first.fps;
    m_opened.store(true);
    return true;
}

bool SequenceReader::holdsInput() const
{
    return std::any_of(m_subreaders.begin(), m_subreaders.end(),
                       [](const QSharedPointer<Reader>& reader) { return reader->holdsInput(); });
}

bool SequenceReader::closeInputsIfIdle()
{
    // Only the owner appends jobs, on the thread that calls this: an idle
    // loop stays idle until the close is done.
    if (!m_jobs.idle())
        return false;
    closeInputs();
    return true;
}

void SequenceReader::closeInputs()
{
    for (const QSharedPointer<Reader>& reader : qAsConst(m_subreaders))
        reader->closeInput();
}

void SequenceReader::appendJob(const pRenderJob& job)
{
    m_jobs.push(job);
}

void SequenceReader::clearJobs()
{
    m_jobs.clear();
}

int SequenceReader::segmentForFrame(int frame) const
{
    for (size_t i = 0; i < m_segment_first_frames.size(); ++i) {
        if (m_segment_first_frames[i] + m_segment_frame_counts[i] > frame)
            return int(i);
    }
    return -1;
}

void SequenceReader::setRenderProgress(int progress)
{
    m_render_progress.store(progress);
    int position = 0;
    int offset = 0;
    {
        QMutexLocker lock(&m_jobMutex);
        if (!m_job)
            return;  // stored; the next read starts from -1 anyway
        offset = m_job->segment_offset;
        position = offset + m_job->current_index;
    }
    const int seg = segmentForFrame(position);
    if (seg >= 0 && seg < m_subreaders.size())
        m_subreaders[seg]->setRenderProgress(progress - offset);
}

// The streams of the first file, which stand for the whole sequence. Its
// input is opened only when closed: reopening an open one would throw away
// the streams handed out before.
QSharedPointer<tarsin::ffmpeg::FFmpegReader> SequenceReader::firstInput()
{
    if (m_subreaders.isEmpty() || !m_subreaders.first()->ffmpegReader())
        return {};
    if (!m_subreaders.first()->ensureInput())
        return {};
    return m_subreaders.first()->ffmpegReader();
}

std::shared_ptr<tarsin::ffmpeg::InputStream> SequenceReader::audioStream()
{
    const auto ffmpeg = firstInput();
    return ffmpeg ? ffmpeg->audioStream() : nullptr;
}

std::shared_ptr<tarsin::ffmpeg::InputStream> SequenceReader::videoStream()
{
    const auto ffmpeg = firstInput();
    return ffmpeg ? ffmpeg->videoStream() : nullptr;
}

void SequenceReader::describeStreams(OutputInfo& output)
{
    // The reading thread opens and closes the first file's input as it
    // reads: the streams are taken once the loop is idle, the read under way
    // stopped (an export being prepared wants none of its frames). Only the
    // owner appends jobs, so the loop stays idle meanwhile.
    cancel();
    while (!m_jobs.waitUntilDrained(kStopWarnSteps * kStopWaitStep))
        LOG(WARNING) << "wait for reader to stop";
    QMutexLocker lock(&m_mutex);
    output.videoStream = videoStream();
    output.audioStream = audioStream();
}

bool SequenceReader::convertFrame(pAVData& frame)
{
    if (!frame)
        return false;
    const int seg = segmentForFrame(int(frame->frameIndex));
    if (seg < 0 || seg >= m_subreaders.size() || !m_subreaders[seg]->ffmpegReader())
        return false;
    return m_subreaders[seg]->ffmpegReader()->convertFrame(frame);
}

pAVData SequenceReader::frameFromCache(int frameIndex, FrameCache* cache)
{
    if (pAVData cached = cachedFrame(cache, m_info.index, frameIndex))
        return cached;
    pAVData frame = AVData::create();
    frame->sourceIndex = m_info.index;
    frame->frameIndex = frameIndex;
    return dispatchSingleFrame(frame, cache) ? frame : pAVData();
}

bool SequenceReader::dispatchSingleFrame(const pAVData& frame, FrameCache* cache)
{
    if (!frame)
        return false;
    const int seg = segmentForFrame(int(frame->frameIndex));
    if (seg < 0)
        return false;
    const int64_t first = m_segment_first_frames[size_t(seg)];
    frame->frameIndex -= first;
    const bool ok = m_subreaders[seg]->readSingleFrame(frame, cache);
    frame->frameIndex += first;
    return ok;
}

void SequenceReader::dispatchContinuous(const pRenderJob& job)
{
    m_render_progress.store(-1);
    if (!job)
        return;
    int seg = segmentForFrame(job->start_index);
    {
        QMutexLocker lock(&m_jobMutex);
        m_job = job;
        job->range_start = job->start_index;
        job->range_end = job->end_index;
        if (seg >= 0) {
            const int first = int(m_segment_first_frames[size_t(seg)]);
            job->start_index -= first;
            job->current_index -= first;
            job->end_index = int(std::min<int64_t>(m_segment_frame_counts[size_t(seg)] - 1, job->range_end - first));
            job->segment_offset = first;
        }
    }
    // A range that starts past the last frame has no file to read; the job
    // still ends the usual way.
    if (seg < 0) {
        emit readerStopped(job);
        return;
    }
    // The last file of the range; a range that ends past the last frame reads
    // to the end of the last file.
    int lastSeg = segmentForFrame(job->range_end);
    if (lastSeg < 0)
        lastSeg = m_subreaders.size() - 1;

    // Each file's read ends with subreaderFinished; the next file starts here,
    // one after the other, rather than inside the previous file's signal.
    for (;;) {
        m_subreaders[seg]->readContinuous(job);
        // Said before the end of the stream, so that the export ends as the
        // failure it is.
        if (m_subreaders[seg]->inputFailed()) {
            reportUnreadable(m_subreaders[seg]->info().filePath, false);
            break;
        }
        if (m_cancel.load() || seg >= lastSeg)
            break;
        ++seg;
        QMutexLocker lock(&m_jobMutex);
        const int first = int(m_segment_first_frames[size_t(seg)]);
        job->start_index = 0;
        job->current_index = 0;
        job->end_index = int(std::min<int64_t>(m_segment_frame_counts[size_t(seg)] - 1, job->range_end - first));
        job->segment_offset = first;
    }
    emit readerStopped(job);
}

void SequenceReader::subreaderFinished(int segment)
{
    // The chaining happens in dispatchContinuous once the file's read returns.
    Q_UNUSED(segment);
}

void SequenceReader::subreaderFrameReady(QSharedPointer<RenderJob> job)
{
    emit readerFrameReady(job);
}

std::optional<pRenderJob> SequenceReader::takeJob(std::deque<pRenderJob>& queued)
{
    {
        QMutexLocker lock(&m_mutex);
        m_cancel.store(false);
        for (const QSharedPointer<Reader>& reader : qAsConst(m_subreaders))
            reader->clearCancel();
    }
    pRenderJob job = queued.front();
    queued.pop_front();
    const bool keep = std::any_of(queued.begin(), queued.end(),
                                  [](const pRenderJob& waiting) { return waiting && waiting->keep_in_queue; });
    if (!queued.empty() && !keep) {
        LOG(INFO) << "ignore " << queued.size() << " jobs";
        queued.clear();
    }
    return job;
}

void SequenceReader::reportUnreadable(const QString& path, bool outOfMemory)
{
    // The file's name alone: the progress dialog has one short line.
    const QString name = QFileInfo(path).fileName();
    emit readerError(m_info.index,
                     outOfMemory ? tr("Not enough memory to read %1").arg(name) : tr("Cannot read %1").arg(name));
}

void SequenceReader::runJobSafely(const pRenderJob& job)
{
    std::string cause;
    bool outOfMemory = false;
    try {
        runJob(job);
        return;
    } catch (const std::bad_alloc& e) {
        cause = e.what();
        outOfMemory = true;
    } catch (const cv::Exception& e) {
        cause = e.what();
        outOfMemory = e.code == cv::Error::StsNoMem;
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "unknown exception";
    }
    // An exception leaving the reading thread would end the program. The
    // source's inputs close instead, giving their memory back (a 3840x1920
    // picture alone needs up to 22 MB at once; the next read opens them
    // again), and the failure is reported for this source as an unreadable
    // file is. A continuous read still ends the usual way.
    LOG(ERROR) << "source #" << m_info.index << " read failed: " << cause;
    closeInputs();
    reportUnreadable(m_info.filePath, outOfMemory);
    if (job->work_mode == State::PREVIEW_CONTINUE || job->work_mode == State::STITCHING)
        emit readerStopped(job);
}

void SequenceReader::runJob(const pRenderJob& job)
{
    bool rigReady = false;
    {
        QMutexLocker lock(&m_jobMutex);
        rigReady = m_metadata.rigReady;
    }
    if (!rigReady) {
        LOG(INFO) << "rig not ready, render raw";
        job->config.render_mode = RenderConfig::RENDER_RAW;
    }
    if (m_info.mediaType == 2) {
        for (const QSharedPointer<Reader>& reader : qAsConst(m_subreaders))
            reader->applyRenderConfig(job->config);
    }
    if (job->work_mode == State::PREVIEW) {
        pAVData record = AVData::create();
        record->sourceIndex = m_info.index;
        record->frameIndex = job->current_index;
        job->frame = record;
        if (dispatchSingleFrame(record, m_cache))
            emit readerFrameReady(job);
    } else if (job->work_mode == State::PREVIEW_CONTINUE || job->work_mode == State::STITCHING) {
        dispatchContinuous(job);
    }
}

void SequenceReader::process()
{
    LOG(INFO) << "[Reader] start";
    QThread::currentThread()->setPriority(QThread::HighPriority);
    while (!m_quit.load()) {
        // Sleeps until a job is queued; quit() closes the queue.
        const std::optional<pRenderJob> job =
            m_jobs.popWith([this](std::deque<pRenderJob>& queued) { return takeJob(queued); });
        if (!job)
            break;
        if (*job && !m_quit.load()) {
            if (takeReadSlot()) {
                runJobSafely(*job);
                if (m_readSlots)
                    m_readSlots->release();
            } else {
                LOG(INFO) << "job taken back before its read";
            }
            // The owner closes only idle readers' inputs: one set aside while
            // this job ran closes here.
            if (!m_keepsInput.load())
                closeInputs();
        }
        m_jobs.done();
    }
    LOG(INFO) << "[Reader] finished";
    emit finished();
}

bool SequenceReader::takeReadSlot()
{
    // A job taken off the queue may wait here for long (other sources hold
    // every slot): a cancel or a quit meanwhile ends the wait, and the job
    // never starts.
    return !m_readSlots || m_readSlots->acquireUnless([this] { return m_cancel.load() || m_quit.load(); });
}

void SequenceReader::quit()
{
    m_quit.store(true);
    m_jobs.close();
    if (m_readSlots)
        m_readSlots->wakeWaiters();
}

void SequenceReader::cancel()
{
    // The queue goes first: the loop clears the cancel flag as it takes a
    // job, so a job taken after the flag is set would run uncancelled.
    if (const size_t queued = m_jobs.clear())
        LOG(INFO) << queued << " queued jobs taken back";
    m_cancel.store(true);
    if (m_readSlots)
        m_readSlots->wakeWaiters();
    for (const QSharedPointer<Reader>& reader : qAsConst(m_subreaders))
        reader->cancel();
    if (QThread::currentThread() == thread())
        return;  // called from the read itself: it stops at its next test
    // The loop goes idle once the read has stopped and no job waits. The wait
    // is bounded as 200 steps of 10 ms were, with a warning every 100 steps.
    const auto start = std::chrono::steady_clock::now();
    for (int steps = kStopWarnSteps; steps <= kStopWaitSteps; steps += kStopWarnSteps) {
        const auto remaining = start + steps * kStopWaitStep - std::chrono::steady_clock::now();
        if (m_jobs.waitUntilDrained(remaining))
            break;
        LOG(WARNING) << "wait for reader to stop";
    }
    // A read that is still busy keeps the flag and stops at its next test;
    // the loop clears it when it takes the next job.
    if (m_jobs.idle())
        m_cancel.store(false);
}
