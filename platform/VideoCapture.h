#pragma once
// Frame capture from one video input device: the formats it offers, the one it
// streams, and its frames handed over as 8-bit BGR on a thread of its own.
// V4L2 nodes are read through memory-mapped streaming; simulated devices (see
// SimulatedCamera.h) stream what a test delivers.

#include "platform/VideoDevices.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarsin::platform {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t fourccYuyv = fourcc('Y', 'U', 'Y', 'V');
inline constexpr uint32_t fourccMjpg = fourcc('M', 'J', 'P', 'G');
inline constexpr uint32_t fourccBgr24 = fourcc('B', 'G', 'R', '3');
inline constexpr uint32_t fourccRgb24 = fourcc('R', 'G', 'B', '3');
inline constexpr uint32_t fourccH264 = fourcc('H', '2', '6', '4');

// Length of one second in the frame-interval unit (100 ns).
inline constexpr int64_t frameIntervalUnitsPerSecond = 10000000;

struct VideoFormat {
    int width = 0;
    int height = 0;
    uint32_t pixelFormat = 0;   // fourcc of what the device sends
    int64_t frameInterval = 0;  // average time per frame in 100 ns units; 0 unknown
};

// One frame as the device delivered it, converted to BGR: rows of width * 3
// bytes, top row first. `bytes` is what arrived and may be shorter than a
// frame (a truncated transfer); consumers check it before reading.
struct VideoFrame {
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    int width = 0;
    int height = 0;
    double streamSeconds = 0.0;  // time since the capture started
};

class VideoCapture {
public:
    using FrameHandler = std::function<void(const VideoFrame& frame)>;

    virtual ~VideoCapture() = default;
    // Every size, pixel format and rate the device offers, in its own order.
    virtual std::vector<VideoFormat> formats() = 0;
    // The format the device is set to; false when it cannot be read.
    virtual bool getFormat(VideoFormat& format) = 0;
    // 0, or a negative errno when the device refuses the format.
    virtual int setFormat(const VideoFormat& format) = 0;
    // Whether frames of the current format can be turned into BGR.
    virtual bool canConvert() = 0;
    // Frames go to handler on the capture's thread until stop(); false when
    // the stream cannot start or already runs.
    virtual bool start(FrameHandler handler) = 0;
    // Returns once no handler call is under way any more.
    virtual void stop() = 0;
};

// Opens a listed device for capture; null when it cannot be opened.
std::unique_ptr<VideoCapture> openVideoCapture(const VideoInputDevice& device);

// Whether frames in this pixel format can be converted to BGR.
bool convertiblePixelFormat(uint32_t pixelFormat);
// One buffer as a device sent it, turned into BGR; false, and `bgr` empty,
// when it is shorter than a frame of that size and format, when a JPEG's
// header announces another size (checked before any decoding), or when it
// cannot be decoded. Never throws. A BGR buffer is not copied: `bgr` then
// points into `data`.
bool convertToBgr(uint32_t pixelFormat, int width, int height, const uint8_t* data, size_t bytes,
                  cv::Mat& bgr) noexcept;

namespace sim {

// The formats a simulated device's capture offers (by unique name). Without a
// list it takes any size in YUYV, MJPG or BGR3 and starts at 1920 x 1080 YUYV, 30 fps.
void setCaptureFormats(const std::string& uniqueName, const std::vector<VideoFormat>& formats);
// Every format set on that device so far, oldest first.
std::vector<VideoFormat> formatsSet(const std::string& uniqueName);
// Hands one BGR frame (top row first) of the current format to the running
// capture of that device, on the calling thread; false when none runs.
bool deliverFrame(const std::string& uniqueName, const uint8_t* data, size_t bytes, double streamSeconds);
// Forgets every simulated capture state.
void resetCaptures();

}  // namespace sim
}  // namespace tarsin::platform
