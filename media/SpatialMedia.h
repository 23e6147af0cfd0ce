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
    const std::string& inputFile() const { return m_inputFile; }
    void setInputFile(const std::string& path) { m_inputFile = path; }
    const std::string& outputFile() const { return m_outputFile; }
    void setOutputFile(const std::string& path) { m_outputFile = path; }
    bool inject() const { return m_inject; }
    void setInject(bool inject) { m_inject = inject; }
    bool writeFbXml() const { return m_writeFbXml; }
    void setWriteFbXml(bool write) { m_writeFbXml = write; }
    int32_t stereoMode() const { return m_stereoMode; }
    void setStereoMode(int32_t mode) { m_stereoMode = mode; }
    int32_t projectionType() const { return m_projectionType; }
    void setProjectionType(int32_t type) { m_projectionType = type; }
    const std::array<int32_t, 6>& crop() const { return m_crop; }
    void setCrop(const std::array<int32_t, 6>& crop) { m_crop = crop; }
    bool spatialAudio() const { return m_spatialAudio; }
    void setSpatialAudio(bool enabled) { m_spatialAudio = enabled; }
    // 0 without stereo; else 2 (left-right) for the half-equirectangular and
    // rectangular projections and 1 (top-bottom) for equirectangular.
    void setStereo(bool stereo);

private:
    std::string m_inputFile;
    std::string m_outputFile;
    bool m_inject = true;
    bool m_writeFbXml = true;
    int32_t m_stereoMode = 0;
    int32_t m_projectionType = 0;
    std::array<int32_t, 6> m_crop = {0, 0, 0, 0, 0, 0};
    bool m_spatialAudio = false;
};

}  // namespace SpatialMedia

}  // namespace tarsin
