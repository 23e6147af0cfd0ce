// The editor's own figures without a window: time labels, export progress
// and rate, the output sizes offered per kind, and the source tables.

#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "editor/ExportRate.h"
#include "editor/OutputSizes.h"
#include "editor/PlaybackTime.h"
#include "editor/SourceList.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PlaybackTimeTest, LabelsTable)
{
    struct Case {
        int frameCount;
        double fps;
        float ratio;
        bool current;
        const char* text;
    };
    const Case cases[] = {
        {301, 30, 0.5f, true, "00:05.0"},
        {301, 30, 1.0f, true, "00:10.0"},
        {301, 30, 0.5625f, true, "00:05.18"},  // frame 168: 5 s and frame 18 of the second
        {301, 30, 1.0f, false, "00:10"},
        {108001, 30, 1.0f, true, "01:00:00.0"},
        {120001, 30, 1.0f, false, "01:06:40"},
        {101, 29.97, 1.0f, true, "00:03.10"},  // frame 100: 3 s, 100 - 89.91 = 10.09 -> 10
        // A source of one frame, or of none, is at its start.
        {1, 30, 1.0f, true, "00:00.0"},
        {0, 30, 1.0f, true, "00:00.0"},
        // A rate of 0 (or a broken one) counts no time instead of dividing by it.
        {301, 0, 0.5f, true, "00:00.0"},
        {301, -5, 0.5f, false, "00:00"},
        {301, std::nan(""), 0.5f, true, "00:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playback_time::text(c.frameCount, c.fps, c.ratio, c.current).toStdString(), c.text)
            << c.frameCount << " frames at " << c.fps << ", ratio " << c.ratio;
}

TEST(PlaybackTimeTest, RatioOfFrame)
{
    EXPECT_FLOAT_EQ(playback_time::ratioOfFrame(50, 101), 0.5f);
    EXPECT_FLOAT_EQ(playback_time::ratioOfFrame(100, 101), 1.0f);
    // One frame: no division by zero, the start.
    EXPECT_FLOAT_EQ(playback_time::ratioOfFrame(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(playback_time::ratioOfFrame(3, 0), 0.0f);
}

TEST(ExportRateTest, PercentAndTimeLeft)
{
    EXPECT_EQ(export_rate::percent(0, 29, 0), 0);
    EXPECT_EQ(export_rate::percent(0, 29, 15), 51);  // 51.7 truncated
    EXPECT_EQ(export_rate::percent(10, 20, 20), 100);
    EXPECT_DOUBLE_EQ(export_rate::secondsLeft(100, 40, 30.0), 2.0);
    // Without a measured rate the dialog hides time and rate (0 seconds).
    EXPECT_DOUBLE_EQ(export_rate::secondsLeft(100, 40, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(export_rate::secondsLeft(100, 40, INFINITY), 0.0);
}

TEST(ExportRateTest, BlocksAreBlended)
{
    // The first block of 30 reports in 1000 ms: 30 fps as measured.
    double fps = export_rate::blend(10.0, 1000, true);
    EXPECT_DOUBLE_EQ(fps, 30.0);
    // Later blocks: 10 % of the block, 90 % of the rate so far.
    fps = export_rate::blend(fps, 500, false);  // a block of 60 fps
    EXPECT_DOUBLE_EQ(fps, 0.1 * 60 + 0.9 * 30);
    // A block of 0 ms (faster than the timer) measures nothing: no infinite
    // rate, the estimate stays.
    EXPECT_DOUBLE_EQ(export_rate::blend(fps, 0, false), fps);
    EXPECT_DOUBLE_EQ(export_rate::blend(10.0, 0, true), 10.0);
    EXPECT_TRUE(std::isfinite(export_rate::blend(10.0, 0, true)));
}

SourceInfo info(int mediaType, int cameraMode)
{
    SourceInfo i;
    i.mediaType = mediaType;
    i.cameraMode = cameraMode;
    return i;
}

TEST(OutputSizesTest, KindsAndFirstEntries)
{
    struct Case {
        int mediaType, cameraMode, stereo, scale;
        bool fast;
        int kind;
        QStringList sizes;
    };
    RenderConfig c;
    const Case cases[] = {
        {2, 1, 2, 0, false, 1, {"3840*1920", "2880*1440", "2160*1080"}},
        {2, 1, 2, 0, true, 1, {"1920*960"}},
        {1, 1, 2, 0, false, 6, {"4320*2160"}},
        {2, 2, RenderConfig::SIDE_BY_SIDE, 1, false, 3, {"3840*1440", "2880*1230", "2160*810"}},
        {2, 2, RenderConfig::LEFT_EYE, 4, false, 2, {"1920*823", "1440*618", "1080*463"}},
        {2, 2, RenderConfig::TOP_BOTTOM, 0, true, 4, {"1920*1920"}},
        {2, 2, RenderConfig::SIDE_BY_SIDE_HALF, 3, false, 5, {"1920*1080", "1440*810", "1080*608"}},
        {1, 2, RenderConfig::TOP_BOTTOM, 4, false, 9, {"4320*1851"}},
        {1, 2, RenderConfig::SIDE_BY_SIDE, 4, true, 8, {}},  // no photo at a high frame rate
        // A layout without a list of its own falls back to kind 1.
        {1, 2, RenderConfig::RIGHT_EYE, 0, false, 1, {"3840*1920", "2880*1440", "2160*1080"}},
    };
    for (const Case& k : cases) {
        c.stereo_output = k.stereo;
        const int kind = output_sizes::resolutionKind(info(k.mediaType, k.cameraMode), c);
        EXPECT_EQ(kind, k.kind) << k.mediaType << "/" << k.cameraMode << "/" << k.stereo;
        EXPECT_EQ(output_sizes::offered(kind, k.scale, k.fast), k.sizes) << "kind " << kind;
    }
    EXPECT_TRUE(output_sizes::offered(11, 0, false).isEmpty());
    EXPECT_TRUE(output_sizes::offered(3, 5, false).isEmpty());
    EXPECT_TRUE(output_sizes::highFrameRate(119.8));
    EXPECT_TRUE(output_sizes::highFrameRate(100.3));
    EXPECT_FALSE(output_sizes::highFrameRate(29.97));
    EXPECT_FALSE(output_sizes::highFrameRate(60));
}

TEST(SourceListTest, FindsAndCopiesSources)
{
    SourceList editor;
    for (const char* path : {"/data/A.MP4", "/data/b.mp4"}) {
        SourceInfo s;
        s.setFile(QString::fromLatin1(path));
        s.fps = 25;
        editor.sources.append(s);
        editor.configs.append(RenderConfig::forOpenedSource(s.cameraMode, false));
        editor.items.append(RenderItem());
        ++editor.count;
    }
    EXPECT_EQ(editor.findSource(QStringLiteral("/data/b.mp4")), 1);
    EXPECT_EQ(editor.findSource(QStringLiteral("/data/B.mp4")), -1);  // case matters
    editor.sources[1].removed = true;
    EXPECT_EQ(editor.findSource(QStringLiteral("/data/b.mp4")), -1);
    EXPECT_FALSE(editor.contains(-1));
    EXPECT_FALSE(editor.contains(2));

    SourceList queue;
    editor.items[1].output.fps = 29.97;
    queue.appendFrom(editor, 1);
    EXPECT_EQ(queue.count, 1);
    EXPECT_EQ(queue.sourceIndices, std::vector<int>{1});
    EXPECT_EQ(queue.sources.at(0).filePath, QStringLiteral("/data/b.mp4"));
    EXPECT_DOUBLE_EQ(queue.items.at(0).output.fps, 25.0);  // the source's rate
    // A snapshot: later edits of the source do not reach the row.
    editor.configs[1].yaw = 40;
    EXPECT_EQ(queue.configs.at(0).yaw, 0);
}

}  // namespace
