/*
 * Reads, builds, writes and prints the SA3D spatial-audio box. load parses the stored fields and
 * channel map and marks the box as loaded, so save later copies its payload from the input instead
 * of rewriting the fields. The create overloads build a new box whose fields save writes one by
 * one, in the same order load reads them. report and describe turn the numeric codes back into
 * names through three name maps that each box gets from setPublishedNames.
 */
#include "media/SA3DBox.h"

#include <glog/logging.h>

#include "media/SphericalBoxReader.h"

namespace tarsin {

namespace {

// The name that goes with `code`; a code without a name prints as its number.
std::string codeName(const std::map<std::string, int>& names, int code)
{
    // The maps are keyed by name, so a code is found by scanning the values. Example:
    // ambisonicType 0 gives "periphonic", while 3 has no name and gives "3".
    for (const auto& [name, value] : names)
        if (value == code)
            return name;
    return std::to_string(code);
}

// The code that goes with `name`; 0xff, which no published code uses, when none does.
uint8_t codeOf(const std::map<std::string, int>& names, const std::string& name)
{
    const auto found = names.find(name);
    return found == names.end() ? 0xff : static_cast<uint8_t>(found->second);
}

// The names of the published codes: periphonic, ACN and SN3D are all 0.
void setPublishedNames(SA3DBox& box)
{
    // Each box gets its own maps. A box made by create(count) alone never gets them, so its codes
    // print as plain numbers.
    box.ambisonicTypes = {{"periphonic", 0}};
    box.channelOrderings = {{"ACN", 0}};
    box.normalizations = {{"SN3D", 0}};
}

}  // namespace

std::unique_ptr<SA3DBox> SA3DBox::load(std::istream& in, int64_t position, int64_t end)
{
    auto box = std::make_unique<SA3DBox>();
    // When the header cannot be read, the result is null and nothing else is parsed.
    if (!loadTypedHeader(in, position, end, "SA3D", *box))
        return nullptr;
    // A loaded box is later written by copying its stored payload, so bytes that these fields do
    // not cover are kept.
    box->m_loaded = true;
    setPublishedNames(*box);
    // The cursor is limited to the content range, contentStart to contentStart + contentSize.
    BoundedCursor cursor(in, box->contentStart(), box->contentStart() + box->contentSize);
    box->version = cursor.u8();
    box->ambisonicType = cursor.u8();
    box->ambisonicOrder = cursor.u32();
    box->channelOrdering = cursor.u8();
    box->normalization = cursor.u8();
    box->numChannels = cursor.u32();
    // The stored count may claim more entries than the box holds.
    for (uint32_t i = 0; i < box->numChannels && cursor.ok(); ++i) {
        const uint32_t entry = cursor.u32();
        // Only entries that were read in full are kept. Example: numChannels 4 with 8 bytes of map
        // after the 12 fixed bytes yields two entries.
        if (cursor.ok())
            box->channelMap.push_back(entry);
    }
    return box;
}

std::unique_ptr<SA3DBox> SA3DBox::create(uint32_t count)
{
    auto box = std::make_unique<SA3DBox>();
    box->setName("SA3D");
    // The 8-byte header holds a 32-bit size and the type. The 12 content bytes are version 1, type
    // 1, order 4, ordering 1, normalisation 1 and channel count 4.
    box->headerSize = 8;
    box->numChannels = count;
    box->contentSize = 12;
    return box;
}

std::unique_ptr<SA3DBox> SA3DBox::create(uint32_t count, const SpatialAudioMetadata& audio)
{
    auto box = create(count);
    setPublishedNames(*box);
    box->ambisonicType = codeOf(box->ambisonicTypes, audio.ambisonicTypeName);
    box->ambisonicOrder = static_cast<uint32_t>(audio.ambisonicOrder);
    box->channelOrdering = codeOf(box->channelOrderings, audio.channelOrderingName);
    box->normalization = codeOf(box->normalizations, audio.normalizationName);
    for (uint32_t i = 0; i < count; ++i)
        box->channelMap.push_back(i < audio.channelMap.size() ? static_cast<uint32_t>(audio.channelMap[i]) : i);
    // Each entry adds 4 bytes. Example: 4 channels give 12 + 16 = 28.
    box->contentSize = 12 + 4 * static_cast<int64_t>(count);
    return box;
}

bool SA3DBox::save(std::istream& in, std::ostream& out, int64_t delta, int indent)
{
    if (!startSave(out, "SA3DBox::save", indent))
        return false;
    if (m_loaded)
        return writePayload(in, out, delta);
    writeUint8(out, version);
    writeUint8(out, ambisonicType);
    writeUint32(out, ambisonicOrder);
    writeUint8(out, channelOrdering);
    writeUint8(out, normalization);
    writeUint32(out, numChannels);
    for (uint32_t entry : channelMap)
        writeUint32(out, entry);
    // The result is the stream's state after the last write.
    return static_cast<bool>(out);
}

std::string SA3DBox::channelMapText() const
{
    std::string text;
    // Example: {0,1,2,3} gives "0, 1, 2, 3, ", trailing separator included.
    for (uint32_t entry : channelMap)
        text += std::to_string(entry) + ", ";
    return text;
}

void SA3DBox::report() const
{
    LOG(INFO) << "\t\tAmbisonic Type: " << codeName(ambisonicTypes, ambisonicType);
    LOG(INFO) << "\t\tAmbisonic Order: " << ambisonicOrder;
    LOG(INFO) << "\t\tAmbisonic Channel Ordering: " << codeName(channelOrderings, channelOrdering);
    LOG(INFO) << "\t\tAmbisonic Normalization: " << codeName(normalizations, normalization);
    LOG(INFO) << "\t\tNumber of Channels: " << numChannels;
    LOG(INFO) << "\t\tChannel Map: " << channelMapText();
}

std::string SA3DBox::describe() const
{
    // Example for the default audio: "periphonic, ACN, SN3D, Order 1, 4, Channel(s), Channel Map:
    // 0, 1, 2, 3, ".
    return codeName(ambisonicTypes, ambisonicType) + ", " + codeName(channelOrderings, channelOrdering) + ", " +
           codeName(normalizations, normalization) + ", Order " + std::to_string(ambisonicOrder) + ", " +
           std::to_string(numChannels) + ", Channel(s), Channel Map: " + channelMapText();
}

}  // namespace tarsin
