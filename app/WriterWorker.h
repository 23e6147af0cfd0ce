#pragma once
// Writes the frames of an export on a thread of its own: encodes video frames
// and audio blocks with the FFmpeg writer, writes photos (tagged as panoramas
// by exiftool) with an optional depth image, and colour-plus-depth EXR files.
// After every job it reports whether more than 5 jobs wait, so that the render
// side can pause while the encoder lags behind. Its thread waits on the job
// queue and costs nothing while idle. The render thread of an export hands
// its frames into that queue itself (jobQueue), waiting while
// kHandOverFrames jobs wait.
//
// Locks: the process mutex (outer) is held while one job is written and by
// clearCurrentJob; the current-job mutex (inner) only around the current
// job. The queue's own lock is taken before the current-job mutex when a job
// is taken, never the other way.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "base/BlockingQueue.h"

#include <QMutex>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

class WriterWorker : public QThread {
    Q_OBJECT
public:
    using JobQueue = tarsin::BlockingQueue<pRenderJob>;
    // More waiting jobs than this make the render side pause.
    static constexpr int kQueueLimit = 5;
    // Jobs that may wait before a handed-over export frame waits for room:
    // enough for the encoder to go on while the next frame is drawn, few
    // enough that little memory waits (a 3840x1920 I420 frame is 11 MB).
    static constexpr size_t kHandOverFrames = 3;
    // Longest run of the tag tool on one photo.
    static constexpr int kTagToolTimeoutMs = 10000;
    // Another limit for that run; tests use a short one.
    void setTagToolTimeoutMs(int ms) { m_tagToolTimeoutMs = ms; }

    explicit WriterWorker(QObject* parent = nullptr);
    // Ends the thread (shutDown) and waits for it.
    ~WriterWorker() override;

    // Queues one job whatever the queue holds (the GUI thread never waits);
    // the thread takes it at once.
    void appendJob(const pRenderJob& job);
    // The job queue, shared with the render thread, which pushes export
    // frames into it and waits while it is full. Those pushes are taken only
    // between acceptFrames (an export's start) and refuseFrames (its end or a
    // cancel) and until the first failure; outside that a handed-over frame
    // is refused at once and a waiting one let go.
    std::shared_ptr<JobQueue> jobQueue() const { return m_jobs; }
    void acceptFrames();
    void refuseFrames();
    void clearJobs();
    // Drops the current job; waits until a job being written is finished.
    void clearCurrentJob();
    pRenderJob currentJob() const;
    int jobCount() const;
    // Nothing queued and no job taken that is not finished; safe from any thread.
    bool isIdle() const { return m_jobs->idle(); }
    // Waits until the worker is idle; false when `timeout` passed first.
    template <typename Rep, typename Period>
    bool waitUntilIdle(std::chrono::duration<Rep, Period> timeout)
    {
        return m_jobs->waitUntilDrained(timeout);
    }
    // Jobs taken and finished since construction; tells a waiting caller that
    // the worker still makes progress.
    int finishedJobs() const { return m_finishedJobs.load(); }
    // Ends the thread's loop once the job being written is finished; queued
    // jobs are dropped.
    void shutDown();

    void setWriter(const std::shared_ptr<tarsin::ffmpeg::FFmpegWriter>& writer) { m_writer = writer; }
    void setOutputInfo(const OutputInfo& info) { m_outputInfo = info; }
    const OutputInfo& outputInfo() const { return m_outputInfo; }
    RenderConfig config() const { return m_config; }

    // The first failure of the current export ("" while none), and its reset
    // for the next export. A failure drops the jobs still queued and refuses
    // the frames handed over after it: the export is lost, and a render
    // thread waiting for room goes on.
    QString failure() const;
    void clearFailure();
    // Whether a photo of the current export was written but could not be
    // tagged (no tag tool, or the tool failed): the photo is kept, the run
    // is told it has no panorama metadata. Reset by clearFailure.
    bool photoUntagged() const;
    // Frames of the current export written whole (a video frame the encoder
    // took, a picture in its place), and how many the export asked for: the
    // range of its first frame (first to last, both included) for a video,
    // one picture otherwise; 0 while no frame has come. Both start again
    // with clearFailure.
    int framesWritten() const { return m_framesWritten.load(); }
    int framesAsked() const { return m_framesAsked.load(); }

    // The options the spherical-video metadata of a finished video gets.
    static std::map<std::string, std::string> videoMetaOptions(int width, int height, int renderMode, int projection,
                                                               int stereoType);
    // The panorama tags of a photo, one argument each; empty when the photo
    // gets none.
    static QStringList imageMetaArguments(int width, int height, int renderMode, int projection, int stereoType);
    // The tag tool: "exiftool" beside the program first, else the one on PATH.
    static QString findExiftool();

    // Tags the photo at `path` in place with exiftool. False (and the photo
    // left as it was) when the tool is missing, fails or runs too long.
    bool writeImageMetadata(int width, int height, const QString& path, int renderMode, int projection, int stereoType);
    // Writes a copy of the closed video at `inputPath` with its spherical
    // metadata beside it, checks that the copy has the same duration and
    // renames it over the video. False (video left as it was, no copy left)
    // when any step fails.
    bool writeVideoMeta(int width, int height, const QString& inputPath, int renderMode, int projection,
                        int stereoType);

    // Encodes the picture in memory by the path's extension, writes it beside
    // the path and renames it over it: a failed write (no space, a file-size
    // limit, no permission) leaves no half picture under the path.
    static bool writeImageFile(const std::string& path, const cv::Mat& image);
    // The depth image's path of a photo: "Depth_" before the file name and
    // the extension replaced by "png".
    static std::string depthOutputPath(const std::string& photoPath);
    // The disparity views that match the stereo output layout.
    static cv::Mat makeDispOutput(const cv::Mat& disparity, int stereoType);
    // Resizes a BGR picture, or a stacked I420 picture plane by plane, to
    // width x height (both even for I420).
    static cv::Mat resizeForEncoder(const cv::Mat& picture, int width, int height);

signals:
    void writerJobQueueTooMuch(bool);

public slots:
    void start_read_output() {}
    void start_read_err_output() {}
    void finish_process(int exitCode, QProcess::ExitStatus exitStatus);

protected:
    // The thread: one process call per job taken from the queue.
    void run() override;

private:
    // Writes one job taken from the queue, unless it was dropped meanwhile.
    void process(const pRenderJob& job);
    // The queue's choice (its lock held, takeWriterJob), made the current job.
    std::optional<pRenderJob> takeJob(std::deque<pRenderJob>& queue);
    void setCurrentJob(const pRenderJob& job);
    void writeJob(const pRenderJob& job);
    // The job is never changed: the render and GUI threads hold it too.
    void writeVideoFrame(const RenderJob& job);
    void writePhoto(const RenderJob& job);
    void writeExr(const RenderJob& job);
    void writeDepthImage(const RenderJob& job);
    void noteFailure(const QString& text);
    void noteUntagged(const QString& text);
    QProcess* createMetadataProcess();

    OutputInfo m_outputInfo;
    std::shared_ptr<tarsin::ffmpeg::FFmpegWriter> m_writer;
    pRenderJob m_currentJob;
    mutable QMutex m_currentMutex;
    RenderConfig m_config;
    QMutex m_processMutex;
    const std::shared_ptr<JobQueue> m_jobs;
    QString m_exiftoolPath;
    std::atomic<int> m_tagToolTimeoutMs{kTagToolTimeoutMs};
    std::atomic<int> m_finishedJobs{0};
    mutable QMutex m_failureMutex;
    QString m_failure;
    bool m_photoUntagged = false;
    std::atomic<int> m_framesWritten{0};
    std::atomic<int> m_framesAsked{0};
};
