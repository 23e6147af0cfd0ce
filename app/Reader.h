#pragma once
// Reads one file of a source: a photo, a video, or one segment of a recording
// the camera split. Its sequence reader opens it and calls its reads on the
// sequence reader's thread; frame indices here are those of this file (0 is
// its first frame). A continuous read wraps every decoded frame and audio
// packet in a new job (subreaderFrameReady) and always ends with
// subreaderFinished, also when the input ends early or the read is cancelled.

#include "app/FrameCache.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "media/FFmpegReader.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class Reader : public QObject {
    Q_OBJECT
public:
    // How long a reader waits for the render progress to catch up before it
    // goes on anyway, in steps of kRenderWaitStep: a renderer that stopped
    // answering must not hold the reader for ever. A warning is logged after
    // every kRenderWarnSteps steps.
    static constexpr int kRenderWaitLimit = 200;
    static constexpr int kRenderWarnSteps = 100;
    static constexpr std::chrono::milliseconds kRenderWaitStep{10};
    // Frames a reader may run ahead of the render progress. Each holds a
    // decoded picture (11 MB at 3840x1920) until it is drawn; a few keep the
    // GL chain fed, since decoding is many times faster than drawing.
    static constexpr int kRenderLag = 4;
    // Decoder threads. Four decode a 3840x1920 H.264 recording faster than a
    // continuous preview shows it; FFmpeg's choice (one per core and one
    // more) keeps about five frames in each thread's pool, 0.5 GB at that
    // size on 8 cores.
    static constexpr int kDecoderThreads = 4;

    explicit Reader(FrameCache* cache);
    ~Reader() override;

    // Opens this reader's file: kind 1 photo, 2 video. False when the path is
    // no regular file or cannot be decoded.
    bool open(const QString& path, int sourceIndex, int segmentIndex, double startSeconds, int kind, FrameCache* cache);
    // Fills `frame` with the picture of the frame whose index it carries (or of
    // the first decodable frame after it). False when there is none.
    bool readSingleFrame(const tarsin::ffmpeg::pAVData& frame, FrameCache* cache);
    // Reads start_index .. end_index of the job (file-local) with audio.
    void readContinuous(const pRenderJob& job);
    // Last render progress, in this file's frame indices; -1 none. Wakes a
    // read that waits for it.
    void setRenderProgress(int progress);
    // Tests stretch the wait for the render progress (its limit stays
    // kRenderWaitLimit steps).
    void setRenderWaitStep(std::chrono::milliseconds step) { m_renderWaitStep = step; }
    void applyRenderConfig(RenderConfig config);
    tarsin::ffmpeg::pAVData frameFromCache(int frameIndex, FrameCache* cache);
    bool ensureInput();
    void closeInput();
    // The file and its decoders are open.
    bool holdsInput() const;
    void reset();
    // Lets the next read run again after a cancel (the sequence reader calls
    // it when it starts a job).
    void clearCancel() { m_cancel.store(false); }
    bool cancelled() const { return m_cancel.load(); }
    // The last continuous read found its file unreadable (gone, emptied or
    // replaced by something that is not a video since it was opened): it read
    // nothing.
    bool inputFailed() const { return m_inputFailed.load(); }

    SourceInfo info() const;
    int frameCount() const;
    double duration() const;
    QSharedPointer<tarsin::ffmpeg::FFmpegReader> ffmpegReader() const { return m_ffmpeg_reader; }

signals:
    void subreaderFrameReady(QSharedPointer<RenderJob>);
    void subreaderFinished(int);

public slots:
    // Stops the read under way at its next test and ends its waits at once.
    void cancel();

private:
    void createFFmpegReader();
    void readVideo(const pRenderJob& job);
    // Waits while an export's render progress lags more than kRenderLag
    // frames behind `frameIndex`; false when cancelled meanwhile.
    bool waitForRender(int64_t frameIndex);
    // A stated pause of the read that a cancel cuts short.
    void pause(std::chrono::milliseconds duration);
    void emitFrame(const pRenderJob& request, const tarsin::ffmpeg::pAVData& item);

    SourceInfo m_info;
    mutable QMutex m_mutex;
    // The read's waits sleep on m_wake; progress reports and cancel change
    // their state under m_wakeMutex and wake them.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_inputFailed{false};
    std::atomic<int> m_render_progress{-1};
    // The read under way is an export's, held back by m_render_progress; a
    // preview's is paced by the frame rate alone.
    std::atomic<bool> m_pacedByRender{false};
    // The read under way has logged its first wait for the renderer (the
    // read's thread only).
    bool m_toldWaiting = false;
    std::chrono::milliseconds m_renderWaitStep = kRenderWaitStep;
    int m_segment_index = 0;
    double m_start_seconds = 0.0;
    QSharedPointer<tarsin::ffmpeg::FFmpegReader> m_ffmpeg_reader;
    FrameCache* m_cache = nullptr;
};
