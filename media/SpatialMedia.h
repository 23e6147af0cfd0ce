#pragma once
// Entry points of the spherical-video metadata writer: mark a finished MP4 as
// 360° or 180° video (writing a new file beside it), and print what a file carries.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace tarsin {

// Writes a copy of `inputPath` to `outputPath` with the metadata the options ask
// for. Keys: "ProjectionType" ("equirectangular", "half_equirectangular"),
// "StereoMode" ("top-bottom", "left-right", otherwise mono), the six crop keys
// ("CroppedAreaImageWidthPixels", ...), "InitialVerticalFOVDegrees",
// "stereo_mode" ("1" top-bottom / "2" left-right st3d box), "projection" ("equi")
// with "projection_bounds_top/bottom/left/right". Paths are local 8-bit names.
// False when the copy could not be made or a requested box is missing from it;
// the input is never written, also when both paths name the same file.
bool injectSpatialMediaMetadata(const std::string& inputPath, const std::string& outputPath,
                                std::map<std::string, std::string> options);

// Loads `path` and prints its spherical metadata report; false when it cannot.
bool printSpatialMediaMetadata(const std::string& path);

// Injection driven by parameters: `projectionType` 0 equirectangular, 1 half
// equirectangular (180°), 2 rectangular; `stereo` chooses left-right (180°) or
// top-bottom (360°).
bool injectSpatialMediaBatch(const std::string& input, const std::string& output, bool stereo, int projectionType,
                             bool skipFbXml, int fovDegrees);

namespace SpatialMedia {

// Options of the batch entry.
class Parser {
public:
    const std::string& inputFile() const { return inputFile_; }
    void setInputFile(const std::string& path) { inputFile_ = path; }
    const std::string& outputFile() const { return outputFile_; }
    void setOutputFile(const std::string& path) { outputFile_ = path; }
    bool inject() const { return inject_; }
    void setInject(bool inject) { inject_ = inject; }
    bool writeFbXml() const { return writeFbXml_; }
    void setWriteFbXml(bool write) { writeFbXml_ = write; }
    int32_t stereoMode() const { return stereoMode_; }
    void setStereoMode(int32_t mode) { stereoMode_ = mode; }
    int32_t projectionType() const { return projectionType_; }
    void setProjectionType(int32_t type) { projectionType_ = type; }
    const std::array<int32_t, 6>& crop() const { return crop_; }
    void setCrop(const std::array<int32_t, 6>& crop) { crop_ = crop; }
    bool spatialAudio() const { return spatialAudio_; }
    void setSpatialAudio(bool enabled) { spatialAudio_ = enabled; }
    // 0 without stereo; else 2 (left-right) for the half-equirectangular and
    // rectangular projections and 1 (top-bottom) for equirectangular.
    void setStereo(bool stereo);

private:
    std::string inputFile_;
    std::string outputFile_;
    bool inject_ = true;
    bool writeFbXml_ = true;
    int32_t stereoMode_ = 0;
    int32_t projectionType_ = 0;
    std::array<int32_t, 6> crop_ = {0, 0, 0, 0, 0, 0};
    bool spatialAudio_ = false;
};

}  // namespace SpatialMedia

}  // namespace tarsin
