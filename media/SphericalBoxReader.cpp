#include "media/SphericalBoxReader.h"

#include <cstring>
#include <glog/logging.h>

#include "media/ByteOrder.h"

namespace tarsin {

bool loadTypedHeader(std::istream& in, int64_t position, int64_t end, const char* type, Box& box)
{
    const std::string boundsMessage = std::string("Error: ") + type + " box size exceeds bounds.";
    BoxHeader header;
    if (!readBoxHeader(in, position, end, header)) {
        LOG(WARNING) << boundsMessage;
        return false;
    }
    if (std::memcmp(header.type, type, 4) != 0) {
        LOG(WARNING) << "Error: box is not an " << type << " box.";
        return false;
    }
    if (!boxFits(header, position, end, boundsMessage))
        return false;
    box.setName(type);
    box.position = position;
    box.headerSize = header.headerSize;
    box.contentSize = static_cast<int64_t>(header.size) - header.headerSize;
    in.clear();
    in.seekg(box.contentStart());
    return true;
}

BoundedCursor::BoundedCursor(std::istream& in, int64_t start, int64_t end) : m_in(in), m_at(start), m_end(end)
{
    m_in.clear();
    m_in.seekg(start);
}

bool BoundedCursor::skip(int64_t count)
{
    if (!m_ok || count < 0 || count > m_end - m_at)
        return m_ok = false;
    m_at += count;
    m_in.seekg(m_at);
    return true;
}

bool BoundedCursor::bytes(char* data, int64_t count)
{
    if (!m_ok || count > m_end - m_at)
        return m_ok = false;
    m_in.read(data, count);
    if (m_in.gcount() != count)
        return m_ok = false;
    m_at += count;
    return true;
}

uint8_t BoundedCursor::u8()
{
    char b = 0;
    return bytes(&b, 1) ? static_cast<uint8_t>(b) : 0;
}

uint32_t BoundedCursor::u32()
{
    uint8_t b[4] = {0, 0, 0, 0};
    return bytes(reinterpret_cast<char*>(b), 4) ? bigEndian32(b) : 0;
}

uint16_t BoundedCursor::u16()
{
    uint8_t b[2] = {0, 0};
    return bytes(reinterpret_cast<char*>(b), 2) ? bigEndian16(b) : 0;
}

}  // namespace tarsin
