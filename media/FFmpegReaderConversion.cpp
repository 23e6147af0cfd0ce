// Conversion of decoded pictures into image planes: as they are into pooled buffers,
// or through FFmpeg's scaler.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/FFmpegReaderInternal.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tarsin::ffmpeg {
namespace {

// Conversion buffers kept for reuse; more are made only while consumers hold them all.
constexpr size_t kConvertPoolLimit = 100;
constexpr int kPlaneAlignment = 32;

// Drops the picture buffers of a decoded frame and keeps its properties
// (timestamps, size, format), which later steps still read.
void releasePicture(AVFrame* frame)
{
    for (AVBufferRef*& buffer : frame->buf)
        av_buffer_unref(&buffer);
    for (int k = 0; k < frame->nb_extended_buf; ++k)
        av_buffer_unref(&frame->extended_buf[k]);
    av_freep(&frame->extended_buf);
    frame->nb_extended_buf = 0;
    std::fill(std::begin(frame->data), std::end(frame->data), nullptr);
    std::fill(std::begin(frame->linesize), std::end(frame->linesize), 0);
    frame->extended_data = frame->data;
}

size_t alignedStride(int bytes)
{
    return size_t(FFALIGN(bytes, kPlaneAlignment));
}

// A plane of `rows` x `cols` elements of `type` at `offset` in a one-row byte buffer.
// It shares the buffer's reference count, so it keeps the buffer alive.
cv::Mat planeView(const cv::Mat& buffer, size_t offset, int rows, int cols, int type, size_t stride)
{
    const cv::Mat bytes = buffer.colRange(int(offset), int(offset + stride * size_t(rows))).reshape(1, rows);
    return bytes.colRange(0, cols * CV_ELEM_SIZE(type)).reshape(CV_MAT_CN(type));
}

// Copies `bytes` with streaming stores where the target is 16-byte aligned.
void streamCopy(uint8_t* target, const uint8_t* source, size_t bytes)
{
#if defined(__SSE2__)
    const size_t head = std::min(bytes, (16 - (reinterpret_cast<uintptr_t>(target) & 15)) & 15);
    std::memcpy(target, source, head);
    target += head;
    source += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, target += 64, source += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(target), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + 48), d);
    }
#endif
    std::memcpy(target, source, bytes);
}

// Copies a decoded plane (rows `sourceStride` bytes apart, negative for a picture
// stored bottom up) into a pooled plane. The copy is the reader's main cost after
// decoding (11 MB for a 3840x1920 picture) and its target, a pooled buffer, is not in
// the cache: streaming stores skip reading it in first, which makes the copy about a
// third cheaper.
void copyPlane(const uint8_t* source, ptrdiff_t sourceStride, const cv::Mat& plane)
{
    const size_t rowBytes = size_t(plane.cols) * plane.elemSize();
    if (sourceStride == ptrdiff_t(rowBytes) && plane.isContinuous()) {
        streamCopy(plane.data, source, rowBytes * size_t(plane.rows));
    } else {
        for (int y = 0; y < plane.rows; ++y)
            streamCopy(const_cast<uint8_t*>(plane.ptr(y)), source + ptrdiff_t(y) * sourceStride, rowBytes);
    }
#if defined(__SSE2__)
    // Streaming stores are weakly ordered: make them visible before the plane is handed on.
    _mm_sfence();
#endif
}

}  // namespace

cv::Mat FFmpegReader::takeBuffer(size_t bytes)
{
    // A buffer is free again once nothing but the pool refers to it.
    const size_t count = m_convertPool.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t index = (m_convertPoolNext + k) % count;
        cv::Mat& buffer = m_convertPool[index];
        if (buffer.u && CV_XADD(&buffer.u->refcount, 0) == 1) {
            if (buffer.total() != bytes)
                buffer.create(1, int(bytes), CV_8UC1);
            m_convertPoolNext = index + 1;
            return buffer;
        }
    }
    if (count < kConvertPoolLimit) {
        m_convertPool.emplace_back(1, int(bytes), CV_8UC1);
        m_convertPoolNext = 0;
        return m_convertPool.back();
    }
    return cv::Mat(1, int(bytes), CV_8UC1);
}

std::array<cv::Mat, 4> FFmpegReader::takePlanes(AVPixelFormat format, int width, int height)
{
    std::array<cv::Mat, 4> planes;
    if (format == AV_PIX_FMT_BGR24) {
        const size_t stride = alignedStride(3 * width);
        planes[0] = planeView(takeBuffer(stride * size_t(height)), 0, height, width, CV_8UC3, stride);
        return planes;
    }
    const bool nv12 = format == AV_PIX_FMT_NV12;
    // Chroma of an odd size covers the last column and row too.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const size_t lumaStride = alignedStride(width);
    const size_t chromaStride = alignedStride(nv12 ? 2 * chromaWidth : chromaWidth);
    const size_t lumaBytes = lumaStride * size_t(height);
    const size_t chromaBytes = chromaStride * size_t(chromaHeight);
    const cv::Mat buffer = takeBuffer(lumaBytes + chromaBytes * (nv12 ? 1 : 2));
    planes[0] = planeView(buffer, 0, height, width, CV_8UC1, lumaStride);
    if (nv12) {
        planes[1] = planeView(buffer, lumaBytes, chromaHeight, chromaWidth, CV_8UC2, chromaStride);
    } else {
        planes[1] = planeView(buffer, lumaBytes, chromaHeight, chromaWidth, CV_8UC1, chromaStride);
        planes[2] = planeView(buffer, lumaBytes + chromaBytes, chromaHeight, chromaWidth, CV_8UC1, chromaStride);
    }
    return planes;
}

bool FFmpegReader::convertFrame(const pAVData& record)
{
    if (!record || !record->gotFrame || !record->frame || record->mediaType != AVMEDIA_TYPE_VIDEO)
        return false;
    const AVFrame* f = record->frame;
    const int width = f->width;
    const int height = f->height;
    if (width <= 0 || height <= 0)
        return false;
    m_convertWidth = width;
    m_convertHeight = height;
    const bool yuv = state.yuvOutput == 1;
    const AVPixelFormat format = AVPixelFormat(f->format);
    const auto setPicture = [&](const std::array<cv::Mat, 4>& planes, AVPixelFormat pixelFormat) {
        // From here the picture lives in `planes`: the decoder's buffer goes
        // back to its pool now, not when the last queued job lets go of the
        // record (every frame in flight would otherwise be held twice).
        if (!planes[0].empty())
            releasePicture(record->frame);
        record->planes = planes;
        record->pixelFormat = pixelFormat;
        record->width = width;
        record->height = height;
        return true;
    };

    if (yuv && format == AV_PIX_FMT_CUDA)
        return setPicture({}, AV_PIX_FMT_CUDA);  // the picture stays in GPU memory, in `frame`

    const bool copyAsIs =
        yuv ? format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12
            : format == AV_PIX_FMT_BGR24;
    if (copyAsIs) {
        const std::array<cv::Mat, 4> planes = takePlanes(format, width, height);
        for (size_t p = 0; p < planes.size() && !planes[p].empty(); ++p)
            copyPlane(f->data[p], f->linesize[p], planes[p]);
        return setPicture(planes, format);
    }

    // Everything else goes through the scaler, at the frame's own size and format.
    if (!validStream(record->streamIndex))
        return false;
    InputStream& stream = *m_streams[record->streamIndex];
    const AVPixelFormat target = yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
    // Bicubic, as ffmpeg converts: the fast bilinear path alters luma by several
    // levels even when nothing is scaled.
    stream.swsContext = sws_getCachedContext(stream.swsContext, width, height, format, width, height, target,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!stream.swsContext) {
        logError(AVERROR(EINVAL));
        return false;
    }
    const std::array<cv::Mat, 4> planes = takePlanes(target, width, height);
    uint8_t* destination[4] = {nullptr, nullptr, nullptr, nullptr};
    int destinationStride[4] = {0, 0, 0, 0};
    for (size_t p = 0; p < planes.size() && !planes[p].empty(); ++p) {
        destination[p] = planes[p].data;
        destinationStride[p] = int(planes[p].step[0]);
    }
    const int result = sws_scale(stream.swsContext, f->data, f->linesize, 0, height, destination, destinationStride);
    if (result < 0) {
        logError(result);
        return false;
    }
    return setPicture(planes, target);
}

}  // namespace tarsin::ffmpeg
