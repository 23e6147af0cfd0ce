#pragma once
// Encoder settings of one output stream, addressed by small numeric
// identifiers so that every caller configures a stream through one narrow,
// text-based interface (OutputStream::setParameter / getParameter).

#include <cstdint>
#include <string>

namespace tarsin::ffmpeg {

// Identifiers of the settings. 0, negative values and values above 19 name nothing.
enum EncoderParamId : int {
    kParamPreset = 1,
    kParamProfile = 2,
    kParamLevel = 3,
    kParamTune = 4,
    kParamBitRate = 5,
    kParamMaxRate = 6,
    kParamBufferSize = 7,
    kParamCrf = 8,
    kParamVideoCodec = 9,
    kParamWidth = 10,
    kParamHeight = 11,
    kParamFps = 12,
    kParamGopSize = 13,
    kParamQmin = 14,
    kParamQmax = 15,
    kParamMaxBFrames = 16,
    kParamAudioCodec = 17,
    kParamSampleRate = 18,
    kParamAudioBitRate = 19,
};

struct EncoderParams {
    std::string preset;                  // id 1; private option "preset" when not empty
    std::string profile = "high";        // id 2; libx264 / libx265 only
    std::string level = "5.2";           // id 3; libx264 / libx265 only
    std::string tune;                    // id 4; private option "tune" when not empty
    int64_t bitRate = 0;                 // id 5; bits per second
    int64_t audioBitRate = 256000;       // id 19 (sixth field, but identifier 19)
    int64_t maxRate = 0;                 // id 6
    int64_t bufferSize = 0;              // id 7; the encoder keeps the low 32 bits
    int32_t crf = 0;                     // id 8; used only when above 0
    std::string videoCodec = "libx264";  // id 9; exactly "prores" selects the ProRes path
    int32_t width = 1920;                // id 10
    int32_t height = 1080;               // id 11
    double fps = 29.97;                  // id 12
    int32_t gopSize = 60;                // id 13; frames between key frames
    int32_t qmin = 10;                   // id 14
    int32_t qmax = 51;                   // id 15
    int32_t maxBFrames = 0;              // id 16
    std::string audioCodec = "aac";      // id 17
    int32_t sampleRate = 44100;          // id 18; audio time base is 1/sampleRate
};

// "8M" -> 8000000, "1500k" -> 1500000, "80000000" -> 80000000. After the
// suffix the text must be an optional sign and decimal digits only; anything
// else (blanks, a fraction, overflow, empty text) throws std::invalid_argument
// or std::out_of_range.
int64_t parseBitRate(std::string text);

// Strict whole-text conversions used for the numeric settings; they throw like
// parseBitRate. Numbers are read in the C locale whatever the user's locale.
int64_t parseInt64Strict(const std::string& text);
int32_t parseInt32Strict(const std::string& text);
double parseDoubleStrict(const std::string& text);

// Shortest text with 17 significant digits ("%.17g" in the C locale), so a
// double read back from its text is the same double.
std::string formatDouble17(double value);

}  // namespace tarsin::ffmpeg
