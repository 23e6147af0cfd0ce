// The rig manager's multi-camera capture: device kinds, opening and ordering
// the capture cameras, grabbing and time-aligning their frames, crops,
// previews and the mosaic, sound polling and stream options.

#include "dshow_helper/DShowHelper.h"

#include "XuTool/XuTool.h"
#include "base/PerFrameLog.h"
#include "base/atomic_file.h"
#include "platform/AudioDevices.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kNameBufferSize = 1024;
constexpr size_t kMaxDumpPath = 499;
constexpr float kPreviewSide = 400.0f;

// A preview cell of the size's aspect whose longer side is 400 (399 where
// single-precision rounding falls short).
cv::Size previewCell(int width, int height)
{
    // The scale brings the longer side to 400: 1920x1080 gives 4.8 and a cell of about 400x225,
    // with the int cast truncating.
    const float scale = std::max(float(width) / kPreviewSide, float(height) / kPreviewSide);
    // Catches zero and negative sizes and NaN before any division. The empty size that results
    // turns off both previews and the mosaic.
    if (!(scale > 0.0f))
        return cv::Size();
    return cv::Size(int(float(width) / scale), int(float(height) / scale));
}

// Index among the platform's audio inputs of the device with that unique name; -1 none.
int audioInputIndex(const std::string& uniqueName)
{
    const auto inputs = tarsin::platform::listAudioInputs();
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].uniqueName == uniqueName)
            return int(i);
    return -1;
}

int listedCameras(const XuTool& tool)
{
    int count = 0;
    // Counts only the leading run of non-null filters, up to maxCameras. A null entry ends the
    // count even if later entries are set.
    while (count < XuTool::maxCameras && tool.filters[size_t(count)])
        ++count;
    return count;
}

}  // namespace

void DShowHelper::setFrameSize(int width, int height, int fps)
{
    m_frameWidth = width;
    m_frameHeight = height;
    m_fps = fps;
    // A zero or negative rate leaves the period at 0, and syncFrames then refuses to number
    // frames.
    m_framePeriod = fps > 0 ? 1.0 / fps : 0.0;
}

void DShowHelper::setCropMode(int mode)
{
    m_cropMode = mode;
    // Recomputing at once also resets the preview cell and pushes the new crop to the opened
    // cameras' rings.
    computeCrop();
}

void DShowHelper::setPreviewSize(int width, int height)
{
    // Only the aspect of the given size is kept, since the cell's longer side becomes 400.
    // computeCrop and resizeForCameras overwrite this value.
    m_previewSize = previewCell(width, height);
}

void DShowHelper::computeCrop()
{
    if (m_cropMode == 0) {
        // Offsets left over from a centred crop would push the whole frame out
        // of itself, and each camera's ring would keep only part of it.
        m_cropRect = cv::Rect(0, 0, m_frameWidth, m_frameHeight);
    } else if (m_cropMode == 1) {
        // Mode 1 cuts the widest centred 4:3 area. For 1920x1080, width = min(1920, 360*4) = 1440
        // and height = 1080, giving the rect (240, 0, 1440, 1080). Any mode other than 0 or 1
        // keeps the previous rect.
        const int width = std::min(m_frameWidth, (m_frameHeight / 3) * 4);
        const int height = (width / 4) * 3;
        m_cropRect = cv::Rect((m_frameWidth - width) / 2, (m_frameHeight - height) / 2, width, height);
    }
    // The cell follows the crop's aspect here; resizeForCameras later sets it from the whole frame
    // instead.
    m_previewSize = previewCell(m_cropRect.width, m_cropRect.height);
    // Only slots below m_cameraCount that hold a camera receive the crop.
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i)
        if (m_cameras[size_t(i)].camera)
            m_cameras[size_t(i)].camera->callback().setCrop(m_cropRect.x, m_cropRect.y, m_cropRect.width,
                                                            m_cropRect.height);
}

void DShowHelper::setClock(Clock clock)
{
    // An empty clock falls back to the process clock, so m_clock can always be called.
    m_clock = clock ? std::move(clock) : Clock(processMilliseconds);
}

int DShowHelper::getCameraNames()
{
    readCameraInfo();
    m_videoDeviceCount = CCameraDS::CountDevices();
    // A negative device count gives an empty list. Names that cannot be read stay empty strings,
    // so indices still match device numbers.
    m_videoDeviceNames.assign(size_t(std::max(m_videoDeviceCount, 0)), std::string());
    for (int i = 0; i < m_videoDeviceCount; ++i) {
        char name[kNameBufferSize] = {};
        if (!CCameraDS::GetDeviceName(i, name, kNameBufferSize)) {
            LOG(WARNING) << tarsin::formatLogLine("Can not get Camera #%d's name.\n", i);
            continue;
        }
        m_videoDeviceNames[size_t(i)] = name;
    }
    return m_videoDeviceCount;
}

cv::Ptr<CCameraDS> DShowHelper::newCamera()
{
    cv::Ptr<CCameraDS> camera = cv::makePtr<CCameraDS>();
    camera->SetRecordFolders(recordFolders);
    camera->setVideoSubtype(videoSubtype);
    // A zero wait writes nothing to the camera.
    if (m_frameWait)
        camera->setFrameWait(m_frameWait);
    return camera;
}

int DShowHelper::open(int fps, int skip, int maxCameras)
{
    // With both set to -1, syncFrames takes its next first tick as time zero and does not treat
    // the time before the first update as a stall.
    m_firstFrameTime = -1;
    m_lastUpdateClock = -1;
    const std::string kind = m_deviceKind;
    // A positive maxCameras overrides each kind's default; a limit of 0 means openCameras opens
    // every match.
    const auto limit = [maxCameras](int byDefault) { return maxCameras > 0 ? maxCameras : byDefault; };
    int count = 0;

    if (kind == "Vorna") {
        setFrameSize(1728, 1728, fps);
        openVornaCameras("7394", true, 6);
        // The count is 6 even when fewer cameras open, so empty slots stay within m_cameraCount
        // and are passed over by the null checks elsewhere.
        count = 6;  // one slot per rig position, opened or not
    } else if (kind == "7394" || kind == "7394_config") {
        setFrameSize(1728, 1728, fps);
        openCameras("7394", count, kind == "7394" ? true : noFormatDialog, limit(0), skip);
    } else if (kind == "General USB Device" || kind == "General Usb Device") {
        setFrameSize(1728, 1728, fps);
        // Stored as 7394, so openCameras logs these cameras, reads their RTC and sorts them like
        // rig cameras. Their positions come from opening order, because the name searched is not
        // 7394.
        m_deviceKind = "7394";
        openCameras("General USB Device", count, noFormatDialog, limit(0), skip);
    } else if (kind == "iON") {
        setFrameSize(2720, 2040, fps);
        openCameras("iON", count, !noFormatDialog, limit(0), skip);
    } else if (kind == "CY3014 USB") {
        setFrameSize(1920, 1080, fps);
        openCameras(kind, count, true, limit(0), skip);
    } else if (kind == "iCatch SPCA6500" || kind == "TarSin Orvica") {
        setFrameSize(3840, 1920, fps);
        openCameras(kind, count, true, limit(0), skip);
    } else if (kind == "HDMI") {
        openCameras("HDMI", count, noFormatDialog, limit(0), skip);
    } else if (kind == "HDMI_1080p" || kind == "HDMI_1080p_4v3" || kind == "ZCam" || kind == "ZCamMini4" ||
               kind == "ZCam12") {
        setFrameSize(1920, 1080, fps);
        // The default limits are ZCam 8, ZCamMini4 4, ZCam12 12, and 0 (no limit) for the other
        // kinds.
        const int byDefault = kind == "ZCam" ? 8 : kind == "ZCamMini4" ? 4 : kind == "ZCam12" ? 12 : 0;
        openCameras("HDMI", count, true, limit(byDefault), skip);
        if (kind != "HDMI_1080p" && kind != "ZCamMini4")
            setCropMode(1);
    } else if (kind == "ZCamx7394") {
        // Keeps the previous rate, ignoring fps, and opens every matching HDMI and 7394 device
        // with no skip.
        setFrameSize(1920, 1080, m_fps);
        openCameras("HDMI", count, true, 0, 0);
        // The count is set before setCropMode so that the crop reaches the HDMI cameras just
        // opened. The 7394 cameras then fill the following slots at 1920x1440.
        m_cameraCount = count;
        setCropMode(1);
        setFrameSize(1920, 1440, m_fps);
        openCameras("7394", count, true, 0, 0);
    } else if (kind == "2Cams" || kind == "2Cams_1CamScreen") {
        setFrameSize(1920, 1080, fps);
        // Opens at most two HDMI cameras after skipping skip matches. The screen camera is the
        // next HDMI device after those two.
        openCameras("HDMI", count, true, 2, skip);
        setCropMode(1);
        if (kind == "2Cams_1CamScreen")
            openCameras("HDMI", count, true, 1, skip + 2);
    } else {
        // Any other kind opens every HDMI device and then every 7394 device, and the first camera
        // of each call offers the format dialog.
        openCameras("HDMI", count, false, 0, 0);
        m_cameraCount = count;
        openCameras("7394", count, false, 0, 0);
    }

    m_cameraCount = count;
    // The per-camera vectors are resized only when the count changed, and existing entries keep
    // their contents.
    if (int(m_frames.size()) != m_cameraCount)
        resizeForCameras();
    return m_cameraCount;
}

void DShowHelper::resizeForCameras()
{
    const size_t count = size_t(std::max(m_cameraCount, 0));
    m_frames.resize(count);
    m_previews.resize(count);
    // Taken from the whole frame, to match grabAll, which scales the uncropped frame into the
    // preview.
    m_previewSize = previewCell(m_frameWidth, m_frameHeight);
    // resize sets only the new entries, to -1, 0 and 0.0.
    m_latestIndex.resize(count, -1);
    m_frameNumbers.resize(count, 0);
    m_frameTimes.resize(count, 0.0);
}

void DShowHelper::openCameras(const std::string& nameText, int& count, bool noDialog, int maxCameras, int skip)
{
    const bool rigCameras = nameText == "7394";
    XuTool tool;
    // Rig cameras need the tool's device list for their positions; when no device is listed,
    // nothing opens.
    if (rigCameras && !tool.listDevices()) {
        LOG(INFO) << tarsin::formatLogLine("not 7394 device found !!!\n");
        return;
    }
    const bool kind7394 = m_deviceKind == "7394";
    // Rebuilt with the slot indices this call fills, in opening order. count comes in as the next
    // free slot and leaves one past the last slot filled.
    m_slotList.clear();
    const int firstSlot = count;
    std::vector<int> positions;  // of slots firstSlot, firstSlot + 1, ...
    int opened = 0;

    for (int device = 0; device < int(m_videoDeviceNames.size()) && count < maxSlots; ++device) {
        if (m_videoDeviceNames[size_t(device)].find(nameText) == std::string::npos)
            continue;
        // skip counts matching names, not opened cameras.
        if (skip > 0) {
            --skip;
            continue;
        }
        int audioIndex = -1;
        // Claims the first unclaimed audio input whose name contains nameText, or passes -1 when
        // none matches. The claim is made before the camera opens and stays even if the open
        // fails.
        for (size_t a = 0; a < m_audioDevices.size() && a < m_audioClaimed.size(); ++a) {
            if (m_audioClaimed[a] == 0 && m_audioDevices[a].name.find(nameText) != std::string::npos) {
                m_audioClaimed[a] = 1;
                audioIndex = audioInputIndex(m_audioDevices[a].uniqueName);
                break;
            }
        }
        CameraSlot& slot = m_cameras[size_t(count)];
        // A new camera replaces whatever the slot held. After a failed open, count does not
        // advance, so the next matching device reuses this slot.
        slot.camera = newCamera();

        int position = opened;
        if (rigCameras) {
            // Positions are read by the number of cameras opened so far, not by device number.
            position = tool.readPosition(opened);
            if (position < 0)
                return;  // the rig cannot be ordered: what opened so far stays opened
        }
        if (!slot.camera->OpenDevice(device, !noDialog, m_frameWidth, m_frameHeight, m_fps, m_deviceKind, audioIndex)) {
            LOG(WARNING) << tarsin::formatLogLine("Can not open camera %d.\n", device);
            continue;
        }
        if (kind7394) {
            LOG(INFO) << tarsin::formatLogLine("7394 #%d, width: %d, height: %d, fps: %d\n", position, m_frameWidth,
                                               m_frameHeight, m_fps);
            slot.camera->ReadRtc();
            positions.push_back(position);
        }
        m_framePeriod = m_fps > 0 ? 1.0 / m_fps : 0.0;
        slot.ready = 1;
        slot.opened = true;
        noDialog = true;  // only the first camera offers the format choice
        m_slotList.push_back(count);
        if (kind7394 && switchModeOnOpen) {
            // The mode is written only when switching is on; otherwise nothing is written.
            slot.camera->WriteControl23(1);
            slot.camera->WriteMode(1);
        }
        ++count;
        ++opened;
        // Stops once maxCameras cameras have opened; a limit of 0 never stops the loop early.
        if (maxCameras > 0 && opened >= maxCameras)
            break;
    }

    if (kind7394 && !positions.empty()) {
        // The slots this call filled, ordered by rig position.
        std::vector<size_t> order(positions.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The stable sort keeps opening order for equal positions. For example, positions {3, 1,
        // 2} give the order {1, 2, 0}, so the camera at position 1 moves to firstSlot. The copy
        // goes through a temporary because the slots are rewritten in place.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return positions[a] < positions[b]; });
        std::vector<CameraSlot> sorted;
        for (size_t i : order)
            sorted.push_back(m_cameras[size_t(firstSlot) + i]);
        for (size_t i = 0; i < sorted.size(); ++i)
            m_cameras[size_t(firstSlot) + i] = sorted[i];
    }
    LOG(INFO) << tarsin::formatLogLine("open %s: %d cameras\n", nameText.c_str(), opened);
}

void DShowHelper::openVornaCameras(const std::string& nameText, bool noDialog, int slots)
{
    XuTool tool;
    if (!tool.listDevices()) {
        LOG(INFO) << tarsin::formatLogLine("not 7394 device found !!!\n");
        return;
    }
    slots = std::clamp(slots, 0, maxSlots);
    // Each entry holds the position of the camera in that slot, and -1 while the slot is free.
    m_slotList.assign(size_t(slots), -1);
    LOG(INFO) << tarsin::formatLogLine(
        "///////////////////////////////////// open Vorna device /////////////////////////////////////\n");
    int opened = 0;
    // Stops once every slot is filled; failed opens do not count toward that.
    for (int device = 0; device < int(m_videoDeviceNames.size()) && opened < slots; ++device) {
        if (m_videoDeviceNames[size_t(device)].find(nameText) == std::string::npos)
            continue;
        cv::Ptr<CCameraDS> camera = newCamera();
        const int position = tool.readPosition(opened);
        if (position < 0)
            return;
        if (!camera->OpenDevice(device, !noDialog, m_frameWidth, m_frameHeight, m_fps, m_deviceKind, -1)) {
            LOG(WARNING) << tarsin::formatLogLine("Can not open camera %d.\n", device);
            continue;
        }
        LOG(INFO) << tarsin::formatLogLine("Vorna #%d, width: %d, height: %d, fps: %d\n", position, m_frameWidth,
                                           m_frameHeight, m_fps);
        // Positions run from 1. A camera that answers 0 (or one whose slot is
        // taken) goes to the first free slot rather than before the first slot.
        int target = std::min(position - 1, slots - 1);
        // Position 3 goes to slot 2, and position 9 with 6 slots is capped to slot 5. Position 0
        // gives -1, and a taken target falls back to the lowest free slot.
        if (target < 0 || m_slotList[size_t(target)] != -1) {
            const auto free = std::find(m_slotList.begin(), m_slotList.end(), -1);
            if (free != m_slotList.end())
                target = int(free - m_slotList.begin());
            else
                target = std::max(target, 0);
        }
        CameraSlot& slot = m_cameras[size_t(target)];
        slot.camera = camera;
        m_framePeriod = m_fps > 0 ? 1.0 / m_fps : 0.0;
        slot.ready = 1;
        slot.opened = true;
        noDialog = true;
        m_slotList[size_t(target)] = position;
        // Unlike openCameras, both mode writes happen either way, writing 0 when switching is off.
        camera->WriteControl23(switchModeOnOpen ? 1 : 0);
        camera->WriteMode(switchModeOnOpen ? 1 : 0);
        ++opened;
    }
    // The RTC is read only for slots whose stored position is above 0, so a camera that answered 0
    // is placed but not read.
    for (int i = 0; i < slots; ++i)
        if (m_slotList[size_t(i)] > 0 && m_cameras[size_t(i)].camera)
            m_cameras[size_t(i)].camera->ReadRtc();
    LOG(INFO) << tarsin::formatLogLine("Vorna %s opened # = %d\n", nameText.c_str(), opened);
}

void DShowHelper::start()
{
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i) {
        CameraSlot& slot = m_cameras[size_t(i)];
        if (!slot.opened || !slot.camera)
            continue;
        // A camera whose graph was not built is closed and dropped. Its ready flag stays set, but
        // grabAll and syncFrames skip a null camera.
        if (!slot.camera->hasGraph()) {
            slot.camera->Close();
            slot.camera.release();
            slot.opened = false;
            continue;
        }
        slot.camera->Run();
    }
    // Audio starts after the cameras, and only if it is not already running.
    startAudio();
}

void DShowHelper::startAudio()
{
    if (!m_audio.running())
        m_audio.run();
}

bool DShowHelper::openAudio(int index, bool rebuild)
{
    if (rebuild) {
        m_audio.releaseGraph();
        m_audio.buildGraph();
    }
    m_audio.listDevices(false);
    // Opens with the stored channel count and rate, the same values getStreamOptions reports.
    return m_audio.openDevice(index, m_audioChannels, m_audioSampleRate);
}

int DShowHelper::grabAll(int rotation)
{
    // Returns this call's place in the cycle before counting: with cycleLength 3, calls return 0,
    // 1, 2, 0, and so on. A cycleLength of 0 or less gives 0.
    const int result = cycleLength > 0 ? m_frameCounter % cycleLength : 0;
    ++m_frameCounter;
    if (int(m_frames.size()) < m_cameraCount)
        resizeForCameras();
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i) {
        CameraSlot& slot = m_cameras[size_t(i)];
        if (!slot.ready || !slot.camera)
            continue;
        slot.frame = slot.camera->QueryFrame();
        cv::Mat& frame = m_frames[size_t(i)];
        if (slot.frame.empty()) {
            // No frame within the read's bound: nothing to cut or scale.
            frame.release();
            m_previews[size_t(i)].release();
            continue;
        }
        const cv::Rect whole(0, 0, slot.frame.cols, slot.frame.rows);
        // A crop of the frame's full size shares the frame as is. Otherwise the crop is cut to the
        // frame, and the result is a view into the same pixels.
        frame = m_cropRect.size() == whole.size() ? slot.frame : slot.frame(m_cropRect & whole);
        // Only 8-bit three-channel frames are turned: -1 turns counter-clockwise and 1 clockwise,
        // while any other value leaves the frame upright. Turning writes into a new buffer.
        if (frame.type() == CV_8UC3 && (rotation == -1 || rotation == 1)) {
            cv::Mat turned;
            cv::rotate(frame, turned, rotation == -1 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_90_CLOCKWISE);
            frame = turned;
        }
        // Previews scale the uncropped, unrotated frame with nearest-neighbour sampling.
        if (makePreviews && !m_previewSize.empty())
            cv::resize(slot.frame, m_previews[size_t(i)], m_previewSize, 0, 0, cv::INTER_NEAREST);
    }
    return result;
}

void DShowHelper::releaseAllCameras()
{
    // Walks every slot, not just those below m_cameraCount, and leaves the ready flags untouched.
    for (CameraSlot& slot : m_cameras) {
        if (!slot.camera)
            continue;
        slot.opened = false;
        slot.camera->Close();
        slot.camera.release();
    }
}

bool DShowHelper::grabFrames(int& ringIndex, int& frameNumber, int64_t& frameNumber64)
{
    return syncFrames(ringIndex, frameNumber, frameNumber64);
}

bool DShowHelper::syncFrames(int& ringIndex, int& frameNumber, int64_t& frameNumber64)
{
    // The first slot holding a camera is the reference clock for frame numbers.
    int first = -1;
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i)
        if (m_cameras[size_t(i)].camera) {
            first = i;
            break;
        }
    // With no camera left, everything is torn down and the audio graph is rebuilt, so the next
    // open counts from frame 0 with no pose mode.
    if (first < 0) {
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("no opened devices\n");
        releaseAllCameras();
        m_audio.releaseGraph();
        m_audio.buildGraph();
        m_frameCounter = 0;
        m_lastUpdateClock = -1;
        m_poseMode = POSE_NONE;
        return false;
    }
    if (m_framePeriod <= 0.0)
        return false;  // no rate: frames cannot be numbered
    if (int(m_frames.size()) < m_cameraCount)
        resizeForCameras();

    CSampleGrabberCallbackVid& firstRing = m_cameras[size_t(first)].camera->callback();
    // The reference ring's latest tick at the first sync becomes time zero for both video frames
    // and audio sample positions.
    if (m_firstFrameTime == -1)
        m_firstFrameTime = firstRing.latestTick();
    // The frame number is elapsed reference time over the frame period, rounded. At 30 fps, a tick
    // 1000 ms after time zero gives 1.0 / 0.0333 = 30.
    const int newest = int(std::lround((firstRing.latestTick() - m_firstFrameTime) / 1000.0 / m_framePeriod));
    if (newest <= m_frameCounter) {
        const int now = m_clock();
        // A stall is judged only after at least one update, once more than stallTimeout seconds of
        // clock have passed since that update.
        if (stallTimeout > 0 && m_lastUpdateClock > 0 && now - m_lastUpdateClock > stallTimeout * 1000) {
            LOG(WARNING) << tarsin::formatLogLine("long time no update, closing devices\n");
            closeAll();
        }
        return false;
    }

    m_lastUpdateClock = m_clock();
    int largest = 0;
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i) {
        const cv::Ptr<CCameraDS>& camera = m_cameras[size_t(i)].camera;
        // A camera with no ring sample gets -1 and an empty frame.
        const int index = camera ? camera->callback().lastIndex() : -1;
        m_latestIndex[size_t(i)] = index;
        if (index < 0) {
            m_frames[size_t(i)] = cv::Mat();
            continue;
        }
        const SampleRing::Sample sample = camera->callback().take(index);
        m_frameTimes[size_t(i)] = (sample.tick - m_firstFrameTime) / 1000.0;
        // Each camera is numbered from its own arrival tick against the reference's time zero, so
        // the cameras line up by arrival time.
        m_frameNumbers[size_t(i)] = int(std::lround(m_frameTimes[size_t(i)] / m_framePeriod));
        m_frames[size_t(i)] = sample.data;
        largest = std::max(largest, m_frameNumbers[size_t(i)]);
    }
    ringIndex = m_latestIndex[size_t(first)];
    frameNumber = newest;
    frameNumber64 = newest;
    // Holding the newest number means the next call succeeds only on a later frame. grabAll also
    // advances this counter.
    m_frameCounter = newest;

    // Grown with -1 for slots not yet listed.
    if (int(m_slotList.size()) < m_cameraCount)
        m_slotList.resize(size_t(m_cameraCount), -1);
    // Empty slots, and cameras more than lostFrameLag frames behind the most advanced one, are
    // marked 0. With largest 100 and a lag of 5, a camera at 94 is lost and one at 95 is not.
    // Cameras with no sample yet are not judged.
    for (int i = 0; i < m_cameraCount && i < maxSlots; ++i) {
        if (!m_cameras[size_t(i)].camera) {
            m_slotList[size_t(i)] = 0;
        } else if (m_latestIndex[size_t(i)] >= 0 && largest - m_frameNumbers[size_t(i)] > lostFrameLag) {
            LOG(WARNING) << tarsin::formatLogLine("device %d lost!\n", i);
            m_slotList[size_t(i)] = 0;
        }
    }
    return true;
}

bool DShowHelper::pollAudio(int, int& ringIndex, int& blocks, int64_t& samplePosition)
{
    return pollAudioRing(ringIndex, blocks, samplePosition);
}

bool DShowHelper::pollAudioRing(int& ringIndex, int& blocks, int64_t& samplePosition)
{
    const CSampleGrabberCallbackAud& ring = m_audio.callback();
    const int index = ring.lastIndex();
    // Returns false when there is no new block. Recording -1 lets a block that lands at the same
    // index as before a reset count as new.
    if (index == m_lastAudioIndex || index < 0) {
        if (index < 0)
            m_lastAudioIndex = index;
        return false;
    }
    m_lastAudioIndex = index;
    const SampleRing::Sample sample = ring.take(index);
    m_audioBlock = sample.data;
    ringIndex = index;
    // The ring's total store count since its reset, not the number of new blocks.
    blocks = ring.sampleCounter();
    const double seconds = (sample.tick - m_firstFrameTime) / 1000.0;
    // The position in samples from the video's time zero: a tick 2000 ms after it at 48000 Hz
    // gives 96000. Ticks earlier than time zero clamp to 0.
    samplePosition = std::max<int64_t>(0, int64_t(seconds * m_audioSampleRate));
    return true;
}

void DShowHelper::getAudioBlock(cv::Mat& block)
{
    // Shares the pixels of the taken entry, which the ring does not rewrite while they are held.
    block = m_audioBlock;
}

void DShowHelper::getFrames(std::vector<cv::Mat>& frames)
{
    frames.resize(m_frames.size());
    // Deep copies, so callers keep their frames past the next sync or grab.
    for (size_t i = 0; i < m_frames.size(); ++i)
        frames[i] = m_frames[i].clone();
}

cv::Mat DShowHelper::composeMosaic()
{
    if (m_cameraCount <= 0 || m_previewSize.empty()) {
        m_mosaic.release();  // no cell to lay out
        return m_mosaic;
    }
    // Uses up to four columns, with rows rounded up. Six cameras give 4 columns and 2 rows, with
    // camera 5 at column 1, row 1.
    const int columns = std::min(m_cameraCount, 4);
    const int rows = (m_cameraCount + columns - 1) / columns;
    // create reuses m_mosaic's buffer when size and type repeat. The returned Mat shares that
    // buffer, so the next call rewrites what a caller kept.
    m_mosaic.create(rows * m_previewSize.height, columns * m_previewSize.width, CV_8UC3);
    m_mosaic.setTo(cv::Scalar::all(0));
    for (int i = 0; i < m_cameraCount && size_t(i) < m_previews.size(); ++i) {
        const cv::Mat& preview = m_previews[size_t(i)];
        if (preview.size() != m_previewSize || preview.type() != CV_8UC3)
            continue;  // a camera without a preview leaves its cell black
        const cv::Rect cell((i % columns) * m_previewSize.width, (i / columns) * m_previewSize.height,
                            m_previewSize.width, m_previewSize.height);
        preview.copyTo(m_mosaic(cell));
    }
    return m_mosaic;
}

void DShowHelper::dumpFrames()
{
    for (int i = 0; i < m_cameraCount && size_t(i) < m_frames.size(); ++i) {
        char number[16];
        // Two-digit names counted from 1: camera 0 writes 01.png and camera 11 writes 12.png.
        std::snprintf(number, sizeof number, "%.2d", i + 1);
        const std::string path = dumpFolder + "/" + number + ".png";
        // A cut path would name another file.
        if (m_frames[size_t(i)].empty() || path.size() > kMaxDumpPath)
            continue;
        // Encoded first and renamed into place, so a failed write keeps the last dump whole.
        std::vector<uchar> png;
        if (cv::imencode(".png", m_frames[size_t(i)], png))
            tarsin::writeFileAtomically(path, std::string(png.begin(), png.end()));
    }
}

void DShowHelper::addStreamOption(std::vector<std::string>& options, const std::string& key, int value)
{
    // options is a flat list of key, value pairs, so only even indices are keys. A key already
    // present keeps its value.
    for (size_t i = 0; i < options.size(); i += 2)
        if (options[i] == key)
            return;
    options.push_back(key);
    options.push_back(std::to_string(value));
}

void DShowHelper::getStreamOptions(std::vector<std::string>& options)
{
    addStreamOption(options, "r", m_fps);
    // The audio options are added only when both the channel count and the rate are set.
    if (m_audioChannels >= 1 && m_audioSampleRate >= 1) {
        addStreamOption(options, "ac", m_audioChannels);
        addStreamOption(options, "ar", m_audioSampleRate);
    }
}

bool DShowHelper::readCalibrationData(std::vector<std::string>& texts, int& count)
{
    XuTool tool;
    if (!tool.listDevices()) {
        LOG(INFO) << tarsin::formatLogLine("not found device !!!\n");
        return false;
    }
    LOG(INFO) << tarsin::formatLogLine("find device !!!\n");
    // Overwrites m_cameraCount with the number of listed rig cameras.
    m_cameraCount = listedCameras(tool);
    texts.assign(size_t(m_cameraCount), std::string());
    for (int i = 0; i < m_cameraCount; ++i) {
        char buffer[256] = {};
        int length = 0;
        // Only a result of 1 keeps the text, with its length clamped to 0..255; any other result
        // leaves the text empty.
        if (tool.readCalibrationData(i, buffer, length) == 1)
            texts[size_t(i)].assign(buffer, size_t(std::clamp(length, 0, 255)));
    }
    count = m_cameraCount;
    return true;
}

int DShowHelper::readCameraCalibrationData(int slot, char* buffer, uint8_t& length)
{
    // Returns 0 for a slot out of range or without a camera.
    if (slot < 0 || slot >= maxSlots || !m_cameras[size_t(slot)].camera)
        return 0;
    return m_cameras[size_t(slot)].camera->ReadCalibrationData(buffer, length);
}

int DShowHelper::writeCameraText(int slot, const char* text, int length)
{
    if (slot < 0 || slot >= maxSlots || !m_cameras[size_t(slot)].camera)
        return 0;
    return m_cameras[size_t(slot)].camera->WriteText(text, length);
}

bool DShowHelper::countCameras()
{
    XuTool tool;
    if (!tool.listDevices()) {
        LOG(INFO) << tarsin::formatLogLine("not 7394 device found !!!\n");
        return false;
    }
    // Reads each listed camera's position and discards the result; every path returns false.
    for (int i = 0; i < listedCameras(tool); ++i)
        tool.readPosition(i);
    return false;
}
