// File access of the metadata parser: the top-level MP4 box scan, byte windows
// at either end of a file and the 80-byte trailer. Each function positions the
// stream itself and clears its error state first, so a scan that ran into the
// end of the file does not spoil the reads that follow it.

#include "media/OrvicaMetadataParser.h"
#include "base/PerFrameLog.h"

#include "base/string_utils.h"
#include "media/Box.h"
#include "media/ByteOrder.h"
#include "media/OrvicaMetadataBytes.h"

#include <algorithm>
#include <cstdio>

namespace tarsin {

namespace {

// Large boxes are skipped in seeks of at most this many bytes.
constexpr uint64_t kMaxSeekStep = 524288000;
// The wanted box must be among the first this many top-level boxes.
constexpr int kMaxSkippedBoxes = 100;
constexpr int32_t kTrailerSize = 80;

// Size of the stream in bytes, or -1 when it cannot be measured.
int64_t streamSize(std::istream& file)
{
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.clear();
    return size < 0 ? -1 : static_cast<int64_t>(size);
}

// Reads exactly n bytes at the current position; false when fewer are there.
bool readExactly(std::istream& file, uint8_t* out, std::streamsize n)
{
    file.read(reinterpret_cast<char*>(out), n);
    return file.gcount() == n;
}

}  // namespace

MetadataBytes readFileBytes(std::istream& file, int32_t n, bool fromStart)
{
    const int64_t size = streamSize(file);
    if (n <= 0 || size < 0)
        return {};
    int64_t start = 0;
    int64_t count = std::min<int64_t>(n, size);
    if (!fromStart) {
        if (size < n)
            return {};
        start = size - n;
        count = n;
    }
    MetadataBytes bytes(static_cast<size_t>(count));
    file.seekg(start);
    file.read(reinterpret_cast<char*>(bytes.data()), count);
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    file.clear();
    return bytes;
}

MetadataBytes findMp4Box(std::istream& file, const std::string& wanted)
{
    const int64_t fileSize = streamSize(file);
    if (fileSize < 0)
        return {};
    const uint64_t end = static_cast<uint64_t>(fileSize);
    uint64_t position = 0;
    uint64_t boxEnd = 0;
    int skipped = 0;
    file.seekg(0);
    for (;;) {
        while (position < boxEnd) {
            const uint64_t step = std::min(boxEnd - position, kMaxSeekStep);
            VLOG(tarsin::kPerFrameLogLevel)
                << tarsin::formatLogLine("seek %llu\n", static_cast<unsigned long long>(step));
            position += step;
        }
        // The header is read as the box tree reads it (32-bit size, type, and
        // the 64-bit size when the first is 1); the walk keeps its own rules.
        const uint64_t boxStart = position;
        BoxHeader header;
        if (!readBoxHeader(file, static_cast<int64_t>(position), fileSize, header))
            return {};  // past the end: no more boxes
        const uint64_t size = header.size;
        const uint64_t headerSize = static_cast<uint64_t>(header.headerSize);
        const std::string type = boxTypeText(header.type);
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("section type = %s\n", type.c_str());
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("section <%s> len = %llu\n", type.c_str(),
                                                                 static_cast<unsigned long long>(size));

        // A size below its own header, or a box reaching past the end of the
        // file, means the structure is broken: nothing after it can be trusted.
        if (size < headerSize || size > end - boxStart)
            return {};
        if (type == wanted) {
            MetadataBytes payload(static_cast<size_t>(size - headerSize));
            if (!readExactly(file, payload.data(), static_cast<std::streamsize>(payload.size())))
                return {};
            return payload;
        }
        boxEnd = boxStart + size;
        position = boxStart + headerSize;
        if (++skipped >= kMaxSkippedBoxes)
            return {};
    }
}

bool parseVideoTrailer(std::istream& file, OrvicaMetadata& record)
{
    const MetadataBytes tail = readFileBytes(file, kTrailerSize, false);
    const std::string text(tail.begin(), tail.end());

    static const std::string startKey = "V_S_PTS=";
    static const std::string endKey = "V_E_PTS=";
    static const std::string framesKey = "V_F_NUM=";
    const size_t startAt = text.find(startKey);
    if (startAt == std::string::npos)
        return false;

    // One separator character stands between the number and the next key.
    const size_t numberAt = startAt + startKey.size();
    const size_t endAt = text.find(endKey, numberAt);
    const size_t numberEnd = endAt == std::string::npos ? text.size() : std::max(endAt, numberAt + 1) - 1;
    const int startMs = atoiClamped(text.substr(numberAt, numberEnd - numberAt));
    record.videoStartPts = startMs / 1000.0;
    LOG(INFO) << tarsin::formatLogLine("video start pts is %d\n", startMs);

    // The frame count is 4 binary bytes, not text; informative only.
    const size_t framesAt = text.find(framesKey);
    if (framesAt != std::string::npos && framesAt + framesKey.size() + 4 <= tail.size()) {
        const uint32_t frames = littleEndian32(tail.data() + framesAt + framesKey.size());
        LOG(INFO) << tarsin::formatLogLine("number of frames is %d\n", static_cast<int>(frames));
    }
    return true;
}

}  // namespace tarsin
