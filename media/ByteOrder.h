#pragma once
// Integers kept in a fixed byte order inside byte buffers. MP4 boxes and the
// camera's gyro samples are big-endian; the camera's shutter entries, package
// headers, trailer frame count and photo IMU record are little-endian. The
// readers read where they are told: callers check first that the bytes are there.

#include <cstdint>

namespace tarsin {

// The `width` bytes (1 to 8) from `bytes`, most significant first.
inline uint64_t loadBigEndian(const uint8_t* bytes, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The low `width` bytes (1 to 8) of `value` into `bytes`, most significant first.
inline void storeBigEndian(uint8_t* bytes, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

inline uint16_t bigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(loadBigEndian(bytes, 2));
}
inline uint32_t bigEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(loadBigEndian(bytes, 4));
}
inline uint64_t bigEndian64(const uint8_t* bytes)
{
    return loadBigEndian(bytes, 8);
}

inline uint16_t littleEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline uint32_t littleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

}  // namespace tarsin
