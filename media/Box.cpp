/*
 * Reads and writes the boxes of a big-endian box file of the MP4 layout. Box::load parses only a
 * box's header and records where its payload sits. Box::save writes a fresh header, then copies
 * the payload from bytes held in memory or straight from the input stream. So the input has to
 * stay readable and unchanged between load and save. Chunk-offset tables (stco, co64) are not
 * copied: each entry is shifted by a fixed delta, or by the move of the media range it points
 * into.
 */
#include "media/Box.h"

#include "base/PerFrameLog.h"

#include <algorithm>
#include <cstring>

#include "media/ByteOrder.h"

namespace tarsin {

namespace {

// 1 MiB (1,048,576 bytes), the most that copyContent and the chunk-offset tail copy hold in memory
// at a time.
constexpr int64_t kCopyBlock = 1 << 20;
// Chunk-offset entries are rewritten in blocks of this many entries.
constexpr uint32_t kOffsetBlock = 16384;

}  // namespace

uint8_t readUint8(std::istream& in)
{
    uint8_t b[1] = {0};
    in.read(reinterpret_cast<char*>(b), 1);
    // On a short read every reader returns 0 rather than partial bytes; only the stream's state
    // tells that apart from a stored zero.
    return in ? b[0] : 0;
}

uint16_t readUint16(std::istream& in)
{
    uint8_t b[2] = {0, 0};
    in.read(reinterpret_cast<char*>(b), 2);
    return in ? bigEndian16(b) : 0;
}

uint32_t readUint32(std::istream& in)
{
    uint8_t b[4] = {0, 0, 0, 0};
    in.read(reinterpret_cast<char*>(b), 4);
    return in ? bigEndian32(b) : 0;
}

uint64_t readUint64(std::istream& in)
{
    uint8_t b[8] = {0};
    in.read(reinterpret_cast<char*>(b), 8);
    return in ? bigEndian64(b) : 0;
}

double readDouble(std::istream& in)
{
    // The 64 bits are reinterpreted as a double through memcpy, which keeps the exact byte
    // pattern.
    const uint64_t bits = readUint64(in);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeUint8(std::ostream& out, uint8_t value)
{
    out.put(static_cast<char>(value));
}

void writeUint16(std::ostream& out, uint16_t value)
{
    uint8_t b[2];
    storeBigEndian(b, value, 2);
    out.write(reinterpret_cast<const char*>(b), 2);
}

void writeUint32(std::ostream& out, uint32_t value)
{
    uint8_t b[4];
    storeBigEndian(b, value, 4);
    out.write(reinterpret_cast<const char*>(b), 4);
}

void writeUint64(std::ostream& out, uint64_t value)
{
    uint8_t b[8];
    storeBigEndian(b, value, 8);
    out.write(reinterpret_cast<const char*>(b), 8);
}

uint64_t byteSwap64(uint64_t value)
{
    // A GCC and Clang builtin.
    return __builtin_bswap64(value);
}

bool copyContent(std::istream& in, std::ostream& out, int64_t count)
{
    // A zero or negative count copies nothing and succeeds.
    if (count <= 0)
        return true;
    std::vector<char> buffer(static_cast<size_t>(std::min(count, kCopyBlock)));
    while (count > 0) {
        const std::streamsize block = static_cast<std::streamsize>(std::min(count, kCopyBlock));
        in.read(buffer.data(), block);
        // A short read, such as a payload that runs past the end of the file, fails the copy; the
        // blocks already written stay in `out`.
        if (in.gcount() != block)
            return false;
        out.write(buffer.data(), block);
        if (!out)
            return false;
        count -= block;
    }
    return true;
}

std::string boxTypeText(const char type[4])
{
    return std::string(type, 4);
}

bool readBoxHeader(std::istream& in, int64_t position, int64_t end, BoxHeader& header)
{
    // At least 8 bytes must remain for the 32-bit size and the type.
    if (position < 0 || end - position < 8)
        return false;
    in.clear();
    in.seekg(position);
    header.size32 = readUint32(in);
    in.read(header.type, 4);
    if (!in)
        return false;
    header.size = header.size32;
    header.headerSize = 8;
    // A 32-bit size of 1 means the real size follows as 64 bits, making the header 16 bytes. A
    // size of 0 passes here but later fails boxFits, being smaller than the header.
    if (header.size32 == 1) {
        if (end - position < 16)
            return false;
        header.size = readUint64(in);
        header.headerSize = 16;
        if (!in)
            return false;
    }
    return true;
}

bool boxFits(const BoxHeader& header, int64_t position, int64_t end, const std::string& boundsMessage)
{
    // Compared as unsigned: a 64-bit size below 16 would otherwise leave the
    // content size negative.
    if (header.size < static_cast<uint64_t>(header.headerSize)) {
        LOG(WARNING) << "Error, invalid size " << header.size << " in " << boxTypeText(header.type) << " at "
                     << position;
        return false;
    }
    // In load, readBoxHeader has already ensured end - position is at least 8, so this cast cannot
    // wrap.
    if (header.size > static_cast<uint64_t>(end - position)) {
        LOG(WARNING) << boundsMessage;
        return false;
    }
    return true;
}

int64_t MediaMoves::moveOf(uint64_t offset) const
{
    // The first range holding the offset wins, with start inclusive and end exclusive. With one
    // range [100,200) moving by +40, offset 150 becomes 190 and offset 200 takes `otherwise`.
    for (const Range& range : ranges)
        if (offset >= static_cast<uint64_t>(range.start) && offset < static_cast<uint64_t>(range.end))
            return range.move;
    return otherwise;
}

Box::Box() = default;
Box::~Box() = default;

bool Box::isNamed(const char* type) const
{
    return std::memcmp(name, type, 4) == 0;
}

void Box::setName(const char* type)
{
    std::memcpy(name, type, 4);
}

void Box::setContents(std::vector<uint8_t> bytes)
{
    contentSize = static_cast<int64_t>(bytes.size());
    m_contents = std::move(bytes);
}

bool Box::readPayload(std::istream& in, int64_t offset, void* data, int64_t count) const
{
    // Written as count > contentSize - offset so that offset + count is never computed and cannot
    // overflow.
    if (offset < 0 || count < 0 || offset > contentSize || count > contentSize - offset)
        return false;
    // Bytes given through setContents take precedence over the file, so an edited box never reads
    // its old payload.
    if (m_contents) {
        if (offset + count > static_cast<int64_t>(m_contents->size()))
            return false;
        std::memcpy(data, m_contents->data() + offset, static_cast<size_t>(count));
        return true;
    }
    in.clear();
    in.seekg(contentStart() + offset);
    in.read(static_cast<char*>(data), count);
    return in.gcount() == count;
}

std::unique_ptr<Box> Box::load(std::istream& in, int64_t position, int64_t end)
{
    const std::string boundsMessage = "Error: Leaf box size exceeds bounds.";
    BoxHeader header;
    if (!readBoxHeader(in, position, end, header)) {
        LOG(WARNING) << boundsMessage;
        return nullptr;
    }
    if (!boxFits(header, position, end, boundsMessage))
        return nullptr;
    auto box = std::make_unique<Box>();
    box->setName(header.type);
    box->position = position;
    box->headerSize = header.headerSize;
    // Nothing of the payload is read here; only its place and size are kept for readPayload and
    // save.
    box->contentSize = static_cast<int64_t>(header.size) - header.headerSize;
    return box;
}

bool Box::startSave(std::ostream& out, const char* label, int indent) const
{
    // The box tree, one line a box, indented by depth.
    const std::string line = std::string(2 * std::max(indent, 0), ' ') + "|-- [" + label + "] " + typeText();
    // The total is recomputed from headerSize and contentSize, so a payload replaced through
    // setContents gets a matching size.
    const int64_t total = headerSize + contentSize;
    if (headerSize == 16) {
        // A 16-byte header keeps the large-size form: 1, the type, then the 64-bit total.
        writeUint32(out, 1);
        out.write(name, 4);
        writeUint64(out, static_cast<uint64_t>(total));
        VLOG(tarsin::kPerFrameLogLevel) << line << tarsin::formatLogLine(", size = 1, %ld", static_cast<long>(total));
    } else if (headerSize == 8) {
        // A box that grew beyond 32 bits cannot keep its short header.
        if (total > UINT32_MAX) {
            VLOG(tarsin::kPerFrameLogLevel) << line;
            LOG(WARNING) << "Error: " << typeText() << " box is too large for its header.";
            return false;
        }
        writeUint32(out, static_cast<uint32_t>(total));
        out.write(name, 4);
        VLOG(tarsin::kPerFrameLogLevel) << line << tarsin::formatLogLine(", size = %ld", static_cast<long>(total));
    }
    return static_cast<bool>(out);
}

// stco/co64: version-and-flags, entry count, then one offset per chunk. Every
// offset moves by `delta`, or with its mdat when the table carries the file's
// media moves; 32-bit tables whose offsets would no longer fit have
// been widened (and renamed co64) by the file's save.
static bool writeChunkOffsets(const Box& box, std::istream& in, std::ostream& out, int64_t delta)
{
    // A widened table is already named co64 while its source entries are still 32-bit. A stco of
    // 1000 entries widened by 4000 bytes reads 4 bytes per entry and writes 8.
    const bool sourceIs64 = box.isNamed("co64") && box.widenedBy == 0;
    const int inWidth = sourceIs64 ? 8 : 4;
    const int outWidth = box.isNamed("co64") ? 8 : 4;
    uint8_t head[8];
    // The entries are read from the original payload, which is shorter than
    // `contentSize` once the table was widened.
    const int64_t sourceSize = box.contentSize - box.widenedBy;
    if (!box.readPayload(in, 0, head, 8))
        return false;
    const uint32_t count = bigEndian32(head + 4);
    // The entries must fit after the 8-byte head: 3 entries of 4 bytes need a source payload of at
    // least 20 bytes. The product is taken in 64 bits so a huge count cannot wrap.
    if (static_cast<uint64_t>(count) * inWidth > static_cast<uint64_t>(sourceSize - 8)) {
        LOG(WARNING) << "Error: chunk offset table exceeds its box.";
        return false;
    }
    // Version, flags and entry count are copied unchanged, since widening keeps the count.
    out.write(reinterpret_cast<const char*>(head), 8);
    std::vector<uint8_t> inBlock(static_cast<size_t>(kOffsetBlock) * inWidth);
    std::vector<uint8_t> outBlock(static_cast<size_t>(kOffsetBlock) * outWidth);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kOffsetBlock);
        if (!box.readPayload(in, 8 + static_cast<int64_t>(done) * inWidth, inBlock.data(),
                             static_cast<int64_t>(n) * inWidth))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t offset = loadBigEndian(&inBlock[i * inWidth], inWidth);
            // When the file's media moves are attached, each offset moves with the range it falls
            // in; otherwise all offsets move by the same delta.
            const int64_t move = box.mediaMoves ? box.mediaMoves->moveOf(offset) : delta;
            storeBigEndian(&outBlock[i * outWidth], offset + move, outWidth);
        }
        out.write(reinterpret_cast<const char*>(outBlock.data()), static_cast<std::streamsize>(n) * outWidth);
        done += n;
    }
    // Bytes after the table, if any, are kept as they are.
    const int64_t tableEnd = 8 + static_cast<int64_t>(count) * inWidth;
    const int64_t rest = sourceSize - tableEnd;
    if (rest > 0) {
        std::vector<uint8_t> tail(static_cast<size_t>(std::min<int64_t>(rest, kCopyBlock)));
        for (int64_t at = 0; at < rest;) {
            const int64_t n = std::min<int64_t>(rest - at, kCopyBlock);
            if (!box.readPayload(in, tableEnd + at, tail.data(), n))
                return false;
            out.write(reinterpret_cast<const char*>(tail.data()), n);
            at += n;
        }
    }
    return static_cast<bool>(out);
}

bool Box::writePayload(std::istream& in, std::ostream& out, int64_t delta) const
{
    if (isNamed("stco") || isNamed("co64"))
        return writeChunkOffsets(*this, in, out, delta);
    if (m_contents) {
        out.write(reinterpret_cast<const char*>(m_contents->data()), static_cast<std::streamsize>(contentSize));
        return static_cast<bool>(out);
    }
    // When contentStart() is 0 the payload is read from wherever the stream stands, so the caller
    // must have placed it there.
    if (contentStart() != 0) {
        in.clear();
        in.seekg(contentStart());
    }
    return copyContent(in, out, contentSize);
}

bool Box::save(std::istream& in, std::ostream& out, int64_t delta, int indent)
{
    // A failed header stops the save before any payload is written.
    return startSave(out, "Box::save", indent) && writePayload(in, out, delta);
}

void Box::print(const std::string& prefix) const
{
    LOG(INFO) << "{" << prefix << "}{" << typeText() << "} [{" << headerSize << "}, {" << contentSize << "}]";
}

}  // namespace tarsin
