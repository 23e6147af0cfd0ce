#pragma once
// Reads one live source for the live reader service, on a thread of its own:
// the camera's pictures (H.264 with the camera SEI) through the capture input
// and FFmpeg, its sound through the camera library's audio capture, both on
// one time line. A continuous read hands on every decoded picture and every
// sound block as a frame job until it is cancelled or the input ends; a
// single-frame read serves one frame through the service's frame cache. Only
// the newest queued request runs; live reads are never paced.

#include "app/FrameCache.h"
#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "app/State.h"
#include "base/BlockingQueue.h"
#include "camera/OrvicaMetadata.h"
#include "media/FFmpegReader.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CAudioCaptureDS;
struct AVCodecContext;

class ReaderLive : public QObject {
    Q_OBJECT
public:
    // Frames a reader of a file may run ahead of the writer's progress.
    static constexpr int kWriterLag = 20;

    explicit ReaderLive(FrameCache* cache);
    ~ReaderLive() override;

    // --- The service's thread.
    // Opens the source: kind 2 a video or a live device URL
    // ("video=<device>[:audio=<device>]"); other kinds open nothing.
    bool openLive(const QString& url, int sourceIndex, int mediaKind);
    void appendJob(const pRenderJob& job);
    void clearJobs();
    // Forgets the source: kind 0, no paths, index -1.
    void resetSource();
    // The writer's current frame, which a read of a file waits for.
    void setWriterFrame(int frame);
    // The frame of that index from the cache or the input; empty on failure.
    tarsin::ffmpeg::pAVData getFrame(int frameIndex);

    SourceInfo source() const;
    void setCameraMode(int mode);
    tarsin::OrvicaMetadata metadata() const;
    void setMetadata(const tarsin::OrvicaMetadata& metadata);
    // Copies the metadata into the source record.
    void publishMetadata();
    bool live() const { return m_live.load(); }
    void setLive(bool live) { m_live.store(live); }
    bool cameraAudio() const { return m_cameraAudio.load(); }
    void setCameraAudio(bool cameraAudio) { m_cameraAudio.store(cameraAudio); }

    // The open input: whether there is one, its picture stream, its sound
    // stream (for a live device the camera library's capture, 16-bit PCM)
    // and the decoder kind it opened with (0 CPU, 1 Intel, 2 NVIDIA).
    bool hasInput() const;
    tarsin::ffmpeg::pInputStream videoStream() const;
    tarsin::ffmpeg::pInputStream audioStream() const;
    int decodeMode() const;
    // An export's output settings get the source's stream descriptions and
    // the decoder kind the input opened with.
    void describeStreams(OutputInfo& output) const;
    // Replaces the settings of the continuous read under way (its frame jobs
    // take them from the next frame on); false without one.
    bool setCurrentConfig(const RenderConfig& config);
    // A job under way or queued.
    bool busy() const;
    // Turns a decoded frame that was handed on unconverted into its planes.
    bool convertFrame(const tarsin::ffmpeg::pAVData& frame);

signals:
    void readerError(int, QString);
    void readerFrameReady(QSharedPointer<RenderJob>);
    void readerStopped(QSharedPointer<RenderJob>);
    void finished();
    void readerMakeVideoMat(QSharedPointer<RenderJob>);
    void serviceError_proxy(ServiceName, int, QString);

public slots:
    // The thread's loop: waits for jobs until quit.
    void process();
    // Stops a running read and closes the input. A read waiting for its
    // input is interrupted; the input is closed only once the read has left
    // it (after at most about 2 s here, else by the reading thread itself).
    void cancel();
    // Ends the loop after the job under way.
    void quit();

private:
    void readContinuous(const pRenderJob& job);
    bool readFrame(const tarsin::ffmpeg::pAVData& frame);
    // Places the pictures' second 0 on the steady clock from a live picture.
    void placePicture(const tarsin::ffmpeg::AVData& picture);
    // Waits while the writer lags more than kWriterLag frames behind `index`;
    // false when cancelled.
    bool waitForWriter(int64_t index);
    void emitFrame(const pRenderJob& request, const tarsin::ffmpeg::pAVData& frame);
    pRenderJob currentJob() const;
    // The job under way has finished (or none was taken): closes an input
    // left for this thread and lets a cancel return.
    void finishJob();

    // Sound of a live device.
    bool openSound(const std::string& device);
    void startSound();
    void stopSound();
    void soundBlock(const uint8_t* data, size_t bytes);
    // The steady clock, in microseconds.
    static int64_t steadyMicroseconds();

    FrameCache* m_frameCache;
    mutable QMutex m_sourceMutex;  // m_source, m_metadata
    SourceInfo m_source;
    tarsin::OrvicaMetadata m_metadata;
    mutable QMutex m_currentJobMutex;  // the request job's settings, read into every frame job
    pRenderJob m_currentJob;

    tarsin::BlockingQueue<pRenderJob> m_jobs;
    // A job is under way; changed with the taking of a job and at its end.
    mutable std::mutex m_busyMutex;
    std::condition_variable m_idle;
    bool m_busy = false;
    bool m_cancelling = false;      // a cancel waits for the read to stop
    bool m_closeRequested = false;  // a cancel left the input to this thread

    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_live{false};
    std::atomic<bool> m_cameraAudio{false};
    std::mutex m_writerMutex;
    std::condition_variable m_writerMoved;
    int m_writerFrame = -1;

    std::shared_ptr<tarsin::ffmpeg::FFmpegReader> m_ffmpegReader;

    // The live sound: the capture, the record of its stream, and where the
    // sound stands on the pictures' time line: m_anchor is the steady time of
    // the pictures' second 0, from their capture stamps when the device
    // stamps them on the steady clock, else the earliest (arrival - stream
    // seconds) of the first pictures; the sound keeps a steady-clock line of
    // its own, set by the earliest arrivals of its first blocks and counted on
    // sample by sample, which m_anchor maps onto the pictures' seconds.
    std::string m_soundDevice;
    std::unique_ptr<CAudioCaptureDS> m_sound;
    tarsin::ffmpeg::pInputStream m_soundStream;
    AVCodecContext* m_soundContext = nullptr;  // owned; describes the PCM blocks
    std::atomic<int64_t> m_anchor{0};          // steady microseconds of stream second 0
    std::atomic<bool> m_anchored{false};
    int m_anchorFrames = 0;         // pictures that refined the anchor
    bool m_captureStamped = false;  // the pictures carry their steady capture times
    // Capture thread: the steady microseconds of the first sample counted,
    // and the samples and blocks since.
    int64_t m_soundOrigin = 0;
    int64_t m_soundSamples = 0;
    int m_soundBlocks = 0;
    bool m_soundCounting = false;
    int64_t m_soundWindowLead = 0;  // least (arrival - counted time) in the window, microseconds
    int64_t m_soundWindowSamples = 0;
};
