#pragma once
// "SA3D": the spatial audio box of a sound sample entry (ambisonics type,
// order, channel ordering, normalisation and channel map).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/Box.h"
#include "media/SpatialMediaMetadata.h"

namespace tarsin {

class SA3DBox : public Box {
public:
    static std::unique_ptr<SA3DBox> load(std::istream& in, int64_t position, int64_t end);
    // Version 0 with `count` channels, every other field 0, no channel map.
    static std::unique_ptr<SA3DBox> create(uint32_t count);
    // The full box for `count` channels of `audio`: its type, order, ordering,
    // normalisation and one channel-map entry per channel (players refuse a
    // box without the map).
    static std::unique_ptr<SA3DBox> create(uint32_t count, const SpatialAudioMetadata& audio);

    bool save(std::istream& in, std::ostream& out, int64_t delta, int indent) override;
    void report() const;
    std::string describe() const;
    // Each entry in decimal followed by ", ".
    std::string channelMapText() const;

    uint8_t version = 0;
    uint8_t ambisonicType = 0;
    uint32_t ambisonicOrder = 0;
    uint8_t channelOrdering = 0;
    uint8_t normalization = 0;
    uint32_t numChannels = 0;
    std::vector<uint32_t> channelMap;
    std::map<std::string, int> ambisonicTypes;
    std::map<std::string, int> channelOrderings;
    std::map<std::string, int> normalizations;

private:
    bool m_loaded = false;  // loaded boxes are written back byte for byte
};

}  // namespace tarsin
