// Audio and packet paths of the writer: stream copy, decoding, re-framing of
// 16-bit PCM to the encoder's frame size, and resampling to the encoder's format.

#include "media/FFmpegWriter.h"
#include "base/PerFrameLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "media/FFmpegWriterInternal.h"

namespace tarsin::ffmpeg {

namespace {

// A time base counts as usable only when both parts are positive; callers fall back to the sample
// time, or leave a stamp unscaled, instead of dividing by a zero or negative base.
bool validTimeBase(AVRational timeBase)
{
    return timeBase.num > 0 && timeBase.den > 0;
}

}  // namespace

// Decides whether a source packet may be written unchanged. The codec ids must agree. Video, and
// audio whose AVStream does not exist yet, need nothing more. Audio must also agree with the
// declared header in sample rate, channel count and extradata bytes. Example: an AAC source at
// 48000 Hz going to a stream declared AAC at 44100 Hz gives false, and transcodePacket decodes and
// re-encodes it.
bool FFmpegWriter::streamCopyMatches(const OutputStream& stream, const AVCodecParameters& source) const
{
    if (stream.codecId != source.codec_id)
        return false;
    if (stream.mediaType != AVMEDIA_TYPE_AUDIO || !stream.stream)
        return true;
    // Packets are copied only under a header that describes them: the same
    // rate, channel count and decoder configuration as the source.
    const AVCodecParameters* declared = stream.stream->codecpar;
    if (declared->sample_rate != source.sample_rate || declared->ch_layout.nb_channels != source.ch_layout.nb_channels)
        return false;
    if (declared->extradata_size != source.extradata_size)
        return false;
    // Equal sizes of zero match at once, so memcmp is reached only when there are bytes to
    // compare.
    return declared->extradata_size == 0 ||
           std::memcmp(declared->extradata, source.extradata, declared->extradata_size) == 0;
}

// On the first record that names a decoder context, its parameters are copied into the stream and
// kept. Later calls return that copy even if a record names another context.
const AVCodecParameters* FFmpegWriter::sourceParameters(OutputStream& stream, const AVData& data)
{
    // Taken once: the decoder context a record names belongs to the reader,
    // and is only read here, while the reader that made the record still
    // feeds the writer. copyFrom makes even that unnecessary.
    if (!stream.sourceParameters && data.codecContext) {
        stream.sourceParameters = avcodec_parameters_alloc();
        // avcodec_parameters_free also nulls the field, so a failed copy leaves the stream without
        // parameters and the next record tries again.
        if (stream.sourceParameters && avcodec_parameters_from_context(stream.sourceParameters, data.codecContext) < 0)
            avcodec_parameters_free(&stream.sourceParameters);
    }
    return stream.sourceParameters;
}

// Entry for demuxed packets. Only video and audio records at a valid position are taken, and a
// packet without a source description is refused. A matching packet is written as it stands; any
// other goes through the stream's own decoder and encoder.
bool FFmpegWriter::transcodePacket(const pAVData& data)
{
    if (data->mediaType != AVMEDIA_TYPE_VIDEO && data->mediaType != AVMEDIA_TYPE_AUDIO)
        return false;
    if (!validPosition(data->streamIndex))
        return false;
    OutputStream& stream = *m_streams[data->streamIndex];
    const AVCodecParameters* source = sourceParameters(stream, *data);
    if (!source)
        return false;
    if (streamCopyMatches(stream, *source))
        return writePacket(data);
    // Same codec but another header (rate, channels or extradata) only warns; the packet is still
    // re-encoded, never copied.
    if (stream.codecId == source->codec_id)
        av_log(nullptr, AV_LOG_WARNING, "Source %s differs from the declared stream, re-encoding\n",
               mediaKind(data->mediaType));
    return decodePacket(data);
}

// The decoder is made once per stream from the cached source parameters; later calls return true
// at once. On any failure the context is freed and stream.decoder stays null, so the next packet
// tries again.
bool FFmpegWriter::openDecoder(OutputStream& stream, AVRational packetTimeBase)
{
    if (stream.decoder)
        return true;
    const AVCodecParameters* source = stream.sourceParameters;
    const AVCodec* codec = source ? avcodec_find_decoder(source->codec_id) : nullptr;
    if (!codec || (codec->type != AVMEDIA_TYPE_VIDEO && codec->type != AVMEDIA_TYPE_AUDIO))
        return false;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (!decoder)
        return false;
    int result = avcodec_parameters_to_context(decoder, source);
    // Set before avcodec_open2 so the decoder reads packet stamps in the demuxer's units;
    // decodePacket stamps its frames with this same base.
    decoder->pkt_timebase = packetTimeBase;
    if (result >= 0)
        result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open a decoder for the source %s\n", mediaKind(stream.mediaType));
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        avcodec_free_context(&decoder);
        return false;
    }
    stream.decoder = decoder;
    return true;
}

bool FFmpegWriter::decodePacket(const pAVData& data)
{
    if (!data->packet || !validPosition(data->streamIndex))
        return false;
    OutputStream& stream = *m_streams[data->streamIndex];
    if (!openDecoder(stream, data->timeBase))
        return false;
    AVCodecContext* decoder = stream.decoder;
    // One frame per record serves every picture or audio block the decoder returns; it is
    // unreferenced after each is encoded.
    if (!data->frame)
        data->frame = av_frame_alloc();
    if (!data->frame) {
        av_log(nullptr, AV_LOG_ERROR, "Alloc frame failed\n");
        return false;
    }
    // The frames come out in the decoder's packet time base.
    if (decoder->pkt_timebase.num > 0 && decoder->pkt_timebase.den > 0)
        data->timeBase = decoder->pkt_timebase;

    // One packet may give several frames; each one is encoded in turn. An
    // empty packet drains the decoder.
    AVPacket* packet = data->packet->data || data->packet->side_data_elems ? data->packet : nullptr;
    // While avcodec_send_packet answers EAGAIN the decoder is full: the inner loop takes its
    // frames out, then the same packet is sent again.
    bool sent = false;
    while (!sent) {
        int result = avcodec_send_packet(decoder, packet);
        sent = result != AVERROR(EAGAIN);
        // EOF in answer to the draining null packet means the decoder was already drained, and
        // counts as success; any other error ends the call.
        if (result < 0 && sent && !(result == AVERROR_EOF && !packet)) {
            av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            return false;
        }
        for (;;) {
            // Frames are received until the decoder wants more input (EAGAIN) or is fully drained
            // (EOF).
            result = avcodec_receive_frame(decoder, data->frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                break;
            if (result < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
                av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
                return false;
            }
            data->gotFrame = 1;
            // The decoder's best-effort timestamp replaces pts, which may be absent on decoded
            // frames.
            data->frame->pts = data->frame->best_effort_timestamp;
            bool ok = false;
            if (data->mediaType == AVMEDIA_TYPE_AUDIO) {
                // The record's sample format follows the decoded frame, so the encoding steps see
                // what the decoder produced.
                data->sampleFormat = data->frame->format;
                const bool fixedFrames = stream.encoder && stream.encoder->frame_size > 0;
                // 16-bit PCM (capture devices) is re-framed here; any other
                // decoded format goes to the encoder path, which re-frames it
                // after conversion.
                if (fixedFrames && data->frame->format == AV_SAMPLE_FMT_S16)
                    ok = encodeFrameWithBuffer(data);
                else
                    ok = encodeAvFrame(data, data->frame);
            } else {
                ok = encodeDecodedPicture(data, stream, data->frame);
            }
            // Unreferenced before a failure returns too, so the record's frame holds no decoded
            // data afterwards.
            av_frame_unref(data->frame);
            if (!ok)
                return false;
        }
    }
    return true;
}

// A frame that already matches the encoder's pixel format and size goes straight to encodeAvFrame.
// Any other is converted into a fresh frame, which is freed once encoded. Example: a 1920x1080
// yuv420p10le frame for a yuv420p encoder of the same size is converted.
bool FFmpegWriter::encodeDecodedPicture(const pAVData& data, OutputStream& stream, AVFrame* frame)
{
    const AVCodecContext* encoder = stream.encoder;
    if (!encoder)
        return false;
    // The encoder picks its own picture types: a source's B picture forced
    // onto an encoder without B-frames would be refused or mis-coded.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (frame->format == encoder->pix_fmt && frame->width == encoder->width && frame->height == encoder->height)
        return encodeAvFrame(data, frame);

    // Another pixel format (10-bit HEVC, for example) or size: converted once per picture.
    stream.decodedScaler = sws_getCachedContext(
        stream.decodedScaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), encoder->width,
        encoder->height, encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // sws_getCachedContext keeps the stream's scaler while source and target stay the same and
    // rebuilds it otherwise. A null scaler leaves converted null, and the picture is refused.
    AVFrame* converted = stream.decodedScaler ? av_frame_alloc() : nullptr;
    if (!converted) {
        av_log(nullptr, AV_LOG_ERROR, "Alloc AvFrame failed\n");
        return false;
    }
    converted->format = encoder->pix_fmt;
    converted->width = encoder->width;
    converted->height = encoder->height;
    bool ok = av_frame_get_buffer(converted, 0) >= 0;
    if (ok) {
        sws_scale(stream.decodedScaler, frame->data, frame->linesize, 0, frame->height, converted->data,
                  converted->linesize);
        // Only the stamp is carried over from the decoded frame; pict_type was already cleared
        // above.
        converted->pts = frame->pts;
        ok = encodeAvFrame(data, converted);
    } else {
        av_log(nullptr, AV_LOG_ERROR, "Alloc AvFrame failed\n");
    }
    av_frame_free(&converted);
    return ok;
}

// Does nothing for an invalid position or a stream that never decoded. Otherwise an empty record
// is sent through decodePacket, in the decoder's own time base so the flushed frames are stamped
// like the earlier ones.
bool FFmpegWriter::drainDecoder(int position)
{
    if (!validPosition(position) || !m_streams[position]->decoder)
        return true;
    OutputStream& stream = *m_streams[position];
    auto data = AVData::create();
    data->streamIndex = position;
    data->mediaType = stream.mediaType;
    data->timeBase = stream.decoder->pkt_timebase;
    return decodePacket(data);  // its packet is empty
}

// Re-frames 16-bit audio into blocks of exactly frame_size samples. stream.audioBuffer persists
// across calls: each full block is encoded and emptied, and a remainder waits for the next frame.
// Example: frame_size 1024 and frames of 960 samples: the first call only buffers 960; the second
// tops up 64, encodes, then holds 896.
bool FFmpegWriter::encodeFrameWithBuffer(const pAVData& data)
{
    AVFrame* frame = data->frame;
    if (!frame || (data->mediaType != AVMEDIA_TYPE_VIDEO && data->mediaType != AVMEDIA_TYPE_AUDIO))
        return false;
    if (!validPosition(data->streamIndex))
        return false;
    OutputStream& stream = *m_streams[data->streamIndex];
    const AVCodecContext* encoder = stream.encoder;
    if (!encoder || encoder->frame_size <= 0)
        return false;
    const int frameSize = encoder->frame_size;

    // Stamps count in source samples: a source rate other than the encoder's
    // would otherwise drift by the ratio of the two rates every frame.
    const int sourceRate = frame->sample_rate > 0 ? frame->sample_rate : encoder->sample_rate;
    const AVRational sampleTime{1, sourceRate};
    const AVRational dataTimeBase = validTimeBase(data->timeBase) ? data->timeBase : sampleTime;
    // Stamp of the frame's first sample counted in source samples; e.g. pts 90000 in 1/90000 at
    // 48000 Hz gives 48000.
    int64_t next = av_rescale_q(frame->pts, dataTimeBase, sampleTime);
    if (stream.audioBuffer) {
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("skip %d.\n", stream.audioBuffer->nb_samples);
        // The buffered samples come before this frame. Continuing the example: the second frame at
        // 960 with 960 held gives 0; after one block next is 1024. The third frame at 1920 with
        // 896 held gives 1024 again, so stamps stay continuous.
        next -= stream.audioBuffer->nb_samples;  // those samples precede the new frame
    }
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
        "[ffmpeg_writer] get audio at %" PRId64 "(%d/%d)=>%" PRId64 "(%d/%d), length=%d, frame_size=%d\n", frame->pts,
        dataTimeBase.num, dataTimeBase.den, next, sampleTime.num, sampleTime.den, frame->nb_samples, frameSize);

    int consumed = 0;
    // Each append copies at most the buffer's free room, so a frame may fill and encode several
    // blocks; a failure returns with its samples partly buffered.
    while (consumed < frame->nb_samples) {
        const int before = consumed;
        if (!appendAudioSamples(frame, stream.audioBuffer, frameSize, consumed)) {
            VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
                "putAudioBuffer read %d.\n", stream.audioBuffer ? stream.audioBuffer->nb_samples : 0);
            return false;
        }
        if (stream.audioBuffer->nb_samples == frameSize) {
            auto out = AVData::create();
            out->mediaType = data->mediaType;
            out->streamIndex = data->streamIndex;
            out->timeBase = dataTimeBase;
            out->sampleFormat = stream.audioBuffer->format;
            // The block's stamp goes back into the record's time base, and out carries that base.
            stream.audioBuffer->pts = av_rescale_q(next, sampleTime, out->timeBase);
            out->seconds = stream.audioBuffer->pts * av_q2d(out->timeBase);
            VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
                "[ffmpeg_writer] encodeFrameWithBuffer pts=%" PRId64 "(%d/%d), sec = %.6f, length = %d/%d/%d.\n",
                stream.audioBuffer->pts, out->timeBase.num, out->timeBase.den, out->seconds,
                stream.audioBuffer->nb_samples, consumed, before);
            next += frameSize;
            if (!encodeAvFrame(out, stream.audioBuffer))
                return false;
            // Setting the count to zero empties the block but keeps its allocation of frame_size
            // samples for the next one.
            stream.audioBuffer->nb_samples = 0;
        }
    }
    return true;
}

// The first call allocates the buffer with the source's format, layout and rate and room for
// frameSize samples, then marks it empty. Only packed 16-bit samples are handled. It copies
// min(free room, unread source samples) from plane 0; e.g. frameSize 1024, 960 held, a 960-sample
// source from 0 gives 64.
bool FFmpegWriter::appendAudioSamples(const AVFrame* source, AVFrame*& buffer, int frameSize, int& consumed)
{
    if (!buffer) {
        buffer = av_frame_alloc();
        if (!buffer) {
            av_log(nullptr, AV_LOG_ERROR, "Alloc frame failed\n");
            return false;
        }
        buffer->format = source->format;
        av_channel_layout_copy(&buffer->ch_layout, &source->ch_layout);
        buffer->sample_rate = source->sample_rate;
        buffer->nb_samples = frameSize;
        const int result = av_frame_get_buffer(buffer, 0);
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "get audio buffer failed: %s\n", errorText(result).c_str());
            av_frame_free(&buffer);
            return false;
        }
        buffer->nb_samples = 0;
        // A starting stamp only; encodeFrameWithBuffer sets each block's pts before encoding it.
        buffer->pts = source->pts;
    }
    if (source->format != AV_SAMPLE_FMT_S16 || buffer->format != AV_SAMPLE_FMT_S16) {
        LOG(INFO) << tarsin::formatLogLine("not handled format for audio buffer\n");
        return false;
    }
    // The buffer was sized for the first source's channel count; another count
    // would write past it.
    const int channels = source->ch_layout.nb_channels;
    if (channels != buffer->ch_layout.nb_channels || channels <= 0)
        return false;
    // Samples are interleaved, one value per channel for each step, so a stereo sample takes 4
    // bytes.
    const int count = std::min(frameSize - buffer->nb_samples, source->nb_samples - consumed);
    const size_t sampleBytes = sizeof(int16_t) * channels;
    std::memcpy(buffer->data[0] + buffer->nb_samples * sampleBytes, source->data[0] + consumed * sampleBytes,
                count * sampleBytes);
    buffer->nb_samples += count;
    consumed += count;
    return true;
}

// Builds a resampler from the given input to the encoder's format and rate, with the default
// layout for the encoder's channel count. Both temporary layouts are released right after the
// call, on success and failure alike.
SwrContext* FFmpegWriter::initResampler(const AVCodecContext* encoder, const AVChannelLayout& inLayout, int sampleRate,
                                        int sampleFormat)
{
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, encoder->ch_layout.nb_channels);
    AVChannelLayout inCopy;
    av_channel_layout_copy(&inCopy, &inLayout);
    SwrContext* resampler = nullptr;
    int result = swr_alloc_set_opts2(&resampler, &outLayout, encoder->sample_fmt, encoder->sample_rate, &inCopy,
                                     static_cast<AVSampleFormat>(sampleFormat), sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inCopy);
    av_channel_layout_uninit(&outLayout);
    // On either failure the context is freed and null returned; convertAudio then leaves
    // stream.resampler null and tries again on the next frame.
    if (result < 0 || !resampler) {
        av_log(nullptr, AV_LOG_ERROR, "Could not allocate resampler context\n");
        swr_free(&resampler);
        return nullptr;
    }
    result = swr_init(resampler);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to initialize the resampling context\n");
        swr_free(&resampler);
        return nullptr;
    }
    return resampler;
}

// A frame in the encoder's format, layout and rate. With zero samples no buffer is attached. A
// failed buffer frees the frame, and av_frame_free nulls the pointer, so null is returned.
AVFrame* FFmpegWriter::allocAudioFrame(const AVCodecContext* encoder, int samples)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = encoder->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    frame->sample_rate = encoder->sample_rate;
    frame->nb_samples = samples;
    if (samples > 0) {
        const int result = av_frame_get_buffer(frame, 0);
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "get audio buffer failed\n");
            av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
            av_frame_free(&frame);
        }
    }
    return frame;
}

// Returns the input frame itself when format, rate and channel count already match the encoder.
// Fields the frame leaves unset fall back to the record's sample format or the encoder's rate and
// channels. Otherwise it resamples into stream.convertedFrame, which is reused and only ever
// grown. The resampler is built from the first frame that needs one and kept.
AVFrame* FFmpegWriter::convertAudio(OutputStream& stream, AVData& data, AVFrame* frame)
{
    if (!frame || !stream.encoder)
        return nullptr;
    const AVCodecContext* encoder = stream.encoder;
    const int inFormat = frame->format >= 0 ? frame->format : data.sampleFormat;
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : encoder->sample_rate;
    const int inChannels =
        frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : encoder->ch_layout.nb_channels;
    if (inFormat == encoder->sample_fmt && inRate == encoder->sample_rate &&
        inChannels == encoder->ch_layout.nb_channels)
        return frame;

    if (!stream.resampler) {
        AVChannelLayout inLayout;
        // The frame's own layout is used when its channel order is known; otherwise the default
        // layout for the channel count.
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else
            av_channel_layout_default(&inLayout, inChannels);
        stream.resampler = initResampler(encoder, inLayout, inRate, inFormat);
        av_channel_layout_uninit(&inLayout);
        if (!stream.resampler)
            return nullptr;
    }

    // Room for every sample the resampler can give now: what it still holds
    // (its delay) plus this frame, both counted at the output rate.
    const int64_t delay = swr_get_delay(stream.resampler, inRate);
    const int out =
        static_cast<int>(av_rescale_rnd(delay + frame->nb_samples, encoder->sample_rate, inRate, AV_ROUND_UP));
    if (!stream.convertedFrame || stream.convertedCapacity < out) {
        av_frame_free(&stream.convertedFrame);
        // At least one encoder frame of room, since the drain in encodeAudioThroughFifo also
        // converts into this frame.
        const int capacity = std::max(out, encoder->frame_size);
        stream.convertedFrame = allocAudioFrame(encoder, capacity);
        stream.convertedCapacity = stream.convertedFrame ? capacity : 0;
        if (!stream.convertedFrame) {
            av_log(nullptr, AV_LOG_ERROR, "Alloc swr buffer failed\n");
            return nullptr;
        }
    }
    AVFrame* converted = stream.convertedFrame;
    // A previous call shrank nb_samples to what it converted. Restoring the full capacity means
    // av_frame_make_writable, if it must reallocate a shared buffer, allocates all of it.
    converted->nb_samples = stream.convertedCapacity;
    int result = av_frame_make_writable(converted);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Make frame writable failed\n");
        av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText(result).c_str());
        return nullptr;
    }
    result = swr_convert(stream.resampler, converted->data, stream.convertedCapacity,
                         const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error while converting\n");
        return nullptr;
    }
    // May be 0 when the resampler keeps the input for later; the caller returns early in that
    // case.
    converted->nb_samples = result;
    converted->pts = frame->pts;
    // The record now describes the converted samples, in the encoder's format.
    data.sampleFormat = encoder->sample_fmt;
    return converted;
}

// Converts each frame to the encoder's format. Encoders that take any size get it at once;
// fixed-size encoders are fed whole frames from a FIFO. A null frame drains: it takes the
// resampler's tail, sends what remains in the FIFO padded or short, then passes null on to
// sendToEncoder.
bool FFmpegWriter::encodeAudioThroughFifo(const pAVData& data, OutputStream& stream, AVFrame* frame)
{
    AVCodecContext* encoder = stream.encoder;
    const bool fixedFrames =
        encoder->frame_size > 0 && !(stream.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    bool gotPacket = false;

    if (frame) {
        AVFrame* converted = convertAudio(stream, *data, frame);
        if (!converted) {
            // Draining here would end the encoder for good; the frame is lost
            // and the failure reported instead.
            av_log(nullptr, AV_LOG_ERROR, "Error encoding %s frame:\n", "audio");
            return false;
        }
        int64_t pts = converted->pts;
        // Rescaled to the encoder's time base only when the record's base is usable and a stamp
        // exists; otherwise the stamp is kept as given.
        if (validTimeBase(data->timeBase) && pts != AV_NOPTS_VALUE)
            pts = av_rescale_q(pts, data->timeBase, encoder->time_base);
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[ffmpeg_writer] encodeAvFrame %s pAvFrame->pts %" PRId64 "(%d/%d).\n", "audio", pts,
            encoder->time_base.num, encoder->time_base.den);
        if (converted->nb_samples == 0)
            return true;  // the resampler keeps the samples for the next frame
        if (!fixedFrames) {
            converted->pts = pts;
            auto frameData = AVData::create();
            frameData->streamIndex = data->streamIndex;
            frameData->mediaType = data->mediaType;
            frameData->timeBase = encoder->time_base;
            frameData->seconds = data->seconds;
            return sendToEncoder(frameData, stream, converted, gotPacket);
        }

        // Whole encoder frames only: the encoder refuses any other size but the last.
        if (!stream.audioFifo) {
            stream.audioFifo =
                av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, encoder->frame_size * 2);
            if (!stream.audioFifo)
                return false;
        }
        const int queued = av_audio_fifo_size(stream.audioFifo);
        // The running stamp follows the input unless the input jumps by more
        // than a frame (a gap in the source).
        if (stream.nextAudioPts == AV_NOPTS_VALUE ||
            (pts != AV_NOPTS_VALUE && std::llabs(pts - (stream.nextAudioPts + queued)) > encoder->frame_size))
            stream.nextAudioPts = pts - queued;
        // A short write means the FIFO could not take all the samples; the call fails rather than
        // lose them.
        if (av_audio_fifo_write(stream.audioFifo, reinterpret_cast<void**>(converted->extended_data),
                                converted->nb_samples) < converted->nb_samples)
            return false;
    }

    // Only when draining: swr_convert with no input returns the samples still held in the
    // resampler's filter. A frame that cannot be made writable counts as no samples.
    if (!frame && fixedFrames && stream.audioFifo && stream.resampler && stream.convertedFrame) {
        // The resampler's filter still holds the last samples of the source.
        AVFrame* tail = stream.convertedFrame;
        tail->nb_samples = stream.convertedCapacity;
        const int samples = av_frame_make_writable(tail) < 0
                                ? 0
                                : swr_convert(stream.resampler, tail->data, stream.convertedCapacity, nullptr, 0);
        if (samples > 0)
            av_audio_fifo_write(stream.audioFifo, reinterpret_cast<void**>(tail->extended_data), samples);
    }
    if (fixedFrames && stream.audioFifo) {
        const int frameSize = encoder->frame_size;
        // Whole frames while input keeps coming; when draining, also the last partial remainder.
        while (av_audio_fifo_size(stream.audioFifo) >= frameSize ||
               (!frame && av_audio_fifo_size(stream.audioFifo) > 0)) {
            if (!stream.encoderFrame) {
                stream.encoderFrame = allocAudioFrame(encoder, frameSize);
                if (!stream.encoderFrame)
                    return false;
            }
            AVFrame* chunk = stream.encoderFrame;
            chunk->nb_samples = frameSize;
            if (av_frame_make_writable(chunk) < 0)
                return false;
            const int available = std::min(frameSize, av_audio_fifo_size(stream.audioFifo));
            if (av_audio_fifo_read(stream.audioFifo, reinterpret_cast<void**>(chunk->extended_data), available) <
                available)
                return false;
            // Example: 300 samples left with frame_size 1024 give either a 300-sample frame or 300
            // samples followed by 724 of silence.
            if (available < frameSize) {
                // The last frame may be short only when the encoder says so.
                if (stream.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)
                    chunk->nb_samples = available;
                else
                    av_samples_set_silence(chunk->extended_data, available, frameSize - available,
                                           encoder->ch_layout.nb_channels, encoder->sample_fmt);
            }
            // Stamps continue from the running stamp and advance by each chunk's own sample count,
            // so consecutive chunks are contiguous.
            chunk->pts = stream.nextAudioPts;
            stream.nextAudioPts += chunk->nb_samples;
            // Each chunk's packet gets a record of its own: a streamed packet
            // waits in the sender's queue while the next chunk is encoded.
            auto chunkData = AVData::create();
            chunkData->streamIndex = data->streamIndex;
            chunkData->mediaType = data->mediaType;
            chunkData->timeBase = encoder->time_base;
            chunkData->sampleFormat = encoder->sample_fmt;
            chunkData->seconds = chunk->pts * av_q2d(encoder->time_base);
            if (!sendToEncoder(chunkData, stream, chunk, gotPacket))
                return false;
        }
    }
    // The null frame reaches sendToEncoder only after the FIFO is empty, so every remaining sample
    // is sent before the end.
    if (!frame)
        return sendToEncoder(data, stream, nullptr, gotPacket);
    return true;
}

}  // namespace tarsin::ffmpeg
