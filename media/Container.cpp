/*
 * Builds and edits an in-memory MP4 box tree. load reads one box header and sorts it by type:
 * structural boxes and the listed video and sound sample entries become Containers, three
 * spatial-media types go to their own loaders, and every other type becomes a plain leaf. For a
 * container, load works out how many fixed bytes sit before the first child (stsd and sample
 * entries), then loadMultiple reads the children back to back up to the container's end, one level
 * deeper each time. add, merge, remove and removeIf change the children, resize recomputes
 * contentSize down the tree, and save writes the header, the prefix copied from the input, then
 * each child in order.
 */
#include "media/Container.h"

#include "base/PerFrameLog.h"

#include <algorithm>
#include <cstring>

#include "media/SA3DBox.h"
#include "media/st3dBox.h"
#include "media/sv3dBox.h"

namespace tarsin {

namespace {

// H.264, H.265 and the six ProRes flavours (a ProRes export is a MOV whose
// video sample entry is one of apco .. ap4x, laid out as an MP4 video entry).
const char* const kVideoEntries[] = {"NONE", "raw ", "avc1", "hvc1", "hev1", "apco",
                                     "apcs", "apcn", "apch", "ap4h", "ap4x"};
const char* const kSoundEntries[] = {"NONE", "raw ", "twos", "sowt", "fl32", "fl64",
                                     "in24", "in32", "ulaw", "alaw", "lpcm", "mp4a"};
// Boxes whose whole payload is child boxes, with no prefix except stsd's.
const char* const kStructure[] = {"mdia", "minf", "moov", "stbl", "stsd", "trak", "udta", "wave"};

// Compares exactly four bytes, so `type` needs no terminator and every entry must be four
// characters long.
template <size_t N>
bool inList(const char type[4], const char* const (&list)[N])
{
    for (const char* entry : list)
        if (std::memcmp(type, entry, 4) == 0)
            return true;
    return false;
}

// Only logs; the caller keeps its prefix, which is 0 for a sample entry, so the children are then
// read from the first payload byte.
void unsupportedVersion(uint16_t version)
{
    LOG(WARNING) << "Unsupported sample description version:" << version;
}

}  // namespace

bool isVideoSampleEntry(const char type[4])
{
    return inList(type, kVideoEntries);
}
bool isSoundSampleEntry(const char type[4])
{
    return inList(type, kSoundEntries);
}
// "NONE" and "raw " are in both sample-entry lists, so either test is true for them.
bool isContainerType(const char type[4])
{
    return inList(type, kStructure) || isVideoSampleEntry(type) || isSoundSampleEntry(type);
}

Container::Container()
{
    kind = kContainer;
}

std::unique_ptr<Box> Container::load(std::istream& in, int64_t position, int64_t end, int indent)
{
    // Used both for a header that does not fit and, through boxFits, for a box that runs past
    // `end`.
    const std::string boundsMessage = "Error: Container box size exceeds bounds.";
    BoxHeader header;
    if (!readBoxHeader(in, position, end, header)) {
        LOG(WARNING) << boundsMessage;
        return nullptr;
    }
    // A negative indent is treated as 0 for the log indentation.
    VLOG(tarsin::kPerFrameLogLevel) << std::string(2 * std::max(indent, 0), ' ') << "|-- [Container::load] "
                                    << boxTypeText(header.type);

    // A 12-byte mp4a leaves 4 payload bytes, fewer than any sound-entry prefix, so it is loaded as
    // a leaf instead.
    const bool shortMp4a = std::memcmp(header.type, "mp4a", 4) == 0 && header.size32 == 12;
    // Box::load and the spatial loaders do their own size checks, so the container checks below
    // run only on the container path.
    if (!isContainerType(header.type) || shortMp4a) {
        if (std::memcmp(header.type, "SA3D", 4) == 0)
            return SA3DBox::load(in, position, end);
        if (std::memcmp(header.type, "st3d", 4) == 0)
            return st3dBox::load(in, position, end);
        if (std::memcmp(header.type, "sv3d", 4) == 0)
            return sv3dBox::load(in, position, end);
        return Box::load(in, position, end);
    }

    if (!boxFits(header, position, end, boundsMessage))
        return nullptr;
    // Children are loaded at indent + 1, so a container reached at depth 32 fails, and the failure
    // spreads up through every parent.
    if (indent >= kMaxDepth) {
        LOG(WARNING) << "Error: boxes nested too deeply at " << position;
        return nullptr;
    }

    const int64_t size = static_cast<int64_t>(header.size);
    const int64_t contentSize = size - header.headerSize;
    // stsd starts with 4 bytes of version and flags and a 4-byte entry count before its entries.
    uint32_t prefixSize = std::memcmp(header.type, "stsd", 4) == 0 ? 8 : 0;
    const bool sound = isSoundSampleEntry(header.type);
    const bool video = isVideoSampleEntry(header.type);
    if (sound || video) {
        // The sample-description version sits after 6 reserved bytes and the
        // 2-byte data-reference index.
        uint16_t version = 0;
        // With fewer than 10 payload bytes the version stays 0; the version-0 prefix then exceeds
        // the payload and is rejected below, e.g. a video entry with 8 payload bytes needs 78.
        if (contentSize >= 10) {
            // A failed earlier read leaves the stream failed, and seekg does nothing until the
            // state is cleared.
            in.clear();
            in.seekg(position + header.headerSize + 8);
            version = readUint16(in);
        }
        // Sound entries grow with their version: 28 bytes for version 0, 44 for 1 and 64 for 2.
        if (sound) {
            if (version == 0)
                prefixSize = 28;
            else if (version == 1)
                prefixSize = 44;
            else if (version == 2)
                prefixSize = 64;
            else
                unsupportedVersion(version);
        }
        if (video) {
            if (version == 0)
                prefixSize = 78;
            else
                unsupportedVersion(version);
        }
    }
    // prefixSize is widened to int64_t here, so the comparison is exact.
    if (prefixSize > contentSize) {
        LOG(WARNING) << "Error, invalid size " << header.size << " in " << boxTypeText(header.type) << " at "
                     << position;
        return nullptr;
    }

    auto box = std::make_unique<Container>();
    box->setName(header.type);
    box->position = position;
    box->headerSize = header.headerSize;
    box->contentSize = contentSize;
    box->prefixSize = prefixSize;
    // Children that fail to load fail the container: saving it without them
    // would silently drop their bytes.
    if (!loadMultiple(in, position + header.headerSize + prefixSize, position + size, indent + 1, box->children))
        return nullptr;
    return box;
}

bool Container::loadMultiple(std::istream& in, int64_t start, int64_t end, int indent,
                             std::vector<std::unique_ptr<Box>>& boxes)
{
    boxes.clear();
    // Each box starts where the one before it ended, so the range must be filled exactly with
    // boxes.
    for (int64_t at = start; at < end;) {
        std::unique_ptr<Box> box = load(in, at, end, indent);
        // One bad box empties the whole list, so a caller never sees a partial list.
        if (!box) {
            LOG(WARNING) << "Error, failed to load box.";
            boxes.clear();
            return false;
        }
        at = box->position + box->headerSize + box->contentSize;
        boxes.push_back(std::move(box));
    }
    return true;
}

bool Container::add(std::unique_ptr<Box> box)
{
    // This test applies to any child type, containers included; only "uuid" may repeat.
    for (const auto& child : children) {
        if (std::memcmp(child->name, box->name, 4) == 0) {
            if (box->isNamed("uuid"))
                break;
            // The refused box is dropped, since `box` owns it and goes out of scope here.
            LOG(WARNING) << "Error, cannot merge leafs.";
            return false;
        }
    }
    children.push_back(std::move(box));
    return true;
}

bool Container::merge(Container& other)
{
    for (auto& child : other.children) {
        // A moved child leaves a null slot in `other`; the box refused by add is dropped, not
        // returned to `other`.
        if (!add(std::move(child)))
            return false;
    }
    return true;
}

void Container::remove(const char* type)
{
    removeIf([type](const Box& box) { return box.isNamed(type); });
}

void Container::removeIf(const std::function<bool(const Box&)>& match)
{
    std::vector<std::unique_ptr<Box>> kept;
    int64_t size = 0;
    for (auto& child : children) {
        // A matched child goes with its whole subtree, so its descendants are not tested.
        if (match(*child))
            continue;
        // The child is pruned first so that its size below already leaves out what was removed
        // from it.
        if (child->type() == kContainer)
            static_cast<Container&>(*child).removeIf(match);
        size += child->size();
        kept.push_back(std::move(child));
    }
    children = std::move(kept);
    // contentSize becomes the sum of the kept children's sizes.
    contentSize = size;
}

void Container::resize()
{
    // Starts from the prefix, since the prefix bytes are part of the payload.
    int64_t size = prefixSize;
    for (auto& child : children) {
        // Nested containers are recomputed first so that their new sizes add up here; leaves keep
        // their own contentSize.
        if (child->type() == kContainer)
            static_cast<Container&>(*child).resize();
        size += child->size();
    }
    contentSize = size;
}

bool Container::save(std::istream& in, std::ostream& out, int64_t delta, int indent)
{
    if (!startSave(out, "Container::save", indent))
        return false;
    // The prefix is not held in memory: it is copied from the input at this box's original payload
    // start.
    if (prefixSize != 0) {
        in.clear();
        in.seekg(contentStart());
        if (!copyContent(in, out, prefixSize))
            return false;
    }
    // Null children, such as slots left by merge, are skipped; `delta` goes to every child
    // unchanged.
    for (auto& child : children) {
        if (child && !child->save(in, out, delta, indent + 1))
            return false;
    }
    return static_cast<bool>(out);
}

void Container::print(const std::string& prefix) const
{
    LOG(INFO) << "{" << prefix << "} {" << typeText() << "} [{" << static_cast<int32_t>(headerSize) << "}, {"
              << static_cast<int32_t>(contentSize) << "}]";
    // The last child gets the closing branch, the others the open one; each nesting level adds one
    // branch to the prefix.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->print(prefix + (i + 1 == children.size() ? " └──" : " ├──"));
}

}  // namespace tarsin
