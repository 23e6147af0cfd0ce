#pragma once
// Encodes and muxes one output with FFmpeg: a video file (MP4 unless the
// format name or the URL selects another container) or an RTMP stream (FLV),
// which a sender thread of its own writes to the network.
//
// Calling order: open -> addVideoStream (+ addAudioStream) and their
// parameters -> setHwMode -> writeHeader -> encode... -> close. One writer per
// output; it is neither copied nor moved.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/BlockingQueue.h"
#include "media/AVData.h"
#include "media/OutputStream.h"
#include "media/SteadyClock.h"

namespace tarsin::ffmpeg {

// Published encoding statistics of the video stream.
struct EncodingStatistics {
    int droppedFps = 0;      // configured fps minus measured fps, never below 0
    int bitrateKbps = 0;     // over the last encoded packets
    double measuredFps = 0;  // packets per second over the same window
};

class FFmpegWriter {
public:
    FFmpegWriter();
    FFmpegWriter(const std::string& url, const std::string& formatName);
    ~FFmpegWriter();
    FFmpegWriter(const FFmpegWriter&) = delete;
    FFmpegWriter& operator=(const FFmpegWriter&) = delete;

    // FFmpeg has a video encoder of this name ("libx264", "prores", ...).
    static bool hasVideoEncoder(const std::string& name);
    // FFmpeg takes pictures of this size (its limit is on the area, about
    // 268 million pixels with the margins it adds).
    static bool isPictureSizeEncodable(int width, int height);

    // Prepares the muxer for `url` (a stream URL, see isStreamUrl, goes
    // through the sender thread; FFmpeg gets its scheme in lower case).
    // Closes a previous output first. False when no output context can
    // be made; throws std::system_error when the sender thread cannot start.
    bool open(const std::string& url, const std::string& formatName);

    // Opens the streams and writes the container header. 0 success, -1 a stream
    // failed to set up (also a missing hardware encoder), -2 the output could not
    // be opened, -3 the muxer refused the header. A stream's connection and its
    // handshake that have not finished kConnectTimeout after they began are
    // cut off (-2 or -3): a server that accepts and never answers would hold
    // the caller for ever.
    int writeHeader(bool dumpFormat);
    static constexpr std::chrono::milliseconds kConnectTimeout{8000};

    // Cuts off every network call of this writer now and from now on, also
    // of an open still to come (the connection being opened, a write into a
    // stalled server): for an owner that gives up on the output from another
    // thread. Close it afterwards.
    void interrupt() { m_networkInterrupted = true; }

    // Flushes the encoders, writes the trailer and releases the output. Safe at
    // any time and more than once. Packets still queued for the network are
    // dropped; every network call of a stream (the sender's write, the trailer,
    // the goodbye to the server) that has not finished kSenderGrace after close
    // began is cut off and the output counts as failed, so a stalled server
    // cannot hold the caller for ever.
    void close();
    static constexpr std::chrono::milliseconds kSenderGrace{3000};
    // A stream's packet write that has not finished this long after it began
    // means a server that stopped reading: the write is cut off and the
    // sender stops (running() false, hasFailed() true), as for a lost
    // connection. A healthy link sends one packet in a small part of this.
    // The stream's connection has the same limit in the kernel: once the
    // server's window has stayed closed (or what was sent unacknowledged)
    // this long, the connection ends and so does the sender, however much
    // our own buffers could still take.
    static constexpr std::chrono::milliseconds kWriteStall{5000};
    // The stall limit of this writer's packet writes, kWriteStall unless set;
    // 0 waits as long as the server does. Set before writeHeader.
    void setWriteStallLimit(std::chrono::milliseconds limit) { m_writeStallLimit = limit; }

    pOutputStream addVideoStream();
    pOutputStream addAudioStream();

    // Encoder hardware: 0 software, 1 Intel Quick Sync, 2 NVIDIA NVENC. Set after
    // open and before writeHeader.
    void setHwMode(int mode) { m_hwMode = mode; }
    int hwMode() const { return m_hwMode; }
    // Threads of every software encoder, 0 for FFmpeg's choice (x264 takes 1.5
    // per core, and keeps about one 4K frame of 45 MB per thread and per frame
    // of its lookahead). Set before writeHeader.
    void setEncoderThreads(int threads) { m_encoderThreads = threads > 0 ? threads : 0; }
    int encoderThreads() const { return m_encoderThreads; }

    // Size of the first video encoder; out-parameters unchanged without one.
    void videoSize(int32_t& width, int32_t& height) const;

    // A picture: BGR (3 channels) or planar I420 (1 channel, height * 1.5 rows).
    bool encodeFrame(const cv::Mat& picture);
    // As encodeFrame with the caller's frame index (below 1: automatic), time in
    // seconds and pixel format (AV_PIX_FMT_NV12 marks a one-channel NV12 picture).
    bool encodeTimedFrame(const cv::Mat& picture, int64_t frameIndex, double seconds, int pixelFormat);
    // An NV12 picture in the caller's memory (luma, then chroma at stride*height).
    // The memory may be released as soon as the call returns.
    bool encodeNv12Frame(const uint8_t* data, int stride, int width, int height, int64_t frameIndex, double seconds);
    // A picture (plane 0), a decoded frame, or a demuxed packet (stream copy when
    // the codec matches the encoder, otherwise decoded and re-encoded).
    bool encodeData(const pAVData& data);
    // The data's own frame, without the picture paths.
    bool encodeOwnFrame(const pAVData& data);

    // True while the RTMP sender runs; false after close, a failed network
    // write or an error that ended the sender (hasFailed() is then true).
    bool running() const { return m_running.load(); }
    bool isStream() const { return m_isStream; }
    bool isOpened() const { return m_opened; }
    // True once any encode, packet write, flush or trailer failed since open: a
    // broken output must not be taken for a complete one.
    bool hasFailed() const { return m_failed.load(); }

    // Video packets encoded since open; readable without a lock.
    int64_t encodedVideoPackets() const { return m_encodedVideoPackets.load(); }
    EncodingStatistics statistics() const;
    // The millisecond clock the statistics measure with: the steady clock
    // unless a test drives its own. Set before the first picture.
    void setStatisticsClock(std::function<int64_t()> milliseconds) { m_statisticsClock = std::move(milliseconds); }

    // Packets waiting for the sender.
    size_t queuedPackets() const;

    // Encoder settings nobody changes: fallbacks for empty codec names.
    static const EncoderParams& defaultParams();

    // The URL as it may appear in logs: user, password and stream key hidden,
    // and `secret` (text the user typed apart from the address, such as a
    // stream key) wherever it stands. Of a URL's path only an application
    // name followed by more stays. A file path stays as it is but for the
    // folders and file names `secret` made, each "***" also once the path
    // was cleaned or numbered as a taken name ("k (1).mp4" of "k.mp4").
    static std::string urlForLog(const std::string& url, const std::string& secret = std::string());
    // Text of the URL that no line this writer logs (or has FFmpeg log)
    // shows; set before open.
    void setLogSecret(std::string secret) { m_logSecret = std::move(secret); }
    const std::string& logSecret() const { return m_logSecret; }
    // Whether `url` names an RTMP stream: the scheme rtmp, rtmps, rtmpt,
    // rtmpe, rtmpte or rtmpts, in any case ("RTMP://host/app/key" too).
    static bool isStreamUrl(const std::string& url);

private:
    bool openStreams();
    bool openStream(const pOutputStream& stream);
    void configureVideoEncoder(OutputStream& stream);
    void configureAudioEncoder(OutputStream& stream);
    bool flushEncoder(int position);
    void closeCodecs();

    bool dispatch(const pAVData& data);
    bool prepareVideoStream(const pAVData& data, int width, int height);
    // The stream a picture record goes to (created on the first picture) and
    // the picture's size; null when the picture does not fit it.
    OutputStream* streamForPicture(const pAVData& data, int& width, int& height);
    void stampPicture(OutputStream& stream, AVData& data);
    bool encodeImage(const pAVData& data);
    // ProRes 10-bit 4:2:2 path of encodeImage, for a picture already checked against `stream`.
    bool encodeProresImage(const pAVData& data, OutputStream& stream, int width, int height);
    bool encodeAvFrame(const pAVData& data, AVFrame* frame);
    bool sendToEncoder(const pAVData& data, OutputStream& stream, AVFrame* frame, bool& gotPacket);
    bool encodeAudioThroughFifo(const pAVData& data, OutputStream& stream, AVFrame* frame);
    void updateStatistics(const AVData& data, OutputStream& stream, const AVPacket* packet);

    bool transcodePacket(const pAVData& data);
    // The source description of a stream: its own copy, else taken once from
    // the record's decoder. Null when there is neither.
    const AVCodecParameters* sourceParameters(OutputStream& stream, const AVData& data);
    bool openDecoder(OutputStream& stream, AVRational packetTimeBase);
    // Decodes the record's packet with the stream's own decoder and encodes
    // what comes out; an empty packet drains the decoder.
    bool decodePacket(const pAVData& data);
    bool encodeDecodedPicture(const pAVData& data, OutputStream& stream, AVFrame* frame);
    bool drainDecoder(int position);
    bool streamCopyMatches(const OutputStream& stream, const AVCodecParameters& source) const;
    bool encodeFrameWithBuffer(const pAVData& data);
    bool appendAudioSamples(const AVFrame* source, AVFrame*& buffer, int frameSize, int& consumed);
    AVFrame* convertAudio(OutputStream& stream, AVData& data, AVFrame* frame);
    static SwrContext* initResampler(const AVCodecContext* encoder, const AVChannelLayout& inLayout, int sampleRate,
                                     int sampleFormat);
    static AVFrame* allocAudioFrame(const AVCodecContext* encoder, int samples);

    bool writePacket(const pAVData& data);
    void runSender();
    void write_packets();
    void stopSender();
    static int interruptNetwork(void* writer);
    bool validPosition(int position) const;

    bool m_opened = false;
    std::string m_url;
    std::string m_logSecret;
    int32_t m_streamCount = 0;
    int32_t m_videoStreamCount = 0;
    int32_t m_audioStreamCount = 0;
    std::vector<int32_t> m_videoStreamIndices;
    std::vector<int32_t> m_audioStreamIndices;
    int32_t m_firstVideoIndex = -1;
    int32_t m_firstAudioIndex = -1;

    int64_t m_statsFirstFrameIndex = -1;
    std::atomic<int64_t> m_encodedVideoPackets{0};
    int32_t m_droppedFps = 0;
    int32_t m_bitrateKbps = 0;
    double m_measuredFps = 0.0;
    static constexpr int kStatsWindow = 300;
    std::function<int64_t()> m_statisticsClock = steadyMilliseconds;
    std::vector<int64_t> m_clockRing;
    std::vector<int32_t> m_sizeRing;

    AVFormatContext* m_formatContext = nullptr;
    std::thread m_senderThread;
    // Steady-clock millisecond after which every network call of this output
    // returns at once; 0 while no close is under way.
    std::atomic<int64_t> m_networkDeadline{0};
    // Steady-clock millisecond after which the one network call under way
    // (the connection in writeHeader, a write of the sender) is cut off; 0
    // while none is timed. The two never overlap: the sender has nothing to
    // write before the header is written.
    std::atomic<int64_t> m_callDeadline{0};
    std::atomic<bool> m_networkInterrupted{false};
    std::chrono::milliseconds m_writeStallLimit = kWriteStall;
    std::atomic<bool> m_networkCutOff{false};  // a network call was interrupted
    bool m_isStream = false;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
    int m_hwMode = 0;
    int m_encoderThreads = 0;
    std::vector<pOutputStream> m_streams;
    // Packets for the network, oldest first; the sender sleeps on it while it
    // is empty. Closed by close(), which wakes the sender.
    BlockingQueue<pAVData> m_packetQueue;
    // After a dropped video packet every video packet up to the next key frame
    // is dropped too: a decoder cannot use frames whose references are gone.
    // Only the encoding thread touches it.
    bool m_droppingVideo = false;
    // The encoder calls, the lazy video stream and the direct writes into the
    // muxer (the packet queue has a lock of its own).
    mutable std::mutex m_queueMutex;
    mutable std::mutex m_statsMutex;
};

}  // namespace tarsin::ffmpeg
