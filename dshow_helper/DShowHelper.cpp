/*
 * Gives the rig manager its camera-information and mode operations. readCameraInfo lists the
 * camera through XuTool, retrying once after retryWaitMs, reads its serial, lens text and mode,
 * and then lists the audio inputs. setMode writes a new mode to each listed camera that has an
 * extension unit. closeAll closes the open capture cameras and rebuilds the audio capture idle.
 * Every pause goes through m_wait, so tests can replace the real sleep.
 */
#include "dshow_helper/DShowHelper.h"

#include "base/PerFrameLog.h"

#include "XuTool/XuTool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const char kRetryLine[] = "some times, it fail to read camera info; we have to try again\n";
constexpr size_t kMaxAudioNameBytes = 499;

void sleepFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The camera's microphone gets one fixed name whatever its driver calls it.
std::string audioDeviceName(const std::string& friendlyName)
{
    if (friendlyName.find("iCatch SPCA6500") != std::string::npos ||
        friendlyName.find("TarSin Orvica") != std::string::npos)
        return "Orvica Audio";
    return friendlyName;
}

}  // namespace

// By default the waits really sleep, and the clock is the process's millisecond clock.
DShowHelper::DShowHelper() : m_wait(sleepFor), m_clock(processMilliseconds) {}

DShowHelper::~DShowHelper() = default;

void DShowHelper::setWaitFunction(WaitFunction wait)
{
    // An empty function would throw when called, so a null wait falls back to sleepFor.
    m_wait = wait ? std::move(wait) : WaitFunction(sleepFor);
}

bool DShowHelper::getCameraInfo(std::vector<AudioDevice>& audios, std::string& serialNumber,
                                std::string& cameraDeviceName, std::string& lensCalibration, PoseMode& poseMode)
{
    // The audio device count that readCameraInfo returns is dropped here, so this always reports
    // true.
    readCameraInfo();
    audios = m_audioDevices;
    serialNumber = m_serialNumber;
    cameraDeviceName = m_cameraDeviceName;
    lensCalibration = m_lensCalibration;
    poseMode = m_poseMode;
    return true;
}

int DShowHelper::readCameraInfo()
{
    XuTool tool;
    bool listed = tool.listDevices();
    // The serial is cleared before listing, so a failed listing leaves it empty rather than the
    // previous camera's.
    m_serialNumber.clear();
    if (!listed) {
        LOG(INFO) << tarsin::formatLogLine("%s", kRetryLine);
        m_wait(retryWaitMs);
        listed = tool.listDevices();
    }
    if (!listed) {
        LOG(WARNING) << tarsin::formatLogLine("fail to read camera info\n");
        // The previous camera's calibration would be saved as this one's.
        m_lensCalibration.clear();
    } else {
        tool.readSerial(m_serialNumber, 0);
        std::string lens;  // stays empty when the read fails
        tool.readLensCalibration(lens);
        m_lensCalibration = lens;
        m_poseMode = PoseMode(tool.readMode(-1));
        tool.writeControl21(-1, 1);
        // This runs only after a successful listing, so a missing camera costs the retry wait but
        // not the 2000 ms settle.
        m_wait(settleWaitMs);
    }
    m_cameraDeviceName = listed ? tool.deviceName : std::string();
    listAudioDevices();
    return m_audioDeviceCount;
}

void DShowHelper::listAudioDevices()
{
    const int count = CAudioCaptureDS::countDevices();
    LOG(INFO) << tarsin::formatLogLine(
        "///////////////////////////////////// list audio /////////////////////////////////////\n");
    LOG(INFO) << tarsin::formatLogLine("audio device # = %d\n", count);
    std::vector<AudioDevice> devices;
    for (int i = 0; i < count; ++i) {
        std::string friendlyName;
        std::string uniqueName;
        if (!CAudioCaptureDS::getDeviceName(i, friendlyName, uniqueName))
            break;  // the list changed while it was read
        friendlyName.resize(std::min(friendlyName.size(), kMaxAudioNameBytes));
        LOG(INFO) << tarsin::formatLogLine("  %s\n", friendlyName.c_str());
        if (uniqueName.empty())
            continue;
        LOG(INFO) << tarsin::formatLogLine("unique name: %s\n", uniqueName.c_str());
        devices.push_back({audioDeviceName(friendlyName), uniqueName});
    }
    m_audioDeviceCount = count;
    m_audioDevices = devices;
    // One zero per kept device, so its indices match m_audioDevices.
    m_audioClaimed.assign(devices.size(), 0);
}

int DShowHelper::setMode(PoseMode mode)
{
    // For example, with the mode at POSE_360, asking for POSE_360 returns -1 without touching any
    // camera, and asking for POSE_NONE is rejected too.
    if (mode == m_poseMode || (mode != POSE_360 && mode != POSE_180_3D))
        return -1;
    XuTool tool;
    bool listed = tool.listDevices();
    if (!listed) {
        LOG(INFO) << tarsin::formatLogLine("%s", kRetryLine);
        m_wait(retryWaitMs);
        listed = tool.listDevices();
    }
    if (!listed)
        return -1;
    // Count the cameras that took the switch: one that took it is enough to
    // wait for, none means the mode did not change.
    int switched = 0;
    // The loop stops at the first empty filter, so only the packed prefix of listed cameras is
    // tried.
    for (int i = 0; i < XuTool::maxCameras && tool.filters[size_t(i)]; ++i) {
        if (tool.filters[size_t(i)]->hasExtensionUnit() && tool.writeMode(i, mode) >= 0)
            ++switched;
    }
    if (switched == 0)
        return -1;
    m_poseMode = mode;
    m_wait(settleWaitMs);
    return 0;
}

void DShowHelper::closeAll()
{
    // The loop is also bounded by maxSlots, because m_cameraCount is not checked against the array
    // size elsewhere.
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i) {
        CameraSlot& slot = m_cameras[size_t(i)];
        if (!slot.camera)
            continue;
        slot.opened = false;
        slot.camera->Close();
        slot.camera.release();
    }
    m_audio.releaseGraph();
    m_audio.buildGraph();
    // Only the synchronisation state is reset; m_cameraCount and the slots' ready flags are kept.
    m_frameCounter = 0;
    m_lastUpdateClock = -1;
    m_poseMode = POSE_NONE;
}
