#pragma once
// What one injection writes into an MP4 file: the V1 and FBSpherical XML
// documents, the stereo mode, the projection and pose of the sv3d box, and
// optionally a spatial-audio description for an SA3D box.

#include <array>
#include <cstdint>
#include <string>

namespace tarsin {

struct SpatialAudioMetadata {
    int32_t ambisonicOrder = 1;
    std::string ambisonicTypeName = "periphonic";
    std::string channelOrderingName = "ACN";
    std::string normalizationName = "SN3D";
    std::array<int32_t, 4> channelMap = {0, 1, 2, 3};

    // The shared default description (first-order periphonic ACN/SN3D).
    static const SpatialAudioMetadata& defaultAudio();
};

struct SpatialMediaMetadata {
    std::string sphericalXml;            // V1 document; empty means no V1 box
    std::string fbXml;                   // FBSpherical document; empty means none
    int32_t stereoMode = 0;              // 0 none, 1 top-bottom, 2 left-right (st3d)
    std::string projection;              // sv3d projection ("equi", ...); empty means no sv3d
    float yaw = 0, pitch = 0, roll = 0;  // degrees
    float boundTop = 0, boundBottom = 0, boundLeft = 0, boundRight = 0;  // fractions
    const SpatialAudioMetadata* audio = nullptr;                         // when set, an SA3D box is written

    void setSphericalXml(const std::string& xml) { sphericalXml = xml; }
    void setFbXml(const std::string& xml) { fbXml = xml; }
    void useDefaultAudio() { audio = &SpatialAudioMetadata::defaultAudio(); }
};

}  // namespace tarsin
