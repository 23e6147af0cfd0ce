#pragma once
// Between the simulated camera and the real listings and openers of this
// folder; not for use outside platform/.

#include "platform/AudioDevices.h"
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

} // namespace tarsin::platform::detail
