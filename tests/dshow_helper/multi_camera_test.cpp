// The rig manager's multi-camera capture on simulated devices: crop and
// preview arithmetic, the order of the cameras in their slots by rig
// position, grabbing with rotation into a five-camera mosaic, time-aligned
// frame sets with a lost camera and a stall, sound polling and stream options.

#include <gtest/gtest.h>

#include "dshow_helper/DShowHelper.h"
#include "tests/support/GlogCapture.h"
#include "platform/SimulatedCamera.h"
#include "platform/VideoCapture.h"
#include "platform/XuControl.h"
#include "tests/platform/SimulatedDevicesTest.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace fs = std::filesystem;
namespace sim = tarsin::platform::sim;

namespace {

class MultiCameraTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        // Waits return at once, and a frame wait checks a single time whether the frame has
        // arrived, so a grab without a new frame fails immediately instead of blocking.
        helper.setWaitFunction([](int) {});
        helper.setFrameWait([](const std::function<bool()>& arrived, int) { return arrived(); });
    }
    void TearDown() override
    {
        // closeAll prints, so its stdout is captured to keep test output quiet.
        testing::internal::CaptureStdout();
        helper.closeAll();
        testing::internal::GetCapturedStdout();
        SimulatedDevicesTest::TearDown();
    }

    // One of the maker's rig cameras, answering `position` on control 25.
    std::shared_ptr<sim::Camera> plugRigCamera(int position, const std::string& calibration = "")
    {
        sim::CameraConfig config;
        config.calibrationData = calibration;
        config.friendlyName = "7394 Camera";
        // The running counter keeps unique names distinct even for two cameras at one position:
        // the second camera plugged, at position 2, gets "usb-7394-2-1".
        config.uniqueName = "usb-7394-" + std::to_string(position) + "-" + std::to_string(plugged++);
        config.position = uint8_t(position);
        config.microphone.clear();
        return sim::plugCamera(config);
    }
    std::shared_ptr<sim::Camera> plugHdmi(int number)
    {
        return sim::plugOtherDevice("HDMI Capture " + std::to_string(number));
    }

    // Lists the devices and opens the rig of `kind` quietly.
    int openRig(const std::string& kind, int skip = 0)
    {
        test_support::CapturedLog captured1;
        helper.getCameraNames();
        helper.setDeviceKind(kind);
        const int count = helper.open(30, skip, 0);
        printed = captured1.take();
        return count;
    }

    std::string slotDevice(int slot) const
    {
        const auto& camera = helper.slot(slot).camera;
        // Gives "friendlyName|uniqueName" for the slot's camera, or an empty string when the slot
        // holds none.
        return camera ? camera->device().friendlyName + "|" + camera->device().uniqueName : std::string();
    }

    static cv::Mat solid(int width, int height, int number)
    {
        // The colour depends on `number`, e.g. 1 gives (20, 235, 100), so frames of different
        // cameras differ. A white block in the top-left quarter-width, eighth-height corner makes
        // rotation and cropping visible.
        cv::Mat image(height, width, CV_8UC3, cv::Scalar(20 * number, 255 - 20 * number, 100));
        cv::rectangle(image, cv::Rect(0, 0, width / 4, height / 8), cv::Scalar(255, 255, 255), cv::FILLED);
        return image;
    }

    DShowHelper helper;
    std::string printed;
    int plugged = 0;
};

TEST_F(MultiCameraTest, CropAndPreviewFollowTheFrameSize)
{
    struct Case {
        int mode, width, height;
        cv::Rect crop;
        cv::Size preview;
    };
    // Mode 1 cuts the centred 4:3 window: for 1920x1080 that is 1440 wide with x = (1920 - 1440) /
    // 2 = 240, and for 1728x1728 it is 1296 high with y = 216. Mode 0 takes the whole frame. The
    // preview fits the crop into at most 400x300.
    const Case cases[] = {
        {1, 1920, 1080, {240, 0, 1440, 1080}, {400, 300}},
        {1, 1728, 1728, {0, 216, 1728, 1296}, {399, 300}},
        // The whole frame starts at the corner, whatever crop came before.
        {0, 1920, 1080, {0, 0, 1920, 1080}, {399, 224}},
        {1, 3840, 1920, {640, 0, 2560, 1920}, {400, 300}},
        {1, 1920, 1440, {0, 0, 1920, 1440}, {399, 300}},
        {0, 2720, 2040, {0, 0, 2720, 2040}, {400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.width) + "x" + std::to_string(c.height));
        helper.setFrameSize(c.width, c.height, 30);
        helper.setCropMode(c.mode);
        EXPECT_EQ(helper.cropRect(), c.crop);
        EXPECT_EQ(helper.previewSize(), c.preview);
    }
    // An unknown mode keeps the crop; the preview cell still follows it.
    helper.setFrameSize(640, 480, 30);
    helper.setCropMode(7);
    EXPECT_EQ(helper.cropRect(), cv::Rect(0, 0, 2720, 2040));
    helper.setPreviewSize(640, 480);
    EXPECT_EQ(helper.previewSize(), cv::Size(400, 300));
    // The frame period is 1 / fps, here 1/30 s.
    EXPECT_DOUBLE_EQ(helper.framePeriod(), 1.0 / 30);
}

TEST_F(MultiCameraTest, RigCamerasAreOrderedByTheirPosition)
{
    for (const int position : {2, 3, 1})
        plugRigCamera(position);
    plugHdmi(0);
    // Only the three rig cameras open; the HDMI device is not of kind "7394".
    ASSERT_EQ(openRig("7394"), 3) << printed;
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(slotDevice(slot).substr(0, 22), "7394 Camera|usb-7394-" + std::to_string(slot + 1)) << slot;
    EXPECT_EQ(helper.slotList(), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(helper.frameWidth(), 1728);
    EXPECT_NE(printed.find("7394 #2, width: 1728, height: 1728, fps: 30\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("open 7394: 3 cameras\n"), std::string::npos) << printed;
}

TEST_F(MultiCameraTest, VornaCamerasGoToTheSlotOfTheirPosition)
{
    struct Case {
        std::vector<int> positions;  // in device order
        std::vector<int> slotOfDevice;
        std::vector<int> slotList;
    };
    // The Vorna rig always opens 6 slots, and slotList holds each slot's position, or -1 when the
    // slot is empty. For positions {3, 1, 2}, device 0 goes to slot 2, device 1 to slot 0 and
    // device 2 to slot 1.
    const Case cases[] = {
        {{3, 1, 2}, {2, 0, 1}, {1, 2, 3, -1, -1, -1}},
        // Position 0 is not a rig position: the camera takes the first free slot.
        {{0, 2}, {0, 1}, {0, 2, -1, -1, -1, -1}},
        {{2, 0}, {1, 0}, {0, 2, -1, -1, -1, -1}},
        // Two cameras claiming one position: the second takes the first free slot.
        {{2, 2}, {1, 0}, {2, 2, -1, -1, -1, -1}},
        // Beyond the sixth position: the last slot.
        {{9}, {5}, {-1, -1, -1, -1, -1, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.positions));
        std::vector<std::shared_ptr<sim::Camera>> devices;
        for (const int position : c.positions)
            devices.push_back(plugRigCamera(position));
        ASSERT_EQ(openRig("Vorna"), 6) << printed;
        for (size_t d = 0; d < devices.size(); ++d)
            EXPECT_EQ(slotDevice(c.slotOfDevice[d]), "7394 Camera|" + devices[d]->device().uniqueName) << d;
        EXPECT_EQ(helper.slotList(), c.slotList);
        for (const auto& device : devices)
            EXPECT_EQ(device->lastWrite(XuControl::MODE), std::vector<uint8_t>({0, 0, 0, 0, 0}));  // the option is off
        testing::internal::CaptureStdout();
        helper.closeAll();
        testing::internal::GetCapturedStdout();
        sim::unplugAll();
    }
}

TEST_F(MultiCameraTest, SkippedDevicesAndMissingRigCameras)
{
    for (int i = 0; i < 3; ++i)
        plugHdmi(i);
    // A skip of 1 passes over "HDMI Capture 0", leaving captures 1 and 2 in slots 0 and 1.
    ASSERT_EQ(openRig("HDMI", 1), 2);
    EXPECT_EQ(slotDevice(0).substr(0, 14), "HDMI Capture 1");
    EXPECT_EQ(slotDevice(1).substr(0, 14), "HDMI Capture 2");
    EXPECT_NE(printed.find("open HDMI: 2 cameras\n"), std::string::npos);
    // Three HDMI devices but no rig camera: open returns 0 and logs the message.
    ASSERT_EQ(openRig("7394"), 0);  // no rig camera on the bus
    EXPECT_NE(printed.find("not 7394 device found !!!\n"), std::string::npos) << printed;
}

TEST_F(MultiCameraTest, FiveCamerasGrabRotateAndLayOutInFourColumns)
{
    std::vector<std::shared_ptr<sim::Camera>> devices;
    for (int i = 0; i < 5; ++i)
        devices.push_back(plugHdmi(i));
    helper.setFrameSize(320, 240, 30);
    ASSERT_EQ(openRig("HDMI"), 5);
    helper.start();

    std::vector<cv::Mat> sent;
    for (int i = 0; i < 5; ++i) {
        sent.push_back(solid(320, 240, i));
        ASSERT_TRUE(
            sim::deliverFrame(devices[size_t(i)]->device().uniqueName, sent.back().data, sent.back().total() * 3, 0.0));
    }
    // grabAll(1) returns 0 once every camera has delivered a frame.
    EXPECT_EQ(helper.grabAll(1), 0);
    for (int i = 0; i < 5; ++i) {
        cv::Mat turned;
        cv::rotate(sent[size_t(i)], turned, cv::ROTATE_90_CLOCKWISE);
        // Each 320x240 frame is stored turned 90 degrees clockwise, so it is 240x320.
        ASSERT_EQ(helper.frames()[size_t(i)].size(), cv::Size(240, 320)) << i;
        EXPECT_EQ(cv::norm(helper.frames()[size_t(i)], turned, cv::NORM_INF), 0.0) << i;
    }

    const cv::Mat mosaic = helper.composeMosaic();
    ASSERT_EQ(helper.previewSize(), cv::Size(400, 300));
    // Four columns of 400x300 cells, so five cameras need two rows.
    ASSERT_EQ(mosaic.size(), cv::Size(4 * 400, 2 * 300));
    for (int i = 0; i < 8; ++i) {
        const cv::Mat cell = mosaic(cv::Rect((i % 4) * 400, (i / 4) * 300, 400, 300));
        cv::Mat expected = cv::Mat::zeros(300, 400, CV_8UC3);
        if (i < 5)
            cv::resize(sent[size_t(i)], expected, cv::Size(400, 300), 0, 0, cv::INTER_NEAREST);
        EXPECT_EQ(cv::norm(cell, expected, cv::NORM_INF), 0.0) << "cell " << i;
    }

    // Dumped frames read back as they were grabbed.
    const fs::path folder = fs::temp_directory_path() / "multi-camera-dump";
    fs::remove_all(folder);
    fs::create_directories(folder);
    helper.dumpFolder = folder.string();
    helper.dumpFrames();
    for (int i = 0; i < 5; ++i) {
        char name[16];
        // Files are numbered from 1 with two digits, e.g. camera 0 is "01.png".
        std::snprintf(name, sizeof name, "%.2d.png", i + 1);
        const cv::Mat read = cv::imread((folder / name).string());
        ASSERT_FALSE(read.empty()) << name;
        EXPECT_EQ(cv::norm(read, helper.frames()[size_t(i)], cv::NORM_INF), 0.0) << name;
    }
    fs::remove_all(folder);

    // Without a new frame a grab leaves the cells black instead of failing.
    EXPECT_EQ(helper.grabAll(0), 1);
    EXPECT_TRUE(helper.frames()[0].empty());
    // reshape(1) makes the three-channel mosaic single-channel, as countNonZero requires.
    EXPECT_EQ(cv::countNonZero(helper.composeMosaic().reshape(1)), 0);
}

TEST_F(MultiCameraTest, MosaicWithoutCamerasIsEmpty)
{
    // Without opened cameras the mosaic is empty, both before and after choosing a crop mode.
    EXPECT_TRUE(helper.composeMosaic().empty());
    helper.setCropMode(0);
    EXPECT_TRUE(helper.composeMosaic().empty());
}

TEST_F(MultiCameraTest, FrameSetsAreNumberedByTimeAndLaggardsAndStallsAreCaught)
{
    auto first = plugHdmi(0);
    auto second = plugHdmi(1);
    const std::string microphone = sim::plugAudioInput("Rig Microphone", "", 2, 48000);
    helper.setFrameSize(400, 240, 30);
    ASSERT_EQ(openRig("HDMI"), 2);
    helper.setCropMode(1);  // 320 x 240 in the middle, cut by each camera's ring
    int32_t ringTicks = 1000000;
    int32_t managerClock = 5000;
    for (int i = 0; i < 2; ++i)
        helper.slot(i).camera->callback().setClock([&] { return ringTicks; });
    helper.setClock([&] { return managerClock; });
    helper.audio().callback().setClock([&] { return ringTicks; });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(helper.openAudio(0, true));
    testing::internal::GetCapturedStdout();
    helper.start();

    const cv::Mat frame = solid(400, 240, 1);
    const auto deliver = [&](const std::shared_ptr<sim::Camera>& device) {
        ASSERT_TRUE(sim::deliverFrame(device->device().uniqueName, frame.data, frame.total() * 3, 0.0));
    };
    int ring = -1, number = -1;
    int64_t number64 = -1;
    deliver(first);
    deliver(second);
    // The first set only fixes firstFrameTime at 1000000 and reports nothing.
    EXPECT_FALSE(helper.syncFrames(ring, number, number64));  // frame 0 is the start of the time line
    EXPECT_EQ(helper.firstFrameTime(), 1000000);

    // 100 ms at 30 fps is 100 / 33.3 = 3 frame periods, so both cameras report frame 3.
    ringTicks += 100;  // three frame periods later
    deliver(first);
    deliver(second);
    ASSERT_TRUE(helper.syncFrames(ring, number, number64));
    EXPECT_EQ(ring, 1);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(number64, 3);
    EXPECT_EQ(helper.frameNumbers(), std::vector<int>({3, 3}));
    EXPECT_EQ(helper.frames()[1].size(), cv::Size(320, 240));
    EXPECT_EQ(cv::norm(helper.frames()[1], frame(cv::Rect(40, 0, 320, 240)), cv::NORM_INF), 0.0);
    EXPECT_EQ(helper.lastUpdateClock(), 5000);

    // Sound a second after the first frame (the ring dates blocks 500 ms back).
    ringTicks = 1001500;
    ASSERT_TRUE(sim::deliverAudio(microphone, std::vector<uint8_t>(64, 1), 0.0));
    int blocks = 0;
    int64_t samples = -1;
    ASSERT_TRUE(helper.pollAudioRing(ring, blocks, samples));
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(samples, 48000);
    // A second poll finds no newer block and returns false.
    EXPECT_FALSE(helper.pollAudioRing(ring, blocks, samples));  // nothing newer
    cv::Mat block;
    helper.getAudioBlock(block);
    EXPECT_EQ(block.total(), 64u);

    // The second camera stops: more than 100 frames behind, it is flagged lost.
    ringTicks = 1000000 + 4000;  // frame 120
    deliver(first);
    test_support::CapturedLog captured2;
    ASSERT_TRUE(helper.syncFrames(ring, number, number64));
    EXPECT_NE(captured2.take().find("device 1 lost!\n"), std::string::npos);
    EXPECT_EQ(number, 120);
    // After the loss, both entries of slotList read 0.
    EXPECT_EQ(helper.slotList()[1], 0);
    EXPECT_EQ(helper.slotList()[0], 0);  // the slot index it held

    // No new frame: nothing happens until the stall limit has passed.
    helper.stallTimeout = 2.0;
    // Exactly 2000 ms without an update is still within stallTimeout, and one millisecond more
    // passes it, closing every device and resetting frameCounter to 0.
    managerClock += 2000;
    EXPECT_FALSE(helper.syncFrames(ring, number, number64));
    EXPECT_TRUE(helper.slot(0).camera);
    managerClock += 1;
    test_support::CapturedLog captured3;
    EXPECT_FALSE(helper.syncFrames(ring, number, number64));
    EXPECT_NE(captured3.take().find("long time no update, closing devices\n"), std::string::npos);
    EXPECT_FALSE(helper.slot(0).camera);
    EXPECT_EQ(helper.frameCounter(), 0);
    test_support::CapturedLog captured4;
    // Once the devices are closed, further syncs just log that nothing is open.
    EXPECT_FALSE(helper.syncFrames(ring, number, number64));
    EXPECT_NE(captured4.take().find("no opened devices\n"), std::string::npos);
}

TEST_F(MultiCameraTest, StreamOptionsKeepGivenKeysAndNameSoundOnlyWhenOpened)
{
    std::vector<std::string> options;
    helper.getStreamOptions(options);
    // With no options given and no audio open, only the frame rate "r" "30" is added.
    EXPECT_EQ(options, std::vector<std::string>({"r", "30"}));

    sim::plugAudioInput("Rig Microphone", "", 1, 44100);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(helper.openAudio(0, false));
    testing::internal::GetCapturedStdout();
    options = {"r", "25", "b", "1000"};
    helper.getStreamOptions(options);
    // The given keys stay as they are, and the opened microphone's channel count and rate are
    // appended.
    EXPECT_EQ(options, std::vector<std::string>({"r", "25", "b", "1000", "ac", "1", "ar", "44100"}));
}

TEST_F(MultiCameraTest, CalibrationDataOfEveryRigCamera)
{
    auto a = plugRigCamera(1, "lens pair A");
    auto b = plugRigCamera(2, "lens pair B");
    auto c = plugRigCamera(3, "lens pair C");
    // Camera b fails its calibration read with error code 5.
    b->failRequests(XuControl::CALIBRATION_DATA, sim::Request::Get, 5);
    std::vector<std::string> texts;
    int count = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(helper.readCalibrationData(texts, count));
    testing::internal::GetCapturedStdout();
    // The failed read still counts: count is 3, and its text is left empty.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(texts, std::vector<std::string>({"lens pair A", "", "lens pair C"}));

    // The per-slot forms go through the opened camera of that slot.
    b->clearFaults();
    ASSERT_EQ(openRig("7394"), 3);
    char buffer[256];
    uint8_t length = 0;
    testing::internal::CaptureStdout();
    // Slot 1 holds position 2, so the slot read reaches camera b and copies "lens pair B" into the
    // buffer.
    EXPECT_EQ(helper.readCameraCalibrationData(1, buffer, length), 1);
    EXPECT_EQ(helper.writeCameraText(2, "rig", 3), 1);
    // Slot 9 holds no camera, so the write returns 0.
    EXPECT_EQ(helper.writeCameraText(9, "rig", 3), 0);  // no camera there
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(buffer, "lens pair B");
    EXPECT_EQ(c->writtenText(), "rig");
}

}  // namespace
