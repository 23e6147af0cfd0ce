// The frame and audio rings: wrap-around, reset, arrival ticks, the flip and
// the crop of video frames, and a steady stream that allocates nothing.

#include <gtest/gtest.h>

#include "dshow_helper/SampleGrabberCallbacks.h"

#include <atomic>
#include <thread>

namespace {

// Sample n: a 4 x 2 frame (or 8-byte block) whose every byte is n.
std::vector<uint8_t> sample(int n)
{
    // 24 bytes, each one n: a 4 x 2 frame of three bytes a pixel for the video ring, which the
    // audio ring keeps as a 24 x 1 column instead.
    return std::vector<uint8_t>(4 * 2 * 3, uint8_t(n));
}

int firstByte(const cv::Mat& m)
{
    // -1 marks an entry never stored into, so an empty slot matches no sample.
    return m.empty() ? -1 : m.data[0];
}

template <typename Ring>
void store(Ring& ring, int n)
{
    std::vector<uint8_t> bytes = sample(n);
    // Sample n is stamped with time n * 0.5, so sample 3 carries 1.5; sampleTime and take().time
    // are checked against that.
    ring.BufferCB(n * 0.5, bytes.data(), long(bytes.size()));
}

template <typename Ring>
class RingWrap : public testing::Test {};
using Rings = testing::Types<CSampleGrabberCallbackVid, CSampleGrabberCallbackAud>;
// Each RingWrap test runs once with the video ring and once with the audio ring; only the video
// ring is given a frame size.
TYPED_TEST_SUITE(RingWrap, Rings);

}  // namespace

TYPED_TEST(RingWrap, NewestSampleOverwritesTheOldest)
{
    struct Case {
        int samples;
        int lastIndex;
        int entry0;  // the sample held in entry 0
        int entry1;
    };
    // The ring holds 30 entries and sample n goes to entry (n - 1) % 30: with 61 samples, sample
    // 61 lands in entry 0 (lastIndex 0), entry 1 still holds 32 from the second lap, and
    // sampleCounter counts all 61.
    const Case cases[] = {{1, 0, 1, -1}, {30, 29, 1, 2}, {31, 0, 31, 2}, {32, 1, 31, 32}, {61, 0, 61, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples");
        TypeParam ring;
        if constexpr (std::is_same_v<TypeParam, CSampleGrabberCallbackVid>) {
            ring.setFrameSize(4, 2);
            ring.setVerticalFlip(false);
        }
        EXPECT_EQ(ring.lastIndex(), -1);
        for (int n = 1; n <= c.samples; ++n)
            store(ring, n);
        EXPECT_EQ(ring.lastIndex(), c.lastIndex);
        EXPECT_EQ(ring.sampleCounter(), c.samples);
        EXPECT_EQ(firstByte(ring.entry(0)), c.entry0);
        EXPECT_DOUBLE_EQ(ring.sampleTime(0), c.entry0 * 0.5);
        // A case with entry1 of -1 (a single sample) leaves entry 1 unchecked.
        if (c.entry1 > 0) {
            EXPECT_EQ(firstByte(ring.entry(1)), c.entry1);
        }
        // lastIndex names the entry of the newest sample in every case.
        EXPECT_EQ(firstByte(ring.entry(ring.lastIndex())), c.samples);
    }
}

TYPED_TEST(RingWrap, ResetForgetsTheNewestButKeepsTheEntries)
{
    TypeParam ring;
    if constexpr (std::is_same_v<TypeParam, CSampleGrabberCallbackVid>)
        ring.setFrameSize(4, 2);
    for (int n = 1; n <= 5; ++n)
        store(ring, n);
    ring.reset();
    EXPECT_EQ(ring.lastIndex(), -1);
    EXPECT_EQ(ring.sampleCounter(), 0);
    // reset clears lastIndex and the counter only: entry 4 still holds sample 5.
    EXPECT_EQ(firstByte(ring.entry(4)), 5);
    store(ring, 9);
    // The next sample after a reset starts again at entry 0.
    EXPECT_EQ(ring.lastIndex(), 0);
    EXPECT_EQ(firstByte(ring.entry(0)), 9);
}

TYPED_TEST(RingWrap, ASteadyStreamReusesTheEntryBuffers)
{
    TypeParam ring;
    if constexpr (std::is_same_v<TypeParam, CSampleGrabberCallbackVid>)
        ring.setFrameSize(4, 2);
    for (int n = 1; n <= 30; ++n)
        store(ring, n);
    std::vector<const uint8_t*> buffers;
    // After 30 samples each slot has been stored once and holds a buffer; the next two full laps
    // (60 samples) must write into those same buffers.
    for (int i = 0; i < SampleRing::capacity; ++i)
        buffers.push_back(ring.entry(i).data);
    for (int n = 31; n <= 90; ++n)
        store(ring, n);
    for (int i = 0; i < SampleRing::capacity; ++i)
        EXPECT_EQ(ring.entry(i).data, buffers[size_t(i)]) << "entry " << i;
}

TYPED_TEST(RingWrap, AnEntryTakenStaysAsTakenWhileTheRingWrapsRound)
{
    TypeParam ring;
    if constexpr (std::is_same_v<TypeParam, CSampleGrabberCallbackVid>) {
        ring.setFrameSize(4, 2);
        ring.setVerticalFlip(false);
    }
    for (int n = 1; n <= 5; ++n)
        store(ring, n);
    // Entry 2 holds sample 3 (time 1.5); up to sample 100 it is overwritten by 33, 63 and 93,
    // while the taken sample keeps its own bytes.
    const SampleRing::Sample taken = ring.take(2);
    for (int n = 6; n <= 100; ++n)  // the slot is stored into three more times
        store(ring, n);
    // reshape(1) gives one channel, which countNonZero needs for the three-channel video frames.
    EXPECT_EQ(cv::countNonZero(taken.data.reshape(1) != 3), 0);
    EXPECT_DOUBLE_EQ(taken.time, 1.5);
    EXPECT_EQ(firstByte(ring.entry(2)), 93);
    // An index past the last entry gives a sample with empty data.
    EXPECT_TRUE(ring.take(SampleRing::capacity).data.empty());
}

TYPED_TEST(RingWrap, AConsumerNeverSeesASlotBeingRewritten)
{
    // The capture thread stores as fast as it can while a consumer takes the
    // newest entry and reads it twice: every entry holds one sample, byte for
    // byte, however the two threads interleave.
    TypeParam ring;
    if constexpr (std::is_same_v<TypeParam, CSampleGrabberCallbackVid>) {
        // 64 x 32 x 3 bytes a frame, the same 6144 bytes the capture thread stores each time.
        ring.setFrameSize(64, 32);
        ring.setVerticalFlip(false);
    }
    constexpr int kSamples = 20000;
    std::atomic<bool> stored{false};
    std::thread capture([&] {
        std::vector<uint8_t> bytes(64 * 32 * 3);
        for (int n = 1; n <= kSamples; ++n) {
            std::fill(bytes.begin(), bytes.end(), uint8_t(n));
            ring.BufferCB(n, bytes.data(), long(bytes.size()));
        }
        stored = true;
    });
    int mixed = 0;
    int checked = 0;
    // Keeps taking until the capture thread is done and at least one sample has been checked, so a
    // fast capture cannot end the loop with nothing checked.
    while (!stored || checked == 0) {
        const int index = ring.lastIndex();
        // Before the first store lastIndex is -1 and the loop spins.
        if (index < 0)
            continue;
        const SampleRing::Sample sample = ring.take(index);
        const uint8_t first = sample.data.data[0];
        // The second pass catches a slot rewritten while the first pass was reading it.
        for (int pass = 0; pass < 2; ++pass)
            mixed += cv::countNonZero(sample.data.reshape(1) != first);
        // Sample n is stored at time n with every byte uint8_t(n), so time and bytes must agree:
        // time 300 goes with byte 44.
        EXPECT_EQ(first, uint8_t(int(sample.time)));
        ++checked;
    }
    capture.join();
    EXPECT_EQ(mixed, 0);
}

TEST(AudioRing, ArrivalTicksLeadTheClockByHalfASecond)
{
    CSampleGrabberCallbackAud ring;
    int32_t now = 10000;
    // The clock reads now by reference, so each store sees the value set just before it.
    ring.setClock([&now] { return now; });
    store(ring, 1);
    now = 10033;
    store(ring, 2);
    // Audio arrivals are the clock less 500: 10000 gives 9500, 10033 gives 9533.
    EXPECT_EQ(ring.arrivalTick(0), 9500);
    EXPECT_EQ(ring.arrivalTick(1), 9533);
    // The 24 bytes are kept as one column of single bytes.
    EXPECT_EQ(ring.entry(0).rows, 24);
    EXPECT_EQ(ring.entry(0).cols, 1);
    EXPECT_EQ(ring.entry(0).type(), CV_8UC1);
}

TEST(VideoRing, FlipsAndCropsFramesOnTheWayIn)
{
    // A 4 x 3 frame whose pixel (x, y) holds x + 10 y in every channel.
    auto frameBytes = [] {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                bytes.insert(bytes.end(), 3, uint8_t(x + 10 * y));
        return bytes;
    };
    auto at = [](const cv::Mat& m, int x, int y) { return int(m.at<cv::Vec3b>(y, x)[0]); };

    struct Case {
        const char* name;
        bool flip;
        cv::Rect crop;
        cv::Size stored;
        int topLeft;  // value of the stored frame's first pixel
    };
    // Rows hold 0..3, 10..13 and 20..23: the flip puts 20..23 on top; the crop at (1, 1) starts at
    // 11; the crop after the flip takes flipped row 0 from x 1, giving 21; the 5 x 5 crop at (2,
    // 1) is cut to 2 x 2 at the frame's edge, starting at 12.
    const Case cases[] = {
        {"flip, whole frame", true, {-1, -1, -1, -1}, {4, 3}, 20},
        {"no flip", false, {-1, -1, -1, -1}, {4, 3}, 0},
        {"one crop value -1 keeps the whole frame", false, {1, 1, 2, -1}, {4, 3}, 0},
        {"crop", false, {1, 1, 2, 2}, {2, 2}, 11},
        {"crop after the flip", true, {1, 0, 2, 1}, {2, 1}, 21},
        {"crop past the edge is cut", false, {2, 1, 5, 5}, {2, 2}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSampleGrabberCallbackVid ring;
        int32_t now = 500;
        ring.setClock([&now] { return now; });
        ring.setFrameSize(4, 3);
        ring.setVerticalFlip(c.flip);
        ring.setCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height);
        std::vector<uint8_t> bytes = frameBytes();
        ring.BufferCB(0.0, bytes.data(), long(bytes.size()));
        ASSERT_EQ(ring.lastIndex(), 0);
        const cv::Mat& stored = ring.entry(0);
        EXPECT_EQ(stored.size(), c.stored);
        EXPECT_EQ(stored.type(), CV_8UC3);
        EXPECT_EQ(at(stored, 0, 0), c.topLeft);
        EXPECT_EQ(bytes[0], c.flip ? 20 : 0);  // the flip works in the caller's buffer
        // Video arrivals take the clock as it is, 500 here, unlike the audio ring's 500 less.
        EXPECT_EQ(ring.arrivalTick(0), 500);
        // Checks only that latestTick is at least 500.
        EXPECT_EQ(ring.latestTick(), std::max(500, ring.latestTick()));
    }

    // A buffer shorter than a frame, or a crop wholly outside it, stores nothing.
    CSampleGrabberCallbackVid ring;
    ring.setFrameSize(4, 3);
    std::vector<uint8_t> bytes = frameBytes();
    // One byte short of 4 x 3 x 3 = 36, so the frame is dropped.
    ring.BufferCB(0.0, bytes.data(), long(bytes.size()) - 1);
    // (10, 10) lies wholly outside the 4 x 3 frame.
    ring.setCrop(10, 10, 2, 2);
    ring.BufferCB(0.0, bytes.data(), long(bytes.size()));
    EXPECT_EQ(ring.lastIndex(), -1);
    EXPECT_EQ(ring.sampleCounter(), 0);
}

TEST(VideoRing, LatestTickIsTheLargestArrival)
{
    CSampleGrabberCallbackVid ring;
    ring.setFrameSize(4, 2);
    int32_t now = 0;
    ring.setClock([&now] { return now; });
    // The ticks come out of order: latestTick keeps the largest, 1000040, not the last, while
    // entry 2 keeps its own 1000020.
    for (const int32_t tick : {1000000, 1000040, 1000020}) {
        now = tick;
        store(ring, 1);
    }
    EXPECT_EQ(ring.latestTick(), 1000040);
    EXPECT_EQ(ring.arrivalTick(2), 1000020);
}
