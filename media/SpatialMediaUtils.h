#pragma once
// `Utils`: builds the spherical XML documents, reports the spherical metadata a
// box tree carries, and inserts the metadata boxes into a tree and a new file.
// One object serves one injection or one report.

#include <array>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "media/Mpeg4Container.h"
#include "media/SA3DBox.h"
#include "media/SpatialMediaMetadata.h"

namespace tarsin {

using SpatialMediaOptions = std::map<std::string, std::string>;

// What a report walk found: per track ("Track 0", ...) the tags of its XML
// documents, the last SA3D box, and the channel count of the last sample
// description looked at.
struct ParsedMetadata {
    virtual ~ParsedMetadata() = default;
    int32_t numAudioChannels = 0;
    std::map<std::string, std::map<std::string, std::string>> video;
    std::unique_ptr<SA3DBox> audio;
};

// Opens `path` into `in` (at its end, as the loader wants it), logs `heading`
// (one line; none when empty) and loads the box tree. Null, with the message, when the file does not open
// or load.
std::unique_ptr<Mpeg4Container> openMpeg4(std::ifstream& in, const std::string& path, const std::string& heading);

// Channel count of the sound sample description in `stsd`, -1 when unknown.
int get_num_audio_channels(const Box& stsd, std::istream& in);

class Utils {
public:
    virtual ~Utils() = default;

    // The V1 document for "ProjectionType", "StereoMode" and the six crop keys;
    // empty for "rectangular", a missing projection or invalid crop values.
    std::string generateSphericalXml(SpatialMediaOptions options);
    // Crop values: cropped width, cropped height, full-pano width, full-pano
    // height, left, top. Projection 0 equirectangular, 1 half, 2 rectangular.
    std::string generateSphericalXmlFromCodes(int stereo, const std::optional<std::array<int, 6>>& crop,
                                              int projection);
    std::string generateFbSphericalXml(int degrees);

    // The known tags of one document (empty when it does not parse or lacks
    // rdf:SphericalVideo); `parsedTags` keeps them until the next document.
    std::map<std::string, std::string> parseSphericalXml(const std::string& document);
    std::map<std::string, std::string> parseFbSphericalXml(const std::string& document);
    // Prints the report of `root`; null when it has no moov box.
    std::unique_ptr<ParsedMetadata> parseSpatialMedia(Mpeg4Container& root, std::istream& in);

    // Copies `inputPath` to `outputPath` with the boxes of `record` inserted.
    // False when nothing usable was written (a file that was at the output
    // path before then stays as it was) or a requested box could not be
    // inserted (the output lacks that box). The input file is never written.
    bool injectMetadata(const std::string& inputPath, const std::string& outputPath,
                        const SpatialMediaMetadata& record);
    bool injectMpeg4(const std::string& inputPath, const std::string& outputPath, const SpatialMediaMetadata& record);
    bool injectSphericalV1(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record);
    bool injectStereo(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record);
    bool injectSphericalV2(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record);
    bool injectSpatialAudio(Mpeg4Container& root, std::istream& in, const SpatialMediaMetadata& record);
    int countAudioTracks(Mpeg4Container& root, std::istream& in);

    static int getAacNumChannels(const Box& box, std::istream& in);
    static int getSampleDescriptionNumChannels(const Box& entry, std::istream& in);
    static std::unique_ptr<Box> createSphericalV1Box(const std::string& document);
    static std::unique_ptr<Box> createFbSphericalBox(const std::string& document);

    bool examine(const std::string& path);
    bool examineMpeg4(const std::string& path);

    std::string sphericalXml;
    std::string fbXml;
    std::map<std::string, std::string> parsedTags;

private:
    std::map<std::string, std::string> parseXml(const std::string& document, const char* const* known, int knownCount);
};

}  // namespace tarsin
