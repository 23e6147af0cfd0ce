// orvica_export: exports a camera recording the way the editor does, without
// a window: the source reader opens it (with the refined.xml beside it), the
// render service stitches every frame on its worker thread (a GL context of
// its own on an offscreen surface; no widget) and the frames go to the writer
// service, which picks a free output name, copies the source's audio and
// gives the finished video its spherical metadata, as in an export from the
// editor. `orvica_export --help` lists the options.

#include "app/AppMetaTypes.h"
#include "app/RenderService.h"
#include "app/SourceReader.h"
#include "app/WriterService.h"
#include "app/WriterWorker.h"
#include "media/FFmpegWriter.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

const char kUsage[] =
    "usage: orvica_export [options] INPUT OUTPUT\n"
    "\n"
    "Stitches a camera recording (video or photo) into OUTPUT: an MP4 of the chosen\n"
    "frames, or with --frame N and an OUTPUT ending in .png that frame as a picture.\n"
    "The calibration is the recording's own, or refined.xml beside it. An existing\n"
    "file is never overwritten: the output goes to the next free name (\"x (1).mp4\").\n"
    "The video carries the source's audio and its spherical metadata. The path\n"
    "written is printed on a line of its own: \"written: PATH\".\n"
    "\n"
    "options:\n"
    "  --size WxH         output size (default 3840x1920), both even\n"
    "  --start N          first frame (default 0)\n"
    "  --end N            last frame, inclusive (default the last frame)\n"
    "  --frame N          frame N alone\n"
    "  --mode 0|1         0: the frames as recorded, 1: stitched (default; a 180 degree\n"
    "                     recording gives both eyes side by side, tagged as 180 degrees)\n"
    "  --stabilization S  0 none (default), 1 anti-shake, 2 locked, 3 level horizon only\n"
    "  --codec NAME       video encoder (default libx264)\n"
    "  --bitrate MBPS     video bit rate, whole megabits per second (default: constant\n"
    "                     quality, crf 17); the encoder preset is always veryfast\n"
    "  --help             this text\n";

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
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    std::map<std::string, std::string> options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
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

    RenderConfig config;
    config.render_mode = RenderConfig::RENDER_360;
    config.output_kind = RenderConfig::OUTPUT_VIDEO;
    config.readback_i420 = true;
    long long startFrame = 0, endFrame = -1, value = 0;
    std::string codec = "libx264";
    int bitRateMbps = 0;
    for (const auto& [key, text] : options) {
        if (key == "--size") {
            int w = 0, h = 0;
            if (!parseSize(text, w, h) || w < 2 || h < 2 || w % 2 || h % 2 || w > 16384 || h > 16384)
                return fail("--size " + text + ": W x H, both even, at most 16384");
            config.output_width = w;
            config.output_height = h;
        } else if (key == "--start" && parseCount(text, value)) {
            startFrame = value;
        } else if (key == "--end" && parseCount(text, value)) {
            endFrame = value;
        } else if (key == "--frame" && parseCount(text, value)) {
            startFrame = endFrame = value;
        } else if (key == "--mode" && (text == "0" || text == "1")) {
            config.render_mode = std::atoi(text.c_str());
        } else if (key == "--stabilization" && parseCount(text, value) && value <= 3) {
            config.stabilization = static_cast<int>(value);
        } else if (key == "--codec" && !text.empty()) {
            codec = text;
        } else if (key == "--bitrate" && parseCount(text, value) && value > 0 && value <= 1000) {
            bitRateMbps = static_cast<int>(value);
        } else if (key == "--preset") {
            return fail("--preset: not a setting of the export, which always encodes with veryfast");
        } else {
            return fail(key + " " + text + ": not understood (see --help)");
        }
    }
    const bool picture = QString::fromStdString(output).endsWith(".png", Qt::CaseInsensitive);
    if (picture && (options.count("--frame") == 0))
        return fail("a .png OUTPUT needs --frame N");
    if (picture) {
        config.output_kind = RenderConfig::OUTPUT_IMAGE;
        config.readback_i420 = false;
    } else if (!QString::fromStdString(output).endsWith(".mp4", Qt::CaseInsensitive)) {
        return fail("OUTPUT " + output + ": a video export writes .mp4 (or .png with --frame N)");
    } else if (!tarsin::ffmpeg::FFmpegWriter::isPictureSizeEncodable(config.output_width, config.output_height)) {
        return fail("--size " + std::to_string(config.output_width) + "x" + std::to_string(config.output_height) +
                    ": more pixels than a video frame can have");
    }
    if (!QFileInfo(QString::fromStdString(input)).isFile())
        return fail("no such file: " + input);

    // The offscreen platform reaches GL through the X display (GLX); without
    // a display no platform of Debian's Qt offers a GL context.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    registerAppMetaTypes();

    RenderService* render = new RenderService;
    if (!render->startWorker()) {
        delete render;
        return fail("no OpenGL context on the display");
    }

    QThread readerThread;
    SourceReader* reader = new SourceReader;
    reader->moveToThread(&readerThread);
    readerThread.start();

    std::string error;
    bool opened = false, stitcherReady = false, finished = false;
    SourceInfo info;
    WriterService* writer = picture ? nullptr : new WriterService;
    bool writerReady = false, writerStopped = false;
    long written = 0;
    cv::Mat picturePixels;
    QElapsedTimer clock;

    QObject::connect(reader, &SourceReader::fileOpenSuccess, render, [&](SourceInfo i, int) {
        info = i;
        opened = true;
    });
    // The reader says why before it reports the failure.
    QObject::connect(reader, &SourceReader::fileOpenFailure, render, [&](QString, int) {
        if (error.empty())
            error = "cannot open " + input + " or it has no calibration";
    });
    QObject::connect(reader, &SourceReader::serviceError, render,
                     [&](ServiceName, QString text) { error = text.toStdString(); });
    QObject::connect(reader, &SourceReader::updateStitcher, render, &RenderService::updateStitcher);
    QObject::connect(render, &RenderService::stitcherUpdated, reader, [&](int index) {
        stitcherReady = true;
        reader->stitcherUpdated(index);
    });
    QObject::connect(reader, &SourceReader::stitchFrame, render, &RenderService::stitchFrame);
    QObject::connect(render, &RenderService::writeFrame, render, [&](pRenderJob job) {
        ++written;
        if (picture) {
            picturePixels = job->result;
            const long current = job->absoluteIndex();
            QMetaObject::invokeMethod(reader, [=] { reader->stitchingUpdated(startFrame, endFrame, current); });
        }
    });
    if (writer) {
        QObject::connect(reader, &SourceReader::prepareOutput, writer, &WriterService::prepareOutput);
        // The render side pauses while the writer lags behind, as in the editor.
        QObject::connect(writer, &WriterService::writerJobQueueTooMuch, render, &RenderService::renderEngineStop);
        QObject::connect(writer, &WriterService::readyToStitch, render, [&](ServiceName) { writerReady = true; });
        QObject::connect(writer, &WriterService::serviceError, render, [&](ServiceName, QString text) {
            if (error.empty())
                error = "cannot write " + output + ": " + text.toStdString();
        });
        QObject::connect(render, &RenderService::writeFrame, writer, &WriterService::writeFrame);
        QObject::connect(render, &RenderService::encodeAudio, writer, &WriterService::encodeAudio);
        QObject::connect(writer, &WriterService::stitchingUpdated, reader, &SourceReader::stitchingUpdated);
        QObject::connect(render, &RenderService::stitchingFinished, writer, &WriterService::cancelStitching);
        QObject::connect(writer, &WriterService::stitchingStopped, render, [&](ServiceName) { writerStopped = true; });
    }
    QObject::connect(render, &RenderService::stitchingFinished, render, [&] { finished = true; });

    const auto waitUntil = [&](const std::function<bool()>& done) {
        while (!done() && error.empty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return error.empty();
    };
    const QString source = QString::fromStdString(input);
    QMetaObject::invokeMethod(reader, [=] { reader->sourceFileAdded({source}, 0, !isPhoto(source)); });
    if (waitUntil([&] { return opened && stitcherReady; })) {
        if (endFrame < 0 || endFrame >= info.frameCount)
            endFrame = std::max(0, info.frameCount - 1);
        if (startFrame > endFrame)
            error = "frame " + std::to_string(startFrame) + " is past the last frame " + std::to_string(endFrame);
    }
    if (error.empty()) {
        config.start_frame = static_cast<int>(startFrame);
        config.end_frame = static_cast<int>(endFrame);
        // A 180 degree recording goes through the 180 stereo chain (both eyes
        // side by side, equirectangular), and the writer tags it as such.
        if (config.render_mode == RenderConfig::RENDER_360 && info.cameraMode == 2)
            config.render_mode = RenderConfig::RENDER_180;
        const pRenderJob request = makeRenderJob(config, info.metadata, config.start_frame, State::STITCHING,
                                                 false, false, false, false);
        OutputInfo out;
        out.outputType = picture ? 1 : 0;
        const QFileInfo target(QString::fromStdString(output));
        out.outputDir = target.absolutePath();
        out.baseName = target.completeBaseName();
        out.outputSize = QSize(config.output_width, config.output_height);
        out.fps = info.fps;
        out.videoCodec = codec;
        if (bitRateMbps > 0) {
            out.quality = 3;
            out.bitRateMbps = bitRateMbps;
        }
        if (picture) {
            clock.start();
            QMetaObject::invokeMethod(reader, [=] {
                reader->prepareToStitch(0, request, out);
                reader->startStitching(0, request);
            });
            waitUntil([&] { return finished; });
        } else {
            QMetaObject::invokeMethod(reader, [=] { reader->prepareToStitch(0, request, out); });
            if (waitUntil([&] { return writerReady; })) {
                clock.start();
                QMetaObject::invokeMethod(reader, [=] { reader->startStitching(0, request); });
                waitUntil([&] { return writerStopped; });
            }
        }
    }
    const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    QString writtenPath;
    if (picture && error.empty()) {
        // The writer's free-name rule: an existing file (a link too) stays,
        // and the name is taken exclusively before the picture is written.
        const QFileInfo target(QString::fromStdString(output));
        writtenPath = WriterService::reserveOutputPath(target.absolutePath(), target.completeBaseName(),
                                                       "." + target.suffix());
        if (writtenPath.isEmpty()) {
            error = "cannot write " + output + ": no new file can be made in its folder";
        } else if (picturePixels.empty() ||
                   !WriterWorker::writeImageFile(toGb18030String(writtenPath), picturePixels)) {
            QFile::remove(writtenPath);
            error = "cannot write " + writtenPath.toStdString();
        }
    } else if (writer) {
        writtenPath = writer->outputInfo().filePath;
    }
    if (writer && !error.empty() && writerReady && !writerStopped) {
        // A failure during the export: the writer closes what it has.
        writer->cancelStitching();
    }
    delete writer;

    QMetaObject::invokeMethod(reader, [=] { reader->quit(); }, Qt::BlockingQueuedConnection);
    readerThread.quit();
    readerThread.wait();
    delete reader;
    delete render;
    if (!error.empty())
        return fail(error);
    std::printf("%ld frames in %.2f s: %.2f frames per second\n", written, seconds,
                seconds > 0 ? written / seconds : 0.0);
    std::printf("written: %s\n", writtenPath.toLocal8Bit().constData());
    return 0;
}
