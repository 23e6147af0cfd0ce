#pragma once
// Recordings the reader and service tests read, made once per build tree by
// the app_media fixture (make_app_media.cpp) with the fixture generator.

#include <string>

namespace app_media {

inline std::string dir()
{
    return std::string(ORVICA_BINARY_DIR) + "/test-media/app";
}

inline std::string path(const std::string& name)
{
    return dir() + "/" + name;
}

// A recording split into two files of 100 and 50 frames at 25 fps (4.0 s and
// 2.0 s), 256x128, with a 48 kHz AAC sine track.
inline std::string splitFirst()
{
    return path("split/O360_20190101_120000_000000.mp4");
}
inline std::string splitSecond()
{
    return path("split/O360_20190101_120000_000001.mp4");
}

// Camera recordings of 0.4 s at several frame rates, each in a folder of its
// own; "refined" and the Chinese folder hold a refined.xml beside the video.
inline std::string cameraVideo(int fps)
{
    return path("cam" + std::to_string(fps) + "/O360_cam.mp4");
}
inline std::string refinedVideo()
{
    return path("refined/O360_refined.mp4");
}
inline std::string chineseVideo()
{
    return path("全景目录/O360_全景视频.mp4");
}
inline std::string uncalibratedVideo()
{
    return path("plain/plain.mp4");
}
// A camera recording whose embedded calibration has two lenses.
inline std::string twoLensVideo()
{
    return path("twolens/O360_twolens.mp4");
}
inline std::string photo()
{
    return path("photo/O360_photo.jpg");
}
// A camera recording at the camera's size, 3840x1920, of three frames.
inline std::string fourKVideo()
{
    return path("cam4k/O360_4k.mp4");
}
// A JPEG made by ffmpeg alone: a valid photo that no camera took.
inline std::string plainPhoto()
{
    return path("plainphoto/plain.jpg");
}
// A camera recording whose file name is Latin-1 bytes ("caf\xe9"), not valid
// UTF-8, as another system may have written it; the folder's name is ASCII.
inline std::string latin1NamedVideo()
{
    return path("latin1/O360_caf\xe9.mp4");
}

// fx of camera 0 in every refined.xml the fixture writes: far from the
// embedded calibration, so a test sees which one was used.
constexpr double kRefinedFx = 77.0;

}  // namespace app_media
