#pragma once
// DShowHelper: the manager of the camera rig behind the live source. It reads
// the connected camera's information over the extension unit (serial number,
// lens calibration text, recording mode, device name), lists the audio capture
// devices (naming the camera's own microphone "Orvica Audio"), switches the
// recording mode, and resets itself when live mode is left. Every operation
// lists the camera afresh. No lock: callers keep calls from overlapping.

#include "dshow_helper/AudioCaptureDS.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The camera's recording mode, as read from control 23 and written to control 24.
enum PoseMode : uint8_t {
    POSE_NONE = 0,   // never read, or reset by closeAll
    POSE_360 = 1,    // two back-to-back lenses
    POSE_180_3D = 2, // two side-by-side lenses
};

// One audio capture device as the live window offers it.
struct AudioDevice {
    std::string name;        // friendly name, at most 499 bytes; "Orvica Audio" for the camera's microphone
    std::string uniqueName;  // what the live URL names after ":audio="
};

class DShowHelper {
public:
    // Blocks the calling thread for the given milliseconds (the retry after a
    // failed listing, the camera's settling time after a command).
    using WaitFunction = std::function<void(int milliseconds)>;
    static constexpr int retryWaitMs = 1000;
    static constexpr int settleWaitMs = 2000;

    DShowHelper();
    DShowHelper(const DShowHelper&) = delete;
    DShowHelper& operator=(const DShowHelper&) = delete;

    // readCameraInfo, then copies of what it found. Always true.
    bool getCameraInfo(std::vector<AudioDevice>& audios, std::string& serialNumber, std::string& cameraDeviceName,
                       std::string& lensCalibration, PoseMode& poseMode);
    // Reads the camera's information and lists the audio devices; returns the
    // number of audio devices. Without a camera (or when its lens text cannot
    // be read) the lens text is empty, so no stale calibration is passed on.
    int readCameraInfo();
    // Switches every listed camera to mode (1 or 2). 0 when at least one camera
    // took it, -1 when the mode is unchanged or invalid, no camera is listed,
    // or every write failed (the mode is then left as it was).
    int setMode(PoseMode mode);
    // Rebuilds the audio capture idle and forgets the mode.
    void closeAll();

    void setWaitFunction(WaitFunction wait);

    int audioDeviceCount() const { return m_audioDeviceCount; }
    const std::vector<AudioDevice>& audioDevices() const { return m_audioDevices; }
    const std::vector<int>& audioClaimed() const { return m_audioClaimed; }
    CAudioCaptureDS& audio() { return m_audio; }
    const std::string& serialNumber() const { return m_serialNumber; }
    const std::string& lensCalibration() const { return m_lensCalibration; }
    const std::string& cameraDeviceName() const { return m_cameraDeviceName; }
    PoseMode poseMode() const { return m_poseMode; }

private:
    void listAudioDevices();

    int m_audioDeviceCount = 0;
    std::vector<AudioDevice> m_audioDevices;
    std::vector<int> m_audioClaimed;
    CAudioCaptureDS m_audio;
    std::string m_serialNumber;
    std::string m_lensCalibration;
    std::string m_cameraDeviceName;
    PoseMode m_poseMode = POSE_NONE;
    WaitFunction m_wait;
};
