// The tag tool run of a photo against a stub "exiftool" beside the test
// program (found before the one on PATH): the argument list it gets, a tool
// that fails, and one that never ends and is stopped after its time limit
// (here a short one) and whose half-made copy is removed. The photo stays
// whole and a failure is reported as a photo without its metadata.

#include "app/WriterService.h"
#include "app/WriterWorker.h"
#include "WriterHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

struct StubCase {
    const char* mode;
    bool fails;
    int timeoutMs;  // 0: the program's own limit
};

class TagTool : public testing::TestWithParam<StubCase> {};

TEST_P(TagTool, PhotoStaysWholeAndFailuresAreReported)
{
    const StubCase c = GetParam();
    QTemporaryDir dir;
    const QString log = dir.filePath("arguments.txt");
    qputenv("STUB_TAGTOOL", c.mode);
    qputenv("STUB_TAGTOOL_LOG", log.toUtf8());
    ASSERT_EQ(WriterWorker::findExiftool(), QCoreApplication::applicationDirPath() + "/exiftool");

    QElapsedTimer timer;
    timer.start();
    const app_test::PhotoExport exported = app_test::exportPhoto(
        dir.path() + "/out", cv::Mat(80, 160, CV_8UC3, cv::Scalar(40, 120, 200)), 0, [&](WriterService& service) {
            ASSERT_NE(service.worker(), nullptr);
            if (c.timeoutMs > 0)
                service.worker()->setTagToolTimeoutMs(c.timeoutMs);
        });
    const qint64 waited = timer.elapsed();

    const QString photo = dir.filePath("out/shot.jpg");
    // A short limit may end the stub before it has written its arguments.
    if (c.timeoutMs == 0) {
        QFile arguments(log);
        ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
        EXPECT_EQ(
            QString::fromUtf8(arguments.readAll()).split('\n', Qt::SkipEmptyParts),
            (QStringList{"-FullPanoWidthPixels=160", "-FullPanoHeightPixels=80", "-CroppedAreaImageWidthPixels=160",
                         "-CroppedAreaImageHeightPixels=80", "-CroppedAreaLeftPixels=0", "-CroppedAreaTopPixels=0",
                         "-ProjectionType=equirectangular", "-overwrite_original", photo}));
    }
    EXPECT_EQ(exported.stopped, 1);
    ASSERT_EQ(exported.errors.size(), c.fails ? 1 : 0);
    // The photo is there: what is missing is its metadata, and the run says so.
    if (c.fails) {
        EXPECT_EQ(exported.errors.at(0).toStdString(), "The photo was written without its 360° metadata.");
    }
    if (c.timeoutMs > 0) {
        EXPECT_GE(waited, c.timeoutMs);
    }
    EXPECT_EQ(cv::imread(photo.toStdString()).size(), cv::Size(160, 80));
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"shot.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Stub, TagTool,
                         testing::Values(StubCase{"tag", false, 0}, StubCase{"fail", true, 0},
                                         StubCase{"hang", true, 300}),
                         [](const testing::TestParamInfo<StubCase>& info) { return std::string(info.param.mode); });

}  // namespace
