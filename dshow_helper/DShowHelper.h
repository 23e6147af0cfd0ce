#pragma once
// DShowHelper: the manager of the camera rig behind the live source. It reads
// the connected camera's information over the extension unit (serial number,
// lens calibration text, recording mode, device name), lists the audio capture
// devices (naming the camera's own microphone "Orvica Audio"), switches the
// recording mode, and resets itself when live mode is left. Every operation
// lists the camera afresh. No lock: callers keep calls from overlapping.
//
// It also carries a capture engine for rigs of several capture cameras
// (CCameraDS): opening them by the rig's kind, ordering the maker's cameras by
// their rig position, grabbing and time-aligning their frames, crops,
// rotations, a preview mosaic, sound blocks and the stream's FFmpeg options.

#include "dshow_helper/AudioCaptureDS.h"
#include "dshow_helper/CCameraDS.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The camera's recording mode, as read from control 23 and written to control 24.
enum PoseMode : uint8_t {
    POSE_NONE = 0,    // never read, or reset by closeAll
    POSE_360 = 1,     // two back-to-back lenses
    POSE_180_3D = 2,  // two side-by-side lenses
};

// One audio capture device as the live window offers it.
struct AudioDevice {
    std::string name;        // friendly name, at most 499 bytes; "Orvica Audio" for the camera's microphone
    std::string uniqueName;  // what the live URL names after ":audio="
};

// One capture camera of a multi-camera rig.
struct CameraSlot {
    cv::Ptr<CCameraDS> camera;  // empty when free
    cv::Mat frame;              // the camera's last raw frame
    int ready = 0;              // 1 once the camera opened; never cleared
    bool opened = false;        // true while the camera is open
};

class DShowHelper {
public:
    // Blocks the calling thread for the given milliseconds (the retry after a
    // failed listing, the camera's settling time after a command).
    using WaitFunction = std::function<void(int milliseconds)>;
    static constexpr int retryWaitMs = 1000;
    static constexpr int settleWaitMs = 2000;

    static constexpr int maxSlots = 16;
    // A camera whose frame number lags the newest by more than this is lost.
    static constexpr int lostFrameLag = 100;
    using Clock = std::function<int32_t()>;

    DShowHelper();
    virtual ~DShowHelper();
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

    // ---- Multi-camera capture. Nothing in live mode uses these.

    void setDeviceKind(const std::string& kind) { m_deviceKind = kind; }
    // Asked capture format; the frame period becomes 1 / fps.
    void setFrameSize(int width, int height, int fps);
    // 0 whole frame, 1 centred 4:3; runs computeCrop.
    void setCropMode(int mode);
    // Preview cell of that size's aspect, 400 (or 399) pixels on its longer side.
    void setPreviewSize(int width, int height);
    // The crop of cropMode on the frame size, the preview cell of that crop, and
    // the crop handed to the frame ring of every camera counted in cameraCount.
    void computeCrop();

    // The camera information, then the friendly name of every video input;
    // returns the number of video inputs.
    int getCameraNames();
    // Opens the rig of the device kind; returns cameraCount. getCameraNames first.
    int open(int fps, int skip, int maxCameras);
    // Opens the devices whose name contains nameText into slots from count on.
    void openCameras(const std::string& nameText, int& count, bool noDialog, int maxCameras, int skip);
    // Opens a "Vorna" rig: each camera into the slot of its rig position.
    void openVornaCameras(const std::string& nameText, bool noDialog, int slots);
    // Runs every opened camera, then the sound.
    virtual void start();
    virtual void startAudio();
    // Binds audio input `index` (rebuild: from a fresh audio capture); its format
    // goes to audioChannels and audioSampleRate.
    bool openAudio(int index, bool rebuild);

    // One frame from every ready camera into frames (cut to cropRect, rotated by
    // rotation: -1 counter-clockwise, 1 clockwise) and previews. Returns the
    // frame counter before the grab, modulo cycleLength.
    int grabAll(int rotation);
    // The newest frame set, numbered by time since the first synchronisation.
    virtual bool grabFrames(int& ringIndex, int& frameNumber, int64_t& frameNumber64);
    bool syncFrames(int& ringIndex, int& frameNumber, int64_t& frameNumber64);
    // The newest sound block, with its sample position on the video's time line.
    virtual bool pollAudio(int unused, int& ringIndex, int& blocks, int64_t& samplePosition);
    bool pollAudioRing(int& ringIndex, int& blocks, int64_t& samplePosition);
    virtual void getAudioBlock(cv::Mat& block);
    // Deep copies of the current frames.
    virtual void getFrames(std::vector<cv::Mat>& frames);
    // The previews in a grid of up to four columns; empty without cameras.
    cv::Mat composeMosaic();
    // Every frame as "<dumpFolder>/NN.png", NN from 01.
    void dumpFrames();
    // Appends "r" (and "ac", "ar" with an opened sound input) as key, value pairs.
    virtual void getStreamOptions(std::vector<std::string>& options);
    // Appends key and value unless the key is already there.
    static void addStreamOption(std::vector<std::string>& options, const std::string& key, int value);

    // The calibration data of every listed camera (empty text where the read failed).
    bool readCalibrationData(std::vector<std::string>& texts, int& count);
    int readCameraCalibrationData(int slot, char* buffer, uint8_t& length);
    int writeCameraText(int slot, const char* text, int length);
    // Reads every listed camera's rig position (logged, not kept); always false.
    bool countCameras();

    // Replaces the process clock of the synchronisation (tests).
    void setClock(Clock clock);
    // The frame wait given to every capture camera opened from now on (tests).
    void setFrameWait(CCameraDS::FrameWait wait) { m_frameWait = std::move(wait); }

    // Configuration set directly.
    bool makePreviews = true;
    std::string videoSubtype;       // "mjpeg", "mjpg", "default" or other, for every camera opened
    bool switchModeOnOpen = false;  // written to controls 23 and 24 of the maker's cameras at opening
    int cycleLength = 30;
    std::string dumpFolder;
    std::string recordFolders;  // ';'-separated; empty: no recording
    bool noFormatDialog = false;
    double stallTimeout = -1.0;  // seconds without a new frame before everything closes; <= 0 never

    const std::string& deviceKind() const { return m_deviceKind; }
    int cameraCount() const { return m_cameraCount; }
    int videoDeviceCount() const { return m_videoDeviceCount; }
    const CameraSlot& slot(int index) const { return m_cameras[size_t(index)]; }
    const std::vector<std::string>& videoDeviceNames() const { return m_videoDeviceNames; }
    const std::vector<int>& slotList() const { return m_slotList; }
    int audioChannels() const { return m_audioChannels; }
    int audioSampleRate() const { return m_audioSampleRate; }
    const std::vector<int>& latestIndex() const { return m_latestIndex; }
    const std::vector<int>& frameNumbers() const { return m_frameNumbers; }
    const std::vector<double>& frameTimes() const { return m_frameTimes; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    int fps() const { return m_fps; }
    int cropMode() const { return m_cropMode; }
    cv::Rect cropRect() const { return m_cropRect; }
    double framePeriod() const { return m_framePeriod; }
    cv::Size previewSize() const { return m_previewSize; }
    const std::vector<cv::Mat>& frames() const { return m_frames; }
    const std::vector<cv::Mat>& previews() const { return m_previews; }
    int frameCounter() const { return m_frameCounter; }
    int firstFrameTime() const { return m_firstFrameTime; }
    int lastUpdateClock() const { return m_lastUpdateClock; }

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
    cv::Ptr<CCameraDS> newCamera();
    void resizeForCameras();
    void releaseAllCameras();

    int m_audioDeviceCount = 0;
    std::vector<AudioDevice> m_audioDevices;
    std::vector<int> m_audioClaimed;
    CAudioCaptureDS m_audio;
    std::string m_serialNumber;
    std::string m_lensCalibration;
    std::string m_cameraDeviceName;
    PoseMode m_poseMode = POSE_NONE;
    WaitFunction m_wait;

    std::string m_deviceKind;
    int m_cameraCount = 0;
    int m_videoDeviceCount = 0;
    std::array<CameraSlot, maxSlots> m_cameras;
    std::vector<std::string> m_videoDeviceNames;
    // After openCameras: the slots opened, in order; after openVornaCameras: the
    // rig position held by each slot (-1 free). syncFrames puts 0 for a lost camera.
    std::vector<int> m_slotList;
    int m_audioChannels = 0;
    int m_audioSampleRate = 0;
    std::vector<int> m_latestIndex;  // per camera: ring index of its newest frame, -1 none
    std::vector<int> m_frameNumbers;
    std::vector<double> m_frameTimes;  // seconds after firstFrameTime
    int m_frameWidth = 1920;
    int m_frameHeight = 1080;
    int m_fps = 30;
    int m_cropMode = 0;
    cv::Rect m_cropRect{0, 0, 1440, 1080};
    double m_framePeriod = 1.0 / 30;
    cv::Size m_previewSize;
    cv::Mat m_mosaic;
    std::vector<cv::Mat> m_frames;
    std::vector<cv::Mat> m_previews;
    int m_frameCounter = 0;
    int m_lastAudioIndex = -1;
    cv::Mat m_audioBlock;
    int m_firstFrameTime = -1;   // process clock (ms) of the first camera's newest frame at the first synchronisation
    int m_lastUpdateClock = -1;  // process clock of the last synchronisation that found a new frame
    Clock m_clock;
    CCameraDS::FrameWait m_frameWait;
};
