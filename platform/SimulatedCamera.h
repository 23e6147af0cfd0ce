#pragma once
// The simulated camera, for tests and for running live mode without one: video
// devices that are plugged and unplugged (the camera with its extension unit,
// and other devices), the answers of the camera's extension unit (serial
// number, lens calibration text, recording mode, mode switch, ...) with fault
// injection, its microphone as an audio input, and its picture and sound: while
// plugged, the camera's unique name is a simulated capture device
// (CaptureInput.h) that streams a media file, e.g. an H.264 + audio MPEG-TS
// carrying the camera SEI, and unplugging ends a running read as pulling the
// cable does.

#include "platform/VideoDevices.h"
#include "platform/camera_identity.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarsin::platform::sim {

struct CameraConfig {
    std::string friendlyName = "TarSin Orvica";
    std::string uniqueName;  // empty: "usb-sim-<n>"
    uint16_t vendorId = cameraVendorId;
    uint16_t productId = cameraProductId;
    bool extensionUnit = true;  // false: no unit with the camera's property set
    bool openable = true;       // false: the device node cannot be opened

    // Extension-unit answers (XuControl selectors).
    std::string serial = "ORV000000001";        // SERIAL, up to 12 bytes are read
    std::string lensCalibration;                // LENS_CALIBRATION, up to 1024 bytes
    uint8_t mode = 1;                           // MODE, switched by SWITCH_MODE
    uint8_t status = 0;                         // STATUS
    uint8_t position = 1;                       // POSITION
    std::string calibrationData;                // CALIBRATION_LENGTH and CALIBRATION_DATA
    std::string clock = "2026-01-01 00:00:00";  // CLOCK

    // The camera's picture and sound: every reader that opens the device gets
    // this file once from its start over a local socket; the connection then
    // stays open, without data, until the reader leaves or the camera is
    // unplugged (the reader then sees the end of its input). Empty: none.
    std::string mediaPath;
    std::string mediaFormat = "mpegts";        // FFmpeg input format of the file
    std::string microphone = "TarSin Orvica";  // card name of its audio input; empty: none

    // Live playback instead, as the camera streams: the file is a clip of
    // H.264 pictures carrying the camera SEI and 16-bit PCM sound (any
    // container FFmpeg reads) played in real time from when a reader
    // connects. Each picture goes out at its own time alone in one NUT
    // packet (a reader gets it whole at once, as from a V4L2 buffer) with its
    // SEI counter and time stamped as it is sent, its packet time the steady
    // time it was due (as V4L2 stamps its buffers); the sound goes to the
    // camera's microphone block by block, each once its last sample is due
    // (as a microphone hands it over). After `loops` plays of the clip
    // (0: until unplugged) the stream ends, as when the camera stops.
    bool realTime = false;
    int loops = 1;
};

// A picture the live playback sent: the counter and the steady-clock
// milliseconds it stamped into the picture's SEI (its sending time).
struct SentPicture {
    uint32_t counter = 0;
    int64_t steadyMs = 0;
};

enum class Request { Get, Set };

class MediaStream;
struct SentLog;

class Camera {
public:
    explicit Camera(CameraConfig config);
    ~Camera();

    const VideoInputDevice& device() const { return m_device; }
    const CameraConfig& config() const { return m_config; }
    std::string microphoneUniqueName() const { return m_microphone; }

    // The next `times` requests of this kind to the selector fail with -error
    // (every one from now on when times is negative).
    void failRequests(uint8_t selector, Request kind, int error, int times = -1);
    void clearFaults();

    void setSerial(const std::string& serial);
    void setLensCalibration(const std::string& text);
    uint8_t mode() const;
    int requestCount() const;                // every request that reached the camera, failed or not
    int writeCount(uint8_t selector) const;  // successful writes
    std::vector<uint8_t> lastWrite(uint8_t selector) const;
    std::vector<std::vector<uint8_t>> writes(uint8_t selector) const;
    std::string writtenText() const;  // the last text announced through LENS_CALIBRATION and written to TEXT
    bool plugged() const;
    // Every picture the live playback has sent, in order.
    std::vector<SentPicture> sentPictures() const;
    // The live playback ends after the picture under way, as when the camera
    // stops streaming: its reader sees the end of its input.
    void endStream();

    // The device side of the extension unit (used by the platform layer).
    int controlLength(uint8_t selector, uint16_t& length);
    int request(Request kind, uint8_t selector, uint8_t* data, uint16_t length);

private:
    friend std::shared_ptr<Camera> plugCamera(CameraConfig config);
    friend void unplug(const std::shared_ptr<Camera>& camera);

    int fault(Request kind, uint8_t selector);

    mutable std::mutex m_mutex;
    CameraConfig m_config;
    VideoInputDevice m_device;
    std::string m_microphone;
    std::unique_ptr<MediaStream> m_stream;
    std::shared_ptr<SentLog> m_sent;
    bool m_plugged = false;
    int m_requests = 0;
    uint8_t m_announcedLength = 0;
    std::string m_writtenText;
    std::map<std::pair<uint8_t, int>, std::pair<int, int>> m_faults;  // (selector, kind) -> (error, times)
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> m_writes;
};

// Plugs a device; the listing shows it until it is unplugged.
std::shared_ptr<Camera> plugCamera(CameraConfig config = {});
// A video device that is not the camera (other identifiers, no extension unit).
std::shared_ptr<Camera> plugOtherDevice(const std::string& name, uint16_t vendorId = 0x046d,
                                        uint16_t productId = 0x0825);
// Removes it from the listings; its open controls answer -ENODEV from now on.
void unplug(const std::shared_ptr<Camera>& camera);
void unplugAll();

// Called on every plug and unplug of a simulated video device (null: none).
void setDeviceListener(std::function<void(const VideoInputDevice& device, bool added)> listener);

// While exclusive, only simulated devices are listed (tests set it, so that a
// real webcam or sound card on the machine changes nothing).
void setExclusive(bool exclusive);

// An audio input; returns its unique name ("sim:<friendly name>" when empty).
std::string plugAudioInput(const std::string& friendlyName, const std::string& uniqueName = "", int channels = 2,
                           int sampleRate = 48000);
void unplugAudioInput(const std::string& uniqueName);
void plugAudioOutput(const std::string& friendlyName);
// Hands one PCM block to the running capture of that input, on the calling
// thread; false when no capture of it runs.
bool deliverAudio(const std::string& uniqueName, const std::vector<uint8_t>& pcm, double streamSeconds);

}  // namespace tarsin::platform::sim
