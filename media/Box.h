#pragma once
// The leaf of the MP4 box tree: a box whose payload stays in the input file (or,
// for a box made in memory, in `m_contents`) and is copied across when saved.
// Also the big-endian number helpers that every box class reads and writes with.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarsin {

// Big-endian numbers on binary streams. A failed read leaves the stream failed
// and returns 0; callers test the stream where a short file matters.
uint8_t readUint8(std::istream& in);
uint16_t readUint16(std::istream& in);
uint32_t readUint32(std::istream& in);
uint64_t readUint64(std::istream& in);
double readDouble(std::istream& in);
void writeUint8(std::ostream& out, uint8_t value);
void writeUint16(std::ostream& out, uint16_t value);
void writeUint32(std::ostream& out, uint32_t value);
void writeUint64(std::ostream& out, uint64_t value);
uint64_t byteSwap64(uint64_t value);

// Copies `count` bytes from the current position of `in` to `out` in 1 MiB
// blocks. False when the input ends early or a write fails.
bool copyContent(std::istream& in, std::ostream& out, int64_t count);

// The four type characters as text, e.g. "moov".
std::string boxTypeText(const char type[4]);

// Where the media goes when a file is saved: the payload of each top-level
// "mdat" of the input (offsets start..end) moves by its own distance, so a
// chunk offset moves with the mdat that holds it. Offsets outside every
// range move by `otherwise`.
struct MediaMoves {
    struct Range {
        int64_t start;
        int64_t end;
        int64_t move;
    };
    std::vector<Range> ranges;
    int64_t otherwise = 0;

    int64_t moveOf(uint64_t offset) const;
};

class Box {
public:
    enum Kind { kLeaf = 0, kContainer = 1 };

    Box();
    virtual ~Box();
    Box(const Box&) = default;
    Box& operator=(const Box&) = default;

    int type() const { return kind; }
    // Writes the box to `out`, taking payload bytes that are not held in memory
    // from `in`. `delta` is added to every chunk offset (stco/co64) written,
    // unless the table carries `mediaMoves`.
    // False when the input is short or a write failed.
    virtual bool save(std::istream& in, std::ostream& out, int64_t delta, int indent);
    virtual void print(const std::string& prefix) const;

    // A leaf that starts at `position` and must end at or before `end`; null
    // (with a message on standard error) when its size does not fit.
    static std::unique_ptr<Box> load(std::istream& in, int64_t position, int64_t end);

    int64_t contentStart() const { return position + headerSize; }
    int64_t size() const { return headerSize + contentSize; }
    bool isNamed(const char* type) const;
    std::string typeText() const { return boxTypeText(name); }
    void setName(const char* type);
    void setContents(std::vector<uint8_t> bytes);
    bool hasContents() const { return m_contents.has_value(); }
    const std::vector<uint8_t>& contents() const { return *m_contents; }

    // Reads up to `count` payload bytes from offset `offset` of the payload,
    // from `m_contents` or from the input file. False when they are not all there.
    bool readPayload(std::istream& in, int64_t offset, void* data, int64_t count) const;

    int32_t kind = kLeaf;
    char name[4] = {' ', ' ', ' ', ' '};
    int64_t position = 0;     // input offset of the first header byte; 0 in memory
    int64_t headerSize = 8;   // 8, or 16 for the 64-bit size form
    int64_t contentSize = 0;  // bytes after the header

    // Bytes added to an "stco" box whose offsets no longer fit 32 bits: it is
    // written as "co64" while its entries are still read as 32-bit values.
    int64_t widenedBy = 0;
    // Set on chunk-offset tables by the file's save: their entries then move
    // with the mdat they point into, and `delta` is not used.
    std::shared_ptr<const MediaMoves> mediaMoves;

protected:
    // The save log line ("|-- [<label>] <type>" after `indent` steps, then the
    // size text) and the header in the form of `headerSize`.
    bool startSave(std::ostream& out, const char* label, int indent) const;
    // Payload of a plain leaf: chunk offsets rewritten, `m_contents`, or a copy.
    bool writePayload(std::istream& in, std::ostream& out, int64_t delta) const;

    std::optional<std::vector<uint8_t>> m_contents;
};

// The size and type that start every box: the 32-bit size field, and the size
// it stands for (the 64-bit size that follows the type when the field is 1).
struct BoxHeader {
    uint32_t size32 = 0;
    char type[4] = {0, 0, 0, 0};
    uint64_t size = 0;
    int64_t headerSize = 8;
};
// Reads the header at `position`; false, printing nothing, when the header
// itself does not fit before `end` or the input is short.
bool readBoxHeader(std::istream& in, int64_t position, int64_t end, BoxHeader& header);
// False, with the invalid-size message or `boundsMessage` on standard error,
// when the size is below the header or the box at `position` ends past `end`.
bool boxFits(const BoxHeader& header, int64_t position, int64_t end, const std::string& boundsMessage);

}  // namespace tarsin
