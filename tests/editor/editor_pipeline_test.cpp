// The editor's service graph and its jobs without a window: the pipeline
// makes the source reader on its own thread and joins it to a render and a
// writer service; jobs built from the source table by the window's own rules
// preview the frame at the chosen position and export the whole recording
// at the size chosen for the file. No widget is made (a QGuiApplication, the
// render worker's own GL context).

#include "app/RenderService.h"
#include "app/SourceReader.h"
#include "app/WriterService.h"
#include "editor/EditorPipeline.h"
#include "editor/SourceList.h"
#include "tests/app/ReaderHarness.h"
#include "tests/media/WriterTestTools.h"

#include "EditorMedia.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app_test::waitFor;

class EditorPipelineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(render.startWorker()) << "no GL context";
        pipeline = std::make_unique<EditorPipeline>(render, writer);
        QObject::connect(reader(), &SourceReader::serviceError, &render,
                         [this](ServiceName, QString text) { error = text.toStdString(); });
        QObject::connect(&writer, &WriterService::serviceError, &render,
                         [this](ServiceName, QString text) { error = text.toStdString(); });
    }

    SourceReader* reader() const { return pipeline->reader(); }

    // Entry 0 of the table: the recording opened by the pipeline's reader,
    // with the settings the window gives a newly opened source.
    void open(const std::string& file)
    {
        SourceInfo named;
        named.setFile(QString::fromStdString(file));
        named.files = QStringList{named.filePath};
        sources.sources.append(named);
        sources.configs.append(RenderConfig::forOpenedSource(named.cameraMode, false));
        sources.items.append(RenderItem());
        sources.count = 1;
        QSignalSpy opened(reader(), &SourceReader::fileOpenSuccess);
        const QStringList files = named.files;
        QMetaObject::invokeMethod(reader(), [=] { reader()->sourceFileAdded(files, 0, true); });
        ASSERT_TRUE(waitFor([&] { return !opened.isEmpty() || !error.empty(); })) << "never opened";
        ASSERT_EQ(error, "");
        sources.sources[0] = opened.first().at(0).value<SourceInfo>();
    }

    RenderService render;
    WriterService writer;
    std::unique_ptr<EditorPipeline> pipeline;
    SourceList sources;
    std::string error;
};

TEST_F(EditorPipelineTest, APreviewJobShowsTheFrameAtItsPosition)
{
    open(editor_media::video360());
    const int frames = sources.sources.at(0).frameCount;
    ASSERT_GT(frames, 2);
    const pRenderJob job = sources.buildJob(0, State::PREVIEW, 0.5f);
    EXPECT_EQ(job->absoluteIndex(), (frames - 1) / 2);
    EXPECT_EQ(sources.items.at(0).frameIndex, (frames - 1) / 2);
    QSignalSpy shown(&render, &RenderService::previewUpdated);
    QMetaObject::invokeMethod(reader(), [=] { reader()->previewAt(0, job); });
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty() || !error.empty(); })) << "no preview";
    ASSERT_EQ(error, "");
    EXPECT_EQ(shown.first().at(0).toInt(), 0);
    EXPECT_FALSE(shown.first().at(1).value<cv::Mat>().empty());
}

TEST_F(EditorPipelineTest, ExportJobsWriteTheWholeRecordingAtTheChosenSize)
{
    open(editor_media::video360());
    QTemporaryDir folder;
    RenderItem& item = sources.items[0];
    item.output.outputType = RenderConfig::OUTPUT_VIDEO;
    item.output.outputDir = folder.path();
    item.output.baseName = QStringLiteral("piped");
    item.output.outputSize = QSize(512, 256);
    item.output.fps = sources.sources.at(0).fps;

    bool ready = false, stopped = false;
    QObject::connect(&writer, &WriterService::readyToStitch, &render, [&](ServiceName) { ready = true; });
    QObject::connect(&writer, &WriterService::stitchingStopped, &render, [&](ServiceName) { stopped = true; });
    const pRenderJob prepare = sources.buildJob(0, State::PREPARE_TO_STITCH, -1.0f);
    prepare->output_view = true;
    const OutputInfo output = item.output;
    QMetaObject::invokeMethod(reader(), [=] { reader()->prepareToStitch(0, prepare, output); });
    ASSERT_TRUE(waitFor([&] { return ready || !error.empty(); }, 600000));
    ASSERT_EQ(error, "");
    const pRenderJob stitch = sources.buildJob(0, State::STITCHING, -1.0f);
    stitch->output_view = true;
    EXPECT_EQ(stitch->config.output_width, 512);
    EXPECT_EQ(stitch->config.output_height, 256);
    QMetaObject::invokeMethod(reader(), [=] { reader()->startStitching(0, stitch); });
    ASSERT_TRUE(waitFor([&] { return stopped || !error.empty(); }, 600000));
    ASSERT_EQ(error, "");

    const std::string file = writer.outputInfo().filePath.toStdString();
    auto video = writer_test::probeStream(file, "v:0", true);
    EXPECT_EQ(video["width"], "512");
    EXPECT_EQ(video["height"], "256");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(sources.sources.at(0).frameCount));
    EXPECT_EQ(writer_test::decodeErrors(file), "");
}

}  // namespace
