// The four kinds of entries inside a recording's metadata payload, each found
// by its marker anywhere in the payload (entries are not aligned) and read at
// fixed offsets from it. Shutter entries and gyro package headers are
// little-endian; the samples inside gyro packages are big-endian; the photo
// IMU record is little-endian again. An entry cut short by the end of the
// payload is dropped: nothing is ever read past the payload.

#include "media/OrvicaMetadataParser.h"
#include "base/PerFrameLog.h"

#include "camera/CameraCalibrationRecord.h"
#include "base/string_utils.h"
#include "camera/time_series.h"
#include "media/ByteOrder.h"
#include "media/OrvicaMetadataBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarsin {

namespace {

using metadata::findBytes;
using metadata::findText;

const MetadataBytes& shutterMarker()
{
    static const MetadataBytes marker = hexToBytes("a5a5a5a5");
    return marker;
}

const MetadataBytes& gyroMarker()
{
    static const MetadataBytes marker = hexToBytes("55aa55aa");
    return marker;
}

// Hexadecimal text of the 12-byte calibration magic, as the records carry it.
const std::string kCalibrationMagicHex = CameraCalibrationRecord::kMagicHex;

constexpr size_t kShutterEntrySize = 12;
constexpr size_t kGyroHeaderSize = 12;
constexpr size_t kSampleSize = 12;
constexpr int32_t kMaxGyroPackageLength = 500;
constexpr size_t kImuRecordSize = 12;
constexpr float kAccelScale = 19.6133f;  // m/s² at a raw value of 32768 (2 g)
constexpr float kGyroScale = 8.726646f;  // rad/s at a raw value of 32768 (500 °/s)
constexpr float kDefaultFps = 29.97f;

// Every occurrence of a marker, the search resuming 4 bytes after each hit.
std::vector<size_t> markerPositions(const MetadataBytes& data, const MetadataBytes& marker)
{
    std::vector<size_t> positions;
    for (size_t p = findBytes(data, marker, 0); p != std::string::npos; p = findBytes(data, marker, p + 4))
        positions.push_back(p);
    return positions;
}

// Whatever the user's locale: only 0-9, a-f and A-F.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Raw sensor value to physical units, computed in single precision: the
// stored values depend on it to the last bit.
double toPhysical(int16_t raw, float scale)
{
    return static_cast<double>(static_cast<float>(raw) * scale * (1.0f / 32768.0f));
}

// Three raw readings (x, y, z in the sensor's axes) to physical units in the
// camera's axes: (x, y, z) -> (-y, x, z).
cv::Vec3d sensorVector(const int16_t* raw, float scale)
{
    return cv::Vec3d(-toPhysical(raw[1], scale), toPhysical(raw[0], scale), toPhysical(raw[2], scale));
}

// One 12-byte video sample: accelerometer x, y, z then gyroscope x, y, z,
// big-endian.
void appendVideoSample(const uint8_t* s, std::vector<cv::Vec3d>& accel, std::vector<cv::Vec3d>& gyro)
{
    int16_t v[6];
    for (int k = 0; k < 6; ++k)
        v[k] = static_cast<int16_t>(bigEndian16(s + 2 * k));
    accel.push_back(sensorVector(v, kAccelScale));
    gyro.push_back(sensorVector(v + 3, kGyroScale));
}

// Shutter value to exposure in milliseconds; the sensor's line time depends on
// the frame-rate band.
double exposureMs(float fps, double frameMs, int32_t shutterValue)
{
    if (std::fabs(fps - 30.0f) < 10.0f)
        return frameMs - shutterValue * 0.00729;
    if (std::fabs(fps - 60.0f) < 10.0f || std::fabs(fps - 100.0f) < 10.0f || std::fabs(fps - 120.0f) < 10.0f)
        return frameMs - shutterValue * 0.00361;
    return frameMs;
}

struct GyroPackage {
    size_t data = 0;     // offset of the sample data in the payload
    int32_t pts = 0;     // camera ms of the last sample that begins here
    int32_t length = 0;  // declared data length
    bool headerComplete = false;
    bool valid = false;  // header complete and length within 0..499
};

}  // namespace

bool parseShutterEntries(const MetadataBytes& payload, OrvicaMetadata& record)
{
    record.shutterTimes.clear();
    record.exposures.clear();
    if (payload.empty())
        return false;
    std::vector<double>& times = record.shutterTimes.edit();
    std::vector<double>& exposures = record.exposures.edit();
    times.reserve(50000);
    exposures.reserve(50000);

    // A frame rate of 0 (or worse) would give an infinite frame time; such a
    // record is read at the camera's default rate instead.
    const float fps = std::isfinite(record.fps) && record.fps > 0 ? record.fps : kDefaultFps;
    const double frameMs = 1000.0 / fps;
    for (const size_t p : markerPositions(payload, shutterMarker())) {
        if (payload.size() - p < kShutterEntrySize)
            break;  // cut short by the end of the payload
        const int32_t t = static_cast<int32_t>(littleEndian32(payload.data() + p + 4));
        const int32_t v = static_cast<int32_t>(littleEndian32(payload.data() + p + 8));
        const double expo = exposureMs(fps, frameMs, v);
        if (expo < 0 || expo > frameMs) {
            VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("skip error shr\n");
            VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
                "[fps %.4f] pos = %d, shr at %d is %d, expo = %f ms\n", fps, static_cast<int>(p), t, v, expo);
            continue;
        }
        times.push_back(static_cast<double>(static_cast<float>(t) / 1000.0f));
        exposures.push_back(std::max(expo, 0.001) / 1000.0);
    }
    if (!times.empty()) {
        LOG(INFO) << tarsin::formatLogLine("shr loaded %d entries, from %f to %f\n", static_cast<int>(times.size()),
                                           times.front(), times.back());
    }
    return true;
}

bool parseGyroPackages(const MetadataBytes& payload, OrvicaMetadata& record)
{
    record.gyroTimes.clear();
    record.gyro.clear();
    record.accel.clear();
    if (payload.empty())
        return false;

    std::vector<GyroPackage> packages;
    for (const size_t p : markerPositions(payload, gyroMarker())) {
        GyroPackage package;
        package.data = p + kGyroHeaderSize;
        package.headerComplete = payload.size() >= package.data;
        if (package.headerComplete) {
            package.pts = static_cast<int32_t>(littleEndian32(payload.data() + p + 4));
            package.length = static_cast<int32_t>(littleEndian32(payload.data() + p + 8));
            package.valid = package.length >= 0 && package.length < kMaxGyroPackageLength;
        }
        packages.push_back(package);
    }
    LOG(INFO) << tarsin::formatLogLine("number gyro package is %d\n", static_cast<int>(packages.size()));

    std::vector<cv::Vec3d> gyro;
    std::vector<cv::Vec3d> accel;
    std::vector<double> anchorIndices;
    std::vector<double> anchorTimes;
    int32_t carry = 0;  // bytes at the start of this package that end the previous one's last sample
    int count = 0;
    for (size_t k = 0; k < packages.size(); ++k) {
        const GyroPackage& package = packages[k];
        if (!package.headerComplete)
            continue;
        if (!package.valid) {
            VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("gyro error at %d\n", package.pts);
            continue;
        }
        if (package.length < carry) {
            // Too short to hold the bytes the previous sample needed; that
            // sample was dropped, and no sample begins here.
            carry = 0;
            continue;
        }
        const int32_t rem = package.length - carry;
        const int32_t n = (rem + static_cast<int32_t>(kSampleSize) - 1) / static_cast<int32_t>(kSampleSize);
        const int32_t spill = n * static_cast<int32_t>(kSampleSize) - rem;
        const size_t first = package.data + static_cast<size_t>(carry);
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = first + static_cast<size_t>(i) * kSampleSize;
            const bool last = i == n - 1;
            const size_t own = last ? kSampleSize - static_cast<size_t>(spill) : kSampleSize;
            if (at > payload.size() || payload.size() - at < own)
                break;  // the package is cut short by the end of the payload
            uint8_t sample[kSampleSize];
            std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(at), own, sample);
            if (own < kSampleSize) {
                // The rest of the sample opens the next package's data.
                const GyroPackage* next = k + 1 < packages.size() ? &packages[k + 1] : nullptr;
                if (!next || !next->valid || next->length < spill ||
                    payload.size() - next->data < static_cast<size_t>(spill))
                    break;
                std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(next->data), static_cast<size_t>(spill),
                            sample + own);
            }
            if (last) {
                anchorIndices.push_back(count);
                anchorTimes.push_back(package.pts / 1000.0);
            }
            appendVideoSample(sample, accel, gyro);
            ++count;
        }
        carry = spill;
    }
    LOG(INFO) << tarsin::formatLogLine("number of gyro measurements is %d\n", count);

    // Sample times are interpolated between the packages' last samples; with
    // fewer than two such anchors the samples cannot be timed and are dropped.
    if (anchorIndices.size() < 2) {
        if (count > 0)
            LOG(INFO) << tarsin::formatLogLine("gyro samples dropped: fewer than two package times\n");
        return true;
    }
    std::vector<double> indices(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        indices[static_cast<size_t>(i)] = i;
    record.gyroTimes = resampleLinear(anchorIndices, anchorTimes, indices);
    record.gyro = std::move(gyro);
    record.accel = std::move(accel);

    const double firstAnchor = anchorTimes.front();
    const double lastAnchor = anchorTimes.back();
    LOG(INFO) << tarsin::formatLogLine("gyro start pts is %f, end at %f , difference is %f\n", firstAnchor, lastAnchor,
                                       lastAnchor - firstAnchor);
    LOG(INFO) << tarsin::formatLogLine("interp gyro start pts is %f, end at %f, duration is %f\n",
                                       record.gyroTimes.front(), record.gyroTimes.back(),
                                       record.gyroTimes.back() - record.gyroTimes.front());
    return true;
}

bool parseImuRecord(const MetadataBytes& payload, OrvicaMetadata& record)
{
    static const std::string hexKey = "IMUHEX=";
    static const std::string binaryKey = "IMU=";
    uint8_t bytes[kImuRecordSize];
    bool found = false;

    // The hexadecimal form wins; a form with fewer than 24 hexadecimal digits
    // (cut short by the end of the payload or by other text) does not count.
    const size_t hexAt = findText(payload, hexKey);
    if (hexAt != std::string::npos && payload.size() - (hexAt + hexKey.size()) >= 2 * kImuRecordSize) {
        const auto from = payload.begin() + static_cast<std::ptrdiff_t>(hexAt + hexKey.size());
        const std::string digits(from, from + 2 * kImuRecordSize);
        if (std::all_of(digits.begin(), digits.end(), isHexDigit)) {
            const MetadataBytes decoded = hexToBytes(digits);
            std::copy_n(decoded.begin(), kImuRecordSize, bytes);
            found = true;
        }
    }
    if (!found) {
        const size_t binaryAt = findText(payload, binaryKey);
        if (binaryAt != std::string::npos && payload.size() - (binaryAt + binaryKey.size()) >= kImuRecordSize) {
            std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(binaryAt + binaryKey.size()), kImuRecordSize,
                        bytes);
            found = true;
        }
    }
    if (!found)
        return false;

    // Gyroscope x, y, z then accelerometer x, y, z, little-endian: the opposite
    // order and byte order of the video samples.
    int16_t v[6];
    for (int k = 0; k < 6; ++k)
        v[k] = static_cast<int16_t>(littleEndian16(bytes + 2 * k));
    record.accel.push_back(sensorVector(v + 3, kAccelScale));
    record.gyro.push_back(sensorVector(v, kGyroScale));
    return true;
}

bool parseRigCalibration(const MetadataBytes& payload, OrvicaMetadata& record)
{
    Rig& rig = record.rig;
    rig.count = 0;
    rig.cameras.clear();

    const size_t magicLength = kCalibrationMagicHex.size();
    bool allDecoded = true;
    for (size_t p = findText(payload, kCalibrationMagicHex); p != std::string::npos;) {
        if (payload.size() - p < magicLength + 2)
            break;  // the length digits are cut off
        // Length of the whole record text in characters, magic included.
        const int length = 16 * hexDigitValue(static_cast<char>(payload[p + magicLength])) +
                           hexDigitValue(static_cast<char>(payload[p + magicLength + 1]));
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("buf_size = %d\n", length);
        const size_t end = std::min(payload.size(), p + static_cast<size_t>(length));
        const std::string text(payload.begin() + static_cast<std::ptrdiff_t>(p),
                               payload.begin() + static_cast<std::ptrdiff_t>(end));
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("%s\n", text.c_str());

        // A record that does not decode keeps its place, so lens indices stay
        // those of the camera, but the rig is not reported as ready: stitching
        // with an empty lens would give a plainly wrong picture.
        RigCamera camera;
        allDecoded = camera.fromCalibText(text, false) && allDecoded;
        rig.cameras.push_back(camera);

        // A length shorter than the magic would find the same record again.
        p = findText(payload, kCalibrationMagicHex, p + std::max<size_t>(length, magicLength));
    }

    rig.count = static_cast<int32_t>(rig.cameras.size());
    LOG(INFO) << tarsin::formatLogLine("number of cameras = %d\n", rig.count);
    for (const RigCamera& camera : rig.cameras) {
        LOG(INFO) << tarsin::formatLogLine("focal = %.2f, cx = %.2f, cy = %.2f; w = %d, h = %d\n", camera.fx, camera.cx,
                                           camera.cy, camera.w, camera.h);
    }
    return rig.count > 0 && allDecoded;
}

}  // namespace tarsin
