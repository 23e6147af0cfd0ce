#pragma once
// The encoder thread of live mode: encodes the rendered pictures and the
// camera's sound of a recording or an RTMP stream with the FFmpeg writer, or
// writes pictures as images, one queued job at a time. Pictures and sound of
// one moment carry one time from the output's first picture on.

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/State.h"
#include "base/BlockingQueue.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>

namespace tarsin::ffmpeg {
class FFmpegWriter;
}

class WriterWorkerLive : public QThread {
    Q_OBJECT
public:
    // Pictures that may wait for the encoder; a further one is dropped (its
    // GPU frame freed), sound never is. About one second at 30 fps: the
    // camera cannot be paused, and memory must not grow behind a slow encoder.
    static constexpr int kQueueLimit = 30;
    // The RTMP writer's sender puts sound one second after the picture of
    // the same moment; a stream's pictures are handed over that much later
    // than their moment, so that both reach the viewer together.
    static constexpr double kStreamSoundLag = 1.0;

    WriterWorkerLive();
    // Ends the thread after the job under way and waits for it.
    ~WriterWorkerLive() override;

    // GUI thread.
    void appendJob(const pRenderJob& job);
    void clearJobs();
    // Drops the job under way; waits while it is being encoded.
    void clearCurrentJob();
    // The output the next jobs go to (no writer: pictures and sound are
    // dropped); its first picture starts the output's time line anew.
    void setOutput(const OutputInfo& output, const std::shared_ptr<tarsin::ffmpeg::FFmpegWriter>& writer,
                   bool isStream);
    // A picture of the current output has reached its encoder.
    bool outputHasPicture() const;
    // Nothing queued and nothing being encoded.
    bool idle() const;
    int queuedJobs() const;

signals:
    void stitchingToCancel();
    void serviceError_proxy(ServiceName, int, QString);

protected:
    void run() override;

private:
    // With m_processMutex held; false when the stream broke.
    bool process(RenderJob& job);
    // Hand the job to the open output's encoder; false when the encoder
    // refused it.
    bool encodeSound(RenderJob& job);
    bool encodePicture(RenderJob& job);
    // The stream's sender has stopped: reports it (2008) and asks for the end.
    bool streamBroken();

    tarsin::BlockingQueue<pRenderJob> m_jobs;
    mutable QMutex m_processMutex;  // one job's whole handling, and the output's replacement
    pRenderJob m_currentJob;
    // Counts clearCurrentJob calls: a job taken from the queue before one
    // and not yet begun is dropped with it.
    std::atomic<uint64_t> m_drops{0};
    OutputInfo m_output;
    std::shared_ptr<tarsin::ffmpeg::FFmpegWriter> m_writer;
    bool m_isStream = false;
    bool m_firstPictureSeen = false;
    double m_firstPictureSeconds = 0.0;  // the source time of the output's first picture
    int64_t m_lastFrameIndex = 0;        // of the last picture encoded, in the encoder's frames
    double m_fps = 29.97;                // the encoder's frame rate: the camera's
};
