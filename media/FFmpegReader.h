#pragma once
// Demuxes and decodes one input with FFmpeg: a video or audio file, a live capture
// device named "video=<device>" or an RTSP URL. Decoded records are converted to
// image planes, time-stamped and kept in one queue per container stream.
//
// A reader belongs to one thread at a time; only the queues and interrupt() may
// be used from other threads. Failures are reported by result values and
// FFmpeg's log.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "media/AVData.h"
#include "media/CameraSeiScanner.h"
#include "media/InputStream.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace tarsin::ffmpeg {

// State of one open; reset as a whole by every open attempt, except `yuvOutput`.
struct ReaderState {
    bool endOfStream = false;  // reading has ended; every read returns false at once
    bool canRead = true;       // the demuxer may be asked for more packets
    bool isAvi = false;
    bool targetReached = true;  // records before `seekTarget` are no longer dropped
    double seekTarget = 0.0;    // seconds
    int32_t streamCount = 0;
    int32_t videoStreamCount = 0;
    int32_t audioStreamCount = 0;  // audio streams only; data and subtitle streams are in neither list
    std::vector<int32_t> videoStreamIndices;
    std::vector<int32_t> audioStreamIndices;
    int32_t firstVideoStream = -1;
    int32_t firstAudioStream = -1;
    int32_t currentStream = -1;  // stream of the last record queued
    int32_t deviceNumber = -1;   // which of several capture devices of one name, -1 none
    int32_t yuvOutput = 0;       // conversion output: 0 BGR picture, 1 YUV planes
};

class FFmpegReader {
public:
    // Decoder kinds of `openWithMode`.
    enum DecoderKind { kCpu = 0, kIntelQsv = 1, kNvidiaCuvid = 2 };

    FFmpegReader();
    // Opens `url` at once on the CPU, with a format dump.
    explicit FFmpegReader(const std::string& url);
    ~FFmpegReader();
    FFmpegReader(const FFmpegReader&) = delete;
    FFmpegReader& operator=(const FFmpegReader&) = delete;

    // Decode modes: 0 and 3 CPU; 1 Intel Quick Sync then CPU; 2 NVIDIA CUVID then CPU;
    // 4 NVIDIA, then Intel, then CPU. Other modes fail without touching the input.
    // gpuFrames keeps NVIDIA output in GPU memory. deviceNumber picks among capture
    // devices of the same name (-1 none).
    bool open(const std::string& url, int decodeMode, bool gpuFrames, bool dumpFormat, int deviceNumber);
    bool openWithMode(const std::string& url, int kind, bool gpuFrames, bool dumpFormat, int deviceNumber);
    bool openDecoders();
    void closeInput();

    // While set, an open or a read waiting for its input on another thread
    // gives up at once, as if the input had ended (a V4L2 read that the
    // driver blocks returns with its next frame). The input itself is left
    // alone: the reading thread closes it.
    void interrupt(bool on) { m_interrupted.store(on); }
    bool interrupted() const { return m_interrupted.load(); }

    // Properties of the first video stream; 0 (or untouched outputs) without one.
    float fps() const;
    int64_t frameCount() const;
    int64_t durationMs() const;
    void frameSize(int& width, int& height) const;
    pInputStream videoStream() const;  // first video stream, empty without one
    pInputStream audioStream() const;  // first audio stream, empty without one

    // Per-stream queues; each call locks the queues for its own duration.
    bool enqueue(int streamIndex, const pAVData& record);
    bool pushData(const pAVData& record);
    pAVData popData(int streamIndex);
    pAVData takeAnyData();  // the head of the lowest-numbered non-empty queue
    pAVData popCurrent();
    bool queueEmpty(int streamIndex);
    void clearQueue(int streamIndex);

    // Reading and decoding.
    bool readPacket(pAVData& record);
    void fillStreamInfo(const pAVData& record, int streamIndex) const;
    bool decode(const pAVData& record);
    bool stampTime(const pAVData& record);  // true: the record lies before the seek target
    bool processData(const pAVData& record, bool decode);
    bool processPacket(const pAVData& record, bool decode);
    void flushDecoder(int streamIndex);
    // Reads until something was queued: a decoded video frame, an audio packet or
    // frame; subtitle and data packets are skipped. False at the end of the input (once
    // every queue is empty) or on error.
    bool readNext(bool wantVideo, bool wantAudio, bool decodeVideo, bool decodeAudio);
    // Reads until the next decoded video record of the first video stream; without
    // decode, the next video packet of that stream, undecoded. Any other video stream
    // is read too, but its queue keeps only its latest record.
    bool readVideoFrame(pAVData& out, bool decode, bool withAudio);
    // Plane 0 of the record readVideoFrame hands out (empty for an undecoded packet).
    bool readVideoMat(cv::Mat& mat, bool decode, bool withAudio);
    bool readVideoImage(cv::Mat& mat);

    // Seeking. Seconds count from the start of the first video stream.
    bool seek(double seconds);
    // Positions at frameIndex; accurate drops the records before it; reopenFile opens
    // the input again on the CPU instead of flushing the decoders. When the open or the
    // seek fails, `state.endOfStream` is set and reading returns false.
    void reopen(int32_t frameIndex, bool accurate, bool reopenFile);
    bool seekFrame(int32_t frameIndex);
    // As reopen, by time and without reopening; a failed seek sets `state.endOfStream`.
    void seekTime(double seconds, bool accurate);
    double lastVideoTimeBefore(double seconds);
    double frameToSeconds(int64_t frame, int streamIndex) const;
    double ptsToSeconds(int64_t pts, int streamIndex) const;
    int64_t secondsToFrame(double seconds, int streamIndex) const;
    int64_t secondsToPts(double seconds, int streamIndex) const;

    // Camera SEI of live H.264 inputs (see CameraSeiScanner).
    void parseCameraSei(uint8_t* data, int& size);

    // Fills the record's planes from its decoded picture: BGR, or with `yuvOutput`
    // the YUV planes. Planes made by this reader keep their pixels alive while held;
    // their memory is reused once every holder has let go.
    bool convertFrame(const pAVData& record);

    // Threads of each software decoder from the next open on; 0 (the default) lets
    // FFmpeg choose from the number of processors.
    void setDecoderThreads(int threads) { m_decoderThreads = threads > 0 ? threads : 0; }
    int decoderThreads() const { return m_decoderThreads; }

    bool opened() const { return m_opened; }
    // The input of the last open attempt is a capture device or an RTSP stream.
    bool live() const { return m_live; }
    const std::string& url() const { return m_url; }
    int32_t decodeMode() const { return m_decodeMode; }
    bool gpuFrames() const { return m_gpuFrames; }
    bool isHevc() const { return m_isHevc; }
    int64_t lastFrameIndex() const { return m_lastFrameIndex; }
    // Where `AVData::seconds` count from, in the first video stream's own
    // clock, in seconds.
    double originSeconds() const { return m_originSeconds; }
    const CameraSeiScanner& sei() const { return m_sei; }
    const std::vector<pInputStream>& streams() const { return m_streams; }
    AVFormatContext* formatContext() const { return m_formatContext; }
    // Buffers the conversion holds for reuse (for checking memory use).
    size_t conversionBufferCount() const { return m_convertPool.size(); }

    ReaderState state;

private:
    struct Decoder;
    enum class DecodeResult { kFailed, kNoFrame, kFrame };
    enum class QueueResult { kFailed, kNothing, kQueued };

    DecodeResult decodeOne(const pAVData& record);
    void dropBeforeTarget(const pAVData& record, bool reachTarget);
    // One step of every read loop: decode (when asked; no output queues nothing),
    // convert a decoded picture (when asked), apply the drop rule and queue; latestOnly
    // replaces whatever the stream's queue holds.
    QueueResult decodeAndQueue(const pAVData& record, bool decode, bool convert, bool reachTarget,
                               bool latestOnly = false);
    // Queues what the decoder of a stream still holds at the end of the input, until it
    // is empty (false) or a queued record has reached the seek target (true).
    bool drainIntoQueue(int streamIndex, bool convert, bool reachTarget, bool latestOnly = false);
    bool endReading();  // sets endOfStream; false, for the read loops to return
    static int interruptCallback(void* reader);
    pAVData drainRecord(int streamIndex) const;
    bool validStream(int streamIndex) const;
    void freeDecoders();
    cv::Mat takeBuffer(size_t bytes);
    // Planes of one picture in one pooled buffer: BGR24, or planar YUV 4:2:0 (Y, U, V),
    // or NV12 (Y, UV).
    std::array<cv::Mat, 4> takePlanes(AVPixelFormat format, int width, int height);
    // Queue operations for callers that hold m_queueMutex.
    bool appendLocked(int streamIndex, const pAVData& record);
    pAVData popLocked(int streamIndex);

    bool m_opened = false;
    bool m_live = false;
    std::string m_url;
    int64_t m_lastFrameIndex = -1;
    int32_t m_decodeMode = 0;
    bool m_gpuFrames = false;
    AVFormatContext* m_formatContext = nullptr;
    std::vector<pInputStream> m_streams;
    std::vector<Decoder*> m_decoders;  // per stream index, owned
    std::vector<pAVData> m_queues;
    std::vector<pAVData> m_tails;  // per stream, the last record of its chain; empty with the chain
    std::mutex m_queueMutex;
    bool m_isHevc = false;
    double m_originSeconds = 0.0;  // start of the first video stream in its own clock
    CameraSeiScanner m_sei;
    std::vector<cv::Mat> m_convertPool;  // reusable conversion buffers, one row of bytes each
    size_t m_convertPoolNext = 0;
    int m_convertWidth = 0;  // picture size of the last conversion
    int m_convertHeight = 0;
    int m_decoderThreads = 0;  // 0: FFmpeg's choice ("auto")
    std::atomic<bool> m_interrupted{false};
};

}  // namespace tarsin::ffmpeg
