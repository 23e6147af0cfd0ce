// The fixture generator writes the camera's layouts byte for byte and makes
// files that the real tools accept: ffprobe reads its videos, exiftool its
// photos.

#include "tools/RecordingFixtures.h"
#include "base/angles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ProcessOutput.h"

namespace tarsin::fixtures {
namespace {

namespace fs = std::filesystem;

// Spells each byte as two lowercase hex digits, so byte layouts can be compared with readable
// literals; an empty input gives an empty result.
std::string hex(const std::string& bytes)
{
    std::string out;
    char digits[3];
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes at or above 0x80 from being sign-extended into
        // ffffff.., and the three-char buffer holds exactly two digits plus the terminator.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

using test_support::argumentsFrom;
using test_support::runProcess;
using test_support::StandardError;

// Reads the whole file in binary mode so trailers and tags are compared byte for byte; a file that
// cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop this line from parsing as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Integers in shutter entries, package headers and the trailer's frame count are little-endian,
// e.g. 1000 = 0x3e8 is spelt e8030000, 100002 = 0x186a2 is spelt a2860100, and -100 in two's
// complement is 9cffffff.
TEST(RecordingFixtureLayouts, EntriesByteForByte)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string expectedHex;
    };
    RecordingPlan plan;
    plan.startMs = 12345;
    // Start 12345, end 22345 and 300 frames: the text up to the count label fills 36 bytes, then
    // 300 = 0x12c follows as the four bytes 2c010000, and the whole trailer is 80 bytes.
    const std::string trailer = videoTrailer(plan, 12345, 22345, 300);
    // The video sample's six 16-bit values read big-endian: 9.80665 m/s² comes out as 4000 =
    // 16384, and 500 deg/s (8.726646 rad/s) saturates at 7fff. The binary IMU record stores its
    // values little-endian, so its third value is 00c0 (-16384) for -250 deg/s, and its sixth
    // clamps to ff7f (32767) for 2 g.
    const Case cases[] = {
        {"shutter entry", shutterEntry(1000, 4000),
         "a5a5a5a5"
         "e8030000"
         "a00f0000"},
        {"negative shutter value", shutterEntry(-1, -100),
         "a5a5a5a5"
         "ffffffff"
         "9cffffff"},
        {"gyro package header", gyroPackageHeader(100002, 498),
         "55aa55aa"
         "a2860100"
         "f2010000"},
        // Gravity along the record's -x is the sensor's +y; 500 deg/s about the
        // record's y is the sensor's x (full scale, clamped to 32767).
        {"video sample", videoSample(cv::Vec3d(0, 8.726646, 0), cv::Vec3d(-9.80665, 0, 0)),
         "0000"
         "4000"
         "0000"
         "7fff"
         "0000"
         "0000"},
        {"binary IMU record", imuRecord(cv::Vec3d(0, 0, -4.363323), cv::Vec3d(0, 0, 19.6133), false),
         hex("IMU=") + "0000"
                       "0000"
                       "00c0"
                       "0000"
                       "0000"
                       "ff7f"},
        {"hex IMU record", imuRecord(cv::Vec3d(-4.363323, 0, 0), cv::Vec3d(), true),
         hex("IMUHEX=000000400000000000000000")},
        {"trailer start", trailer.substr(0, 36), hex("V_S_PTS=12345;V_E_PTS=22345;V_F_NUM=")},
        {"trailer frame count", trailer.substr(36, 4), "2c010000"},
    };
    // Each mismatch is reported with its case's name, so one failing layout does not hide the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.bytes), c.expectedHex) << c.name;
    EXPECT_EQ(trailer.size(), 80u);

    // With this flag the trailer ends in the count label itself, which fills bytes 72 to 79 of the
    // 80.
    plan.frameCountAtVeryEnd = true;
    EXPECT_EQ(videoTrailer(plan, 1, 2, 3).substr(72), "V_F_NUM=");
}

// shutterValueFor turns an exposure time at a frame rate into the stored shutter value. The first
// two cases pin two known points: 0.026077 s at 29.97 fps gives 1000, and 0.002227 s at 60 fps
// gives 4000.
TEST(RecordingFixtureLayouts, ShutterValuesInvertTheExposureFormula)
{
    struct Case {
        double exposureSeconds;
        double fps;
        int32_t value;
    };
    const Case cases[] = {
        {0.026077, 29.97, 1000}, {0.002227, 60, 4000}, {0.010, 50, 0},  // no band: the value does not matter
    };
    for (const Case& c : cases)
        EXPECT_EQ(shutterValueFor(c.exposureSeconds, c.fps), c.value) << c.fps;
}

TEST(RecordingFixtureLayouts, PackagesCarrySamplesAcrossTheirEnds)
{
    RecordingPlan plan;
    // Four samples at 12 bytes each (six 16-bit values per videoSample) make the 48-byte stream
    // that the payload sizes 18 + 30 must add up to.
    const std::vector<ImuSample> samples = imuSamples(plan, 0, 4);
    const std::string packages = gyroPackages(samples, {18, 30});
    // Package 1 holds samples 0 and the first half of 1; package 2 the rest.
    ASSERT_EQ(packages.size(), 12u + 18u + 12u + 30u);
    // Each 12-byte header carries its payload length and the time of the last sample its payload
    // reaches into: sample 1 for the first package, sample 3 for the second.
    EXPECT_EQ(packages.substr(0, 12), gyroPackageHeader(static_cast<int32_t>(samples[1].timeMs), 18));
    EXPECT_EQ(packages.substr(30, 12), gyroPackageHeader(static_cast<int32_t>(samples[3].timeMs), 30));
    std::string stream;
    for (const ImuSample& s : samples)
        stream += videoSample(s.gyro, s.accel);
    // Dropping both headers and joining the payloads must give back the plain sample stream, so a
    // sample split across two packages loses no byte.
    EXPECT_EQ(packages.substr(12, 18) + packages.substr(42), stream);
}

// The records are searched in their hex spelling. The byte right after the 24-character magic
// reads e0 = 224, and a second record's magic must be found at least 224 characters past the
// first.
TEST(RecordingFixtureLayouts, CalibrationRecordsCarryTheMagicAndLength)
{
    const std::string text = calibrationRecords(defaultCameras(256, 128));
    const std::string magic = "54615253694e43406d455261";
    const size_t first = text.find(magic);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.substr(first + 24, 2), "e0");
    EXPECT_NE(text.find(magic, first + 224), std::string::npos);
}

// Gives each test process its own folder under the build tree, named by process id so parallel
// runs do not collide. The whole folder is deleted afterwards, and path() names a file inside it.
class RecordingFixtureFiles : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(ORVICA_BINARY_DIR) / "tests" / "tools" / ("fixtures_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// The default plan is written once with each of three box placements, in modes 1 and 2. Each time,
// ffprobe must decode all 30 frames of the 256x128 H.264 stream, and the 80-byte trailer must
// still sit at the very end of the file.
TEST_F(RecordingFixtureFiles, FfprobeReadsTheVideos)
{
    struct Case {
        const char* name;
        int mode;
        Placement placement;
    };
    const Case cases[] = {
        {"udta", 1, Placement::UdtaBox},
        {"tail", 2, Placement::TailBox},
        {"many", 1, Placement::ManyBoxes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlan plan;
        plan.mode = c.mode;
        plan.rotationRate = cv::Vec3d(0.3, 0.1, -0.2);
        const std::string file = path(std::string(c.name) + ".mp4");
        ASSERT_EQ(makeVideoRecording(file, plan, c.placement), "");
        // kMerge folds standard error into the output, so any ffprobe complaint breaks the exact
        // match.
        EXPECT_EQ(runProcess(argumentsFrom("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                           "stream=codec_name,width,height,nb_read_frames -of default=nw=1 {}",
                                           {file}),
                             StandardError::kMerge)
                      .standardOutput,
                  "codec_name=h264\nwidth=256\nheight=128\nnb_read_frames=30\n");
        const std::string bytes = readFile(file);
        ASSERT_GE(bytes.size(), 80u);
        EXPECT_EQ(bytes.substr(bytes.size() - 80, 8), "V_S_PTS=");
        EXPECT_EQ(bytes.find("ORVICA MODE=" + std::to_string(c.mode)) > bytes.size() - 50000, true);
    }
}

// With -s -s -s, exiftool prints bare values one per line, and -Warning adds a line only when
// there is a warning. The exact three-line output therefore also means the JPEG drew no complaint.
TEST_F(RecordingFixtureFiles, ExiftoolReadsThePhotos)
{
    RecordingPlan plan;
    plan.mode = 2;
    const std::string file = path("photo.jpg");
    ASSERT_EQ(makePhotoRecording(file, plan), "");
    EXPECT_EQ(runProcess(argumentsFrom("exiftool -s -s -s -FileType -ImageWidth -ImageHeight -Warning {}", {file}))
                  .standardOutput,
              "JPEG\n256\n128\n");
    const std::string bytes = readFile(file);
    // The mode tag and the IMU data must both lie within the photo's first 50000 bytes; a missing
    // tag finds npos and fails the check.
    const size_t tag = bytes.find("ORVICA MODE=2");
    EXPECT_LT(tag, 50000u);
    EXPECT_LT(bytes.find("IMU="), 50000u);
}

TEST_F(RecordingFixtureFiles, PicturesShowWhatTheCalibrationSays)
{
    // Coloured marks on a grey equirectangular scene (yaw to the right, pitch
    // up, degrees), looked up in each lens's picture where its calibration
    // puts them: equidistant fisheye, rig axes x right, y down, z forward, a
    // lens seeing rig direction d along R d (the scene is infinitely far).
    struct Mark {
        double yaw;
        double pitch;
        cv::Vec3b bgr;
    };
    const Mark marks[] = {
        {0, 0, {0, 0, 255}},      {45, 20, {0, 255, 0}},      {-70, -25, {255, 0, 0}},
        {150, 10, {0, 255, 255}}, {-135, -30, {255, 0, 255}}, {100, 0, {255, 255, 0}},
    };
    cv::Mat scene(512, 1024, CV_8UC3, cv::Scalar(60, 60, 60));
    for (const Mark& mark : marks) {
        // A mark's centre: yaw 45, pitch 20 lands at x = (0.5 + 0.125) * 1024 = 640 and y = (0.5 -
        // 0.111) * 512 ≈ 199, with a 24-pixel square drawn around it.
        const int x = static_cast<int>((0.5 + mark.yaw / 360) * scene.cols);
        const int y = static_cast<int>((0.5 - mark.pitch / 180) * scene.rows);
        scene(cv::Rect(x - 12, y - 12, 24, 24)).setTo(cv::Scalar(mark.bgr));
    }
    const std::string scenePath = path("scene.png");
    ASSERT_TRUE(cv::imwrite(scenePath, scene));

    struct Case {
        int mode;
        std::vector<int> lenses;  // left half, right half
        bool lens1UpsideDown;     // the camera's layout, the default
        bool renderMotion;        // drawn in-process (the rolling-shutter road) instead of by ffmpeg
    };
    // Modes 1 and 2 each put one lens in each half of the picture. The cases try lens 1 upside
    // down and upright, made both by ffmpeg and drawn in-process, except mode 2 drawn upright.
    const Case cases[] = {{1, {1, 0}, true, false},  {2, {1, 2}, true, false}, {1, {1, 0}, false, false},
                          {2, {1, 2}, false, false}, {1, {1, 0}, true, true},  {2, {1, 2}, true, true},
                          {1, {1, 0}, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.lens1UpsideDown ? "" : ", lens 1 upright")
                                        << (c.renderMotion ? ", drawn in-process" : ""));
        RecordingPlan plan;
        // Checks the default before overriding it, so the upside-down layout stays the plan's
        // default.
        EXPECT_TRUE(plan.lens1UpsideDown);
        plan.lens1UpsideDown = c.lens1UpsideDown;
        plan.renderMotion = c.renderMotion;
        plan.mode = c.mode;
        plan.width = 512;
        plan.height = 256;
        plan.scene = scenePath;
        const std::string file = path("scene_" + std::to_string(c.mode) + (c.lens1UpsideDown ? "" : "_upright") +
                                      (c.renderMotion ? "_drawn" : "") + ".jpg");
        ASSERT_EQ(makePhotoRecording(file, plan), "");
        const cv::Mat picture = cv::imread(file);
        ASSERT_EQ(picture.size(), cv::Size(plan.width, plan.height));

        // The cameras are indexed by lens number, and the case's lens list picks which lens fills
        // each half.
        const std::vector<RigCamera> cameras = defaultCameras(plan.width, plan.height);
        for (size_t side = 0; side < c.lenses.size(); ++side) {
            const RigCamera& lens = cameras[static_cast<size_t>(c.lenses[side])];
            int seen = 0;
            for (const Mark& mark : marks) {
                const double yaw = tarsin::degreesToRadians(mark.yaw);
                const double pitch = tarsin::degreesToRadians(mark.pitch);
                // Turns yaw and pitch into a rig direction with y down, so pitch up is negative y,
                // and yaw 0 with pitch 0 points along +z. R then carries that direction into the
                // lens's own frame.
                const cv::Vec3d p = lens.R * cv::Vec3d(std::cos(pitch) * std::sin(yaw), -std::sin(pitch),
                                                       std::cos(pitch) * std::cos(yaw));
                const double rho = std::hypot(p[0], p[1]);
                // theta is the angle off the lens axis, from 0 on the axis to 180 degrees straight
                // behind it.
                const double theta = std::atan2(rho, p[2]);
                if (tarsin::radiansToDegrees(theta) > lens.fov / 2 - 5)
                    continue;  // outside the lens, or too near its rim to tell
                // Equidistant model: the image radius is fx * theta, laid along (p[0], p[1]) by
                // dividing by rho. On the axis rho is 0, and the mark lands on the centre.
                const double r = rho > 0 ? lens.fx * theta / rho : 0;
                const int u = static_cast<int>(std::lround(lens.cx + r * p[0]));
                int v = static_cast<int>(std::lround(lens.cy + r * p[1]));
                // The left half holds lens 1 in every case. Stored upside down, its rows flip
                // across the full picture height, e.g. row 10 of 256 becomes row 245.
                if (side == 0 && c.lens1UpsideDown)
                    v = plan.height - 1 - v;
                // A mark must land in the half that belongs to its lens, which catches a
                // calibration that places a lens on the wrong side.
                ASSERT_EQ(u >= plan.width / 2, side == 1) << "mark at yaw " << mark.yaw;
                const cv::Vec3b got = picture.at<cv::Vec3b>(v, u);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], mark.bgr[k], 70) << "lens " << c.lenses[side] << ", mark at yaw " << mark.yaw;
                ++seen;
            }
            // At least three marks per lens must be far enough inside its field of view to be
            // checked, so a lens with nothing tested cannot pass.
            EXPECT_GE(seen, 3) << "lens " << c.lenses[side];
        }
    }
}

// split writes two recordings from one set of options. Only the second is probed, for the
// requested 128x64 size and the 25/1 frame rate.
TEST_F(RecordingFixtureFiles, CommandLineTool)
{
    const std::string tool = std::string(ORVICA_BINARY_DIR) + "/bin/orvica_make_recording";
    const std::string first = path("a.mp4");
    const std::string second = path("b.mp4");
    EXPECT_EQ(runProcess(argumentsFrom("{} split {} {} --mode 2 --duration 0.5 --fps 25 --size 128x64 "
                                       "--wobble 0.1,0,0,2",
                                       {tool, first, second}))
                  .exitStatus,
              0);
    EXPECT_EQ(runProcess(argumentsFrom("ffprobe -v error -show_entries stream=width,height,r_frame_rate "
                                       "-of default=nw=1 {}",
                                       {second}))
                  .standardOutput,
              "width=128\nheight=64\nr_frame_rate=25/1\n");
    // The help text must name every listed option, and asking for help must exit with status 0.
    const test_support::ProcessOutput help = runProcess({tool, "--help"});
    for (const char* option : {"--mode", "--duration", "--rotation", "--wobble", "--placement", "--help"})
        EXPECT_NE(help.standardOutput.find(option), std::string::npos) << option;
    EXPECT_EQ(help.exitStatus, 0);

    // Refused before anything is written.
    EXPECT_NE(runProcess({tool, "video"}, StandardError::kDiscard).exitStatus, 0);
    // Each option here is malformed or out of range. The tool must fail on each one and leave no
    // output file behind.
    for (const char* options :
         {"--fps -3", "--mode 3", "--size 130x64", "--duration 0", "--rotation 1,2", "--fps 30x", "--placement top"}) {
        const std::string pattern = std::string("{} video {} ") + options;
        EXPECT_NE(runProcess(argumentsFrom(pattern, {tool, path("refused.mp4")}), StandardError::kDiscard).exitStatus,
                  0)
            << options;
        EXPECT_FALSE(fs::exists(path("refused.mp4"))) << options;
    }
}

// A scene (a still image or a looped video) with sound: the picture ends at
// the duration and the sound with it, and nothing else is left in the folder.
TEST_F(RecordingFixtureFiles, ASceneWithSoundEndsAtTheDuration)
{
    const std::string tool = std::string(ORVICA_BINARY_DIR) + "/bin/orvica_make_recording";
    const std::string still = path("scene.png");
    ASSERT_TRUE(cv::imwrite(still, cv::Mat(64, 128, CV_8UC3, cv::Scalar(40, 160, 90))));
    const std::string clip = path("scene.mp4");
    // A 0.3 s clip at 10 fps is shorter than the 0.5 s requested, so the tool has to loop it to
    // fill the duration.
    ASSERT_EQ(runProcess(argumentsFrom("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=128x64:rate=10:duration=0.3 "
                                       "-c:v libx264 -pix_fmt yuv420p {}",
                                       {clip}))
                  .exitStatus,
              0);
    struct Case {
        const char* what;
        std::string scene;
    };
    const Case cases[] = {{"still image", still}, {"looped video", clip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = path(std::string("with_sound_") + (c.scene == still ? "still" : "clip") + ".mp4");
        // The time limit only guards against a tool that never ends.
        const test_support::ProcessOutput run = runProcess(
            argumentsFrom("timeout 300 {} video {} --scene {} --audio --duration 0.5 --fps 20", {tool, out, c.scene}),
            StandardError::kMerge);
        ASSERT_EQ(run.exitStatus, 0) << run.standardOutput;
        // The picture and the sound both last the duration, to a frame.
        const std::string picture = runProcess(argumentsFrom("ffprobe -v error -select_streams v:0 -show_entries "
                                                             "stream=duration -of csv=p=0 {}",
                                                             {out}))
                                        .standardOutput;
        // 0.06 s is one frame at 20 fps (0.05 s) plus a little slack.
        EXPECT_NEAR(std::atof(picture.c_str()), 0.5, 0.06) << picture;
        const std::string sound = runProcess(argumentsFrom("ffprobe -v error -select_streams a:0 -show_entries "
                                                           "stream=codec_name,duration -of csv=p=0 {}",
                                                           {out}))
                                      .standardOutput;
        // The csv line starts with "aac,", so the duration is parsed from the fifth character on.
        ASSERT_EQ(sound.rfind("aac,", 0), 0u) << sound;
        EXPECT_NEAR(std::atof(sound.c_str() + 4), 0.5, 0.06) << sound;
    }
    // Listing the folder after both runs shows the tool left no scratch files beside its outputs.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"scene.mp4", "scene.png", "with_sound_clip.mp4", "with_sound_still.mp4"}));

    const test_support::ProcessOutput help = runProcess({tool, "--help"});
    EXPECT_NE(help.standardOutput.find("--audio"), std::string::npos) << help.standardOutput;
}

// Each case must fail with a message naming the offending option or file. Afterwards the folder
// may hold only earlier.mp4, with its text unchanged.
TEST_F(RecordingFixtureFiles, CommandLineToolRefusesWhatItCannotHonour)
{
    const std::string tool = std::string(ORVICA_BINARY_DIR) + "/bin/orvica_make_recording";
    struct Case {
        const char* what;
        std::string arguments;  // after the tool; {} are the outputs
        std::vector<std::string> outputs;
        std::string message;  // part of what the tool says on standard error
    };
    const std::string a = path("a.mp4");
    const std::string b = path("b.mp4");
    const std::string earlier = path("earlier.mp4");
    const Case cases[] = {
        {"camera clock past 32 bits", "video {} --start-ms 2147483647", {a}, "--start-ms"},
        {"clock not whole milliseconds", "video {} --start-ms 1.5", {a}, "--start-ms"},
        {"overlap beyond a file", "split {} {} --overlap 1e300", {a, b}, "--overlap"},
        {"unbounded gyro samples", "video {} --gyro-rate 1e12", {a}, "--gyro-rate"},
        {"unbounded duration", "video {} --duration 1e300", {a}, "--duration"},
        {"size with trailing text", "video {} --size 64x32junk", {a}, "--size"},
        {"size beyond a picture", "video {} --size 40000x20000", {a}, "--size"},
        {"motion beyond the gyroscope", "video {} --rotation 6,0,0 --wobble 3,0,0,1", {a}, "--rotation"},
        {"exposure longer than a frame", "video {} --exposure 0.05", {a}, "--exposure"},
        {"one file named twice", "split {} {}", {a, a}, "more than once"},
        {"the same file spelt differently", "split {} {}", {a, path("./a.mp4")}, "more than once"},
        {"later file cannot be made",
         "split {} {} --duration 0.2 --overlap 0.1",
         {a, path("missing/b.mp4")},
         "missing/b.mp4"},
        // Gyro samples whose bytes form the package marker 55 AA 55 AA: found
        // only after the picture was made, which then must not stay behind,
        // nor replace the file that was there.
        {"marker inside the samples", "video {} --duration 0.2 --rotation -5.84031,5.84031,0", {earlier}, "marker"},
    };
    for (const Case& c : cases) {
        // Rewritten before every case, so a case that overwrote or removed it is caught on its own
        // round rather than hidden by an earlier one.
        std::ofstream(earlier) << "a file that was here before";
        const test_support::ProcessOutput run =
            runProcess(argumentsFrom("{} " + c.arguments,
                                     [&] {
                                         std::vector<std::string> values{tool};
                                         values.insert(values.end(), c.outputs.begin(), c.outputs.end());
                                         return values;
                                     }()),
                       StandardError::kMerge);
        EXPECT_NE(run.exitStatus, 0) << c.what;
        EXPECT_NE(run.standardOutput.find(c.message), std::string::npos) << c.what << ": " << run.standardOutput;
        for (const std::string& output : c.outputs) {
            if (output == earlier) {
                EXPECT_EQ(readFile(earlier), "a file that was here before") << c.what;
            } else {
                EXPECT_FALSE(fs::exists(output)) << c.what << ": " << output;
            }
        }
        // Exactly one entry, earlier.mp4, may remain: no output, no temporary file and no created
        // missing folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
            << c.what << ": something was left behind";
    }
}

}  // namespace
}  // namespace tarsin::fixtures
