// orvica_make_recording: writes a camera-like recording (dual-fisheye MP4 or
// JPEG with the camera's embedded metadata) for tests and manual checks.
// `orvica_make_recording --help` lists the kinds of recording and the options.

#include "tools/RecordingFixtures.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tarsin::fixtures::Placement;
using tarsin::fixtures::RecordingPlan;

// Exactly `count` comma-separated numbers (this program keeps the C locale).
bool parseNumbers(const std::string& text, std::vector<double>& values, size_t count)
{
    // Each comma-separated item goes through strtod on its own; an empty item, as in ",1", leaves
    // `end` at the item's start and is refused, as are trailing characters such as "1x" and values
    // like "inf" or "nan" that isfinite rejects.
    std::istringstream in(text);
    // On a false return `values` may still hold the items read before the bad one, so callers must
    // not use it then.
    values.clear();
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        values.push_back(std::strtod(item.c_str(), &end));
        if (end == item.c_str() || *end != '\0' || !std::isfinite(values.back()))
            return false;
    }
    // The count is compared only after every item has parsed: for three numbers both "1,2" and
    // "1,2,3,4" give false, and an empty text yields no item at all and so fails any count of one
    // or more.
    return values.size() == count;
}

// Printed to stdout by --help, which exits 0, and to stderr by usage(), which exits 2.
const char kUsage[] =
    "usage: orvica_make_recording video OUT.mp4 [options]\n"
    "       orvica_make_recording photo OUT.jpg [options]\n"
    "       orvica_make_recording split OUT1.mp4 OUT2.mp4 [...] [options]\n"
    "\n"
    "Writes a camera-like recording: dual-fisheye pictures made by ffmpeg, with the\n"
    "camera's metadata (product tag and mode, lens calibration, shutter entries,\n"
    "gyro packages or the photo IMU record, the video trailer) embedded. The lenses\n"
    "are laid out as the camera stores them: lens 1 in the left half, upside down.\n"
    "\n"
    "options:\n"
    "  --mode 0|1|2           1: 360 degrees (lenses 1 and 0 back to back), 2: 180 degrees\n"
    "                         stereo (lenses 1 and 2 forward), 0: no mode in the product\n"
    "                         tag (default 1); all three lenses are calibrated in any mode\n"
    "  --duration S           seconds per file (default 1, at most 600)\n"
    "  --fps F                frames per second (default 30, at most 240)\n"
    "  --size WxH             whole side-by-side frame in pixels, W a multiple of 4,\n"
    "                         H even, at most 16384x8192 (default 256x128)\n"
    "  --start-ms MS          camera clock at the first frame, whole ms; the 32-bit clock\n"
    "                         must not pass 2147483647 before the end (default 100000)\n"
    "  --gyro-rate HZ         gyro samples per second (default 500), at most 1000000\n"
    "                         samples per file\n"
    "  --rotation WX,WY,WZ    constant angular rate, rad/s in the axes of the parsed\n"
    "                         record (default 0,0,0); with the wobble at most\n"
    "                         8.726646 rad/s (500 degrees per second) on each axis\n"
    "  --wobble AX,AY,AZ,HZ   added angular rate A*sin(2 pi HZ t), rad/s, same axes\n"
    "  --scene FILE           equirectangular image or video the lenses see\n"
    "                         (default: ffmpeg's testsrc2 pattern)\n"
    "  --fov DEG              field of view of every lens (default 200)\n"
    "  --accel AX,AY,AZ       constant accelerometer reading, m/s^2 in the record's axes\n"
    "                         (default 0,-9.80665,0: level), at most 19.6133 on each axis\n"
    "  --rolling-shutter S    draw the picture row by row as the rig turns, each row\n"
    "                         S / height seconds after the one above (0: global shutter),\n"
    "                         losslessly encoded; needs --scene with a still image\n"
    "  --exposure S           exposure of every shutter entry, seconds, at most one\n"
    "                         frame (default 0.008)\n"
    "  --placement udta|tail|many-boxes\n"
    "                         videos: a top-level udta box (default), a box found only\n"
    "                         in the last 50000 bytes, or udta after 100 other boxes\n"
    "  --overlap S            split: seconds of gyro samples each later file repeats\n"
    "                         (default 0.5, at most the duration)\n"
    "  --audio                videos: a sound track too (a generated tone, AAC at 48 kHz)\n"
    "  --imu-hex              photos: the IMUHEX= form of the IMU record\n"
    "  --lens1-upright        store lens 1 (left half) upright; by default its\n"
    "                         rows are upside down, as the camera writes them\n"
    "  --help                 this text\n";

int usage()
{
    std::fputs(kUsage, stderr);
    // Exit status 2 marks a command line that was not accepted; main returns 1 only when making
    // the recording itself failed.
    return 2;
}

// A value the program cannot honour: says which and why, writes nothing.
int refuse(const std::string& option, const std::string& value, const std::string& why)
{
    // Shares exit status 2 with usage(); the message quotes the option and its value as typed,
    // taken from `given` in main.
    std::fprintf(stderr, "orvica_make_recording: %s %s: %s (see --help)\n", option.c_str(), value.c_str(), why.c_str());
    return 2;
}

// Bounds that keep a recording within what the program can make: the camera
// clock and the entry times are 32-bit milliseconds, and every gyro sample
// of a file is held in memory while the file is made.
constexpr double kMaxDurationSeconds = 600;
constexpr double kMaxFps = 240;
constexpr int kMaxWidth = 16384;
constexpr int kMaxHeight = 8192;
// Compared with (duration + split overlap) × gyro rate in main, not with the rate alone.
constexpr double kMaxSamplesPerFile = 1e6;
constexpr double kGyroFullScale = 8.726646;  // rad/s, 500 degrees per second

// "WxH" and nothing else, W a multiple of 4 and H even (each half of the
// frame must have even sides for 4:2:0 video).
bool parseSize(const std::string& text, int& width, int& height)
{
    // %n stores how many characters the two numbers used, so comparing it with the text length
    // refuses anything after H, such as "256x128px", which a return value of 2 alone would accept.
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%dx%d%n", &width, &height, &consumed) != 2 ||
        consumed != static_cast<int>(text.size()))
        return false;
    // Example: 256x128 passes; 258x128 fails because 258 % 4 is 2, which would make each half 129
    // pixels wide, an odd side.
    return width >= 4 && width <= kMaxWidth && width % 4 == 0 && height >= 2 && height <= kMaxHeight && height % 2 == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // --help is looked for before anything else and anywhere on the line, even where it would be
    // the value of another option, so it always prints the text to stdout and exits 0 without
    // checking the rest.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Fewer than three arguments means the kind or every output is missing.
    if (argc < 3)
        return usage();
    const std::string kind = argv[1];
    std::vector<std::string> outputs;
    RecordingPlan plan;
    Placement placement = Placement::UdtaBox;
    double overlap = 0.5;
    // Kept as a double until the 32-bit check after the loop, so an out-of-range start can be
    // refused before the cast to int32_t.
    double startMs = plan.startMs;
    // Options checked together once all are read, quoted as given.
    std::map<std::string, std::string> given = {
        {"--overlap", "0.5"},    {"--gyro-rate", "500"},  {"--duration", "1"},    {"--start-ms", "100000"},
        {"--rotation", "0,0,0"}, {"--wobble", "0,0,0,1"}, {"--exposure", "0.008"}};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Any argument not starting with "--" is taken as an output path, in the order given;
        // option values are consumed by ++i below, so a value like "-1" after --rotation never
        // lands here.
        if (arg.rfind("--", 0) != 0) {
            outputs.push_back(arg);
            continue;
        }
        if (arg == "--imu-hex") {
            plan.imuHex = true;
            continue;
        }
        if (arg == "--audio") {
            plan.audio = true;
            continue;
        }
        if (arg == "--lens1-upright") {
            plan.lens1UpsideDown = false;
            continue;
        }
        // Every remaining option takes a value; such an option last on the line, with none after
        // it, is a usage error.
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        // Recorded before the value is checked, so the refusals after the loop quote exactly what
        // was typed; unknown options are recorded too but end in usage() below.
        given[arg] = value;
        std::vector<double> v;
        // A known option whose value fails to parse or lies outside its basic range (for example
        // --mode 3 or --fps 0) falls through to the final else and prints usage; only --size and
        // the limits with their own refuse() call give a reason.
        if (arg == "--mode" && parseNumbers(value, v, 1) && (v[0] == 0 || v[0] == 1 || v[0] == 2)) {
            plan.mode = static_cast<int>(v[0]);
        } else if (arg == "--duration" && parseNumbers(value, v, 1) && v[0] > 0) {
            if (v[0] > kMaxDurationSeconds)
                return refuse(arg, value, "at most 600 seconds per file");
            plan.durationSeconds = v[0];
        } else if (arg == "--fps" && parseNumbers(value, v, 1) && v[0] > 0) {
            if (v[0] > kMaxFps)
                return refuse(arg, value, "at most 240 frames per second");
            plan.fps = v[0];
        } else if (arg == "--size") {
            if (!parseSize(value, plan.width, plan.height))
                return refuse(arg, value, "expected WxH, W a multiple of 4 and H even, at most 16384x8192");
        } else if (arg == "--start-ms" && parseNumbers(value, v, 1)) {
            // The floor test keeps the later integer cast exact: 100000.5 is refused rather than
            // truncated.
            if (v[0] != std::floor(v[0]))
                return refuse(arg, value, "whole milliseconds expected");
            startMs = v[0];
        } else if (arg == "--gyro-rate" && parseNumbers(value, v, 1) && v[0] > 0) {
            plan.sampleRateHz = v[0];
        } else if (arg == "--rotation" && parseNumbers(value, v, 3)) {
            plan.rotationRate = cv::Vec3d(v[0], v[1], v[2]);
        } else if (arg == "--wobble" && parseNumbers(value, v, 4)) {
            plan.wobbleAmplitude = cv::Vec3d(v[0], v[1], v[2]);
            plan.wobbleHz = v[3];
        } else if (arg == "--scene" && !value.empty()) {
            plan.scene = value;
        } else if (arg == "--fov" && parseNumbers(value, v, 1) && v[0] > 0 && v[0] < 360) {
            plan.lensFovDegrees = v[0];
        } else if (arg == "--accel" && parseNumbers(value, v, 3)) {
            plan.acceleration = cv::Vec3d(v[0], v[1], v[2]);
        } else if (arg == "--rolling-shutter" && parseNumbers(value, v, 1) && v[0] >= 0) {
            // Any --rolling-shutter, even 0, switches on row-by-row rendering; 0 makes every row
            // share one instant.
            plan.renderMotion = true;
            plan.readoutSeconds = v[0];
        } else if (arg == "--exposure" && parseNumbers(value, v, 1) && v[0] > 0) {
            plan.exposureSeconds = v[0];
        } else if (arg == "--overlap" && parseNumbers(value, v, 1) && v[0] >= 0) {
            overlap = v[0];
        } else if (arg == "--placement" && (value == "udta" || value == "tail" || value == "many-boxes")) {
            // Only three spellings reach here; the placement is passed on to makeVideoRecording
            // alone, so photo and split recordings ignore it.
            placement = value == "udta"   ? Placement::UdtaBox
                        : value == "tail" ? Placement::TailBox
                                          : Placement::ManyBoxes;
        } else {
            return usage();
        }
    }
    if (outputs.empty())
        return usage();

    // Limits that depend on several options together.
    const bool split = kind == "split";
    // `files` is how many durations the one camera clock must span: the number of outputs for
    // split, one for video and photo.
    const double files = split ? static_cast<double>(outputs.size()) : 1;
    // Only a split recording checks --overlap; video and photo ignore it, including in the sample
    // count below.
    if (split && overlap > plan.durationSeconds)
        return refuse("--overlap", given["--overlap"], "a file cannot repeat more than one file's samples");
    // Example: the defaults (1 s at 500 Hz) give 500 samples, or 750 for a split file with its 0.5
    // s overlap; 600 s at 1700 Hz gives 1,020,000 and is refused.
    const double samplesPerFile = (plan.durationSeconds + (split ? overlap : 0)) * plan.sampleRateHz;
    if (samplesPerFile > kMaxSamplesPerFile)
        return refuse("--gyro-rate", given["--gyro-rate"], "at most 1000000 gyro samples per file (duration x rate)");
    // Example: --duration 0.01 at 30 fps gives 0.3 frames, which rounds to 0 and is refused; 0.02
    // gives 0.6, which rounds to one frame.
    if (std::lround(plan.durationSeconds * plan.fps) < 1)
        return refuse("--duration", given["--duration"], "shorter than one frame");
    // The clock must not pass 32 bits before the last file ends.
    if (startMs < INT32_MIN || startMs + files * plan.durationSeconds * 1000 + 1 > INT32_MAX)
        return refuse("--start-ms", given["--start-ms"],
                      "the 32-bit camera clock (ms) would pass 2147483647 before the recording ends");
    // The cast follows the range check, so the value fits; with the defaults the span checked was
    // 100000 + 1 × 1 × 1000 + 1 = 101001 ms.
    plan.startMs = static_cast<int32_t>(startMs);
    // The gyroscope reads at most 500 degrees per second; a faster motion
    // would be written clipped.
    for (int k = 0; k < 3; ++k)
        if (std::abs(plan.rotationRate[k]) + std::abs(plan.wobbleAmplitude[k]) > kGyroFullScale)
            return refuse("--rotation/--wobble", given["--rotation"] + " " + given["--wobble"],
                          "beyond the gyroscope's 8.726646 rad/s on one axis");
    // The accelerometer reads at most 2 g per axis.
    for (int k = 0; k < 3; ++k)
        if (std::abs(plan.acceleration[k]) > 19.6133)
            return refuse("--accel", given["--accel"], "beyond the accelerometer's 19.6133 m/s^2 on one axis");
    // Example: at 30 fps one frame lasts 0.0333 s, so a readout of 0.03 passes and 0.04 is
    // refused; the same bound applies to --exposure below, whose default 0.008 s fits only up to
    // 125 fps, so above that --exposure must be lowered.
    if (plan.renderMotion && plan.readoutSeconds > 1 / plan.fps)
        return refuse("--rolling-shutter", given["--rolling-shutter"], "a readout longer than one frame");
    // Only an empty --scene is refused here; this line does not look at what kind of file it
    // names.
    if (plan.renderMotion && plan.scene.empty())
        return refuse("--rolling-shutter", given["--rolling-shutter"], "needs --scene with a still image");
    // The shutter entries describe exposures within one frame.
    if (plan.exposureSeconds > 1 / plan.fps)
        return refuse("--exposure", given["--exposure"], "longer than one frame");

    std::string error;
    // The kind and the number of outputs are checked only now, after every option limit: video and
    // photo take exactly one output, split at least two, and any other kind or count ends in
    // usage().
    if (kind == "video" && outputs.size() == 1)
        error = tarsin::fixtures::makeVideoRecording(outputs[0], plan, placement);
    else if (kind == "photo" && outputs.size() == 1)
        error = tarsin::fixtures::makePhotoRecording(outputs[0], plan);
    else if (split && outputs.size() >= 2)
        error = tarsin::fixtures::makeSplitRecording(outputs, plan, overlap);
    else
        return usage();
    // A non-empty string is the fixtures' failure report; it is printed and the exit status is 1,
    // apart from the 2 of a refused command line.
    if (!error.empty()) {
        std::fprintf(stderr, "orvica_make_recording: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
