#pragma once
// Everything the camera embeds in one recording: recording mode flags, lens
// calibration, shutter table, gyro and accelerometer samples. Filled once per
// source by the parser (OrvicaMetadataParser.h), then copied by value into the
// stitcher and every render job; the large series share their storage between
// copies, so a copy costs a few pointer copies.

#include "camera/Rig.h"
#include "camera/SharedSeries.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace tarsin {

struct OrvicaMetadata {
    bool rigReady = false;      // calibration records were found and every one decoded
    Rig rig;                    // one camera per calibration record, in file order
    bool imuReady = false;      // timed gyro samples (video) or the IMU record (photo) were parsed
    bool camerasReady = false;  // set by the stitcher's own copy, never by the parser
    bool tagFound = false;      // the product tag was found by parseOrvicaFile
    double videoStartPts = 0;   // camera-clock seconds of the first video frame

    SharedSeries<double> gyroTimes;     // camera-clock seconds, one per gyro sample
    SharedSeries<cv::Vec3d> gyro;       // rad/s in the remapped camera axes
    SharedSeries<cv::Vec3d> accel;      // m/s², same index as gyro
    SharedSeries<double> shutterTimes;  // camera-clock seconds, one per shutter entry
    SharedSeries<double> exposures;     // seconds, same index as shutterTimes

    int32_t frameCount = 0;             // set by the source reader, not by the parser
    float fps = 29.97f;                 // frames per second of the recording
    double gyroTimeOffset = 0;          // seconds the stitcher adds to frame times
    double frameDuration = 0.0333667;   // seconds per frame
    double referenceExposure = 0.0001;  // exposure (s) whose frame times need no shift

    OrvicaMetadata() = default;
    OrvicaMetadata(const OrvicaMetadata& other) = default;
    // Field by field in declaration order; the rig through Rig::copyFrom.
    OrvicaMetadata& operator=(const OrvicaMetadata& other);
    ~OrvicaMetadata() = default;

    // Forgets the rig and the gyro series before a new parse; the frame rate,
    // timing and shutter table are kept.
    void clear();
};

}  // namespace tarsin
