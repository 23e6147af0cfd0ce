// The writing service end to end with the real tools: synthetic rendered
// frames become an MP4 that ffprobe and exiftool read back (codec, even size,
// frame count, spherical metadata, picture), photos are tagged by the real
// exiftool, and the worker's back-pressure flag follows its queue.

#include "app/AppMetaTypes.h"
#include "app/WriterService.h"
#include "app/WriterWorker.h"
#include "ReaderHarness.h"
#include "WriterHarness.h"
#include "media/EncoderParams.h"
#include "media/FFmpegReader.h"
#include "media/FFmpegWriter.h"
#include "media/StitchedDepthExr.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <mutex>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using app_test::waitFor;

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Smooth colour content, different per frame.
cv::Mat picture(int w, int h, int seed)
{
    cv::Mat bgr(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(128 + 100 * std::sin(x / 37.0 + seed)),
                                                cv::saturate_cast<uchar>(128 + 100 * std::cos(y / 29.0 - seed)),
                                                cv::saturate_cast<uchar>(60 + 150.0 * x / w));
    return bgr;
}

cv::Mat toI420(const cv::Mat& bgr)
{
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    return i420;
}

pRenderJob frameJob(const cv::Mat& result, int index, int count, const RenderConfig& config)
{
    auto job = pRenderJob::create();
    job->work_mode = State::STITCHING;
    job->config = config;
    job->result = result;
    job->range_start = 0;
    job->range_end = count;
    job->current_index = index;
    return job;
}

// The worker of a test; deleting it ends its thread.
struct WorkerThread {
    WriterWorker* worker = new WriterWorker();
    ~WorkerThread() { delete worker; }
};

TEST(WriterWorker, BackPressureFlagFollowsTheQueueAfterEveryJob)
{
    QTemporaryDir dir;
    auto writer = std::make_shared<tarsin::ffmpeg::FFmpegWriter>();
    ASSERT_TRUE(writer->open(dir.filePath("q.mp4").toStdString(), "mp4"));
    auto video = writer->addVideoStream();
    video->setParameter(tarsin::ffmpeg::kParamVideoCodec, "libx264");
    video->setParameter(tarsin::ffmpeg::kParamWidth, 64);
    video->setParameter(tarsin::ffmpeg::kParamHeight, 48);
    video->setParameter(tarsin::ffmpeg::kParamFps, 25.0);
    ASSERT_EQ(writer->writeHeader(false), 0);

    WorkerThread thread;
    OutputInfo info;
    info.outputType = 0;
    info.outputSize = QSize(64, 48);
    thread.worker->setOutputInfo(info);
    thread.worker->setWriter(writer);
    std::mutex mutex;
    std::vector<bool> flags;
    QObject::connect(
        thread.worker, &WriterWorker::writerJobQueueTooMuch, thread.worker,
        [&](bool tooMany) {
            std::lock_guard<std::mutex> lock(mutex);
            flags.push_back(tooMany);
        },
        Qt::DirectConnection);
    // All 8 are queued before the worker's thread takes the first.
    for (int i = 0; i < 8; ++i)
        thread.worker->appendJob(frameJob(toI420(picture(64, 48, i)), i, 8, RenderConfig()));
    thread.worker->start();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return flags.size() == 8;
    }));
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false, false, false, false, false, false}));
    writer->close();
    EXPECT_FALSE(writer->hasFailed());
    EXPECT_EQ(writer->encodedVideoPackets(), 8);
}

TEST(WriterWorker, StackedI420IsResizedPlaneByPlane)
{
    const cv::Mat bgr = picture(320, 160, 3);
    const cv::Mat resized = WriterWorker::resizeForEncoder(toI420(bgr), 824, 464);
    ASSERT_EQ(resized.size(), cv::Size(824, 696));
    cv::Mat back, expected;
    cv::cvtColor(resized, back, cv::COLOR_YUV2BGR_I420);
    cv::resize(bgr, expected, cv::Size(824, 464), 0, 0, cv::INTER_CUBIC);
    const double psnr = cv::PSNR(back, expected);
    std::printf("I420 per-plane resize against BGR resize: PSNR %.1f dB\n", psnr);
    EXPECT_GT(psnr, 30.0);
}

// A frame job handed to the writer is held by the render side and the
// window as well, on their threads: the writer fits the picture to its
// output in a copy of its own and leaves the job's picture as it came, for a
// video (encoder size) and a photo (output size) alike.
TEST(WriterWorker, WritingAFrameLeavesItsJobAsItCame)
{
    const struct {
        const char* name;
        int outputType;
        QSize outputSize;
        bool i420;
    } cases[] = {{"video", RenderConfig::OUTPUT_VIDEO, {824, 464}, true},
                 {"photo", RenderConfig::OUTPUT_IMAGE, {640, 320}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        WriterService service;
        QSignalSpy errors(&service, &WriterService::serviceError);
        OutputInfo info;
        info.outputDir = dir.path();
        info.baseName = "clip";
        info.outputType = c.outputType;
        info.imageFormat = 1;
        info.outputSize = c.outputSize;
        info.fps = 25;
        info.quality = 1;
        service.prepareOutput(info);
        ASSERT_EQ(errors.count(), 0);
        const cv::Mat bgr = picture(480, 240, 1);
        const pRenderJob job = frameJob(c.i420 ? toI420(bgr) : bgr.clone(), 0, 0, RenderConfig());
        const cv::Mat handed = job->result;
        const cv::Mat before = handed.clone();
        service.writeFrame(job);
        ASSERT_TRUE(service.worker()->waitUntilIdle(std::chrono::seconds(120)));
        EXPECT_EQ(job->result.data, handed.data) << "the same picture";
        ASSERT_EQ(job->result.size(), before.size());
        EXPECT_EQ(cv::norm(job->result, before, cv::NORM_INF), 0.0);
        service.cancelStitching();
        EXPECT_EQ(errors.count(), 0);
    }
}

struct VideoCase {
    const char* name;
    int renderMode;
    int stereoOutput;
    QSize outputSize;
    QSize encodedSize;
    const char* sideData;   // a text ffprobe shows in the stream's side data
    const char* stereoTag;  // exiftool's XMP-GSpherical:StereoMode
};

class WriterVideo : public testing::TestWithParam<VideoCase> {};

TEST_P(WriterVideo, ExportGivesAFinishedMp4UnderTheNextFreeName)
{
    const VideoCase c = GetParam();
    QTemporaryDir dir;
    {
        QFile existing(dir.filePath("clip.mp4"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("the user's own file");
    }
    WriterService service;
    QSignalSpy ready(&service, &WriterService::readyToStitch);
    QSignalSpy errors(&service, &WriterService::serviceError);
    QSignalSpy stopped(&service, &WriterService::stitchingStopped);

    OutputInfo info;
    info.outputDir = dir.path();
    info.baseName = "clip";
    info.outputType = 0;
    info.outputSize = c.outputSize;
    info.fps = 25;
    info.quality = 1;
    service.prepareOutput(info);
    ASSERT_EQ(ready.count(), 1);
    ASSERT_EQ(errors.count(), 0);
    const QString output = dir.filePath("clip (1).mp4");
    EXPECT_EQ(service.outputInfo().filePath, output);

    RenderConfig config;
    config.render_mode = c.renderMode;
    config.projection = 3;
    config.stereo_output = c.stereoOutput;
    constexpr int kFrames = 12;
    // The renderer's frames have their own (even) size; the writer fits them.
    for (int i = 0; i < kFrames; ++i)
        service.writeFrame(frameJob(toI420(picture(480, 240, i)), i, kFrames, config));
    service.cancelStitching();
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(service.workMode(), State::PREVIEW);

    // A cancel that crosses the end of the export still reports the stop and
    // leaves the finished file as it is: not closed or tagged a second time.
    struct stat finished {};
    ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &finished), 0);
    service.cancelStitching();
    EXPECT_EQ(stopped.count(), 2);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, finished.st_ino);
    EXPECT_EQ(after.st_size, finished.st_size);

    const QString probe = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                          "stream=codec_name,width,height,nb_read_frames", "-show_entries",
                                          "stream_side_data", "-of", "flat", output});
    EXPECT_TRUE(probe.contains("codec_name=\"h264\"")) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QString("width=%1").arg(c.encodedSize.width()))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QString("height=%1").arg(c.encodedSize.height()))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QString("nb_read_frames=\"%1\"").arg(kFrames))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(c.sideData)) << probe.toStdString();
    const QString tags = run("exiftool", {"-s3", "-XMP-GSpherical:StereoMode", output});
    EXPECT_EQ(tags.trimmed(), QString(c.stereoTag));

    // The encoded picture is the rendered one: planes mixed by the resize
    // would leave the colours far off.
    const QString frame = dir.filePath("first.png");
    run("ffmpeg", {"-v", "error", "-i", output, "-frames:v", "1", frame});
    const cv::Mat decoded = cv::imread(frame.toStdString());
    ASSERT_FALSE(decoded.empty());
    cv::Mat expected;
    cv::resize(picture(480, 240, 0), expected, decoded.size(), 0, 0, cv::INTER_CUBIC);
    const double psnr = cv::PSNR(decoded, expected);
    std::printf("%s: first frame against the rendered picture: PSNR %.1f dB\n", c.name, psnr);
    EXPECT_GT(psnr, 28.0);
    QFile::remove(frame);

    QFile existing(dir.filePath("clip.mp4"));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("the user's own file"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"clip (1).mp4", "clip.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(
    Exports, WriterVideo,
    testing::Values(VideoCase{"360 odd size", 1, 2, {823, 463}, {824, 464}, "equirectangular", "mono"},
                    VideoCase{"180 side by side", 2, 2, {640, 320}, {640, 320}, "side by side", "left-right"}),
    [](const testing::TestParamInfo<VideoCase>& info) {
        return info.param.renderMode == 1 ? std::string("Mono360OddSize") : std::string("SideBySide180");
    });

struct PhotoCase {
    int renderMode;
    int stereoOutput;
    QSize size;
    int fullPanoWidth;  // 0: no tags
    int croppedLeft;
};

class WriterPhoto : public testing::TestWithParam<PhotoCase> {};

TEST_P(WriterPhoto, PhotoIsWrittenAndTaggedByExiftool)
{
    const PhotoCase c = GetParam();
    QTemporaryDir dir;
    // A backup of the user's from an earlier exiftool run stays as it is.
    {
        QFile backup(dir.filePath("shot.jpg_original"));
        ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
        backup.write("mine");
    }
    WriterService service;
    QSignalSpy errors(&service, &WriterService::serviceError);
    OutputInfo info;
    info.outputDir = dir.path();
    info.baseName = "shot";
    info.outputType = 1;
    info.imageFormat = 0;
    info.outputSize = c.size;
    service.prepareOutput(info);
    RenderConfig config;
    config.render_mode = c.renderMode;
    config.projection = 3;
    config.stereo_output = c.stereoOutput;
    service.writeFrame(frameJob(picture(200, 100, 1), 0, 1, config));
    // The end comes right after the photo was queued: it is still written.
    service.cancelStitching();
    EXPECT_EQ(errors.count(), 0);

    const QString photo = dir.filePath("shot.jpg");
    const cv::Mat written = cv::imread(photo.toStdString());
    ASSERT_EQ(written.size(), cv::Size(c.size.width(), c.size.height()));
    const QString tags = run("exiftool", {"-s3", "-XMP-GPano:FullPanoWidthPixels", "-XMP-GPano:CroppedAreaLeftPixels",
                                          "-XMP-GPano:ProjectionType", photo});
    if (c.fullPanoWidth == 0) {
        EXPECT_EQ(tags.trimmed(), QString());
    } else {
        EXPECT_EQ(tags.split('\n', Qt::SkipEmptyParts),
                  (QStringList{QString::number(c.fullPanoWidth), QString::number(c.croppedLeft), "equirectangular"}));
    }
    QFile backup(dir.filePath("shot.jpg_original"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), QByteArray("mine"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Photos, WriterPhoto,
                         testing::Values(PhotoCase{1, 2, {400, 200}, 400, 0},    // 360
                                         PhotoCase{2, 0, {300, 300}, 600, 150},  // 180 one eye
                                         PhotoCase{2, 2, {400, 200}, 0, 0}));    // 180 side by side: none

TEST(WriterAudio, SourceAudioIsCopiedIntoTheExport)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    QProcess make;
    // Video first and sound second, as in the camera's recordings, whose audio
    // packets keep their stream index into the export.
    make.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x80:rate=25:duration=1", "-f", "lavfi",
                          "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "1", "-c:v", "libx264",
                          "-c:a", "aac", source});
    ASSERT_TRUE(make.waitForFinished(60000));
    tarsin::ffmpeg::FFmpegReader reader;
    ASSERT_TRUE(reader.open(source.toStdString(), 0, false, false, -1));
    ASSERT_TRUE(reader.audioStream());

    WriterService service;
    QSignalSpy errors(&service, &WriterService::serviceError);
    OutputInfo info;
    info.outputDir = dir.path() + "/out";
    info.baseName = "clip";
    info.outputType = 0;
    info.outputSize = QSize(160, 80);
    info.fps = 25;
    info.audioStream = reader.audioStream();
    service.prepareOutput(info);
    ASSERT_EQ(errors.count(), 0);
    RenderConfig config;
    config.render_mode = 1;
    constexpr int kFrames = 25;
    int packets = 0;
    for (int i = 0; i < kFrames; ++i)
        service.writeFrame(frameJob(toI420(picture(160, 80, i)), i, kFrames, config));
    while (reader.readNext(false, true, false, false)) {
        while (auto packet = reader.takeAnyData()) {
            if (packet->mediaType != 1)
                continue;
            auto job = pRenderJob::create();
            job->work_mode = State::STITCHING;
            job->config = config;
            job->frame = packet;
            service.encodeAudio(job);
            ++packets;
        }
    }
    ASSERT_GT(packets, 40);
    service.cancelStitching();
    EXPECT_EQ(errors.count(), 0);
    const QString probe =
        run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_name,sample_rate,duration", "-of", "flat", dir.filePath("out/clip.mp4")});
    EXPECT_TRUE(probe.contains("codec_name=\"aac\"")) << probe.toStdString();
    EXPECT_TRUE(probe.contains("sample_rate=\"48000\"")) << probe.toStdString();
}

// Disparity of a stereo frame: 3.5 in the left view, 9 in the right.
cv::Mat stereoDisparity(int w, int h)
{
    cv::Mat disparity(h, 2 * w, CV_32FC1, cv::Scalar(9.0f));
    disparity(cv::Rect(0, 0, w, h)).setTo(3.5f);
    return disparity;
}

OutputInfo stillOutput(const QString& dir, int type, QSize size)
{
    OutputInfo info;
    info.outputDir = dir;
    info.baseName = "shot";
    info.outputType = type;
    info.imageFormat = 1;
    info.outputSize = size;
    info.writeDepth = true;
    return info;
}

TEST(WriterStills, DepthPngIsSixteenBitAtTheOutputSize)
{
    QTemporaryDir dir;
    WriterService service;
    QSignalSpy errors(&service, &WriterService::serviceError);
    service.prepareOutput(stillOutput(dir.path(), 1, QSize(300, 150)));
    RenderConfig config;
    config.render_mode = 2;
    config.stereo_output = RenderConfig::LEFT_EYE;
    auto job = frameJob(picture(200, 100, 2), 0, 1, config);
    job->disparity = stereoDisparity(200, 100);
    service.writeFrame(job);
    service.cancelStitching();
    EXPECT_EQ(errors.count(), 0);
    const cv::Mat depth = cv::imread(dir.filePath("Depth_shot.png").toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(depth.type(), CV_16UC1);
    ASSERT_EQ(depth.size(), cv::Size(300, 150));
    EXPECT_EQ(depth.at<uint16_t>(75, 150), 896);  // 3.5 x 256, the left view only
    EXPECT_EQ(WriterWorker::depthOutputPath("Out/clip (1).tiff"), "Out/Depth_clip (1).png");
}

TEST(WriterStills, ExrCarriesColourAndTheFramesDepth)
{
    QTemporaryDir dir;
    WriterService service;
    QSignalSpy errors(&service, &WriterService::serviceError);
    service.prepareOutput(stillOutput(dir.path(), 2, QSize(320, 80)));
    RenderConfig config;
    config.render_mode = 2;
    config.stereo_output = RenderConfig::SIDE_BY_SIDE;
    auto job = frameJob(picture(320, 80, 4), 0, 1, config);
    job->disparity = stereoDisparity(160, 80);
    service.writeFrame(job);
    service.cancelStitching();
    EXPECT_EQ(errors.count(), 0);
    const QString exr = dir.filePath("shot.exr");
    const QString header = run("exrheader", {exr});
    EXPECT_TRUE(header.contains("Depth")) << header.toStdString();
    EXPECT_TRUE(header.contains("Stitched.R")) << header.toStdString();
    cv::Mat r, g, b, depth;
    int width = 0, height = 0;
    tarsin::readColorDepthExr(exr.toStdString(), r, g, b, depth, width, height);
    ASSERT_EQ(cv::Size(width, height), cv::Size(320, 80));
    EXPECT_FLOAT_EQ(depth.at<float>(40, 20), 3.5f);
    EXPECT_FLOAT_EQ(depth.at<float>(40, 300), 9.0f);
}

TEST(WriterServiceFailures, AMissingTagToolIsReportedNotCompleted)
{
    QTemporaryDir dir;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    const app_test::PhotoExport exported = app_test::exportPhoto(dir.path(), picture(200, 100, 1));
    qputenv("PATH", path);
    ASSERT_EQ(exported.errors.size(), 1);
    EXPECT_EQ(exported.errors.at(0).toStdString(), "The photo was written without its 360° metadata.");
    EXPECT_EQ(exported.stopped, 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("shot.jpg")));
}

// A folder on a tmpfs of its own, of a given size, unmounted at the end.
// Mounting needs root (or CAP_SYS_ADMIN); `mounted` says whether it worked.
struct SmallFolder {
    explicit SmallFolder(const QString& path, size_t bytes) : path(path)
    {
        QDir().mkpath(path);
        const std::string options = "size=" + std::to_string(bytes);
        mounted = ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFolder()
    {
        if (mounted)
            ::umount(path.toLocal8Bit().constData());
    }
    QString path;
    bool mounted = false;
};

// The photo fits its folder but the tag tool's copy of it does not: the photo
// is kept, whole, and the run says it has no 360° metadata (not that nothing
// was written).
TEST(WriterServiceFailures, APhotoWhoseTagsFindNoSpaceIsKeptAndSaysSo)
{
    QTemporaryDir dir;
    // Noise, so that the photo is many pages and its copy cannot fit in the
    // one page to spare.
    cv::Mat noise(200, 400, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".jpg", noise, bytes));
    const size_t page = 4096;
    SmallFolder folder(dir.filePath("small"), (bytes.size() + page - 1) / page * page + page);
    if (!folder.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";

    const app_test::PhotoExport exported = app_test::exportPhoto(folder.path, noise);

    EXPECT_EQ(exported.stopped, 1);
    ASSERT_EQ(exported.errors.size(), 1);
    EXPECT_EQ(exported.errors.at(0).toStdString(), "The photo was written without its 360° metadata.");
    const QString photo = folder.path + "/shot.jpg";
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    EXPECT_EQ(run("exiftool", {"-s3", "-XMP-GPano:FullPanoWidthPixels", photo}).trimmed(), QString());
    EXPECT_EQ(QDir(folder.path).entryList(QDir::Files), QStringList{"shot.jpg"});
}

TEST(WriterServiceFailures, AFailedMetadataStepLeavesTheVideoAndNoCopy)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.mp4");
    const QString stale = dir.filePath("clip_videometa.mp4");
    for (const QString& path : {video, stale}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path == video ? "not an mp4" : "a copy left by an earlier run");
    }
    WorkerThread thread;
    EXPECT_FALSE(thread.worker->writeVideoMeta(64, 32, video, 1, 3, 2));
    EXPECT_FALSE(thread.worker->failure().isEmpty());
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not an mp4"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"clip.mp4", "clip_videometa.mp4"}));
}

TEST(WriterServiceFailures, JobsOutsideAnExportAreDropped)
{
    WriterService service;
    QSignalSpy progress(&service, &WriterService::stitchingUpdated);
    service.writeFrame(frameJob(picture(64, 32, 0), 0, 1, RenderConfig()));
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(service.workMode(), State::PREVIEW);
}

struct NameCase {
    const char* name;
    // Makes what lies at "clip.mp4" in the folder before the export; `dir`
    // is the test's folder.
    std::function<void(const QString& dir)> occupy;
    const char* expected;  // the name the export takes, "" when none
};

// The free name is taken by creating it, exclusively: whatever lies at a
// name (a file, a folder, a link, even one whose target does not exist) makes
// it taken and is left as it was; a link is never written through.
TEST(WriterOutputNames, AnyEntryAtANameMakesItTakenAndStaysAsItWas)
{
    const auto makeFile = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own file");
    };
    const std::vector<NameCase> cases = {
        {"free", [](const QString&) {}, "clip.mp4"},
        {"a file", [&](const QString& dir) { makeFile(dir + "/clip.mp4"); }, "clip (1).mp4"},
        {"a folder", [](const QString& dir) { QDir(dir).mkdir("clip.mp4"); }, "clip (1).mp4"},
        {"a dangling link", [](const QString& dir) { QFile::link(dir + "/elsewhere/target.mp4", dir + "/clip.mp4"); },
         "clip (1).mp4"},
        {"a link to a file",
         [&](const QString& dir) {
             makeFile(dir + "/elsewhere/target.mp4");
             QFile::link(dir + "/elsewhere/target.mp4", dir + "/clip.mp4");
         },
         "clip (1).mp4"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("elsewhere");
        c.occupy(dir.path());
        const QFileInfo before(dir.filePath("clip.mp4"));
        const QString taken = WriterService::reserveOutputPath(dir.path(), "clip", ".mp4");
        EXPECT_EQ(taken, dir.filePath(c.expected));
        EXPECT_EQ(QFileInfo(taken).size(), 0);
        // The link and its target are as they were.
        const QFileInfo after(dir.filePath("clip.mp4"));
        if (before.isSymLink()) {
            EXPECT_TRUE(after.isSymLink());
            EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget());
            EXPECT_EQ(QFileInfo(before.symLinkTarget()).size(), before.size());
        }
        // Asked again, the next free name: the first is held.
        const QString next = WriterService::reserveOutputPath(dir.path(), "clip", ".mp4");
        EXPECT_NE(next, taken);
        EXPECT_FALSE(next.isEmpty());
    }
    QTemporaryDir dir;
    EXPECT_EQ(WriterService::reserveOutputPath(dir.filePath("missing"), "clip", ".mp4"), QString());
}

// A 64×32 video at 25 fps named "clip" in `dir`.
OutputInfo smallVideoOutput(const QString& dir)
{
    OutputInfo info;
    info.outputDir = dir;
    info.baseName = "clip";
    info.outputType = 0;
    info.outputSize = QSize(64, 32);
    info.fps = 25;
    info.quality = 1;
    return info;
}

// An export that ends without a frame written (a cancel before the first
// frame, a failed start) leaves nothing under the output's name, and a
// later export takes the same name.
TEST(WriterServiceFailures, AnExportWithoutFramesLeavesNoFile)
{
    QTemporaryDir dir;
    WriterService service;
    QSignalSpy errors(&service, &WriterService::serviceError);
    QSignalSpy stopped(&service, &WriterService::stitchingStopped);
    OutputInfo info = smallVideoOutput(dir.path());
    service.prepareOutput(info);
    EXPECT_EQ(service.outputInfo().filePath, dir.filePath("clip.mp4"));
    EXPECT_TRUE(QFile::exists(dir.filePath("clip.mp4")));
    service.cancelStitching();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    info.videoCodec = "no_such_encoder";
    service.prepareOutput(info);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// The end of an export against the frames it asked for (0 to 5, six): the
// regular end with every frame gives the video; with frames missing, or
// none, it fails, saying how many were written, and leaves no file. A
// cancel keeps the frames done as a finished video whatever their number.
TEST(WriterServiceFailures, AnExportEndingShortOfItsFramesFailsACancelKeepsThem)
{
    const struct {
        const char* name;
        int frames;     // written of the six asked for
        bool finished;  // the regular end, else a cancel
        bool fails;
    } cases[] = {{"every frame", 6, true, false},
                 {"two missing", 4, true, true},
                 {"none", 0, true, true},
                 {"cancel after four", 4, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        WriterService service;
        QSignalSpy errors(&service, &WriterService::serviceError);
        QSignalSpy stopped(&service, &WriterService::stitchingStopped);
        const OutputInfo info = smallVideoOutput(dir.path());
        service.prepareOutput(info);
        ASSERT_EQ(errors.count(), 0);
        for (int i = 0; i < c.frames; ++i) {
            const pRenderJob job = frameJob(toI420(picture(64, 32, i)), i, 0, RenderConfig());
            job->range_end = 5;
            service.writeFrame(job);
        }
        c.finished ? service.finishStitching() : service.cancelStitching();
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(service.framesWritten(), c.frames);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        if (c.fails) {
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.front().at(1).toString(),
                      c.frames == 0 ? QString("No frame was written.")
                                    : QString("Only %1 of 6 frames were written.").arg(c.frames));
            EXPECT_EQ(left, QStringList());
        } else {
            EXPECT_EQ(errors.count(), 0);
            ASSERT_EQ(left, QStringList{"clip.mp4"});
            const QString probe =
                run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "default=nw=1:nk=1", dir.filePath("clip.mp4")});
            EXPECT_EQ(probe.trimmed(), QString::number(c.frames));
        }
    }
}

}  // namespace
