// The editor's own figures without a window: time labels, export progress
// and rate, the output sizes offered per kind, the source tables and the
// render queue's rules (names, times, moving rows, copied settings).

#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "editor/ExportRate.h"
#include "editor/OutputSettings.h"
#include "editor/OutputSizes.h"
#include "editor/PlaybackTime.h"
#include "editor/RenderQueue.h"
#include "editor/SourceList.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cmath>
#include <string>
#include <vector>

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
        // A span shows its seconds to the nearest: a 10-s recording at
        // 29.97 fps (300 frames, 9.98 s from first to last) reads 00:10.
        {300, 29.97, 1.0f, false, "00:10"},
        {46, 30, 1.0f, false, "00:02"},  // 1.5 s
        {45, 30, 1.0f, false, "00:01"},  // 1.47 s
        // A recording shorter than a second spans at least "00:01"; a span
        // of a single frame is none.
        {30, 30, 1.0f, false, "00:01"},
        {2, 30, 1.0f, false, "00:01"},
        {30, 30, 0.0f, false, "00:00"},
        {1, 30, 1.0f, false, "00:00"},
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

// Fills `queue` with `modes.size()` rows, row i of camera mode modes[i] and
// media type `types[i]`, each named "r<i>" and taken from editor source 10 + i.
void fillQueue(SourceList& queue, const std::vector<int>& modes, const std::vector<int>& types)
{
    for (size_t i = 0; i < modes.size(); ++i) {
        SourceInfo s;
        s.cameraMode = modes[i];
        s.mediaType = types[i];
        queue.sources.append(s);
        queue.configs.append(RenderConfig());
        RenderItem item;
        item.output.baseName = QStringLiteral("r%1").arg(i);
        item.output.outputDir = QStringLiteral("/out/%1").arg(i);
        queue.items.append(item);
        queue.sourceIndices.push_back(10 + static_cast<int>(i));
        ++queue.count;
    }
}

std::string names(const SourceList& queue)
{
    std::string text;
    for (int i = 0; i < queue.count; ++i)
        text += queue.items.at(i).output.baseName.toStdString() + ":" + std::to_string(queue.sourceIndices.at(i)) + " ";
    return text;
}

TEST(RenderQueueTest, NamesStayOneFileInTheOutputFolder)
{
    struct Case {
        const char* typed;
        const char* stored;  // "" : nothing usable, the old name stays
    };
    const Case cases[] = {
        {"holiday", "holiday"},
        {"  holiday  ", "holiday"},
        {"../escape", "_escape"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"/tmp/abs", "_tmp_abs"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"..\\x", "_x"},
        {"tab\there", "tab_here"},
        {"..", ""},
        {".", ""},
        {"...", ""},
        {"", ""},
        {"   ", ""},
        {".hidden", "hidden"},
        {"v1.0 final", "v1.0 final"},
        {"夏天/海边", "夏天_海边"},
    };
    for (const Case& c : cases) {
        const QString stored = render_queue::cleanName(QString::fromUtf8(c.typed));
        EXPECT_EQ(stored.toStdString(), c.stored) << "typed \"" << c.typed << "\"";
        // Whatever is stored names a file directly in the folder.
        if (!stored.isEmpty()) {
            EXPECT_EQ(QFileInfo(QStringLiteral("/out/") + stored + QStringLiteral(".mp4")).absolutePath(),
                      QStringLiteral("/out"))
                << c.typed;
        }
    }
}

TEST(RenderQueueTest, TimesOfVideoRows)
{
    struct Case {
        int frames;
        double fps;
        float start, end;
        const char* text;
    };
    const Case cases[] = {
        {1800, 30, 0, 1, "01:00"},   {120000, 30, 0, 1, "01:06:40"}, {108000, 30, 0, 1, "01:00:00"},
        {300, 30, 0.5f, 1, "00:05"}, {29, 30, 0, 1, "00:00"},  // 0.97 s counts as 0
        {300, 29.97, 0, 1, "00:10"}, {300, 0, 0, 1, "00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_queue::durationText(c.frames, c.fps, c.start, c.end).toStdString(), c.text)
            << c.frames << " frames at " << c.fps;
}

TEST(RenderQueueTest, DraggedRowsTakeTheirRecordsAlong)
{
    struct Case {
        int from, to;
        bool moved;
        const char* order;
    };
    const Case cases[] = {
        {0, 3, true, "r1:11 r2:12 r0:10 r3:13 "},   // row 0 dropped below row 2
        {3, 1, true, "r0:10 r3:13 r1:11 r2:12 "},   // row 3 dropped above row 1
        {2, 2, true, "r0:10 r1:11 r2:12 r3:13 "},   // on its own place
        {1, 2, true, "r0:10 r1:11 r2:12 r3:13 "},   // just below itself: the same place
        {0, 4, true, "r1:11 r2:12 r3:13 r0:10 "},   // below the last row
        {4, 0, false, "r0:10 r1:11 r2:12 r3:13 "},  // no such row
        {0, 5, false, "r0:10 r1:11 r2:12 r3:13 "}, {-1, 0, false, "r0:10 r1:11 r2:12 r3:13 "},
    };
    for (const Case& c : cases) {
        SourceList queue;
        fillQueue(queue, {1, 1, 1, 1}, {2, 2, 2, 2});
        EXPECT_EQ(queue.moveRow(c.from, c.to), c.moved) << c.from << " -> " << c.to;
        EXPECT_EQ(names(queue), c.order) << c.from << " -> " << c.to;
        EXPECT_EQ(queue.count, 4);
    }
    SourceList queue;
    fillQueue(queue, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2});
    queue.removeRow(3);
    queue.removeRow(1);
    EXPECT_EQ(names(queue), "r0:10 r2:12 r4:14 ");
    EXPECT_EQ(queue.count, 3);
    EXPECT_EQ(queue.configs.size(), 3);
}

TEST(OutputSettingsTest, PastedSettingsReachRowsOfTheCopiedKindOnly)
{
    // Row 0 a 360° video, row 1 a 180° photo, row 2 another 360° video.
    SourceList queue;
    fillQueue(queue, {1, 2, 1}, {2, 1, 2});
    OutputInfo& from = queue.items[0].output;
    from.videoCodec = "libx265";
    from.quality = 3;
    from.bitRateMbps = 120;
    from.outputSize = QSize(2160, 1080);
    from.customWidth = 2000;
    from.customHeight = 1000;
    from.aspectLocked = true;
    from.aspectRatio = 2.0;
    queue.configs[0].stereo_output = RenderConfig::TOP_BOTTOM;
    queue.configs[0].stereo_list_index = 1;
    const CopiedRenderSettings copied = output_settings::copy(queue, 0);
    EXPECT_FALSE(output_settings::matches(queue, 1, copied));
    EXPECT_TRUE(output_settings::matches(queue, 2, copied));

    output_settings::paste(queue, 2, copied);
    const OutputInfo& to = queue.items.at(2).output;
    EXPECT_EQ(to.videoCodec, "libx265");
    EXPECT_EQ(to.quality, 3);
    EXPECT_EQ(to.bitRateMbps, 120);
    EXPECT_EQ(to.outputSize, QSize(2160, 1080));
    EXPECT_EQ(to.customWidth, 2000);
    EXPECT_EQ(to.customHeight, 1000);
    EXPECT_TRUE(to.aspectLocked);
    EXPECT_EQ(queue.configs.at(2).stereo_output, RenderConfig::TOP_BOTTOM);
    EXPECT_EQ(queue.configs.at(2).stereo_list_index, 1);
    // The folder and the name are the row's own.
    EXPECT_EQ(to.baseName, QStringLiteral("r2"));
    EXPECT_EQ(to.outputDir, QStringLiteral("/out/2"));
    // No depth output copied: the row's depth flag stays as it was.
    EXPECT_FALSE(queue.configs.at(2).depth_on);
    queue.configs[2].depth_on = true;
    output_settings::paste(queue, 2, copied);
    EXPECT_TRUE(queue.configs.at(2).depth_on);
}

TEST(RenderQueueTest, PastePromptNamesTheCopiedKind)
{
    struct Case {
        int language, mediaType, cameraMode;
        const char* text;
    };
    const Case cases[] = {
        {1, 2, 1, "This Settings just take effect at  360°Video(s)"},
        {1, 1, 2, "This Settings just take effect at  180°Photo(s)"},
        {0, 2, 2, "该设置参数仅对选中的  180°视频  素材生效"},
        {0, 1, 1, "该设置参数仅对选中的  360°图片  素材生效"},
        {2, 2, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_queue::pastePromptText(c.language, c.mediaType, c.cameraMode).toStdString(), c.text)
            << c.language;
}

}  // namespace
