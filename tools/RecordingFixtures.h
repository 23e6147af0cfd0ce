#pragma once
// Makes camera-like recordings for tests and by hand: real MP4 videos and JPEG
// photos (made by the ffmpeg command line, dual-fisheye content) carrying the
// camera's embedded metadata: product tag and mode, one calibration record
// per lens, shutter entries, gyro and accelerometer packages, the photo IMU
// record and the 80-byte video trailer. The byte layouts are written here from
// the camera's format description, independently of the parser in media/, so
// the two check each other. Binary buffers are std::string.

#include "camera/Rig.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tarsin::fixtures {

// Where the metadata of a video goes.
enum class Placement {
    UdtaBox,    // a top-level "udta" box appended after the movie
    TailBox,    // a top-level "free" box at the end: found only in the last 50000 bytes
    ManyBoxes,  // "udta" at the end, but after 100 empty "free" boxes
};

struct RecordingPlan {
    int mode = 1;            // 1: 360° (lenses back to back), 2: 180° stereo (both forward); 0 writes no mode
    bool productTag = true;  // write the "ORVICA" product tag
    double durationSeconds = 1.0;
    double fps = 30.0;
    int width = 256;  // the whole side-by-side frame, pixels
    int height = 128;
    int32_t startMs = 100000;  // camera clock (ms) at the first video frame

    // Gyro and accelerometer, in the record's axes (after the parser's remap):
    // angular rate = rotationRate + wobbleAmplitude * sin(2 pi wobbleHz t).
    double sampleRateHz = 500;
    cv::Vec3d rotationRate{0, 0, 0};     // rad/s
    cv::Vec3d wobbleAmplitude{0, 0, 0};  // rad/s
    double wobbleHz = 1.0;
    cv::Vec3d acceleration{0, -9.80665, 0};           // m/s²
    std::vector<int> packageSizes{100, 18, 30, 250};  // data bytes per gyro package, cycled (12..499)
    double gyroLeadSeconds = 0;                       // gyro samples start this long before the first frame

    double exposureSeconds = 0.008;  // written into every shutter entry

    // What the lenses see: an equirectangular image or video file (a video is
    // looped); empty: ffmpeg's testsrc2 pattern. Lens 1 looks at its centre.
    std::string scene;
    // 180° only: what lens 2, 64 mm to the right of lens 1, sees, an image of
    // the scene's size in which near things lie further left; empty: the
    // scene itself (everything at an infinite distance).
    std::string rightScene;
    // Lens 1 stored with its rows upside down, as the camera writes it and
    // the exporter reads it (the editor's source reader marks that lens
    // flipped). Off: both lenses upright, as the calibration records describe
    // them, for code that takes the lens pictures as calibrated.
    bool lens1UpsideDown = true;
    double lensFovDegrees = 200;     // field of view of every lens, picture and calibration alike
    std::vector<RigCamera> cameras;  // calibration records; empty: defaultCameras(width, height, lensFovDegrees)

    // Trailer at the very end of a video.
    bool trailer = true;
    bool trailerEndKey = true;         // write "V_E_PTS="
    bool trailerFrameCount = true;     // write "V_F_NUM=" and the binary frame count
    bool frameCountAtVeryEnd = false;  // "V_F_NUM=" as the trailer's last 8 bytes, no count after it

    bool imuHex = false;  // photos: "IMUHEX=" instead of the binary "IMU=" record

    bool audio = false;  // videos: a 440 Hz sine track (AAC, 48 kHz, mono) beside the picture

    // Draw the picture in-process (RenderedMotion.h) instead of by ffmpeg:
    // the rig turns as the gyro samples say, and each pixel row is exposed
    // readoutSeconds / height after the one above it (0: a global shutter).
    // Needs a still image as the scene. Rows are drawn at an instant: with
    // an exposure of 0.0001 s (the record's reference exposure) the
    // stitcher's frame times are the times drawn. Lens 1 is drawn upright
    // and then stored as lens1UpsideDown says.
    bool renderMotion = false;
    double readoutSeconds = 0;
};

// The camera's three lenses, calibrated in the pixels of the whole width x
// height side-by-side frame as equidistant fisheyes without distortion (how
// the pictures are drawn), each centred exactly on the middle of its half
// ((w/4, h/2) and (3w/4, h/2) in pixel-edge coordinates, where ffmpeg draws
// them): lens 0 in the right half looking backward (the
// 360° pair is lenses 1 and 0), lens 1 in the left half looking forward
// (rig axes: x right, y down, z forward), lens 2 in the right half looking
// forward 64 mm to the right of lens 1 (the 180° stereo pair is lenses 1 and 2).
// Recordings of both modes carry all three.
std::vector<RigCamera> defaultCameras(int width, int height, double fovDegrees = 200);

// Ground truth of the generated motion at t seconds after the first sample.
cv::Vec3d gyroAt(const RecordingPlan& plan, double t);

// One gyro/accelerometer sample on the camera clock.
struct ImuSample {
    double timeMs;
    cv::Vec3d gyro;   // rad/s, record axes
    cv::Vec3d accel;  // m/s², record axes
};
// Samples first .. first + count - 1 of the recording's sample grid.
std::vector<ImuSample> imuSamples(const RecordingPlan& plan, int64_t first, int64_t count);

// --- Entry encoders (binary, as the camera writes them) -------------------
// Shutter value that the exposure formula turns back into exposureSeconds.
int32_t shutterValueFor(double exposureSeconds, double fps);
std::string shutterEntry(int32_t timeMs, int32_t shutterValue);
// The samples as one stream of 12-byte big-endian samples cut into packages
// of the given data sizes (cycled; the last package takes the rest), each
// stamped with the time of its last sample.
std::string gyroPackages(const std::vector<ImuSample>& samples, const std::vector<int>& sizes);
std::string gyroPackageHeader(int32_t timeMs, int32_t length);
// Big-endian accelerometer x, y, z then gyroscope x, y, z in the sensor's axes.
std::string videoSample(const cv::Vec3d& gyro, const cv::Vec3d& accel);
std::string imuRecord(const cv::Vec3d& gyro, const cv::Vec3d& accel, bool hex);
// The cameras' calibration texts, one "CALIB<i>=" line each.
std::string calibrationRecords(const std::vector<RigCamera>& cameras);
std::string productTag(int mode);
// 80 bytes: "V_S_PTS=", "V_E_PTS=" (ms, text) and "V_F_NUM=" (4 bytes binary).
std::string videoTrailer(const RecordingPlan& plan, int32_t startMs, int32_t endMs, uint32_t frames);

// Whole metadata payloads. The video's covers samples from firstSample on.
std::string videoMetadata(const RecordingPlan& plan, int64_t firstSample, int64_t sampleCount, int32_t startMs,
                          int frameCount);
std::string photoMetadata(const RecordingPlan& plan);

// --- Files ----------------------------------------------------------------
// Each returns an empty text on success, otherwise what went wrong.
std::string makeVideoRecording(const std::string& path, const RecordingPlan& plan,
                               Placement placement = Placement::UdtaBox);
std::string makePhotoRecording(const std::string& path, const RecordingPlan& plan);
// A recording the camera split into files of plan.durationSeconds each; every
// file after the first repeats the last overlapSeconds of gyro samples.
std::string makeSplitRecording(const std::vector<std::string>& paths, const RecordingPlan& plan, double overlapSeconds);

// Number of gyro samples in a one-file recording, which is also the number of
// new samples (not repeated from the file before) in each file of a split one
// when gyroLeadSeconds is 0.
int64_t samplesPerSegment(const RecordingPlan& plan);

// The dual-fisheye picture alone, made by ffmpeg.
std::string makeDualFisheyeVideo(const std::string& path, const RecordingPlan& plan);
std::string makeDualFisheyePhoto(const std::string& path, const RecordingPlan& plan);

// A top-level box: 32-bit size, or the 64-bit form when asked or needed.
std::string mp4Box(const std::string& type, const std::string& payload, bool largeSize = false);
std::string appendToFile(const std::string& path, const std::string& bytes);
// Inserts an APP5 segment holding the payload near the start of a JPEG.
std::string insertJpegSegment(const std::string& path, const std::string& payload);
// ftyp, then an "mdat" of mdatBytes (64-bit size, a hole in a sparse file),
// then a "udta" box with the payload, then the trailer bytes.
std::string writeLargeMdatFile(const std::string& path, uint64_t mdatBytes, const std::string& udtaPayload,
                               const std::string& trailer);

// --- The camera's live stream ----------------------------------------------
// The camera SEI NAL unit as the camera puts it in front of every picture of
// its live H.264 stream: start code, SEI header, payload type 5 of 32 bytes
// holding the frame counter and the camera milliseconds (little-endian), and
// the trailing bits; 40 bytes. Counter and milliseconds whose bytes could form
// a start code are the caller's to avoid.
std::string cameraSei(uint32_t counter, uint32_t milliseconds);
// An Annex B stream with the camera SEI in front of every picture from picture
// `first` on (none when negative): counter 0x10101010 + n and milliseconds
// 0x20202020 + 33 n for picture n.
std::string withCameraSei(const std::string& annexB, int first);

// How a live clip flashes and beeps.
struct LiveClipPlan {
    // Every this many seconds, from half of it on, the whole picture is white
    // for one frame and a 1 kHz beep of beepSeconds starts at the same
    // instant; silence otherwise. 0: neither. period x fps must be even.
    double flashEverySeconds = 0;
    double beepSeconds = 0.1;
    int gop = 30;  // pictures from one key frame to the next
};
// A clip the simulated camera plays live (CameraConfig::realTime): the
// recording's dual-fisheye picture as H.264 without B-frames and with the
// camera SEI in front of every picture, and 16-bit stereo PCM at 48 kHz, in
// NUT.
std::string makeLiveCameraClip(const std::string& path, const RecordingPlan& plan, const LiveClipPlan& live);

// The camera's lens calibration text as its extension unit answers it: each
// lens's calibration record as text (RigCamera::toCalibText, numbered from 1),
// joined by ','.
std::string lensCalibrationText(const std::vector<RigCamera>& cameras);

// Runs a program with an argument list (no shell); empty text on exit code 0.
std::string runProgram(const std::vector<std::string>& arguments);

}  // namespace tarsin::fixtures
