#pragma once
// Live capture inputs: turns the live URL "video=<device name>[:audio=<device name>]"
// into what FFmpeg's libavdevice opens. Video devices are V4L2 nodes found by their
// friendly name (the driver's card name) or unique name (bus info); simulated
// devices stand in for the camera in tests.

#include <string>
#include <utility>
#include <vector>

namespace tarsin::platform {

struct CaptureInput {
    std::string format;                                        // FFmpeg input format short name, e.g. "v4l2"
    std::string url;                                           // what the input format opens, e.g. "/dev/video2"
    std::vector<std::pair<std::string, std::string>> options;  // input format options
    std::string videoDevice;                                   // device names as written in the live URL
    std::string audioDevice;  // empty when the URL names none; opened by live mode itself
};

// Parses a live URL and finds its video device. deviceNumber picks among devices
// that share the name (0 the first; a negative number counts as 0).
// False when the URL is malformed or no such device exists.
bool resolveCaptureUrl(const std::string& liveUrl, int deviceNumber, CaptureInput& input);

// Test double of a capture device: `name` reads `mediaPath` with the FFmpeg input
// format `format` (e.g. "mpegts"). It is found before the V4L2 devices.
void addSimulatedCaptureDevice(const std::string& name, const std::string& mediaPath, const std::string& format);
void removeSimulatedCaptureDevice(const std::string& name);

}  // namespace tarsin::platform
