/*
 * Builds MP4 bytes by hand. be writes numbers big-endian, box puts its 32-bit size and
 * four-character type before a payload, and the other helpers nest boxes down to a track's trak,
 * tkhd, mdia, hdlr, minf and stbl.
 */
#pragma once
// Hand-made MP4 bytes for box-tree tests: big-endian numbers, boxes, and a
// minimal file with one video track whose chunk offsets point into its mdat.

#include <cstdint>
#include <string>
#include <vector>

namespace mp4bytes {

inline std::string be(uint64_t value, int width)
{
    std::string bytes(width, '\0');
    // Fills from the last byte back, so be(0x0102, 4) gives 00 00 01 02, and bits above width*8
    // are dropped.
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xff);
    return bytes;
}
inline std::string u16(uint16_t v)
{
    return be(v, 2);
}
inline std::string u32(uint32_t v)
{
    return be(v, 4);
}
inline std::string u64(uint64_t v)
{
    return be(v, 8);
}

inline std::string box(const std::string& type, const std::string& payload)
{
    // The size counts the 8-byte header too: a 4-byte payload gives 12. A type that is not four
    // characters breaks this size.
    return u32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}

inline std::string hdlr(const std::string& handler)
{
    // Version and flags, a pre-defined zero, the handler type, three reserved words, then a
    // one-byte empty name.
    return box("hdlr", u32(0) + u32(0) + handler + std::string(12, '\0') + std::string(1, '\0'));
}

// Visual sample entry fields before the child boxes: 78 bytes, version 0.
inline std::string videoEntry(const std::string& type, const std::string& children)
{
    std::string prefix(78, '\0');
    prefix[7] = 1;  // data-reference index
    return box(type, prefix + children);
}

inline std::string stsd(const std::string& entries)
{
    // The entry count is always 1, however many entries the string holds.
    return box("stsd", u32(0) + u32(1) + entries);
}

inline std::string stco(const std::vector<uint32_t>& offsets)
{
    // The count is offsets.size(), followed by one 32-bit offset per entry; co64 does the same
    // with 64-bit offsets.
    std::string payload = u32(0) + u32(static_cast<uint32_t>(offsets.size()));
    for (uint32_t offset : offsets)
        payload += u32(offset);
    return box("stco", payload);
}

inline std::string co64(const std::vector<uint64_t>& offsets)
{
    std::string payload = u32(0) + u32(static_cast<uint32_t>(offsets.size()));
    for (uint64_t offset : offsets)
        payload += u64(offset);
    return box("co64", payload);
}

inline std::string track(const std::string& handler, const std::string& sampleTable,
                         const std::string& extra = std::string())
{
    return box("trak", box("tkhd", std::string(20, '\0')) + extra +
                           box("mdia", hdlr(handler) + box("minf", box("stbl", sampleTable))));
}

inline std::string ftyp()
{
    return box("ftyp", "isom" + u32(512) + "isomavc1");
}

}  // namespace mp4bytes
