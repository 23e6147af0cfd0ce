// The metadata record and the entry parsers on payloads built byte by byte
// (or with the fixture generator's encoders, written independently of the
// parser): the camera's worked values, and bad input that must neither read
// past the payload nor crash.

#include "media/OrvicaMetadataMetaType.h"
#include "media/OrvicaMetadataParser.h"
#include "tools/RecordingFixtures.h"
#include "tests/support/GlogCapture.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace tarsin {
namespace {

namespace fx = fixtures;

MetadataBytes bytesOf(const std::string& text)
{
    return MetadataBytes(text.begin(), text.end());
}

std::string big16(int16_t v)
{
    return {static_cast<char>(static_cast<uint16_t>(v) >> 8), static_cast<char>(v & 0xFF)};
}

std::string little16(int16_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(static_cast<uint16_t>(v) >> 8)};
}

// A 12-byte video sample from raw sensor values, big-endian.
std::string rawSample(int16_t ax, int16_t ay, int16_t az, int16_t gx, int16_t gy, int16_t gz)
{
    return big16(ax) + big16(ay) + big16(az) + big16(gx) + big16(gy) + big16(gz);
}

std::string trailerText(std::string body)
{
    body.resize(80, ' ');
    return body;
}

void expectVecNear(const cv::Vec3d& actual, const cv::Vec3d& expected, double tolerance)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

// --- The record ------------------------------------------------------------

TEST(OrvicaMetadataRecord, DefaultsAreWhatTheStitcherRelyOn)
{
    const OrvicaMetadata m;
    EXPECT_FALSE(m.rigReady);
    EXPECT_FALSE(m.imuReady);
    EXPECT_FALSE(m.camerasReady);
    EXPECT_FALSE(m.tagFound);
    EXPECT_EQ(m.rig.count, 0);
    EXPECT_TRUE(m.rig.cameras.empty());
    EXPECT_EQ(m.videoStartPts, 0.0);
    EXPECT_TRUE(m.gyroTimes.empty() && m.gyro.empty() && m.accel.empty());
    EXPECT_TRUE(m.shutterTimes.empty() && m.exposures.empty());
    EXPECT_EQ(m.frameCount, 0);
    EXPECT_FLOAT_EQ(m.fps, 29.97f);
    EXPECT_EQ(m.gyroTimeOffset, 0.0);
    EXPECT_DOUBLE_EQ(m.frameDuration, 0.0333667);
    EXPECT_DOUBLE_EQ(m.referenceExposure, 0.0001);
}

TEST(OrvicaMetadataRecord, ClearForgetsRigAndGyroButKeepsShutterAndTiming)
{
    OrvicaMetadata m;
    m.rigReady = m.imuReady = m.tagFound = true;
    m.rig.cameras.resize(2);
    m.rig.count = 2;
    for (int i = 0; i < 10; ++i) {
        m.gyroTimes.push_back(i * 0.002);
        m.gyro.push_back(cv::Vec3d(i, 0, 0));
        m.accel.push_back(cv::Vec3d(0, -9.8, 0));
    }
    m.shutterTimes = std::vector<double>{1.0, 1.033};
    m.exposures = std::vector<double>{0.01, 0.01};
    m.fps = 60;
    m.videoStartPts = 12.5;

    m.clear();
    EXPECT_FALSE(m.rigReady);
    EXPECT_FALSE(m.imuReady);
    EXPECT_EQ(m.rig.count, 0);
    EXPECT_TRUE(m.rig.cameras.empty());
    EXPECT_TRUE(m.gyroTimes.empty() && m.gyro.empty() && m.accel.empty());
    EXPECT_EQ(m.shutterTimes.size(), 2u);
    EXPECT_EQ(m.exposures.size(), 2u);
    EXPECT_TRUE(m.tagFound);
    EXPECT_FLOAT_EQ(m.fps, 60.f);
    EXPECT_EQ(m.videoStartPts, 12.5);
}

TEST(OrvicaMetadataRecord, CopiesShareSeriesUntilOneChanges)
{
    OrvicaMetadata original;
    std::vector<double> times(100000);
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = i * 0.001;
    original.gyroTimes = times;
    original.rig.cameras = fx::defaultCameras(256, 128);
    original.rig.count = 3;

    OrvicaMetadata copied(original);
    OrvicaMetadata assigned;
    assigned = original;
    for (const OrvicaMetadata* copy : {&copied, &assigned}) {
        EXPECT_TRUE(copy->gyroTimes.sharesStorageWith(original.gyroTimes));
        EXPECT_EQ(copy->rig.count, 3);
        ASSERT_EQ(copy->rig.cameras.size(), 3u);
        EXPECT_EQ(copy->rig.cameras[1].fx, original.rig.cameras[1].fx);
    }

    // A change through one copy is not seen by the others.
    copied.gyroTimes.push_back(1000.0);
    assigned.clear();
    EXPECT_EQ(original.gyroTimes.size(), times.size());
    EXPECT_EQ(original.gyroTimes.back(), times.back());
    EXPECT_EQ(copied.gyroTimes.size(), times.size() + 1);
    EXPECT_FALSE(copied.gyroTimes.sharesStorageWith(original.gyroTimes));
    EXPECT_EQ(original.rig.count, 3);

    // Readers that take a const std::vector see the series as one.
    const std::vector<double>& view = original.gyroTimes;
    EXPECT_EQ(view, times);
}

TEST(OrvicaMetadataRecord, TravelsInAQVariantUnderItsName)
{
    registerOrvicaMetadataMetaType();
    EXPECT_NE(QMetaType::type("tarsin::OrvicaMetadata"), 0);
    OrvicaMetadata m;
    m.videoStartPts = 3.25;
    m.gyro.push_back(cv::Vec3d(1, 2, 3));
    const QVariant v = QVariant::fromValue(m);
    const OrvicaMetadata back = v.value<OrvicaMetadata>();
    EXPECT_EQ(back.videoStartPts, 3.25);
    ASSERT_EQ(back.gyro.size(), 1u);
    EXPECT_EQ(back.gyro[0], cv::Vec3d(1, 2, 3));
}

// --- Shutter entries -----------------------------------------------------

TEST(MetadataShutterEntries, ExposureFromTheShutterFormula)
{
    struct Case {
        float fps;
        int32_t timeMs;
        int32_t value;
        bool kept;
        double exposureSeconds;
    };
    const Case cases[] = {
        {29.97f, 12345, 1000, true, 0.026077},                                   // 33.367 - 7.29 ms
        {29.97f, 12345, -100, false, 0},                                         // 34.096 ms: longer than a frame
        {60.f, 500, 4000, true, 0.002227},                                       // 16.667 - 14.44 ms
        {120.f, 500, 1000, true, 0.0047233},                                     // 8.333 - 3.61 ms
        {50.f, 500, 4000, true, 0.020},                                          // outside every band: one frame
        {50.f, 500, -100000, true, 0.020},     {29.97f, 500, 4577, true, 1e-6},  // 0.00037 ms is raised to 0.001 ms
        {29.97f, 500, 4578, false, 0},                                           // below zero
        {0.f, 500, 1000, true, 0.026077},  // no rate: the default rate, no division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fps " << c.fps << " value " << c.value);
        OrvicaMetadata m;
        m.fps = c.fps;
        const MetadataBytes payload = bytesOf("xx" + fx::shutterEntry(c.timeMs, c.value) + "y");
        EXPECT_TRUE(parseShutterEntries(payload, m));
        ASSERT_EQ(m.shutterTimes.size(), c.kept ? 1u : 0u);
        ASSERT_EQ(m.exposures.size(), m.shutterTimes.size());
        if (c.kept) {
            EXPECT_NEAR(m.shutterTimes[0], c.timeMs / 1000.0, 1e-6);
            EXPECT_NEAR(m.exposures[0], c.exposureSeconds, 5e-7);
        }
    }
}

TEST(MetadataShutterEntries, EmptyAndCutShortPayloads)
{
    OrvicaMetadata m;
    m.shutterTimes.push_back(1.0);
    m.exposures.push_back(0.01);
    EXPECT_FALSE(parseShutterEntries({}, m));
    EXPECT_TRUE(m.shutterTimes.empty());

    // The second entry lacks its last byte.
    const std::string two = fx::shutterEntry(1000, 100) + fx::shutterEntry(1033, 100);
    EXPECT_TRUE(parseShutterEntries(bytesOf(two.substr(0, two.size() - 1)), m));
    ASSERT_EQ(m.shutterTimes.size(), 1u);
    EXPECT_NEAR(m.shutterTimes[0], 1.0, 1e-6);

    EXPECT_TRUE(parseShutterEntries(bytesOf("\xA5\xA5\xA5\xA5"), m));
    EXPECT_TRUE(m.shutterTimes.empty());
}

// --- Gyro packages -------------------------------------------------------

TEST(MetadataGyroPackages, SamplesSpanPackagesAndAreTimedByTheirAnchors)
{
    // Four samples 2 ms apart cut into packages of 18 and 30 bytes: the second
    // sample takes 6 bytes from the second package; anchors are samples 1 and 3.
    fx::RecordingPlan plan;
    plan.rotationRate = cv::Vec3d(0.5, -0.25, 1.0);
    const std::vector<fx::ImuSample> samples = fx::imuSamples(plan, 0, 4);
    const std::string packages = fx::gyroPackages(samples, {18, 30});
    ASSERT_EQ(packages.size(), 2 * 12 + 48u);
    EXPECT_EQ(packages.substr(8, 4), std::string("\x12\0\0\0", 4));  // length 18

    OrvicaMetadata m;
    ASSERT_TRUE(parseGyroPackages(bytesOf("junk" + packages), m));
    ASSERT_EQ(m.gyro.size(), 4u);
    ASSERT_EQ(m.accel.size(), 4u);
    ASSERT_EQ(m.gyroTimes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(m.gyroTimes[i], samples[i].timeMs / 1000.0, 1e-9);
        expectVecNear(m.gyro[i], samples[i].gyro, 3e-4);
        expectVecNear(m.accel[i], samples[i].accel, 6e-4);
    }
}

TEST(MetadataGyroPackages, AxisRemapAndUnits)
{
    struct Case {
        int16_t raw[6];  // accel x, y, z, gyro x, y, z as the sensor writes them
        cv::Vec3d accel;
        cv::Vec3d gyro;
    };
    const Case cases[] = {
        {{0, 16384, 0, 0, 0, 0}, {-9.80665, 0, 0}, {0, 0, 0}},
        {{16384, 0, -32768, 0, 0, 0}, {0, 9.80665, -19.6133}, {0, 0, 0}},
        {{0, 0, 0, 32767, 0, 0}, {0, 0, 0}, {0, 8.726380, 0}},
        {{0, 0, 0, 0, -16384, 3277}, {0, 0, 0}, {4.363323, 0, 0.872718}},
    };
    for (const Case& c : cases) {
        const std::string sample = rawSample(c.raw[0], c.raw[1], c.raw[2], c.raw[3], c.raw[4], c.raw[5]);
        const std::string payload = fx::gyroPackageHeader(1000, 12) + sample + fx::gyroPackageHeader(1002, 12) + sample;
        OrvicaMetadata m;
        ASSERT_TRUE(parseGyroPackages(bytesOf(payload), m));
        ASSERT_EQ(m.gyro.size(), 2u);
        expectVecNear(m.accel[0], c.accel, 1e-5);
        expectVecNear(m.gyro[0], c.gyro, 1e-5);
        EXPECT_NEAR(m.gyroTimes[0], 1.000, 1e-12);
        EXPECT_NEAR(m.gyroTimes[1], 1.002, 1e-12);
    }
}

TEST(MetadataGyroPackages, BadPackagesAreSkippedAndNothingIsReadPastThePayload)
{
    const std::string s = rawSample(0, 16384, 0, 100, 200, 300);
    const std::string sixSamples = s + s + s + s + s + s;
    struct Case {
        const char* name;
        std::string payload;
        size_t samples;
        bool result;
    };
    const Case cases[] = {
        {"empty", "", 0, false},
        {"no package", "ORVICA MODE=1", 0, true},
        {"length 600 is an error",
         fx::gyroPackageHeader(1000, 12) + s + fx::gyroPackageHeader(1002, 600) + s + fx::gyroPackageHeader(1004, 12) +
             s,
         2, true},
        {"negative length",
         fx::gyroPackageHeader(1000, 12) + s + fx::gyroPackageHeader(1002, -12) + s + fx::gyroPackageHeader(1004, 12) +
             s,
         2, true},
        {"last sample continues past the last package",
         fx::gyroPackageHeader(998, 12) + s + fx::gyroPackageHeader(1002, 24) + s + s +
             fx::gyroPackageHeader(1006, 18) + s + s.substr(0, 6),
         4, true},
        {"length beyond the payload",
         fx::gyroPackageHeader(998, 12) + s + fx::gyroPackageHeader(1002, 24) + s + s +
             fx::gyroPackageHeader(1006, 480) + s,
         4, true},
        {"header cut short",
         fx::gyroPackageHeader(1000, 12) + s + fx::gyroPackageHeader(1002, 12) + s +
             fx::gyroPackageHeader(1004, 12).substr(0, 9),
         2, true},
        {"package shorter than the carried bytes",
         fx::gyroPackageHeader(1000, 18) + s + s.substr(0, 6) + fx::gyroPackageHeader(1002, 3) + "abc" +
             fx::gyroPackageHeader(1004, 12) + s + fx::gyroPackageHeader(1006, 12) + s,
         3, true},
        {"one package cannot be timed", fx::gyroPackageHeader(1000, 72) + sixSamples, 0, true},
        {"marker only", "\x55\xAA\x55\xAA", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaMetadata m;
        m.gyro.push_back(cv::Vec3d(9, 9, 9));
        EXPECT_EQ(parseGyroPackages(bytesOf(c.payload), m), c.result);
        EXPECT_EQ(m.gyro.size(), c.samples);
        EXPECT_EQ(m.accel.size(), c.samples);
        EXPECT_EQ(m.gyroTimes.size(), c.samples);
        for (size_t i = 0; i < m.gyro.size(); ++i)
            expectVecNear(m.accel[i], cv::Vec3d(-9.80665, 0, 0), 1e-5);
    }
}

// --- Photo IMU record ----------------------------------------------------

TEST(MetadataImuRecord, FormsAndCutShortRecords)
{
    // Gyro x, y, z then accel x, y, z, little-endian, sensor axes.
    const std::string binary = little16(3277) + little16(0) + little16(0) + little16(0) + little16(16384) + little16(0);
    const cv::Vec3d binaryGyro(0, 0.872718, 0);
    const cv::Vec3d binaryAccel(-9.80665, 0, 0);
    // Gyro y -16384 and accelerometer y 16384, as 24 hexadecimal digits.
    const std::string hexText = "IMUHEX=000000C00000000000400000";
    const cv::Vec3d hexGyro(4.363323, 0, 0);
    struct Case {
        const char* name;
        std::string payload;
        bool found;
        cv::Vec3d gyro;
        cv::Vec3d accel;
    };
    const Case cases[] = {
        {"binary", "ORVICA IMU=" + binary + "\n", true, binaryGyro, binaryAccel},
        {"hex wins over binary", "IMU=" + binary + " " + hexText, true, hexGyro, binaryAccel},
        {"hex cut short falls back to binary", "IMU=" + binary + " IMUHEX=00000", true, binaryGyro, binaryAccel},
        {"binary cut short", "IMU=" + binary.substr(0, 11), false, {}, {}},
        {"hex cut short alone", "IMUHEX=0000C0000000", false, {}, {}},
        {"hex cut short by other text", "IMUHEX=0000C0000000\nCALIB0=123456789", false, {}, {}},
        {"hex cut short by other text, binary present", "IMU=" + binary + " IMUHEX=0000C0000000\nCALIB0=1234567", true,
         binaryGyro, binaryAccel},
        {"neither", "ORVICA MODE=1", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaMetadata m;
        m.gyro.push_back(cv::Vec3d(7, 7, 7));
        m.accel.push_back(cv::Vec3d(7, 7, 7));
        EXPECT_EQ(parseImuRecord(bytesOf(c.payload), m), c.found);
        ASSERT_EQ(m.gyro.size(), c.found ? 2u : 1u);
        ASSERT_EQ(m.accel.size(), m.gyro.size());
        EXPECT_TRUE(m.gyroTimes.empty());
        if (c.found) {
            expectVecNear(m.gyro[1], c.gyro, 1e-5);
            expectVecNear(m.accel[1], c.accel, 1e-5);
        }
    }
}

TEST(MetadataImuRecord, GeneratorFormsReadBack)
{
    const cv::Vec3d gyro(0.1, -0.2, 0.3);
    const cv::Vec3d accel(1.5, -9.5, 0.25);
    for (const bool hex : {false, true}) {
        OrvicaMetadata m;
        ASSERT_TRUE(parseImuRecord(bytesOf(fx::imuRecord(gyro, accel, hex)), m));
        expectVecNear(m.gyro[0], gyro, 3e-4);
        expectVecNear(m.accel[0], accel, 6e-4);
    }
}

// --- Calibration records -------------------------------------------------

TEST(MetadataRigCalibration, EachRecordGivesOneCamera)
{
    const std::vector<RigCamera> cameras = fx::defaultCameras(512, 256);
    struct Case {
        const char* name;
        std::string payload;
        int count;
        bool ready;  // only when every record decodes
    };
    const Case cases[] = {
        {"two records", fx::calibrationRecords({cameras[0], cameras[1]}), 2, true},
        {"three records", fx::calibrationRecords(cameras), 3, true},
        {"none", "ORVICA MODE=2", 0, false},
        {"magic without length digits", "x54615253694e43406d455261", 0, false},
        {"length below the magic",
         "54615253694e43406d45526100"
         "54615253694e43406d45526110",
         2, false},
        {"record cut short", fx::calibrationRecords({cameras[0]}).substr(0, 120), 1, false},
        {"good record then a cut one",
         fx::calibrationRecords({cameras[0]}) + fx::calibrationRecords({cameras[1]}).substr(0, 120), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaMetadata m;
        m.rig.cameras.resize(5);
        m.rig.count = 5;
        EXPECT_EQ(parseRigCalibration(bytesOf(c.payload), m), c.ready);
        EXPECT_EQ(m.rig.count, c.count);
        EXPECT_EQ(static_cast<int>(m.rig.cameras.size()), c.count);
    }

    OrvicaMetadata m;
    ASSERT_TRUE(parseRigCalibration(bytesOf("ORVICA\n" + fx::calibrationRecords(cameras)), m));
    ASSERT_EQ(m.rig.cameras.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const RigCamera& got = m.rig.cameras[i];
        EXPECT_NEAR(got.fx, cameras[i].fx, 1e-3);
        EXPECT_NEAR(got.cx, cameras[i].cx, 1e-3);
        EXPECT_NEAR(got.cy, cameras[i].cy, 1e-3);
        EXPECT_EQ(got.w, cameras[i].w);
        EXPECT_EQ(got.h, cameras[i].h);
        EXPECT_EQ(got.fov, 200.0);
        EXPECT_NEAR(got.t[0], cameras[i].t[0], 1e-6);
    }
}

// --- What the parser reports --------------------------------------------

TEST(MetadataReport, StandardOutputLines)
{
    const std::vector<RigCamera> cameras = fx::defaultCameras(256, 128);
    const std::string sample = rawSample(0, 16384, 0, 0, 0, 0);
    struct Case {
        const char* name;
        std::function<void(OrvicaMetadata&)> parse;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"shutter entry longer than a frame",
         [](OrvicaMetadata& m) { parseShutterEntries(bytesOf("xx" + fx::shutterEntry(12345, -100)), m); },
         {"skip error shr\n", "[fps 29.9700] pos = 2, shr at 12345 is -100, expo = 34.095701 ms\n"}},
        {"shutter entries loaded",
         [](OrvicaMetadata& m) {
             parseShutterEntries(bytesOf(fx::shutterEntry(12345, 1000) + fx::shutterEntry(12378, 1000)), m);
         },
         {"shr loaded 2 entries, from 12.345000 to 12.378000\n"}},
        {"gyro packages",
         [&](OrvicaMetadata& m) {
             parseGyroPackages(bytesOf(fx::gyroPackageHeader(1000, 12) + sample + fx::gyroPackageHeader(1002, 600) +
                                       fx::gyroPackageHeader(1004, 12) + sample),
                               m);
         },
         {"number gyro package is 3\n", "gyro error at 1002\n", "number of gyro measurements is 2\n",
          "gyro start pts is 1.000000, end at 1.004000 , difference is 0.004000\n",
          "interp gyro start pts is 1.000000, end at 1.004000, duration is 0.004000\n"}},
        {"calibration records",
         [&](OrvicaMetadata& m) { parseRigCalibration(bytesOf(fx::calibrationRecords(cameras)), m); },
         {"buf_size = 224\n", "\n" + cameras[0].toCalibText(0).substr(1, 224) + "\n", "number of cameras = 3\n",
          "focal = 36.67, cx = 192.00, cy = 64.00; w = 256, h = 128\n",
          "focal = 36.67, cx = 64.00, cy = 64.00; w = 256, h = 128\n"}},
        {"trailer",
         [](OrvicaMetadata& m) {
             std::istringstream file(trailerText(std::string("V_S_PTS=12345;V_E_PTS=22345;V_F_NUM=\x1e\0\0\0", 40)));
             parseVideoTrailer(file, m);
         },
         {"video start pts is 12345\n", "number of frames is 30\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvicaMetadata m;
        // Some of these lines are written for every entry: the verbose level shows them.
        const test_support::VerboseLog verbose(1);
        const test_support::GlogCapture said;
        c.parse(m);
        const std::string printed = said.text();
        for (const std::string& line : c.lines)
            EXPECT_NE(printed.find(line), std::string::npos) << "missing: " << line << "in:\n" << printed;
    }
}

// --- Trailer, box scan, byte windows -------------------------------------

TEST(MetadataVideoTrailer, StartTimeAndBadTrailers)
{
    struct Case {
        const char* name;
        std::string file;
        bool found;
        double startPts;
    };
    const Case cases[] = {
        {"start time", "movie" + trailerText(std::string("V_S_PTS=12345;V_E_PTS=22345;V_F_NUM=\x1e\0\0\0", 40)), true,
         12.345},
        {"no end key", trailerText("V_S_PTS=777;"), true, 0.777},
        {"end key right after", trailerText("V_S_PTS=V_E_PTS=5"), true, 0},
        {"start key at the very end", std::string(72, ' ') + "V_S_PTS=", true, 0},
        {"frame count key last", trailerText("V_S_PTS=4000;").substr(0, 72) + "V_F_NUM=", true, 4.0},
        {"no start key", trailerText("V_E_PTS=1;V_F_NUM=1234"), false, 0},
        {"file shorter than a trailer", "V_S_PTS=12345;V_E_PTS=2", false, 0},
        {"digits run into the key", trailerText("V_S_PTS=99999999999999;V_E_PTS=1"), true, 2147483.647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream file(c.file);
        OrvicaMetadata m;
        EXPECT_EQ(parseVideoTrailer(file, m), c.found);
        EXPECT_NEAR(m.videoStartPts, c.startPts, 1e-9);
    }
}

std::string box32(const std::string& type, uint32_t size, const std::string& body = "")
{
    std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                    static_cast<char>(size)};
    return out + type + body;
}

TEST(MetadataBoxScan, FindsTheBoxOrGivesUpOnBrokenStructure)
{
    std::string hundredBoxes;
    for (int i = 0; i < 100; ++i)
        hundredBoxes += fx::mp4Box("free", "");
    struct Case {
        const char* name;
        std::string file;
        std::string payload;  // expected; empty: not found
    };
    const Case cases[] = {
        {"third box", fx::mp4Box("ftyp", "isom") + fx::mp4Box("mdat", "data") + fx::mp4Box("udta", "META"), "META"},
        {"after a 64-bit size", fx::mp4Box("mdat", "xyz", true) + fx::mp4Box("udta", "META"), "META"},
        {"64-bit size of the box itself", fx::mp4Box("udta", "META", true), "META"},
        {"empty box", fx::mp4Box("udta", ""), ""},
        {"missing", fx::mp4Box("ftyp", "isom") + fx::mp4Box("moov", "m"), ""},
        {"size below the header", box32("free", 4) + fx::mp4Box("udta", "META"), ""},
        {"size 0", box32("free", 0) + fx::mp4Box("udta", "META"), ""},
        {"wanted box larger than the file", box32("udta", 1000, "META"), ""},
        {"box larger than the file", box32("mdat", 0xFFFFFFF0u) + fx::mp4Box("udta", "META"), ""},
        {"64-bit size below its header", box32("mdat", 1) + std::string(7, '\0') + "\x0c" + fx::mp4Box("udta", "M"),
         ""},
        {"64-bit size cut short", box32("mdat", 1) + std::string(2, '\0'), ""},
        {"header cut short", fx::mp4Box("ftyp", "isom") + std::string(2, '\0'), ""},
        {"101st box", hundredBoxes + fx::mp4Box("udta", "META"), ""},
        {"100th box", hundredBoxes.substr(8) + fx::mp4Box("udta", "META"), "META"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream file(c.file);
        const MetadataBytes found = findMp4Box(file, "udta");
        EXPECT_EQ(std::string(found.begin(), found.end()), c.payload);
        // Whatever the scan left behind, the next reads still work.
        EXPECT_EQ(readFileBytes(file, 4, true).size(), std::min<size_t>(4, c.file.size()));
    }
}

TEST(MetadataFileBytes, WindowsAtEitherEnd)
{
    struct Case {
        std::string file;
        int32_t n;
        bool fromStart;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, true, "abc"},     {"abcdef", 3, false, "def"},
        {"abcdef", 10, true, "abcdef"}, {"abcdef", 10, false, ""},
        {"abcdef", 6, false, "abcdef"}, {"abcdef", 0, true, ""},
        {"abcdef", -5, false, ""},      {"", 5, true, ""},
    };
    for (const Case& c : cases) {
        std::istringstream file(c.file);
        file.setstate(std::ios::eofbit);  // as an earlier read may leave it
        const MetadataBytes got = readFileBytes(file, c.n, c.fromStart);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.expected) << c.file << " " << c.n << " " << c.fromStart;
    }
}

}  // namespace
}  // namespace tarsin
