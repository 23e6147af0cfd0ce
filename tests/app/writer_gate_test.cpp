// The editor's and the live writer decide alike which jobs they take: none
// before an output is prepared (each refusal logged once), the first job
// after preparing (sound too) starts the writing, and a job without content
// is never taken in any mode.

#include "app/WriterService.h"
#include "app/WriterServiceLive.h"
#include "tests/support/GlogCapture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One writer service as the gate test drives it: both take a photo output
// (no encoder, so nothing is opened in the background).
struct GateCase {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
    std::function<void(QObject&, const QString& dir)> prepare;
    std::function<void(QObject&, const pRenderJob&)> writeFrame;
    std::function<void(QObject&, const pRenderJob&)> encodeAudio;
    std::function<WorkMode(const QObject&)> workMode;
    const char* progressSignal;
};

template <typename Service>
GateCase gateCase(const char* name, std::function<void(Service&, const QString&)> prepare, const char* progressSignal)
{
    return {name,
            [] { return std::make_unique<Service>(); },
            [prepare](QObject& s, const QString& dir) { prepare(static_cast<Service&>(s), dir); },
            [](QObject& s, const pRenderJob& job) { static_cast<Service&>(s).writeFrame(job); },
            [](QObject& s, const pRenderJob& job) { static_cast<Service&>(s).encodeAudio(job); },
            [](const QObject& s) { return static_cast<const Service&>(s).workMode(); },
            progressSignal};
}

pRenderJob pictureJob()
{
    auto job = pRenderJob::create();
    job->work_mode = State::STITCHING;
    job->frame = tarsin::ffmpeg::AVData::create();
    job->frame->mediaType = AVMEDIA_TYPE_VIDEO;
    job->result = cv::Mat(16, 32, CV_8UC3, cv::Scalar(10, 200, 90));
    return job;
}

pRenderJob soundJob()
{
    auto job = pRenderJob::create();
    job->work_mode = State::STITCHING;
    job->frame = tarsin::ffmpeg::AVData::create();
    job->frame->mediaType = AVMEDIA_TYPE_AUDIO;
    return job;
}

TEST(WriterGate, BothWritersTakeJobsOnlyWhileWriting)
{
    const GateCase cases[] = {
        gateCase<WriterService>(
            "editor",
            [](WriterService& s, const QString& dir) {
                OutputInfo info;
                info.outputDir = dir;
                info.baseName = "shot";
                info.outputType = RenderConfig::OUTPUT_IMAGE;
                info.imageFormat = 1;
                info.outputSize = QSize(32, 16);
                s.prepareOutput(info);
            },
            SIGNAL(stitchingUpdated(long, long, long))),
        gateCase<WriterServiceLive>(
            "live",
            [](WriterServiceLive& s, const QString& dir) {
                OutputInfo info;
                info.filePath = dir + "/shot.png";
                info.outputType = 1;
                info.outputSize = QSize(32, 16);
                s.prepareOutput(info);
            },
            SIGNAL(stitchingUpdated(long, long, long))),
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::unique_ptr<QObject> service = c.make();
        QSignalSpy progress(service.get(), c.progressSignal);
        test_support::GlogCapture log;

        c.writeFrame(*service, pictureJob());
        EXPECT_EQ(log.count("state = PREVIEW, write job ignored"), 1);
        EXPECT_EQ(c.workMode(*service), State::PREVIEW);

        c.prepare(*service, dir.path());
        EXPECT_EQ(c.workMode(*service), State::PREPARE_TO_STITCH);
        // A job without content is no job of the output: it neither starts
        // the writing nor reaches the writer's thread.
        c.writeFrame(*service, pRenderJob());
        c.encodeAudio(*service, pRenderJob());
        EXPECT_EQ(c.workMode(*service), State::PREPARE_TO_STITCH);
        EXPECT_EQ(progress.count(), 0);

        c.encodeAudio(*service, soundJob());
        EXPECT_EQ(c.workMode(*service), State::STITCHING);
        c.writeFrame(*service, pictureJob());
        c.writeFrame(*service, pRenderJob());
        EXPECT_EQ(progress.count(), 1);
        EXPECT_EQ(log.count("write job ignored"), 1);
    }
}

}  // namespace
