#pragma once
// Requests to a camera's UVC extension unit (UVCIOC_CTRL_QUERY on its video
// node). The unit is the one whose GUID in the device's USB descriptors equals
// the wanted property set. Every request first asks the control's own length
// (UVC_GET_LEN), since uvcvideo refuses any other length: a read copies out no
// more than the caller's length, a write is zero-padded up to the control's.

#include "platform/VideoDevices.h"
#include "platform/camera_identity.h"

#include <linux/uvcvideo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarsin::platform {

// One opened video device, addressed through its extension unit. Results are
// 0 or a negative errno (-ENODEV once the device is gone, -ENOTSUP without the unit).
class CameraControl {
public:
    virtual ~CameraControl() = default;

    virtual bool hasExtensionUnit() const = 0;
    // Reads control `selector` into data[0, length); bytes the control does not
    // fill are zeroed. Never writes past data + length.
    int get(uint8_t selector, uint8_t* data, size_t length);
    // Writes data[0, length), zero-padded to the control's length; -EINVAL when
    // length exceeds it.
    int set(uint8_t selector, const uint8_t* data, size_t length);

protected:
    // The device's side of one request; data holds exactly `length` bytes.
    virtual int controlLength(uint8_t selector, uint16_t& length) = 0;
    virtual int readControl(uint8_t selector, uint8_t* data, uint16_t length) = 0;
    virtual int writeControl(uint8_t selector, const uint8_t* data, uint16_t length) = 0;
};

// Opens a listed device for extension-unit requests. Null when the device
// cannot be opened; a device without a matching unit opens but has no unit.
std::unique_ptr<CameraControl> openCameraControl(const VideoInputDevice& device, const Guid& propertySet);

// The 16 bytes of a GUID as USB descriptors hold them (data1..data3 little-endian).
std::array<uint8_t, 16> guidBytes(const Guid& guid);

// Unit ID of the extension unit (class-specific VideoControl interface
// descriptor, subtype VC_EXTENSION_UNIT) whose guidExtensionCode is propertySet,
// in a device's raw descriptors (sysfs "descriptors"); -1 when there is none.
int findExtensionUnit(const uint8_t* descriptors, size_t size, const Guid& propertySet);

// The argument of UVCIOC_CTRL_QUERY.
uvc_xu_control_query xuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data);

}  // namespace tarsin::platform
