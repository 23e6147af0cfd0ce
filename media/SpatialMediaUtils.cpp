/*
 * Builds the spherical-video XML documents, reads spatial metadata out of a loaded MP4 box tree,
 * and injects new boxes into that tree. injectMetadata checks the paths and the input file.
 * injectMpeg4 then loads the tree, runs the V1, stereo, V2 and spatial-audio insertions in that
 * order on the same tree, logs the result through parseSpatialMedia, and saves it through a
 * replacement file. The generate methods also keep their result in the sphericalXml and fbXml
 * members, and parseXml keeps its last map in parsedTags. Box payloads are read from the input
 * stream passed to each method, so that stream stays open until saving ends.
 */
#include "media/SpatialMediaUtils.h"

#include <mxml.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glog/logging.h>

#include "base/atomic_file.h"
#include "base/string_utils.h"
#include "media/SphericalBoxReader.h"
#include "media/st3dBox.h"
#include "media/sv3dBox.h"

namespace tarsin {

namespace {

// These are the values of the generated xmlns attributes. parseXml first looks for a root whose
// xmlns:rdf equals kRdfNamespace.
const char kRdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char kGSphericalNamespace[] = "http://ns.google.com/videos/1.0/spherical/";
const char kFbSphericalNamespace[] = "http://ns.facebook.com/videos/1.0/spherical/";

// The first 16 payload bytes of a "uuid" box are compared with these two arrays to tell a V1
// document from an FBSpherical one. The XML document follows those bytes.
const uint8_t kSphericalV1Uuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                      0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};
const uint8_t kFbSphericalUuid[16] = {0xae, 0x24, 0xb2, 0x4d, 0x3c, 0x8f, 0x4f, 0x18,
                                      0x8a, 0x7b, 0xe0, 0x09, 0xc1, 0x38, 0x35, 0xc1};

// Each generated V1 document is this header, then the projection contents, the stereo element, an
// optional crop, and kFooter.
const std::string kV1Header = std::string("<?xml version=\"1.0\"?><rdf:SphericalVideo\nxmlns:rdf=\"") + kRdfNamespace +
                              "\"\nxmlns:GSpherical=\"" + kGSphericalNamespace + "\">";
const std::string kFbHeader = std::string("<?xml version=\"1.0\"?><rdf:SphericalVideo\nxmlns:rdf=\"") + kRdfNamespace +
                              "\"\nxmlns:FBSpherical=\"" + kFbSphericalNamespace + "\">";
const char kEquiContents[] =
    "<GSpherical:Spherical>true</GSpherical:Spherical><GSpherical:Stitched>true</GSpherical:Stitched>"
    "<GSpherical:StitchingSoftware>Tarsin Spherical Metadata Tool</GSpherical:StitchingSoftware>"
    "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>";
const char kHalfEquiContents[] =
    "<GSpherical:Spherical>true</GSpherical:Spherical><GSpherical:Stitched>true</GSpherical:Stitched>"
    "<GSpherical:StitchingSoftware>Tarsin Spherical Metadata Tool</GSpherical:StitchingSoftware>"
    "<GSpherical:ProjectionType>half_equirectangular</GSpherical:ProjectionType>";
// The rectangular contents carry no Spherical or Stitched elements, only the software and
// projection type.
const char kRectangularContents[] =
    "<GSpherical:StitchingSoftware>Tarsin Spherical Metadata Tool</GSpherical:StitchingSoftware>"
    "<GSpherical:ProjectionType>rectangular</GSpherical:ProjectionType>";
const char kStereoTopBottom[] = "<GSpherical:StereoMode>top-bottom</GSpherical:StereoMode>";
const char kStereoLeftRight[] = "<GSpherical:StereoMode>left-right</GSpherical:StereoMode>";
const char kStereoMono[] = "<GSpherical:StereoMode>mono</GSpherical:StereoMode>";
// The six %d slots follow the array order that cropFits and formatCrop use.
const char kCropTemplate[] =
    "<GSpherical:CroppedAreaImageWidthPixels>%d</GSpherical:CroppedAreaImageWidthPixels>"
    "<GSpherical:CroppedAreaImageHeightPixels>%d</GSpherical:CroppedAreaImageHeightPixels>"
    "<GSpherical:FullPanoWidthPixels>%d</GSpherical:FullPanoWidthPixels>"
    "<GSpherical:FullPanoHeightPixels>%d</GSpherical:FullPanoHeightPixels>"
    "<GSpherical:CroppedAreaLeftPixels>%d</GSpherical:CroppedAreaLeftPixels>"
    "<GSpherical:CroppedAreaTopPixels>%d</GSpherical:CroppedAreaTopPixels>";
const char kFooter[] = "</rdf:SphericalVideo>";
const char kFbContents[] =
    "<FBSpherical:Spherical>true</FBSpherical:Spherical>"
    "<FBSpherical:Used360Director>true</FBSpherical:Used360Director>";
const char kFbFovTemplate[] = "<FBSpherical:InitialVerticalFOVDegrees>%d</FBSpherical:InitialVerticalFOVDegrees>";

// parseXml matches a tag against these names by its first four characters only.
const char* const kSphericalTags[] = {"Spherical",
                                      "Stitched",
                                      "StitchingSoftware",
                                      "ProjectionType",
                                      "SourceCount",
                                      "StereoMode",
                                      "InitialViewHeadingDegrees",
                                      "InitialViewPitchDegrees",
                                      "InitialViewRollDegrees",
                                      "Timestamp",
                                      "CroppedAreaImageWidthPixels",
                                      "CroppedAreaImageHeightPixels",
                                      "FullPanoWidthPixels",
                                      "FullPanoHeightPixels",
                                      "CroppedAreaLeftPixels",
                                      "CroppedAreaTopPixels"};
const char* const kFbSphericalTags[] = {"Spherical", "InitialVerticalFOVDegrees", "Used360Director"};

std::string formatCrop(const std::array<int, 6>& c)
{
    std::vector<char> text(sizeof kCropTemplate + 30);
    std::snprintf(text.data(), text.size(), kCropTemplate, c[0], c[1], c[2], c[3], c[4], c[5]);
    return text.data();
}

// Crop values: cropped width, cropped height, full-pano width, full-pano
// height, left, top. The cropped area must have a size and lie inside the full
// panorama; false, with the message (no line end), when it does not. Sums are
// taken in 64 bits so that large values cannot wrap into range.
bool cropFits(const std::array<int, 6>& c)
{
    // Widening before adding keeps w + l and h + t exact for any int input.
    const int64_t w = c[0], h = c[1], fw = c[2], fh = c[3], l = c[4], t = c[5];
    // Example: width 0, or a full-pano width of 1000 under a cropped width of 1200, fails here.
    if (w < 1 || h < 1 || fw < w || fh < h) {
        LOG(WARNING) << "Error with crop params: cropped area dimensions are "
                     << "invalid: width = " << w << " height = " << h;
        return false;
    }
    // Example: w 1000, l 1200 and fw 2000 give w + l = 2200 > 2000, which fails.
    if (l < 0 || t < 0 || fw < w + l || fh < h + t) {
        LOG(WARNING) << "Error with crop params: cropped area offsets are "
                     << "invalid: left = " << l << " top = " << t << " left+cropped width: " << (w + l)
                     << "top+cropped height: " << (h + t);
        return false;
    }
    return true;
}

Container* asContainer(Box* box)
{
    // Checking the type first limits dynamic_cast to boxes tagged as containers. A null box gives
    // null.
    return box && box->type() == Box::kContainer ? dynamic_cast<Container*>(box) : nullptr;
}
const Container* asContainer(const Box* box)
{
    return box && box->type() == Box::kContainer ? dynamic_cast<const Container*>(box) : nullptr;
}

// Children of `box` named `type`, in order (none when `box` is a leaf).
std::vector<Box*> childrenNamed(Box* box, const char* type)
{
    std::vector<Box*> found;
    // A leaf or null box yields an empty list, so the nested loops in the callers simply do
    // nothing.
    if (Container* container = asContainer(box))
        for (auto& child : container->children)
            if (child->isNamed(type))
                found.push_back(child.get());
    return found;
}

// The handler type of an "hdlr" box: four bytes after version/flags and pre-defined.
std::string handlerType(const Box& hdlr, std::istream& in)
{
    char type[4];
    // When the read fails, the empty string matches no handler such as "vide" or "soun".
    if (!hdlr.readPayload(in, 8, type, 4))
        return std::string();
    return std::string(type, 4);
}

// The first "mdia" of `trak` whose "hdlr" names `handler`, or null.
Box* mediaOfType(Box* trak, std::istream& in, const char* handler)
{
    // Boxes are searched in child order, so with several mdia boxes the first matching one wins.
    for (Box* mdia : childrenNamed(trak, "mdia"))
        for (Box* hdlr : childrenNamed(mdia, "hdlr"))
            if (handlerType(*hdlr, in) == handler)
                return mdia;
    return nullptr;
}

// Every child of every stsd under mdia/minf/stbl.
std::vector<std::pair<Box*, Box*>> sampleEntries(Box* mdia)
{
    // Each entry is paired with its stsd, because channel counting works on the stsd rather than
    // on the entry.
    std::vector<std::pair<Box*, Box*>> entries;  // (stsd, entry)
    for (Box* minf : childrenNamed(mdia, "minf"))
        for (Box* stbl : childrenNamed(minf, "stbl"))
            for (Box* stsd : childrenNamed(stbl, "stsd"))
                if (Container* list = asContainer(stsd))
                    for (auto& entry : list->children)
                        entries.emplace_back(stsd, entry.get());
    return entries;
}

bool uuidIs(const Box& box, std::istream& in, const uint8_t uuid[16])
{
    uint8_t bytes[16];
    // The name is checked first, so payloads of other box types are never read. A payload shorter
    // than 16 bytes fails the read.
    return box.isNamed("uuid") && box.readPayload(in, 0, bytes, 16) && std::memcmp(bytes, uuid, 16) == 0;
}

// The document after the UUID of a "uuid" box.
std::string uuidDocument(const Box& box, std::istream& in)
{
    // Content of 16 bytes or less gives an empty string without any read.
    std::string text(static_cast<size_t>(std::max<int64_t>(box.contentSize - 16, 0)), '\0');
    if (!text.empty() && !box.readPayload(in, 16, text.data(), static_cast<int64_t>(text.size())))
        return std::string();
    return text;
}

std::unique_ptr<Box> createUuidBox(const uint8_t uuid[16], const std::string& document)
{
    auto box = std::make_unique<Box>();
    box->setName("uuid");
    box->headerSize = 8;
    std::vector<uint8_t> bytes(uuid, uuid + 16);
    bytes.insert(bytes.end(), document.begin(), document.end());
    box->setContents(std::move(bytes));
    return box;
}

bool hasSupportedExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    // At most four characters from the dot are compared, case-sensitively. Example: "clip.mp4" and
    // "clip.MP4" pass, "clip.Mov" does not.
    const std::string extension = path.substr(dot, 4);
    return extension == ".mp4" || extension == ".mov" || extension == ".MP4";
}

void reportMissing(const std::string& path)
{
    LOG(WARNING) << "Error \"" << path << "\" does not exist or do not have permission.";
}

// The checks before a file is handled: it can be opened ("Processing: " is
// then printed) and its extension is one we read. False, with the message, otherwise.
bool acceptInput(const std::string& path)
{
    // A temporary stream is opened and closed only to test that the file can be read.
    if (!std::ifstream(path, std::ios::binary)) {
        reportMissing(path);
        return false;
    }
    LOG(INFO) << "Processing: " << path;
    if (!hasSupportedExtension(path)) {
        LOG(WARNING) << "Unknown file type";
        return false;
    }
    return true;
}

// Reads one MPEG-4 descriptor length (1 to 4 bytes of 7 bits each).
uint32_t readDescriptorLength(BoundedCursor& cursor)
{
    // Each byte adds 7 bits, and a clear top bit ends the value. Example: 0x81 0x10 gives (1 << 7)
    // | 0x10 = 144, and 0x80 0x80 0x80 0x22 gives 34.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = cursor.u8();
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

}  // namespace

std::unique_ptr<Mpeg4Container> openMpeg4(std::ifstream& in, const std::string& path, const std::string& heading)
{
    // Opening fails the same way for a missing file and for one without read permission, hence the
    // shared message.
    in.open(path, std::ios::binary | std::ios::ate);
    if (!in) {
        reportMissing(path);
        return nullptr;
    }
    if (!heading.empty())
        LOG(INFO) << heading;
    std::unique_ptr<Mpeg4Container> root = Mpeg4Container::load(in);
    if (!root)
        LOG(WARNING) << "Error, file could not be opened.";
    return root;
}

int get_num_audio_channels(const Box& stsd, std::istream& in)
{
    // The result is -1 for a box that is not stsd, for a leaf, or for an stsd with no audio entry.
    if (!stsd.isNamed("stsd")) {
        LOG(WARNING) << "get_num_audio_channels should be given a STSD box";
        return -1;
    }
    const Container* list = asContainer(&stsd);
    if (!list)
        return -1;
    // The first audio entry decides. mp4a is tested before the generic sound-entry check, so AAC
    // entries are read through their esds.
    for (const auto& child : list->children) {
        if (child->isNamed("mp4a"))
            return Utils::getAacNumChannels(*child, in);
        if (isSoundSampleEntry(child->name))
            return Utils::getSampleDescriptionNumChannels(*child, in);
    }
    return -1;
}

int Utils::getAacNumChannels(const Box& box, std::istream& in)
{
    // A "wave" box is accepted too, because an mp4a may hold its esds inside a "wave" child, which
    // this method recurses into.
    if (!box.isNamed("mp4a") && !box.isNamed("wave"))
        return -1;
    const Container* container = asContainer(&box);
    if (!container)
        return 0;
    // This stays 0 when no esds is found. With several esds boxes, the last one decides.
    int channels = 0;
    for (const auto& child : container->children) {
        if (child->isNamed("wave"))
            return getAacNumChannels(*child, in);
        if (!child->isNamed("esds"))
            continue;
        BoundedCursor cursor(in, child->contentStart(), child->contentStart() + child->contentSize);
        // The 4 bytes skipped are the esds version and flags. Tag 3 is the MPEG-4 ES descriptor.
        cursor.skip(4);
        if (cursor.u8() != 3 || !cursor.ok()) {
            LOG(WARNING) << "Error: failed to read elementary stream descriptor.";
            return -1;
        }
        // Descriptor lengths are read only to step past them.
        readDescriptorLength(cursor);
        // These 3 bytes are the ES_ID and the flags byte. Tag 4, the decoder config descriptor,
        // must follow.
        cursor.skip(3);
        if (cursor.u8() != 4 || !cursor.ok()) {
            LOG(WARNING) << "Error: failed to read decoder config. descriptor.";
            return -1;
        }
        readDescriptorLength(cursor);
        // These 13 bytes are object type 1, stream type 1, buffer size 3, max bitrate 4 and avg
        // bitrate 4. Tag 5, the decoder-specific config, must follow.
        cursor.skip(13);
        if (cursor.u8() != 5 || !cursor.ok()) {
            LOG(WARNING) << "Error: failed to read MP4 audio decoder specific config.";
            return -1;
        }
        readDescriptorLength(cursor);
        // The first two bytes of the AAC AudioSpecificConfig: 5 bits of object type, 4 of
        // frequency index, then 4 of channel configuration.
        const uint16_t word = cursor.u16();
        if (!cursor.ok()) {
            LOG(WARNING) << "Error: failed to read MP4 audio decoder specific config.";
            return -1;
        }
        // The mask selects the frequency-index bits (bits 7 to 10). Only index 0 is refused.
        if ((word & 0x780) == 0) {
            LOG(WARNING) << "Error: Greater than 48khz audio is currently not supported.";
            return -1;
        }
        // Example: word 0x1210 has frequency bits 0x200, which pass, and (0x1210 >> 3) & 0xf = 2
        // channels.
        channels = (word >> 3) & 0xf;
    }
    return channels;
}

int Utils::getSampleDescriptionNumChannels(const Box& entry, std::istream& in)
{
    BoundedCursor cursor(in, entry.contentStart(), entry.contentStart() + entry.contentSize);
    // These 8 bytes are the six reserved bytes and the data-reference index of a sample entry.
    cursor.skip(8);
    const uint16_t version = cursor.u16();
    cursor.skip(2 + 4);  // revision level, vendor
    int channels = -1;
    // Versions 0 and 1 store a 16-bit channel count right after the vendor field.
    if (version == 0 || version == 1) {
        channels = cursor.u16();
    } else if (version == 2) {
        // Version 2 puts 24 bytes of other fields before its 32-bit channel count.
        cursor.skip(4 * 2 + 2 * 4 + 8);
        channels = static_cast<int>(cursor.u32());
    } else {
        LOG(WARNING) << "Unsupported version for " << entry.typeText() << " box";
        return -1;
    }
    // A short read gives -1 instead of a partial value.
    return cursor.ok() ? channels : -1;
}

std::unique_ptr<Box> Utils::createSphericalV1Box(const std::string& document)
{
    return createUuidBox(kSphericalV1Uuid, document);
}

std::unique_ptr<Box> Utils::createFbSphericalBox(const std::string& document)
{
    return createUuidBox(kFbSphericalUuid, document);
}

std::string Utils::generateSphericalXml(SpatialMediaOptions options)
{
    const std::string stereoMode = options["StereoMode"];
    const char* stereo = stereoMode == "top-bottom"   ? kStereoTopBottom
                         : stereoMode == "left-right" ? kStereoLeftRight
                                                      : kStereoMono;
    const std::array<int, 6> crop = {
        atoiClamped(options["CroppedAreaImageWidthPixels"]), atoiClamped(options["CroppedAreaImageHeightPixels"]),
        atoiClamped(options["FullPanoWidthPixels"]),         atoiClamped(options["FullPanoHeightPixels"]),
        atoiClamped(options["CroppedAreaLeftPixels"]),       atoiClamped(options["CroppedAreaTopPixels"])};
    std::string cropText;
    // Crop values that are not all given are left out without a message.
    if (crop[2] > 0 && crop[3] > 0 && crop[0] > 0 && crop[1] > 0) {
        if (!cropFits(crop))
            return std::string();
        cropText = formatCrop(crop);
    }
    const std::string projection = options["ProjectionType"];
    // "rectangular" stores and returns an empty document, which callers treat as no V1 box.
    if (projection == "rectangular")
        sphericalXml.clear();
    else if (projection == "half_equirectangular")
        sphericalXml = kV1Header + kHalfEquiContents + stereo + cropText + kFooter;
    else if (projection == "equirectangular")
        sphericalXml = kV1Header + kEquiContents + stereo + cropText + kFooter;
    return sphericalXml;
}

std::string Utils::generateSphericalXmlFromCodes(int stereo, const std::optional<std::array<int, 6>>& crop,
                                                 int projection)
{
    const char* stereoText = stereo == 1 ? kStereoTopBottom : stereo == 2 ? kStereoLeftRight : kStereoMono;
    std::string cropText;
    if (crop) {
        const std::array<int, 6>& c = *crop;
        // The full-pano sizes get their own message here, because this path takes a crop even when
        // its sizes are zero.
        if (c[2] < 1 || c[3] < 1) {
            LOG(WARNING) << "Error with crop params: full pano dimensions are "
                         << "invalid: width = " << c[2] << " height = " << c[3];
            return std::string();
        }
        if (!cropFits(c))
            return std::string();
        cropText = formatCrop(c);
    }
    // Code 2 gives rectangular, 1 gives half-equirectangular, and any other code gives
    // equirectangular. Rectangular still gets a V1 document here.
    const char* contents = projection == 2 ? kRectangularContents : projection == 1 ? kHalfEquiContents : kEquiContents;
    sphericalXml = kV1Header + contents + stereoText + cropText + kFooter;
    return sphericalXml;
}

std::string Utils::generateFbSphericalXml(int degrees)
{
    std::vector<char> fov(sizeof kFbFovTemplate + 10);
    std::snprintf(fov.data(), fov.size(), kFbFovTemplate, degrees);
    // The result is also kept in fbXml.
    fbXml = kFbHeader + kFbContents + fov.data() + kFooter;
    return fbXml;
}

std::map<std::string, std::string> Utils::parseXml(const std::string& document, const char* const* known,
                                                   int knownCount)
{
    // Loaded below a node of our own, so that a search from it also sees the
    // document's first element (a search never matches the node it starts at).
    // Every document reports its own tags: a map kept across documents would
    // give a track the tags of the tracks before it.
    parsedTags.clear();
    mxml_node_t* tree = mxmlNewElement(MXML_NO_PARENT, "document");
    // With MXML_OPAQUE_CALLBACK, an element's text loads as one opaque node, spaces included, so
    // values are read as written.
    if (!mxmlLoadString(tree, document.c_str(), MXML_OPAQUE_CALLBACK)) {
        LOG(WARNING) << "\t\tParser Error on XML. " << document;
        mxmlDelete(tree);
        return parsedTags;
    }
    // A root carrying the expected rdf namespace is preferred. Otherwise any rdf:SphericalVideo is
    // accepted and given that namespace attribute.
    mxml_node_t* root = mxmlFindElement(tree, tree, "rdf:SphericalVideo", "xmlns:rdf", kRdfNamespace, MXML_DESCEND);
    if (!root) {
        root = mxmlFindElement(tree, tree, "rdf:SphericalVideo", nullptr, nullptr, MXML_DESCEND);
        if (root)
            mxmlElementSetAttr(root, "xmlns:rdf", kRdfNamespace);
    }
    if (!root) {
        LOG(WARNING) << "\t\tError could not find tag : \"rdf:SphericalVideo\"";
        mxmlDelete(tree);
        return parsedTags;
    }
    // Only the root's direct children are reported. Nested elements are not visited.
    for (mxml_node_t* node = mxmlGetFirstChild(root); node; node = mxmlGetNextSibling(node)) {
        if (mxmlGetType(node) != MXML_ELEMENT)
            continue;
        const std::string name = mxmlGetElement(node) ? mxmlGetElement(node) : "";
        const size_t colon = name.find(':');
        // Example: "GSpherical:StereoMode" becomes "StereoMode".
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        std::string value;
        mxml_node_t* first = mxmlGetFirstChild(node);
        // Only the first child is used, and only when it is text. An empty element gives "".
        if (first && mxmlGetType(first) == MXML_OPAQUE && mxmlGetOpaque(first))
            value = mxmlGetOpaque(first);
        bool isKnown = false;
        // Example: "Stitch" matches "Stitched" through "Stit". A name shorter than four characters
        // is never known.
        for (int i = 0; i < knownCount && local.size() >= 4; ++i)
            isKnown = isKnown || std::strncmp(local.c_str(), known[i], 4) == 0;
        if (isKnown) {
            LOG(INFO) << "\t\t[v1] " << local << " = " << value;
            // A tag that repeats keeps its last value.
            parsedTags[local] = value;
        } else {
            LOG(INFO) << "\t\t[v1] Unknown: " << local << " = " << value;
        }
    }
    mxmlDelete(tree);
    return parsedTags;
}

std::map<std::string, std::string> Utils::parseSphericalXml(const std::string& document)
{
    return parseXml(document, kSphericalTags, static_cast<int>(std::size(kSphericalTags)));
}

std::map<std::string, std::string> Utils::parseFbSphericalXml(const std::string& document)
{
    return parseXml(document, kFbSphericalTags, static_cast<int>(std::size(kFbSphericalTags)));
}

std::unique_ptr<ParsedMetadata> Utils::parseSpatialMedia(Mpeg4Container& root, std::istream& in)
{
    // A file with no moov box yields null and logs nothing.
    if (!root.moovBox)
        return nullptr;
    auto parsed = std::make_unique<ParsedMetadata>();
    int index = 0;
    for (Box* trak : childrenNamed(root.moovBox, "trak")) {
        const std::string track = "Track " + std::to_string(index++);
        LOG(INFO) << "\t" << track;
        for (auto& child : asContainer(trak)->children) {
            if (child->isNamed("uuid")) {
                // When a track holds both documents, the one listed later replaces the other in
                // video[track].
                if (uuidIs(*child, in, kSphericalV1Uuid))
                    parsed->video[track] = parseSphericalXml(uuidDocument(*child, in));
                else if (uuidIs(*child, in, kFbSphericalUuid))
                    parsed->video[track] = parseFbSphericalXml(uuidDocument(*child, in));
            } else if (child->isNamed("mdia")) {
                for (auto& [stsd, entry] : sampleEntries(child.get())) {
                    if (isSoundSampleEntry(entry->name)) {
                        // This is overwritten for each audio or video entry, so the last entry
                        // seen decides the stored count.
                        parsed->numAudioChannels = get_num_audio_channels(*stsd, in);
                        for (Box* sa3d : childrenNamed(entry, "SA3D")) {
                            const auto& box = static_cast<const SA3DBox&>(*sa3d);
                            box.report();
                            // The box is copied, and only the last SA3D box seen is kept.
                            parsed->audio = std::make_unique<SA3DBox>(box);
                        }
                    } else if (isVideoSampleEntry(entry->name)) {
                        parsed->numAudioChannels = get_num_audio_channels(*stsd, in);
                        if (Container* sample = asContainer(entry))
                            for (auto& box : sample->children) {
                                if (box->isNamed("st3d"))
                                    static_cast<const st3dBox&>(*box).report();
                                else if (box->isNamed("sv3d"))
                                    static_cast<const sv3dBox&>(*box).report();
                            }
                    }
                }
            }
        }
    }
    return parsed;
}

bool Utils::injectSphericalV1(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record)
{
    if (!root.moovBox)
        return false;
    bool ok = true;
    for (Box* trak : childrenNamed(root.moovBox, "trak")) {
        // Old documents are removed from every track, including non-video ones, before the media
        // type is checked.
        Container& track = *asContainer(trak);
        // Replace our own documents; other "uuid" boxes (XMP and the like) stay.
        track.removeIf(
            [&in](const Box& box) { return uuidIs(box, in, kSphericalV1Uuid) || uuidIs(box, in, kFbSphericalUuid); });
        if (!mediaOfType(trak, in, "vide"))
            continue;
        // The add call comes before && so that it runs even after an earlier failure.
        ok = track.add(createSphericalV1Box(record.sphericalXml)) && ok;
        if (!record.fbXml.empty())
            ok = track.add(createFbSphericalBox(record.fbXml)) && ok;
    }
    root.resize();
    return ok;
}

// Appends what `make` returns to every video sample entry of the first video track.
template <typename Make>
static bool addToFirstVideoTrack(Mpeg4Container& root, std::istream& in, Make make)
{
    if (!root.moovBox)
        return false;
    for (Box* trak : childrenNamed(root.moovBox, "trak")) {
        Box* mdia = mediaOfType(trak, in, "vide");
        if (!mdia)
            continue;
        bool ok = true;
        for (auto& [stsd, entry] : sampleEntries(mdia)) {
            Container* sample = asContainer(entry);
            // Only video sample entries that are containers receive a box.
            if (!sample || !isVideoSampleEntry(entry->name))
                continue;
            std::unique_ptr<Box> box = make();
            // A null box marks failure, but the remaining entries still get theirs.
            if (!box)
                ok = false;
            else
                sample->children.push_back(std::move(box));
        }
        root.resize();
        // Only the first track with video media is changed.
        return ok;
    }
    root.resize();
    // A file without a video track adds nothing and counts as success.
    return true;
}

bool Utils::injectStereo(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record)
{
    // Modes other than 1 and 2 add no st3d box. The result is then true only when the file has a
    // moov box.
    if (record.stereoMode != 1 && record.stereoMode != 2)
        return root.moovBox != nullptr;
    return addToFirstVideoTrack(root, in, [&record] { return st3dBox::create(record); });
}

bool Utils::injectSphericalV2(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record)
{
    return addToFirstVideoTrack(root, in, [&record] { return sv3dBox::create(record); });
}

int Utils::countAudioTracks(Mpeg4Container& root, std::istream& in)
{
    int count = 0;
    if (root.moovBox)
        for (Box* trak : childrenNamed(root.moovBox, "trak"))
            for (Box* mdia : childrenNamed(trak, "mdia"))
                for (Box* hdlr : childrenNamed(mdia, "hdlr"))
                    count += handlerType(*hdlr, in) == "soun";
    return count;
}

bool Utils::injectSpatialAudio(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record)
{
    const int tracks = countAudioTracks(root, in);
    // Zero or one sound track is allowed. Two or more stop the insertion before anything changes.
    if (tracks >= 2) {
        LOG(WARNING) << "Error: Expected 1 audio track. Found " << tracks;
        return false;
    }
    if (!root.moovBox || !record.audio)
        return false;
    for (Box* trak : childrenNamed(root.moovBox, "trak")) {
        Box* mdia = mediaOfType(trak, in, "soun");
        if (!mdia)
            continue;
        const SpatialAudioMetadata& audio = *record.audio;
        for (auto& [stsd, entry] : sampleEntries(mdia)) {
            Container* sample = asContainer(entry);
            if (!isSoundSampleEntry(entry->name))
                continue;
            const int found = get_num_audio_channels(*stsd, in);
            // Periphonic ambisonics of order n needs (n + 1)² channels. Example: order 1 needs 4,
            // order 2 needs 9.
            const int expected =
                audio.ambisonicTypeName == "periphonic" ? (audio.ambisonicOrder + 1) * (audio.ambisonicOrder + 1) : -1;
            if (found != expected) {
                LOG(WARNING) << "Error: Found " << found << " audio channel(s). Expected " << expected
                             << " chanel(s) for " << audio.ambisonicTypeName << " ambisonics of order "
                             << audio.ambisonicOrder << ".";
                return false;
            }
            if (!sample)
                return false;
            // The box records the channel count read from the file, which equals the expected
            // count here.
            sample->children.push_back(SA3DBox::create(static_cast<uint32_t>(found), audio));
        }
        root.resize();
        // Only the first sound track is changed. A file with no sound track returns true with
        // nothing added.
        return true;
    }
    return true;
}

bool Utils::injectMetadata(const std::string& inputPath, const std::string& outputPath,
                           const SpatialMediaMetadata& record)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // When the output does not exist yet, equivalent sets the error code and returns false. The
    // string comparison catches identical spellings, and equivalent catches different spellings of
    // one existing file.
    if (inputPath == outputPath || fs::equivalent(inputPath, outputPath, error)) {
        LOG(WARNING) << "Input and output cannot be the same";
        return false;
    }
    // Short-circuit evaluation means nothing is loaded when the input check fails.
    return acceptInput(inputPath) && injectMpeg4(inputPath, outputPath, record);
}

bool Utils::injectMpeg4(const std::string& inputPath, const std::string& outputPath, const SpatialMediaMetadata& record)
{
    std::ifstream in;
    std::unique_ptr<Mpeg4Container> root =
        openMpeg4(in, inputPath, "-------------------- Load Input ------------------");
    if (!root)
        return false;

    // Each insertion is independent: one that fails leaves its box out and
    // the others go on, but the result then reports the failure.
    bool inserted = true;
    if (!record.sphericalXml.empty() && !injectSphericalV1(*root, in, record)) {
        LOG(WARNING) << "Error failed to insert spherical data";
        inserted = false;
    }
    // This is called for every record. injectStereo itself skips modes other than 1 and 2.
    if (!injectStereo(*root, in, record)) {
        LOG(WARNING) << "Error failed to insert stereo data";
        inserted = false;
    }
    if (!record.projection.empty() && !injectSphericalV2(*root, in, record)) {
        LOG(WARNING) << "Error failed to insert spherical data";
        inserted = false;
    }
    if (record.audio && !injectSpatialAudio(*root, in, record)) {
        LOG(WARNING) << "Error failed to insert spatial audio data";
        inserted = false;
    }

    LOG(INFO) << "------------------ Inject Output -----------------";
    LOG(INFO) << "Saved Spatial Media:";
    // The edited tree is logged before saving. The parsed map is not used.
    parseSpatialMedia(*root, in);
    LOG(INFO) << "--------------------------------------------------";

    // The copy is written beside the output path and renamed over it only once
    // it is complete: a failure keeps whatever file was there before.
    ReplacementFile replacement(outputPath);
    if (!replacement.isOpen()) {
        LOG(WARNING) << "Error file: \"" << outputPath << "\" could not create or do not have permission.";
        return false;
    }
    std::vector<char> buffer(1 << 20);
    std::ofstream out;
    // The buffer is set before the file is opened or written. The vector is declared before out,
    // so it outlives the stream that uses it.
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.open(replacement.temporaryPath(), std::ios::binary | std::ios::trunc);
    // The whole tree is written from offset delta 0 at indent 0.
    bool written = out && root->save(in, out, 0, 0);
    out.flush();
    // Flushing first makes write errors held in the buffer show in the stream state before close.
    written = written && static_cast<bool>(out);
    out.close();
    // commit runs only when every earlier step succeeded, so a failed write leaves the old output
    // file in place.
    written = written && !out.fail() && replacement.commit();
    if (!written) {
        LOG(WARNING) << "Error: failed to write \"" << outputPath << "\".";
        return false;
    }
    // A complete write still returns false when any insertion failed.
    return inserted;
}

bool Utils::examine(const std::string& path)
{
    return acceptInput(path) && examineMpeg4(path);
}

bool Utils::examineMpeg4(const std::string& path)
{
    std::ifstream in;
    // The empty heading means no heading line is logged when examining.
    std::unique_ptr<Mpeg4Container> root = openMpeg4(in, path, "");
    if (!root)
        return false;
    LOG(INFO) << "File loaded.";
    parseSpatialMedia(*root, in);
    return true;
}

}  // namespace tarsin
