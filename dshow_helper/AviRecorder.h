#pragma once
// AviRecorder: the recording branch of a capture camera. Writes the frames it
// is given (BGR, top row first) as Motion JPEG and, when the capture has a
// sound input, its 16-bit PCM blocks into one AVI file through libavformat.
// Video and sound arrive on different capture threads; every call is guarded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class AviRecorder {
public:
    AviRecorder();
    ~AviRecorder();
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Creates the file. audioChannels 0: video only. False (and nothing
    // open) when the file or an encoder cannot be set up.
    bool open(const std::string& path, int width, int height, int fps, int audioChannels = 0, int audioSampleRate = 0);
    // One frame of width x height x 3 bytes; frames of another size are refused.
    bool writeVideo(const uint8_t* bgr, int width, int height);
    // Interleaved signed 16-bit samples of every channel.
    bool writeAudio(const uint8_t* pcm, size_t bytes);
    // Drains the encoder and finishes the file; harmless when nothing is open.
    // False when the file could not be finished (a full disk): it is damaged.
    bool close();
    bool isOpen() const;
    int64_t videoFrames() const;

private:
    struct State;
    mutable std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};
