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
    box.position_ = position;
    box.headerSize_ = header.headerSize;
    box.contentSize_ = static_cast<int64_t>(header.size) - header.headerSize;
    in.clear();
    in.seekg(box.contentStart());
    return true;
}

BoundedCursor::BoundedCursor(std::istream& in, int64_t start, int64_t end) : in_(in), at_(start), end_(end)
{
    in_.clear();
    in_.seekg(start);
}

bool BoundedCursor::skip(int64_t count)
{
    if (!ok_ || count < 0 || count > end_ - at_)
        return ok_ = false;
    at_ += count;
    in_.seekg(at_);
    return true;
}

bool BoundedCursor::bytes(char* data, int64_t count)
{
    if (!ok_ || count > end_ - at_)
        return ok_ = false;
    in_.read(data, count);
    if (in_.gcount() != count)
        return ok_ = false;
    at_ += count;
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
