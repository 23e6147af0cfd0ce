/*
 * Runs an export's writing on its own thread: run takes jobs from the shared blocking queue
 * through takeJob, which makes each one the current job while the queue's lock is still held.
 * process then writes it under the process mutex, unless clearCurrentJob dropped it meanwhile, and
 * dispatches by media type and output type to the video encoder, a photo (with exiftool tags and
 * an optional depth PNG) or an EXR file. Every write failure goes through noteFailure, which keeps
 * only the first one and stops the flow of frames, while the counters of frames asked and written
 * let the caller judge whether an export ended whole. writeVideoMeta is the separate step that
 * gives a closed video its spherical metadata.
 */
#include "app/WriterWorker.h"
#include "base/PerFrameLog.h"

#include "base/StageTimer.h"
#include "app/SourceInfo.h"
#include "app/WriterJobRules.h"
#include "base/atomic_file.h"
#include "media/FFmpegReader.h"
#include "media/FFmpegWriter.h"
#include "media/SpatialMedia.h"
#include "media/StitchedDepthExr.h"
#include "orvica/Stitch180.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

bool WriterWorker::writeImageFile(const std::string& path, const cv::Mat& image)
{
    // The extension, dot included, picks the encoder: "out/pic.png" gives ".png". A path without a
    // dot is refused before anything is encoded or written.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    // Encoding into memory first means that a refused or throwing encode never touches the file at
    // the path.
    std::vector<uchar> bytes;
    try {
        if (!cv::imencode(path.substr(dot), image, bytes))
            return false;
    } catch (const cv::Exception& e) {
        LOG(WARNING) << e.what();
        return false;
    }
    return tarsin::writeFileAtomically(path, std::string(bytes.begin(), bytes.end()));
}

// The queue holds at most kHandOverFrames jobs before a handed-over frame has to wait for room.
WriterWorker::WriterWorker(QObject* parent) : QThread(parent), m_jobs(std::make_shared<JobQueue>(kHandOverFrames))
{
    // No export yet: nothing to write a handed-over frame into.
    m_jobs->refusePushes();
    // Registering QProcess::ExitStatus lets finish_process receive it through queued connections;
    // the static local makes the registration run once per process.
    static const int exitStatusType = qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    Q_UNUSED(exitStatusType);
}

WriterWorker::~WriterWorker()
{
    // Closing the queue is what ends run's loop. Waiting without it would block for as long as the
    // thread sits idle on an empty queue.
    shutDown();
    wait();
}

void WriterWorker::appendJob(const pRenderJob& job)
{
    VLOG(tarsin::kPerFrameLogLevel) << "append job";
    m_jobs->pushNow(job);
}

void WriterWorker::acceptFrames()
{
    m_jobs->acceptPushes();
}

void WriterWorker::refuseFrames()
{
    m_jobs->refusePushes();
}

void WriterWorker::clearJobs()
{
    m_jobs->clear();
}

int WriterWorker::jobCount() const
{
    return static_cast<int>(m_jobs->size());
}

void WriterWorker::clearCurrentJob()
{
    // Taking the process mutex first makes this wait while process writes a job. A job that was
    // taken but has not reached process yet no longer matches currentJob, so process skips it.
    QMutexLocker lock(&m_processMutex);
    setCurrentJob({});
}

void WriterWorker::setCurrentJob(const pRenderJob& job)
{
    QMutexLocker lock(&m_currentMutex);
    m_currentJob = job;
}

pRenderJob WriterWorker::currentJob() const
{
    QMutexLocker lock(&m_currentMutex);
    return m_currentJob;
}

void WriterWorker::shutDown()
{
    // Dropping the queued jobs before closing leaves run at most the job it is already writing.
    m_jobs->clear();
    m_jobs->close();
}

QString WriterWorker::failure() const
{
    QMutexLocker lock(&m_failureMutex);
    return m_failure;
}

void WriterWorker::clearFailure()
{
    QMutexLocker lock(&m_failureMutex);
    m_failure.clear();
    // The counters are reset together with the failure, so that the next export's frame accounting
    // starts from zero.
    m_framesWritten = 0;
    m_framesAsked = 0;
    m_photoUntagged = false;
}

bool WriterWorker::photoUntagged() const
{
    QMutexLocker lock(&m_failureMutex);
    return m_photoUntagged;
}

// The photo itself is whole under its name (the tool writes a copy and
// renames it over the photo only when done), so the export is not lost.
void WriterWorker::noteUntagged(const QString& text)
{
    LOG(WARNING) << text.toStdString();
    QMutexLocker lock(&m_failureMutex);
    m_photoUntagged = true;
}

void WriterWorker::noteFailure(const QString& text)
{
    LOG(WARNING) << text.toStdString();
    {
        QMutexLocker lock(&m_failureMutex);
        // Only the first failure is kept. Later ones are logged but neither replace it nor repeat
        // the refusal and clearing below.
        if (!m_failure.isEmpty())
            return;
        m_failure = text;
    }
    // Pushes are refused before the queue is emptied, so a render thread that is pushing cannot
    // refill the queue after it was cleared.
    refuseFrames();
    m_jobs->clear();
}

std::optional<pRenderJob> WriterWorker::takeJob(std::deque<pRenderJob>& queue)
{
    // Because the job becomes current inside popWith, there is no moment when it is neither queued
    // nor current. clearJobs followed by clearCurrentJob therefore leaves nothing to be written.
    const pRenderJob job = takeWriterJob(queue);
    // Current from the moment it leaves the queue: clearCurrentJob in
    // between drops it.
    setCurrentJob(job);
    return job;
}

void WriterWorker::run()
{
    // The loop ends when popWith gives no job, which happens once shutDown has closed the queue.
    while (const std::optional<pRenderJob> job =
               m_jobs->popWith([this](std::deque<pRenderJob>& queue) { return takeJob(queue); })) {
        process(*job);
        // The count rises before done(), so a caller that wakes because the queue drained already
        // reads the new count. Jobs that process skipped are counted as well.
        ++m_finishedJobs;
        m_jobs->done();
    }
}

void WriterWorker::process(const pRenderJob& job)
{
    QMutexLocker lock(&m_processMutex);
    // A null job, or one replaced or dropped since takeJob, is skipped without being written.
    if (!job || currentJob() != job)
        return;
    // The job's config is kept so that writeExr and writeDepthImage use this job's stereo output.
    m_config = job->config;
    writeJob(job);
    // This is emitted from the worker thread after every job that is written, so receivers on the
    // GUI thread get it queued.
    emit writerJobQueueTooMuch(jobCount() > kQueueLimit);
    setCurrentJob({});
}

void WriterWorker::writeJob(const pRenderJob& job)
{
    // A frame of media type 1 is an audio block. Audio is encoded only into a video output (type
    // 0) and dropped silently for the other output types.
    const bool audio = job->frame && job->frame->mediaType == 1;
    if (audio) {
        if (m_outputInfo.outputType != 0)
            return;
        if (!m_writer) {
            noteFailure("no video writer opened");
            return;
        }
        VLOG(tarsin::kPerFrameLogLevel) << " encode audio pts: " << (job->frame->packet ? job->frame->packet->pts : 0);
        if (!m_writer->encodeData(job->frame))
            noteFailure("audio encoding failed");
        return;
    }
    // The first picture job fixes framesAsked. A video with range 10..19 asks for 10 frames, while
    // a range whose end lies before its start is raised to 1 by max. Any other output type asks
    // for 1.
    if (m_framesAsked == 0) {
        const int range = job->range_end - job->range_start + 1;
        m_framesAsked = m_outputInfo.outputType == RenderConfig::OUTPUT_VIDEO ? std::max(range, 1) : 1;
    }
    // An empty picture is only logged: it is not a failure, but it is never counted, so
    // framesWritten stays below framesAsked.
    if (job->result.empty()) {
        LOG(WARNING) << "empty result frame";
        return;
    }
    switch (m_outputInfo.outputType) {
    case 0: writeVideoFrame(*job); break;
    case 1: writePhoto(*job); break;
    case 2: writeExr(*job); break;
    default: break;
    }
}

cv::Mat WriterWorker::resizeForEncoder(const cv::Mat& picture, int width, int height)
{
    // A BGR picture of the right size is returned as it is, sharing its data with the job.
    if (picture.channels() > 1) {
        if (picture.cols == width && picture.rows == height)
            return picture;
        cv::Mat out;
        cv::resize(picture, out, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        return out;
    }
    // A stacked I420 picture: the Y plane, then the U and V planes of a
    // quarter of its size each, packed row after row. Resizing the stack as
    // one picture would smear the planes into each other.
    const int srcW = picture.cols, srcH = picture.rows * 2 / 3;
    if (srcW == width && srcH == height && picture.isContinuous())
        return picture;
    // The plane views below index raw bytes, so they need a continuous buffer; a non-continuous
    // input is cloned first.
    const cv::Mat src = picture.isContinuous() ? picture : picture.clone();
    cv::Mat out(height * 3 / 2, width, CV_8UC1);
    // Builds a header over the stack's bytes at `offset` without copying. cv::resize writes into
    // `out` through these views, because each view already has the destination's size and type.
    auto plane = [](const cv::Mat& stack, size_t offset, int w, int h) {
        return cv::Mat(h, w, CV_8UC1, const_cast<uchar*>(stack.data) + offset);
    };
    cv::resize(plane(src, 0, srcW, srcH), plane(out, 0, width, height), cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    // In the example above each chroma plane is 960*480 = 460800 bytes. U starts at 1920*960 and V
    // follows right after it.
    const size_t srcChroma = size_t(srcW / 2) * size_t(srcH / 2);
    const size_t outChroma = size_t(width / 2) * size_t(height / 2);
    for (int i = 0; i < 2; ++i) {
        cv::Mat dst = plane(out, size_t(width) * height + i * outChroma, width / 2, height / 2);
        cv::resize(plane(src, size_t(srcW) * srcH + i * srcChroma, srcW / 2, srcH / 2), dst,
                   cv::Size(width / 2, height / 2), 0, 0, cv::INTER_CUBIC);
    }
    return out;
}

void WriterWorker::writeVideoFrame(const RenderJob& job)
{
    // A frame with nowhere to go is lost: the export must not end as done.
    if (!m_writer) {
        noteFailure("no video writer opened");
        return;
    }
    // The encoder's size, which is the output size made even.
    int width = (m_outputInfo.outputSize.width() + 1) & ~1;
    int height = (m_outputInfo.outputSize.height() + 1) & ~1;
    m_writer->videoSize(width, height);
    const tarsin::StageTimer resizeTimer;
    // The encoder's copy: the job itself is read by other threads.
    const cv::Mat picture = resizeForEncoder(job.result, width, height);
    resizeTimer.print("cvresize");
    const tarsin::StageTimer encodeTimer;
    // Only frames that the encoder accepted count as written.
    if (m_writer->encodeFrame(picture))
        ++m_framesWritten;
    else
        noteFailure("video encoding failed");
    VLOG(tarsin::kPerFrameLogLevel) << "Encode job queue size: " << jobCount();
    encodeTimer.print("videoEncode");
}

void WriterWorker::writePhoto(const RenderJob& job)
{
    const QSize size = m_outputInfo.outputSize;
    cv::Mat photo;
    // The photo is always resized to the output size, even when the sizes already match.
    cv::resize(job.result, photo, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_CUBIC);
    if (!writeImageFile(m_outputInfo.filePathLocal8Bit, photo)) {
        noteFailure(QString("write image failed: ") + QString::fromStdString(m_outputInfo.filePathLocal8Bit));
        return;
    }
    ++m_framesWritten;
    // Tagging comes after the file is written; a tagging problem only marks the photo untagged and
    // never fails the export.
    writeImageMetadata(size.width(), size.height(), m_outputInfo.filePath, job.config.render_mode,
                       job.config.projection, job.config.stereo_output);
    // A failed depth image, unlike tagging, does fail the export through noteFailure.
    if (m_outputInfo.writeDepth)
        writeDepthImage(job);
}

void WriterWorker::writeExr(const RenderJob& job)
{
    const QSize size = m_outputInfo.outputSize;
    cv::Mat depth;
    if (!job.disparity.empty()) {
        // The disparity is laid out like the stereo output, scaled to the output size and made
        // 32-bit float for the EXR's depth channel.
        depth = makeDispOutput(job.disparity, m_config.stereo_output);
        cv::resize(depth, depth, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_LINEAR);
        if (depth.type() != CV_32FC1)
            depth.convertTo(depth, CV_32FC1);
    }
    cv::Mat colour = job.result;
    // A one-channel result is a stacked I420 picture, so it is turned into BGR before it is
    // resized.
    if (colour.channels() == 1)
        cv::cvtColor(colour, colour, cv::COLOR_YUV2BGR_I420);
    cv::resize(colour, colour, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_CUBIC);
    // Without disparity the depth channel is all zeros, so the EXR always has both colour and
    // depth.
    if (depth.empty())
        depth = cv::Mat::zeros(size.height(), size.width(), CV_32FC1);
    // Written beside the output and renamed over it once whole.
    tarsin::ReplacementFile file(m_outputInfo.filePathLocal8Bit);
    if (!file.isOpen()) {
        noteFailure(QString("write exr failed: ") + QString::fromStdString(m_outputInfo.filePathLocal8Bit));
        return;
    }
    try {
        // The EXR goes to the temporary path, and only commit below puts it under the output's
        // name.
        tarsin::writeStitchedDepthExr(file.temporaryPath(), colour, depth, size.width(), size.height());
    } catch (const std::exception& e) {
        noteFailure(QString("write exr failed: ") + e.what());
        return;
    }
    if (file.commit())
        ++m_framesWritten;
    else
        noteFailure(QString("write exr failed: ") + QString::fromStdString(m_outputInfo.filePathLocal8Bit));
}

cv::Mat WriterWorker::makeDispOutput(const cv::Mat& disparity, int stereoType)
{
    // The disparity is two views side by side. Type 0 keeps the left half and type 1 the right
    // half. Type 3 stacks the two halves, so 4096x1024 becomes 2048x2048, and type 4 squeezes the
    // whole to half width. Any other type returns the disparity unchanged, without a copy.
    const int W = disparity.cols, H = disparity.rows, half = W / 2;
    switch (stereoType) {
    case 0: return disparity(cv::Rect(0, 0, half, H)).clone();
    case 1: return disparity(cv::Rect(half, 0, half, H)).clone();
    case 3: {
        cv::Mat canvas = cv::Mat::zeros(2 * H, half, disparity.type());
        disparity(cv::Rect(0, 0, half, H)).copyTo(canvas(cv::Rect(0, 0, half, H)));
        disparity(cv::Rect(half, 0, half, H)).copyTo(canvas(cv::Rect(0, H, half, H)));
        return canvas;
    }
    case 4: {
        cv::Mat out;
        cv::resize(disparity, out, cv::Size(half, H), 0, 0, cv::INTER_LINEAR);
        return out;
    }
    default: return disparity;
    }
}

std::string WriterWorker::depthOutputPath(const std::string& photoPath)
{
    // "/out/pic.jpg" gives "/out/Depth_pic.png", and a bare "pic" gives "Depth_pic.png".
    const size_t slash = photoPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : photoPath.substr(0, slash + 1);
    std::string name = "Depth_" + (slash == std::string::npos ? photoPath : photoPath.substr(slash + 1));
    const size_t dot = name.rfind('.');
    name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "png";
    return folder + name;
}

void WriterWorker::writeDepthImage(const RenderJob& job)
{
    if (job.disparity.empty())
        return;
    const tarsin::StageTimer timer;
    cv::Mat depth = makeDispOutput(job.disparity, m_config.stereo_output);
    timer.print("makeDispOutput");
    const QSize size = m_outputInfo.outputSize;
    cv::resize(depth, depth, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_CUBIC);
    cv::Mat depth16;
    // Scaling by 256 keeps fractions: a disparity of 1.5 becomes 384. convertTo saturates, so
    // values from about 256 upward all become 65535.
    depth.convertTo(depth16, CV_16U, 256.0);
    if (!writeImageFile(depthOutputPath(m_outputInfo.filePathLocal8Bit), depth16))
        noteFailure("write depth image failed");
}

QStringList WriterWorker::imageMetaArguments(int width, int height, int renderMode, int projection, int stereoType)
{
    // Tags are written only for 360 output, or for a single-eye equirectangular 180 output. A 180
    // photo 2048 wide is described as a 4096-wide panorama cropped from x = 1024, which centres
    // it.
    const bool equirect = projection == static_cast<int>(tarsin::Output180::Equirect);
    const bool oneEye = stereoType == RenderConfig::LEFT_EYE || stereoType == RenderConfig::RIGHT_EYE;
    int fullWidth = 0, left = 0;
    if (renderMode == RenderConfig::RENDER_360) {
        fullWidth = width;
    } else if (renderMode == RenderConfig::RENDER_180 && equirect && oneEye) {
        fullWidth = 2 * width;
        left = width / 2;
    } else {
        return {};
    }
    return {QString("-FullPanoWidthPixels=%1").arg(fullWidth),
            QString("-FullPanoHeightPixels=%1").arg(height),
            QString("-CroppedAreaImageWidthPixels=%1").arg(width),
            QString("-CroppedAreaImageHeightPixels=%1").arg(height),
            QString("-CroppedAreaLeftPixels=%1").arg(left),
            QString("-CroppedAreaTopPixels=%1").arg(0),
            QString("-ProjectionType=equirectangular")};
}

QString WriterWorker::findExiftool()
{
    const QString beside = QCoreApplication::applicationDirPath() + "/exiftool";
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable("exiftool");
}

QProcess* WriterWorker::createMetadataProcess()
{
    // The tool is looked up again for every photo, so a tool added or removed during a run is
    // noticed.
    m_exiftoolPath = findExiftool();
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setReadChannel(QProcess::StandardOutput);
    return process;
}

bool WriterWorker::writeImageMetadata(int width, int height, const QString& path, int renderMode, int projection,
                                      int stereoType)
{
    QStringList arguments = imageMetaArguments(width, height, renderMode, projection, stereoType);
    if (arguments.isEmpty())
        return true;
    // The tool writes a new file and renames it over the photo, so the photo
    // is whole at every moment and no backup of ours (or the user's own
    // "_original" file) is touched.
    // An absolute path never starts with "-", so the tool cannot take it for an option.
    const QString photo = absoluteFileName(path);
    const std::string photoBytes = toGb18030String(photo);
    // QProcess hands its arguments over as UTF-8: a name that is not UTF-8
    // reaches the tool as its bytes through an argument file on its standard
    // input instead (one argument a line).
    const bool nameByInput = QFile::encodeName(photo).toStdString() != photoBytes;
    arguments << "-overwrite_original" << (nameByInput ? QStringList{"-@", "-"} : QStringList{photo});
    // The tool's copy in progress; one that is already there is not ours
    // (the tool then refuses to run) and stays.
    const std::string toolCopy = photoBytes + "_exiftool_tmp";
    std::error_code error;
    // Checked before the tool runs, so that only a copy this run could have made is removed later.
    const bool toolCopyWasThere = std::filesystem::exists(toolCopy, error);
    std::unique_ptr<QProcess> process(createMetadataProcess());
    // The path is checked only after createMetadataProcess, because that call is what looks the
    // tool up.
    if (m_exiftoolPath.isEmpty()) {
        noteUntagged("No Exiftool! exiftool");
        return false;
    }
    LOG(INFO) << "run " << m_exiftoolPath.toStdString();
    LOG(INFO) << "  " << arguments.join(' ').toStdString() << (nameByInput ? " < " + photoBytes : std::string());
    process->start(m_exiftoolPath, arguments, QIODevice::ReadWrite);
    if (nameByInput) {
        process->write(QByteArray::fromStdString(photoBytes + "\n"));
        process->closeWriteChannel();
    }
    // The first wait uses the limit that can be changed; after the kill, the wait is bounded by
    // the fixed constant.
    const bool finished = process->waitForFinished(m_tagToolTimeoutMs);
    if (!finished) {
        process->kill();
        process->waitForFinished(kTagToolTimeoutMs);
        // Stopped half way, the tool leaves its copy beside the photo.
        if (!toolCopyWasThere)
            std::filesystem::remove(toolCopy, error);
        noteUntagged("exiftool did not finish: " + path);
        // Called directly, because this process is waited on synchronously and its finished signal
        // is not connected here.
        finish_process(-1, QProcess::CrashExit);
        return false;
    }
    const int exitCode = process->exitCode();
    const QProcess::ExitStatus exitStatus = process->exitStatus();
    finish_process(exitCode, exitStatus);
    // A crash or a non-zero exit code only marks the photo untagged; the photo itself is already
    // complete.
    if (exitStatus != QProcess::NormalExit || exitCode != 0) {
        noteUntagged(QString("exiftool failed (%1): ").arg(exitCode) + path);
        return false;
    }
    return true;
}

std::map<std::string, std::string> WriterWorker::videoMetaOptions(int w, int h, int renderMode, int projection,
                                                                  int stereoType)
{
    std::map<std::string, std::string> options;
    const bool equirect = projection == static_cast<int>(tarsin::Output180::Equirect);
    const bool sideBySide = stereoType == RenderConfig::SIDE_BY_SIDE || stereoType == RenderConfig::SIDE_BY_SIDE_HALF;
    const bool stacked = stereoType == RenderConfig::TOP_BOTTOM;
    const bool oneEye = stereoType == RenderConfig::LEFT_EYE || stereoType == RenderConfig::RIGHT_EYE;
    // Equirectangular output takes named projection and stereo options, while other projections
    // get a numeric stereo_mode: 2 for side by side, 1 for top-bottom, 0 otherwise.
    if (equirect) {
        options["ProjectionType"] = "equirectangular";
        options["StereoMode"] = sideBySide ? "left-right" : stacked ? "top-bottom" : "mono";
    } else {
        options["stereo_mode"] = std::to_string(sideBySide ? 2 : stacked ? 1 : 0);
    }
    // A 360 render throws away every option set above and always gets mono equirectangular.
    if (renderMode == RenderConfig::RENDER_360) {
        options = {{"ProjectionType", "equirectangular"}, {"StereoMode", "mono"}};
    } else if (renderMode == RenderConfig::RENDER_180 && equirect && sideBySide) {
        options["FullPanoWidthPixels"] = std::to_string(w);
        options["FullPanoHeightPixels"] = std::to_string(h);
        options["CroppedAreaImageWidthPixels"] = std::to_string(w / 2);
        options["CroppedAreaImageHeightPixels"] = std::to_string(h);
        options["CroppedAreaLeftPixels"] = std::to_string(w / 4);
        options["CroppedAreaTopPixels"] = "0";
    } else if (renderMode == RenderConfig::RENDER_180 && equirect && oneEye) {
        options["ProjectionType"] = "half_equirectangular";
        options["StereoMode"] = "mono";
    }
    return options;
}

bool WriterWorker::writeVideoMeta(int width, int height, const QString& inputPath, int renderMode, int projection,
                                  int stereoType)
{
    // The same path bytes feed the copy, the injection and the duration check.
    const std::string input = toGb18030String(inputPath);
    // A fresh, uniquely named copy beside the video: a copy left by an earlier
    // run can never be taken for this one, and the video is replaced by a
    // single rename, never deleted first.
    tarsin::ReplacementFile copy(input);
    if (!copy.isOpen()) {
        noteFailure("metadata copy not created: " + inputPath);
        return false;
    }
    const auto options = videoMetaOptions(width, height, renderMode, projection, stereoType);
    LOG(INFO) << "write metadata to " << copy.temporaryPath();
    for (const auto& [name, value] : options)
        LOG(INFO) << "  " << name << " = " << value;
    // The injection reads the original video and writes the copy with the metadata added.
    if (!tarsin::injectSpatialMediaMetadata(input, copy.temporaryPath(), options)) {
        noteFailure("metadata injection failed: " + inputPath);
        return false;
    }
    {
        // Both readers live only in this block, so they are gone before the rename.
        tarsin::ffmpeg::FFmpegReader raw, injected;
        if (!raw.open(input, 0, false, false, -1)) {
            noteFailure("open raw output failed!");
            return false;
        }
        if (!injected.open(copy.temporaryPath(), 0, false, false, -1)) {
            noteFailure("open new output failed!");
            return false;
        }
        LOG(INFO) << "raw duration = " << raw.durationMs();
        LOG(INFO) << "new duration = " << injected.durationMs();
        // The durations must match to the millisecond; any difference keeps the original video.
        if (raw.durationMs() != injected.durationMs()) {
            noteFailure("duration mismatch, metadata injection failed!");
            return false;
        }
    }
    LOG(INFO) << "rename " << copy.temporaryPath();
    if (!copy.commit()) {
        noteFailure("rename of the metadata copy failed: " + inputPath);
        return false;
    }
    return true;
}

void WriterWorker::finish_process(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode);
    // Only the exit status is logged; the exit code is ignored.
    LOG(INFO) << (exitStatus == QProcess::NormalExit ? "process exit normal" : "process exit crash");
    LOG(INFO) << "metadata process finished";
}
