#pragma once
// CCameraDS: one video capture device of a multi-camera rig. Finds the device
// by its position among the video inputs, sets its capture format (size, rate,
// MJPG on demand), delivers its frames as BGR into the frame ring
// (CSampleGrabberCallbackVid), optionally records them to an AVI file, offers
// a single-frame read, and issues the camera's extension-unit controls.
// Created and used by the rig manager's multi-camera operations only.
//
// The capture chain (device, format, frame ring, recorder) is called the
// graph below: it is built by OpenDevice, run by Run or QueryFrame, and torn
// down by Close. Frames come top row first, so nothing is flipped.

#include "dshow_helper/AviRecorder.h"
#include "dshow_helper/SampleGrabberCallbacks.h"
#include "platform/AudioDevices.h"
#include "platform/UvcExtensionUnit.h"
#include "platform/VideoCapture.h"

#include <opencv2/core.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What BindFilter binds: a video input (with its extension unit) or an audio input.
struct CaptureFilter {
    tarsin::platform::VideoInputDevice device;
    std::unique_ptr<tarsin::platform::VideoCapture> video;
    std::unique_ptr<tarsin::platform::CameraControl> control;
    std::unique_ptr<tarsin::platform::AudioCapture> audio;
};

// MJPG is asked for when the subtype choice says so ("mjpeg", "mjpg"), or, unless
// it is "default", for the maker's rig cameras ("Vorna", "7394"). Exact comparisons.
bool wantsMjpgSubtype(const std::string& videoSubtype, const std::string& deviceKind);
// Average frame time in 100 ns units for a whole frame rate, and back (integer
// division both ways: 30 <-> 333,333). 0 for a rate or a frame time of 0.
int64_t frameIntervalForFps(int fps);
int fpsForFrameInterval(int64_t frameInterval);
// "<folder>/TSCAPTURE_<id as eight lower-case hex digits><extension>".
std::string captureFileName(const std::string& folder, uint32_t graphId, const char* extension);

class CCameraDS {
public:
    // Waits until arrived() holds or timeoutMs pass; returns arrived() at the
    // end. Tests replace the frame read's wait with one; without one the read
    // sleeps until the capture thread stores a frame.
    using FrameWait = std::function<bool(const std::function<bool()>& arrived, int timeoutMs)>;
    // A live capture never completes, so a frame read waits at most this long.
    static constexpr int queryFrameTimeoutMs = 5000;
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 1080;
    static constexpr int defaultFps = 30;

    CCameraDS();
    virtual ~CCameraDS();
    CCameraDS(const CCameraDS&) = delete;
    CCameraDS& operator=(const CCameraDS&) = delete;

    static int CountDevices();
    // Friendly name of video input `index` into buffer (at most size bytes with
    // its terminator). True also past the last device (buffer untouched).
    static bool GetDeviceName(int index, char* buffer, int size);
    // Binds input `index` of the video (true) or audio (false) inputs. False for
    // a negative index; true, binding nothing, past the last device.
    static bool BindFilter(int index, CaptureFilter& out, bool video);

    // Builds the capture for device `deviceIndex` with the asked format; the
    // format it got comes back through width, height and fps. Does not run it.
    bool OpenDevice(int deviceIndex, bool showPropertyPage, int& width, int& height, int& fps, std::string deviceKind,
                    int audioDeviceIndex);
    bool OpenDefault(int deviceIndex, bool showPropertyPage);
    // ';'-separated folders for the recording branch; empty: no recording.
    void SetRecordFolders(const std::string& folders);
    // Runs the capture and returns the next frame (shared with the camera);
    // empty when none arrives within queryFrameTimeoutMs.
    cv::Mat QueryFrame();
    // Stops and releases the capture; the object can be opened again.
    void Close();
    // Starts the capture (the graph's run); false without an opened device.
    bool Run();
    bool hasGraph() const { return bool(m_filter.video); }
    // The device bound by the last open.
    const tarsin::platform::VideoInputDevice& device() const { return m_filter.device; }

    // Prints every distinct size and rate the device accepts; leaves it set to the last.
    void ListStreamCaps();
    // Registers the graph under "FilterGraph %08x pid %08x"; 0 or E_FAIL.
    int32_t AddToRot(uint32_t& cookie);
    // Writes a text description of the capture chain to path; 0 or E_FAIL.
    int32_t SaveGraphFile(const std::string& path);
    void ReleaseGraph();

    // Extension-unit requests on the bound device; S_FALSE (1) without one.
    int32_t XuGet(int selector, uint8_t* buffer, int length);
    int32_t XuSet(int selector, const uint8_t* buffer, int length);
    uint8_t ReadCalibrationHeader();
    // The calibration data (n < 256 bytes) and a terminator into buffer; 1, or 0 on failure.
    int ReadCalibrationData(char* buffer, uint8_t& length);
    void ReadParams3(int& a, int& b, int& c);
    void ReadParams4(int& a, int& b, int& c, int& d);
    int32_t WriteParams3();
    int32_t WriteParams4();
    int32_t ReadRtc();
    int WriteRtc();
    int WriteText(const char* text, int length);
    int WriteControl23(int value);
    int WriteMode(int value);

    void setFrameWait(FrameWait wait);
    void setVideoSubtype(const std::string& subtype) { m_videoSubtype = subtype; }
    const std::string& videoSubtype() const { return m_videoSubtype; }
    const std::vector<std::string>& recordFolders() const { return m_recordFolders; }
    CSampleGrabberCallbackVid& callback() { return m_callback; }
    bool isOpened() const { return m_opened; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int fps() const { return m_fps; }
    int bufferSize() const { return m_bufferSize; }
    uint32_t rotCookie() const { return m_rotCookie; }
    // Where the recording and the graph description of the last open went; empty: none.
    const std::string& aviPath() const { return m_aviPath; }
    const std::string& graphPath() const { return m_graphPath; }
    // The identifier in the graph's file names and registration.
    uint32_t graphId() const { return m_graphId; }

    int params3[3] = {0, 0, 0};     // the block control 15 sends
    int params4[4] = {0, 0, 0, 0};  // the block control 18 sends

private:
    bool chooseFormat(const std::string& deviceKind, int& width, int& height, int& fps);
    bool chooseFormatInteractively(int& width, int& height, int& fps);
    void onFrame(const tarsin::platform::VideoFrame& frame);
    void onAudio(const uint8_t* data, size_t bytes);
    void saveGraph();

    CSampleGrabberCallbackVid m_callback;
    tarsin::platform::VideoFormat m_streamFormat;
    cv::Mat m_frame;
    bool m_opened = false;
    bool m_running = false;
    int m_width = 0;
    int m_height = 0;
    int m_fps = 0;
    int m_bufferSize = 0;
    uint32_t m_rotCookie = 0;
    uint32_t m_graphId = 0;
    CaptureFilter m_filter;
    CaptureFilter m_audioFilter;
    std::unique_ptr<AviRecorder> m_recorder;
    std::vector<std::string> m_recordFolders;
    std::string m_videoSubtype;
    std::string m_aviPath;
    std::string m_graphPath;
    FrameWait m_wait;

    // The grabber's current buffer: the newest whole frame, written on the capture thread.
    std::mutex m_bufferMutex;
    std::vector<uint8_t> m_currentBuffer;
    std::condition_variable m_frameArrived;  // m_currentSerial grew
    uint64_t m_currentSerial = 0;
    uint64_t m_returnedSerial = 0;
};
