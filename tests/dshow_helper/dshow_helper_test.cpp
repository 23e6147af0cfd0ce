// The camera rig manager on the simulated camera: the information read with
// its retry and settle waits, audio device naming, the mode switch, closeAll,
// and the live input that its device names lead to.

#include <gtest/gtest.h>

#include "XuTool/XuTool.h"
#include "tests/support/GlogCapture.h"
#include "dshow_helper/DShowHelper.h"
#include "platform/AudioDevices.h"
#include "platform/CaptureInput.h"
#include "platform/SimulatedCamera.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tools/RecordingFixtures.h"

#include <cerrno>

namespace sim = tarsin::platform::sim;

namespace {

class DShowHelperTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        // Replaces real sleeping: each wait the helper asks for is recorded in `waits`, so the
        // retry and settle delays can be checked by value, and `onWait` lets a test change the
        // simulated devices while the helper is waiting.
        helper.setWaitFunction([this](int ms) {
            waits.push_back(ms);
            if (onWait)
                onWait();
        });
    }

    // Derives every name from the serial so assertions can predict them, e.g. "ABC" gives
    // uniqueName "usb-ABC" and lens text "lens of ABC"; the microphone is cleared so the camera
    // adds no audio input unless a test sets one.
    static sim::CameraConfig camera(const std::string& serial, uint8_t mode)
    {
        sim::CameraConfig config;
        config.serial = serial;
        config.mode = mode;
        config.uniqueName = "usb-" + serial;
        config.lensCalibration = "lens of " + serial;
        config.microphone.clear();
        return config;
    }

    // Probes quietly; returns what getCameraInfo gave.
    struct Info {
        std::vector<AudioDevice> audios;
        std::string serial, deviceName, lens;
        PoseMode mode = POSE_NONE;
        std::string printed;
    };
    // Captures the log of one getCameraInfo call into `printed`; the call is expected to report
    // true even when no camera is listed, which the retry test relies on.
    Info probe()
    {
        Info info;
        test_support::CapturedLog captured1;
        EXPECT_TRUE(helper.getCameraInfo(info.audios, info.serial, info.deviceName, info.lens, info.mode));
        info.printed = captured1.take();
        return info;
    }

    DShowHelper helper;
    std::vector<int> waits;
    std::function<void()> onWait;
};

}  // namespace

TEST_F(DShowHelperTest, ReadsTheCameraInformation)
{
    sim::CameraConfig config = camera("ORV123456789", POSE_180_3D);
    config.lensCalibration = tarsin::fixtures::lensCalibrationText(tarsin::fixtures::defaultCameras(3840, 1920));
    config.microphone = "TarSin Orvica";
    const auto cam = sim::plugCamera(config);
    sim::plugAudioInput("Built-in Audio, Analog", "plughw:CARD=PCH,DEV=0");

    const Info info = probe();
    EXPECT_EQ(info.serial, "ORV123456789");
    EXPECT_EQ(info.lens, config.lensCalibration);
    EXPECT_EQ(info.mode, POSE_180_3D);
    EXPECT_EQ(info.deviceName, "usb-ORV123456789");
    // A camera found on the first try costs exactly one settle wait and no retry wait.
    EXPECT_EQ(waits, std::vector<int>{DShowHelper::settleWaitMs});
    // The calibration-data control is written once per probe, and the first byte of that write is
    // 1.
    EXPECT_EQ(cam->writeCount(XuControl::CALIBRATION_DATA), 1);
    EXPECT_EQ(cam->lastWrite(XuControl::CALIBRATION_DATA)[0], 1);
    // Devices come in plug order: the camera's microphone is renamed "Orvica Audio", while the
    // built-in input keeps its friendly name.
    ASSERT_EQ(info.audios.size(), 2u);
    EXPECT_EQ(info.audios[0].name, "Orvica Audio");
    EXPECT_EQ(info.audios[0].uniqueName, cam->microphoneUniqueName());
    EXPECT_EQ(info.audios[1].name, "Built-in Audio, Analog");
    EXPECT_EQ(helper.audioDeviceCount(), 2);
    // After a probe, every listed audio device reports 0 in audioClaimed.
    EXPECT_EQ(helper.audioClaimed(), (std::vector<int>{0, 0}));
    EXPECT_NE(info.printed.find("sn=ORV123456789\n"), std::string::npos);
    // The log prints the microphone's friendly name, not the "Orvica Audio" name handed back in
    // the list.
    EXPECT_NE(info.printed.find("audio device # = 2\n  TarSin Orvica, USB Audio\nunique name: "), std::string::npos);
}

TEST_F(DShowHelperTest, NamesTheCamerasMicrophone)
{
    const std::string longName(600, 'n');
    struct Case {
        std::string friendlyName;
        std::string name;
    };
    // Renaming to "Orvica Audio" needs "iCatch SPCA6500" or "TarSin Orvica" with this exact letter
    // case, anywhere in the name. "SPCA650" alone does not match. Any other name is kept, but cut
    // to 499 characters, so the 600-character name comes back 499 long.
    const Case cases[] = {
        {"Microphone (iCatch SPCA6500 Camera) front", "Orvica Audio"},
        {"USB TarSin Orvica 360", "Orvica Audio"},
        {"TarSin Orvica", "Orvica Audio"},
        {"icatch spca6500", "icatch spca6500"},  // other letter case keeps its name
        {"TARSIN ORVICA", "TARSIN ORVICA"},
        {"iCatch SPCA650", "iCatch SPCA650"},
        {"Line In", "Line In"},
        {longName, longName.substr(0, 499)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        sim::plugAudioInput(cases[i].friendlyName, "unique:" + std::to_string(i));

    const Info info = probe();
    ASSERT_EQ(info.audios.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Only the first 40 characters go into the trace, so the 600-character case stays
        // readable.
        SCOPED_TRACE(cases[i].friendlyName.substr(0, 40));
        EXPECT_EQ(info.audios[i].name, cases[i].name);
        EXPECT_EQ(info.audios[i].uniqueName, "unique:" + std::to_string(i));  // never changed
    }
}

TEST_F(DShowHelperTest, RetriesOnceWhenNoCameraIsListed)
{
    // Nothing plugged: one retry, then the audio devices are listed anyway.
    sim::plugAudioInput("Line In", "line");
    Info info = probe();
    // With no camera listed there is exactly one retry wait, and no settle wait follows it.
    EXPECT_EQ(waits, std::vector<int>{DShowHelper::retryWaitMs});
    EXPECT_EQ(info.serial, "");
    EXPECT_EQ(info.deviceName, "");
    EXPECT_EQ(info.lens, "");
    EXPECT_EQ(info.audios.size(), 1u);
    // Both messages appear, in this order: the retry notice and then the final failure.
    EXPECT_NE(info.printed.find("some times, it fail to read camera info; we have to try again\n"
                                "fail to read camera info\n"),
              std::string::npos);

    // The camera shows up during the retry wait.
    waits.clear();
    // The callback clears itself first, so the camera is plugged only during the first wait. The
    // settle wait that follows then shows that the retry found the camera.
    onWait = [this] {
        onWait = nullptr;
        sim::plugCamera(camera("LATE00000001", POSE_360));
    };
    info = probe();
    EXPECT_EQ(waits, (std::vector<int>{DShowHelper::retryWaitMs, DShowHelper::settleWaitMs}));
    EXPECT_EQ(info.serial, "LATE00000001");
    EXPECT_EQ(info.mode, POSE_360);
}

TEST_F(DShowHelperTest, NeverPassesOnAStaleCalibration)
{
    struct Case {
        const char* name;
        std::function<void(sim::Camera&)> between;  // what happens before the second probe
        std::string serial;
    };
    const Case cases[] = {
        {"camera unplugged", [](sim::Camera& c) { sim::unplug(std::shared_ptr<sim::Camera>(&c, [](sim::Camera*) {})); },
         ""},
        {"lens read fails", [](sim::Camera& c) { c.failRequests(XuControl::LENS_CALIBRATION, sim::Request::Get, EIO); },
         "FIRST0000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cam = sim::plugCamera(camera("FIRST0000001", POSE_180_3D));
        Info info = probe();
        ASSERT_EQ(info.lens, "lens of FIRST0000001");
        c.between(*cam);
        info = probe();
        // Unplugging loses the serial as well, while a failed lens read keeps the serial but still
        // clears the lens text.
        EXPECT_EQ(info.serial, c.serial);
        // An empty text makes the live reader keep its refined.xml rather than
        // rewrite it with the previous camera's calibration.
        EXPECT_EQ(info.lens, "");
        EXPECT_EQ(helper.lensCalibration(), "");
        EXPECT_EQ(info.mode, POSE_180_3D);  // the mode of the last read stays
        // Resets the bus so each case starts with exactly one freshly plugged camera.
        sim::unplugAll();
    }
}

TEST_F(DShowHelperTest, TwoCameras)
{
    const auto first = sim::plugCamera(camera("FIRST0000001", POSE_360));
    sim::plugOtherDevice("Webcam");
    const auto second = sim::plugCamera(camera("SECOND000002", POSE_180_3D));
    const Info info = probe();
    // The fields come from different cameras: serial and lens from the first, mode and device name
    // from the second. The webcam in between is skipped.
    EXPECT_EQ(info.serial, "FIRST0000001");
    EXPECT_EQ(info.lens, "lens of FIRST0000001");
    EXPECT_EQ(info.mode, POSE_180_3D);
    EXPECT_EQ(info.deviceName, "usb-SECOND000002");
    EXPECT_EQ(first->writeCount(XuControl::CALIBRATION_DATA), 1);
    EXPECT_EQ(second->writeCount(XuControl::CALIBRATION_DATA), 1);

    // The switch is written to every camera, including the first, which was already in 360.
    ASSERT_EQ(helper.setMode(POSE_360), 0);
    EXPECT_EQ(first->writeCount(XuControl::SWITCH_MODE), 1);
    EXPECT_EQ(second->mode(), POSE_360);
}

TEST_F(DShowHelperTest, SwitchesTheMode)
{
    struct Case {
        const char* name;
        int cameras;        // plugged, all in 360
        bool readFirst;     // probe before switching (pose mode 360 known)
        int failingWrites;  // cameras whose mode write fails
        int mode;
        int result;
        std::vector<int> waits;
        PoseMode after;
        int writes;  // successful writes to the switch control
    };
    // Mode 1 is 360 and 2 is 180. Asking for the current mode, or for 0 or 3, gives -1 with no
    // write. With nothing read yet the switch is written anyway. A successful switch waits 2000
    // ms. One good write among two is enough for 0, while no camera gives -1 after a single 1000
    // ms wait.
    const Case cases[] = {
        {"to 180", 1, true, 0, 2, 0, {2000}, POSE_180_3D, 1},
        {"unchanged", 1, true, 0, 1, -1, {}, POSE_360, 0},
        {"mode 0", 1, true, 0, 0, -1, {}, POSE_360, 0},
        {"mode 3", 1, true, 0, 3, -1, {}, POSE_360, 0},
        {"from nothing known to 360", 1, false, 0, 1, 0, {2000}, POSE_360, 1},
        {"every write fails", 1, true, 1, 2, -1, {}, POSE_360, 0},
        {"one of two writes fails", 2, true, 1, 2, 0, {2000}, POSE_180_3D, 1},
        {"no camera", 0, false, 0, 2, -1, {1000}, POSE_NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh helper per case keeps a known pose mode from leaking between cases.
        DShowHelper fresh;
        std::vector<int> freshWaits;
        fresh.setWaitFunction([&freshWaits](int ms) { freshWaits.push_back(ms); });
        std::vector<std::shared_ptr<sim::Camera>> cams;
        for (int i = 0; i < c.cameras; ++i)
            cams.push_back(sim::plugCamera(camera("CAM00000000" + std::to_string(i), POSE_360)));
        testing::internal::CaptureStdout();
        if (c.readFirst)
            fresh.readCameraInfo();
        // Drops the waits of the initial read, so only setMode's waits are compared.
        freshWaits.clear();
        for (int i = 0; i < c.failingWrites; ++i)
            cams[size_t(i)]->failRequests(XuControl::SWITCH_MODE, sim::Request::Set, EPIPE);
        const int result = fresh.setMode(PoseMode(c.mode));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(freshWaits, c.waits);
        EXPECT_EQ(fresh.poseMode(), c.after);
        int writes = 0;
        for (const auto& cam : cams)
            writes += cam->writeCount(XuControl::SWITCH_MODE);
        // writeCount counts only successful writes, so failing cameras add nothing.
        EXPECT_EQ(writes, c.writes);
        sim::unplugAll();
    }
}

TEST_F(DShowHelperTest, CloseAllForgetsTheMode)
{
    const auto cam = sim::plugCamera(camera("ORV000000001", POSE_360));
    probe();
    // Asking for the mode already read is refused without touching the camera.
    EXPECT_EQ(helper.setMode(POSE_360), -1);
    EXPECT_EQ(cam->writeCount(XuControl::SWITCH_MODE), 0);
    helper.closeAll();
    EXPECT_EQ(helper.poseMode(), POSE_NONE);
    EXPECT_EQ(helper.audio().callback().lastIndex(), -1);
    // closeAll resets the known mode to POSE_NONE and the audio callback's index to -1, so the
    // same mode counts as a change again.
    EXPECT_EQ(helper.setMode(POSE_360), 0);  // written again, though the camera is already in 360
    EXPECT_EQ(cam->writeCount(XuControl::SWITCH_MODE), 1);
}

TEST_F(DShowHelperTest, TheDeviceNamesOpenTheCamerasPictureAndSound)
{
    // What live mode does with a probe: "video=" + device name + ":audio=" +
    // the camera microphone's unique name.
    sim::CameraConfig config = camera("ORV000000001", POSE_360);
    // The stream file is never read; only name resolution and opening the microphone are
    // exercised.
    config.mediaPath = "/nonexistent/camera.ts";  // only the names are followed here
    config.microphone = "TarSin Orvica";
    const auto cam = sim::plugCamera(config);
    const Info info = probe();
    const auto own = std::find_if(info.audios.begin(), info.audios.end(),
                                  [](const AudioDevice& a) { return a.name == "Orvica Audio"; });
    ASSERT_NE(own, info.audios.end());
    const std::string url = "video=" + info.deviceName + ":audio=" + own->uniqueName;

    tarsin::platform::CaptureInput input;
    // The video name resolves to an mpegts "unix:" stream, and the audio unique name passes
    // through unchanged.
    ASSERT_TRUE(tarsin::platform::resolveCaptureUrl(url, 0, input));
    EXPECT_EQ(input.format, "mpegts");
    EXPECT_EQ(input.url.rfind("unix:", 0), 0u);  // the camera's stream, served while it is plugged
    EXPECT_EQ(input.audioDevice, own->uniqueName);
    const auto sound = tarsin::platform::openAudioCapture(input.audioDevice);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate(), 48000);

    sim::unplug(cam);
    // Once the camera is unplugged, the same URL no longer resolves and a probe finds no serial.
    EXPECT_FALSE(tarsin::platform::resolveCaptureUrl(url, 0, input));
    EXPECT_TRUE(probe().serial.empty());
}
