#pragma once
// Audio capture devices through ALSA: listing by sound card (each PCM device
// that can capture or play), and capture of 16-bit interleaved PCM on a thread
// of its own. Simulated inputs (see SimulatedCamera.h) are listed first and
// captured from what a test delivers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarsin::platform {

struct AudioInputDevice {
    std::string friendlyName;  // "<card name>, <PCM name>", e.g. "TarSin Orvica, USB Audio"
    std::string uniqueName;    // ALSA device name, e.g. "plughw:CARD=Orvica,DEV=0"
};

// Capture devices: simulated ones in the order they were plugged, then ALSA
// cards by number (none of these while the simulation is exclusive).
std::vector<AudioInputDevice> listAudioInputs();
// Friendly names of the playback devices, in the same order.
std::vector<std::string> listAudioOutputs();

class AudioCapture {
public:
    // streamSeconds: position of the block's first sample since start; data is
    // signed 16-bit little-endian, channels interleaved.
    using BlockHandler = std::function<void(double streamSeconds, const uint8_t* data, size_t bytes)>;

    virtual ~AudioCapture() = default;
    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    // Blocks go to handler on the capture's thread until stop(); false when the
    // capture cannot start or already runs.
    virtual bool start(BlockHandler handler) = 0;
    // Returns once no handler call is under way any more.
    virtual void stop() = 0;

protected:
    int m_channels = 0;
    int m_sampleRate = 0;
};

// Opens a capture device by its unique name (ALSA names such as "null" work
// too); null when it cannot be opened.
std::unique_ptr<AudioCapture> openAudioCapture(const std::string& uniqueName);

}  // namespace tarsin::platform
