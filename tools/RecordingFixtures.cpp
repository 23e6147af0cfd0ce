/*
 * Builds test recordings for a dual-fisheye camera. ffmpeg draws the picture from a scene or a
 * generated test pattern, and the metadata the camera would append is then written into the file.
 * Motion comes from a RecordingPlan: imuSamples lays a time grid of samples from gyroAt, and
 * videoSample and gyroPackageChunks pack them into raw 16-bit sensor readings cut into sized
 * packages. videoMetadata then sorts those packages by time together with one shutter entry per
 * frame, after the tag and calibration records. Videos get that metadata appended as MP4 boxes,
 * photos get it as a JPEG segment, and live clips carry per-picture units inside the H.264 stream.
 * Every error is returned as text, which is empty on success.
 */
#include "tools/RecordingFixtures.h"
#include "tools/RenderedMotion.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "base/angles.h"
#include "base/atomic_file.h"

// posix_spawnp in runProgram passes this, so each ffmpeg run inherits the test's own environment.
extern char** environ;

namespace tarsin::fixtures {

namespace {

// Physical value of a raw 16-bit reading of 32768.
constexpr double kAccelFullScale = 19.6133;  // m/s², 2 g
constexpr double kGyroFullScale = 8.726646;  // rad/s, 500 degrees per second
constexpr double kStereoBaseline = 0.064;    // metres between the two forward lenses

// Each metadata entry starts with one of these 4-byte markers; checkMarkers relies on them not
// turning up inside sample bytes.
const char kShutterMarker[] = "\xA5\xA5\xA5\xA5";
const char kGyroMarker[] = "\x55\xAA\x55\xAA";
// Three accelerometer readings plus three gyroscope readings at 2 bytes each: 6 times 2 gives 12
// bytes per sample.
constexpr int kSampleBytes = 12;

// Writes the two's-complement bytes lowest first: 0x01020304 becomes 04 03 02 01, and -1 becomes
// four bytes of 0xFF.
void putLittle32(std::string& out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void putLittle16(std::string& out, int16_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Highest byte first, so 0x1234 gives 12 34; video samples use this order and imuRecord uses the
// little-endian one.
void putBig16(std::string& out, int16_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

void putBig32(std::string& out, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Scales so that fullScale maps to 32768, then saturates to the int16 range. Half the
// accelerometer full scale (9.80665 m/s²) gives 16384, while exactly the full scale rounds to
// 32768 and is clamped to 32767.
int16_t toRaw(double value, double fullScale)
{
    const double raw = std::round(value / fullScale * 32768.0);
    return static_cast<int16_t>(std::min(32767.0, std::max(-32768.0, raw)));
}

// The record's axes are the sensor's remapped as (x, y, z) -> (-y, x, z);
// the sensor writes the inverse.
cv::Vec3d toSensorAxes(const cv::Vec3d& record)
{
    // Record (1, 2, 3) becomes sensor (2, -1, 3); applying the record's remap (-y, x, z) to that
    // gives back (1, 2, 3).
    return cv::Vec3d(record[1], -record[0], record[2]);
}

enum class ByteOrder { BigEndian, LittleEndian };

// A vector given in the record's axes, written as the sensor's three raw
// 16-bit readings.
void putSensorVector(std::string& out, const cv::Vec3d& record, double fullScale, ByteOrder order)
{
    const cv::Vec3d sensor = toSensorAxes(record);
    for (int k = 0; k < 3; ++k) {
        const int16_t raw = toRaw(sensor[k], fullScale);
        if (order == ByteOrder::BigEndian)
            putBig16(out, raw);
        else
            putLittle16(out, raw);
    }
}

int countMarkers(const std::string& data, const char* marker)
{
    int count = 0;
    // Each search resumes just past the previous match, so overlapping occurrences count once; the
    // explicit length 4 compares exactly the marker's four bytes.
    for (size_t p = data.find(marker, 0, 4); p != std::string::npos; p = data.find(marker, p + 4, 4))
        ++count;
    return count;
}

struct TimedChunk {
    double timeMs;
    std::string bytes;
};

// The packages of gyroPackages, each with the time of its last sample.
std::vector<TimedChunk> gyroPackageChunks(const std::vector<ImuSample>& samples, const std::vector<int>& sizes)
{
    // One continuous byte stream of 12-byte samples; packages are cut from it without regard to
    // sample boundaries.
    std::string stream;
    for (const ImuSample& s : samples)
        stream += videoSample(s.gyro, s.accel);
    std::vector<TimedChunk> chunks;
    size_t offset = 0;
    for (size_t k = 0; offset < stream.size(); ++k) {
        // Package sizes cycle through `sizes`, each clamped to 12..499 bytes, or are 100 bytes
        // when none are given. The last package takes whatever is left, so a package can end in
        // the middle of a sample.
        const int wanted = sizes.empty() ? 100 : std::min(499, std::max(kSampleBytes, sizes[k % sizes.size()]));
        const size_t length = std::min(stream.size() - offset, static_cast<size_t>(wanted));
        // The last sample that begins within [offset, offset + length).
        const size_t lastSample = (offset + length - 1) / kSampleBytes;
        const double pts = samples[lastSample].timeMs;
        // The header's length counts only the sample bytes that follow it, not the 12-byte header
        // itself.
        std::string bytes = gyroPackageHeader(static_cast<int32_t>(std::lround(pts)), static_cast<int32_t>(length));
        bytes.append(stream, offset, length);
        chunks.push_back({pts, std::move(bytes)});
        offset += length;
    }
    return chunks;
}

std::string readWholeFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    // ok reports only whether the file opened; a read error after that yields a shorter string.
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? std::string() : "cannot write " + path;
}

std::string number(double value)
{
    char text[64];
    // %.6g keeps six significant digits and drops trailing zeros: 30 gives "30" and 1/30 gives
    // "0.0333333".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

int frameCountOf(const RecordingPlan& plan)
{
    // Rounded, not truncated: 2.5 s at 29.97 fps is 74.925, so the count is 75 frames.
    return static_cast<int>(std::lround(plan.durationSeconds * plan.fps));
}

// ffmpeg's filter graph for the picture, drawn exactly as defaultCameras
// calibrates the lenses: equidistant fisheyes of lensFovDegrees, lens 1 in the
// left half looking at the centre of the scene, and in the right half either
// lens 0 looking back (360°) or lens 2 looking forward too (180°; at the
// scene's infinite distance both forward lenses see the same picture, unless
// the plan gives lens 2 a scene of its own).
std::vector<std::string> pictureFilter(const RecordingPlan& plan)
{
    const std::string fov = number(plan.lensFovDegrees);
    const std::string lens = "h_fov=" + fov + ":v_fov=" + fov + ":h=" + std::to_string(plan.height);
    // In mode 2 each lens becomes its own fisheye half of width / 2, for example 1920 pixels of a
    // 3840-wide frame. Without a right scene, split feeds the one fisheye to both halves.
    if (plan.mode == 2) {
        // [a] is the left half, i.e. lens 1; an upside-down lens 1 gets vflip on it before the
        // hstack.
        const std::string left = plan.lens1UpsideDown ? "[a]vflip[l];[l]" : "[a]";
        const std::string fisheye = "v360=input=e:output=fisheye:" + lens + ":w=" + std::to_string(plan.width / 2);
        const std::string lenses = plan.rightScene.empty() ? "[0]" + fisheye + ",split[a][b];"
                                                           : "[0]" + fisheye + "[a];[1]" + fisheye + "[b];";
        return {"-filter_complex", lenses + left + "[b]hstack"};
    }
    // Without the turn, ffmpeg's dual fisheye puts the backward lens on the left.
    const std::string dual = "v360=input=e:output=dfisheye:yaw=180:" + lens + ":w=" + std::to_string(plan.width);
    // The dual fisheye is cropped into its two halves so that only the left one can be flipped,
    // and the halves are then joined again.
    if (plan.lens1UpsideDown) {
        const std::string half = std::to_string(plan.width / 2);
        return {"-filter_complex", "[0]" + dual + ",split[a][b];[a]crop=" + half + ":ih:0:0,vflip[l];[b]crop=" + half +
                                       ":ih:" + half + ":0[r];[l][r]hstack"};
    }
    return {"-vf", dual};
}

std::string makePicture(const std::string& path, const RecordingPlan& plan, bool photo)
{
    if (plan.renderMotion)
        return makeMovingPicture(path, plan, photo);
    // A photo lasts one frame (1 / fps seconds); a video lasts the plan's whole duration.
    const std::string seconds = number(photo ? 1.0 / plan.fps : plan.durationSeconds);
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    if (plan.scene.empty()) {
        // testsrc2 generates a 2:1 pattern, the shape v360 expects of its equirectangular input,
        // and stops by itself at the given duration.
        const std::string source = "testsrc2=size=" + std::to_string(plan.width) + "x" +
                                   std::to_string(plan.width / 2) + ":rate=" + number(plan.fps) +
                                   ":duration=" + seconds;
        for (const std::string& a : {std::string("-f"), std::string("lavfi"), std::string("-i"), source})
            args.push_back(a);
    } else {
        // A still image is repeated for the whole duration, a video looped;
        // the output's duration and rate (below) end the loop.
        for (const std::string& a : {std::string("-stream_loop"), std::string("-1"), std::string("-i"), plan.scene})
            args.push_back(a);
        // The second scene becomes input 1, which is the input pictureFilter's [1] refers to.
        if (plan.mode == 2 && !plan.rightScene.empty())
            for (const std::string& a :
                 {std::string("-stream_loop"), std::string("-1"), std::string("-i"), plan.rightScene})
                args.push_back(a);
    }
    // Photos never get sound, even when the plan asks for audio.
    const bool audio = plan.audio && !photo;
    if (audio) {
        // A 440 Hz tone with the same length as the picture.
        for (const std::string& a : {std::string("-f"), std::string("lavfi"), std::string("-i"),
                                     "sine=frequency=440:sample_rate=48000:duration=" + seconds})
            args.push_back(a);
    }
    for (const std::string& a : pictureFilter(plan))
        args.push_back(a);
    if (audio) {
        for (const char* a : {"-c:a", "aac", "-b:a", "64k"})
            args.emplace_back(a);
    }
    // Output options, after every input: placed between inputs, ffmpeg would
    // give them to the next input (the sound) and the looped scene would
    // never end.
    if (!plan.scene.empty()) {
        // Only a looped scene needs -t and -r here; testsrc2 already ends at its own duration and
        // rate.
        for (const std::string& a : {std::string("-t"), seconds, std::string("-r"), number(plan.fps)})
            args.push_back(a);
    }
    // The format is named: the file may be a temporary whose name says nothing.
    if (photo) {
        // -update 1 writes the single frame to the given name instead of a numbered image
        // sequence.
        for (const char* a : {"-frames:v", "1", "-c:v", "mjpeg", "-q:v", "3", "-f", "image2", "-update", "1"})
            args.emplace_back(a);
    } else {
        for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4"})
            args.emplace_back(a);
    }
    args.push_back(path);
    return runProgram(args);
}

std::string addVideoMetadata(const std::string& path, Placement placement, const std::string& metadata,
                             const std::string& trailer)
{
    std::string tail;
    switch (placement) {
    case Placement::UdtaBox: tail = mp4Box("udta", metadata + trailer); break;
    case Placement::TailBox: tail = mp4Box("free", metadata + trailer); break;
    case Placement::ManyBoxes:
        // 100 empty free boxes of 8 bytes each put 800 bytes of padding before the udta box.
        for (int k = 0; k < 100; ++k)
            tail += mp4Box("free", "");
        tail += mp4Box("udta", metadata + trailer);
        break;
    }
    // The boxes go after everything ffmpeg wrote, at the file's end.
    return appendToFile(path, tail);
}

std::string checkMarkers(const std::string& metadata, int shutterEntries, int packages)
{
    // Both counts must match exactly: one shutter marker per frame and one gyro marker per
    // package. If a marker's bytes occur by chance inside sample data, a count rises and the plan
    // is refused.
    if (countMarkers(metadata, kShutterMarker) != shutterEntries || countMarkers(metadata, kGyroMarker) != packages)
        return "a marker pattern occurs inside the sample data; change the motion";
    return {};
}

// One video file: the picture, then the metadata with samples first ..
// first + count - 1 and the trailer, for a video that starts at startMs.
std::string makeVideoFile(const std::string& path, const RecordingPlan& plan, Placement placement, int64_t firstSample,
                          int64_t sampleCount, int32_t startMs)
{
    // The picture is made first; the metadata is appended to it afterwards.
    if (std::string error = makeDualFisheyeVideo(path, plan); !error.empty())
        return error;
    const int frames = frameCountOf(plan);
    const std::string metadata = videoMetadata(plan, firstSample, sampleCount, startMs, frames);
    // The count is computed from the same inputs videoMetadata uses, so it equals the number of
    // gyro markers that should be present.
    const size_t packages = gyroPackageChunks(imuSamples(plan, firstSample, sampleCount), plan.packageSizes).size();
    if (std::string error = checkMarkers(metadata, frames, static_cast<int>(packages)); !error.empty())
        return error;
    // For example, startMs 1000 and a 2.5 s duration give endMs 3500.
    const int32_t endMs = startMs + static_cast<int32_t>(std::lround(plan.durationSeconds * 1000));
    const std::string trailer =
        plan.trailer ? videoTrailer(plan, startMs, endMs, static_cast<uint32_t>(frames)) : std::string();
    return addVideoMetadata(path, placement, metadata, trailer);
}

// Makes every file of a recording beside its path (`make` gets the file's
// index and the temporary to write) and renames them into place only when all
// of them were made: a failure leaves no file of the recording behind, and
// the files that were at those paths before stay as they were.
std::string writeAllOrNothing(const std::vector<std::string>& paths,
                              const std::function<std::string(size_t, const std::string&)>& make)
{
    std::vector<std::filesystem::path> names;
    for (const std::string& path : paths) {
        std::error_code error;
        // Paths are made absolute and weakly canonical before they are compared, so "a.mp4" and
        // "./a.mp4" count as the same file.
        names.push_back(std::filesystem::weakly_canonical(std::filesystem::absolute(path), error));
        if (std::count(names.begin(), names.end() - 1, names.back()) > 0)
            return path + " is named more than once";
    }
    // Every replacement is created before any file is made, so a path that cannot be created fails
    // before ffmpeg ever runs.
    std::vector<std::unique_ptr<ReplacementFile>> files;
    for (const std::string& path : paths) {
        files.push_back(std::make_unique<ReplacementFile>(path));
        if (!files.back()->isOpen())
            return "cannot create " + path;
    }
    for (size_t k = 0; k < paths.size(); ++k)
        if (std::string error = make(k, files[k]->temporaryPath()); !error.empty())
            return error;
    // Commits start only after every make call has returned without error.
    for (size_t k = 0; k < paths.size(); ++k)
        if (!files[k]->commit())
            return "cannot write " + paths[k];
    return {};
}

// What videos and photos both begin with: the product tag (or the mode alone)
// and one calibration record per lens.
std::string tagAndCalibration(const RecordingPlan& plan)
{
    // The tag line comes from productTag, or is a bare "MODE=<n>" line when the plan has no
    // product tag.
    std::string out = plan.productTag ? productTag(plan.mode) : "MODE=" + std::to_string(plan.mode) + "\n";
    // The default rig is used only when the plan lists no cameras of its own.
    out += calibrationRecords(plan.cameras.empty() ? defaultCameras(plan.width, plan.height, plan.lensFovDegrees)
                                                   : plan.cameras);
    return out;
}

}  // namespace

std::vector<RigCamera> defaultCameras(int width, int height, double fovDegrees)
{
    // The image circle of each lens just fits its half of the frame. The
    // principal points are pixel-edge coordinates (pixel i covers [i, i + 1)),
    // and ffmpeg's v360 draws each fisheye round the middle of its half in
    // that sense: (w/4, h/2), not the pixel-centre middle half a pixel up and
    // left of it, which would be a spurious half-pixel shift in every lens.
    const double f = (width / 4.0) / degreesToRadians(fovDegrees / 2);
    auto lens = [&](double cx, const cv::Matx33d& R, const cv::Vec3d& centre) {
        RigCamera camera;
        // Every lens has cy = height / 2 and all-zero distortion coefficients.
        camera.setIntrinsics(cv::Matx33d(f, 0, cx, 0, f, height / 2.0, 0, 0, 1), cv::Vec4d(0, 0, 0, 0));
        // A translation of -R·centre puts the camera's optical centre at `centre` in the rig
        // frame.
        camera.setExtrinsics(R, -(R * centre));
        camera.w = width;
        camera.h = height;
        camera.fov = fovDegrees;
        return camera;
    };
    const double left = width / 4.0;
    const double right = 3 * width / 4.0;
    const cv::Matx33d forward = cv::Matx33d::eye();
    const cv::Matx33d backward(-1, 0, 0, 0, 1, 0, 0, 0, -1);  // half a turn about the vertical axis
    // Lens 0 looks backward from the rig origin, lens 1 looks forward from it, and lens 2 looks
    // forward from kStereoBaseline along x. Lenses 0 and 2 both sit in the right half, matching
    // the two layouts of pictureFilter.
    return {lens(right, backward, {0, 0, 0}), lens(left, forward, {0, 0, 0}),
            lens(right, forward, {kStereoBaseline, 0, 0})};
}

cv::Vec3d gyroAt(const RecordingPlan& plan, double t)
{
    // A constant rotation rate plus wobbleAmplitude times a sine of frequency wobbleHz; with zero
    // amplitude the rate is constant.
    return plan.rotationRate + plan.wobbleAmplitude * std::sin(2 * kPi * plan.wobbleHz * t);
}

std::vector<ImuSample> imuSamples(const RecordingPlan& plan, int64_t first, int64_t count)
{
    std::vector<ImuSample> samples;
    const double periodMs = 1000.0 / plan.sampleRateHz;
    // The grid starts gyroLeadSeconds before the video. With startMs 0, a 0.5 s lead and 200 Hz,
    // sample 0 is at -500 ms and sample 100 is at 0 ms. Motion time t counts samples from the grid
    // start, so sample i has the same motion in every split file.
    const double gridStartMs = plan.startMs - plan.gyroLeadSeconds * 1000.0;
    for (int64_t i = first; i < first + count; ++i) {
        const double t = static_cast<double>(i) / plan.sampleRateHz;
        samples.push_back({gridStartMs + static_cast<double>(i) * periodMs, gyroAt(plan, t), plan.acceleration});
    }
    return samples;
}

int32_t shutterValueFor(double exposureSeconds, double fps)
{
    const double frameMs = 1000.0 / fps;
    const double exposureMs = exposureSeconds * 1000.0;
    double perUnit = 0;  // ms of exposure removed per shutter unit
    // Only frame rates within 10 of 30, 60, 100 or 120 have a known step. For example, 30 fps with
    // a 1/60 s exposure gives (33.333 - 16.667) / 0.00729 ≈ 2286.
    if (std::fabs(fps - 30) < 10)
        perUnit = 0.00729;
    else if (std::fabs(fps - 60) < 10 || std::fabs(fps - 100) < 10 || std::fabs(fps - 120) < 10)
        perUnit = 0.00361;
    if (perUnit == 0)
        return 0;  // outside the known bands the exposure is always one frame
    return static_cast<int32_t>(std::lround((frameMs - exposureMs) / perUnit));
}

std::string shutterEntry(int32_t timeMs, int32_t shutterValue)
{
    // Layout: the 4-byte marker, then the time in ms and the shutter value, each as a 32-bit
    // little-endian value, 12 bytes in all.
    std::string out(kShutterMarker, 4);
    putLittle32(out, timeMs);
    putLittle32(out, shutterValue);
    return out;
}

std::string gyroPackageHeader(int32_t timeMs, int32_t length)
{
    // Layout: the marker, the time of the package's last sample and the length of the sample data
    // that follows, 12 bytes in front of the data.
    std::string out(kGyroMarker, 4);
    putLittle32(out, timeMs);
    putLittle32(out, length);
    return out;
}

std::string videoSample(const cv::Vec3d& gyro, const cv::Vec3d& accel)
{
    std::string out;
    // Accelerometer first, then gyroscope, both big-endian: the 12 bytes of kSampleBytes.
    putSensorVector(out, accel, kAccelFullScale, ByteOrder::BigEndian);
    putSensorVector(out, gyro, kGyroFullScale, ByteOrder::BigEndian);
    return out;
}

std::string gyroPackages(const std::vector<ImuSample>& samples, const std::vector<int>& sizes)
{
    std::string out;
    for (const TimedChunk& chunk : gyroPackageChunks(samples, sizes))
        out += chunk.bytes;
    return out;
}

std::string imuRecord(const cv::Vec3d& gyro, const cv::Vec3d& accel, bool hex)
{
    // Gyroscope first and little-endian: the reverse of the video samples.
    std::string bytes;
    putSensorVector(bytes, gyro, kGyroFullScale, ByteOrder::LittleEndian);
    putSensorVector(bytes, accel, kAccelFullScale, ByteOrder::LittleEndian);
    if (!hex)
        return "IMU=" + bytes;
    // The hex form has two upper-case digits per byte, so the 12 bytes become 24 characters after
    // "IMUHEX=".
    std::string text = "IMUHEX=";
    char digits[3];
    for (const char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
        text += digits;
    }
    return text;
}

std::string calibrationRecords(const std::vector<RigCamera>& cameras)
{
    std::string out;
    // One line per camera, numbered from 0 in the order given.
    for (size_t i = 0; i < cameras.size(); ++i)
        out += "CALIB" + std::to_string(i) + "=" + cameras[i].toCalibText(static_cast<int8_t>(i)) + "\n";
    return out;
}

std::string productTag(int mode)
{
    // A mode of 0 or below leaves the mode out of the tag line.
    return "ORVICA" + (mode > 0 ? " MODE=" + std::to_string(mode) : std::string()) + "\n";
}

std::string videoTrailer(const RecordingPlan& plan, int32_t startMs, int32_t endMs, uint32_t frames)
{
    // Keys are written in the order start, end, frame count; the frame count is four raw
    // little-endian bytes, not decimal digits.
    std::string out = "V_S_PTS=" + std::to_string(startMs) + ";";
    if (plan.trailerEndKey)
        out += "V_E_PTS=" + std::to_string(endMs) + ";";
    if (plan.trailerFrameCount && !plan.frameCountAtVeryEnd) {
        out += "V_F_NUM=";
        putLittle32(out, static_cast<int32_t>(frames));
        out += ";";
    }
    // The trailer is always 80 bytes: shorter text is padded with spaces and longer text is cut.
    out.resize(80, ' ');
    // With frameCountAtVeryEnd, the frame-count key takes the last 8 bytes (72..79) instead of its
    // place after the other keys.
    if (plan.frameCountAtVeryEnd)
        out.replace(72, 8, "V_F_NUM=");
    return out;
}

std::string videoMetadata(const RecordingPlan& plan, int64_t firstSample, int64_t sampleCount, int32_t startMs,
                          int frameCount)
{
    std::string out = tagAndCalibration(plan);

    // Entries in the order the camera writes them: by time.
    std::vector<TimedChunk> chunks = gyroPackageChunks(imuSamples(plan, firstSample, sampleCount), plan.packageSizes);
    // One shutter value serves every frame of the file.
    const int32_t value = shutterValueFor(plan.exposureSeconds, plan.fps);
    for (int i = 0; i < frameCount; ++i) {
        // Frame i is at startMs + i·1000/fps; at 30 fps frame 1 is 1033.33 ms, written as 1033 but
        // sorted by the unrounded time.
        const double t = startMs + i * 1000.0 / plan.fps;
        chunks.push_back({t, shutterEntry(static_cast<int32_t>(std::lround(t)), value)});
    }
    // stable_sort keeps a gyro package ahead of a shutter entry with an equal time, because the
    // packages were added first.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const TimedChunk& a, const TimedChunk& b) { return a.timeMs < b.timeMs; });
    for (const TimedChunk& chunk : chunks)
        out += chunk.bytes;
    return out;
}

std::string photoMetadata(const RecordingPlan& plan)
{
    std::string out = tagAndCalibration(plan);
    // A photo carries a single IMU record, taken at motion time 0.
    out += imuRecord(gyroAt(plan, 0), plan.acceleration, plan.imuHex) + "\n";
    return out;
}

int64_t samplesPerSegment(const RecordingPlan& plan)
{
    // The video's samples plus its lead: 10 s with a 0.5 s lead at 200 Hz gives 2100.
    return std::llround((plan.durationSeconds + plan.gyroLeadSeconds) * plan.sampleRateHz);
}

std::string makeVideoRecording(const std::string& path, const RecordingPlan& plan, Placement placement)
{
    return writeAllOrNothing({path}, [&](size_t, const std::string& temporary) {
        return makeVideoFile(temporary, plan, placement, 0, samplesPerSegment(plan), plan.startMs);
    });
}

std::string makeSplitRecording(const std::vector<std::string>& paths, const RecordingPlan& plan, double overlapSeconds)
{
    const int64_t perFile = std::llround(plan.durationSeconds * plan.sampleRateHz);
    // Example with 10 s files, a 0.5 s lead and a 0.1 s overlap at 200 Hz: perFile is 2000, lead
    // is 100 and overlap is 20.
    const int64_t lead = samplesPerSegment(plan) - perFile;  // only the first file leads its video
    const int64_t overlap = std::llround(overlapSeconds * plan.sampleRateHz);
    return writeAllOrNothing(paths, [&](size_t k, const std::string& temporary) {
        // Continuing the example: file 0 holds samples 0..2099, and file 1 starts at 100 + 2000 -
        // 20 = 2080 and holds 2020 samples. Each later file thus repeats the last `overlap`
        // samples of the file before it.
        const int64_t first = k == 0 ? 0 : lead + static_cast<int64_t>(k) * perFile - overlap;
        const int64_t count = k == 0 ? lead + perFile : perFile + overlap;
        // Videos start back to back at whole durations after startMs; k times durationSeconds is
        // computed in floating point before rounding.
        const int32_t startMs = plan.startMs + static_cast<int32_t>(std::lround(k * plan.durationSeconds * 1000));
        return makeVideoFile(temporary, plan, Placement::UdtaBox, first, count, startMs);
    });
}

std::string makePhotoRecording(const std::string& path, const RecordingPlan& plan)
{
    return writeAllOrNothing({path}, [&](size_t, const std::string& temporary) {
        if (std::string error = makeDualFisheyePhoto(temporary, plan); !error.empty())
            return error;
        // The metadata is inserted into the JPEG that ffmpeg has just written to the same
        // temporary file.
        return insertJpegSegment(temporary, photoMetadata(plan));
    });
}

std::string makeDualFisheyeVideo(const std::string& path, const RecordingPlan& plan)
{
    return makePicture(path, plan, false);
}

std::string makeDualFisheyePhoto(const std::string& path, const RecordingPlan& plan)
{
    return makePicture(path, plan, true);
}

std::string mp4Box(const std::string& type, const std::string& payload, bool largeSize)
{
    std::string out;
    const uint64_t small = payload.size() + 8;
    // Compact form: a 32-bit size that counts the 8-byte header, so a 10-byte payload gives 18.
    // With largeSize, or a size beyond 32 bits, the size field is 1 and a 64-bit size counting the
    // 16-byte header follows.
    if (!largeSize && small <= 0xFFFFFFFFu) {
        putBig32(out, static_cast<uint32_t>(small));
        out += type.substr(0, 4);
    } else {
        const uint64_t size = payload.size() + 16;
        putBig32(out, 1);
        out += type.substr(0, 4);
        putBig32(out, static_cast<uint32_t>(size >> 32));
        putBig32(out, static_cast<uint32_t>(size & 0xFFFFFFFFu));
    }
    return out + payload;
}

std::string appendToFile(const std::string& path, const std::string& bytes)
{
    // Opened in append mode, so the bytes land after whatever the file already holds.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? std::string() : "cannot append to " + path;
}

std::string insertJpegSegment(const std::string& path, const std::string& payload)
{
    bool ok = false;
    const std::string jpeg = readWholeFile(path, ok);
    // The file must begin with the JPEG start-of-image marker.
    if (!ok || jpeg.size() < 2 || jpeg[0] != '\xFF' || jpeg[1] != '\xD8')
        return path + " is not a JPEG file";
    // The 16-bit length field counts its own 2 bytes, so 65535 - 2 = 65533 payload bytes is the
    // most a segment can hold.
    if (payload.size() > 65533)
        return "JPEG segment payload too large";
    std::string segment("\xFF\xE5", 2);
    const uint16_t length = static_cast<uint16_t>(payload.size() + 2);
    segment.push_back(static_cast<char>(length >> 8));
    segment.push_back(static_cast<char>(length & 0xFF));
    segment += payload;
    // After the JFIF APP0 segment when there is one, so the file stays JFIF.
    size_t at = 2;
    if (jpeg.size() >= 6 && jpeg[2] == '\xFF' && jpeg[3] == '\xE0')
        at = std::min(jpeg.size(), 4 + ((size_t(uint8_t(jpeg[4])) << 8) | uint8_t(jpeg[5])));
    return writeWholeFile(path, jpeg.substr(0, at) + segment + jpeg.substr(at));
}

std::string writeLargeMdatFile(const std::string& path, uint64_t mdatBytes, const std::string& udtaPayload,
                               const std::string& trailer)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return "cannot create " + path;
    std::string head = mp4Box("ftyp", std::string("isom\0\0\x02\0isomiso2mp41", 20));
    std::string mdatHeader;
    // The mdat uses the large-size form so mdatBytes may exceed 32 bits. mdatBytes counts the
    // 16-byte header too, since udta is placed mdatBytes after the start of the mdat.
    putBig32(mdatHeader, 1);
    mdatHeader += "mdat";
    putBig32(mdatHeader, static_cast<uint32_t>(mdatBytes >> 32));
    putBig32(mdatHeader, static_cast<uint32_t>(mdatBytes & 0xFFFFFFFFu));
    head += mdatHeader;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    // The mdat's content stays a hole: the file costs no disk.
    const uint64_t udtaAt = head.size() - mdatHeader.size() + mdatBytes;
    // Seeking past the end and writing there leaves the skipped range unwritten.
    ok = ok && fseeko(file, static_cast<off_t>(udtaAt), SEEK_SET) == 0;
    const std::string tail = mp4Box("udta", udtaPayload) + trailer;
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    // fclose is evaluated first, so the file is closed even when a write already failed.
    ok = std::fclose(file) == 0 && ok;
    return ok ? std::string() : "cannot write " + path;
}

std::string cameraSei(uint32_t counter, uint32_t milliseconds)
{
    // A fixed 7-byte prefix that begins with a 4-byte start code, then the counter and the
    // milliseconds as 32-bit little-endian values, 24 filler bytes and one final byte: 40 bytes in
    // all.
    std::string sei("\0\0\0\x01\x06\x05\x20", 7);
    putLittle32(sei, static_cast<int32_t>(counter));
    putLittle32(sei, static_cast<int32_t>(milliseconds));
    sei.append(24, '\xaa');
    sei.push_back('\x80');
    return sei;
}

std::string withCameraSei(const std::string& annexB, int first)
{
    // NAL units between start codes (3 or 4 bytes), without them.
    std::vector<std::pair<size_t, size_t>> units;
    size_t start = std::string::npos;
    // Scans for 00 00 01. The extra zero of a 4-byte start code, and any other trailing zeros, are
    // trimmed off the end of the unit before it.
    for (size_t i = 0; i + 3 <= annexB.size(); ++i) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && annexB[end - 1] == 0)
                    --end;
                units.emplace_back(start, end);
            }
            start = i + 3;
            // Together with the loop's ++i this skips the three start-code bytes.
            i += 2;
        }
    }
    // The last unit runs to the end of the data.
    if (start != std::string::npos)
        units.emplace_back(start, annexB.size());
    std::string out;
    uint32_t picture = 0;
    for (const auto& [begin, end] : units) {
        // Types 1 and 5 count as pictures. From picture `first` on, each picture gets a camera
        // unit just before it, whose counter grows by 1 and whose time grows by 33 per picture; a
        // negative `first` adds none.
        const int type = annexB[begin] & 0x1f;
        const bool slice = type == 1 || type == 5;
        if (slice && first >= 0 && picture >= uint32_t(first))
            out += cameraSei(0x10101010u + picture, 0x20202020u + 33u * picture);
        // Every unit is written with a 4-byte start code, whatever start code it had before.
        out.append("\0\0\0\x01", 4);
        out.append(annexB, begin, end - begin);
        picture += slice;
    }
    return out;
}

std::string makeLiveCameraClip(const std::string& path, const RecordingPlan& plan, const LiveClipPlan& live)
{
    namespace fs = std::filesystem;
    // Intermediate files go into <path>.parts, which is removed at the end whether or not a step
    // failed.
    const std::string base = path + ".parts";
    std::error_code ignored;
    fs::create_directories(base, ignored);
    const std::string fisheye = base + "/fisheye.mp4";
    const std::string annexB = base + "/picture.h264";
    const std::string withSei = base + "/picture_sei.h264";
    const std::string sound = base + "/sound.wav";
    RecordingPlan picturePlan = plan;
    // The sound is made separately below, so the fisheye video is built as picture only.
    picturePlan.audio = false;
    std::string error = makeDualFisheyeVideo(fisheye, picturePlan);

    const std::string seconds = number(plan.durationSeconds);
    // Without flashes the picture passes through the null filter and the sound is silence.
    std::string flash = "null";
    std::string beep = "0";
    if (live.flashEverySeconds > 0) {
        // Example: a flash every 1 s at 30 fps gives period 30, so frames 15, 45, 75 and so on are
        // filled white. The beep's half-period offset starts the 1 kHz tone at 0.5 s, 1.5 s and so
        // on, lasting beepSeconds, at the same moments as the flashes.
        const int period = static_cast<int>(std::lround(live.flashEverySeconds * plan.fps));
        flash = "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n+" + std::to_string(period / 2) + "," +
                std::to_string(period) + "),0)'";
        const std::string p = number(live.flashEverySeconds);
        beep = "0.5*sin(2*PI*1000*t)*lt(mod(t+" + number(live.flashEverySeconds / 2) + "," + p + ")," +
               number(live.beepSeconds) + ")";
    }
    if (error.empty())
        error = runProgram({"ffmpeg",
                            "-nostdin",
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-i",
                            fisheye,
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc=exprs='" + beep + "|" + beep + "':s=48000:d=" + seconds,
                            "-map",
                            "0:v",
                            "-vf",
                            flash,
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-bf",
                            "0",
                            "-g",
                            std::to_string(live.gop),
                            "-sc_threshold",
                            "0",
                            "-pix_fmt",
                            "yuv420p",
                            "-bsf:v",
                            "filter_units=remove_types=6",
                            "-f",
                            "h264",
                            annexB,
                            "-map",
                            "1:a",
                            "-c:a",
                            "pcm_s16le",
                            "-f",
                            "wav",
                            sound});
    if (error.empty()) {
        bool ok = false;
        const std::string stream = readWholeFile(annexB, ok);
        // Camera units are added from picture 0 on, so every picture gets one.
        error = ok ? writeWholeFile(withSei, withCameraSei(stream, 0)) : "cannot read " + annexB;
    }
    if (error.empty())
        error = runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-framerate",
                            number(plan.fps), "-i", withSei, "-i", sound, "-c", "copy", "-f", "nut", path});
    fs::remove_all(base, ignored);
    return error;
}

std::string runProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return "no program";
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH, so "ffmpeg" needs no full path.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return "cannot start " + arguments[0];
    int status = 0;
    // waitpid is repeated when a signal interrupts it; any other error gives up on the child.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return "lost " + arguments[0];
    }
    // A child that was killed by a signal, or that exited with a nonzero status, counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return arguments[0] + " failed";
    return {};
}

std::string lensCalibrationText(const std::vector<RigCamera>& cameras)
{
    std::string text;
    // Comma-separated calibration texts, without the "CALIB<i>=" prefixes or the line ends that
    // calibrationRecords writes.
    for (size_t i = 0; i < cameras.size(); ++i)
        text += (i ? "," : "") + cameras[i].toCalibText(int8_t(i));
    return text;
}

}  // namespace tarsin::fixtures
