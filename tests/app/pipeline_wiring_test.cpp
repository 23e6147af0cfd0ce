// The reader, render and writer services joined by wirePipeline alone: the
// caller adds only what it starts and what it waits for, as orvica_export
// and the windows do. A recording with sound opens (the render service's
// set-up answers the reader) and its frames and its sound reach the file;
// without a writer the rendered picture is the caller's.

#include "app/PipelineWiring.h"
#include "app/RenderService.h"
#include "app/SourceReader.h"
#include "app/WriterService.h"
#include "tests/media/WriterTestTools.h"

#include "AppMedia.h"
#include "ReaderHarness.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using app_test::waitFor;

// The writer run exports frames 0..24, so the file should hold 25 frames. The run without a writer
// renders frame 0 alone.
constexpr int kFirst = 0, kLast = 24;  // the frames exported

// What one run reports back to the test; an empty error means the run succeeded.
struct Outcome {
    std::string error;
    QString written;    // the writer's file
    cv::Mat picture;    // without a writer: the last rendered picture
    long rendered = 0;  // writeFrame reports
};

// Starts the render service, an optional writer and a reader on its own thread, then joins them
// with wirePipeline alone. It opens splitFirst and either exports frames kFirst..kLast to a file
// or renders a single picture.
Outcome exportThroughWiring(bool withWriter, const QString& folder)
{
    Outcome run;
    RenderService render;
    // Without a GL context nothing can render, so the run returns before any thread is started.
    if (!render.startWorker()) {
        run.error = "no GL context";
        return run;
    }
    // Null when no writer is wanted; wirePipeline is handed that null.
    std::unique_ptr<WriterService> writer(withWriter ? new WriterService : nullptr);
    QThread readerThread;
    SourceReader* reader = new SourceReader;
    reader->moveToThread(&readerThread);
    readerThread.start();

    wirePipeline(reader, &render, writer.get());

    // Raised by the signal handlers below and polled by until.
    bool opened = false, writerReady = false, writerStopped = false, finished = false;
    SourceInfo info;
    QObject::connect(reader, &SourceReader::fileOpenSuccess, &render, [&](SourceInfo i, int) {
        info = i;
        opened = true;
    });
    QObject::connect(reader, &SourceReader::fileOpenFailure, &render,
                     [&](QString, int) { run.error = "the recording did not open"; });
    QObject::connect(reader, &SourceReader::serviceError, &render,
                     [&](ServiceName, QString text) { run.error = text.toStdString(); });
    // Counts every writeFrame. Without a writer it keeps the rendered picture, which is how the
    // second test sees that the picture is the caller's.
    QObject::connect(&render, &RenderService::writeFrame, &render, [&](pRenderJob job) {
        ++run.rendered;
        if (!writer)
            run.picture = job->result;
    });
    QObject::connect(&render, &RenderService::stitchingFinished, &render, [&] { finished = true; });
    if (writer) {
        // Export frames go to the writer, and the render service's stitchingFinished tells the
        // writer to finish its file.
        render.handExportFramesTo(*writer);
        QObject::connect(&render, &RenderService::stitchingFinished, writer.get(), &WriterService::finishStitching);
        QObject::connect(writer.get(), &WriterService::readyToStitch, &render,
                         [&](ServiceName) { writerReady = true; });
        QObject::connect(writer.get(), &WriterService::serviceError, &render,
                         [&](ServiceName, QString text) { run.error = text.toStdString(); });
        QObject::connect(writer.get(), &WriterService::stitchingStopped, &render,
                         [&](ServiceName) { writerStopped = true; });
    }

    // Waits up to 600000 ms for done or for any error, and is true only when done came with no
    // error.
    const auto until = [&](const std::function<bool()>& done) {
        return waitFor([&] { return done() || !run.error.empty(); }, 600000) && run.error.empty();
    };
    const QString source = QString::fromStdString(app_media::splitFirst());
    // The reader adds the file as source 0 on its own thread.
    QMetaObject::invokeMethod(reader, [=] { reader->sourceFileAdded({source}, 0, true); });
    if (until([&] { return opened; })) {
        RenderConfig config = RenderConfig::forOpenedSource(info.cameraMode, false);
        config.stabilization = RenderConfig::STAB_NONE;
        config.output_width = 256;
        config.output_height = 128;
        // With a writer, the job is a video of frames 0..24 read back as I420. Without one, it is
        // an image of frame 0 alone.
        config.output_kind = withWriter ? RenderConfig::OUTPUT_VIDEO : RenderConfig::OUTPUT_IMAGE;
        config.decode_yuv = true;
        config.readback_i420 = withWriter;
        config.start_frame = kFirst;
        config.end_frame = withWriter ? kLast : kFirst;
        const pRenderJob request =
            makeRenderJob(config, info.metadata, config.start_frame, State::STITCHING, false, false, false, false);
        request->output_view = true;
        OutputInfo out;
        out.outputType = config.output_kind;
        out.outputDir = folder;
        out.baseName = "wired";
        out.outputSize = QSize(config.output_width, config.output_height);
        out.fps = info.fps;
        if (writer) {
            // Stitching starts only after the writer reports readyToStitch. If the writer never
            // reports it, written is whatever the writer's output info holds.
            QMetaObject::invokeMethod(reader, [=] { reader->prepareToStitch(0, request, out); });
            if (until([&] { return writerReady; })) {
                QMetaObject::invokeMethod(reader, [=] { reader->startStitching(0, request); });
                until([&] { return writerStopped; });
            }
            run.written = writer->outputInfo().filePath;
        } else {
            // Without a writer, prepare and start are sent together in one call on the reader's
            // thread, and the run then waits for stitchingFinished.
            QMetaObject::invokeMethod(reader, [=] {
                reader->prepareToStitch(0, request, out);
                reader->startStitching(0, request);
            });
            until([&] { return finished; });
        }
    }
    // The reader quits on its own thread before that thread is stopped. The reader is deleted here
    // only after the thread has ended.
    QMetaObject::invokeMethod(
        reader, [=] { reader->quit(); }, Qt::BlockingQueuedConnection);
    readerThread.quit();
    readerThread.wait();
    delete reader;
    return run;
}

TEST(PipelineWiring, ARecordingReachesTheFileWithItsSound)
{
    QTemporaryDir folder;
    const Outcome run = exportThroughWiring(true, folder.path());
    ASSERT_EQ(run.error, "");
    ASSERT_FALSE(run.written.isEmpty());
    const std::string file = run.written.toStdString();
    auto video = writer_test::probeStream(file, "v:0", true);
    // kLast - kFirst + 1 = 25 decoded frames.
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kLast - kFirst + 1));
    EXPECT_EQ(writer_test::probeStream(file, "a:0")["codec_name"], "aac") << "the sound was not encoded";
    EXPECT_EQ(writer_test::decodeErrors(file), "");
}

TEST(PipelineWiring, WithoutAWriterThePictureIsTheCallers)
{
    QTemporaryDir folder;
    const Outcome run = exportThroughWiring(false, folder.path());
    ASSERT_EQ(run.error, "");
    // A single writeFrame for frame 0, and an empty folder, show that nothing went to a file.
    EXPECT_EQ(run.rendered, 1);
    EXPECT_FALSE(run.picture.empty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "nothing is written without a writer";
}

}  // namespace
