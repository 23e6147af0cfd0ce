/*
 * Turns caller options into a SpatialMediaMetadata record and passes it, with the two paths, to
 * Utils::injectMetadata, which writes the copy. injectSpatialMediaMetadata takes string options.
 * injectSpatialMediaBatch takes a Parser's numeric codes and stops early when either path is empty
 * or the V1 document could not be built. printSpatialMediaMetadata loads a file and logs what
 * Utils::parseSpatialMedia finds. Parser::setStereo derives the st3d mode from the projection type
 * already set, and defaultAudio supplies the shared audio description a record can point at.
 */
#include "media/SpatialMedia.h"

#include <algorithm>
#include <fstream>
#include <glog/logging.h>
#include <locale>
#include <sstream>

#include "base/string_utils.h"
#include "media/SpatialMediaUtils.h"

namespace tarsin {

namespace {

// Decimal fraction in the C locale, whatever the user's locale; 0 when none.
double toDouble(const std::string& text)
{
    std::istringstream stream(text);
    // Example: "0.25" reads as 0.25 even under a locale that writes decimals with a comma.
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    // Text with no leading number, such as "" or "abc", gives 0.0.
    return stream.fail() ? 0.0 : value;
}

}  // namespace

bool injectSpatialMediaMetadata(const std::string& inputPath, const std::string& outputPath,
                                std::map<std::string, std::string> options)
{
    if (inputPath.empty() || outputPath.empty()) {
        LOG(WARNING) << "Injecting metadata requires both input and output file.";
        return false;
    }
    Utils utils;
    SpatialMediaMetadata record;
    record.sphericalXml = utils.generateSphericalXml(options);
    // An empty V1 document only warns here. injectMpeg4 then skips the V1 box and still writes the
    // other boxes.
    if (record.sphericalXml.empty())
        LOG(WARNING) << "Failed to generate metadata.";
    // options is a by-value copy, so operator[] adds missing keys as empty strings without
    // touching the caller's map.
    if (!options["InitialVerticalFOVDegrees"].empty())
        record.fbXml = utils.generateFbSphericalXml(atoiClamped(options["InitialVerticalFOVDegrees"]));
    if (!options["stereo_mode"].empty())
        record.stereoMode = atoiClamped(options["stereo_mode"]);
    // Any other value leaves projection empty, so no sv3d box is written.
    if (options["projection"] == "equi") {
        record.projection = "equi";
        record.boundTop = static_cast<float>(toDouble(options["projection_bounds_top"]));
        record.boundBottom = static_cast<float>(toDouble(options["projection_bounds_bottom"]));
        record.boundLeft = static_cast<float>(toDouble(options["projection_bounds_left"]));
        record.boundRight = static_cast<float>(toDouble(options["projection_bounds_right"]));
    }
    return utils.injectMetadata(inputPath, outputPath, record);
}

bool printSpatialMediaMetadata(const std::string& path)
{
    std::ifstream in;
    // The stream stays open while the tree is parsed, because box payloads are read from it.
    std::unique_ptr<Mpeg4Container> root = openMpeg4(in, path, "-------------------- Load Input ------------------");
    if (!root)
        return false;
    Utils utils;
    LOG(INFO) << "--------------------------------------------------";
    LOG(INFO) << "Loaded Spatial Media:";
    utils.parseSpatialMedia(*root, in);
    LOG(INFO) << "--------------------------------------------------";
    return true;
}

bool injectSpatialMediaBatch(const std::string& input, const std::string& output, bool stereo, int projectionType,
                             bool skipFbXml, int fovDegrees)
{
    SpatialMedia::Parser parser;
    parser.setInputFile(input);
    parser.setOutputFile(output);
    // This must come before setStereo, which chooses between top-bottom and left-right from the
    // projection type.
    parser.setProjectionType(projectionType);
    parser.setStereo(stereo);
    parser.setWriteFbXml(!skipFbXml);
    if (parser.inputFile().empty()) {
        LOG(WARNING) << "Please provide an input file.";
        return false;
    }
    if (parser.outputFile().empty()) {
        LOG(WARNING) << "Injecting metadata requires both input and output file.";
        return false;
    }

    Utils utils;
    SpatialMediaMetadata record;
    // No crop element while all six values are 0.
    std::optional<std::array<int, 6>> crop;
    // The parser's crop stays all zeros unless setCrop is called, and then no crop element is
    // generated.
    if (std::any_of(parser.crop().begin(), parser.crop().end(), [](int value) { return value != 0; }))
        crop = parser.crop();
    record.sphericalXml = utils.generateSphericalXmlFromCodes(parser.stereoMode(), crop, parser.projectionType());
    if (parser.writeFbXml())
        record.fbXml = utils.generateFbSphericalXml(fovDegrees);
    if (parser.spatialAudio())
        record.useDefaultAudio();
    record.stereoMode = parser.stereoMode();
    record.projection = "equi";
    // Bounds are fractions of the width. Example: 0.25 on the left and 0.25 on the right leave 1 -
    // 0.25 - 0.25 = 0.5, the 180° half of a 360° frame.
    if (parser.projectionType() == 1) {
        record.boundLeft = 0.25f;
        record.boundRight = 0.25f;
    }
    // generateSphericalXmlFromCodes returns an empty string when the crop is rejected, so this
    // stops before any file is touched.
    if (record.sphericalXml.size() < 2) {
        LOG(WARNING) << "Failed to generate metadata.";
        return false;
    }
    return utils.injectMetadata(input, output, record);
}

namespace SpatialMedia {

void Parser::setStereo(bool stereo)
{
    // Example: projection 1 or 2 gives mode 2 (left-right), projection 0 gives mode 1
    // (top-bottom).
    if (!stereo)
        m_stereoMode = 0;
    else
        m_stereoMode = (m_projectionType == 1 || m_projectionType == 2) ? 2 : 1;
}

}  // namespace SpatialMedia

const SpatialAudioMetadata& SpatialAudioMetadata::defaultAudio()
{
    // A function-local static is built once, on the first call. The pointer that useDefaultAudio
    // stores therefore stays valid for the whole program.
    static const SpatialAudioMetadata audio;
    return audio;
}

}  // namespace tarsin
