#pragma once
// Video capture devices as the camera listing sees them: V4L2 capture nodes
// found through udev, with the USB identifiers of the device they belong to,
// and the simulated devices that stand in for the camera in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tarsin::platform {

struct VideoInputDevice {
    std::string friendlyName;  // the driver's card name
    std::string uniqueName;    // the V4L2 bus info: what a live URL names after "video="
    std::string node;          // "/dev/videoN"; empty for a simulated device
    std::string usbSysPath;    // sysfs folder of the USB device; empty off USB
    uint16_t vendorId = 0;     // USB identifiers; 0 for devices on other buses
    uint16_t productId = 0;
    int simulatedId = -1;  // >= 0: a simulated device (see SimulatedCamera.h)
};

// Video capture devices in a stable order: simulated devices in the order they
// were plugged, then the V4L2 capture nodes by node number (none of these while
// the simulation is exclusive). Metadata-only nodes are left out.
std::vector<VideoInputDevice> listVideoInputs();

}  // namespace tarsin::platform
