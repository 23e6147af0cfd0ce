#pragma once
// CAudioCaptureDS: captures sound from one audio input device into the audio
// ring (CSampleGrabberCallbackAud). Built idle (no device bound, not running);
// openDevice binds an input, run() starts the capture on its own thread.
// Listing goes through the platform's ALSA layer.

#include "dshow_helper/SampleGrabberCallbacks.h"
#include "platform/AudioDevices.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class CAudioCaptureDS {
public:
    static constexpr int maxDevices = 16;  // entries of each name table
    static constexpr int maxNameLength = 260;
    // No audio device of the asked kind (HRESULT-style, as the callers test it).
    static constexpr int32_t notFound = int32_t(0x80040216u);

    CAudioCaptureDS();
    ~CAudioCaptureDS();
    CAudioCaptureDS(const CAudioCaptureDS&) = delete;
    CAudioCaptureDS& operator=(const CAudioCaptureDS&) = delete;

    // Idle graph: the ring's counter and last index reset, nothing bound. 0.
    int32_t buildGraph();
    // Stops and unbinds everything; the ring and the name tables stay.
    void releaseGraph();

    // Audio input devices.
    static int countDevices();
    // Friendly and unique name of input number `index`; false past the last device.
    static bool getDeviceName(int index, std::string& friendlyName, std::string& uniqueName);

    // Fills the name tables with the first 16 inputs and outputs (further
    // devices are left out); notFound when there is no input or no output.
    int32_t listDevices(bool print);
    int deviceCount() const { return m_deviceCount; }
    const std::string& inputName(int index) const { return m_inputNames.at(size_t(index)); }
    const std::string& outputName(int index) const { return m_outputNames.at(size_t(index)); }

    // Binds input number `index`; gives its channel count and sample rate.
    bool openDevice(int index, int& channels, int& sampleRate);
    // Binds the first input whose friendly name agrees with `friendlyName` in
    // its first 16 characters, case aside. 0, or a failure.
    int32_t connectDevice(const std::string& friendlyName, int& channels, int& sampleRate);
    // Unique name of the first input matching as connectDevice does; false when none.
    static bool findFilter(const std::string& friendlyName, std::string& uniqueName);
    // Binds the input of that unique name (the name a live URL carries). 0, or a failure.
    int32_t connectUniqueName(const std::string& uniqueName, int& channels, int& sampleRate);

    // Every captured block also goes to the listener, in capture order, on the
    // capture's thread, after the ring has stored it (the ring keeps only the
    // newest 30, for a consumer that polls). Set it while not running.
    using BlockListener = std::function<void(double streamSeconds, const uint8_t* data, size_t bytes)>;
    void setBlockListener(BlockListener listener) { m_listener = std::move(listener); }

    // Starts the bound capture once; false without a bound device.
    bool run();
    bool running() const { return m_running; }

    CSampleGrabberCallbackAud& callback() { return m_callback; }

private:
    std::unique_ptr<tarsin::platform::AudioCapture> m_capture;
    bool m_running = false;
    BlockListener m_listener;
    CSampleGrabberCallbackAud m_callback;
    int m_deviceCount = 0;
    std::array<std::string, maxDevices> m_inputNames;
    std::array<std::string, maxDevices> m_outputNames;
};
