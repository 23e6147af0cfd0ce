// One segment reader, driven directly on the test's thread as its sequence
// reader drives it.

#include "AppMedia.h"
#include "ReaderHarness.h"
#include "app/Reader.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

class ReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_test::application(); }

    // The second file of the split recording: 50 frames.
    bool openSecond(Reader& reader)
    {
        return reader.open(QString::fromStdString(app_media::splitSecond()), 0, 1, 4.0, 2, &m_cache);
    }
    pAVData frameRecord(int index)
    {
        pAVData f = AVData::create();
        f->frameIndex = index;
        return f;
    }

    FrameCache m_cache;
};

TEST_F(ReaderTest, OpenRefusesWhatIsNoRegularFile)
{
    QTemporaryDir dir;
    const std::vector<QString> paths = {dir.path(), dir.filePath(QStringLiteral("nothing.mp4"))};
    for (const QString& path : paths) {
        Reader reader(&m_cache);
        EXPECT_FALSE(reader.open(path, 0, 0, 0.0, 2, &m_cache)) << path.toStdString();
        EXPECT_FALSE(reader.open(path, 0, 0, 0.0, 1, &m_cache)) << path.toStdString();
    }
    Reader reader(&m_cache);
    EXPECT_FALSE(reader.open(QString::fromStdString(app_media::splitFirst()), 0, 0, 0.0, 1, &m_cache))
        << "a video is no photo";
}

TEST_F(ReaderTest, VideoOpensWithItsCountAndDuration)
{
    Reader reader(&m_cache);
    ASSERT_TRUE(openSecond(reader));
    const SourceInfo info = reader.info();
    EXPECT_EQ(info.frameCount, 50);
    EXPECT_NEAR(info.duration, 2.0, 0.05);
    EXPECT_NEAR(info.fps, 25.0, 1e-3);
    EXPECT_EQ(info.mediaType, 2);
}

// The picture of a single-frame read against ffmpeg's own decode of the same
// frame; YUV output copies all three planes, BGR output plane 0 alone.
TEST_F(ReaderTest, SingleFrameMatchesFfmpegsDecode)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frame20.bgr"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                  QString::fromStdString(app_media::splitSecond()), QStringLiteral("-vf"),
                  QStringLiteral("select=eq(n\\,20)"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("bgr24"), raw});
    ASSERT_TRUE(ffmpeg.waitForFinished(-1));
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 256 * 128 * 3);
    const cv::Mat reference(128, 256, CV_8UC3, const_cast<char*>(bytes.constData()));

    Reader reader(&m_cache);
    ASSERT_TRUE(openSecond(reader));
    pAVData bgr = frameRecord(20);
    ASSERT_TRUE(reader.readSingleFrame(bgr, &m_cache));
    EXPECT_EQ(bgr->frameIndex, 20);
    ASSERT_EQ(bgr->planes[0].type(), CV_8UC3);
    EXPECT_TRUE(bgr->planes[1].empty());
    EXPECT_GT(cv::PSNR(bgr->planes[0], reference), 30.0);

    RenderConfig yuvConfig;
    yuvConfig.decode_yuv = true;
    reader.applyRenderConfig(yuvConfig);
    pAVData yuv = frameRecord(20);
    ASSERT_TRUE(reader.readSingleFrame(yuv, &m_cache));
    ASSERT_EQ(yuv->planes[0].type(), CV_8UC1);
    EXPECT_EQ(yuv->planes[0].size(), cv::Size(256, 128));
    EXPECT_EQ(yuv->planes[1].size(), cv::Size(128, 64));
    EXPECT_EQ(yuv->planes[2].size(), cv::Size(128, 64));
    cv::Mat gray;
    cv::cvtColor(reference, gray, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::PSNR(yuv->planes[0], gray), 25.0);
}

// Asking for frames the file does not hold ends with a failure, not a hang.
TEST_F(ReaderTest, SingleFramePastTheEndFails)
{
    Reader reader(&m_cache);
    ASSERT_TRUE(openSecond(reader));
    for (int index : {50, 70, 100000})
        EXPECT_FALSE(reader.readSingleFrame(frameRecord(index), &m_cache)) << index;
    EXPECT_FALSE(reader.readSingleFrame(pAVData(), &m_cache));
    // The reader is still usable.
    EXPECT_TRUE(reader.readSingleFrame(frameRecord(3), &m_cache));
}

// A range that asks for more than the file holds reads what is there and
// still ends with subreaderFinished, however the end of the input shows.
TEST_F(ReaderTest, ContinuousReadEndsWhenTheInputEndsEarly)
{
    struct Case {
        int start;
        int end;
        int first;
        int last;
    };
    const std::vector<Case> cases = {{40, 500, 40, 49}, {0, 49, 0, 49}, {48, 48, 48, 48}};
    for (const Case& c : cases) {
        Reader reader(&m_cache);
        ASSERT_TRUE(openSecond(reader));
        std::vector<int> frames;
        QObject::connect(&reader, &Reader::subreaderFrameReady, [&](pRenderJob job) {
            if (app_test::isVideo(job))
                frames.push_back(job->current_index);
        });
        QSignalSpy finished(&reader, &Reader::subreaderFinished);
        pRenderJob job = makeRenderJobWithRange(RenderConfig(), {}, c.start, c.end, State::STITCHING, false, false,
                                                false, false);
        reader.readContinuous(job);
        ASSERT_EQ(finished.count(), 1) << c.start << ".." << c.end;
        EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), c.first);
        EXPECT_EQ(frames.back(), c.last);
        EXPECT_EQ(int(frames.size()), c.last - c.first + 1);
    }
}

// A renderer that stops reporting progress holds the reader back for at most
// 200 waits of 10 ms per frame; then it goes on ("render no response").
TEST_F(ReaderTest, BackPressureGivesUpOnASilentRenderer)
{
    Reader reader(&m_cache);
    ASSERT_TRUE(openSecond(reader));
    std::vector<int> frames;
    QObject::connect(&reader, &Reader::subreaderFrameReady, [&](pRenderJob job) {
        if (!app_test::isVideo(job))
            return;
        frames.push_back(job->current_index);
        if (job->current_index == 0)
            reader.setRenderProgress(0);  // progress 0, never again: frame 21 must wait
    });
    QSignalSpy finished(&reader, &Reader::subreaderFinished);
    reader.readContinuous(
        makeRenderJobWithRange(RenderConfig(), {}, 0, 21, State::STITCHING, false, false, false, false));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(int(frames.size()), 22);
}

// A job whose current frame lies before its start reads nothing, but still
// lets the sequence reader go on.
TEST_F(ReaderTest, EmptyRangeStillFinishes)
{
    Reader reader(&m_cache);
    ASSERT_TRUE(openSecond(reader));
    QSignalSpy frames(&reader, &Reader::subreaderFrameReady);
    QSignalSpy finished(&reader, &Reader::subreaderFinished);
    pRenderJob job = makeRenderJobWithRange(RenderConfig(), {}, 10, 5, State::STITCHING, false, false, false, false);
    reader.readContinuous(job);
    EXPECT_EQ(frames.count(), 0);
    EXPECT_EQ(finished.count(), 1);
}

}  // namespace
