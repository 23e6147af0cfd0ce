// The preview and writer views over their services, shown as the window
// shows them: an export through the preview's slots reaches its signals, a
// new picture aspect is reported once, the preview draws the worker's
// display buffer while the worker goes on rendering and swapping it, the
// writer view shows an export at its own size, and it answers through its
// service.

#include "views/RenderEngine.h"
#include "views/WriterWidget.h"

#include "../app/ReaderHarness.h"
#include "../orvica/stitch_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app_test::waitFor;

constexpr int kFrameW = 960, kFrameH = 480;

pRenderJob frameJob(WorkMode mode, int renderMode, const cv::Mat& picture, QSize output, int index = 0)
{
    pRenderJob j(new RenderJob);
    j->work_mode = mode;
    j->config.render_mode = renderMode;
    j->config.output_width = output.width();
    j->config.output_height = output.height();
    j->config.output_kind = 0;
    j->config.readback_i420 = true;
    j->current_index = index;
    j->end_index = 100;
    if (!picture.empty()) {
        j->frame = std::make_shared<tarsin::ffmpeg::AVData>();
        j->frame->planes[0] = picture.clone();
        j->frame->sourceIndex = 0;
        j->frame->frameIndex = index;
    }
    return j;
}

cv::Mat uniform(int blue, int green, int red)
{
    return cv::Mat(kFrameH, kFrameW, CV_8UC3, cv::Scalar(blue, green, red));
}

class RenderEngineView : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.reset(new RenderEngine);
        engine->resize(320, 160);
        engine->show();
        ASSERT_TRUE(waitFor([&] { return engine->worker() != nullptr; })) << "the widget's GL set-up never ran";
    }
    void TearDown() override
    {
        engine.reset();
        QCoreApplication::processEvents();
    }

    void setUpStitcher()
    {
        tarsin::OrvicaMetadata metadata;
        metadata.rigReady = true;
        metadata.rig = orvica_test::cameraRig(kFrameW, kFrameH);
        QSignalSpy updated(engine.get(), &RenderEngine::stitcherUpdated);
        engine->updateStitcher(metadata, 0);
        ASSERT_EQ(updated.count(), 1);
    }

    std::unique_ptr<RenderEngine> engine;
};

TEST(RenderEngineViewNotShown, UpdateStitcherWithoutAWorkerDoesNothing)
{
    RenderEngine engine;
    QSignalSpy updated(&engine, &RenderEngine::stitcherUpdated);
    engine.updateStitcher(tarsin::OrvicaMetadata(), 0);
    EXPECT_FALSE(engine.worker());
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(RenderEngineView, AnExportThroughTheViewReachesItsSignals)
{
    QSignalSpy written(engine.get(), &RenderEngine::writeFrame);
    QSignalSpy finished(engine.get(), &RenderEngine::stitchingFinished);
    QSignalSpy stopped(engine.get(), &RenderEngine::stitchingStopped);
    for (int i = 0; i < 2; ++i)
        engine->stitchFrame(frameJob(State::STITCHING, 0, uniform(40, 80, 120), QSize(480, 240), i));
    EXPECT_EQ(engine->workMode(), State::STITCHING);
    engine->stitchFrame(frameJob(State::STITCHING, 0, cv::Mat(), QSize(480, 240)));
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    EXPECT_EQ(written.count(), 2);
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped[0][0].value<ServiceName>(), ServiceName::RENDER_ENGINE);
    EXPECT_EQ(engine->workMode(), State::PREVIEW);
}

// Pictures of 3:1, 3:1 and 1:1 (the view starts at 2:1): two reports.
TEST_F(RenderEngineView, ANewAspectIsReportedOnce)
{
    QSignalSpy previews(engine.get(), &RenderEngine::previewUpdated);
    QSignalSpy resized(engine.get(), &RenderEngine::RenderOutputResized);
    const QSize outputs[] = {{300, 100}, {300, 100}, {200, 200}};
    for (int i = 0; i < 3; ++i) {
        pRenderJob j = frameJob(State::PREVIEW, 0, uniform(10, 20, 30), outputs[i], i);
        j->keep_in_queue = true;
        engine->previewFrame(j);
    }
    ASSERT_TRUE(waitFor([&] { return previews.count() == 3; }));
    ASSERT_EQ(resized.count(), 2);
    EXPECT_DOUBLE_EQ(resized[0][0].toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(resized[1][0].toDouble(), 1.0);
}

// The view paints over and over while the worker renders a run of 360
// frames and swaps its display buffers (a data race on the front buffer
// without the display lock, which a ThreadSanitizer build reports); at the
// end the view shows the last frame.
TEST_F(RenderEngineView, DrawsTheDisplayBufferWhileTheWorkerRendersIntoIt)
{
    setUpStitcher();
    QSignalSpy finished(engine.get(), &RenderEngine::stitchingFinished);
    constexpr int kFrames = 6;
    for (int i = 0; i < kFrames; ++i)
        engine->stitchFrame(frameJob(State::STITCHING, 1, uniform(30 * i, 200 - 20 * i, 90), QSize(480, 240), i));
    engine->stitchFrame(frameJob(State::STITCHING, 1, cv::Mat(), QSize(480, 240)));
    int paints = 0;
    QElapsedTimer hangGuard;
    hangGuard.start();
    while (finished.count() == 0) {
        engine->repaint();
        ++paints;
        QCoreApplication::processEvents();
        ASSERT_LT(hangGuard.elapsed(), 300000) << "the export never finished";
    }
    std::printf("%d paints during the export\n", paints);
    const QImage shown = engine->grabFramebuffer();
    ASSERT_FALSE(shown.isNull());
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    const int lastBlue = 30 * (kFrames - 1), lastGreen = 200 - 20 * (kFrames - 1);
    EXPECT_NEAR(centre.blue(), lastBlue, 3);
    EXPECT_NEAR(centre.green(), lastGreen, 3);
    EXPECT_NEAR(centre.red(), 90, 3);
}

// The preview on a page of a stacked widget, as the window shows it: while
// another page is current the worker renders without drawing the display
// copy (the front buffer keeps the last picture drawn while shown), and once
// the page is back the view shows the frame rendered meanwhile, neither the
// old picture nor a blank one. For a preview and for an export, through the
// 360 and the 180 chain.
TEST(RenderEngineHidden, ShowsTheFrameRenderedMeanwhileWhenShownAgain)
{
    struct Case {
        const char* name;
        int renderMode;
        WorkMode hiddenWork;
    };
    const Case cases[] = {
        {"360, a preview while hidden", RenderConfig::RENDER_360, State::PREVIEW},
        {"360, an export while hidden", RenderConfig::RENDER_360, State::STITCHING},
        {"180, a preview while hidden", RenderConfig::RENDER_180, State::PREVIEW},
        {"180, an export while hidden", RenderConfig::RENDER_180, State::STITCHING},
    };
    const cv::Mat before = uniform(40, 170, 90), after = uniform(200, 60, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStackedWidget pages;
        pages.resize(320, 160);
        auto* engine = new RenderEngine;
        pages.addWidget(engine);
        pages.addWidget(new QWidget);
        pages.show();
        ASSERT_TRUE(waitFor([&] { return engine->worker() != nullptr; })) << "the widget's GL set-up never ran";
        tarsin::OrvicaMetadata metadata;
        metadata.rigReady = true;
        metadata.rig = orvica_test::cameraRig(kFrameW, kFrameH);
        engine->updateStitcher(metadata, 0);
        QSignalSpy displayed(&engine->service(), &RenderService::jobDisplayed);
        const QSize output(480, 240);
        // The middle of the left half: the left lens's picture in the 180
        // chain's fisheye pair.
        const auto centre = [](const QImage& image) { return image.pixelColor(image.width() / 4, image.height() / 2); };
        const auto render = [&](WorkMode work, const cv::Mat& picture) {
            QSignalSpy finished(engine, &RenderEngine::stitchingFinished);
            const int shown = displayed.count();
            if (work == State::STITCHING) {
                for (int i = 0; i < 2; ++i)
                    engine->stitchFrame(frameJob(work, c.renderMode, picture, output, i));
                engine->stitchFrame(frameJob(work, c.renderMode, cv::Mat(), output));
                EXPECT_TRUE(waitFor([&] { return finished.count() > 0; }));
            } else {
                engine->previewFrame(frameJob(work, c.renderMode, picture, output));
                EXPECT_TRUE(waitFor([&] { return displayed.count() > shown; }));
            }
        };

        render(State::PREVIEW, before);
        const QColor shownBefore = centre(engine->grabFramebuffer());
        const cv::Vec3b b = before.at<cv::Vec3b>(0, 0);
        ASSERT_NEAR(shownBefore.green(), b[1], 12) << "the first picture is not shown";

        pages.setCurrentIndex(1);
        ASSERT_FALSE(engine->isVisible());
        render(c.hiddenWork, after);
        // The display copy was not drawn: the front buffer holds the picture
        // drawn before the view was hidden.
        QImage front;
        engine->makeCurrent();
        engine->worker()->withDisplayFront([&](const FrameBuffer& f) { front = f.fbo->toImage(); });
        engine->doneCurrent();
        ASSERT_FALSE(front.isNull());
        EXPECT_EQ(centre(front), shownBefore) << "the display copy was drawn while nobody could see it";

        const int shown = displayed.count();
        pages.setCurrentIndex(0);
        ASSERT_TRUE(waitFor([&] { return displayed.count() > shown; })) << "nothing was drawn again";
        const QImage image = engine->grabFramebuffer();
        image.save(QString("/tmp/display_hidden_%1.png").arg(&c - cases));
        const QColor shownAfter = centre(image);
        const cv::Vec3b a = after.at<cv::Vec3b>(0, 0);
        EXPECT_NEAR(shownAfter.blue(), a[0], 12);
        EXPECT_NEAR(shownAfter.green(), a[1], 12);
        EXPECT_NEAR(shownAfter.red(), a[2], 12);
    }
}

// The writer view beside the preview in one window, wired as the editor
// wires them (their contexts share): an export whose frames are marked for
// the output view shows each frame in the writer view, drawn by the worker
// at the view's size (the output fitted into it, never larger), also after
// the view was resized halfway; the frames handed to the writer are those of
// the same export without the output view, byte for byte.
TEST(WriterWidgetView, ShowsTheExportAtItsOwnSize)
{
    QWidget window;
    window.resize(1000, 400);
    auto* engine = new RenderEngine(&window);
    engine->setGeometry(0, 0, 320, 160);
    auto* writer = new WriterWidget(&window);
    writer->setGeometry(330, 0, 600, 300);  // larger than the output: drawn at the output's size
    QSignalSpy viewSizes(writer, &WriterWidget::outputViewResized);
    QObject::connect(writer, &WriterWidget::outputViewResized, &engine->service(), &RenderService::setOutputViewSize);
    QObject::connect(engine, &RenderEngine::outputBufferUpdated, writer, &WriterWidget::outputBufferUpdated);
    QSignalSpy published(engine, &RenderEngine::outputBufferUpdated);
    std::vector<cv::Mat> written;
    QObject::connect(engine, &RenderEngine::writeFrame,
                     [&](QSharedPointer<RenderJob> job) { written.push_back(job->result.clone()); });
    window.show();
    ASSERT_TRUE(waitFor([&] { return engine->worker() && writer->worker(); })) << "the views' GL set-up never ran";
    tarsin::OrvicaMetadata metadata;
    metadata.rigReady = true;
    metadata.rig = orvica_test::cameraRig(kFrameW, kFrameH);
    engine->updateStitcher(metadata, 0);

    const QSize output(480, 240);
    const auto colour = [](int i) { return uniform(30 * i, 200 - 20 * i, 90); };
    const auto fitted = [&] {
        return output.scaled(viewSizes.back()[0].toSize(), Qt::KeepAspectRatio).boundedTo(output);
    };
    // What the writer view shows at its centre, once it drew frame `i`.
    const auto expectShows = [&](int i, const char* when) {
        const QImage shown = writer->grabFramebuffer();
        ASSERT_FALSE(shown.isNull()) << when;
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        const cv::Vec3b bgr = colour(i).at<cv::Vec3b>(0, 0);
        EXPECT_NEAR(centre.blue(), bgr[0], 3) << when;
        EXPECT_NEAR(centre.green(), bgr[1], 3) << when;
        EXPECT_NEAR(centre.red(), bgr[2], 3) << when;
    };
    const auto exportRun = [&](bool outputView, const std::function<void()>& halfway) {
        written.clear();
        published.clear();
        QSignalSpy finished(engine, &RenderEngine::stitchingFinished);
        constexpr int kFrames = 6;
        for (int i = 0; i < kFrames; ++i) {
            pRenderJob job = frameJob(State::STITCHING, 1, colour(i), output, i);
            job->output_view = outputView;
            engine->stitchFrame(job);
            if (i == kFrames / 2 - 1) {
                EXPECT_TRUE(waitFor([&] { return written.size() == kFrames / 2; }));
                halfway();
            }
        }
        engine->stitchFrame(frameJob(State::STITCHING, 1, cv::Mat(), output));
        EXPECT_TRUE(waitFor([&] { return finished.count() > 0; }));
        EXPECT_EQ(written.size(), size_t(kFrames));
        return written;
    };

    ASSERT_GE(viewSizes.count(), 1);
    const std::vector<cv::Mat> shownRun = exportRun(true, [&] {
        ASSERT_GE(published.count(), 1);
        EXPECT_EQ(published.back()[0].value<FrameBuffer>().size, output) << "a view larger than the output";
        expectShows(2, "before the resize");
        writer->resize(200, 100);
    });
    ASSERT_EQ(published.count(), 6);
    const FrameBuffer last = published.back()[0].value<FrameBuffer>();
    EXPECT_EQ(last.size, fitted());
    EXPECT_LT(last.size.width(), output.width());
    expectShows(5, "after the resize");

    const std::vector<cv::Mat> hiddenRun = exportRun(false, [] {});
    EXPECT_EQ(published.count(), 0);
    ASSERT_EQ(hiddenRun.size(), shownRun.size());
    for (size_t k = 0; k < shownRun.size(); ++k)
        EXPECT_EQ(cv::norm(shownRun[k], hiddenRun[k], cv::NORM_INF), 0) << "frame " << k;
}

TEST(WriterWidgetView, ForwardsToItsService)
{
    QTemporaryDir dir;
    WriterWidget widget;
    widget.resize(160, 80);
    widget.show();
    ASSERT_TRUE(waitFor([&] { return widget.worker() != nullptr; })) << "the widget's GL set-up never ran";
    QSignalSpy ready(&widget, &WriterWidget::readyToStitch);
    QSignalSpy progress(&widget, &WriterWidget::stitchingUpdated);
    QSignalSpy stopped(&widget, &WriterWidget::stitchingStopped);
    QSignalSpy resized(&widget, &WriterWidget::WriterOutputResized);

    OutputInfo info;
    info.outputDir = dir.path();
    info.baseName = "shot";
    info.outputType = 1;
    info.imageFormat = 1;
    info.outputSize = QSize(200, 100);
    widget.prepareOutput(info);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(widget.service().workMode(), State::PREPARE_TO_STITCH);
    pRenderJob job = frameJob(State::STITCHING, 0, cv::Mat(), QSize(200, 100));
    job->result = cv::Mat(100, 200, CV_8UC3, cv::Scalar(1, 2, 3));
    widget.writeFrame(job);
    EXPECT_EQ(progress.count(), 1);
    widget.cancelStitching();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("shot.png")));

    widget.updateOutputResolution(400, 100);
    widget.outputBufferUpdated(FrameBuffer());
    ASSERT_EQ(resized.count(), 1);
    EXPECT_DOUBLE_EQ(resized[0][0].toDouble(), 4.0);
}

}  // namespace
