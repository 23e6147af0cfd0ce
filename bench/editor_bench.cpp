// The editor window on a 3840x1920 360° recording (run under X: xvfb-run
// bin/editor_bench).
//
// BM_SeekPreview: from the release of the seek bar's play handle to the
// stitched preview of that frame on screen, split into what the window adds
// (from the release to the job's dispatch, and from the finished picture to
// the view's paint), the read of the frame, and the render engine's own time
// for it (from the frame leaving the reader to the render worker handing it
// back). The window's share is meant to stay within one frame interval.
//
// BM_ExportWindowVsTool: an export started from the window (RENDER, RENDER
// SELECTED) beside orvica_export of the same source and settings, in frames
// per second; ratio = window / tool, meant to be at least 0.95.
//
// BM_BatchExportVsTool: RENDER ALL of three 10-second 3840x1920 recordings
// beside three orvica_export runs of the same sources and settings, in
// frames per second; ratio = window / tool, meant to be at least 0.95.
//
// BM_ManySources/N: N 3840x1920 recordings opened at once, as a drop of N
// files opens them (OrvicaStudio::openSourceFiles), until every source is
// settled and the last one's first frame is shown. Reports the peak resident
// memory (VmHWM, reset at the start) and the threads, at most while the
// recordings are added (sampled every 10 ms) and once adding ends, beside
// the open inputs then; N = 1 is the window's own share. Run one N per
// process for a clean peak, e.g. --benchmark_filter=BM_ManySources/100/.
//
// Both sides are timed as their user waits: the window from the click to its
// completion dialog (each file's preparation included), the tool from its
// start to its exit. Each iteration is one window run then the tool's, so the
// pairs interleave; the ratio's median, minimum and maximum are reported.
//
// ORVICA_EDITOR_BENCH_FRAMES sets the recording's length (default 30);
// ORVICA_EDITOR_BENCH_BATCH_SECONDS the batch recordings' (default 10);
// ORVICA_EDITOR_BENCH_SOURCES a folder whose first N .mp4 files (by name)
// BM_ManySources opens (default: N recordings of 10 frames made here).

#include "app/RenderWorker.h"
#include "base/allocator_arenas.h"
#include "app/SourceReader.h"
#include "editor/OrvicaStudio.h"
#include "tests/editor/WindowProcess.h"
#include "views/RenderEngine.h"
#include "widgets/FileIcon.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutex>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDir = std::string(ORVICA_BINARY_DIR) + "/bench/editor_bench";

int frames()
{
    const char* text = std::getenv("ORVICA_EDITOR_BENCH_FRAMES");
    return text ? std::max(10, std::atoi(text)) : 30;
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

// A 360° recording of `n` frames at 30 fps (lens 1 upside down, as the
// camera stores it), made once per build tree; `tag` tells apart recordings
// of one length.
std::string recording(int n = frames(), const std::string& tag = "bench")
{
    const std::string path = kDir + "/O360_" + tag + "_" + std::to_string(n) + ".mp4";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(kDir);
        const std::string printed = run(std::string(ORVICA_MAKE_RECORDING) + " video \"" + path +
                                        "\" --size 3840x1920 --duration " + std::to_string(n / 30.0));
        // Without it the window would wait behind its "cannot open" prompt.
        if (!std::filesystem::exists(path)) {
            std::fprintf(stderr, "orvica_make_recording made no recording:\n%s", printed.c_str());
            std::exit(1);
        }
    }
    return path;
}

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Seconds orvica_export runs to export `source` (with the settings of a new
// 360° source in the window); 0 when it wrote nothing.
double toolExportSeconds(const std::string& source)
{
    const std::string out = kDir + "/tool.mp4";
    std::filesystem::remove(out);
    const Clock::time_point started = Clock::now();
    run(std::string(ORVICA_EXPORT_TOOL) + " --stabilization 2 \"" + source + "\" \"" + out + "\"");
    const double seconds = ms(started, Clock::now()) / 1000.0;
    std::error_code error;
    return std::filesystem::file_size(out, error) > 0 && !error ? seconds : 0;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

QPoint handleAt(QxtSpanSlider* s, int value)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// The window with the recordings opened and the last one's first frame
// shown; none (and the benchmark skipped with the reason) when it never was.
std::unique_ptr<OrvicaStudio> openWindow(benchmark::State& state, const std::vector<std::string>& sources)
{
    auto window = std::make_unique<OrvicaStudio>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        state.SkipWithError("the window was never shown");
        return nullptr;
    }
    QStringList files;
    for (const std::string& source : sources)
        files << QString::fromStdString(source);
    window->openSourceFiles(files);
    const bool opened = QTest::qWaitFor(
        [&] {
            const pRenderJob job = window->renderEngine()->currentJob();
            return !window->addingSources() && job && job->frame && window->renderEngine()->worker() &&
                   window->renderEngine()->worker()->queuedJobs() == 0 &&
                   !window->renderEngine()->worker()->currentJob();
        },
        600000);
    if (!opened) {
        state.SkipWithError("the recordings never opened");
        return nullptr;
    }
    return window;
}

// Times of one preview job, on the steady clock's ticks; 0 until reached.
struct JobTimes {
    std::atomic<int64_t> dispatched{0}, read{0}, rendered{0};
};

void BM_SeekPreview(benchmark::State& state)
{
    const auto window = openWindow(state, {recording()});
    if (!window)
        return;
    RenderEngine* engine = window->renderEngine();
    QxtSpanSlider* seekBar = window->form().slider_SeekBar;
    const int n = window->sources().sources.at(0).frameCount;

    // Jobs are followed by identity: a preview job is the one object that
    // travels window -> reader -> engine -> worker -> view.
    std::map<const RenderJob*, std::shared_ptr<JobTimes>> jobs;
    QMutex jobsMutex;
    const auto times = [&](const pRenderJob& job) {
        QMutexLocker lock(&jobsMutex);
        const auto found = jobs.find(job.data());
        return found == jobs.end() ? std::shared_ptr<JobTimes>() : found->second;
    };
    const auto now = [] { return Clock::now().time_since_epoch().count(); };
    QObject::connect(window.get(), &OrvicaStudio::previewAt, [&](int, pRenderJob job) {
        auto t = std::make_shared<JobTimes>();
        t->dispatched = now();
        QMutexLocker lock(&jobsMutex);
        jobs[job.data()] = t;
    });
    QObject::connect(
        window->sourceReader(), &SourceReader::previewFrame, window->sourceReader(),
        [&](pRenderJob job) {
            if (const auto t = times(job))
                t->read = now();
        },
        Qt::DirectConnection);
    QObject::connect(
        engine->worker(), &RenderWorker::workerJobRendered, engine->worker(),
        [&](pRenderJob job, QSize) {
            if (const auto t = times(job))
                t->rendered = now();
        },
        Qt::DirectConnection);
    int target = -1;
    std::shared_ptr<JobTimes> shownTimes;
    Clock::time_point painted;
    QObject::connect(engine, &QOpenGLWidget::frameSwapped, [&] {
        const pRenderJob job = engine->currentJob();
        if (!shownTimes && job && job->frame && job->absoluteIndex() == target)
            if (const auto t = times(job); t && t->rendered != 0) {
                painted = Clock::now();
                shownTimes = t;
            }
    });

    const auto at = [](int64_t ticks) { return Clock::time_point(Clock::duration(ticks)); };
    std::vector<double> total, read, own, windowShare;
    int step = 0;
    for (auto _ : state) {
        // Far apart frames, so that none is served from the frame cache.
        const int value = seekBar->maximum() * ((step++ * 7) % 10 + 1) / 11;
        {
            QMutexLocker lock(&jobsMutex);
            jobs.clear();
        }
        shownTimes.reset();
        send(seekBar, QEvent::MouseButtonPress, handleAt(seekBar, seekBar->middleValue()), Qt::LeftButton,
             Qt::LeftButton);
        send(seekBar, QEvent::MouseMove, handleAt(seekBar, value), Qt::NoButton, Qt::LeftButton);
        target = static_cast<int>((n - 1) * (seekBar->middleValue() / float(seekBar->maximum())));
        const Clock::time_point released = Clock::now();
        send(seekBar, QEvent::MouseButtonRelease, handleAt(seekBar, value), Qt::LeftButton, Qt::NoButton);
        if (!QTest::qWaitFor([&] { return shownTimes != nullptr; }, 600000)) {
            state.SkipWithError("the preview never showed the frame");
            return;
        }
        // The picture may come from the job the drag asked for just before
        // the release: only what runs after the release counts as waiting.
        const Clock::time_point start = std::max(released, at(shownTimes->dispatched));
        const Clock::time_point readDone = std::max(released, at(shownTimes->read));
        const Clock::time_point renderDone = at(shownTimes->rendered);
        total.push_back(ms(released, painted));
        read.push_back(ms(start, readDone));
        own.push_back(ms(readDone, renderDone));
        windowShare.push_back(ms(released, start) + ms(renderDone, painted));
        state.SetIterationTime(total.back() / 1000.0);
    }
    const double fps = window->sources().sources.at(0).fps;
    state.counters["latency_median_ms"] = percentile(total, 0.5);
    state.counters["latency_p95_ms"] = percentile(total, 0.95);
    state.counters["engine_median_ms"] = percentile(own, 0.5);
    state.counters["engine_p95_ms"] = percentile(own, 0.95);
    state.counters["read_median_ms"] = percentile(read, 0.5);
    state.counters["window_median_ms"] = percentile(windowShare, 0.5);
    state.counters["window_p95_ms"] = percentile(windowShare, 0.95);
    state.counters["frame_interval_ms"] = 1000.0 / fps;
}

// Seconds of an export the window runs when `trigger` is clicked: from the
// click to the completion dialog whose `ok` button is then pressed; 0 when it
// did not complete.
double timedWindowExport(OrvicaStudio& window, QPushButton* trigger, QPushButton* ok)
{
    Clock::time_point ended;
    bool done = false;
    class OkWatcher : public QObject {
    public:
        std::function<void()> onShown;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                QTimer::singleShot(0, this, onShown);
            return false;
        }
    } watcher;
    watcher.onShown = [&] {
        if (!done) {
            ended = Clock::now();
            done = true;
            ok->click();
        }
    };
    ok->installEventFilter(&watcher);
    const Clock::time_point started = Clock::now();
    trigger->click();
    const bool finished = QTest::qWaitFor([&] { return done && window.workMode() == State::PREVIEW; }, 3600000);
    ok->removeEventFilter(&watcher);
    return finished ? ms(started, ended) / 1000.0 : 0;
}

// Seconds of an export of the selected row from the window.
double exportFromWindow(OrvicaStudio& window)
{
    return timedWindowExport(window, window.form().pushButton_RenderSelected,
                             window.progressDialog()->findChild<QPushButton*>(QStringLiteral("pushButton_OK")));
}

void BM_ExportWindowVsTool(benchmark::State& state)
{
    const std::string source = recording();
    const auto window = openWindow(state, {source});
    if (!window)
        return;
    window->form().pushButton_Render->click();
    const int n = window->sources().sources.at(0).frameCount;
    std::vector<double> ratios;
    double windowFps = 0, toolFps = 0;
    for (auto _ : state) {
        const double seconds = exportFromWindow(*window);
        windowFps = seconds > 0 ? n / seconds : 0;
        const double toolSeconds = toolExportSeconds(source);
        toolFps = toolSeconds > 0 ? n / toolSeconds : 0;
        ratios.push_back(toolFps > 0 ? windowFps / toolFps : 0);
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(std::filesystem::path(source).parent_path() / "TSOutput");
    state.counters["window_fps"] = windowFps;
    state.counters["tool_fps"] = toolFps;
    state.counters["ratio_median"] = percentile(ratios, 0.5);
    state.counters["ratio_min"] = percentile(ratios, 0.0);
    state.counters["ratio_max"] = percentile(ratios, 1.0);
}

// Seconds of RENDER ALL of the whole queue; 0 when it did not complete.
double batchFromWindow(OrvicaStudio& window)
{
    return timedWindowExport(window, window.form().pushButton_RenderAll,
                             window.batchProgressDialog()->findChild<QPushButton*>(QStringLiteral("pushButton_OK")));
}

void BM_BatchExportVsTool(benchmark::State& state)
{
    const char* text = std::getenv("ORVICA_EDITOR_BENCH_BATCH_SECONDS");
    const int n = 30 * (text ? std::max(1, std::atoi(text)) : 10);
    const std::vector<std::string> sources = {recording(n, "batch1"), recording(n, "batch2"), recording(n, "batch3")};
    const auto window = openWindow(state, sources);
    if (!window)
        return;
    // Every tile selected (Ctrl+A), queued, and the render page opened.
    QTest::keyClick(window->sources().items.at(0).icon, Qt::Key_A, Qt::ControlModifier);
    window->form().pushButton_Render->click();
    if (window->renderList().count != 3) {
        state.SkipWithError("the queue did not take the three recordings");
        return;
    }
    std::vector<double> ratios;
    double windowFps = 0, toolFps = 0;
    for (auto _ : state) {
        const double seconds = batchFromWindow(*window);
        if (seconds <= 0) {
            state.SkipWithError("the batch did not complete");
            return;
        }
        windowFps = 3 * n / seconds;
        double toolSeconds = 0;
        for (const std::string& source : sources) {
            const double seconds = toolExportSeconds(source);
            toolSeconds += seconds > 0 ? seconds : 1e9;
        }
        toolFps = 3 * n / toolSeconds;
        ratios.push_back(windowFps / toolFps);
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(std::filesystem::path(sources.front()).parent_path() / "TSOutput");
    state.counters["window_fps"] = windowFps;
    state.counters["tool_fps"] = toolFps;
    state.counters["ratio_median"] = percentile(ratios, 0.5);
    state.counters["ratio_min"] = percentile(ratios, 0.0);
    state.counters["ratio_max"] = percentile(ratios, 1.0);
}

// A field of /proc/self/status ("VmHWM", "Threads"), in its own unit (kB
// for sizes); -1 when missing.
long long procStatus(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

std::vector<std::string> manySources(int n)
{
    std::vector<std::string> sources;
    if (const char* folder = std::getenv("ORVICA_EDITOR_BENCH_SOURCES")) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".mp4")
                sources.push_back(entry.path().string());
        }
        std::sort(sources.begin(), sources.end());
        sources.resize(std::min(sources.size(), size_t(n)));
        return sources;
    }
    for (int i = 0; i < n; ++i)
        sources.push_back(recording(10, "many" + std::to_string(i)));
    return sources;
}

void BM_ManySources(benchmark::State& state)
{
    const std::vector<std::string> sources = manySources(int(state.range(0)));
    if (sources.size() < size_t(state.range(0))) {
        state.SkipWithError("too few recordings in ORVICA_EDITOR_BENCH_SOURCES");
        return;
    }
    for (auto _ : state) {
        // Writing 5 resets the peak resident memory to what is resident now.
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
        refs.close();
        const long long threadsBefore = procStatus("Threads");
        long long threadsPeak = threadsBefore;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { threadsPeak = std::max(threadsPeak, procStatus("Threads")); });
        sampler.start(10);
        const Clock::time_point started = Clock::now();
        const auto window = openWindow(state, sources);
        if (!window)
            return;
        state.SetIterationTime(ms(started, Clock::now()) / 1000.0);
        sampler.stop();
        const long long threadsAfter = procStatus("Threads");
        threadsPeak = std::max(threadsPeak, threadsAfter);
        state.counters["peak_rss_mb"] = double(procStatus("VmHWM")) / 1024.0;
        state.counters["rss_after_mb"] = double(procStatus("VmRSS")) / 1024.0;
        state.counters["threads_before"] = double(threadsBefore);
        state.counters["threads_peak"] = double(threadsPeak);
        state.counters["threads_after"] = double(threadsAfter);
        state.counters["open_inputs"] = window->sourceReader()->openInputCount();
        state.counters["sources_opened"] = window->sources().count;
    }
}

BENCHMARK(BM_SeekPreview)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
BENCHMARK(BM_ExportWindowVsTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_BatchExportVsTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ManySources)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Arg(80)
    ->Arg(100);

}  // namespace

int main(int argc, char** argv)
{
    // As the editor's own main: the memory figures are the program's.
    limitAllocatorArenas();
    benchmark::Initialize(&argc, argv);
    QTemporaryDir home;
    prepareWindowProcess(home);
    QApplication app(argc, argv);
    nameWindowProcess();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
