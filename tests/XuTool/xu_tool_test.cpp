// The extension-unit tool on the simulated camera: listing among other video
// devices, serial number, lens calibration text, mode read, probe and switch,
// and the remaining controls.

#include <gtest/gtest.h>

#include "XuTool/XuTool.h"
#include "tests/support/GlogCapture.h"
#include "platform/SimulatedCamera.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tools/RecordingFixtures.h"

#include <cerrno>
#include <ctime>
#include <sstream>

namespace sim = tarsin::platform::sim;

namespace {

// Splits text at newlines; a final newline adds no empty line, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// rfind(prefix, 0) == 0 is a starts-with test, so this counts the lines that begin with prefix.
int count(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// Each test plugs simulated devices through plug() and unplugs them all with sim::unplugAll()
// before plugging a new set; the camera index k counts only C and X letters, so "COC" makes
// usb-cam-0 with mode 1 and usb-cam-1 with mode 2.
class XuToolTest : public sim::SimulatedDevicesTest {
protected:
    // One simulated device per letter: C a camera, O another video device,
    // X a camera whose device cannot be opened. Camera k (from 0) answers mode
    // 1 + k % 2 and serial "SN<k>".
    std::vector<std::shared_ptr<sim::Camera>> plug(const std::string& pattern)
    {
        std::vector<std::shared_ptr<sim::Camera>> cameras;
        for (const char kind : pattern) {
            if (kind == 'O') {
                sim::plugOtherDevice("Webcam");
                continue;
            }
            sim::CameraConfig config;
            // cameras.size() is taken before the push, so serial, mode and name all use the same
            // k, and O devices leave k unchanged.
            config.serial = "SN" + std::to_string(cameras.size());
            config.mode = uint8_t(1 + cameras.size() % 2);
            config.uniqueName = "usb-cam-" + std::to_string(cameras.size());
            // An X camera is still plugged and counted, so later cameras keep their index.
            config.openable = kind != 'X';
            config.microphone.clear();
            cameras.push_back(sim::plugCamera(config));
        }
        return cameras;
    }
};

}  // namespace

TEST_F(XuToolTest, ListsCamerasAmongOtherDevices)
{
    struct Case {
        std::string devices;
        bool found;
        std::vector<bool> entries;  // filled entries 0..5
        std::string deviceName;
        int others;  // "other" lines logged
    };
    // deviceName is the name of the last listed camera; with seven cameras only six entries fill,
    // so usb-cam-5 is last.
    const Case cases[] = {
        {"C", true, {1, 0, 0, 0, 0, 0}, "usb-cam-0", 0},
        {"CC", true, {1, 1, 0, 0, 0, 0}, "usb-cam-1", 0},
        {"COC", true, {1, 1, 0, 0, 0, 0}, "usb-cam-1", 1},
        {"OOCOC", true, {1, 1, 0, 0, 0, 0}, "usb-cam-1", 3},
        {"CCCCCCC", true, {1, 1, 1, 1, 1, 1}, "usb-cam-5", 0},  // the seventh is not listed
        {"CXC", true, {1, 0, 1, 0, 0, 0}, "usb-cam-2", 0},      // the unopenable one counts
        {"O", false, {0, 0, 0, 0, 0, 0}, "", 1},
        {"", false, {0, 0, 0, 0, 0, 0}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("devices " + c.devices);
        plug(c.devices);
        XuTool tool;
        const std::vector<std::string> printed =
            lines(test_support::logOf([&] { EXPECT_EQ(tool.listDevices(), c.found); }, 0));
        // The CXC case leaves entry 1 empty while entry 2 holds the third camera.
        for (int i = 0; i < XuTool::maxCameras; ++i)
            EXPECT_EQ(bool(tool.filters[size_t(i)]), c.entries[size_t(i)]) << "entry " << i;
        EXPECT_EQ(tool.deviceName, c.deviceName);
        EXPECT_EQ(count(printed, "  other: "), c.others);
        // Every listed camera prints a dev( line, including the unopenable one: for CXC that is 2
        // filled entries plus 1, giving 3; with seven cameras the seventh prints none.
        const int cameras = int(std::count(c.entries.begin(), c.entries.end(), true)) + (c.devices == "CXC");
        EXPECT_EQ(count(printed, "  dev("), cameras);
        // Without this the next case would find the previous case's devices still plugged.
        sim::unplugAll();
    }
}

TEST_F(XuToolTest, ListingWithNoDeviceLeavesTheToolAlone)
{
    plug("C");
    XuTool tool;
    ASSERT_TRUE(tool.listDevices());
    sim::unplugAll();
    // A listing that finds nothing returns false but keeps the earlier entry and deviceName.
    EXPECT_FALSE(tool.listDevices());
    EXPECT_TRUE(tool.filters[0]);
    EXPECT_EQ(tool.deviceName, "usb-cam-0");
}

TEST_F(XuToolTest, ReadsTheSerialNumber)
{
    struct Case {
        const char* name;
        std::string answer;
        int index;
        int fault;  // errno of a failing read, 0 none
        std::string serial;
        bool ok;
    };
    // Serials are cut to 12 characters; with one camera plugged, index 1 is an empty entry, and
    // index 6 names no camera.
    const Case cases[] = {
        {"exactly 12 characters", "ORV123456789", 0, 0, "ORV123456789", true},
        {"short", "ORV1", 0, 0, "ORV1", true},
        {"longer than 12", "ORV1234567890XYZ", 0, 0, "ORV123456789", true},
        {"negative index means the first", "ORV123456789", -1, 0, "ORV123456789", true},
        {"read fails", "ORV123456789", 0, EIO, "", false},
        {"index past the cameras", "ORV123456789", 6, 0, "", false},
        {"empty entry", "ORV123456789", 1, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto camera = plug("C")[0];
        camera->setSerial(c.answer);
        if (c.fault)
            camera->failRequests(XuControl::SERIAL, sim::Request::Get, c.fault);
        XuTool tool;
        ASSERT_TRUE(tool.listDevices());
        // The "stale" value shows that every failing case empties the serial rather than leaving
        // it alone.
        std::string serial = "stale";
        XuResult result = XU_OK;
        const std::string printed = test_support::logOf([&] { result = tool.readSerial(serial, c.index); }, 0);
        EXPECT_EQ(result >= 0, c.ok);
        EXPECT_EQ(serial, c.serial);
        // The sn= line is checked for the cases whose index names the camera; a failing read still
        // prints it, as "sn=\n", since the serial is then empty.
        if (c.index < XuTool::maxCameras && c.index != 1) {
            EXPECT_EQ(printed, "sn=" + c.serial + "\n");
        }
        if (c.fault) {
            // A failing read returns the errno, negated, turned into an XuResult; for EIO that is
            // xuResultFromErrno(-EIO).
            EXPECT_EQ(result, xuResultFromErrno(-c.fault));
        }
        sim::unplugAll();
    }
}

TEST_F(XuToolTest, ReadsTheLensCalibrationText)
{
    const std::string rigText = tarsin::fixtures::lensCalibrationText(tarsin::fixtures::defaultCameras(3840, 1920));
    struct Case {
        const char* name;
        std::string answer;
        bool fails;
        std::string text;
    };
    // The text is cut to 1024 characters, so 1030 b's come back as 1024; a failed read leaves
    // "previous" in place.
    const Case cases[] = {
        {"three lens records", rigText, false, rigText},
        {"1024 characters", std::string(1024, 'a'), false, std::string(1024, 'a')},
        {"longer than the control", std::string(1030, 'b'), false, std::string(1024, 'b')},
        {"read fails", rigText, true, "previous"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto camera = plug("C")[0];
        camera->setLensCalibration(c.answer);
        if (c.fails)
            camera->failRequests(XuControl::LENS_CALIBRATION, sim::Request::Get, EIO);
        XuTool tool;
        ASSERT_TRUE(tool.listDevices());
        std::string text = "previous";
        // The call returns 0 even when the read fails; the failure shows only in the logged line.
        const std::string printed = test_support::logOf([&] { EXPECT_EQ(tool.readLensCalibration(text), 0); }, 0);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(printed,
                  c.fails ? "Calibration read error\n"
                          : "LENS calibration length " + std::to_string(c.text.size()) + ", str: " + c.text + "\n");
        sim::unplugAll();
    }

    // The text decodes back into the lenses it was made from.
    std::vector<tarsin::RigCamera> lenses(3);
    // The calibration text holds one comma-separated field per lens, each decoded by
    // fromCalibText.
    std::istringstream fields(rigText);
    std::string field;
    for (auto& lens : lenses) {
        ASSERT_TRUE(std::getline(fields, field, ','));
        ASSERT_TRUE(lens.fromCalibText(field, true));
    }
    EXPECT_EQ(lenses[1].w, 3840);
    XuTool empty;
    std::string text;
    // A tool that never listed devices has no camera to read and returns -1.
    EXPECT_EQ(empty.readLensCalibration(text), -1);
}

TEST_F(XuToolTest, ReadsProbesAndSwitchesTheMode)
{
    const auto cameras = plug("CC");  // modes 1 and 2
    XuTool tool;
    ASSERT_TRUE(tool.listDevices());
    // With index -1 every camera is read in turn, so camera 1's mode 2 is returned.
    EXPECT_EQ(tool.readMode(-1), 2);  // the last camera read wins
    EXPECT_EQ(tool.readMode(0), 1);
    EXPECT_EQ(tool.readMode(1), 2);
    EXPECT_EQ(tool.probeMode(-1), 0);

    // Index -1 writes to every camera: camera 0 switches to mode 2 and camera 1 gets one
    // SWITCH_MODE write.
    EXPECT_EQ(tool.writeMode(-1, 2), XU_OK);
    EXPECT_EQ(cameras[0]->mode(), 2);
    EXPECT_EQ(cameras[1]->writeCount(XuControl::SWITCH_MODE), 1);
    EXPECT_EQ(tool.writeMode(0, 1), XU_OK);
    EXPECT_EQ(tool.readMode(-1), 2);
    EXPECT_EQ(tool.readMode(0), 1);
    // Addressed to camera 0 only, the earlier write to camera 1 stays its only one.
    EXPECT_EQ(cameras[1]->writeCount(XuControl::SWITCH_MODE), 1);
    EXPECT_LT(tool.writeMode(0, 3), 0);  // the camera refuses other modes
    // The value is written as the first byte of CALIBRATION_DATA on each camera.
    EXPECT_EQ(tool.writeControl21(-1, 1), XU_OK);
    EXPECT_EQ(cameras[0]->lastWrite(XuControl::CALIBRATION_DATA)[0], 1);
    EXPECT_EQ(cameras[1]->writeCount(XuControl::CALIBRATION_DATA), 1);

    // Probe outcomes: a failure never reads as 0, even when its low byte is 0.
    struct Case {
        const char* name;
        int error;
        int probe;
    };
    // 256 has a low byte of 0 and probes as 5 rather than 0; 519 is 512 + 7 and probes as its low
    // byte, 7; ENODEV comes back unchanged.
    const Case cases[] = {{"no such device", ENODEV, ENODEV}, {"error 256", 256, 5}, {"error 512 + 7", 519, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cameras[1]->failRequests(XuControl::MODE, sim::Request::Get, c.error, 1);
        EXPECT_EQ(tool.probeMode(-1), c.probe);
    }
    XuTool none;
    // A tool with no listed camera probes as 5, reads mode 0 and fails to write.
    EXPECT_EQ(none.probeMode(-1), 5);
    EXPECT_EQ(none.readMode(-1), 0);
    EXPECT_EQ(none.writeMode(-1, 1), XU_E_FAIL);
}

TEST_F(XuToolTest, LoopsStopAtTheFirstEmptyEntryAndSkipCamerasWithoutTheUnit)
{
    const auto cameras = plug("CXC");
    XuTool tool;
    ASSERT_TRUE(tool.listDevices());
    // Entry 1 is empty, so the -1 loops stop after camera 0: the read gives its mode 1 and camera
    // 2 gets no SWITCH_MODE write.
    EXPECT_EQ(tool.readMode(-1), 1);
    EXPECT_EQ(tool.writeMode(-1, 2), XU_OK);
    EXPECT_EQ(cameras[2]->writeCount(XuControl::SWITCH_MODE), 0);
    // Camera 2 has k = 2, so its mode is 1 + 2 % 2 = 1.
    EXPECT_EQ(tool.readMode(2), 1);  // addressed directly, the third camera answers

    sim::unplugAll();
    sim::CameraConfig noUnit;
    noUnit.extensionUnit = false;
    noUnit.microphone.clear();
    sim::plugCamera(noUnit);
    // This camera is k = 0 of a new plug call, so it answers mode 1; the camera without the unit
    // fills entry 0.
    const auto second = plug("C")[0];
    XuTool skipping;
    ASSERT_TRUE(skipping.listDevices());
    EXPECT_EQ(skipping.readMode(-1), 1);
    EXPECT_EQ(skipping.writeMode(-1, 2), XU_OK);
    EXPECT_EQ(second->mode(), 2);
    std::string serial;
    // Index 0 is the camera without the extension unit, which -1 loops skip but a direct read
    // reports as XU_E_NOINTERFACE.
    EXPECT_EQ(skipping.readSerial(serial, 0), XU_E_NOINTERFACE);
}

TEST_F(XuToolTest, OtherControls)
{
    sim::CameraConfig config;
    config.status = 3;
    config.position = 2;
    config.calibrationData = "k1=0.25;k2=-0.5";
    config.clock = "2026-12-12 23:00:00";
    config.microphone.clear();
    const auto camera = sim::plugCamera(config);
    XuTool tool;
    ASSERT_TRUE(tool.listDevices());

    char buffer[256];
    int length = -1;
    const std::vector<std::string> printed = lines(test_support::logOf(
        [&] {
            EXPECT_EQ(tool.readStatus(0), 3);
            EXPECT_EQ(tool.readPosition(0), 2);
            EXPECT_EQ(tool.readRtc(0), XU_OK);
            // Success returns 1 and sets length to the number of data bytes.
            EXPECT_EQ(tool.readCalibrationData(0, buffer, length), 1);
            EXPECT_EQ(tool.writeText(0, "hello camera", 12), 1);
            // 256 does not fit in a length byte, so the write is refused with 0 and logs the ERR
            // line checked below.
            EXPECT_EQ(tool.writeText(0, "x", 256), 0);  // a length that one byte cannot announce
            EXPECT_EQ(tool.writeControl23Padded(0, 1), 0);
            EXPECT_EQ(tool.writeModePadded(0, 2), 0);
        },
        0));
    EXPECT_EQ(std::string(buffer), config.calibrationData);
    EXPECT_EQ(length, int(config.calibrationData.size()));
    EXPECT_EQ(camera->writtenText(), "hello camera");
    // The last MODE write is five bytes beginning with 1, while the camera's mode ends up at 2.
    EXPECT_EQ(camera->lastWrite(XuControl::MODE), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(camera->mode(), 2);
    const std::vector<std::string> expected = {"0 status is 3", "RTC: 2026-12-12 23:00:00",
                                               "calib data: k1=0.25;k2=-0.5", "Write: hello camera"};
    // readPosition prints nothing, so the four successful calls that print give four lines and the
    // refused text gives the fifth.
    ASSERT_EQ(printed.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(printed.begin(), printed.begin() + 4), expected);
    EXPECT_EQ(printed[4].rfind("ERR: XuTool/XuTool -- ", 0), 0u);  // the refused 256-byte text

    // Clock records: 0, kind, three fields, 16-bit little-endian; date first.
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(tool.writeRtc(0), 0);
    const auto records = camera->writes(XuControl::SET_CLOCK);
    ASSERT_EQ(records.size(), 2u);
    std::tm local{};
    localtime_r(&before, &local);
    // Reads the 16-bit little-endian field that starts at byte i.
    const auto field = [](const std::vector<uint8_t>& r, int i) { return r[size_t(i)] | r[size_t(i) + 1] << 8; };
    EXPECT_EQ(field(records[0], 0), 0);
    EXPECT_EQ(field(records[0], 2), 0);
    EXPECT_EQ(field(records[1], 2), 1);
    // Record 0 is the date (kind 0, year at byte 4) and record 1 the time (kind 1, hour 0 to 23 at
    // byte 4).
    EXPECT_EQ(field(records[0], 4), local.tm_year + 1900);
    EXPECT_GE(field(records[1], 4), 0);
    EXPECT_LT(field(records[1], 4), 24);

    // Generic command: packet a, b, payload; the reply comes from the selector itself.
    uint8_t payload = 0x41;
    EXPECT_EQ(XuTool::command(tool.filters[0].get(), 0x30, 0x1234, 0xabcd, payload), XU_OK);
    // The packet is read back from control 0xb0, which is selector 0x30 with its top bit set.
    const std::vector<uint8_t> packet = camera->lastWrite(0xb0);
    ASSERT_EQ(packet.size(), 64u);
    // a = 0x1234 goes out as 34 12 and b = 0xabcd as cd ab, then the payload byte 0x41 and zero
    // padding up to 64 bytes.
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 6),
              (std::vector<uint8_t>{0x34, 0x12, 0xcd, 0xab, 0x41, 0}));
    EXPECT_EQ(payload, 0x42);
    // A 65532-byte payload is rejected as an invalid argument.
    EXPECT_EQ(XuTool::sendCommand(tool.filters[0].get(), 0xb0, 0, 0, &payload, 65532), XU_E_INVALIDARG);

    // Single-camera operations on an index that names no camera make no request.
    const int requests = camera->requestCount();
    // Stdout is captured only to keep the output quiet; the request count proves that no control
    // was touched.
    testing::internal::CaptureStdout();
    EXPECT_EQ(tool.readStatus(1), 0);
    EXPECT_EQ(tool.readPosition(-1), -1);
    EXPECT_EQ(tool.readCalibrationData(7, buffer, length), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(camera->requestCount(), requests);
}

TEST_F(XuToolTest, CalibrationDataAndTextsStayInsideTheCallersBuffer)
{
    // The longest length one byte announces: 255 data bytes and the terminator
    // fill a 256-byte buffer exactly; nothing beyond it is read or written.
    sim::CameraConfig config;
    config.calibrationData = std::string(255, 'c');
    config.microphone.clear();
    const auto camera = sim::plugCamera(config);
    XuTool tool;
    ASSERT_TRUE(tool.listDevices());

    // Four guard bytes of 0xee past the 256-byte buffer must still hold 0xee after the read.
    std::vector<char> buffer(256 + 4, char(0xee));
    int length = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tool.readCalibrationData(0, buffer.data(), length), 1);
    EXPECT_EQ(length, 255);
    EXPECT_EQ(std::string(buffer.data()), config.calibrationData);
    EXPECT_EQ(std::vector<char>(buffer.begin() + 256, buffer.end()), std::vector<char>(4, char(0xee)));

    // A 255-byte text is sent as exactly those bytes, zero-padded to the
    // control's length; the four bytes after it in memory are not sent.
    std::vector<char> text(255 + 4, 't');
    // The four X bytes past the 255-byte length must not show up in what the camera receives.
    std::fill(text.begin() + 255, text.end(), 'X');
    ASSERT_EQ(tool.writeText(0, text.data(), 255), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(camera->writtenText(), std::string(255, 't'));
    const std::vector<uint8_t> sent = camera->lastWrite(XuControl::TEXT);
    // 255 text bytes and one zero pad fill the 256-byte control.
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent[254], 't');
    EXPECT_EQ(sent[255], 0);
    // The length byte, 255, is sent on the LENS_CALIBRATION control.
    EXPECT_EQ(camera->lastWrite(XuControl::LENS_CALIBRATION)[0], 255);
}
