// The source reader service on its own thread, driven by queued calls as the
// editor window drives it, with a stand-in for the render engine that counts
// what reaches it and answers the stitcher request.

#include "AppMedia.h"
#include "ReaderHarness.h"
#include "app/SourceReader.h"
#include "media/OrvicaMetadataParser.h"
#include "tests/support/GlogCapture.h"
#include "tools/RecordingFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QThread>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using app_test::isVideo;
using app_test::waitFor;

// Stands for the render engine: takes the frames and the stitcher request
// that the service sends it and answers the request at once.
class StandInEngine : public QObject {
public:
    std::vector<std::pair<tarsin::OrvicaMetadata, int>> stitcherRequests;
    std::vector<pRenderJob> previews;
    std::vector<pRenderJob> exports;
};

class Service {
public:
    Service() : service(new SourceReader)
    {
        service->moveToThread(&thread);
        QObject::connect(service, &SourceReader::updateStitcher, &engine,
                         [this](tarsin::OrvicaMetadata metadata, int index) {
                             engine.stitcherRequests.emplace_back(metadata, index);
                             QMetaObject::invokeMethod(service, [this, index] { service->stitcherUpdated(index); });
                         });
        QObject::connect(service, &SourceReader::previewFrame, &engine,
                         [this](pRenderJob job) { engine.previews.push_back(job); });
        // An export frame is drawn at once and its progress reported back,
        // as the writer does in the program.
        QObject::connect(service, &SourceReader::stitchFrame, &engine, [this](pRenderJob job) {
            engine.exports.push_back(job);
            if (isVideo(job)) {
                const long start = job->range_start, end = job->range_end, current = job->absoluteIndex();
                QMetaObject::invokeMethod(service, [=] { service->stitchingUpdated(start, end, current); });
            }
        });
        QObject::connect(service, &SourceReader::fileOpenSuccess, &window,
                         [this](SourceInfo info, int index) { opened.emplace_back(info, index); });
        QObject::connect(service, &SourceReader::fileOpenFailure, &window,
                         [this](QString file, int index) { failed.emplace_back(file, index); });
        QObject::connect(service, &SourceReader::fileNonOrvica, &window,
                         [this](int index) { foreign.push_back(index); });
        QObject::connect(service, &SourceReader::fileOpenWarning, &window,
                         [this](QString text, int index) { warnings.emplace_back(text, index); });
        QObject::connect(service, &SourceReader::prepareOutput, &window,
                         [this](OutputInfo info) { outputs.push_back(info); });
        QObject::connect(service, &SourceReader::serviceError, &window,
                         [this](ServiceName, QString text) { errors.push_back(text); });
        QObject::connect(service, &SourceReader::stitchingStopped, &window,
                         [this](ServiceName name) { stitchingStopped.push_back(name); });
        QObject::connect(service, &SourceReader::continuousPreviewStopped, &window,
                         [this](ServiceName name) { previewStopped.push_back(name); });
        thread.start();
    }
    ~Service()
    {
        thread.quit();
        thread.wait();
        delete service;
    }

    // Runs a slot on the service's thread, as a queued signal of the window does.
    template <typename F>
    void call(F f)
    {
        QMetaObject::invokeMethod(service, f);
    }
    // Waits until every call queued before has run.
    void sync()
    {
        bool done = false;
        QMetaObject::invokeMethod(
            service, [&] { done = true; }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(done);
    }
    bool add(const std::string& file, int index, bool isVideo = true)
    {
        return add(QString::fromStdString(file), index, isVideo);
    }
    bool add(const QString& file, int index, bool isVideo = true)
    {
        const size_t before = reports();
        call([=] { service->sourceFileAdded({file}, index, isVideo); });
        return waitFor([&] { return reports() > before; });
    }
    // Each source opened gets one of these three answers.
    size_t reports() const { return opened.size() + failed.size() + foreign.size(); }

    QThread thread;
    SourceReader* service;
    StandInEngine engine;
    QObject window;
    std::vector<std::pair<SourceInfo, int>> opened;
    std::vector<std::pair<QString, int>> failed;
    std::vector<int> foreign;
    std::vector<std::pair<QString, int>> warnings;
    std::vector<OutputInfo> outputs;
    std::vector<QString> errors;
    // Reported on the test's thread: a QSignalSpy would record them on the
    // service's thread while the test reads it.
    std::vector<ServiceName> stitchingStopped;
    std::vector<ServiceName> previewStopped;
};

// Holds the thread that logs a line containing `text` (the first such line)
// until released. Every other thread goes on logging meanwhile, but glog
// keeps its list of sinks locked: no gate (nor any other sink) can be added
// or removed while a gate holds a thread (LogLineGates makes several).
class LogLineGate : public google::LogSink {
public:
    explicit LogLineGate(std::string text) : m_text(std::move(text)) { google::AddLogSink(this); }
    ~LogLineGate() override
    {
        release();
        google::RemoveLogSink(this);
    }
    LogLineGate(const LogLineGate&) = delete;
    LogLineGate& operator=(const LogLineGate&) = delete;

    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override
    {
        if (std::string(message, length).find(m_text) != std::string::npos && !m_fired.exchange(true))
            m_heldThread.store(std::this_thread::get_id());
    }
    void WaitTillSent() override
    {
        if (m_heldThread.load() != std::this_thread::get_id())
            return;
        m_heldThread.store(std::thread::id());
        m_reached.release();
        m_open.acquire();
    }
    // True once a thread is held at the line (false after the hang guard).
    bool waitReached() { return m_reached.tryAcquire(1, 60000); }
    void release()
    {
        if (!m_released.exchange(true))
            m_open.release();
    }

private:
    const std::string m_text;
    std::atomic<std::thread::id> m_heldThread{};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_released{false};
    QSemaphore m_reached;
    QSemaphore m_open;
};

// Gates made together before any holds a thread, and all let go before any
// is removed.
class LogLineGates {
public:
    explicit LogLineGates(const std::vector<std::string>& texts)
    {
        for (const std::string& text : texts)
            m_gates.push_back(std::make_unique<LogLineGate>(text));
    }
    ~LogLineGates()
    {
        for (const std::unique_ptr<LogLineGate>& gate : m_gates)
            gate->release();
    }
    LogLineGates(const LogLineGates&) = delete;
    LogLineGates& operator=(const LogLineGates&) = delete;
    LogLineGate& operator[](size_t i) { return *m_gates.at(i); }

private:
    std::vector<std::unique_ptr<LogLineGate>> m_gates;
};

class SourceReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_test::application(); }
};

tarsin::OrvicaMetadata parsedVideo(const std::string& file)
{
    tarsin::OrvicaMetadata metadata;
    tarsin::parseOrvicaVideo({file}, metadata, -1.0f);
    return metadata;
}

TEST_F(SourceReaderTest, RefinedXmlBesideTheSourceWins)
{
    for (const std::string& file : {app_media::refinedVideo(), app_media::chineseVideo()}) {
        Service s;
        ASSERT_TRUE(s.add(file, 0));
        ASSERT_EQ(s.failed.size(), 0u) << file;
        ASSERT_EQ(s.engine.stitcherRequests.size(), 1u);
        const tarsin::OrvicaMetadata& m = s.engine.stitcherRequests[0].first;
        EXPECT_TRUE(m.rigReady);
        ASSERT_EQ(m.rig.cameras.size(), 3u);
        EXPECT_DOUBLE_EQ(m.rig.cameras[0].fx, app_media::kRefinedFx) << file;
        EXPECT_EQ(m.rig.cameras[1].flip, 1);
        EXPECT_EQ(m.frameCount, 12);
        EXPECT_NEAR(m.frameDuration, 1.0 / 30, 1e-6);

        ASSERT_EQ(s.opened.size(), 1u);
        const SourceInfo& info = s.opened[0].first;
        EXPECT_EQ(s.opened[0].second, 0);
        EXPECT_EQ(info.filePath, QString::fromStdString(file));
        EXPECT_EQ(info.cameraMode, 1);
        EXPECT_EQ(info.mediaType, 2);
        EXPECT_EQ(info.frameCount, 12);
        EXPECT_DOUBLE_EQ(info.metadata.rig.cameras[0].fx, app_media::kRefinedFx);
    }
}

// The rig is adjusted to the recording's frame rate: a 100 or 120 fps
// recording shifts the intrinsics of its three lenses, a 60 fps one (stored at
// half width) is rescaled to twice the frame width, 30 fps changes nothing.
TEST_F(SourceReaderTest, RigFollowsTheFrameRate)
{
    const double shift[3][4] = {{-8, -8, 0, 4}, {4, 4, -8, 2}, {2, 2, 0, -8}};
    for (int fps : {30, 60, 100, 120}) {
        Service s;
        ASSERT_TRUE(s.add(app_media::cameraVideo(fps), fps));
        ASSERT_EQ(s.engine.stitcherRequests.size(), 1u) << fps;
        EXPECT_EQ(s.engine.stitcherRequests[0].second, fps);
        const tarsin::OrvicaMetadata parsed = parsedVideo(app_media::cameraVideo(fps));
        const tarsin::OrvicaMetadata& got = s.engine.stitcherRequests[0].first;
        ASSERT_EQ(parsed.rig.cameras.size(), 3u);
        ASSERT_EQ(got.rig.cameras.size(), 3u);
        EXPECT_NEAR(got.fps, fps, 0.01);
        for (int i = 0; i < 3; ++i) {
            const tarsin::RigCamera& p = parsed.rig.cameras[size_t(i)];
            const tarsin::RigCamera& g = got.rig.cameras[size_t(i)];
            const bool high = fps == 100 || fps == 120;
            const double scale = fps == 60 ? 2.0 : 1.0;
            const double fx = p.fx + (high ? shift[i][0] : 0);
            const double fy = p.fy + (high ? shift[i][1] : 0);
            const double cx = p.cx + (high ? shift[i][2] : 0);
            const double cy = p.cy + (high ? shift[i][3] : 0);
            // Rescaling about the image centre: (x - old size / 2) * scale + new size / 2,
            // the height staying 128.
            EXPECT_NEAR(g.fx, fx * scale, 1e-9) << fps << " lens " << i;
            EXPECT_NEAR(g.fy, fy * scale, 1e-9) << fps << " lens " << i;
            EXPECT_NEAR(g.cx, (cx - 128) * scale + 128 * scale, 1e-9) << fps << " lens " << i;
            EXPECT_NEAR(g.cy, (cy - 64) * scale + 64, 1e-9) << fps << " lens " << i;
            EXPECT_EQ(g.w, fps == 60 ? 512 : 256);
            EXPECT_EQ(g.flip, i == 1 ? 1 : p.flip);
        }
    }
}

// A file the camera did not make (no product tag, no calibration) is told
// apart from one that cannot be read: the window has a prompt for each.
TEST_F(SourceReaderTest, AFileTheCameraDidNotMakeIsForeignNotCorrupted)
{
    struct Case {
        const char* name;
        std::string file;
        bool isVideo;
        bool foreign;  // else a failure
    };
    const Case cases[] = {
        {"plain video", app_media::uncalibratedVideo(), true, true},
        {"plain photo", app_media::plainPhoto(), false, true},
        {"missing file", app_media::path("plain/missing.mp4"), true, false},
        {"camera video of two lenses", app_media::twoLensVideo(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Service s;
        ASSERT_TRUE(s.add(c.file, 1, c.isVideo));
        EXPECT_TRUE(s.opened.empty());
        EXPECT_TRUE(s.engine.stitcherRequests.empty());
        if (c.foreign) {
            EXPECT_TRUE(s.failed.empty());
            EXPECT_EQ(s.foreign, std::vector<int>{1});
            // The reason goes first, for a caller that shows or prints it.
            ASSERT_EQ(s.errors.size(), 1u);
            EXPECT_TRUE(s.errors[0].contains(QStringLiteral("has no calibration"))) << s.errors[0].toStdString();
        } else {
            EXPECT_TRUE(s.foreign.empty());
            ASSERT_EQ(s.failed.size(), 1u);
            EXPECT_EQ(s.failed[0].first, QString::fromStdString(c.file));
            EXPECT_EQ(s.failed[0].second, 1);
        }
    }
}

// A recording whose name is not UTF-8 opens as the same bytes under a UTF-8
// name do.
TEST_F(SourceReaderTest, ARecordingNamedInAnotherEncodingOpens)
{
    const QByteArray bytes = QByteArray::fromStdString(app_media::latin1NamedVideo());
    Service s;
    ASSERT_TRUE(s.add(fileNameFromLocal8Bit(bytes), 0));
    EXPECT_TRUE(s.failed.empty());
    EXPECT_TRUE(s.foreign.empty());
    ASSERT_EQ(s.opened.size(), 1u);
    EXPECT_EQ(s.opened[0].first.filePathLocal8Bit, bytes.toStdString());
    EXPECT_EQ(s.opened[0].first.cameraMode, 1);
    EXPECT_EQ(s.opened[0].first.frameCount, 12);

    const pRenderJob job = makeRenderJob(RenderConfig(), {}, 3, State::PREVIEW, false, false, false, false);
    s.call([&s, job] { s.service->previewAt(0, job); });
    ASSERT_TRUE(waitFor([&] { return !s.engine.previews.empty(); }));
    EXPECT_EQ(s.engine.previews[0]->frame->frameIndex, 3);
}

int processThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Every source the user drops stays with the service, but only the few used
// last keep their file and decoders open (each costs a 4K recording about
// 100 MB and its decoder threads); the others open again when next read.
TEST_F(SourceReaderTest, OnlyTheSourcesUsedLastKeepTheirDecoders)
{
    constexpr int kSources = 12;
    constexpr int kFirst = SourceReader::kOpenInputs;
    Service s;
    for (int i = 0; i < kFirst; ++i)
        ASSERT_TRUE(s.add(app_media::cameraVideo(30), i));
    s.sync();
    const int threadsBefore = processThreads();
    for (int i = kFirst; i < kSources; ++i)
        ASSERT_TRUE(s.add(app_media::cameraVideo(30), i));
    s.sync();
    ASSERT_EQ(s.opened.size(), size_t(kSources));
    EXPECT_LE(s.service->openInputCount(), SourceReader::kOpenInputs);
    // Past the first few, a source adds its reader's thread, not its decoders'.
    EXPECT_LT(processThreads() - threadsBefore, 2 * (kSources - kFirst));

    // Every source still reads, the ones set aside first among them.
    for (int i = 0; i < kSources; ++i) {
        SCOPED_TRACE(i);
        const size_t before = s.engine.previews.size();
        const pRenderJob job = makeRenderJob(RenderConfig(), {}, 5, State::PREVIEW, false, false, false, false);
        s.call([&s, job, i] { s.service->previewAt(i, job); });
        ASSERT_TRUE(waitFor([&] { return s.engine.previews.size() > before; }));
        EXPECT_EQ(s.engine.previews.back()->frame->sourceIndex, i);
        EXPECT_EQ(s.engine.previews.back()->frame->frameIndex, 5);
        EXPECT_FALSE(s.engine.previews.back()->frame->planes[0].empty());
        s.sync();
        EXPECT_LE(s.service->openInputCount(), SourceReader::kOpenInputs);
    }

    // An export of a source set aside gets its streams.
    OutputInfo output;
    output.outputType = 0;
    s.call([&s, output] { s.service->prepareToStitch(1, pRenderJob(), output); });
    ASSERT_TRUE(waitFor([&] { return !s.outputs.empty(); }));
    EXPECT_TRUE(s.outputs[0].videoStream);
}

// Sources added together are all previewed at once (the window shows each
// as its report comes in): only a few read at a time, and those set aside
// close their decoders again as their read ends, so that the sources added
// cost their readers' threads and no more.
TEST_F(SourceReaderTest, PreviewsOfManySourcesAddedTogetherKeepFewInputsOpen)
{
    constexpr int kSources = 12;
    Service s;
    for (int i = 0; i < kSources; ++i)
        ASSERT_TRUE(s.add(app_media::cameraVideo(30), i));
    s.sync();
    ASSERT_EQ(s.opened.size(), size_t(kSources));
    const int threadsAdded = processThreads();
    // Taken as each preview arrives, while the others are still read.
    int mostOpen = 0;
    QObject::connect(s.service, &SourceReader::previewFrame, &s.window,
                     [&] { mostOpen = std::max(mostOpen, s.service->openInputCount()); });
    s.call([&s] {
        for (int i = 0; i < kSources; ++i) {
            const pRenderJob job = makeRenderJob(RenderConfig(), {}, 5, State::PREVIEW, false, false, false, true);
            s.service->previewAt(i, job);
        }
    });
    ASSERT_TRUE(waitFor([&] { return s.engine.previews.size() == size_t(kSources); }));
    s.sync();
    // The readers are idle once every preview is back.
    ASSERT_TRUE(waitFor([&] { return s.service->openInputCount() <= SourceReader::kOpenInputs; }))
        << s.service->openInputCount() << " inputs open";
    EXPECT_LE(mostOpen, 2 * SourceReader::kOpenInputs) << "the ones read and the ones kept";
    EXPECT_LT(processThreads() - threadsAdded, kSources - SourceReader::kOpenInputs);
    for (const pRenderJob& preview : s.engine.previews)
        EXPECT_FALSE(preview->frame->planes[0].empty());
}

// This process's address space in use, in bytes (0 when unknown).
rlim_t addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').first().toLongLong()) * 1024;
    }
    return 0;
}

// A run of one test of this program in a child process, with the
// environment variable `variable` set to `value`: it alone takes an
// address-space limit.
struct ChildRun {
    bool exited = false;  // else ended by a signal
    int status = -1;
    std::string output;  // standard output and error
    std::string tail() const { return output.substr(output.size() > 3000 ? output.size() - 3000 : 0); }
};

ChildRun runChild(const QString& variable, const QString& value, const QString& test)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {QStringLiteral("--gtest_filter=") + test});
    ChildRun run;
    if (!child.waitForStarted(-1) || !child.waitForFinished(-1))
        return run;
    run.output = child.readAll().toStdString();
    run.exited = child.exitStatus() == QProcess::NormalExit;
    run.status = run.exited ? child.exitCode() : -1;
    return run;
}

// Many 4K recordings under an address-space limit, run in a child process
// of this test, which alone takes the limit: a budget that a few open
// recordings fit in, far from all of them, opens them all. (A budget too
// small for Qt itself is no case: Qt and GLib end the process by design
// when an allocation of theirs fails.)
TEST_F(SourceReaderTest, ManyLargeRecordingsUnderAnAddressSpaceLimit)
{
    constexpr int kRecordings = 40;
    if (qEnvironmentVariableIsSet("ORVICA_ADDRESS_SPACE_CHILD")) {
        // The limit sits a budget above what the process uses now.
        const rlim_t usedBytes = addressSpaceInUse();
        ASSERT_GT(usedBytes, 0u);
        const rlim_t budgetMb = rlim_t(qEnvironmentVariableIntValue("ORVICA_ADDRESS_SPACE_CHILD"));
        const rlim_t limit = usedBytes + budgetMb * 1024 * 1024;
        const rlimit asLimit{limit, limit};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &asLimit), 0);
        Service s;
        for (int i = 0; i < kRecordings; ++i)
            ASSERT_TRUE(s.add(app_media::fourKVideo(), i));
        s.sync();
        std::printf("reported %zu opened %zu\n", s.reports(), s.opened.size());
        return;
    }
    struct Case {
        int budgetMb;
        bool allOpen;
    };
    const Case cases[] = {{1536, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budgetMb);
        const ChildRun run = runChild(QStringLiteral("ORVICA_ADDRESS_SPACE_CHILD"), QString::number(c.budgetMb),
                                      QStringLiteral("SourceReaderTest.ManyLargeRecordingsUnderAnAddressSpaceLimit"));
        ASSERT_TRUE(run.exited) << "the child ended by a signal\n" << run.tail();
        EXPECT_EQ(run.status, 0) << run.tail();
        const std::string all = std::to_string(kRecordings);
        const std::string expected = "reported " + all + (c.allOpen ? " opened " + all : " opened ");
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.tail();
    }
}

// Memory running out in the middle of a source's read (the decoded picture
// of a 3840x1920 frame, 22 MB, cannot be had) fails that read alone: the
// source is reported, the program goes on, and every source reads again
// once there is memory. In a child process, which alone takes the limit:
// the read is held before its seek, the limit set a little above what the
// process uses then, and the read let go.
TEST_F(SourceReaderTest, AReadThatRunsOutOfMemoryFailsForItsSourceAlone)
{
    if (qEnvironmentVariableIsSet("ORVICA_READ_MEMORY_CHILD")) {
        Service s;
        ASSERT_TRUE(s.add(app_media::fourKVideo(), 0));
        ASSERT_TRUE(s.add(app_media::cameraVideo(30), 1));
        ASSERT_EQ(s.opened.size(), 2u);
        const auto previewAt = [&s](int source, int frame) {
            const pRenderJob job = makeRenderJob(RenderConfig(), {}, frame, State::PREVIEW, false, false, false, false);
            s.call([&s, job, source] { s.service->previewAt(source, job); });
        };
        const auto preview = [&](int source, int frame) {
            const size_t before = s.engine.previews.size();
            previewAt(source, frame);
            return waitFor([&] { return s.engine.previews.size() > before; }) &&
                   !s.engine.previews.back()->frame->planes[0].empty();
        };
        // The decoders are warmed, and the picture shown holds the one
        // buffer the reader has for pictures: the next read needs another.
        ASSERT_TRUE(preview(0, 0));
        test_support::GlogCapture log;
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
        {
            LogLineGate gate("reader seek frame 1");
            previewAt(0, 1);
            ASSERT_TRUE(gate.waitReached());
            const rlim_t used = addressSpaceInUse();
            ASSERT_GT(used, 0u);
            const rlimit tight{used + 12 * 1024 * 1024, saved.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
            gate.release();
            ASSERT_TRUE(waitFor([&] { return log.count("source #0 error: ") > 0; }));
        }
        ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
        for (const std::string& line : log.lines()) {
            if (line.find("source #0 error: ") != std::string::npos)
                std::printf("reported: %s\n", line.c_str());
        }
        ASSERT_TRUE(preview(1, 3));
        std::printf("the other source reads\n");
        ASSERT_TRUE(preview(0, 1));
        std::printf("the source reads again at %lld\n",
                    static_cast<long long>(s.engine.previews.back()->frame->frameIndex));
        return;
    }
    const ChildRun run = runChild(QStringLiteral("ORVICA_READ_MEMORY_CHILD"), QStringLiteral("1"),
                                  QStringLiteral("SourceReaderTest.AReadThatRunsOutOfMemoryFailsForItsSourceAlone"));
    ASSERT_TRUE(run.exited) << "the child ended by a signal\n" << run.tail();
    EXPECT_EQ(run.status, 0) << run.tail();
    EXPECT_NE(run.output.find("reported: source #0 error: Not enough memory to read O360_4k.mp4"), std::string::npos)
        << run.tail();
    EXPECT_NE(run.output.find("the other source reads"), std::string::npos) << run.tail();
    EXPECT_NE(run.output.find("the source reads again at 1"), std::string::npos) << run.tail();
}

TEST_F(SourceReaderTest, AnUncalibratedSourceStillReads)
{
    Service s;
    ASSERT_TRUE(s.add(app_media::uncalibratedVideo(), 1));
    EXPECT_TRUE(s.opened.empty());

    // The reader of the uncalibrated source is ready and previews raw frames.
    const pRenderJob job = makeRenderJob(RenderConfig(), {}, 3, State::PREVIEW, false, false, false, false);
    job->config.render_mode = 1;
    s.call([&s, job] { s.service->previewAt(1, job); });
    ASSERT_TRUE(waitFor([&] { return !s.engine.previews.empty(); }));
    EXPECT_EQ(s.engine.previews[0], job);
    EXPECT_EQ(job->config.render_mode, 0);
    EXPECT_EQ(job->frame->frameIndex, 3);
}

// A recording copied into a folder of its own with the given refined.xml
// beside it (none when empty); returns the copy's path.
std::string besideCalibration(const std::string& recording, const std::string& folder, const std::string& refinedXml)
{
    const QString dir = QString::fromStdString(app_media::path("hostile/" + folder));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString copy = dir + "/" + QFileInfo(QString::fromStdString(recording)).fileName();
    EXPECT_TRUE(QFile::copy(QString::fromStdString(recording), copy));
    if (!refinedXml.empty()) {
        QFile file(dir + "/refined.xml");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(refinedXml.data(), qint64(refinedXml.size()));
    }
    return copy.toStdString();
}

// A refined.xml of n lenses, camera 0 with the marker focal length.
std::string refinedXml(size_t n)
{
    std::vector<tarsin::RigCamera> lenses = tarsin::fixtures::defaultCameras(256, 128);
    lenses.resize(n, lenses.back());
    lenses[0].setFocalAndCenter(app_media::kRefinedFx, app_media::kRefinedFx, lenses[0].cx, lenses[0].cy);
    tarsin::Rig rig;
    rig.cameras = lenses;
    rig.count = int32_t(n);
    const std::string path = app_media::path("hostile/refined.xml");
    QDir().mkpath(QString::fromStdString(app_media::path("hostile")));
    EXPECT_TRUE(rig.saveXml(path));
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

// The stitch needs the camera's three lenses. A refined.xml that cannot give
// them is set aside for the recording's own calibration; a source left
// without three lenses fails to open, and the service says why first.
TEST_F(SourceReaderTest, ACalibrationTheStitchCannotUseIsRefusedWithItsLensCount)
{
    std::string nanDistortion = refinedXml(3);
    const size_t d = nanDistortion.find("<D>", nanDistortion.find("<D>") + 1);
    nanDistortion.replace(d, 4, "<D>nan");
    struct Case {
        const char* name;
        std::string recording, refined;
        double fx;           // camera 0 of the rig handed on; 0: the source fails
        const char* reason;  // in the service's error when it fails, in its warning when it opens
    };
    const double ownFx = parsedVideo(app_media::cameraVideo(30)).rig.cameras[0].fx;
    const Case cases[] = {
        {"own calibration", app_media::cameraVideo(30), "", ownFx, nullptr},
        {"refined 3", app_media::cameraVideo(30), refinedXml(3), app_media::kRefinedFx, nullptr},
        {"refined 1", app_media::cameraVideo(30), refinedXml(1), ownFx, "/refined.xml has 1 lens; the stitch needs 3"},
        {"refined 2", app_media::cameraVideo(30), refinedXml(2), ownFx,
         "/refined.xml has 2 lenses; the stitch needs 3"},
        {"refined 4", app_media::cameraVideo(30), refinedXml(4), ownFx,
         "/refined.xml has 4 lenses; the stitch needs 3"},
        {"refined 10", app_media::cameraVideo(30), refinedXml(10), ownFx,
         "/refined.xml has 10 lenses; the stitch needs 3"},
        {"refined NaN", app_media::cameraVideo(30), nanDistortion, ownFx,
         "/refined.xml: camera 1, D: nan is not a finite number"},
        {"uncalibrated, refined 3", app_media::uncalibratedVideo(), refinedXml(3), app_media::kRefinedFx, nullptr},
        {"uncalibrated, refined 1", app_media::uncalibratedVideo(), refinedXml(1), 0,
         "plain.mp4 has no calibration; the calibration "},
        {"uncalibrated, refined 1, one lens", app_media::uncalibratedVideo(), refinedXml(1), 0,
         "/refined.xml has 1 lens; the stitch needs 3"},
        {"uncalibrated, refined 2", app_media::uncalibratedVideo(), refinedXml(2), 0,
         "/refined.xml has 2 lenses; the stitch needs 3"},
        {"uncalibrated, refined 4", app_media::uncalibratedVideo(), refinedXml(4), 0,
         "/refined.xml has 4 lenses; the stitch needs 3"},
        {"uncalibrated, refined 10", app_media::uncalibratedVideo(), refinedXml(10), 0,
         "/refined.xml has 10 lenses; the stitch needs 3"},
        {"uncalibrated, refined NaN", app_media::uncalibratedVideo(), nanDistortion, 0,
         "/refined.xml: camera 1, D: nan is not a finite number"},
        {"own two lenses", app_media::twoLensVideo(), "", 0, "O360_twolens.mp4 has 2 lenses; the stitch needs 3"},
        {"own two lenses, refined 4", app_media::twoLensVideo(), refinedXml(4), 0, "has 4 lenses"},
        {"own two lenses, refined 3", app_media::twoLensVideo(), refinedXml(3), app_media::kRefinedFx, nullptr},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = besideCalibration(c.recording, std::to_string(folder++), c.refined);
        Service s;
        ASSERT_TRUE(s.add(file, 0));
        if (c.fx == 0) {
            // Without the camera's tag the file is foreign, else it fails.
            EXPECT_EQ(s.failed.size() + s.foreign.size(), 1u);
            EXPECT_EQ(s.foreign.size(), c.recording == app_media::uncalibratedVideo() ? 1u : 0u);
            EXPECT_TRUE(s.engine.stitcherRequests.empty());
            ASSERT_EQ(s.errors.size(), 1u);
            EXPECT_TRUE(s.errors[0].contains(QString::fromUtf8(c.reason))) << s.errors[0].toStdString();
            continue;
        }
        EXPECT_TRUE(s.failed.empty());
        EXPECT_TRUE(s.errors.empty());
        // A calibration placed beside the recording and not used is told,
        // before the source is reported open.
        if (c.reason) {
            ASSERT_EQ(s.warnings.size(), 1u);
            EXPECT_EQ(s.warnings[0].second, 0);
            EXPECT_TRUE(s.warnings[0].first.contains(QString::fromUtf8(c.reason))) << s.warnings[0].first.toStdString();
            EXPECT_TRUE(s.warnings[0].first.contains(QStringLiteral("own calibration is used")))
                << s.warnings[0].first.toStdString();
        } else {
            EXPECT_TRUE(s.warnings.empty());
        }
        ASSERT_EQ(s.engine.stitcherRequests.size(), 1u);
        const tarsin::Rig& rig = s.engine.stitcherRequests[0].first.rig;
        ASSERT_EQ(rig.cameras.size(), 3u);
        EXPECT_DOUBLE_EQ(rig.cameras[0].fx, c.fx);
    }
}

// Preview, export and continuous preview of the split recording, routed by
// the service's work mode to the stand-in engine.
TEST_F(SourceReaderTest, RoutesFramesByWorkMode)
{
    Service s;
    const QStringList files = {QString::fromStdString(app_media::splitFirst()),
                               QString::fromStdString(app_media::splitSecond())};
    s.call([&s, files] { s.service->sourceFileAdded(files, 0, true); });
    ASSERT_TRUE(waitFor([&] { return !s.opened.empty() || !s.failed.empty(); }));
    ASSERT_EQ(s.opened.size(), 1u);
    EXPECT_EQ(s.opened[0].first.frameCount, 150);

    // A stitch job before the export is prepared is ignored.
    test_support::GlogCapture log;
    RenderConfig range;
    range.start_frame = 90;
    range.end_frame = 120;
    const pRenderJob early = makeRenderJob(range, {}, 90, State::STITCHING, false, false, false, false);
    s.call([&s, early] { s.service->startStitching(0, early); });
    s.sync();
    EXPECT_EQ(s.service->workMode(), State::PREVIEW);
    EXPECT_EQ(log.count("state = PREVIEW, stitch job ignored"), 1);

    // Preview of one frame.
    const pRenderJob preview = makeRenderJob(RenderConfig(), {}, 120, State::PREVIEW, false, false, false, false);
    s.call([&s, preview] { s.service->previewAt(0, preview); });
    ASSERT_TRUE(waitFor([&] { return s.engine.previews.size() == 1; }));
    EXPECT_GE(s.engine.previews[0]->frame->frameIndex, 120);

    // Export: prepare (the output gets the source's streams), then stream.
    OutputInfo output;
    output.outputType = 0;
    s.call([&s, output] { s.service->prepareToStitch(0, pRenderJob(), output); });
    ASSERT_TRUE(waitFor([&] { return !s.outputs.empty(); }));
    EXPECT_TRUE(s.outputs[0].videoStream);
    EXPECT_TRUE(s.outputs[0].audioStream);
    EXPECT_EQ(s.service->workMode(), State::PREPARE_TO_STITCH);

    // Previews asked for meanwhile are dropped.
    s.call([&s] {
        s.service->previewAt(0, makeRenderJob(RenderConfig(), {}, 5, State::PREVIEW, false, false, false, false));
    });
    s.sync();
    EXPECT_EQ(log.count("state = PREPARE_TO_STITCH, preview job ignored"), 1);
    const pRenderJob exportJob = makeRenderJob(range, {}, 90, State::STITCHING, false, false, false, false);
    s.call([&s, exportJob] { s.service->startStitching(0, exportJob); });
    ASSERT_TRUE(waitFor([&] { return !s.engine.exports.empty() && !s.engine.exports.back()->frame; }));
    ASSERT_TRUE(waitFor([&] { return !s.stitchingStopped.empty(); }));
    s.sync();
    QCoreApplication::processEvents();  // what the service sent meanwhile
    EXPECT_EQ(s.stitchingStopped.size(), 1u);
    EXPECT_EQ(s.stitchingStopped[0], ServiceName::SOURCE_READER);
    EXPECT_EQ(s.service->workMode(), State::PREVIEW);
    std::vector<int> frames;
    for (const pRenderJob& job : s.engine.exports) {
        if (isVideo(job))
            frames.push_back(job->absoluteIndex());
    }
    ASSERT_EQ(frames.size(), 31u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(frames[size_t(i)], 90 + i);
    EXPECT_EQ(s.engine.exports.back(), exportJob);  // the end marker is the request itself
    EXPECT_EQ(s.engine.previews.size(), 1u);

    // Continuous preview of frames 10 to 20, ended by the reader.
    const pRenderJob play =
        makeRenderJobWithRange(RenderConfig(), {}, 10, 20, State::PREVIEW_CONTINUE, false, false, false, false);
    s.call([&s, play] { s.service->startContinuousPreview(0, play); });
    ASSERT_TRUE(waitFor([&] { return s.previewStopped.size() == 1; }));
    s.sync();
    ASSERT_TRUE(waitFor([&] { return !s.engine.previews.back()->frame; }));
    int played = 0;
    for (const pRenderJob& job : s.engine.previews)
        played += isVideo(job) && job->work_mode == State::PREVIEW_CONTINUE;
    EXPECT_EQ(played, 11);

    // New settings for the job being played: the output height follows the
    // lens width and the aspect ratio (3840 / 2 at 16:9 is 1080 rows).
    RenderConfig changed;
    changed.camera_width = 3840;
    changed.aspect_ratio = 1.7777778f;
    changed.vr_view = true;
    s.call([&s, changed] { s.service->changeContinuousPreviewSettings(0, changed); });
    s.sync();
    EXPECT_TRUE(play->config.vr_view);
    EXPECT_EQ(play->config.output_height, 1080);

    // Cancelling when nothing runs still reports.
    s.call([&s] { s.service->cancelStitching(); });
    ASSERT_TRUE(waitFor([&] { return s.stitchingStopped.size() == 2; }));
}

// An export asked for while the source's reader still serves a preview and
// has another one queued: the queued preview is stale, the export's read is
// not. Whatever the output type, the read runs and the export ends.
TEST_F(SourceReaderTest, AnExportIsNotDroppedForAPreviewQueuedBeforeIt)
{
    struct Case {
        const char* name;
        int outputType;
    };
    const Case cases[] = {{"video", 0}, {"photo", 1}, {"EXR", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Service s;
        ASSERT_TRUE(s.add(app_media::cameraVideo(30), 0));
        ASSERT_EQ(s.opened.size(), 1u);
        test_support::GlogCapture log;
        // The reader is held in its read of frame 7 while the window asks
        // for frame 9 and then for the export. Preparing the export waits
        // for the held read to stop, so the gate opens before the sync.
        LogLineGate gate("reader seek frame 7");
        const auto preview = [](int frame) {
            return makeRenderJob(RenderConfig(), {}, frame, State::PREVIEW, false, false, false, false);
        };
        s.call([&s, job = preview(7)] { s.service->previewAt(0, job); });
        ASSERT_TRUE(gate.waitReached());
        s.call([&s, job = preview(9)] { s.service->previewAt(0, job); });
        OutputInfo output;
        output.outputType = c.outputType;
        s.call([&s, output] { s.service->prepareToStitch(0, pRenderJob(), output); });
        RenderConfig range;
        range.start_frame = 2;
        range.end_frame = 5;
        const pRenderJob exportJob = makeRenderJob(range, {}, 2, State::STITCHING, false, false, false, false);
        s.call([&s, exportJob] { s.service->startStitching(0, exportJob); });
        gate.release();
        s.sync();
        QCoreApplication::processEvents();  // what the service sent meanwhile
        ASSERT_EQ(s.outputs.size(), 1u);
        ASSERT_TRUE(s.errors.empty());

        // A dropped export never ends: the limit only guards that hang.
        ASSERT_TRUE(waitFor([&] { return !s.stitchingStopped.empty(); }, 60000));
        ASSERT_TRUE(waitFor([&] { return !s.engine.exports.empty() && s.engine.exports.back() == exportJob; }));
        std::vector<int> frames;
        for (const pRenderJob& job : s.engine.exports) {
            if (isVideo(job) && job->work_mode == State::STITCHING)
                frames.push_back(job->absoluteIndex());
        }
        EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5}));
        EXPECT_EQ(log.count("ignore 1 jobs"), 0);
        EXPECT_EQ(s.service->workMode(), State::PREVIEW);
    }
}

// The two continuous reads the window starts.
enum class ReadKind { Export, Playback };

// Starts a read of frames 2 to 5 of `source` as the window does (an export
// is prepared first); returns its request.
pRenderJob startRead(Service& s, int source, ReadKind kind)
{
    RenderConfig range;
    range.start_frame = 2;
    range.end_frame = 5;
    if (kind == ReadKind::Playback) {
        const pRenderJob job =
            makeRenderJobWithRange(range, {}, 2, 5, State::PREVIEW_CONTINUE, false, false, false, false);
        s.call([&s, source, job] { s.service->startContinuousPreview(source, job); });
        return job;
    }
    OutputInfo output;
    output.outputType = 0;
    s.call([&s, source, output] { s.service->prepareToStitch(source, pRenderJob(), output); });
    const pRenderJob job = makeRenderJob(range, {}, 2, State::STITCHING, false, false, false, false);
    s.call([&s, source, job] { s.service->startStitching(source, job); });
    return job;
}

void cancelRead(Service& s, ReadKind kind)
{
    if (kind == ReadKind::Export)
        s.call([&s] { s.service->cancelStitching(); });
    else
        s.call([&s] { s.service->cancelContinuousPreview(); });
}

struct CancelRace {
    const char* name;
    ReadKind cancelled, next;
};

void PrintTo(const CancelRace& race, std::ostream* out)
{
    *out << race.name;
}

class SourceReaderCancelRaceTest : public SourceReaderTest, public testing::WithParamInterface<CancelRace> {};

INSTANTIATE_TEST_SUITE_P(Reads, SourceReaderCancelRaceTest,
                         testing::Values(CancelRace{"ExportThenExport", ReadKind::Export, ReadKind::Export},
                                         CancelRace{"PlaybackThenPlayback", ReadKind::Playback, ReadKind::Playback},
                                         CancelRace{"ExportThenPlayback", ReadKind::Export, ReadKind::Playback}),
                         [](const testing::TestParamInfo<CancelRace>& info) { return info.param.name; });

// A read cancelled while it waits for a read slot (the previews of other
// sources hold them all), and the next read started at once on another
// source: the cancelled read never runs, and nothing of it, nor the previews
// that held the slots, reaches the read under way, which ends whole with
// its own end. The reads are held at log lines, so the order is the same
// whatever the machine's speed.
TEST_P(SourceReaderCancelRaceTest, TheNextReadEndsWholeWhateverTheCancelledOneDoes)
{
    const CancelRace& race = GetParam();
    constexpr int kHolders = SourceReader::kOpenInputs;
    constexpr int kCancelledSource = kHolders;
    constexpr int kNextSource = kHolders + 1;
    Service s;
    for (int i = 0; i <= kNextSource; ++i)
        ASSERT_TRUE(s.add(app_media::cameraVideo(30), i));
    s.sync();
    test_support::GlogCapture log;

    // A preview of each other source holds a read slot at its seek (frames
    // 6 to 9 of the 12); the next read is held once its frames are read,
    // before its end.
    constexpr int kFirstHeldFrame = 6;
    std::vector<std::string> lines;
    for (int i = 0; i < kHolders; ++i)
        lines.push_back("reader seek frame " + std::to_string(kFirstHeldFrame + i));
    lines.push_back("stitching finished");
    LogLineGates gates(lines);
    LogLineGate& nextEnds = gates[kHolders];
    for (int i = 0; i < kHolders; ++i) {
        const pRenderJob job =
            makeRenderJob(RenderConfig(), {}, kFirstHeldFrame + i, State::PREVIEW, false, false, false, false);
        s.call([&s, job, i] { s.service->previewAt(i, job); });
        ASSERT_TRUE(gates[size_t(i)].waitReached());
    }
    startRead(s, kCancelledSource, race.cancelled);
    cancelRead(s, race.cancelled);
    const pRenderJob next = startRead(s, kNextSource, race.next);
    s.sync();
    for (int i = 0; i < kHolders; ++i)
        gates[size_t(i)].release();
    ASSERT_TRUE(nextEnds.waitReached());

    // Everything else has settled before the next read ends: the cancelled
    // read (taken back, or run late to its stop) and the held previews.
    std::vector<pRenderJob>& channel = race.next == ReadKind::Export ? s.engine.exports : s.engine.previews;
    const auto heldPreviewsSeen = [&] {
        int seen = log.count("frame of another read ignored");
        for (const std::vector<pRenderJob>* jobs : {&s.engine.exports, &s.engine.previews}) {
            for (const pRenderJob& job : *jobs)
                seen += job->frame && job->frame->sourceIndex < kHolders;
        }
        return seen;
    };
    ASSERT_TRUE(waitFor([&] { return log.count("taken back") > 0 || log.count("reader stopped") > 0; }));
    ASSERT_TRUE(waitFor([&] { return heldPreviewsSeen() >= kHolders; }));
    const int stopsSeen = log.count("reader stopped");
    nextEnds.release();

    // The next read's stop reaches the service, which ends the read with it.
    ASSERT_TRUE(waitFor([&] { return log.count("reader stopped") > stopsSeen; }));
    s.sync();
    QCoreApplication::processEvents();  // what the service sent meanwhile
    ASSERT_FALSE(channel.empty());
    EXPECT_EQ(channel.back(), next) << "the end marker is the next read's request";
    std::vector<int> frames;
    for (const pRenderJob& job : channel) {
        EXPECT_EQ(job->request_order, next->request_order) << "a job of another read";
        if (isVideo(job))
            frames.push_back(job->absoluteIndex());
    }
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(std::count_if(channel.begin(), channel.end(), [](const pRenderJob& job) { return !job->frame; }), 1);
    // One stop for the cancel, one for the next read's end.
    EXPECT_EQ(s.stitchingStopped.size(),
              size_t(race.cancelled == ReadKind::Export) + size_t(race.next == ReadKind::Export));
    EXPECT_EQ(s.previewStopped.size(),
              size_t(race.cancelled == ReadKind::Playback) + size_t(race.next == ReadKind::Playback));
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.service->workMode(), State::PREVIEW);
}

// An export prepared while its source's reader still reads a preview: the
// reading thread opens and closes the file's input as it reads, so the
// export's stream descriptions are taken from that input only once the
// read has stopped (both opening it at once ended the program).
TEST_F(SourceReaderTest, AnExportIsPreparedOnceItsSourcesReadHasStopped)
{
    Service s;
    ASSERT_TRUE(s.add(app_media::cameraVideo(30), 0));
    test_support::GlogCapture log;
    LogLineGate previewRead("reader seek frame 7");
    const pRenderJob preview = makeRenderJob(RenderConfig(), {}, 7, State::PREVIEW, false, false, false, false);
    s.call([&s, preview] { s.service->previewAt(0, preview); });
    ASSERT_TRUE(previewRead.waitReached());
    OutputInfo output;
    output.outputType = 0;
    s.call([&s, output] { s.service->prepareToStitch(0, pRenderJob(), output); });
    // The service waits for the held read; it may go on once it is let go.
    ASSERT_TRUE(waitFor([&] { return log.count("wait for reader to stop") > 0; }));
    EXPECT_TRUE(s.outputs.empty());
    previewRead.release();
    ASSERT_TRUE(waitFor([&] { return !s.outputs.empty(); }));
    EXPECT_TRUE(s.outputs[0].videoStream);
    EXPECT_EQ(s.service->workMode(), State::PREPARE_TO_STITCH);
}

// An error of another source's read (a preview, or a cancelled read ending
// late) is not the export's: only the exported source's fails it.
TEST_F(SourceReaderTest, OnlyTheExportedSourcesErrorFailsTheExport)
{
    Service s;
    ASSERT_TRUE(s.add(app_media::cameraVideo(30), 0));
    ASSERT_TRUE(s.add(app_media::cameraVideo(30), 1));
    // Held at its end: the export is under way while the errors come.
    LogLineGate exportEnds("stitching finished");
    startRead(s, 0, ReadKind::Export);
    ASSERT_TRUE(exportEnds.waitReached());
    s.call([&s] { s.service->readerError(1, QStringLiteral("Cannot read other.mp4")); });
    s.call([&s] { s.service->readerError(0, QStringLiteral("Cannot read exported.mp4")); });
    s.sync();
    ASSERT_TRUE(waitFor([&] { return !s.errors.empty(); }));
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].toStdString(), "Cannot read exported.mp4");
}

TEST_F(SourceReaderTest, RefusedExportsAndStrayFrames)
{
    Service s;
    ASSERT_TRUE(s.add(app_media::photo(), 0, false));
    ASSERT_EQ(s.opened.size(), 1u);
    EXPECT_EQ(s.opened[0].first.mediaType, 1);
    EXPECT_NEAR(s.engine.stitcherRequests[0].first.fps, 29.97, 1e-3);

    OutputInfo video;
    video.outputType = 0;
    s.call([&s, video] { s.service->prepareToStitch(0, pRenderJob(), video); });
    ASSERT_TRUE(waitFor([&] { return !s.errors.empty(); }));
    EXPECT_EQ(s.errors[0], QStringLiteral("Source has no video stream."));
    EXPECT_EQ(s.service->workMode(), State::PREVIEW);

    // An image output needs no streams.
    OutputInfo image;
    image.outputType = 1;
    s.call([&s, image] { s.service->prepareToStitch(0, pRenderJob(), image); });
    ASSERT_TRUE(waitFor([&] { return !s.outputs.empty(); }));
    EXPECT_FALSE(s.outputs[0].videoStream);
    EXPECT_EQ(s.service->workMode(), State::PREPARE_TO_STITCH);

    // A frame naming a source without reader is dropped.
    auto frame = tarsin::ffmpeg::AVData::create();
    frame->sourceIndex = 5;
    const pRenderJob stray =
        makeFrameJob(makeRenderJob(RenderConfig(), {}, 0, State::PREVIEW, false, false, false, false), frame);
    s.call([&s] { s.service->cancelStitching(); });
    test_support::GlogCapture log;
    s.call([&s, stray] { s.service->readerFrameReady(stray); });
    s.sync();
    EXPECT_TRUE(s.engine.previews.empty());
    EXPECT_EQ(log.count("source idx error (5 >= 1)"), 1);
}

}  // namespace
