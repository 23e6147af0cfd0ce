// The sequence reader on its own thread: a recording split into two files of
// 100 and 50 frames read as one source, previews, exports, cancelling.

#include "AppMedia.h"
#include "ReaderHarness.h"
#include "app/SequenceReader.h"
#include "tests/support/ThreadActivity.h"

#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using app_test::isVideo;
using app_test::waitFor;
using tarsin::ffmpeg::pAVData;

QStringList splitFiles()
{
    return {QString::fromStdString(app_media::splitFirst()), QString::fromStdString(app_media::splitSecond())};
}

// A sequence reader opened on this thread (the owner's), then run on a thread
// of its own as the source reader runs it.
class RunningSequence {
public:
    // `readSlots`: the slots the reader shares with others, none for no bound.
    RunningSequence(const QStringList& files, int sourceIndex = 0, int kind = 2, tarsin::Semaphore* readSlots = nullptr)
        : reader(new SequenceReader(&cache))
    {
        opened = reader->open(files, sourceIndex, kind, &cache);
        reader->setReadSlots(readSlots);
        reader->moveToThread(&thread);
        // Before process, which keeps the thread.
        QObject::connect(
            &thread, &QThread::started, &context, [this] { threadId = test_support::currentThreadId(); },
            Qt::DirectConnection);
        QObject::connect(&thread, &QThread::started, reader, &SequenceReader::process);
        QObject::connect(reader, &SequenceReader::finished, &thread, &QThread::quit, Qt::DirectConnection);
        QObject::connect(reader, &SequenceReader::readerFrameReady, &context,
                         [this](pRenderJob job) { frames.push_back(job); });
        // The renderer's stand-in: an export frame is drawn as soon as it is
        // read, up to drawnUpTo, and its progress reported as the writer
        // reports it, on the reader's thread.
        QObject::connect(
            reader, &SequenceReader::readerFrameReady, reader,
            [this](pRenderJob job) {
                if (isVideo(job) && job->work_mode == State::STITCHING && job->absoluteIndex() <= drawnUpTo.load())
                    reader->setRenderProgress(job->absoluteIndex());
            },
            Qt::DirectConnection);
        QObject::connect(reader, &SequenceReader::readerStopped, &context,
                         [this](pRenderJob job) { stopped.push_back(job); });
        thread.start();
    }
    ~RunningSequence()
    {
        reader->quit();
        thread.wait();
        delete reader;
    }

    std::vector<int> videoFrames() const
    {
        std::vector<int> out;
        for (const pRenderJob& job : frames) {
            if (isVideo(job) && job->work_mode != State::PREVIEW)
                out.push_back(job->absoluteIndex());
        }
        return out;
    }

    // Runs a preview of `frame` and waits for it: everything the reader
    // reported before has arrived by then.
    pRenderJob previewAndWait(int frame)
    {
        const pRenderJob job = makeRenderJob(RenderConfig(), {}, frame, State::PREVIEW, false, false, false, true);
        reader->appendJob(job);
        EXPECT_TRUE(waitFor(
            [&] { return std::any_of(frames.begin(), frames.end(), [&](const pRenderJob& j) { return j == job; }); }));
        return job;
    }

    FrameCache cache;
    QObject context;
    QThread thread;
    SequenceReader* reader;
    std::atomic<pid_t> threadId{0};
    std::atomic<int> drawnUpTo{std::numeric_limits<int>::max()};
    bool opened = false;
    std::vector<pRenderJob> frames;
    std::vector<pRenderJob> stopped;
};

pRenderJob exportJob(int start, int end)
{
    RenderConfig config;
    config.start_frame = start;
    config.end_frame = end;
    return makeRenderJob(config, {}, start, State::STITCHING, false, false, false, false);
}

std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// Audio packet timestamps of a file, in its stream's ticks, by ffprobe.
std::vector<int64_t> probeAudioPts(const std::string& file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), QString::fromStdString(file)});
    probe.waitForFinished(-1);
    std::vector<int64_t> pts;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            pts.push_back(line.trimmed().toLongLong());
    }
    return pts;
}

class SequenceReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_test::application(); }
};

TEST_F(SequenceReaderTest, SplitRecordingOpensAsOneSource)
{
    const QStringList found = findSplitRecordingFiles(splitFiles().last());
    ASSERT_EQ(found, splitFiles());

    FrameCache cache;
    SequenceReader reader(&cache);
    ASSERT_TRUE(reader.open(found, 3, 2, &cache));
    EXPECT_TRUE(reader.ready());
    const SourceInfo info = reader.sourceInfo();
    EXPECT_EQ(info.frameCount, 150);
    EXPECT_NEAR(info.duration, 6.0, 0.05);
    EXPECT_EQ(info.index, 3);
    EXPECT_EQ(info.mediaType, 2);
    EXPECT_EQ(info.files, found);
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 128);
    EXPECT_NEAR(info.fps, 25.0, 1e-3);

    const std::vector<std::pair<int, int>> cases = {{99, 0}, {100, 1}, {149, 1}, {150, -1}, {-5, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(reader.segmentForFrame(c.first), c.second) << c.first;

    EXPECT_TRUE(reader.videoStream());
    EXPECT_TRUE(reader.audioStream());
}

TEST_F(SequenceReaderTest, OpenFailsForAMissingSegmentOrAnEmptyList)
{
    FrameCache cache;
    SequenceReader reader(&cache);
    EXPECT_FALSE(reader.open({}, 0, 2, &cache));
    EXPECT_FALSE(reader.open({splitFiles().first(), splitFiles().first() + QStringLiteral(".missing")}, 0, 2, &cache));
    EXPECT_FALSE(reader.ready());
    ASSERT_TRUE(reader.open(splitFiles(), 0, 2, &cache));
    EXPECT_TRUE(reader.ready());
    reader.reset();
    EXPECT_FALSE(reader.ready());
}

// Export of source frames 90 to 120: frames 90..99 of the first file, 0..20 of
// the second, as one run of source frames; audio moved onto the export's
// timeline; one readerStopped.
TEST_F(SequenceReaderTest, ExportAcrossTheFileBoundary)
{
    RunningSequence run(splitFiles());
    ASSERT_TRUE(run.opened);
    const pRenderJob request = exportJob(90, 120);
    run.reader->appendJob(request);
    ASSERT_TRUE(waitFor([&] { return !run.stopped.empty(); }));
    const pRenderJob preview = run.previewAndWait(120);

    EXPECT_EQ(run.videoFrames(), range(90, 120));
    ASSERT_EQ(run.stopped.size(), 1u);
    EXPECT_EQ(run.stopped[0], request);
    EXPECT_EQ(request->range_start, 90);
    EXPECT_EQ(request->range_end, 120);
    EXPECT_EQ(request->segment_offset, 100);
    EXPECT_EQ(request->end_index, 20);

    // Every audio packet is one of the file's own (ffprobe), moved by the
    // file's start on the source timeline minus the export's first frame:
    // -3.6 s in the first file, 4.0 - 3.6 = 0.4 s in the second.
    const std::vector<int64_t> first = probeAudioPts(app_media::splitFirst());
    const std::vector<int64_t> second = probeAudioPts(app_media::splitSecond());
    ASSERT_FALSE(first.empty());
    int audio[2] = {0, 0};
    for (const pRenderJob& job : run.frames) {
        if (!job->frame || job->frame->mediaType != 1)
            continue;
        const bool inSecond = job->segment_offset == 100;
        ++audio[inSecond];
        const double tick = av_q2d(job->frame->timeBase);
        const double shift = inSecond ? 0.4 : -3.6;
        const double original = job->frame->packet->pts - shift / tick;
        const std::vector<int64_t>& own = inSecond ? second : first;
        const bool known =
            std::any_of(own.begin(), own.end(), [&](int64_t pts) { return std::fabs(double(pts) - original) <= 1.0; });
        EXPECT_TRUE(known) << "audio pts " << job->frame->packet->pts << " in file " << inSecond;
        const double onTimeline = job->frame->packet->pts * tick;
        EXPECT_GT(onTimeline, -0.3);
        EXPECT_LT(onTimeline, 2.0);  // audio already demuxed past the last frame still goes out
    }
    EXPECT_GT(audio[0], 0);
    EXPECT_GT(audio[1], 0);

    // The preview of source frame 120 is frame 20 of the second file.
    ASSERT_TRUE(preview->frame);
    EXPECT_GE(preview->frame->frameIndex, 120);
    EXPECT_FALSE(preview->frame->planes[0].empty());
    EXPECT_EQ(preview->frame->planes[0].cols, 256);
}

TEST_F(SequenceReaderTest, ExportRangesTable)
{
    struct Case {
        const char* label;
        int start;
        int end;
        std::vector<int> frames;
    };
    const std::vector<Case> cases = {
        {"ends on the second file's first frame", 90, 100, range(90, 100)},
        {"one frame", 42, 42, {42}},
        {"past the last frame reads to the end", 140, 400, range(140, 149)},
        {"starting past the last frame reads nothing", 200, 210, {}},
        {"inside the second file", 120, 125, range(120, 125)},
    };
    RunningSequence run(splitFiles());
    ASSERT_TRUE(run.opened);
    for (const Case& c : cases) {
        run.frames.clear();
        run.stopped.clear();
        run.reader->appendJob(exportJob(c.start, c.end));
        ASSERT_TRUE(waitFor([&] { return !run.stopped.empty(); })) << c.label;
        run.previewAndWait(0);
        EXPECT_EQ(run.videoFrames(), c.frames) << c.label;
        EXPECT_EQ(run.stopped.size(), 1u) << c.label;
    }
}

// A preview of a frame no file holds reports nothing; the next one is served.
TEST_F(SequenceReaderTest, PreviewOutsideTheSourceReportsNothing)
{
    RunningSequence run(splitFiles());
    ASSERT_TRUE(run.opened);
    const pRenderJob outside = makeRenderJob(RenderConfig(), {}, 150, State::PREVIEW, false, false, false, true);
    run.reader->appendJob(outside);
    const pRenderJob inside = run.previewAndWait(10);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0], inside);
    EXPECT_EQ(inside->frame->frameIndex, 10);
    // Without calibration the job falls back to a raw render.
    EXPECT_EQ(inside->config.render_mode, 0);
}

// Cancelling from the owner's thread while the second file is being read:
// the reader is held back by the render progress (reported at the second
// file's first frame), the cancel ends the job with one readerStopped and no
// frame after it, and the reader serves the next job.
TEST_F(SequenceReaderTest, CancelInsideTheSecondFile)
{
    RunningSequence run(splitFiles());
    ASSERT_TRUE(run.opened);
    SequenceReader* reader = run.reader;
    run.drawnUpTo.store(100);  // the renderer reaches frame 100 and draws no more
    QSignalSpy stoppedSpy(reader, &SequenceReader::readerStopped);

    run.reader->appendJob(exportJob(0, 149));
    ASSERT_TRUE(waitFor([&] {
        const std::vector<int> seen = run.videoFrames();
        return !seen.empty() && seen.back() >= 100 + Reader::kRenderLag;
    }));
    reader->cancel();
    run.previewAndWait(5);

    ASSERT_EQ(run.stopped.size(), 1u);
    EXPECT_EQ(stoppedSpy.count(), 1);
    const std::vector<int> seen = run.videoFrames();
    const int held = 100 + Reader::kRenderLag;
    ASSERT_GE(int(seen.size()), held + 1);
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + held + 1), range(0, held));
    // Held back kRenderLag frames ahead of the progress: never to the end of the file.
    EXPECT_LT(seen.back(), 149);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// A cancel takes back at once the jobs that have not started: one queued
// behind a read, and one taken off the queue that waits for a read slot
// (other sources hold them all). The loop is idle as the cancel returns, and
// neither job runs later: a preview asked for next is the first thing read.
TEST_F(SequenceReaderTest, ACancelTakesBackJobsThatHaveNotStarted)
{
    struct Case {
        const char* name;
        bool slotsTaken;  // else a read runs ahead of the job
    };
    const Case cases[] = {{"waiting for a read slot", true}, {"queued behind a read", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarsin::Semaphore readSlots(c.slotsTaken ? 0 : 1);
        RunningSequence run(splitFiles(), 0, 2, &readSlots);
        ASSERT_TRUE(run.opened);
        pRenderJob ahead;
        if (!c.slotsTaken) {
            // Held back by the render progress at frame 10.
            run.drawnUpTo.store(10);
            ahead = exportJob(0, 149);
            run.reader->appendJob(ahead);
            ASSERT_TRUE(waitFor([&] {
                const std::vector<int> seen = run.videoFrames();
                return !seen.empty() && seen.back() >= 10 + Reader::kRenderLag;
            }));
        }
        const pRenderJob notStarted = exportJob(20, 30);
        run.reader->appendJob(notStarted);
        run.reader->cancel();
        if (c.slotsTaken) {
            EXPECT_TRUE(run.reader->closeInputsIfIdle()) << "the cancel gave up on a job that never started";
        }
        run.drawnUpTo.store(std::numeric_limits<int>::max());
        readSlots.release();
        run.previewAndWait(5);

        for (const pRenderJob& frame : run.frames)
            EXPECT_NE(frame->request_order, notStarted->request_order) << "frame " << frame->absoluteIndex();
        // Only the read that ran ends with a stop.
        ASSERT_EQ(run.stopped.size(), c.slotsTaken ? 0u : 1u);
        if (!c.slotsTaken) {
            EXPECT_EQ(run.stopped[0], ahead);
        }
    }
}

// Without a job the reader's thread sleeps on its job queue: no CPU time and
// not a single wake-up, before its first job and after one; a queued job
// wakes it.
TEST_F(SequenceReaderTest, IdleReaderSleeps)
{
    RunningSequence run(splitFiles());
    ASSERT_TRUE(run.opened);
    ASSERT_TRUE(waitFor([&] { return run.threadId.load() != 0; }));

    const test_support::ThreadActivity beforeFirst = test_support::quietestWindow(run.threadId);
    EXPECT_EQ(beforeFirst.cpuTicks, 0);
    EXPECT_EQ(beforeFirst.switches, 0);

    run.reader->appendJob(exportJob(0, 10));
    ASSERT_TRUE(waitFor([&] { return !run.stopped.empty(); }));
    const test_support::ThreadActivity afterJob = test_support::quietestWindow(run.threadId);
    EXPECT_EQ(afterJob.cpuTicks, 0);
    EXPECT_EQ(afterJob.switches, 0);
    EXPECT_EQ(run.videoFrames(), range(0, 10));
}

// Jobs queued while the loop is busy: when it takes the next one it drops the
// rest, unless one of them asks to be kept, in which case all stay in order.
TEST_F(SequenceReaderTest, QueuedJobsWhileBusy)
{
    struct Case {
        const char* label;
        bool keepSecond;
        std::vector<int> served;  // preview frames in the order they arrive
    };
    const std::vector<Case> cases = {
        {"later previews are dropped", false, {11, 99}},
        {"one kept job keeps them all", true, {11, 12, 13, 99}},
    };
    for (const Case& c : cases) {
        RunningSequence run(splitFiles());
        ASSERT_TRUE(run.opened);
        QSemaphore reached;
        QSemaphore proceed;
        QSemaphore atFirstPreview;
        QSemaphore leaveFirstPreview;
        QObject::connect(
            run.reader, &SequenceReader::readerFrameReady, run.reader,
            [&](pRenderJob job) {
                if (isVideo(job) && job->work_mode == State::STITCHING && job->absoluteIndex() == 5) {
                    reached.release();
                    proceed.acquire();  // the loop stays busy until the previews are queued
                }
                if (job->work_mode == State::PREVIEW && job->current_index == 11) {
                    atFirstPreview.release();
                    leaveFirstPreview.acquire();  // and again until the closing preview is queued
                }
            },
            Qt::DirectConnection);
        run.reader->appendJob(exportJob(0, 10));
        reached.acquire();
        for (int frame : {11, 12, 13}) {
            pRenderJob preview = makeRenderJob(RenderConfig(), {}, frame, State::PREVIEW, false, false, false, false);
            preview->keep_in_queue = c.keepSecond && frame == 12;
            run.reader->appendJob(preview);
        }
        proceed.release();
        // The closing preview joins the queue while frame 11 is served, never
        // after the loop has already taken frame 12.
        atFirstPreview.acquire();
        const pRenderJob closing = makeRenderJob(RenderConfig(), {}, 99, State::PREVIEW, false, false, false, true);
        run.reader->appendJob(closing);
        leaveFirstPreview.release();
        ASSERT_TRUE(waitFor([&] { return !run.stopped.empty(); })) << c.label;
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(run.frames.begin(), run.frames.end(), [&](const pRenderJob& j) { return j == closing; });
        })) << c.label;
        std::vector<int> served;
        for (const pRenderJob& job : run.frames) {
            if (job->work_mode == State::PREVIEW)
                served.push_back(job->current_index);
        }
        EXPECT_EQ(served, c.served) << c.label;
    }
}

// The window reuses a source index when the user adds another file there:
// the cache must not hand the new source the old photo's picture.
TEST_F(SequenceReaderTest, ReusedSourceIndexForgetsTheOldPicture)
{
    FrameCache cache;
    SequenceReader photo(&cache);
    ASSERT_TRUE(photo.open({QString::fromStdString(app_media::photo())}, 0, 1, &cache));
    const pAVData photoFrame = photo.frameFromCache(0, &cache);
    ASSERT_TRUE(photoFrame);

    SequenceReader video(&cache);
    ASSERT_TRUE(video.open(splitFiles(), 0, 2, &cache));
    const pAVData shown = video.frameFromCache(0, &cache);
    ASSERT_TRUE(shown);
    ASSERT_FALSE(shown->planes[0].empty());
    EXPECT_NE(shown, photoFrame);

    FrameCache empty;
    Reader reference(&empty);
    ASSERT_TRUE(reference.open(splitFiles().first(), 0, 0, 0.0, 2, &empty));
    const pAVData decoded = reference.frameFromCache(0, &empty);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(cv::norm(shown->planes[0], decoded->planes[0], cv::NORM_INF), 0.0);
}

TEST_F(SequenceReaderTest, PhotoComesFromTheCache)
{
    RunningSequence run({QString::fromStdString(app_media::photo())}, 2, 1);
    ASSERT_TRUE(run.opened);
    {
        QMutexLocker lock(&run.cache.mutex());
        EXPECT_TRUE(run.cache.contains(2, 0));
    }
    EXPECT_EQ(run.reader->sourceInfo().frameCount, 1);
    EXPECT_FALSE(run.reader->videoStream());
    const pRenderJob preview = run.previewAndWait(0);
    EXPECT_EQ(preview->frame->planes[0].channels(), 3);
    EXPECT_EQ(preview->frame->planes[0].cols, 256);

    // A continuous read of a photo gives its one frame, then ends.
    run.frames.clear();
    run.reader->appendJob(makeRenderJob(RenderConfig(), {}, 0, State::PREVIEW_CONTINUE, false, false, false, false));
    ASSERT_TRUE(waitFor([&] { return !run.stopped.empty(); }));
    EXPECT_EQ(run.frames.size(), 1u);
}

}  // namespace
