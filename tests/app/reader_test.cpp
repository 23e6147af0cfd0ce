// One segment reader, driven directly on the test's thread as its sequence
// reader drives it.

#include "AppMedia.h"
#include "ReaderHarness.h"
#include "app/Reader.h"
#include "base/PerFrameLog.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/ThreadActivity.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using tarsin::ffmpeg::AVData;
using tarsin::ffmpeg::pAVData;

// The warnings logged while it exists; `waiting` tells which thread logged
// the first "reader waiting for render 0", right before it began to wait.
class WarningLines : public google::LogSink {
public:
    WarningLines() { google::AddLogSink(this); }
    ~WarningLines() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        if (severity != google::GLOG_WARNING)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(message, length);
        if (m_lines.back() == "reader waiting for render 0" && !m_waitingTold) {
            m_waitingTold = true;
            m_waiting.set_value(test_support::currentThreadId());
        }
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::future<pid_t> waiting() { return m_waiting.get_future(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::promise<pid_t> m_waiting;
    bool m_waitingTold = false;
};

std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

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
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                            QString::fromStdString(app_media::splitSecond()), QStringLiteral("-vf"),
                                            QStringLiteral("select=eq(n\\,20)"), QStringLiteral("-frames:v"),
                                            QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                            QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"), raw});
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
            if (!app_test::isVideo(job))
                return;
            frames.push_back(job->current_index);
            reader.setRenderProgress(job->current_index);  // drawn at once
        });
        QSignalSpy finished(&reader, &Reader::subreaderFinished);
        pRenderJob job =
            makeRenderJobWithRange(RenderConfig(), {}, c.start, c.end, State::STITCHING, false, false, false, false);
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
            reader.setRenderProgress(0);  // progress 0, never again: frame kRenderLag + 1 must wait
    });
    QSignalSpy finished(&reader, &Reader::subreaderFinished);
    reader.readContinuous(makeRenderJobWithRange(RenderConfig(), {}, 0, Reader::kRenderLag + 1, State::STITCHING, false,
                                                 false, false, false));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(int(frames.size()), Reader::kRenderLag + 2);
}

// A continuous read of the second file on a thread of its own, by a reader
// whose waits for the renderer are stretched to hours: nothing but a wake
// (a progress report or a cancel) can end them. It collects the frames handed
// on and tells when the reader begins to wait. The time limits only guard
// against a hang.
class HeldRead {
public:
    // `onFrame` runs on the reading thread for each picture handed on.
    explicit HeldRead(FrameCache& cache, std::function<void(Reader&, int)> onFrame = nullptr)
        : m_reader(&cache), m_finished(&m_reader, &Reader::subreaderFinished)
    {
        m_opened = m_reader.open(QString::fromStdString(app_media::splitSecond()), 0, 1, 4.0, 2, &cache);
        m_reader.setRenderWaitStep(std::chrono::hours(1));
        QObject::connect(&m_reader, &Reader::subreaderFrameReady, [this, onFrame](pRenderJob job) {
            if (!app_test::isVideo(job))
                return;
            {
                std::lock_guard<std::mutex> lock(m_framesMutex);
                m_frames.push_back(job->current_index);
            }
            if (onFrame)
                onFrame(m_reader, job->current_index);
        });
    }
    ~HeldRead()
    {
        if (m_reading.valid()) {
            m_reader.cancel();
            m_reading.wait();
        }
    }

    // Starts reading `start`..`last` as `mode`; false when the file did not open.
    bool start(State::WorkMode mode, int start, int last)
    {
        if (!m_opened)
            return false;
        m_reading = std::async(std::launch::async, [this, mode, start, last] {
            m_reader.readContinuous(
                makeRenderJobWithRange(RenderConfig(), {}, start, last, mode, false, false, false, false));
        });
        return true;
    }
    // Whether the reader began to wait before its read ended (waitingThread then tells its thread).
    bool waitedBeforeTheEnd()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            if (m_waiting.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                return true;
            if (m_reading.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready ||
                std::chrono::steady_clock::now() >= limit)
                return false;
        }
    }
    pid_t waitingThread() { return m_waiting.get(); }
    // Wakes the reader with `wake`; whether that let the read end.
    bool wakeToTheEnd(const std::function<void(Reader&)>& wake)
    {
        wake(m_reader);
        const bool ended = m_reading.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        if (!ended)
            m_reader.cancel();
        m_reading.wait();
        return ended;
    }
    std::vector<int> frames() const
    {
        std::lock_guard<std::mutex> lock(m_framesMutex);
        return m_frames;
    }
    int finishedCount() const { return m_finished.count(); }
    std::vector<std::string> warnings() const { return m_warnings.lines(); }

private:
    Reader m_reader;
    bool m_opened = false;
    QSignalSpy m_finished;
    WarningLines m_warnings;
    std::future<pid_t> m_waiting = m_warnings.waiting();
    mutable std::mutex m_framesMutex;
    std::vector<int> m_frames;
    std::future<void> m_reading;
};

// A reader held back by the render progress sleeps until a progress report
// or a cancel wakes it: no CPU time and not a single wake-up while it waits.
TEST_F(ReaderTest, ProgressReportOrCancelWakesAWaitingReader)
{
    struct Case {
        const char* label;
        std::function<void(Reader&)> wake;
        std::vector<int> frames;
    };
    const std::vector<Case> cases = {
        {"a progress report lets the next frame go", [](Reader& r) { r.setRenderProgress(1); },
         range(0, Reader::kRenderLag + 1)},
        {"a cancel ends the read", [](Reader& r) { r.cancel(); }, range(0, Reader::kRenderLag)},
    };
    for (const Case& c : cases) {
        HeldRead read(m_cache, [](Reader& reader, int index) {
            if (index == 0)
                reader.setRenderProgress(0);  // frame kRenderLag + 1 must wait
        });
        ASSERT_TRUE(read.start(State::STITCHING, 0, Reader::kRenderLag + 1));
        const bool waited = read.waitedBeforeTheEnd();
        if (waited) {
            const test_support::ThreadActivity asleep = test_support::quietestWindow(read.waitingThread());
            EXPECT_EQ(asleep.cpuTicks, 0) << c.label;
            EXPECT_EQ(asleep.switches, 0) << c.label;
            EXPECT_EQ(read.frames(), range(0, Reader::kRenderLag)) << c.label;
        }
        const bool woke = read.wakeToTheEnd(c.wake);
        ASSERT_TRUE(waited) << c.label << ": the reader never waited";
        EXPECT_TRUE(woke) << c.label << ": the wake did not end the wait";
        EXPECT_EQ(read.frames(), c.frames) << c.label;
        EXPECT_EQ(read.finishedCount(), 1) << c.label;
        EXPECT_EQ(read.warnings(), std::vector<std::string>{"reader waiting for render 0"}) << c.label;
    }
}

// Before the renderer has drawn anything (an export's first frame waits for
// the GL chain to be set up), an export's read runs at most kRenderLag frames
// ahead of its start: every frame decoded past that holds a 3840x1920 picture
// until it is drawn. A continuous preview, which nobody reports progress for,
// is paced by the frame rate alone and never waits.
TEST_F(ReaderTest, NothingDrawnYetHoldsAnExportReadNotAPreview)
{
    struct Case {
        const char* label;
        State::WorkMode mode;
        int start;
        bool waits;
    };
    const int last = 12;
    const std::vector<Case> cases = {
        {"export from the first frame", State::STITCHING, 0, true},
        {"export from frame 5", State::STITCHING, 5, true},
        {"continuous preview", State::PREVIEW_CONTINUE, 0, false},
    };
    for (const Case& c : cases) {
        HeldRead read(m_cache);
        ASSERT_TRUE(read.start(c.mode, c.start, last));
        const bool waited = read.waitedBeforeTheEnd();
        EXPECT_EQ(waited, c.waits) << c.label;
        if (waited) {
            EXPECT_EQ(read.frames(), range(c.start, c.start + Reader::kRenderLag - 1)) << c.label;
        }
        // Everything drawn: the rest goes.
        EXPECT_TRUE(read.wakeToTheEnd([&](Reader& r) { r.setRenderProgress(last); })) << c.label;
        EXPECT_EQ(read.frames(), range(c.start, last)) << c.label;
    }
}

// A continuous preview's pacing lines (one per frame) go to the log at the
// verbose level only: a default log stays readable, a verbose one has them.
TEST_F(ReaderTest, PreviewPacingLinesAreVerbose)
{
    for (const int level : {0, tarsin::kPerFrameLogLevel}) {
        test_support::VerboseLog verbose(level);
        test_support::GlogCapture log;
        Reader reader(&m_cache);
        ASSERT_TRUE(openSecond(reader));
        reader.readContinuous(
            makeRenderJobWithRange(RenderConfig(), {}, 0, 5, State::PREVIEW_CONTINUE, false, false, false, false));
        EXPECT_EQ(log.count("ffmpeg_reader_decode decode time = ") > 0, level > 0) << "level " << level;
    }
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
