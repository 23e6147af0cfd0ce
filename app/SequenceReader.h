#pragma once
// Reads one source (a photo, a video, or a recording the camera split into
// several files) as one run of frames numbered from 0, on a thread of its own.
// It owns one segment Reader per file, maps source frames to files, runs its
// job loop, and chains the files of a continuous read. Every frame goes back
// through readerFrameReady; every continuous job that starts ends with
// exactly one readerStopped (one a cancel takes back before it starts ends
// without a word, as a dropped job does).

#include "app/FrameCache.h"
#include "app/OutputInfo.h"
#include "app/Reader.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "base/BlockingQueue.h"
#include "base/Semaphore.h"
#include "camera/OrvicaMetadata.h"
#include "media/FFmpegReader.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class SequenceReader : public QObject {
    Q_OBJECT
public:
    explicit SequenceReader(FrameCache* cache);
    ~SequenceReader() override;

    // Called on the owner's thread.
    void reset();
    // Opens every file (kind 1 photo, 2 video) in order; false for an empty
    // list or a file that does not open.
    bool open(const QStringList& files, int sourceIndex, int kind, FrameCache* cache);
    void appendJob(const pRenderJob& job);
    void clearJobs();
    // Render progress in source frames, for the back-pressure of the file being read.
    void setRenderProgress(int progress);
    std::shared_ptr<tarsin::ffmpeg::InputStream> audioStream();
    std::shared_ptr<tarsin::ffmpeg::InputStream> videoStream();
    // An export's output settings get the source's stream descriptions,
    // once a read under way has been stopped.
    void describeStreams(OutputInfo& output);
    bool convertFrame(tarsin::ffmpeg::pAVData& frame);
    // File that holds source frame f, or -1 past the last file; a negative
    // frame falls into the first file.
    int segmentForFrame(int frame) const;
    tarsin::ffmpeg::pAVData frameFromCache(int frameIndex, FrameCache* cache);

    // A file of the source holds its input (file and decoders) open.
    bool holdsInput() const;
    // Whether the source keeps its inputs open once a job is done (it is
    // among those used last); without, the job closes them as it ends.
    void setKeepsInput(bool keep) { m_keepsInput.store(keep); }
    // Slots shared by the readers of one service: a job runs holding one,
    // so that only as many sources as there are slots read (and hold their
    // decoders) at once. Set before the loop starts; none: no bound.
    void setReadSlots(tarsin::Semaphore* readSlots) { m_readSlots = readSlots; }
    // Closes the inputs of the source's files while no job runs or waits;
    // the next read opens them again. False when busy.
    bool closeInputsIfIdle();

    SourceInfo sourceInfo() const;
    bool ready() const { return m_opened.load(); }
    // The request job of the continuous read under way (null when none).
    pRenderJob currentJob() const;
    // Replaces the settings of the continuous read under way; false without one.
    bool setCurrentConfig(const RenderConfig& config);
    // The recording metadata of the source; the owner fills it after open().
    tarsin::OrvicaMetadata metadata() const;
    void setMetadata(const tarsin::OrvicaMetadata& metadata);
    // What the owner learns about the source after open(): the recording mode
    // and the metadata with the rig adjusted for the source.
    void setCameraMode(int mode);
    void setSourceMetadata(const tarsin::OrvicaMetadata& metadata);
    QMutex& mutex() { return m_mutex; }

    // Run on the reader's own thread.
    bool dispatchSingleFrame(const tarsin::ffmpeg::pAVData& frame, FrameCache* cache);
    void dispatchContinuous(const pRenderJob& job);

signals:
    void readerError(int, QString);
    void readerFrameReady(QSharedPointer<RenderJob>);
    void readerStopped(QSharedPointer<RenderJob>);
    void finished();
    void readerMakeVideoMat(QSharedPointer<RenderJob>);

public slots:
    void process();
    // Takes back the jobs that have not started (queued, or waiting for a
    // read slot: they end without a word, as dropped jobs do), stops the
    // continuous read under way and waits (at most about 2 s) for the job
    // loop to go idle.
    void cancel();
    // Ends the job loop after the job under way; queued jobs and one waiting
    // for a read slot are not run.
    void quit();
    void subreaderFinished(int segment);
    void subreaderFrameReady(QSharedPointer<RenderJob> job);

private:
    // Takes the first queued job; the rest are dropped unless one of them
    // asks to be kept. Runs under the job queue's lock.
    std::optional<pRenderJob> takeJob(std::deque<pRenderJob>& queued);
    // Waits for a read slot; false when a cancel or a quit came first.
    bool takeReadSlot();
    // Runs a job. A job that throws (memory running short above all) is
    // reported as this source's failed read and ends there: nothing leaves
    // the reading thread.
    void runJobSafely(const pRenderJob& job);
    void runJob(const pRenderJob& job);
    // Reports a file of the source that cannot be read (readerError), by
    // its name; `outOfMemory` when memory ran short rather than the file.
    void reportUnreadable(const QString& path, bool outOfMemory);
    QSharedPointer<tarsin::ffmpeg::FFmpegReader> firstInput();
    // Closes the inputs of the source's files; the next read opens them again.
    void closeInputs();
    SourceInfo m_info;
    pRenderJob m_job;
    mutable QMutex m_mutex;     // m_info, m_subreaders and the tables while they change
    mutable QMutex m_jobMutex;  // m_job and m_metadata, read from the owner's thread
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_render_progress{-1};
    // The queued jobs; the loop sleeps on it while it is empty. A job is in
    // flight (the loop busy) from its take until it has been served.
    tarsin::BlockingQueue<pRenderJob> m_jobs;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_keepsInput{true};
    tarsin::Semaphore* m_readSlots = nullptr;
    QVector<QSharedPointer<Reader>> m_subreaders;
    std::vector<int64_t> m_segment_frame_counts;
    std::vector<int64_t> m_segment_first_frames;
    std::vector<double> m_segment_durations;
    std::vector<double> m_segment_start_seconds;
    FrameCache* m_cache = nullptr;
    tarsin::OrvicaMetadata m_metadata;
};
