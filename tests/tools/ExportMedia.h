#pragma once
// The inputs of the export tests, made once per build tree by
// make_export_media (the export_media fixture).

#include <string>

namespace export_media {

constexpr int kFrameWidth = 960;  // the whole side-by-side frame
constexpr int kFrameHeight = 480;
constexpr int kFrames = 30;

inline std::string dir()
{
    return std::string(ORVICA_BINARY_DIR) + "/tests/tools/export_media";
}
inline std::string pattern()
{
    return dir() + "/pattern.mp4";
}
inline std::string scene()
{
    return dir() + "/scene.png";
}
inline std::string sceneRecording()
{
    return dir() + "/scene.mp4";
}
inline std::string withAudio()  // 360°, with a sound track
{
    return dir() + "/audio.mp4";
}
inline std::string stereo180()
{
    return dir() + "/stereo180.mp4";
}
inline std::string uncalibrated()
{
    return dir() + "/uncalibrated.mp4";
}

}  // namespace export_media
