// The camera's 112-byte calibration record in its text forms: the encoder's
// layout checked by Python's struct module, round trips, the version rules and
// the texts the decoder must refuse without touching the camera.

#include "camera/CameraCalibrationRecord.h"
#include "camera/Rig.h"
#include "base/string_utils.h"
#include "tests/camera/rig_test_support.h"
#include "tests/support/ProcessOutput.h"
#include "base/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace tarsin {
namespace {

using test::expectSameCamera;
using test_support::argumentsFrom;
using test_support::runProcess;

constexpr size_t kDigits = 224;

std::string checkDigits(const std::string& digits)
{
    unsigned value = 0;
    for (char c : digits)
        value ^= static_cast<unsigned char>(c);
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// The record digits of an encoder text, without camera number and check value.
std::string recordDigits(const std::string& calibText, int numberDigits = 1)
{
    return calibText.substr(numberDigits, kDigits);
}

cv::Matx33d rotationAboutZ(double degrees)
{
    const double a = tarsin::degreesToRadians(degrees);
    return cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
}

RigCamera sampleCamera()
{
    RigCamera c;
    c.setIntrinsics(cv::Matx33d(1000.5, 0, 1919.25, 0, 1000.5, 960.75, 0, 0, 1), cv::Vec4d(0.1, -0.02, 0.003, -0.0004));
    c.setExtrinsics(rotationAboutZ(30), cv::Vec3d(0.01, -0.002, 0.03));
    c.w = 3840;
    c.h = 1920;
    c.fov = 200.9;
    c.flip = 2;
    return c;
}

// What decoding the encoder's text of `c` must give: floats, fov truncated.
void expectDecodedFrom(const RigCamera& decoded, const RigCamera& c)
{
    const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    EXPECT_EQ(decoded.w, c.w);
    EXPECT_EQ(decoded.h, c.h);
    EXPECT_EQ(decoded.fx, f(c.K(0, 0)));
    EXPECT_EQ(decoded.fy, f(c.K(0, 0)));
    EXPECT_EQ(decoded.cx, f(c.K(0, 2)));
    EXPECT_EQ(decoded.cy, f(c.K(1, 2)));
    EXPECT_EQ(decoded.K, cv::Matx33d(f(c.K(0, 0)), 0, f(c.K(0, 2)), 0, f(c.K(0, 0)), f(c.K(1, 2)), 0, 0, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(decoded.D[i], f(c.D[i]));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(decoded.R.val[i], f(c.R.val[i]));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decoded.t[i], f(c.t[i]));
    EXPECT_EQ(decoded.fov, std::trunc(c.fov));
    EXPECT_EQ(decoded.flip, c.flip);
}

TEST(CalibText, EncoderLayoutReadByPythonStruct)
{
    const RigCamera c = sampleCamera();
    const std::string text = c.toCalibText(0);

    ASSERT_EQ(text.size(), 227u);
    EXPECT_EQ(text[0], '1');
    const std::string digits = recordDigits(text);
    EXPECT_EQ(digits.substr(0, 24), "54615253694e43406d455261");  // "TaRSiNC@mERa"
    EXPECT_EQ(digits.substr(24, 2), "e0");                        // 224 digits
    EXPECT_EQ(digits.substr(26, 4), "3132");                      // version "12"
    EXPECT_EQ(digits.substr(30, 2), "00");                        // index
    EXPECT_EQ(digits.substr(32, 8), "000f0000");                  // 3840, little-endian
    EXPECT_EQ(digits.substr(200, 8), "c8000000");                 // fov 200.9 -> 200
    EXPECT_EQ(digits.substr(208, 8), "02000000");                 // flip
    EXPECT_EQ(digits.substr(216, 8), "ffffffff");                 // end marker
    EXPECT_EQ(text.substr(225), checkDigits(digits));
    std::string lower = digits;
    EXPECT_EQ(digits, toLower(lower)) << "lower-case hex";

    const auto result = runProcess(
        argumentsFrom("/usr/bin/python3 {} {}", {ORVICA_SOURCE_DIR "/tests/camera/decode_calib_record.py", digits}));
    ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;
    std::istringstream lines(result.standardOutput);
    std::string line;
    std::map<std::string, std::vector<std::string>> fields;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, word;
        words >> name;
        while (words >> word)
            fields[name].push_back(word);
    }
    const auto asFloat = [](const std::string& s) { return std::strtof(s.c_str(), nullptr); };
    EXPECT_EQ(fields["magic"], std::vector<std::string>{"TaRSiNC@mERa"});
    EXPECT_EQ(fields["length"], std::vector<std::string>{"224"});
    EXPECT_EQ(fields["version"], std::vector<std::string>{"12"});
    EXPECT_EQ(fields["index"], std::vector<std::string>{"0"});
    EXPECT_EQ(fields["size"], (std::vector<std::string>{"3840", "1920"}));
    ASSERT_EQ(fields["intrinsics"].size(), 3u);
    EXPECT_EQ(asFloat(fields["intrinsics"][0]), 1000.5f);
    EXPECT_EQ(asFloat(fields["intrinsics"][1]), 1919.25f);
    EXPECT_EQ(asFloat(fields["intrinsics"][2]), 960.75f);
    ASSERT_EQ(fields["D"].size(), 4u);
    ASSERT_EQ(fields["R"].size(), 9u);
    ASSERT_EQ(fields["t"].size(), 3u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(asFloat(fields["D"][i]), static_cast<float>(c.D[i]));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(asFloat(fields["R"][i]), static_cast<float>(c.R.val[i]));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(asFloat(fields["t"][i]), static_cast<float>(c.t[i]));
    EXPECT_EQ(fields["tail"], (std::vector<std::string>{"200", "2", "-1"}));
}

TEST(CalibText, RoundTripsInBothForms)
{
    struct Case {
        int8_t index;
        int w, h;
        double f, cx, cy;
        cv::Vec4d D;
        double angle;
        cv::Vec3d t;
        double fov;
        int flip;
    };
    const Case cases[] = {
        {0, 3840, 1920, 1000.5, 1919.25, 960.75, {0.1, -0.02, 0.003, -0.0004}, 30, {0.01, 0, 0}, 200.9, 2},
        {1, 1920, 1920, 512.123456789, 960.1, 959.9, {1.2e-7, -3e-9, 0, 1}, -175, {-0.03, 0.002, 1e-5}, 190, 0},
        {2, 7, 5, 1e-3, -1, 1e6, {0, 0, 0, 0}, 0, {0, 0, 0}, 0, 3},
        // Camera numbers of two and three digits.
        {9, 4000, 3000, 1500, 2000, 1500, {0.5, 0.25, 0.125, 0.0625}, 90, {1, 2, 3}, 220.5, 1},
        {99, 640, 480, 300, 320, 240, {-0.1, 0.1, -0.1, 0.1}, 45, {-1, -2, -3}, -10.7, 3},
        {-1, 640, 480, 300, 320, 240, {0, 0, 0, 0}, 10, {0, 0, 0}, 180, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("index " + std::to_string(k.index));
        RigCamera c;
        c.setIntrinsics(cv::Matx33d(k.f, 0, k.cx, 0, k.f * 0.999, k.cy, 0, 0, 1), k.D);
        c.setExtrinsics(rotationAboutZ(k.angle), k.t);
        c.w = k.w;
        c.h = k.h;
        c.fov = k.fov;
        c.flip = k.flip;
        const std::string text = c.toCalibText(k.index);
        const std::string number = std::to_string(k.index + 1);
        ASSERT_EQ(text.size(), number.size() + kDigits + 2);
        EXPECT_EQ(text.substr(0, number.size()), number);

        RigCamera live;
        ASSERT_TRUE(live.fromCalibText(text, true));
        expectDecodedFrom(live, c);

        RigCamera fromMetadata;
        ASSERT_TRUE(fromMetadata.fromCalibText(text.substr(number.size(), kDigits), false));
        expectDecodedFrom(fromMetadata, c);

        // The decoder leaves type and skew alone.
        RigCamera preset;
        preset.type = 3;
        preset.skew = 4;
        ASSERT_TRUE(preset.fromCalibText(text, true));
        EXPECT_EQ(preset.type, 3);
        EXPECT_EQ(preset.skew, 4);
    }
}

TEST(CalibText, SingleFocalLengthAndTruncatedFieldOfView)
{
    RigCamera c = sampleCamera();
    c.setFocalAndCenter(1000, 999, 960, 960);
    c.fov = 200.9;
    RigCamera decoded;
    ASSERT_TRUE(decoded.fromCalibText(c.toCalibText(0), true));
    EXPECT_EQ(decoded.fx, 1000);
    EXPECT_EQ(decoded.fy, 1000);
    EXPECT_EQ(decoded.K(1, 1), 1000);
    EXPECT_EQ(decoded.fov, 200.0);
    EXPECT_EQ(decoded.K(2, 2), 0) << "the decoder leaves the bottom row of K at 0";
}

TEST(CalibText, VersionDecidesFieldOfViewAndMirrorCode)
{
    RigCamera c = sampleCamera();
    c.fov = 195;
    c.flip = 1;
    const std::string digits = recordDigits(c.toCalibText(0));
    struct Case {
        const char* versionDigits;
        double fov;
        int flip;  // the camera is preset to flip 2
    };
    const Case cases[] = {
        {"3130", 200.0, 2},  // "10": fixed 200 degrees, no mirror code
        {"3132", 195.0, 1},  // "12": both from the record
        {"3131", 195.0, 2},  // "11": read like a plain record
        {"4141", 195.0, 2},  // "AA"
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.versionDigits);
        std::string changed = digits;
        changed.replace(26, 4, k.versionDigits);
        for (bool withCheck : {false, true}) {
            RigCamera decoded;
            decoded.flip = 2;
            const std::string text = withCheck ? "1" + changed + checkDigits(changed) : changed;
            ASSERT_TRUE(decoded.fromCalibText(text, withCheck));
            EXPECT_EQ(decoded.fov, k.fov);
            EXPECT_EQ(decoded.flip, k.flip);
            EXPECT_EQ(decoded.w, 3840);
        }
    }
}

TEST(CalibText, AcceptedVariantsOfTheTextForms)
{
    const RigCamera c = sampleCamera();
    const std::string text = c.toCalibText(2);  // "3..."
    const std::string digits = recordDigits(text);
    std::string upper = digits;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    struct Case {
        std::string name, text;
        bool dropFirst;
    };
    const Case cases[] = {
        {"live field", text, true},
        {"live field with line end", text + "\r\n", true},
        {"live field with blanks", "  " + text + " ", true},
        {"live field without check value", "3" + digits, true},
        {"record digits", digits, false},
        {"record digits with check value", digits + checkDigits(digits), false},
        {"upper-case digits", "3" + upper + checkDigits(upper), true},
    };
    for (const Case& k : cases) {
        RigCamera decoded;
        EXPECT_TRUE(decoded.fromCalibText(k.text, k.dropFirst)) << k.name;
        expectDecodedFrom(decoded, c);
    }
}

TEST(CalibText, RefusedTextsLeaveTheCameraUnchanged)
{
    const RigCamera c = sampleCamera();
    const std::string text = c.toCalibText(0);
    const std::string digits = recordDigits(text);
    const auto live = [](const std::string& d) { return "1" + d + checkDigits(d); };
    const auto replaced = [&](size_t at, const std::string& by) {
        std::string d = digits;
        d.replace(at, by.size(), by);
        return d;
    };
    std::string wrongCheck = text;
    wrongCheck.back() = wrongCheck.back() == '0' ? '1' : '0';
    std::string wrongRecordCheck = checkDigits(digits);
    wrongRecordCheck[0] = wrongRecordCheck[0] == '0' ? '1' : '0';

    struct Case {
        std::string name, text;
        bool dropFirst;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"empty record", "", false},
        {"camera number only", "1", true},
        {"blanks only", " \r\n", false},
        {"cut in the middle", text.substr(0, 120), true},
        {"one digit short", digits.substr(0, kDigits - 1), false},
        {"one digit short, live", live(digits.substr(0, kDigits - 1)), true},
        {"one digit long", digits + "0", false},
        {"three digits long", digits + "000", false},
        {"wrong magic", live(replaced(0, "64")), true},
        {"magic in the other case", live(replaced(0, "74")), true},
        {"wrong length byte", live(replaced(24, "df")), true},
        {"wrong end marker", live(replaced(216, "feffffff")), true},
        {"end marker cut off", live(digits.substr(0, 216)), true},
        {"wrong check value", wrongCheck, true},
        {"wrong check value, record form", digits + wrongRecordCheck, false},
        {"non-hex digit in the record", live(replaced(40, "zz")), true},
        {"non-hex check value", "1" + digits + "g1", true},
        {"live form given as record", text, false},
        {"record form given as live field", digits, true},
        {"no camera number", "x" + digits + checkDigits(digits), true},
        {"camera number of four digits", "1000" + digits + checkDigits(digits), true},
        {"two records in one field", text + digits, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RigCamera camera = sampleCamera();
        camera.type = 2;
        camera.skew = 0.5;
        const RigCamera before = camera;
        EXPECT_FALSE(camera.fromCalibText(k.text, k.dropFirst));
        expectSameCamera(camera, before);
    }
}

TEST(CalibText, RecordBytesRoundTrip)
{
    CameraCalibrationRecord record;
    record.index = -3;
    record.width = -5;
    record.focal = -0.0f;
    record.rotation[8] = 1.5f;
    record.endMarker = 7;
    const auto bytes = record.toBytes();
    CameraCalibrationRecord back;
    ASSERT_TRUE(back.fromBytes(bytes.data()));
    EXPECT_EQ(back.index, -3);
    EXPECT_EQ(back.width, -5);
    EXPECT_TRUE(std::signbit(back.focal));
    EXPECT_EQ(back.rotation[8], 1.5f);
    EXPECT_EQ(back.endMarker, 7);
    EXPECT_EQ(bytesToHex(bytes.data(), 12), CameraCalibrationRecord::kMagicHex);

    auto corrupted = bytes;
    corrupted[11] = 'A';
    EXPECT_FALSE(back.fromBytes(corrupted.data()));
}

Rig threeCameraRig()
{
    Rig rig;
    rig.count = 3;
    for (int i = 0; i < 3; ++i) {
        RigCamera c = sampleCamera();
        c.w = 1000 + i;
        c.flip = i;
        rig.cameras.push_back(c);
    }
    return rig;
}

TEST(CalibText, SaveWritesOneLinePerCamera)
{
    const std::string dir = test::scratchDir("calib_text_save");
    const Rig rig = threeCameraRig();
    const std::string path = dir + "/calib.txt";
    ASSERT_TRUE(rig.saveCalibText(path));

    std::istringstream lines(test::readFile(path));
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(n, 3);
        EXPECT_EQ(line, rig.cameras[n].toCalibText(static_cast<int8_t>(n)));
        RigCamera decoded;
        ASSERT_TRUE(decoded.fromCalibText(line, true));
        expectDecodedFrom(decoded, rig.cameras[n]);
        ++n;
    }
    EXPECT_EQ(n, 3);
}

TEST(CalibText, FailedSaveReportsFalseAndKeepsTheOldFile)
{
    const std::string dir = test::scratchDir("calib_text_fail");
    const std::string path = dir + "/calib.txt";
    test::writeFile(path, "old content\n");
    test::writeFile(dir + "/file", "x");

    EXPECT_FALSE(threeCameraRig().saveCalibText(dir + "/missing/calib.txt"));
    EXPECT_FALSE(threeCameraRig().saveCalibText(dir + "/file/calib.txt"));
    EXPECT_FALSE(threeCameraRig().saveCalibText(dir));
    {
        test::FileSizeLimit limit(100);  // the three lines need 684 bytes
        EXPECT_FALSE(threeCameraRig().saveCalibText(path));
    }
    EXPECT_EQ(test::readFile(path), "old content\n");
    EXPECT_EQ(runProcess({"ls", "-A", dir}).standardOutput, "calib.txt\nfile\n") << "no temporary file left";
}

}  // namespace
}  // namespace tarsin
