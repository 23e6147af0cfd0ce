// The frame cache as a least-recently-used store: which key goes next.

#include "app/FrameCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

// Builds a frame whose only content is `frameIndex`, used as a tag so a later get can tell which
// stored frame came back.
pAVData frameNo(int n)
{
    pAVData f = AVData::create();
    f->frameIndex = n;
    return f;
}

// One step of a scenario: put (source, frame) with a tag, get it, or ask
// whether it is there; `expect` is the tag a get must return (-1: none).
struct Step {
    // `tagOrExpect` serves every op: the tag stored by Put, the tag a Get must return (-1 when the
    // key should be missing), and for Contains, 1 when the key should be present. Clear ignores
    // source and frame.
    enum Op { Put, Get, Contains, Clear } op;
    int source;
    int frame;
    int tagOrExpect;
};

struct Scenario {
    const char* label;
    std::vector<Step> steps;
    // Checked only after every step has run, so these lists describe the cache's final state.
    std::vector<std::pair<int, int>> present;  // (source, frame) keys held at the end
    std::vector<std::pair<int, int>> absent;
};

// Both ends are inclusive, so putFrames(0, 0, 10) makes eleven puts, one more than the ten the
// scenarios expect the cache to hold.
std::vector<Step> putFrames(int source, int from, int to)
{
    std::vector<Step> steps;
    for (int f = from; f <= to; ++f)
        steps.push_back({Step::Put, source, f, f});
    return steps;
}

// `a` is taken by value, so both operands stay untouched and the table can chain several `+`.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameCache, LeastRecentlyUsedTable)
{
    // Worked case for "a get moves its key to the front": frames 0..9 fill the cache and Get(0,0)
    // makes 0 the newest. Put(0,10) then evicts 1, the oldest untouched key, and keeps 0.
    const std::vector<Scenario> scenarios = {
        {"eleven puts keep the last ten", putFrames(0, 0, 10), {{0, 1}, {0, 10}}, {{0, 0}}},
        {"a get moves its key to the front",
         putFrames(0, 0, 9) + std::vector<Step>{{Step::Get, 0, 0, 0}, {Step::Put, 0, 10, 10}},
         {{0, 0}, {0, 10}, {0, 2}},
         {{0, 1}}},
        {"contains changes nothing",
         putFrames(0, 0, 9) + std::vector<Step>{{Step::Contains, 0, 0, 1}, {Step::Put, 0, 10, 10}},
         {{0, 1}, {0, 10}},
         {{0, 0}}},
        {"a get of a missing key changes nothing",
         putFrames(0, 0, 9) + std::vector<Step>{{Step::Get, 5, 5, -1}, {Step::Put, 0, 10, 10}},
         {{0, 1}},
         {{0, 0}, {5, 5}}},
        {"a put under a present key stores the new frame and refreshes it",
         putFrames(0, 0, 9) + std::vector<Step>{{Step::Put, 0, 0, 100}, {Step::Get, 0, 0, 100}, {Step::Put, 0, 10, 10}},
         {{0, 0}, {0, 10}},
         {{0, 1}}},
        {"clear then ten more before evicting",
         putFrames(1, 0, 9) + std::vector<Step>{{Step::Clear, 0, 0, 0}} + putFrames(2, 0, 9),
         {{2, 0}, {2, 9}},
         {{1, 0}, {1, 9}}},
        {"sources with similar digits are distinct keys",
         std::vector<Step>{{Step::Put, 1, 23, 1},
                           {Step::Put, 12, 3, 2},
                           {Step::Get, 1, 23, 1},
                           {Step::Get, 12, 3, 2},
                           {Step::Put, -1, 3, 3},
                           {Step::Get, -1, 3, 3}},
         {{1, 23}, {12, 3}, {-1, 3}},
         {{1, 3}}},
    };
    for (const Scenario& s : scenarios) {
        // A fresh cache per scenario keeps one scenario's keys and use order out of the next.
        FrameCache cache;
        for (const Step& step : s.steps) {
            switch (step.op) {
            case Step::Put: cache.put(step.source, step.frame, frameNo(step.tagOrExpect)); break;
            case Step::Get: {
                const pAVData got = cache.get(step.source, step.frame);
                EXPECT_EQ(got ? int(got->frameIndex) : -1, step.tagOrExpect) << s.label;
                break;
            }
            case Step::Contains:
                EXPECT_EQ(cache.contains(step.source, step.frame), step.tagOrExpect == 1) << s.label;
                break;
            case Step::Clear:
                cache.clear();
                cache.clear();  // clearing an empty cache is harmless
                break;
            }
            // The size bound is checked after each step, not only at the end, so an overshoot
            // between evictions also fails.
            EXPECT_LE(cache.size(), FrameCache::kCapacity) << s.label;
        }
        for (const auto& k : s.present)
            EXPECT_TRUE(cache.contains(k.first, k.second)) << s.label << " " << k.first << "-" << k.second;
        for (const auto& k : s.absent)
            EXPECT_FALSE(cache.contains(k.first, k.second)) << s.label << " " << k.first << "-" << k.second;
    }
}

TEST(FrameCache, KeysAreSignedDecimalPairs)
{
    // Keys are "source-frame" strings. The dash keeps (1,23) as "1-23" apart from (12,3) as
    // "12-3", and a negative source reads "-1-3".
    EXPECT_EQ(FrameCache::makeKey(0, 12), QStringLiteral("0-12"));
    EXPECT_EQ(FrameCache::makeKey(-1, 3), QStringLiteral("-1-3"));
    EXPECT_NE(FrameCache::makeKey(1, 23), FrameCache::makeKey(12, 3));
}

// Another photo opened under the same source index must not be served the
// old photo's picture, and an evicted frame stays valid for its holder.
TEST(FrameCache, ReusedSourceIndexAndEvictedFrames)
{
    FrameCache cache;
    pAVData first = frameNo(1);
    first->planes[0] = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 1, 1));
    cache.put(0, 0, first);
    pAVData second = frameNo(2);
    second->planes[0] = cv::Mat(4, 4, CV_8UC3, cv::Scalar(2, 2, 2));
    // A second put under the same key replaces the first frame, and get returns that very pointer.
    cache.put(0, 0, second);
    EXPECT_EQ(cache.get(0, 0), second);

    cache.put(3, 0, frameNo(30));
    cache.put(3, 1, frameNo(31));
    cache.put(33, 0, frameNo(330));
    // Removing source 3 must spare source 33 and source 0, even though "33-0" begins with the same
    // digit as "3-0".
    cache.removeSource(3);
    EXPECT_FALSE(cache.contains(3, 0));
    EXPECT_FALSE(cache.contains(3, 1));
    EXPECT_TRUE(cache.contains(33, 0));
    EXPECT_TRUE(cache.contains(0, 0));

    pAVData held = cache.get(0, 0);
    // Twenty puts under source 9 push past capacity and evict (0,0), which was refreshed before
    // them.
    for (int f = 0; f < 20; ++f)
        cache.put(9, f, frameNo(f));
    EXPECT_FALSE(cache.contains(0, 0));
    // The held pointer still reads pixel value 2 after eviction, so eviction only drops the
    // cache's reference and leaves the frame valid for its holder.
    EXPECT_EQ(held->planes[0].at<cv::Vec3b>(3, 3)[0], 2);
}

}  // namespace
