#include "media/Mpeg4Container.h"
#include "base/PerFrameLog.h"

#include <algorithm>

#include "media/ByteOrder.h"

namespace tarsin {

namespace {

// Every chunk-offset table (stco and co64) below `box`.
void collectChunkTables(Container& box, std::vector<Box*>& tables)
{
    for (auto& child : box.children) {
        if (child->type() == Box::kContainer)
            collectChunkTables(static_cast<Container&>(*child), tables);
        else if (child->isNamed("stco") || child->isNamed("co64"))
            tables.push_back(child.get());
    }
}

// The largest entry of a 32-bit chunk-offset table once every entry has
// moved with its mdat; false when the table is unreadable or longer than its box.
bool largestMovedOffset(const Box& table, std::istream& in, const MediaMoves& moves, uint64_t& largest, uint32_t& count)
{
    uint8_t head[8];
    if (!table.readPayload(in, 0, head, 8))
        return false;
    count = bigEndian32(head + 4);
    if (static_cast<uint64_t>(count) * 4 > static_cast<uint64_t>(table.contentSize - 8))
        return false;
    largest = 0;
    std::vector<uint8_t> block(65536);
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min<uint64_t>(count - done, block.size() / 4);
        if (!table.readPayload(in, 8 + static_cast<int64_t>(done) * 4, block.data(), static_cast<int64_t>(n) * 4))
            return false;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t offset = bigEndian32(&block[i * 4]);
            largest = std::max<uint64_t>(largest, offset + moves.moveOf(offset));
        }
        done += n;
    }
    return true;
}

}  // namespace

Mpeg4Container::Mpeg4Container() = default;

std::unique_ptr<Mpeg4Container> Mpeg4Container::load(std::istream& in)
{
    const int64_t fileSize = static_cast<int64_t>(in.tellg());
    std::vector<std::unique_ptr<Box>> boxes;
    if (fileSize <= 0 || !loadMultiple(in, 0, fileSize, 0, boxes) || boxes.empty()) {
        LOG(WARNING) << "Error, failed to load .mp4 file.";
        return nullptr;
    }
    auto root = std::make_unique<Mpeg4Container>();
    root->children = std::move(boxes);
    int64_t size = 0;
    for (auto& box : root->children) {
        if (box->isNamed("moov"))
            root->moovBox = box.get();
        else if (box->isNamed("free"))
            root->freeBox = box.get();
        else if (box->isNamed("ftyp"))
            root->ftypBox = box.get();
        else if (box->isNamed("mdat") && !root->firstMdatBox)
            root->firstMdatBox = box.get();
        size += box->size();
    }
    if (!root->moovBox || root->moovBox->type() != kContainer) {
        LOG(WARNING) << "Error, file does not contain moov box.";
        return nullptr;
    }
    if (!root->firstMdatBox) {
        LOG(WARNING) << "Error, file does not contain mdat box.";
        return nullptr;
    }
    root->firstMdatPosition = root->firstMdatBox->contentStart();
    root->contentSize = size;
    return root;
}

MediaMoves Mpeg4Container::mediaMoves() const
{
    // Every top-level box is written in order, so an mdat's new payload offset
    // is the size of the boxes before it plus its own header.
    MediaMoves moves;
    int64_t offset = 0;
    for (const auto& box : children) {
        if (box->isNamed("mdat")) {
            const int64_t move = offset + box->headerSize - box->contentStart();
            moves.ranges.push_back({box->contentStart(), box->contentStart() + box->contentSize, move});
            if (box.get() == firstMdatBox)
                moves.otherwise = move;
        }
        offset += box->size();
    }
    return moves;
}

bool Mpeg4Container::merge(Container&)
{
    LOG(WARNING) << "Cannot merge mpeg4 files";
    return false;
}

bool Mpeg4Container::save(std::istream& in, std::ostream& out, int64_t, int indent)
{
    VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("[Container::save] %s\n", typeText().c_str());
    resize();

    // Media behind a movie box that grew moves by the growth, media in front
    // of it stays: each chunk offset follows the mdat that holds it. 32-bit
    // offsets that would pass 4 GiB are written as co64 instead; widening
    // grows the movie box again, so repeat until no further table needs it.
    std::vector<Box*> tables;
    collectChunkTables(*this, tables);
    auto moves = std::make_shared<MediaMoves>(mediaMoves());
    for (bool widened = true; widened;) {
        widened = false;
        for (Box* table : tables) {
            if (!table->isNamed("stco"))
                continue;
            uint64_t largest = 0;
            uint32_t count = 0;
            if (!largestMovedOffset(*table, in, *moves, largest, count)) {
                LOG(WARNING) << "Error: chunk offset table exceeds its box.";
                return false;
            }
            if (largest > UINT32_MAX) {
                table->setName("co64");
                table->widenedBy = static_cast<int64_t>(count) * 4;
                table->contentSize += table->widenedBy;
                widened = true;
            }
        }
        if (widened) {
            resize();
            moves = std::make_shared<MediaMoves>(mediaMoves());
        }
    }
    for (Box* table : tables)
        table->mediaMoves = moves;

    for (auto& box : children) {
        if (!box->save(in, out, 0, indent + 1))
            return false;
    }
    return static_cast<bool>(out);
}

void Mpeg4Container::print(const std::string&) const
{
    LOG(INFO) << "mpeg4 [" << contentSize << "]";
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->print(i + 1 == children.size() ? " └──" : " ├──");
}

}  // namespace tarsin
