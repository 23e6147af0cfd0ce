#pragma once

// How the program recognises its camera on USB, compiled in: the USB vendor
// and product identifiers (camera listing and hot-plug matching) and the GUID
// that the camera's firmware gives the property set of its UVC extension unit
// (the unit is found by this GUID in the device's USB descriptors).
// Placeholder values: the maker's identifiers go here.

#include <cstdint>

namespace tarsin::platform {

// A GUID in its usual text order ({data1-data2-data3-data4}); USB descriptors
// store it with the first three fields little-endian (see Guid::bytes()).
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

inline constexpr uint16_t cameraVendorId = 0xfff0;
inline constexpr uint16_t cameraProductId = 0x0360;
inline constexpr Guid cameraXuPropertySet = {
    0x6f72d9a1, 0x3e5b, 0x4c0d, {0x9a, 0x41, 0x07, 0x52, 0x61, 0x74, 0x49, 0x6e}};

}  // namespace tarsin::platform
