// The live views shown as the live window shows them (Mesa under the suite's
// Xvfb): the live picture paints what its service's GL thread drew and
// reports a new aspect once; the writer's view reports the output's aspect
// only when it changes.

#include "tests/app/ReaderHarness.h"
#include "views/RenderEngineLive.h"
#include "views/WriterWidgetLive.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>

using app_test::waitFor;

namespace {

pRenderJob previewJob(const cv::Scalar& colour, int width, int height)
{
    pRenderJob job(new RenderJob);
    job->work_mode = State::PREVIEW_CONTINUE;
    job->config.output_width = width;
    job->config.output_height = height;
    job->end_index = INT_MAX;
    job->frame = tarsin::ffmpeg::AVData::create();
    job->frame->mediaType = AVMEDIA_TYPE_VIDEO;
    job->frame->width = 64;
    job->frame->height = 32;
    job->frame->pixelFormat = AV_PIX_FMT_BGR24;
    job->frame->planes[0] = cv::Mat(32, 64, CV_8UC3, colour);
    return job;
}

}  // namespace

// A preview picture is painted into the view; a new aspect is reported once,
// the same one again only repaints; cleared, the view shows nothing.
TEST(RenderEngineLive, PaintsThePictureItsServiceDrew)
{
    RenderEngineLive view;
    view.setLiveMode(true);
    view.resize(256, 128);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.service()->worker() != nullptr; }));
    QSignalSpy resized(&view, &RenderEngineLive::RenderOutputResized);
    view.startContinuousPreview(0, previewJob(cv::Scalar(0, 0, 0), 300, 100));
    for (int k = 0; k < 2; ++k) {
        view.previewFrame(previewJob(cv::Scalar(40, 160, 220), 300, 100));  // B, G, R
        ASSERT_TRUE(waitFor([&] { return view.service()->lastShownJob() != nullptr; }));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return resized.count() == 1; }));
    EXPECT_DOUBLE_EQ(resized.at(0).at(0).toDouble(), 3.0);  // the view starts at 2:1
    const auto colourAtCentre = [&] {
        const QImage shown = view.grabFramebuffer();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    ASSERT_TRUE(waitFor([&] { return colourAtCentre() == QColor(220, 160, 40); }))
        << colourAtCentre().name().toStdString();
    view.clearDisplay();
    EXPECT_EQ(colourAtCentre(), QColor(42, 43, 43));  // the clear colour
    EXPECT_EQ(resized.count(), 1);
}

// Two output buffers of one size report the aspect once; a change of size
// that keeps the aspect reports nothing.
TEST(WriterWidgetLive, ReportsTheOutputsAspectWhenItChanges)
{
    // A render target of the render side, in a context of its own.
    QOpenGLContext context;
    context.setFormat(engineSurfaceFormat());
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLFramebufferObject target(4, 4);
    context.doneCurrent();

    WriterWidgetLive view;
    QSignalSpy resized(&view, &WriterWidgetLive::WriterOutputResized);
    for (QSize size : {QSize(1920, 1080), QSize(1920, 1080), QSize(3840, 1920), QSize(1920, 960)}) {
        FrameBuffer buffer;
        buffer.fbo = &target;
        buffer.size = size;
        view.outputBufferUpdated(buffer);
    }
    context.makeCurrent(&surface);
    ASSERT_EQ(resized.count(), 2);
    EXPECT_DOUBLE_EQ(resized.at(0).at(0).toDouble(), 1920.0 / 1080);
    EXPECT_DOUBLE_EQ(resized.at(1).at(0).toDouble(), 2.0);
}
