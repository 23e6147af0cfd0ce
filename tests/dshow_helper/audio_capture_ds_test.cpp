// The audio capture on simulated inputs: device names and their 16-entry
// tables, binding by the first 16 characters of a name, and blocks reaching
// the ring once the capture runs.

#include <gtest/gtest.h>

#include "dshow_helper/AudioCaptureDS.h"
#include "tests/support/GlogCapture.h"
#include "platform/SimulatedCamera.h"
#include "tests/platform/SimulatedDevicesTest.h"

namespace sim = tarsin::platform::sim;

namespace {

// Adds nothing to SimulatedDevicesTest; the NoDevices case shows that each test starts with no
// simulated devices plugged.
class AudioCaptureTest : public sim::SimulatedDevicesTest {};

}  // namespace

TEST_F(AudioCaptureTest, NamesDevicesAndKeepsSixteenInEachTable)
{
    // Seventeen inputs and outputs is one more than a table holds. The static count and name
    // lookup see all 17, while the tables that listDevices fills stop at 16.
    for (int i = 0; i < 17; ++i) {
        sim::plugAudioInput("Input " + std::to_string(i));
        sim::plugAudioOutput("Output " + std::to_string(i));
    }
    EXPECT_EQ(CAudioCaptureDS::countDevices(), 17);
    std::string friendlyName, uniqueName;
    // Index 16 is the seventeenth input: the static lookup still reaches it. When no unique name
    // is given on plugging, the simulated one is "sim:" followed by the friendly name.
    ASSERT_TRUE(CAudioCaptureDS::getDeviceName(16, friendlyName, uniqueName));
    EXPECT_EQ(friendlyName, "Input 16");
    EXPECT_EQ(uniqueName, "sim:Input 16");
    // A sentinel value: failed lookups one past the end (17) and below zero (-1) must return false
    // and leave the output strings untouched.
    friendlyName = "untouched";
    EXPECT_FALSE(CAudioCaptureDS::getDeviceName(17, friendlyName, uniqueName));
    EXPECT_FALSE(CAudioCaptureDS::getDeviceName(-1, friendlyName, uniqueName));
    EXPECT_EQ(friendlyName, "untouched");

    CAudioCaptureDS audio;
    test_support::CapturedLog captured1;
    // listDevices(true) prints each entry as "index. name". The log is captured so the checks
    // below can see that index 16 is never printed.
    EXPECT_GE(audio.listDevices(true), 0);
    const std::string printed = captured1.take();
    EXPECT_EQ(audio.deviceCount(), 16);  // the 17th input is left out
    EXPECT_EQ(audio.inputName(15), "Input 15");
    EXPECT_EQ(audio.outputName(15), "Output 15");
    EXPECT_EQ(printed.find("16. Input 16"), std::string::npos);
    EXPECT_NE(printed.find("15. Input 15\n"), std::string::npos);
    // inputName checks its index and throws std::out_of_range instead of reading past the 16
    // stored entries.
    EXPECT_THROW(audio.inputName(16), std::out_of_range);
}

TEST_F(AudioCaptureTest, NoDevices)
{
    CAudioCaptureDS audio;
    EXPECT_EQ(CAudioCaptureDS::countDevices(), 0);
    // With nothing plugged, listDevices returns the notFound code rather than a count, and the
    // later openDevice and run both fail.
    EXPECT_EQ(audio.listDevices(false), CAudioCaptureDS::notFound);
    EXPECT_EQ(audio.deviceCount(), 0);
    int channels = 0, rate = 0;
    EXPECT_FALSE(audio.openDevice(0, channels, rate));
    EXPECT_FALSE(audio.run());
}

TEST_F(AudioCaptureTest, BindsByTheFirstSixteenCharacters)
{
    // The first two names share their first 16 characters, "USB Microphone A". Plug order decides
    // which of them a lookup finds.
    sim::plugAudioInput("USB Microphone Array A", "first");
    sim::plugAudioInput("USB Microphone Array B", "second");
    sim::plugAudioInput("Mic", "short");
    struct Case {
        std::string name;
        bool found;
        std::string unique;
    };
    // Each query's first 16 characters are compared case-insensitively with each device's, and the
    // first match in plug order wins. "USB Microphone" has only 14 characters, so it does not
    // match "USB Microphone A". "Microphone" shows that a name found inside a longer one is not
    // enough.
    const Case cases[] = {
        {"USB Microphone Array B", true, "first"},  // the first 16 characters agree
        {"usb microphone a", true, "first"},
        {"USB Microphone", false, ""},
        {"mic", true, "short"},
        {"Microphone", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string unique;
        EXPECT_EQ(CAudioCaptureDS::findFilter(c.name, unique), c.found);
        // When nothing matches, the unique name is left empty.
        EXPECT_EQ(unique, c.unique);
    }
}

TEST_F(AudioCaptureTest, CapturedBlocksReachTheRing)
{
    // "Line In" takes index 0, so openDevice(1) binds the second input.
    sim::plugAudioInput("Line In", "line");
    // An empty unique name lets the simulator make one up. The returned name is the key that
    // deliverAudio uses for this input.
    const std::string mic = sim::plugAudioInput("TarSin Orvica, USB Audio", "", 2, 44100);
    CAudioCaptureDS audio;
    int channels = 0, rate = 0;
    test_support::CapturedLog captured2;
    ASSERT_TRUE(audio.openDevice(1, channels, rate));
    const std::string printed = captured2.take();
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_NE(printed.find("[Audio][2] Sample rate: 44100\n  TarSin Orvica, USB Audio: sample rate 44100\n"),
              std::string::npos);

    // deliverAudio tells whether a running capture took the block. Once bound but before run, the
    // block is refused.
    EXPECT_FALSE(sim::deliverAudio(mic, {1, 2, 3, 4}, 0.0));  // bound, not running
    ASSERT_TRUE(audio.run());
    EXPECT_TRUE(audio.run());  // a second start changes nothing
    EXPECT_TRUE(audio.running());
    ASSERT_TRUE(sim::deliverAudio(mic, {1, 2, 3, 4}, 0.0));
    ASSERT_TRUE(sim::deliverAudio(mic, {5, 6}, 0.01));
    // "line" is plugged but not bound, so its block reaches no capture.
    EXPECT_FALSE(sim::deliverAudio("line", {9}, 0.0));
    // The two blocks went to ring indices 0 and 1. Entry 1 holds the second block, {5, 6}, with
    // its time of 0.01 s.
    EXPECT_EQ(audio.callback().lastIndex(), 1);
    EXPECT_EQ(audio.callback().entry(1).rows, 2);
    EXPECT_DOUBLE_EQ(audio.callback().sampleTime(1), 0.01);

    // Release and rebuild: idle again, the ring reset but its entries kept.
    audio.releaseGraph();
    // buildGraph alone does not bind a device again. That is why the device table stays empty and
    // the next delivery is refused.
    audio.buildGraph();
    EXPECT_FALSE(audio.running());
    EXPECT_EQ(audio.deviceCount(), 0);
    // lastIndex returns to -1, which marks an empty ring, while entry 1 still reads back the old
    // block.
    EXPECT_EQ(audio.callback().lastIndex(), -1);
    EXPECT_EQ(audio.callback().entry(1).rows, 2);
    EXPECT_FALSE(sim::deliverAudio(mic, {1}, 0.02));
    EXPECT_FALSE(audio.openDevice(2, channels, rate));  // past the last device
}

TEST_F(AudioCaptureTest, ByUniqueNameEveryBlockReachesTheListenerInOrder)
{
    // The two inputs differ in channels and rate, so the values that come back show which one was
    // bound.
    sim::plugAudioInput("Line In", "line", 1, 44100);
    const std::string mic = sim::plugAudioInput("TarSin Orvica, USB Audio", "", 2, 48000);
    CAudioCaptureDS audio;
    int channels = 0, rate = 0;
    testing::internal::CaptureStdout();
    // connectUniqueName returns a negative value for an unknown unique name and 0 once bound. Its
    // printed output is captured and thrown away.
    EXPECT_LT(audio.connectUniqueName("no such input", channels, rate), 0);
    ASSERT_EQ(audio.connectUniqueName(mic, channels, rate), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000);

    std::vector<std::pair<double, uint8_t>> heard;
    // The listener is given each block's time in seconds, its bytes and their count. Every block
    // here is 4 bytes, all set to the block's number n.
    audio.setBlockListener([&](double seconds, const uint8_t* data, size_t bytes) {
        ASSERT_EQ(bytes, 4u);
        heard.emplace_back(seconds, data[0]);
    });
    ASSERT_TRUE(audio.run());
    // More blocks than the ring holds: the listener still gets every one.
    for (int n = 0; n < 2 * SampleRing::capacity; ++n)
        ASSERT_TRUE(sim::deliverAudio(mic, std::vector<uint8_t>(4, uint8_t(n)), n * 0.01));
    // Twice the ring's capacity overwrites every ring slot twice. Even so, the listener must have
    // heard every block, in delivery order.
    ASSERT_EQ(heard.size(), size_t(2 * SampleRing::capacity));
    for (int n = 0; n < 2 * SampleRing::capacity; ++n) {
        EXPECT_EQ(heard[size_t(n)].second, n);
        EXPECT_DOUBLE_EQ(heard[size_t(n)].first, n * 0.01);
    }
    // sampleCounter counts every block taken, not just the ones the ring still holds.
    EXPECT_EQ(audio.callback().sampleCounter(), 2 * SampleRing::capacity);
}
