// An idle render and writer service pair costs no CPU: with no job their
// worker threads block on the job queue's condition, so over seconds of
// idleness the kernel charges them not one clock tick and never switches to
// them (tests/support/ThreadActivity.h). A worker that polled, however
// rarely, would be woken for every poll. The worker threads are found by the
// names Qt gives them (the class name).

#include "app/RenderService.h"
#include "app/WriterService.h"
#include "app/WriterWorker.h"
#include "tests/support/ThreadActivity.h"

#include "ReaderHarness.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using app_test::waitFor;

// Thread ids of this process's threads named `name`.
std::vector<pid_t> threadsNamed(const QByteArray& name)
{
    std::vector<pid_t> tids;
    for (const pid_t tid : test_support::threadIds()) {
        QFile comm(QString("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            tids.push_back(tid);
    }
    return tids;
}

TEST(IdleServices, WorkerThreadsUseNoCpuWithoutJobs)
{
    RenderService render;
    ASSERT_TRUE(render.startWorker()) << "no GL context";
    WriterService writer;
    writer.startWorker();

    // One preview through the render worker: its GL set-up is done and it
    // has worked before it goes idle.
    pRenderJob job(new RenderJob);
    job->work_mode = State::PREVIEW;
    job->config.output_width = 64;
    job->config.output_height = 32;
    job->frame = std::make_shared<tarsin::ffmpeg::AVData>();
    job->frame->planes[0] = cv::Mat(32, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    job->frame->sourceIndex = 0;
    bool rendered = false;
    QObject::connect(&render, &RenderService::previewUpdated, [&] { rendered = true; });
    render.previewFrame(job);
    ASSERT_TRUE(waitFor([&] { return rendered; }));

    ASSERT_TRUE(waitFor([&] { return render.worker()->isIdle() && writer.worker()->isIdle(); }));
    for (const char* name : {"RenderWorker", "WriterWorker"}) {
        SCOPED_TRACE(name);
        const std::vector<pid_t> tids = threadsNamed(name);
        ASSERT_EQ(tids.size(), 1u);
        const test_support::ThreadActivity idle = test_support::quietestWindow(tids[0], std::chrono::seconds(3));
        ASSERT_TRUE(idle.valid());
        EXPECT_EQ(idle.cpuTicks, 0);
        EXPECT_EQ(idle.switches, 0) << "woken while idle";
    }
}

}  // namespace
