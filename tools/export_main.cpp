// orvica_export: exports a camera recording the way the editor does, without
// a window: the source reader opens it (with the refined.xml beside it), the
// render service stitches every frame on its worker thread (a GL context of
// its own on an offscreen surface; no widget) and the frames go to the writer
// service, which takes a free output name, copies the source's audio and
// gives the finished video its spherical metadata, as in an export from the
// editor. The settings are those the editor gives a newly opened source.
// `orvica_export --help` lists the options.

#include "app/AppMetaTypes.h"
#include "app/PipelineWiring.h"
#include "app/RenderService.h"
#include "app/SourceReader.h"
#include "app/WriterService.h"
#include "app/WriterWorker.h"
#include "base/PerFrameLog.h"
#include "media/FFmpegWriter.h"
#include "platform/PrivateXServer.h"
#include "qtbreakpad/RunLogFile.h"
#include "qtbreakpad/feedback_utils.h"
#include "tools/ThreadProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: orvica_export [options] INPUT OUTPUT\n"
    "\n"
    "Stitches a camera recording (video or photo) into OUTPUT: a video of the chosen\n"
    "frames (.mp4; .mov with --codec prores), or with --frame N and an OUTPUT ending\n"
    "in .png that frame as a picture. The calibration is the recording's own, or\n"
    "refined.xml beside it. An existing file is never overwritten: the output goes\n"
    "to the next free name (\"x (1).mp4\"). The video carries the source's audio and\n"
    "its spherical metadata. The path written is printed on a line of its own:\n"
    "\"written: PATH\".\n"
    "\n"
    "Unless an option changes it, every setting is the one the editor gives a newly\n"
    "opened source, so both export the same file: stitched, stabilisation locked for\n"
    "a 360 degree recording and anti-shake for a 180 degree one.\n"
    "\n"
    "options:\n"
    "  --size WxH         output size (default 3840x1920), both even\n"
    "  --start N          first frame (default 0)\n"
    "  --end N            last frame, inclusive (default the last frame)\n"
    "  --frame N          frame N alone\n"
    "  --mode 0|1         0: the frames as recorded, 1: stitched (default; a 180 degree\n"
    "                     recording gives both eyes side by side, tagged as 180 degrees)\n"
    "  --stabilization S  0 none, 1 anti-shake, 2 locked, 3 level horizon only\n"
    "                     (default 2 for 360 degrees, 1 for 180, 3 for a photo)\n"
    "  --codec NAME       video encoder: libx264 (default), libx265, prores (.mov)\n"
    "  --bitrate MBPS     video bit rate, whole megabits per second (default: constant\n"
    "                     quality, crf 17; ProRes has none); the encoder preset is\n"
    "                     always veryfast\n"
    "  --verbose          the log's lines on the terminal too, with those written for\n"
    "                     every frame (stage timings, packets), and at the end the\n"
    "                     CPU time of each thread (reader, render, rasteriser, writer)\n"
    "  --help             this text\n"
    "\n"
    "While it runs, one line shows the progress. The log of the last run is\n"
    "~/.local/share/Tarsin/orvica_export/export.log; past 10 MiB its older lines\n"
    "move to export.1.log. Ctrl-C (or SIGTERM) cancels as the editor's cancel\n"
    "does: the frames done are kept as a finished video, or nothing is left when\n"
    "none was done.\n"
    "\n"
    "exit status: 0 written, 1 failed, 130 (Ctrl-C) or 143 (SIGTERM) canceled\n";

// The write end of the pipe that carries a caught signal into the event loop.
int g_signalPipe = -1;

void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe, &byte, 1);
}

// FFmpeg's messages go to the log, not the terminal.
void logFfmpeg(void* context, int level, const char* format, va_list arguments)
{
    if (level > av_log_get_level())
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    // Its errors too: the reader meets "End of file" in every export, and a
    // failure that matters is reported by the service that met it.
    LOG(INFO) << "ffmpeg: " << text;
}

void logQt(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        LOG(FATAL) << message.toStdString();
    else if (type == QtCriticalMsg || type == QtWarningMsg)
        LOG(WARNING) << message.toStdString();
    else
        LOG(INFO) << message.toStdString();
}

// Every log line (glog's, FFmpeg's, Qt's, and what the libraries print on
// standard output) goes to the log file, which holds the last run only and is
// bounded as the editor's run log is: past its size limit the older lines move
// to export.1.log. The terminal gets errors, or with `verbose` every line.
// Returns the stream of the terminal's standard output.
FILE* startLog(bool verbose)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tarsin/orvica_export");
    QDir().mkpath(folder);
    const std::string path = QFile::encodeName(folder + QStringLiteral("/export.log")).toStdString();
    ::unlink(path.c_str());
    ::unlink(RunLogFile::predecessorPath(path).c_str());
    google::InitGoogleLogging("orvica_export");
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = verbose;
    // The lines written for every frame are only worth their volume to one
    // who asked for them.
    if (verbose)
        FLAGS_v = std::max(FLAGS_v, tarsin::kPerFrameLogLevel);
    FLAGS_stderrthreshold = verbose ? google::GLOG_INFO : google::GLOG_ERROR;
    // glog writes no file of its own: the bounded log file takes every line,
    // each at once, so one reading the log (or a crash) sees what happened so
    // far.
    for (const google::LogSeverity severity :
         {google::GLOG_INFO, google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
        google::SetLogDestination(severity, "");
    // Never destroyed: glog may still log from other threads while the
    // program ends.
    static auto* log = new RunLogFile;
    const bool opened = log->open(path, kRunLogLimitBytes);
    if (opened)
        google::AddLogSink(log);
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(logFfmpeg);
    qInstallMessageHandler(logQt);
    if (verbose || !opened)
        return stdout;
    const int terminal = ::dup(STDOUT_FILENO);
    FILE* stream = terminal >= 0 ? ::fdopen(terminal, "w") : nullptr;
    if (!stream)
        return stdout;
    std::fflush(stdout);
    log->carryStandardOutput();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return stream;
}

// "frame 45/150  12.3 fps  0:09 left", rewritten in place on a terminal.
class Progress {
public:
    explicit Progress(bool shown) : m_shown(shown) {}
    void start(long total)
    {
        m_total = total;
        m_clock.start();
    }
    void update(long done)
    {
        if (!m_shown || !m_clock.isValid())
            return;
        const double seconds = m_clock.nsecsElapsed() / 1e9;
        const double fps = seconds > 0 ? done / seconds : 0;
        const long left = fps > 0 ? static_cast<long>((m_total - done) / fps + 0.5) : 0;
        std::fprintf(stderr, "\rframe %ld/%ld  %.1f fps  %ld:%02ld left ", done, m_total, fps, left / 60, left % 60);
        std::fflush(stderr);
        m_dirty = true;
    }
    // Ends the progress line before other text.
    void finish()
    {
        if (m_dirty)
            std::fputc('\n', stderr);
        m_dirty = false;
    }

private:
    bool m_shown;
    bool m_dirty = false;
    long m_total = 0;
    QElapsedTimer m_clock;
};

int fail(const std::string& message)
{
    std::fprintf(stderr, "orvica_export: %s\n", message.c_str());
    return 1;
}

// A whole decimal number from 0 to INT_MAX, nothing after it.
bool parseCount(const std::string& text, long long& value)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value <= std::numeric_limits<int>::max();
}

// "WxH", two whole numbers and nothing else.
bool parseSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    long long w = 0, h = 0;
    if (x == std::string::npos || !parseCount(text.substr(0, x), w) || !parseCount(text.substr(x + 1), h))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool isPhoto(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "jpg" || suffix == "jpeg" || suffix == "png";
}

}  // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write fails with EFBIG and takes the reported
    // failure path, instead of the signal killing the export mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    static const std::set<std::string> kFlags = {"--help", "--verbose"};
    std::map<std::string, std::string> options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (kFlags.count(arg)) {
            options[arg] = "";
        } else if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc)
                return fail(arg + " needs a value (see --help)");
            options[arg] = argv[++i];
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2)
        return fail("give INPUT and OUTPUT (see --help)");
    const std::string input = files[0], output = files[1];

    // Set by options; what is not set comes from the source once it is open.
    int width = 3840, height = 1920, mode = -1, stabilization = -1;
    long long startFrame = 0, endFrame = -1, frame = -1, value = 0;
    std::string codec = "libx264";
    int bitRateMbps = 0;
    for (const auto& [key, text] : options) {
        if (key == "--size") {
            if (!parseSize(text, width, height) || width < 2 || height < 2 || width % 2 || height % 2 ||
                width > 16384 || height > 16384)
                return fail("--size " + text + ": W x H, both even, at most 16384");
        } else if (key == "--start" && parseCount(text, value)) {
            startFrame = value;
        } else if (key == "--end" && parseCount(text, value)) {
            endFrame = value;
        } else if (key == "--frame" && parseCount(text, value)) {
            frame = value;
        } else if (key == "--mode" && (text == "0" || text == "1")) {
            mode = text == "0" ? RenderConfig::RENDER_RAW : RenderConfig::RENDER_360;
        } else if (key == "--stabilization" && parseCount(text, value) && value <= 3) {
            stabilization = static_cast<int>(value);
        } else if (key == "--codec" && !text.empty()) {
            codec = text;
        } else if (key == "--bitrate" && parseCount(text, value) && value > 0 && value <= 1000) {
            bitRateMbps = static_cast<int>(value);
        } else if (key == "--verbose") {
        } else if (key == "--preset") {
            return fail("--preset: not a setting of the export, which always encodes with veryfast");
        } else {
            return fail(key + " " + text + ": not understood (see --help)");
        }
    }
    // A range is checked as given; the recording's length is known only
    // once it is open. --frame N is the range N to N: a bound beside it that
    // says otherwise contradicts it, whichever was given first.
    if (frame >= 0) {
        for (const auto& [bound, given] : {std::pair("--start", startFrame), std::pair("--end", endFrame)})
            if (options.count(bound) && given != frame)
                return fail("--frame " + std::to_string(frame) + " contradicts " + bound + " " + std::to_string(given) +
                            ": --frame N is frame N alone");
        startFrame = endFrame = frame;
    }
    if (options.count("--end") && startFrame > endFrame)
        return fail("--start " + std::to_string(startFrame) + " is after --end " + std::to_string(endFrame));
    // The name's bytes as given, as for the input: it is written under them.
    const QFileInfo target(absoluteFileName(fileNameFromLocal8Bit(QByteArray::fromStdString(output))));
    const QString suffix = target.suffix().toLower();
    const bool picture = suffix == "png";
    if (picture && frame < 0)
        return fail("a .png OUTPUT needs --frame N");
    // What a setting does not apply to is refused, never dropped.
    if (mode == RenderConfig::RENDER_RAW && stabilization >= 0)
        return fail("--stabilization " + options["--stabilization"] +
                    ": the frames as recorded (--mode 0) are not stabilised");
    if (picture) {
        for (const char* videoOnly : {"--codec", "--bitrate"})
            if (options.count(videoOnly))
                return fail(std::string(videoOnly) + " " + options[videoOnly] +
                            ": a .png picture is not encoded as video");
    } else {
        if (!tarsin::ffmpeg::FFmpegWriter::hasVideoEncoder(codec))
            return fail("--codec " + codec + ": no such video encoder");
        // The writer sets up these three; another encoder refuses its
        // settings or its container.
        if (codec != "libx264" && codec != "libx265" && codec != "prores")
            return fail("--codec " + codec + ": the export encodes with libx264, libx265 or prores");
        if (codec == "prores" && options.count("--bitrate"))
            return fail("--bitrate " + options["--bitrate"] +
                        ": ProRes has no bit rate setting (its profile sets the quality)");
        // FFmpeg cannot put ProRes into MP4; the writer makes a .mov of it.
        const QString container = codec == "prores" ? "mov" : "mp4";
        if (suffix != container)
            return fail("OUTPUT " + output + ": a video of " + codec + " is written as ." + container.toStdString() +
                        " (or a .png with --frame N)");
        if (!tarsin::ffmpeg::FFmpegWriter::isPictureSizeEncodable(width, height))
            return fail("--size " + std::to_string(width) + "x" + std::to_string(height) +
                        ": more pixels than a video frame can have");
    }
    std::error_code notFound;
    if (!std::filesystem::is_regular_file(input, notFound))
        return fail(std::filesystem::is_directory(input, notFound) ? input + " is a folder, not a file"
                                                                   : "no such file: " + input);
    const QString folder = target.path();
    const std::string folderBytes = toGb18030String(folder);
    if (!std::filesystem::is_directory(folderBytes, notFound))
        return fail("cannot write " + output + ": " + folderBytes +
                    (std::filesystem::exists(folderBytes, notFound) ? " is not a folder" : " does not exist"));
    if (::access(folderBytes.c_str(), W_OK | X_OK) != 0)
        return fail("cannot write " + output + ": the folder " + folderBytes + " is not writable");
    // The export draws with OpenGL, which needs an X server: without a
    // desktop, or when DISPLAY names one that does not answer (a closed
    // session's), it starts an Xvfb of its own for the run.
    std::optional<PrivateXServer> xServer;
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    if (!PrivateXServer::displayAnswers() && !xServer.emplace().started())
        return fail((display.empty() ? "no X display" : "the X display " + display + " cannot be reached") +
                    ", and Xvfb could not be started: the export draws with OpenGL through X "
                    "(install the xvfb package)");

    const bool verbose = options.count("--verbose") > 0;
    FILE* terminal = startLog(verbose);
    // The offscreen platform reaches GL through the X display (GLX).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    registerAppMetaTypes();

    // Ctrl-C and SIGTERM reach the event loop through a pipe: a handler may
    // do no more than write a byte.
    int signalPipe[2];
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("no pipe for the signals");
    g_signalPipe = signalPipe[1];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);

    RenderService* render = new RenderService;
    if (!render->startWorker()) {
        delete render;
        return fail("no OpenGL context on the display");
    }

    QThread readerThread;
    readerThread.setObjectName("SourceReader");
    SourceReader* reader = new SourceReader;
    reader->moveToThread(&readerThread);
    readerThread.start();

    std::string error;
    int canceledBy = 0;  // the signal that canceled the export
    bool opened = false, stitcherReady = false, finished = false;
    SourceInfo info;
    WriterService* writer = picture ? nullptr : new WriterService;
    bool writerReady = false, writerStopped = false, started = false;
    long written = 0;
    cv::Mat picturePixels;
    QElapsedTimer clock;
    ThreadProfile profile;
    QTimer profileTimer;
    QObject::connect(&profileTimer, &QTimer::timeout, [&] { profile.sample(); });
    const auto startClock = [&] {
        clock.start();
        profile.sample();
        profileTimer.start(1000);
    };
    Progress progress(::isatty(STDERR_FILENO) == 1);

    QObject::connect(reader, &SourceReader::fileOpenSuccess, render, [&](SourceInfo i, int) {
        info = i;
        opened = true;
    });
    // The reader says why before it reports the failure, except when FFmpeg
    // could not open the file at all.
    QObject::connect(reader, &SourceReader::fileOpenFailure, render, [&](QString, int) {
        if (error.empty())
            error = "cannot open " + input + ": not a video or photo FFmpeg can read";
    });
    QObject::connect(reader, &SourceReader::fileNonOrvica, render, [&](int) {
        if (error.empty())
            error = "cannot open " + input + ": not a recording of the camera";
    });
    QObject::connect(reader, &SourceReader::serviceError, render,
                     [&](ServiceName, QString text) { error = text.toStdString(); });
    // The export goes on, but not as the user set it up: said on the terminal
    // whatever the log's verbosity.
    QObject::connect(reader, &SourceReader::fileOpenWarning, render, [&](QString text, int) {
        std::fprintf(stderr, "orvica_export: warning: %s\n", text.toLocal8Bit().constData());
    });
    wirePipeline(reader, render, writer);
    QObject::connect(render, &RenderService::stitcherUpdated, render, [&](int) { stitcherReady = true; });
    QObject::connect(render, &RenderService::writeFrame, render, [&](pRenderJob job) {
        progress.update(++written);
        if (picture) {
            picturePixels = job->result;
            const long current = job->absoluteIndex();
            QMetaObject::invokeMethod(reader, [=] { reader->stitchingUpdated(startFrame, endFrame, current); });
        }
    });
    if (writer) {
        // The render side pauses while the writer lags behind, as in the editor.
        QObject::connect(writer, &WriterService::writerJobQueueTooMuch, render, &RenderService::renderEngineStop);
        QObject::connect(writer, &WriterService::readyToStitch, render, [&](ServiceName) { writerReady = true; });
        QObject::connect(writer, &WriterService::serviceError, render, [&](ServiceName, QString text) {
            if (error.empty())
                error = "cannot write " + output + ": " + text.toStdString();
        });
        render->handExportFramesTo(*writer);
        QObject::connect(render, &RenderService::stitchingFinished, writer, &WriterService::finishStitching);
        QObject::connect(writer, &WriterService::stitchingStopped, render, [&](ServiceName) { writerStopped = true; });
    }
    QObject::connect(render, &RenderService::stitchingFinished, render, [&] { finished = true; });

    // The editor's cancel: the reader stops, the render engine drops what it
    // holds, and the writer finishes the frames it was given (a video of
    // them with its metadata, or nothing when there were none).
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, render, [&] {
        char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1)
            canceledBy = number;
        if (!started || writerStopped)
            return;
        QMetaObject::invokeMethod(reader, [=] { reader->cancelStitching(); });
        // Frames still on their way no longer reach the writer, nor does the
        // end of the stream finish it a second time.
        QObject::disconnect(render, nullptr, writer, nullptr);
        render->cancelStitching();
        if (writer)
            writer->cancelStitching();
        else
            finished = true;
    });

    // Sleeps until an event comes (a report of a service, a signal) and
    // checks again.
    const auto waitUntil = [&](const std::function<bool()>& done) {
        while (!done() && error.empty() && (canceledBy == 0 || started))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return error.empty() && canceledBy == 0;
    };
    // The name's bytes as given: one written on another system need not be UTF-8.
    const QString source = fileNameFromLocal8Bit(QByteArray::fromStdString(input));
    const bool photo = isPhoto(source);
    QMetaObject::invokeMethod(reader, [=] { reader->sourceFileAdded({source}, 0, !photo); });
    if (waitUntil([&] { return opened && stitcherReady; })) {
        const long long lastFrame = std::max(0, info.frameCount - 1);
        if (startFrame > lastFrame)
            error = "frame " + std::to_string(startFrame) + " is past the last frame " + std::to_string(lastFrame) +
                    " (the recording has " + std::to_string(info.frameCount) + " frames)";
        else if (endFrame < 0 || endFrame > lastFrame)
            endFrame = lastFrame;
    }
    if (error.empty() && canceledBy == 0) {
        RenderConfig config = RenderConfig::forOpenedSource(info.cameraMode, photo);
        // Stitched unless asked otherwise; a source of an unknown camera mode
        // goes through the 360 chain.
        if (mode == RenderConfig::RENDER_RAW)
            config.render_mode = RenderConfig::RENDER_RAW;
        else if (config.render_mode == RenderConfig::RENDER_RAW)
            config.render_mode = RenderConfig::RENDER_360;
        if (stabilization >= 0)
            config.stabilization = stabilization;
        config.output_width = width;
        config.output_height = height;
        config.output_kind = picture ? RenderConfig::OUTPUT_IMAGE : RenderConfig::OUTPUT_VIDEO;
        config.readback_i420 = !picture;
        config.start_frame = static_cast<int>(startFrame);
        config.end_frame = static_cast<int>(endFrame);
        const pRenderJob request =
            makeRenderJob(config, info.metadata, config.start_frame, State::STITCHING, false, false, false, false);
        OutputInfo out;
        out.outputType = picture ? RenderConfig::OUTPUT_IMAGE : RenderConfig::OUTPUT_VIDEO;
        out.outputDir = folder;
        out.baseName = target.completeBaseName();
        out.outputSize = QSize(config.output_width, config.output_height);
        out.fps = info.fps;
        out.videoCodec = codec;
        if (bitRateMbps > 0) {
            out.quality = 3;
            out.bitRateMbps = bitRateMbps;
        }
        progress.start(endFrame - startFrame + 1);
        if (picture) {
            startClock();
            started = true;
            QMetaObject::invokeMethod(reader, [=] {
                reader->prepareToStitch(0, request, out);
                reader->startStitching(0, request);
            });
            waitUntil([&] { return finished; });
        } else {
            QMetaObject::invokeMethod(reader, [=] { reader->prepareToStitch(0, request, out); });
            if (waitUntil([&] { return writerReady; })) {
                startClock();
                started = true;
                QMetaObject::invokeMethod(reader, [=] { reader->startStitching(0, request); });
                waitUntil([&] { return writerStopped; });
            }
        }
    }
    progress.finish();
    const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    if (clock.isValid()) {
        profileTimer.stop();
        profile.sample();
        if (verbose)
            std::fprintf(terminal, "%s", profile.report(seconds).c_str());
    }
    QString writtenPath;
    if (picture && error.empty() && canceledBy == 0) {
        // The writer's free-name rule: an existing file (a link too) stays,
        // and the name is taken exclusively before the picture is written.
        writtenPath = WriterService::reserveOutputPath(folder, target.completeBaseName(), "." + target.suffix());
        if (writtenPath.isEmpty()) {
            error = "cannot write " + output + ": no new file can be made in its folder";
        } else if (picturePixels.empty() ||
                   !WriterWorker::writeImageFile(toGb18030String(writtenPath), picturePixels)) {
            std::filesystem::remove(toGb18030String(writtenPath), notFound);
            error = "cannot write " + toGb18030String(writtenPath);
        }
    } else if (writer && writerReady) {
        writtenPath = writer->outputInfo().filePath;
    }
    if (writer && writerReady && !writerStopped) {
        // Ended before the writer finished (a failure, a cancel while the
        // output was being prepared): it closes what it has.
        QObject::disconnect(render, nullptr, writer, nullptr);
        writer->cancelStitching();
    }
    delete writer;

    QMetaObject::invokeMethod(
        reader, [=] { reader->quit(); }, Qt::BlockingQueuedConnection);
    readerThread.quit();
    readerThread.wait();
    delete reader;
    delete render;
    if (!error.empty())
        return fail(error);
    const bool kept = !writtenPath.isEmpty() && std::filesystem::exists(toGb18030String(writtenPath), notFound);
    if (canceledBy != 0) {
        std::fprintf(stderr, "orvica_export: canceled after %ld frames%s\n", written, kept ? "" : "; nothing written");
    } else {
        std::fprintf(terminal, "%ld frames in %.2f s: %.2f frames per second\n", written, seconds,
                     seconds > 0 ? written / seconds : 0.0);
    }
    if (kept)
        std::fprintf(terminal, "written: %s\n", toGb18030String(writtenPath).c_str());
    return canceledBy != 0 ? 128 + canceledBy : 0;
}
