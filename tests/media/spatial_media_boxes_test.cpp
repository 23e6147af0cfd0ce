// The MP4 box tree and the spherical boxes on hand-made bytes: sizes taken from
// the file, sample-entry prefixes, chunk offsets after the movie box grows,
// created and loaded st3d/sv3d/SA3D boxes, and the V1/FBSpherical documents.

#include <gtest/gtest.h>

#include <sstream>

#include "media/Mpeg4Container.h"
#include "media/SA3DBox.h"
#include "media/SpatialMediaUtils.h"
#include "media/st3dBox.h"
#include "media/sv3dBox.h"
#include "tests/media/Mp4Bytes.h"
#include "tests/support/GlogCapture.h"

using namespace mp4bytes;
using namespace std::string_literals;
using tarsin::Box;
using tarsin::Container;
using tarsin::Mpeg4Container;

namespace {

// Sixteen-byte identifiers that follow the "uuid" type in a box's payload. Boxes carrying kV1Uuid
// are the ones injectSphericalV1 writes and replaces. kXmpUuid marks a foreign uuid box that
// injection must leave in place.
const std::string kV1Uuid("\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd", 16);
const std::string kXmpUuid("\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac", 16);

// Mpeg4Container::load always receives the stream positioned at its end. Later saves pass the same
// stream back as the source of the unchanged bytes.
std::unique_ptr<Mpeg4Container> loadFile(std::istringstream& in)
{
    in.seekg(0, std::ios::end);
    return Mpeg4Container::load(in);
}

std::string saveFile(Mpeg4Container& root, std::istream& in)
{
    // root.save copies unchanged payloads from `in`. A failed save is recorded as a test failure,
    // and the partial output is still returned, so the caller's comparison fails too.
    std::ostringstream out;
    EXPECT_TRUE(root.save(in, out, 0, 0));
    return out.str();
}

// `file` with a V1 "uuid" box holding `document` added to its video track, saved again.
std::string withV1Document(const std::string& file, const std::string& document)
{
    // An empty string after a failed load makes the caller's size, find and reload checks fail
    // instead of dereferencing a null tree.
    std::istringstream in(file);
    auto root = loadFile(in);
    if (!root) {
        ADD_FAILURE() << "the input does not load";
        return std::string();
    }
    tarsin::Utils utils;
    // Only sphericalXml is set on the record; every other field keeps its default, so the document
    // is the only input the V1 injection sees.
    tarsin::SpatialMediaMetadata record;
    record.sphericalXml = document;
    EXPECT_TRUE(utils.injectSphericalV1(*root, in, record));
    return saveFile(*root, in);
}

std::string saveBox(Box& box)
{
    // The boxes saved here come from create and need nothing from the source stream, so an empty
    // one is passed. The result includes the box's own header.
    std::istringstream none;
    std::ostringstream out;
    EXPECT_TRUE(box.save(none, out, 0, 0));
    return out.str();
}

// Depth-first search for the first box named `type`.
Box* find(Box* box, const char* type)
{
    // Pre-order search: a matching box is returned before its children are searched, and children
    // are visited in order, so the first match in file order wins. A box that is not a Container
    // has no children to search.
    if (box->isNamed(type))
        return box;
    if (auto* container = dynamic_cast<Container*>(box))
        for (auto& child : container->children)
            if (Box* found = find(child.get(), type))
                return found;
    return nullptr;
}

std::vector<uint64_t> chunkOffsets(const std::string& file, Box& table)
{
    // Entries are read from the saved bytes rather than from the Box, so the check sees what was
    // actually written. Entries are 8 bytes in co64 and 4 bytes in stco.
    const int width = table.isNamed("co64") ? 8 : 4;
    const size_t at = static_cast<size_t>(table.contentStart());
    uint32_t count = 0;
    // Content bytes 0..3 hold version and flags. Bytes 4..7 hold the big-endian entry count; for
    // example 00 00 00 02 gives 2.
    for (int i = 4; i < 8; ++i)
        count = (count << 8) | static_cast<uint8_t>(file[at + i]);
    std::vector<uint64_t> offsets;
    for (uint32_t n = 0; n < count; ++n) {
        uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | static_cast<uint8_t>(file[at + 8 + n * width + i]);
        offsets.push_back(value);
    }
    return offsets;
}

std::string sampleTable(const std::string& offsets)
{
    // Body shared by the video tracks below: an avc1 sample entry (its avcC child holds seven 0x01
    // bytes) wrapped by stsd, followed by whatever offset tables the caller appends.
    return stsd(videoEntry("avc1", box("avcC", std::string(7, '\1')))) + offsets;
}

}  // namespace

TEST(Mp4BoxTree, SizesFromTheFileAreCheckedBeforeUse)
{
    const std::string mdat = box("mdat", "media");
    // Forty udta boxes nested around an empty free box. The loader must reject a nesting this deep
    // rather than follow it.
    std::string deep = box("free", "");
    for (int i = 0; i < 40; ++i)
        deep = box("udta", deep);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each file must make loadFile return nullptr rather than a partial tree. The 64-bit size 9 is
    // smaller than the 16 bytes of header that carry it. A moov of 16 bytes holds a child header
    // claiming 64 bytes. The three trailing zero bytes are too few for an 8-byte header. The last
    // two cases show that a file needs both a moov and an mdat.
    const Case cases[] = {
        {"size 0 at the top level", ftyp() + u32(0) + "moov" + mdat},
        {"64-bit size below 16", ftyp() + u32(1) + "moov" + u64(9) + mdat},
        {"64-bit leaf size below 16", ftyp() + box("moov", "") + u32(1) + "free" + u64(12) + mdat},
        {"size past the end of the file", ftyp() + u32(4000) + "moov" + mdat},
        {"child past its container", ftyp() + box("moov", u32(64) + "trak") + mdat},
        {"truncated header at the end", ftyp() + box("moov", "") + mdat + std::string(3, '\0')},
        {"nesting without end", ftyp() + box("moov", deep) + mdat},
        {"sample entry larger than its stsd prefix allows", ftyp() + box("moov", box("stsd", u32(0))) + mdat},
        {"no mdat", ftyp() + box("moov", "")},
        {"no moov", ftyp() + mdat},
    };
    for (const Case& c : cases) {
        // Each case gets its own stream, so a failed load cannot leave state for the next case.
        std::istringstream in(c.bytes);
        EXPECT_EQ(loadFile(in), nullptr) << c.what;
    }
}

TEST(Mp4BoxTree, ContainerWithoutChildrenStillLoadsAndSaves)
{
    const std::string file = ftyp() + box("moov", box("udta", "")) + box("mdat", "abc");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    Box* udta = find(root.get(), "udta");
    ASSERT_NE(udta, nullptr);
    // An empty udta still loads as kContainer, so the kind cannot depend on whether any children
    // were found.
    EXPECT_EQ(udta->type(), Box::kContainer);
    // The save must reproduce the input byte for byte, including the childless container's 8-byte
    // header.
    EXPECT_EQ(saveFile(*root, in), file);
}

TEST(Mp4BoxTree, RootNamesTheFirstMdatAndTheLastMoovFreeAndFtyp)
{
    // Two copies each of ftyp, free and moov, and two mdat boxes. The root must remember the first
    // mdat but the last ftyp, free and moov.
    const std::string file = ftyp() + box("free", "a") + box("mdat", "1") + box("moov", "") + box("mdat", "2") +
                             ftyp() + box("free", "b") + box("moov", "");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    // Children in file order are ftyp, free, mdat, moov, mdat, ftyp, free, moov. So index 2 is the
    // first mdat, and 5, 6 and 7 are the later copies.
    ASSERT_EQ(root->children.size(), 8u);
    EXPECT_EQ(root->firstMdatBox, root->children[2].get());
    // firstMdatPosition is where the first mdat's payload starts, 8 bytes past its header, not
    // where the box starts.
    EXPECT_EQ(root->firstMdatPosition, root->children[2]->contentStart());
    EXPECT_EQ(root->ftypBox, root->children[5].get());
    EXPECT_EQ(root->freeBox, root->children[6].get());
    EXPECT_EQ(root->moovBox, root->children[7].get());
    // The root has no header of its own, so its content size is the whole file's length.
    EXPECT_EQ(root->contentSize, static_cast<int64_t>(file.size()));
}

TEST(Mp4BoxTree, SampleEntryPrefixFollowsItsVersion)
{
    // Fields of `length` bytes with the version at offset 8, then one child.
    auto entry = [](const char* type, uint16_t version, size_t length) {
        // Zero-filled fields of `length` bytes with a big-endian 16-bit version in bytes 8..9,
        // followed by one empty free box.
        std::string fields(length, '\0');
        fields[8] = static_cast<char>(version >> 8);
        fields[9] = static_cast<char>(version & 0xff);
        return box(type, fields + box("free", ""));
    };
    struct Case {
        std::string bytes;
        int kind;  // -1: the load fails
        uint32_t prefix;
    };
    // The expected prefix is the number of field bytes the loader must skip before reading child
    // boxes. Each entry's fields are made exactly that long, so the free box starts right after
    // them. The first case is 8 header bytes plus 4 payload bytes, too short to carry the fields,
    // and it loads as a leaf.
    const Case cases[] = {
        {box("mp4a", u32(0)), Box::kLeaf, 0},  // size field exactly 12
        {entry("mp4a", 0, 28), Box::kContainer, 28},
        {entry("mp4a", 1, 44), Box::kContainer, 44},
        {entry("sowt", 2, 64), Box::kContainer, 64},
        {entry("raw ", 0, 78), Box::kContainer, 78},
        {entry("raw ", 1, 44), Box::kContainer, 44},
        {entry("avc1", 0, 78), Box::kContainer, 78},
        // An unknown version keeps prefix 0: the fields are then read as child
        // boxes, fail, and fail the entry instead of being dropped on save.
        {entry("twos", 3, 28), -1, 0},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        // Loads a single box spanning the whole string, from offset 0 to its size.
        auto loaded = Container::load(in, 0, static_cast<int64_t>(c.bytes.size()), 0);
        if (c.kind < 0) {
            // substr(4, 4) is the four-character type, printed to name the failing case.
            EXPECT_EQ(loaded, nullptr) << c.bytes.substr(4, 4);
            continue;
        }
        ASSERT_NE(loaded, nullptr) << c.bytes.substr(4, 4);
        EXPECT_EQ(loaded->type(), c.kind) << c.bytes.substr(4, 4);
        // Only container results carry a prefix and children to check. The leaf case stops after
        // its kind.
        if (auto* container = dynamic_cast<Container*>(loaded.get())) {
            EXPECT_EQ(container->prefixSize, c.prefix) << c.bytes.substr(4, 4);
            ASSERT_EQ(container->children.size(), 1u) << c.bytes.substr(4, 4);
            EXPECT_TRUE(container->children[0]->isNamed("free"));
        }
    }
}

TEST(Mp4BoxTree, ChunkOffsetsFollowTheMediaWhenTheMovieBoxGrows)
{
    // Each layout keeps its media in named mdat boxes around the movie box;
    // every chunk points at a four-byte word that must still be under it
    // after the movie box grew by the new document.
    struct Case {
        const char* what;
        std::vector<std::string> before;  // mdat payloads in front of moov
        std::vector<std::string> after;   // mdat payloads behind moov
    };
    const Case cases[] = {
        {"moov first", {}, {"0123456789abcdef"}},
        {"moov last", {"0123456789abcdef"}, {}},
        {"empty mdat, moov, mdat", {""}, {"0123456789abcdef"}},
        {"media on both sides of moov", {"0123wxyz"}, {"4567abcd"}},
    };
    // Each case builds a file whose stco entries point at known words inside the mdat payloads. It
    // then injects a V1 document and checks that each saved entry still points at the same word.
    for (const Case& c : cases) {
        // The offsets depend on the movie box's size, which does not depend
        // on their values: lay out once with a placeholder table of the right length.
        std::vector<std::pair<std::string, bool>> mdats;  // payload, behind moov
        for (const std::string& m : c.before)
            mdats.emplace_back(m, false);
        for (const std::string& m : c.after)
            mdats.emplace_back(m, true);
        size_t chunkCount = 0;
        // One chunk per full 8 bytes of payload. A 16-byte payload gives 2 chunks, an 8-byte
        // payload 1, and an empty one 0.
        for (const auto& m : mdats)
            chunkCount += m.first.size() / 8;
        // The stco length depends only on the chunk count, so zero placeholders give the final
        // moov size.
        const size_t moovSize =
            box("moov", track("vide", sampleTable(stco(std::vector<uint32_t>(chunkCount, 0))))).size();
        std::vector<uint32_t> offsets;
        std::vector<std::string> words;
        std::string front = ftyp(), back;
        for (const auto& [payload, behind] : mdats) {
            std::string& part = behind ? back : front;
            // File offset of this payload, just past its 8-byte mdat header. Payloads in front of
            // moov come first in `mdats`, so `front` is complete before any mdat behind moov is
            // placed. Such an mdat therefore starts after front, the moov and the earlier back
            // parts.
            const size_t start = (behind ? front.size() + moovSize + back.size() : front.size()) + 8;
            // Each full 8-byte step of the payload is one chunk pointing at its first four bytes.
            // For "0123456789abcdef" the chunks point at "0123" and "89ab".
            for (size_t at = 0; at + 8 <= payload.size(); at += 8) {
                offsets.push_back(static_cast<uint32_t>(start + at));
                words.push_back(payload.substr(at, 4));
            }
            part += box("mdat", payload);
        }
        const std::string file = front + box("moov", track("vide", sampleTable(stco(offsets)))) + back;
        // Checks the hand-made layout itself, before the code under test runs.
        for (size_t i = 0; i < offsets.size(); ++i)
            ASSERT_EQ(file.substr(offsets[i], 4), words[i]) << c.what << ": the input is laid out wrong";

        const std::string saved = withV1Document(file, "<x/>");
        // The new uuid box is 8 header bytes, 16 identifier bytes and the 4 bytes of "<x/>", 28 in
        // all. Nothing else may change size.
        EXPECT_EQ(saved.size(), file.size() + 8 + 16 + 4) << c.what;
        std::istringstream again(saved);
        auto reloaded = loadFile(again);
        ASSERT_NE(reloaded, nullptr) << c.what;
        Box* table = find(reloaded.get(), "stco");
        ASSERT_NE(table, nullptr) << c.what;
        // For every word to match, entries for media behind moov must grow by exactly 28, while
        // entries for media in front of it stay as they were.
        const auto moved = chunkOffsets(saved, *table);
        ASSERT_EQ(moved.size(), words.size()) << c.what;
        for (size_t i = 0; i < moved.size(); ++i)
            EXPECT_EQ(saved.substr(moved[i], 4), words[i]) << c.what << ", chunk " << i;
    }
}

TEST(Mp4BoxTree, OffsetsBeyond32BitsAreWrittenAsCo64)
{
    // The table points far into a (virtual) large mdat; moving the media by the
    // new box must not wrap the 32-bit entries.
    const uint32_t nearTop = 0xFFFFFFF0u;
    // The stbl holds an stco with two entries and a co64 with one. The moov precedes the mdat, so
    // every entry moves by the same amount.
    const std::string moov = box("moov", track("vide", sampleTable(stco({100, nearTop}) + co64({0x100000000ull}))));
    const std::string file = ftyp() + moov + box("mdat", "x");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    // withV1Document loads its own copy. `root` is kept only for the mdat position before
    // injection.
    const std::string saved = withV1Document(file, "<x/>");

    std::istringstream again(saved);
    auto reloaded = loadFile(again);
    ASSERT_NE(reloaded, nullptr);
    // Once an entry no longer fits in 32 bits, the whole stco must be written as co64, so no stco
    // remains.
    EXPECT_EQ(find(reloaded.get(), "stco"), nullptr);
    auto* stbl = dynamic_cast<Container*>(find(reloaded.get(), "stbl"));
    ASSERT_NE(stbl, nullptr);
    std::vector<std::vector<uint64_t>> tables;
    for (auto& child : stbl->children)
        if (child->isNamed("co64"))
            tables.push_back(chunkOffsets(saved, *child));
    ASSERT_EQ(tables.size(), 2u);
    // The shift is measured from the two trees rather than computed, so it includes whatever size
    // change the table conversion adds to moov.
    const uint64_t delta = reloaded->firstMdatPosition - root->firstMdatPosition;
    EXPECT_GT(delta, 16u);
    // With delta above 16, nearTop + delta passes 32 bits; for example 0xFFFFFFF0 + 17 =
    // 0x100000001. The first co64 is the converted stco, with its entry order kept.
    EXPECT_EQ(tables[0], (std::vector<uint64_t>{100 + delta, nearTop + delta}));
    EXPECT_EQ(tables[1], (std::vector<uint64_t>{0x100000000ull + delta}));
}

TEST(Mp4BoxTree, ChunkTableLongerThanItsBoxFailsTheSave)
{
    // Version/flags 0, an entry count of 1000, and a single 4-byte entry. The count asks for 4000
    // bytes of entries, but the box holds 4. The file still loads, and only the save must fail.
    const std::string badStco = box("stco", u32(0) + u32(1000) + u32(8));
    const std::string file = ftyp() + box("moov", track("vide", sampleTable(badStco))) + box("mdat", "x");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    std::ostringstream out;
    EXPECT_FALSE(root->save(in, out, 0, 0));
}

TEST(Mp4BoxTree, OnlyUuidBoxesMayRepeat)
{
    // A bare Container named trak, built without a file, to test add on its own.
    Container trak;
    trak.setName("trak");
    auto leaf = [](const char* type) {
        auto b = std::make_unique<Box>();
        b->setName(type);
        return b;
    };
    // Repeated uuid children are accepted; a second tkhd is refused and not kept, which leaves
    // three children.
    EXPECT_TRUE(trak.add(leaf("uuid")));
    EXPECT_TRUE(trak.add(leaf("uuid")));
    EXPECT_TRUE(trak.add(leaf("tkhd")));
    EXPECT_FALSE(trak.add(leaf("tkhd")));
    EXPECT_EQ(trak.children.size(), 3u);
}

// The tree listing, one line a box, goes to the log like every other line of
// the library, never to standard output.
TEST(Mp4BoxTree, TheTreeListingIsLogged)
{
    const std::string file = ftyp() + box("moov", box("udta", "")) + box("mdat", "abc");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    // logOf returns what the lambda logged. The root line gives the content size 51: ftyp 24, moov
    // 16 and mdat 11. Each child line gives its header size and its content size; moov's 8 content
    // bytes are the empty udta box.
    EXPECT_EQ(test_support::logOf([&] { root->print(""); }, 0),
              "mpeg4 [51]\n"
              "{ ├──}{ftyp} [{8}, {16}]\n"
              "{ ├──} {moov} [{8}, {8}]\n"
              "{ ├── └──} {udta} [{8}, {0}]\n"
              "{ └──}{mdat} [{8}, {3}]\n");
}

// Two whole files are not merged box by box: the root refuses, says so and
// leaves both trees alone; the program goes on.
TEST(Mp4BoxTree, RootsRefuseToMerge)
{
    const std::string file = ftyp() + box("moov", box("udta", "")) + box("mdat", "abc");
    std::istringstream in(file), otherIn(file);
    auto root = loadFile(in);
    auto other = loadFile(otherIn);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(other, nullptr);
    // merge is called through a Container reference, the way code that treats the root as a
    // generic container would reach it.
    Container& asContainer = *root;
    // `merged` starts true, so a false afterwards can only come from merge.
    bool merged = true;
    EXPECT_EQ(test_support::logOf([&] { merged = asContainer.merge(*other); }, 0), "Cannot merge mpeg4 files\n");
    EXPECT_FALSE(merged);
    EXPECT_EQ(root->children.size(), 3u);
    EXPECT_EQ(other->children.size(), 3u);
    // Both child lists keep three boxes, and the root still saves the input unchanged.
    EXPECT_EQ(saveFile(*root, in), file);
}

TEST(Mp4BoxTree, InjectionReplacesOurDocumentAndKeepsForeignUuidBoxes)
{
    // The video track carries a foreign uuid box and a V1 one; the sound track carries a foreign
    // one only.
    const std::string foreign = box("uuid", kXmpUuid + "<x:xmpmeta/>");
    const std::string old = box("uuid", kV1Uuid + "<old/>");
    const std::string file =
        ftyp() + box("moov", track("vide", sampleTable(stco({})), foreign + old) + track("soun", stsd(""), foreign)) +
        box("mdat", "x");
    const std::string saved = withV1Document(file, "<new/>");
    EXPECT_EQ(saved.find("<old/>"), std::string::npos);
    // The new document must sit directly after the V1 identifier, so it lives inside a uuid box of
    // that kind.
    EXPECT_NE(saved.find(kV1Uuid + "<new/>"), std::string::npos);
    size_t foreignCount = 0;
    // Searching again from at + 1 counts every occurrence. Two means the foreign box survived in
    // both tracks.
    for (size_t at = saved.find(kXmpUuid); at != std::string::npos; at = saved.find(kXmpUuid, at + 1))
        ++foreignCount;
    EXPECT_EQ(foreignCount, 2u);
}

TEST(Mp4BoxTree, InsertionsGoOnlyWhereTheirTrackAllows)
{
    // Runs the three sample-entry insertions on a file with `moov`.
    auto saveAfter = [](const std::string& moov, const tarsin::SpatialMediaMetadata& record, bool stereoOk,
                        bool audioOk, std::string& errors) {
        const std::string file = ftyp() + box("moov", moov) + box("mdat", "x");
        std::istringstream in(file);
        auto root = loadFile(in);
        EXPECT_NE(root, nullptr);
        if (!root)
            return std::string();
        tarsin::Utils utils;
        errors = test_support::logOf(
            [&] {
                EXPECT_EQ(utils.injectStereo(*root, in, record), stereoOk);
                EXPECT_EQ(utils.injectSphericalV2(*root, in, record), stereoOk);
                EXPECT_EQ(utils.injectSpatialAudio(*root, in, record), audioOk);
            },
            0);
        return saveFile(*root, in);
    };
    tarsin::SpatialMediaMetadata record;
    // Stereo mode 2 with an equi projection and the default audio settings.
    record.stereoMode = 2;
    record.projection = "equi";
    record.useDefaultAudio();
    std::string errors;

    // A ProRes sample entry (a ProRes export's MOV) takes st3d/sv3d as an
    // H.264 one does; an entry of another codec does not.
    std::string saved = saveAfter(track("vide", stsd(videoEntry("apcn", "")) + stco({})), record, true, true, errors);
    EXPECT_NE(saved.find("st3d"), std::string::npos);
    EXPECT_NE(saved.find("sv3d"), std::string::npos);
    // With an mp4v entry both insertions still report success, yet no box is written. Skipping
    // that entry is not an error.
    saved = saveAfter(track("vide", stsd(videoEntry("mp4v", "")) + stco({})), record, true, true, errors);
    EXPECT_EQ(saved.find("st3d"), std::string::npos);
    EXPECT_EQ(saved.find("sv3d"), std::string::npos);

    // Two sound tracks refuse the SA3D box; the video boxes still go in.
    const std::string sound = track("soun", stsd(""));
    saved = saveAfter(track("vide", sampleTable(stco({}))) + sound + sound, record, true, false, errors);
    EXPECT_NE(errors.find("Error: Expected 1 audio track. Found 2\n"), std::string::npos) << errors;
    // A 13-byte st3d: 8 header bytes, 4 bytes of version and flags, and the mode byte 2. The
    // 81-byte sv3d matches the one built in CreatedBoxesHaveTheirPublishedBytes.
    EXPECT_NE(saved.find(u32(13) + "st3d" + u32(0) + "\2"s), std::string::npos);
    EXPECT_NE(saved.find(u32(81) + "sv3d"), std::string::npos);
    EXPECT_EQ(saved.find("SA3D"), std::string::npos);

    // Stereo mode 0 asks for no st3d box.
    const std::string file = ftyp() + box("moov", track("vide", sampleTable(stco({})))) + box("mdat", "x");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    // With stereo mode 0, injectStereo still succeeds and the saved file equals the input.
    record.stereoMode = 0;
    EXPECT_TRUE(tarsin::Utils().injectStereo(*root, in, record));
    EXPECT_EQ(saveFile(*root, in), file);
}

TEST(SphericalBoxes, CreatedBoxesHaveTheirPublishedBytes)
{
    tarsin::SpatialMediaMetadata record;
    record.stereoMode = 2;
    // A 13-byte st3d: 8 header bytes, 4 bytes of version and flags, and the mode byte 2.
    EXPECT_EQ(saveBox(*tarsin::st3dBox::create(record)), u32(13) + "st3d" + u32(0) + std::string(1, '\2'));

    record.projection = "equi";
    record.boundLeft = 0.25f;
    record.boundRight = 0.25f;
    const std::string equi = saveBox(*tarsin::sv3dBox::create(record));
    // sv3d is 81 bytes: its 8-byte header, a 13-byte svhd and a 60-byte proj. proj holds a 24-byte
    // prhd (yaw, pitch, roll) and a 28-byte equi (top, bottom, left, right bounds). A bound of
    // 0.25 in 0.32 fixed point is 0.25 * 2^32 = 1073741824.
    EXPECT_EQ(equi, u32(81) + "sv3d" + u32(13) + "svhd" + u32(0) + std::string(1, '\0') + u32(60) + "proj" + u32(24) +
                        "prhd" + u32(0) + u32(0) + u32(0) + u32(0) + u32(28) + "equi" + u32(0) + u32(0) + u32(0) +
                        u32(1073741824) + u32(1073741824));

    struct Pose {
        float yaw, pitch, roll, bound;
        uint32_t yawBits, pitchBits, rollBits, boundBits;
    };
    // Angles are 16.16 fixed point in two's complement: 90 * 65536 = 5898240, and -90 gives
    // 0xFFA60000. Bounds are 0.32 fixed point: 0.5 gives 0x80000000.
    const Pose poses[] = {
        {90, 0, 0, 0, 5898240, 0, 0, 0},
        {-90, 45.5f, -0.5f, 0.5f, 0xFFA60000u, 0x002D8000u, 0xFFFF8000u, 0x80000000u},
        {0, 0, 0, 1.0f, 0, 0, 0, 0xFFFFFFFFu},  // 1.0 does not fit 0.32 and must not wrap to 0
    };
    for (const Pose& p : poses) {
        record.yaw = p.yaw;
        record.pitch = p.pitch;
        record.roll = p.roll;
        record.boundBottom = p.bound;
        const std::string bytes = saveBox(*tarsin::sv3dBox::create(record));
        // Yaw starts at byte 41: 8 bytes of sv3d header, 13 of svhd, 8 of proj header, 8 of prhd
        // header and 4 of version and flags.
        EXPECT_EQ(bytes.substr(41, 12), u32(p.yawBits) + u32(p.pitchBits) + u32(p.rollBits)) << p.yaw;
        // equi starts at byte 53, its bounds at 65, and the bottom bound, the second one, at 69.
        EXPECT_EQ(bytes.substr(69, 4), u32(p.boundBits)) << p.bound;
    }

    record.projection = "cubemap";
    // The cubemap form is 8 bytes shorter than the 81-byte equi form.
    EXPECT_EQ(saveBox(*tarsin::sv3dBox::create(record)).size(), 73u);
    record.projection = "mesh";
    // A mesh projection cannot be created and gives nullptr.
    EXPECT_EQ(tarsin::sv3dBox::create(record), nullptr);

    // SA3D for 4 is 20 bytes: an 8-byte header, eight zero bytes, and the 32-bit value 4.
    EXPECT_EQ(saveBox(*tarsin::SA3DBox::create(4)), u32(20) + "SA3D" + std::string(8, '\0') + u32(4));
}

TEST(SphericalBoxes, LoadedBoxesReadBackAndSaveUnchanged)
{
    // Raw fields to read back: yaw 0xFFA60000 is -90, pitch 0x8000 is 0.5 and roll 0xFFFF0000 is
    // -1. The bounds are 0x40000000 for 0.25 and 0xFFFFFFFF, which is within 1e-6 of 1.0.
    const std::string sv3d =
        box("sv3d", box("svhd", u32(0) + "Lavf\0"s) +
                        box("proj", box("prhd", u32(0) + u32(0xFFA60000u) + u32(0x00008000u) + u32(0xFFFF0000u)) +
                                        box("equi", u32(0) + u32(0) + u32(0) + u32(0x40000000u) + u32(0xFFFFFFFFu))));
    std::istringstream in(sv3d);
    auto loaded = tarsin::sv3dBox::load(in, 0, static_cast<int64_t>(sv3d.size()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->projection, "equirectangular");
    EXPECT_FLOAT_EQ(loaded->yaw, -90.0f);
    EXPECT_FLOAT_EQ(loaded->pitch, 0.5f);
    EXPECT_FLOAT_EQ(loaded->roll, -1.0f);
    EXPECT_FLOAT_EQ(loaded->boundLeft, 0.25f);
    EXPECT_NEAR(loaded->boundRight, 1.0f, 1e-6);
    std::ostringstream out;
    // Saving from the loaded fields must reproduce every byte, including the svhd name string.
    ASSERT_TRUE(loaded->save(in, out, 0, 0));
    EXPECT_EQ(out.str(), sv3d);

    // An mshp projection loads with an empty projection name, while its yaw 0x005A0000 is still
    // read as 90.
    const std::string mesh =
        box("sv3d", box("svhd", u32(0) + "\0"s) +
                        box("proj", box("prhd", u32(0) + u32(0x005A0000u) + u32(0) + u32(0)) + box("mshp", u32(0))));
    std::istringstream meshIn(mesh);
    auto meshBox = tarsin::sv3dBox::load(meshIn, 0, static_cast<int64_t>(mesh.size()));
    ASSERT_NE(meshBox, nullptr);
    EXPECT_EQ(meshBox->projection, "");
    EXPECT_FLOAT_EQ(meshBox->yaw, 90.0f);

    // A channel count far beyond what the box holds reads only what is there.
    const std::string sa3d = box("SA3D", std::string(1, '\0') + std::string(1, '\0') + u32(1) + std::string(2, '\0') +
                                             u32(1000000) + u32(0) + u32(1));
    std::istringstream saIn(sa3d);
    auto sa = tarsin::SA3DBox::load(saIn, 0, static_cast<int64_t>(sa3d.size()));
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->channelMap, (std::vector<uint32_t>{0, 1}));
    // The text form puts ", " after every entry, including the last.
    EXPECT_EQ(sa->channelMapText(), "0, 1, ");

    const std::string st3d = box("st3d", u32(0) + "\1"s);
    // The st3d is 13 bytes and is followed by a free box outside either range given to load.
    std::istringstream stIn(st3d + box("free", ""));
    // An end of 12 ends the range one byte before the box's own end, so load refuses. With an end
    // of 13 it reads mode 1.
    EXPECT_EQ(tarsin::st3dBox::load(stIn, 0, 12), nullptr);  // past its container
    auto st = tarsin::st3dBox::load(stIn, 0, 13);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->stereoMode, 1);
}

TEST(SphericalXml, DocumentsFromOptions)
{
    // Pieces of every expected V1 document: the XML header and opening root, the four fixed
    // elements for an equirectangular projection, and the closing root.
    const std::string header =
        "<?xml version=\"1.0\"?><rdf:SphericalVideo\nxmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
        "\nxmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">";
    const std::string equi =
        "<GSpherical:Spherical>true</GSpherical:Spherical><GSpherical:Stitched>true</GSpherical:Stitched>"
        "<GSpherical:StitchingSoftware>Tarsin Spherical Metadata Tool</GSpherical:StitchingSoftware>"
        "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>";
    const std::string footer = "</rdf:SphericalVideo>";
    const std::string crop =
        "<GSpherical:CroppedAreaImageWidthPixels>3840</GSpherical:CroppedAreaImageWidthPixels>"
        "<GSpherical:CroppedAreaImageHeightPixels>1920</GSpherical:CroppedAreaImageHeightPixels>"
        "<GSpherical:FullPanoWidthPixels>7680</GSpherical:FullPanoWidthPixels>"
        "<GSpherical:FullPanoHeightPixels>1920</GSpherical:FullPanoHeightPixels>"
        "<GSpherical:CroppedAreaLeftPixels>1920</GSpherical:CroppedAreaLeftPixels>"
        "<GSpherical:CroppedAreaTopPixels>0</GSpherical:CroppedAreaTopPixels>";
    // Options for a left-right equirectangular document with six crop values. Only the cropped
    // width, the full panorama width and the left offset vary between cases.
    auto cropKeys = [](const char* w, const char* fw, const char* l) {
        return tarsin::SpatialMediaOptions{
            {"ProjectionType", "equirectangular"}, {"StereoMode", "left-right"},
            {"CroppedAreaImageWidthPixels", w},    {"CroppedAreaImageHeightPixels", "1920"},
            {"FullPanoWidthPixels", fw},           {"FullPanoHeightPixels", "1920"},
            {"CroppedAreaLeftPixels", l},          {"CroppedAreaTopPixels", "0"}};
    };
    const std::string lr = "<GSpherical:StereoMode>left-right</GSpherical:StereoMode>";
    struct Case {
        const char* what;
        tarsin::SpatialMediaOptions options;
        std::string expected;
        // An empty message means nothing may be logged.
        std::string message = "";  // logged
    };
    std::string half = equi;
    // 17 is the length of ">equirectangular<": two angle brackets around 15 letters.
    half.replace(half.find(">equirectangular<"), 17, ">half_equirectangular<");
    // An empty expected document means none is produced: a rectangular projection or a missing
    // projection yields nothing. A crop of 3000 at left 1000 ends at 4000, past the 3840-wide
    // panorama. A full panorama width of 0 drops the crop elements without any error.
    const Case cases[] = {
        {"360 side by side",
         {{"ProjectionType", "equirectangular"}, {"StereoMode", "left-right"}},
         header + equi + lr + footer},
        {"180 mono",
         {{"ProjectionType", "half_equirectangular"}, {"StereoMode", "mono"}},
         header + half + "<GSpherical:StereoMode>mono</GSpherical:StereoMode>" + footer},
        {"no stereo key",
         {{"ProjectionType", "equirectangular"}},
         header + equi + "<GSpherical:StereoMode>mono</GSpherical:StereoMode>" + footer},
        {"rectangular", {{"ProjectionType", "rectangular"}}, ""},
        {"no projection", {{"StereoMode", "top-bottom"}}, ""},
        {"crop", cropKeys("3840", "7680", "1920"), header + equi + lr + crop + footer},
        {"crop wider than the panorama", cropKeys("4000", "3840", "0"), "",
         "Error with crop params: cropped area dimensions are invalid: width = 4000 height = 1920"},
        {"crop offset past the panorama", cropKeys("3000", "3840", "1000"), "",
         "Error with crop params: cropped area offsets are invalid: left = 1000 top = 0 left+cropped width: "
         "4000top+cropped height: 1920"},
        {"crop key 0 drops the crop", cropKeys("3840", "0", "1920"), header + equi + lr + footer},
    };
    for (const Case& c : cases) {
        tarsin::Utils utils;
        const std::string logged =
            test_support::logOf([&] { EXPECT_EQ(utils.generateSphericalXml(c.options), c.expected) << c.what; }, 0);
        // The log must hold exactly the message plus a newline, or nothing at all.
        EXPECT_EQ(logged, c.message.empty() ? c.message : c.message + "\n") << c.what;
    }

    tarsin::Utils utils;
    // Projection code 1 with stereo code 2 must give rectangular with top-bottom.
    const std::string rectangular = utils.generateSphericalXmlFromCodes(1, std::nullopt, 2);
    EXPECT_NE(rectangular.find("<GSpherical:ProjectionType>rectangular</GSpherical:ProjectionType>"
                               "<GSpherical:StereoMode>top-bottom</GSpherical:StereoMode>"),
              std::string::npos);
    EXPECT_EQ(test_support::logOf(
                  [&] {
                      // In the six crop values, the third (0) and fourth (10) are reported as the
                      // full panorama's width and height, so this crop is rejected and no document
                      // results.
                      EXPECT_EQ(utils.generateSphericalXmlFromCodes(2, std::array<int, 6>{10, 10, 0, 10, 0, 0}, 0), "");
                  },
                  0),
              "Error with crop params: full pano dimensions are invalid: width = 0 height = 10\n");

    const std::string fb = utils.generateFbSphericalXml(90);
    EXPECT_NE(fb.find("xmlns:FBSpherical=\"http://ns.facebook.com/videos/1.0/spherical/\">"
                      "<FBSpherical:Spherical>true</FBSpherical:Spherical>"),
              std::string::npos);
    const std::string ending =
        "<FBSpherical:InitialVerticalFOVDegrees>90</FBSpherical:InitialVerticalFOVDegrees></rdf:SphericalVideo>";
    // Guards the substr below against a document shorter than its expected ending.
    ASSERT_GT(fb.size(), ending.size());
    EXPECT_EQ(fb.substr(fb.size() - ending.size()), ending);
}

TEST(SphericalXml, ReadingDocuments)
{
    tarsin::Utils utils;
    // Round trip: every element of a generated document comes back keyed by its name without the
    // namespace prefix.
    const std::string document =
        utils.generateSphericalXml({{"ProjectionType", "equirectangular"}, {"StereoMode", "top-bottom"}});
    tarsin::Utils reader;
    const auto tags = reader.parseSphericalXml(document);
    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"Spherical", "true"},
                                                        {"Stitched", "true"},
                                                        {"StitchingSoftware", "Tarsin Spherical Metadata Tool"},
                                                        {"ProjectionType", "equirectangular"},
                                                        {"StereoMode", "top-bottom"}}));

    struct Case {
        const char* what;
        std::string document;
        std::map<std::string, std::string> tags;
        // Only the given line must appear in the log, not the whole log.
        std::string printed;  // logged (Mini-XML's own message goes to standard error)
    };
    // A wrong root or a malformed document gives no tags. An unknown element is logged but not
    // returned. A name starting "Crop" is accepted as a known tag.
    const Case cases[] = {
        {"root without xmlns:rdf",
         "<rdf:SphericalVideo><GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
         "</rdf:SphericalVideo>",
         {{"ProjectionType", "equirectangular"}},
         "\t\t[v1] ProjectionType = equirectangular\n"},
        {"another root",
         "<x:Other><GSpherical:Spherical>true</GSpherical:Spherical></x:Other>",
         {},
         "\t\tError could not find tag : \"rdf:SphericalVideo\"\n"},
        {"unknown element",
         "<rdf:SphericalVideo><GSpherical:Foo>bar</GSpherical:Foo></rdf:SphericalVideo>",
         {},
         "\t\t[v1] Unknown: Foo = bar\n"},
        {"not well formed", "<rdf:SphericalVideo><a>", {}, "\t\tParser Error on XML. <rdf:SphericalVideo><a>\n"},
        {"cropped names match by their first four letters",
         "<rdf:SphericalVideo><GSpherical:CropX>5</GSpherical:CropX></rdf:SphericalVideo>",
         {{"CropX", "5"}},
         "\t\t[v1] CropX = 5\n"},
    };
    for (const Case& c : cases) {
        tarsin::Utils fresh;
        ::testing::internal::CaptureStderr();
        const std::string logged =
            test_support::logOf([&] { EXPECT_EQ(fresh.parseSphericalXml(c.document), c.tags) << c.what; }, 0);
        ::testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(c.printed), std::string::npos) << c.what << ": " << logged;
    }

    // One object reading several documents reports each with its own tags:
    // nothing carries over from the one before, also not when a document fails.
    tarsin::Utils one;
    const std::string mono = "<rdf:SphericalVideo><G:StereoMode>mono</G:StereoMode></rdf:SphericalVideo>";
    EXPECT_EQ(one.parseSphericalXml(mono), (std::map<std::string, std::string>{{"StereoMode", "mono"}}));
    // The FB reader reports three tags for a generated document with a field of view of 75.
    EXPECT_EQ(one.parseFbSphericalXml(tarsin::Utils().generateFbSphericalXml(75)),
              (std::map<std::string, std::string>{
                  {"Spherical", "true"}, {"InitialVerticalFOVDegrees", "75"}, {"Used360Director", "true"}}));
    ::testing::internal::CaptureStderr();
    // Before each failing document, a good one fills the object. The failing one must still return
    // an empty map.
    for (const char* failing : {"<rdf:SphericalVideo><a>", "<x:Other/>"}) {
        one.parseSphericalXml(mono);
        EXPECT_EQ(one.parseSphericalXml(failing), (std::map<std::string, std::string>{})) << failing;
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(SphericalXml, EachTrackReportsItsOwnDocument)
{
    const auto v1 = [](const std::string& element) {
        // Wraps one element in a V1 root inside a uuid box with the V1 identifier.
        return box("uuid", kV1Uuid + "<rdf:SphericalVideo>" + element + "</rdf:SphericalVideo>");
    };
    // Three video tracks, each with its own V1 document. The third document leaves G:Spherical
    // unclosed.
    const std::string file = ftyp() +
                             box("moov", track("vide", sampleTable(stco({})), v1("<G:StereoMode>mono</G:StereoMode>")) +
                                             track("vide", sampleTable(stco({})),
                                                   v1("<G:ProjectionType>equirectangular</G:ProjectionType>")) +
                                             track("vide", sampleTable(stco({})), v1("<G:Spherical>"))) +
                             box("mdat", "x");
    std::istringstream in(file);
    auto root = loadFile(in);
    ASSERT_NE(root, nullptr);
    tarsin::Utils utils;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Standard output and standard error are captured and discarded; only the returned result is
    // checked.
    const auto parsed = utils.parseSpatialMedia(*root, in);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(parsed, nullptr);
    using Tags = std::map<std::string, std::string>;
    // Tracks are keyed "Track N" in file order. The malformed third document gives an empty map,
    // while the other two keep their own tags.
    EXPECT_EQ(parsed->video, (std::map<std::string, Tags>{{"Track 0", {{"StereoMode", "mono"}}},
                                                          {"Track 1", {{"ProjectionType", "equirectangular"}}},
                                                          {"Track 2", {}}}));
}
