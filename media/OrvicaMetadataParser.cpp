// Entry points of the metadata parser: which bytes of a video or photo hold
// the metadata, and how the files of a split recording are merged.

#include "media/OrvicaMetadataParser.h"
#include "base/PerFrameLog.h"

#include "media/OrvicaMetadataBytes.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace tarsin {

namespace {

// Videos keep their metadata within this many bytes of the end when it is not
// in a "udta" box; photos within this many bytes of the start.
constexpr int32_t kMetadataWindow = 50000;

// Samples of two files closer than this are the same sample: the camera clock
// ticks in milliseconds, and interpolated times differ by rounding only.
constexpr double kSameTime = 1e-6;

bool hasTimedGyroSamples(const OrvicaMetadata& record)
{
    return record.gyroTimes.size() >= 2 && record.gyro.size() == record.gyroTimes.size() &&
           record.accel.size() == record.gyroTimes.size();
}

// Appends the samples of `later` that come after those already in `record`.
void mergeLaterSamples(OrvicaMetadata& record, const OrvicaMetadata& later)
{
    const size_t gyroCount = std::min({later.gyroTimes.size(), later.gyro.size(), later.accel.size()});
    if (gyroCount > 0) {
        std::vector<double>& times = record.gyroTimes.edit();
        std::vector<cv::Vec3d>& gyro = record.gyro.edit();
        std::vector<cv::Vec3d>& accel = record.accel.edit();
        for (size_t i = 0; i < gyroCount; ++i) {
            if (!times.empty() && !(later.gyroTimes[i] > times.back() + kSameTime))
                continue;
            times.push_back(later.gyroTimes[i]);
            gyro.push_back(later.gyro[i]);
            accel.push_back(later.accel[i]);
        }
    }
    const size_t shutterCount = std::min(later.shutterTimes.size(), later.exposures.size());
    if (shutterCount > 0) {
        std::vector<double>& times = record.shutterTimes.edit();
        std::vector<double>& exposures = record.exposures.edit();
        for (size_t i = 0; i < shutterCount; ++i) {
            if (!times.empty() && !(later.shutterTimes[i] > times.back() + kSameTime))
                continue;
            times.push_back(later.shutterTimes[i]);
            exposures.push_back(later.exposures[i]);
        }
    }
}

}  // namespace

bool parseGyroSection(std::istream& file, const MetadataBytes& payload, OrvicaMetadata& record)
{
    if (!parseVideoTrailer(file, record))
        return false;
    parseShutterEntries(payload, record);
    return parseGyroPackages(payload, record);
}

bool parseVideoSegment(const std::string& path, OrvicaMetadata& record, float fps)
{
    record.rigReady = false;
    record.imuReady = false;
    if (fps < 0) {
        // FFmpeg alone: OpenCV would otherwise try every back end it has
        // (GStreamer, gphoto2...), some of which crash when memory is short.
        cv::VideoCapture capture(path, cv::CAP_FFMPEG);
        const float fileFps = static_cast<float>(capture.get(cv::CAP_PROP_FPS));
        // A container without a usable rate would make the frame time infinite;
        // the record's rate stays then.
        if (std::isfinite(fileFps) && fileFps > 0)
            record.fps = fileFps;
        LOG(INFO) << tarsin::formatLogLine("video fps = %f\n", record.fps);
    }
    if (std::isfinite(record.fps) && record.fps > 0)
        record.frameDuration = 1.0 / record.fps;

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    MetadataBytes payload = findMp4Box(file, "udta");
    if (payload.empty())
        payload = readFileBytes(file, kMetadataWindow, false);
    if (payload.empty())
        return false;

    LOG(INFO) << tarsin::formatLogLine("-------------------- parse gyro --------------------\n");
    // A trailer with no usable gyro package parses, but gives nothing to
    // stabilise with: the stitcher needs at least two timed samples.
    record.imuReady = parseGyroSection(file, payload, record) && hasTimedGyroSamples(record);
    LOG(INFO) << tarsin::formatLogLine("-------------------- parse rig ---------------------\n");
    record.rigReady = parseRigCalibration(payload, record);
    LOG(INFO) << tarsin::formatLogLine("----------------------------------------------------\n");
    return record.rigReady && record.imuReady;
}

bool parseOrvicaVideo(const std::vector<std::string>& paths, OrvicaMetadata& record, float fps)
{
    if (paths.empty())
        return false;
    parseVideoSegment(paths.front(), record, fps);
    for (size_t i = 1; i < paths.size(); ++i) {
        OrvicaMetadata segment;
        if (!parseVideoSegment(paths[i], segment, fps))
            return false;
        mergeLaterSamples(record, segment);
    }
    return true;
}

int32_t parseOrvicaFile(const std::string& path, OrvicaMetadata& record, bool useUdta)
{
    record.tagFound = false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return 0;
    MetadataBytes payload;
    if (useUdta)
        payload = findMp4Box(file, "udta");
    if (payload.empty())
        payload = readFileBytes(file, kMetadataWindow, true);
    if (payload.empty())
        return 0;

    if (!metadata::containsText(payload, "ORVICA"))
        return 0;
    record.tagFound = true;
    if (metadata::containsText(payload, "MODE=1"))
        return 1;
    if (metadata::containsText(payload, "MODE=2"))
        return 2;
    return 0;
}

bool parseOrvicaImage(const std::string& path, OrvicaMetadata& record)
{
    record.rigReady = false;
    record.imuReady = false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const MetadataBytes payload = readFileBytes(file, kMetadataWindow, true);
    if (payload.empty())
        return false;
    record.rigReady = parseRigCalibration(payload, record);
    LOG(INFO) << tarsin::formatLogLine("-------------------- parse gyro --------------------\n");
    record.imuReady = parseImuRecord(payload, record);
    return record.imuReady && record.rigReady;
}

}  // namespace tarsin
