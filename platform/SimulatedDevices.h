#pragma once
// Between the simulated camera and the real listings and openers of this
// folder; not for use outside platform/.

#include "platform/AudioDevices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/SimulatedCamera.h"
#include "platform/UvcExtensionUnit.h"

namespace tarsin::platform::detail {

bool simulationExclusive();
std::vector<VideoInputDevice> simulatedVideoInputs();
std::shared_ptr<sim::Camera> simulatedCamera(int simulatedId);
std::vector<AudioInputDevice> simulatedAudioInputs();
std::vector<std::string> simulatedAudioOutputs();
// Null when the name is not a simulated input.
std::unique_ptr<AudioCapture> openSimulatedAudioCapture(const std::string& uniqueName);
std::unique_ptr<CameraControl> openSimulatedCameraControl(int simulatedId);

// Where the live playback of a simulated camera (CameraConfig::realTime) goes.
struct LiveClipChannel {
    // Blocks until the time; false when the camera is being unplugged.
    std::function<bool(std::chrono::steady_clock::time_point)> waitUntil;
    // Writes bytes to the reader; false when the reader left or the camera goes.
    std::function<bool(const uint8_t* data, size_t bytes)> send;
    // One block of the clip's sound, at its position in the stream (seconds).
    std::function<void(const std::vector<uint8_t>& pcm, double seconds)> sound;
    // A picture was sent with this SEI counter and steady-clock milliseconds.
    std::function<void(uint32_t counter, int64_t steadyMs)> sent;
    // True once the camera stops streaming before the clip's plays are done.
    std::function<bool()> ended;
};
// Plays the clip `loops` times (0: for ever) through the channel. False when
// it stopped because the camera is being unplugged; true when the clip ended
// or was ended, the reader left or the clip cannot be read.
bool playLiveClip(const std::string& path, int loops, const LiveClipChannel& channel);

}  // namespace tarsin::platform::detail
