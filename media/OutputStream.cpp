#include "media/OutputStream.h"

namespace tarsin::ffmpeg {

OutputStream::~OutputStream()
{
    releaseCodecState();
    avcodec_parameters_free(&sourceParameters);
}

void OutputStream::releaseCodecState()
{
    sws_freeContext(proresScaler);
    proresScaler = nullptr;
    sws_freeContext(decodedScaler);
    decodedScaler = nullptr;
    avcodec_free_context(&decoder);
    av_buffer_pool_uninit(&proresPool);
    swr_free(&resampler);
    av_frame_free(&audioBuffer);
    av_frame_free(&convertedFrame);
    av_frame_free(&encoderFrame);
    if (audioFifo) {
        av_audio_fifo_free(audioFifo);
        audioFifo = nullptr;
    }
    avcodec_free_context(&encoder);
    codec = nullptr;
}

void OutputStream::setParameter(int id, const std::string& text)
{
    // Every conversion happens before the field is touched, so a failure keeps
    // the previous value.
    switch (id) {
    case kParamPreset: params.preset = text; break;
    case kParamProfile: params.profile = text; break;
    case kParamLevel: params.level = text; break;
    case kParamTune: params.tune = text; break;
    case kParamBitRate: params.bitRate = parseBitRate(text); break;
    case kParamMaxRate: params.maxRate = parseBitRate(text); break;
    case kParamBufferSize: params.bufferSize = parseBitRate(text); break;
    case kParamCrf: params.crf = parseInt32Strict(text); break;
    case kParamVideoCodec: params.videoCodec = text; break;
    case kParamWidth: params.width = parseInt32Strict(text); break;
    case kParamHeight: params.height = parseInt32Strict(text); break;
    case kParamFps: params.fps = parseDoubleStrict(text); break;
    case kParamGopSize: params.gopSize = parseInt32Strict(text); break;
    case kParamQmin: params.qmin = parseInt32Strict(text); break;
    case kParamQmax: params.qmax = parseInt32Strict(text); break;
    case kParamMaxBFrames: params.maxBFrames = parseInt32Strict(text); break;
    case kParamAudioCodec: params.audioCodec = text; break;
    case kParamSampleRate: params.sampleRate = parseInt32Strict(text); break;
    case kParamAudioBitRate: params.audioBitRate = parseInt64Strict(text); break;
    default: break;
    }
}

std::string OutputStream::getParameter(int id) const
{
    switch (id) {
    case kParamPreset: return params.preset;
    case kParamProfile: return params.profile;
    case kParamLevel: return params.level;
    case kParamTune: return params.tune;
    case kParamBitRate: return std::to_string(params.bitRate);
    case kParamMaxRate: return std::to_string(params.maxRate);
    case kParamBufferSize: return std::to_string(params.bufferSize);
    case kParamCrf: return std::to_string(params.crf);
    case kParamVideoCodec: return params.videoCodec;
    case kParamWidth: return std::to_string(params.width);
    case kParamHeight: return std::to_string(params.height);
    case kParamFps: return formatDouble17(params.fps);
    case kParamGopSize: return std::to_string(params.gopSize);
    case kParamQmin: return std::to_string(params.qmin);
    case kParamQmax: return std::to_string(params.qmax);
    case kParamMaxBFrames: return std::to_string(params.maxBFrames);
    case kParamAudioCodec: return params.audioCodec;
    case kParamSampleRate: return std::to_string(params.sampleRate);
    case kParamAudioBitRate: return std::to_string(params.audioBitRate);
    default: return std::string();
    }
}

void OutputStream::copyFrom(const pInputStream& input)
{
    if (!input || input->codecType != mediaType)
        return;
    if (mediaType == AVMEDIA_TYPE_VIDEO) {
        params.fps = static_cast<double>(input->fps);
        if (input->codecContext) {
            params.width = input->codecContext->width;
            params.height = input->codecContext->height;
        }
    } else if (mediaType == AVMEDIA_TYPE_AUDIO) {
        params.sampleRate = static_cast<int32_t>(input->sampleRate);
    }
    if (input->stream && input->stream->codecpar) {
        if (!sourceParameters)
            sourceParameters = avcodec_parameters_alloc();
        if (sourceParameters && avcodec_parameters_copy(sourceParameters, input->stream->codecpar) < 0)
            avcodec_parameters_free(&sourceParameters);
    }
    timeBase = input->timeBase;
}

}  // namespace tarsin::ffmpeg
