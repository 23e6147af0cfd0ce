#pragma once
// The inputs of the editor tests, made once per build tree by
// make_editor_media (the editor_media fixture). Names carry the camera's
// prefixes, as the window reads the recording mode of a new source from
// them: O360 for 360°, TS3D for 180° stereo.

#include <string>

namespace editor_media {

constexpr int kWidth = 960;  // the whole side-by-side frame of the small recordings
constexpr int kHeight = 480;
constexpr int kFrames = 30;
constexpr int kFourKFrames = 6;

inline std::string dir()
{
    return std::string(ORVICA_BINARY_DIR) + "/tests/editor/editor_media";
}
inline std::string path(const std::string& name)
{
    return dir() + "/" + name;
}

// 360°, 30 frames at 30 fps, with a refined.xml beside it.
inline std::string video360()
{
    return path("360/O360_20240101_120000_000001.mp4");
}
// 360°, 3840x1920 (the camera's size), with sound and a refined.xml.
inline std::string video4k()
{
    return path("4k/O360_20240101_130000_000001.mp4");
}
inline std::string video180()
{
    return path("180/TS3D_20240101_140000_000001.mp4");
}
// 360° and 180°, 10 frames each, of a rig that turns and shakes as it
// records (a few degrees a frame, back and forth round all three axes):
// every stabilisation mode gives frames of its own.
inline std::string video360Shaking()
{
    return path("shake360/O360_20240101_200000_000001.mp4");
}
inline std::string video180Shaking()
{
    return path("shake180/TS3D_20240101_210000_000001.mp4");
}
constexpr int kShakingFrames = 10;
// 180°, 3 frames, of a scene that shows which way is up and which is left:
// red above 10° of elevation, blue below -10°, and between them green left
// of straight ahead and grey right of it.
inline std::string video180Orientation()
{
    return path("orient180/TS3D_20240101_190000_000001.mp4");
}
// A 180° photo, 1920x960, of a textured far scene with a near textured
// block in the middle of the view (60° wide, 45° high): its depth map holds
// two depths.
inline std::string photo180Depth()
{
    return path("depth180/TS3D_20240101_180000.jpg");
}
inline std::string photo360()
{
    return path("photo/O360_20240101_150000.jpg");
}
inline std::string photo180()
{
    return path("photo180/TS3D_20240101_150000.jpg");
}
// High frame rate: 360° at 120 fps and 180° at 100 fps, 12 frames each.
inline std::string video360Fast()
{
    return path("fast360/O360_20240101_160000_000001.mp4");
}
inline std::string video180Fast()
{
    return path("fast180/TS3D_20240101_170000_000001.mp4");
}
// Bytes that are no video at all, under a video's name.
inline std::string garbage()
{
    return path("bad/O360_garbage.mp4");
}
// A dual-fisheye video without the camera's metadata and no refined.xml.
inline std::string uncalibrated()
{
    return path("bad/O360_uncalibrated.mp4");
}
inline std::string textFile()
{
    return path("bad/notes.txt");
}
// A JPEG made by ffmpeg alone: a valid photo that no camera took.
inline std::string plainPhoto()
{
    return path("bad/plain.jpg");
}
// A 360° recording with a refined.xml of two lenses beside it, which the
// stitch cannot use: the recording's own calibration is used instead.
inline std::string refusedCalibration()
{
    return path("refused/O360_20240101_190000_000001.mp4");
}
inline std::string missing()
{
    return path("bad/O360_missing.mp4");
}

}  // namespace editor_media
