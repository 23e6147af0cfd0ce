// Audio capture devices: listing and capture through ALSA's own "null" device
// (this machine has no sound card), and the simulated inputs that stand in for
// the camera's microphone.

#include <gtest/gtest.h>

#include "platform/AudioDevices.h"
#include "platform/SimulatedCamera.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tarsin::platform;

TEST(AudioDevices, CapturesThroughAlsa)
{
    // ALSA's "null" PCM needs no hardware but runs the whole capture path:
    // open, set the format, start, read blocks on the capture thread, stop.
    const auto capture = openAudioCapture("null");
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->channels(), 2);
    EXPECT_EQ(capture->sampleRate(), 48000);

    std::mutex mutex;
    std::condition_variable arrived;
    int blocks = 0;
    double lastSeconds = -1;
    size_t lastBytes = 0;
    ASSERT_TRUE(capture->start([&](double seconds, const uint8_t*, size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        ++blocks;
        lastSeconds = seconds;
        lastBytes = bytes;
        arrived.notify_all();
    }));
    EXPECT_FALSE(capture->start([](double, const uint8_t*, size_t) {}));  // already running
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The time limit only guards against a hang.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return blocks >= 3; }));
    }
    capture->stop();
    const int stoppedAt = blocks;
    EXPECT_EQ(lastBytes, 480u * 2 * 2);  // 10 ms of 16-bit stereo
    EXPECT_DOUBLE_EQ(lastSeconds, (stoppedAt - 1) * 0.01);
    EXPECT_EQ(blocks, stoppedAt);  // nothing arrives after stop()

    EXPECT_FALSE(openAudioCapture("no-such-alsa-device"));
}

TEST(AudioDevices, SimulatedInputsComeFirstAndDeliverWhatTheTestSends)
{
    sim::setExclusive(true);
    const std::string unique = sim::plugAudioInput("TarSin Orvica, USB Audio", "", 1, 16000);
    sim::plugAudioOutput("Speakers");
    const std::vector<AudioInputDevice> inputs = listAudioInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].friendlyName, "TarSin Orvica, USB Audio");
    EXPECT_EQ(inputs[0].uniqueName, unique);
    EXPECT_EQ(listAudioOutputs(), std::vector<std::string>{"Speakers"});
    sim::setExclusive(false);  // the machine's own ALSA cards follow
    const std::vector<AudioInputDevice> all = listAudioInputs();
    sim::setExclusive(true);
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0].uniqueName, unique);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i].uniqueName.rfind("plughw:CARD=", 0), 0u);

    const auto capture = openAudioCapture(unique);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->channels(), 1);
    EXPECT_EQ(capture->sampleRate(), 16000);
    EXPECT_FALSE(sim::deliverAudio(unique, {1, 2}, 0.0));  // not started
    std::vector<uint8_t> received;
    double at = -1;
    ASSERT_TRUE(capture->start([&](double seconds, const uint8_t* data, size_t bytes) {
        received.assign(data, data + bytes);
        at = seconds;
    }));
    EXPECT_TRUE(sim::deliverAudio(unique, {1, 2, 3, 4}, 0.25));
    EXPECT_EQ(received, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(at, 0.25);
    capture->stop();
    EXPECT_FALSE(sim::deliverAudio(unique, {5, 6}, 0.5));

    sim::unplugAll();
    sim::setExclusive(false);
}
