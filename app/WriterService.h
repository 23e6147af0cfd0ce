#pragma once
// The output writer service: settles an export's output file (a free name in
// its folder) and opens the video writer with the output's encoder settings,
// feeds the rendered frames and audio blocks to its WriterWorker, and
// finishes the output at the end (the video closed and given its spherical
// metadata). The writer view (WriterWidget) owns one and forwards to it; a
// tool or a test uses it without any widget.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"
#include "base/BlockingQueue.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class WriterWorker;

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

class WriterService : public QObject {
    Q_OBJECT
public:
    // Encoder threads of a file export. The frames come from the GL chain far
    // slower than four x264 threads encode them (about 5 frames a second at
    // 3840x1920, veryfast), and every further thread only holds frames: x264's
    // own choice (1.5 per core) keeps 1.3 GB at that size on 8 cores, four
    // keep 0.8 GB. A stream keeps FFmpeg's choice: it must encode in real time.
    static constexpr int kExportEncoderThreads = 4;

    explicit WriterService(QObject* parent = nullptr);
    // Ends the worker's thread (a job being written is finished first).
    ~WriterService() override;

    WorkMode workMode() const { return m_state.workMode(); }
    // Creates and starts the worker (no GL); nothing when it exists.
    void startWorker();
    // Null until startWorker or the first output.
    WriterWorker* worker() const { return m_worker; }
    // The worker's job queue (started here), into which the render thread
    // then hands the export frames itself (RenderService::handExportFramesTo);
    // from then on writeFrame only reports a frame's progress, the frame
    // being queued already.
    std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> takeFrameHandOver();
    const OutputInfo& outputInfo() const { return m_outputInfo; }
    // The frames the last export that ended wrote, and asked for (at least
    // one).
    int framesWritten() const { return m_framesWritten; }
    int framesAsked() const { return m_framesAsked; }

    // Takes the first free path of `baseName` + `extension` in `outputDir`
    // (the plain name, else "name (1)", "name (2)", ...) by creating it empty
    // and exclusively, so that two exports started together never share a
    // name and any entry there, a dangling link too, counts as taken (a link
    // is never written through). "" when the folder takes no new file. Its
    // log lines show the paths tried as FFmpegWriter::urlForLog does with
    // `logSecret`.
    static QString reserveOutputPath(const QString& outputDir, const QString& baseName, const QString& extension,
                                     const std::string& logSecret = std::string());

signals:
    void serviceError(ServiceName, QString);
    void readyToStitch(ServiceName);
    void stitchingStopped(ServiceName);
    void stitchingUpdated(long start, long end, long cur);
    // The worker's report after every job: more than 5 jobs wait (render
    // side, pause) or not.
    void writerJobQueueTooMuch(bool);

public slots:
    void prepareOutput(OutputInfo output_info);
    // A cancel: the frames written so far are finished as the output (a
    // video closed with its metadata), or nothing is left when there are
    // none.
    void cancelStitching();
    // The regular end, after the render side's last frame: as a cancel, but
    // an export that wrote fewer frames than it asked for (or none) fails,
    // saying how many it wrote, and leaves no file under its name.
    void finishStitching();
    void writeFrame(QSharedPointer<RenderJob> job);
    void encodeAudio(QSharedPointer<RenderJob> job);
    void updateOutputResolution(int width, int height);

private:
    // The writers' gate (admitWriteJob): `job` appended when `append` (else
    // it is queued already); false, and nothing appended, when refused.
    bool acceptJob(const pRenderJob& job, bool append);
    void fail(const std::string& logged, const char* message);
    // Ends the export (cancelStitching, finishStitching).
    void endExport(bool finished);
    // Opens the video writer of m_outputInfo with its streams and header.
    void openVideoWriter();
    // Waits until the worker has written every queued job; false when it
    // stopped making progress.
    bool waitForWorker();
    // Ends this export's hold on the output's name. The video there is
    // removed unless `keepVideo` (after a failure or when no frame reached
    // it, nothing may look like a finished export); a picture file still
    // empty (none was written) is removed.
    void releaseOutput(bool keepVideo);

    WriterWorker* m_worker = nullptr;
    State m_state;
    OutputInfo m_outputInfo;
    std::shared_ptr<tarsin::ffmpeg::FFmpegWriter> m_ffmpeg_writer;
    // The file under m_outputInfo's name was made by this export and is
    // removed when the export fails.
    bool m_outputReserved = false;
    bool m_framesHandedOver = false;
    int m_framesWritten = 0;
    int m_framesAsked = 0;
};
