/*
 * Runs a GL thread that renders queued frame jobs for live mode and hands each one back through
 * workerJobRendered. GUI-thread calls add jobs, change stitchers, change the output size and set
 * view parameters, and run() takes the jobs one at a time. For each frame, process() uploads the
 * source planes and converts them into the RGB buffer m_sourceRgb. It then draws the raw, 360° or
 * 180° chain into m_display[0] and m_output, reads back stitching jobs in the encoder's format,
 * and swaps the display pair. m_renderMutex is held for a whole frame, and m_viewMutex only guards
 * the view parameters, the shown buffer and the preview-icon flags. createContext must succeed
 * before the thread starts, or run() returns without taking any job.
 */
#include "app/RenderWorkerLive.h"

#include "app/RenderStages.h"
#include "app/RenderWorker.h"
#include "app/StitcherSetup.h"
#include "base/PerFrameLog.h"
#include "orvica/StitcherMeshes.h"
#include "ShapeEngine/CvtColorEngine.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/MeshEngine.h"
#include "ShapeEngine/Stereo180Engine.h"
#include "ShapeEngine/Stitch360Engines.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <glog/logging.h>

#include <algorithm>

namespace gpu = tarsin::gpu;

namespace {

// True only for a non-null job whose frame is video; sound and frameless jobs are not, so the
// queue limit never drops them.
bool isVideo(const pRenderJob& job)
{
    return job && job->frame && job->frame->mediaType == AVMEDIA_TYPE_VIDEO;
}

// Only these jobs may be skipped by run()'s take step or removed by dropWaitingPreviews; stitching
// frames are never skipped.
bool isPreviewPicture(const pRenderJob& job)
{
    return isVideo(job) && job->work_mode != State::STITCHING;
}

// Formats that go through a YUV-to-RGB converter; CUDA frames arrive as Y and UV device planes, so
// they count too.
bool isYuv(int pixelFormat)
{
    return pixelFormat == AV_PIX_FMT_YUV420P || pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_NV12 ||
           pixelFormat == AV_PIX_FMT_CUDA;
}

// The two-plane layouts: a Y texture plus one interleaved UV texture, with no V texture.
bool isNv12(int pixelFormat)
{
    return pixelFormat == AV_PIX_FMT_NV12 || pixelFormat == AV_PIX_FMT_CUDA;
}

// The stereo stage's settings: live mode computes no depth.
Stereo180Config liveStereoConfig(const RenderConfig& c)
{
    Stereo180Config s = stereoConfig(c);
    s.depthOn = false;
    s.showDepth = false;
    return s;
}

}  // namespace

RenderWorkerLive::RenderWorkerLive() : Engine("render worker live") {}

// The thread must have left run(), and released its GL objects there, before the context and
// surface it used are deleted.
RenderWorkerLive::~RenderWorkerLive()
{
    shutDown();
    wait();
    delete m_context;
    delete m_surface;
}

bool RenderWorkerLive::createContext(QOpenGLContext* shared)
{
    return createRenderContext(shared, this, m_context, m_surface);
}

void RenderWorkerLive::shutDown()
{
    m_jobs.close();
}

// ---------------------------------------------------------------- the GUI thread's side

void RenderWorkerLive::appendJob(const pRenderJob& job)
{
    const bool video = isVideo(job);
    // The predicate runs inside pushIf: non-video jobs are always queued, and a video job only
    // while fewer than kQueueLimit video jobs wait. For example, with 5 video jobs waiting the
    // sixth is dropped and logged.
    const bool queued = m_jobs.pushIf(job, [video](const std::deque<pRenderJob>& jobs) {
        return !video || std::count_if(jobs.begin(), jobs.end(), isVideo) < kQueueLimit;
    });
    if (queued)
        VLOG(tarsin::kPerFrameLogLevel) << "RenderWorkerLive append job, size:" << m_jobs.size();
    else
        LOG(INFO) << "RenderWorkerLive drop job, size:" << m_jobs.size();
}

void RenderWorkerLive::clearJobs()
{
    m_jobs.clear();
}

void RenderWorkerLive::clearCurrentJob()
{
    // process() holds this mutex for a whole frame, so this blocks until the frame under way is
    // finished.
    QMutexLocker lock(&m_renderMutex);
    m_currentJob.reset();
}

void RenderWorkerLive::dropWaitingPreviews()
{
    m_jobs.removeIf(isPreviewPicture);
}

int RenderWorkerLive::queuedJobs() const
{
    return int(m_jobs.size());
}

QSharedPointer<OrvicaStitcher> RenderWorkerLive::getStitcher(int sourceIndex)
{
    return stitcherFor(m_stitchers, sourceIndex);
}

void RenderWorkerLive::updateStitcher(tarsin::OrvicaMetadata metadata, int sourceIndex)
{
    // Under the render mutex, so a stitcher is never replaced halfway through a frame; a failed
    // set-up leaves the change flag and meshes as they were.
    QMutexLocker lock(&m_renderMutex);
    if (!setUpStitcher(m_stitchers, sourceIndex, metadata))
        return;
    // Makes the next 360° frame run the full set-up in prepareRenderEngine360.
    m_stitcherChanged = true;
    // The set-up replaced the stitcher's 180 meshes.
    m_meshes180.forgetOutputMesh();
}

void RenderWorkerLive::setOutputSize(int width, int height)
{
    QMutexLocker lock(&m_renderMutex);
    // process() reads this under the same mutex; in live mode the next frame takes it.
    m_requestedOutputSize = QSize(width, height);
}

QSharedPointer<ResultBuffers> RenderWorkerLive::getOutputBuffer()
{
    // The holder is made once and reused; each call copies the current m_output into slot 0 and
    // stamps it with m_outputSize.
    if (!m_resultBuffers)
        m_resultBuffers.reset(new ResultBuffers);
    m_resultBuffers->buffers[0] = m_output;
    m_resultBuffers->buffers[0].size = m_outputSize;
    return m_resultBuffers;
}

RenderWorkerLive::ViewParameters RenderWorkerLive::viewParameters() const
{
    QMutexLocker lock(&m_viewMutex);
    return m_view;
}

void RenderWorkerLive::setFrameRotation(const cv::Matx33d& rotation)
{
    QMutexLocker lock(&m_viewMutex);
    m_view.frameRotation = rotation;
}

void RenderWorkerLive::setVrView(float pitch, float yaw, float fov)
{
    QMutexLocker lock(&m_viewMutex);
    m_view.vrPitch = pitch;
    m_view.vrYaw = yaw;
    m_view.vrFov = fov;
}

FrameBuffer RenderWorkerLive::shownBuffer(int* source) const
{
    QMutexLocker lock(&m_viewMutex);
    if (source)
        *source = m_shownSource;
    // A copy of the shown buffer, taken under the mutex that process() swaps the pair under, so it
    // matches the source index returned beside it.
    return m_display[1];
}

void RenderWorkerLive::setShownSource(int source)
{
    QMutexLocker lock(&m_viewMutex);
    m_shownSource = source;
}

bool RenderWorkerLive::takePreviewIconRequest()
{
    QMutexLocker lock(&m_viewMutex);
    // Yields true once per request until resetPreviewIcon. Request then take gives true, and a
    // second take gives false. A reset alone does not re-request; a new request is needed after
    // it.
    if (m_previewIconSent || !m_previewIconRequested)
        return false;
    m_previewIconRequested = false;
    m_previewIconSent = true;
    return true;
}

void RenderWorkerLive::requestPreviewIcon()
{
    QMutexLocker lock(&m_viewMutex);
    m_previewIconRequested = true;
}

void RenderWorkerLive::resetPreviewIcon()
{
    QMutexLocker lock(&m_viewMutex);
    m_previewIconSent = false;
}

// ---------------------------------------------------------------- the worker's thread

void RenderWorkerLive::run()
{
    // Without a current context no job is processed, and the queue is never drained by this
    // thread.
    if (!m_context || !m_context->makeCurrent(m_surface)) {
        LOG(WARNING) << "render worker without a GL context";
        return;
    }
    initializeGL();
    // The newest preview picture of those waiting is drawn, the older ones
    // are dropped; sound and streaming frames are always taken in order.
    const auto take = [](std::deque<pRenderJob>& jobs) {
        // Drops front jobs while the front is a preview and a later preview waits. For example,
        // [P1, S, P2] drops P1 and returns S, leaving P2 for the next call. [P1, P2, P3] returns
        // P3. front() assumes at least one job waits.
        while (jobs.size() > 1 && isPreviewPicture(jobs.front()) &&
               std::any_of(jobs.begin() + 1, jobs.end(), isPreviewPicture))
            jobs.pop_front();
        pRenderJob job = std::move(jobs.front());
        jobs.pop_front();
        return std::optional<pRenderJob>(std::move(job));
    };
    while (std::optional<pRenderJob> job = m_jobs.popWith(take)) {
        process(*job);
        // The worker lets go of its reference to the job before reporting it done to the queue.
        job->reset();
        m_jobs.done();
    }
    releaseGL();
    m_context->doneCurrent();
    // The context is handed from this ending thread to the application's main thread, or to no
    // thread when there is no application instance.
    m_context->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
}

void RenderWorkerLive::initializeGL()
{
    initializeEngineFunctions();
    LOG(INFO) << "create raw engine";
    m_raw.reset(new RawEngine("raw"));
    m_raw->initGeometry(m_context, false);
    int devices = 0;
    // Device 0 is selected only when the count query succeeds and finds a device; with none, only
    // a warning is logged.
    if (GPU_CHECK(gpu::getDeviceCount(&devices))) {
        if (devices == 0)
            LOG(WARNING) << "[CUDA error] There is no device supporting CUDA. ";
        else
            GPU_CHECK(gpu::setDevice(0));
    }
}

void RenderWorkerLive::releaseGL()
{
    // The interop registrations refer to FBO textures, so they are unregistered before those
    // textures are deleted below. Nulling them makes copyToDevice register anew after a later
    // initializeGL.
    for (gpu::GraphicsResource** resource : {&m_uploadY, &m_uploadUV, &m_readbackY, &m_readbackUV}) {
        if (*resource)
            GPU_CHECK(gpu::graphicsUnregisterResource(*resource));
        *resource = nullptr;
    }
    for (FrameBuffer* buffer :
         {&m_sourceRgb, &m_rollingShutter, &m_equirect, &m_output, &m_readY, &m_readUV, &m_display[0], &m_display[1]}) {
        delete buffer->fbo;
        buffer->fbo = nullptr;
    }
    for (QOpenGLTexture** texture : {&m_rgbTexture, &m_yTexture, &m_uTexture, &m_vTexture}) {
        delete *texture;
        *texture = nullptr;
    }
    m_toRgb.clear();
    m_fromRgb.clear();
    m_stereo.reset();
    m_meshes180.release();
    m_rs180.reset();
    m_rs360.reset();
    m_vr.reset();
    m_stitch360.reset();
    m_raw.reset();
}

CvtColorEngine& RenderWorkerLive::converter(std::map<int, QSharedPointer<CvtColorEngine>>& engines, int type)
{
    // operator[] adds an empty slot on first use; the engine is then built once per type and
    // reused. Callers use type 1 for YUV420P, 2 for YUVJ420P, 3 for NV12/CUDA, 4 for I420
    // read-back, and 5 and 6 for the NV12 Y and UV planes.
    QSharedPointer<CvtColorEngine>& engine = engines[type];
    if (!engine) {
        LOG(INFO) << (type <= 3 ? "create cvtcolor (yuv2rgb) engine" : "create cvtcolor (rgb2yuv) engine");
        engine.reset(new CvtColorEngine("cvtcolor"));
        engine->initGeometry(m_context, type);
    }
    return *engine;
}

void RenderWorkerLive::drawInto(FrameBuffer& target, QSize viewport)
{
    bindFbo(target, viewport);
}

void RenderWorkerLive::process(const pRenderJob& pointer)
{
    // Held for the whole frame: clearCurrentJob, updateStitcher and setOutputSize wait until this
    // returns.
    QMutexLocker lock(&m_renderMutex);
    m_currentJob = pointer;
    RenderJob& job = *pointer;
    // Sound, and jobs with nothing to draw, go straight back; a GPU frame
    // such a job carries is freed here.
    if (!job.frame || job.frame->pixelFormat == -1) {
        // A device frame is freed here only for jobs with nothing to draw; the empty size tells
        // the receiver nothing was drawn.
        job.device_frame.reset();
        emit workerJobRendered(pointer, QSize());
        m_currentJob.reset();
        return;
    }
    const tarsin::ffmpeg::AVData& frame = *job.frame;
    const QSharedPointer<OrvicaStitcher> stitcher = getStitcher(frame.sourceIndex);
    VLOG(tarsin::kPerFrameLogLevel) << "render index " << job.current_index << ", sec " << frame.seconds;
    if (liveMode) {
        // The first live frame records its configured size as the requested one, and later frames
        // take the requested size. The width is doubled unless the output is side by side:
        // 1920x1080 then gives 3840x1080. For a 180° left-eye job, prepareOutputBuffers halves it
        // back to 1920.
        if (!m_requestedOutputSize.isValid()) {
            m_requestedOutputSize = QSize(job.config.output_width, job.config.output_height);
        } else {
            job.config.output_height = m_requestedOutputSize.height();
            job.config.output_width = job.config.stereo_output == RenderConfig::SIDE_BY_SIDE
                                          ? m_requestedOutputSize.width()
                                          : 2 * m_requestedOutputSize.width();
        }
    }
    const int format = frame.pixelFormat;
    // Only encoded video output with I420 read-back chosen gets a YUV result; every other
    // stitching job reads back BGR.
    const bool yuvOut = job.config.output_kind == RenderConfig::OUTPUT_VIDEO && job.config.readback_i420;

    // The order matters: the textures are sized, the targets are sized, then m_sourceRgb holds the
    // RGB picture that every chain reads.
    initSourceTexture(frame);
    prepareOutputBuffers(job, yuvOut);
    convertToRgb(format);

    int& mode = job.config.render_mode;
    int shown = -1;
    // A chain that cannot run, or a missing stitcher, turns the job's render mode to raw, so the
    // same frame is drawn raw. m_lastConfig then records raw.
    if (mode == RenderConfig::RENDER_360 && stitcher && render360(job, *stitcher))
        shown = frame.sourceIndex;
    else if (mode == RenderConfig::RENDER_180 && stitcher && render180(job, stitcher))
        shown = frame.sourceIndex;
    else
        mode = RenderConfig::RENDER_RAW;
    if (mode == RenderConfig::RENDER_RAW) {
        renderRaw();
        shown = frame.sourceIndex;
    }
    // Only stitching jobs are read back; preview frames are only shown.
    if (job.work_mode == State::STITCHING)
        readBack(job, yuvOut, format);

    // Whole before the view shows it from its own context.
    m_gl.glFinish();
    {
        QMutexLocker viewLock(&m_viewMutex);
        // The buffer just drawn becomes the shown one, and the next frame draws into the one the
        // view showed until now.
        std::swap(m_display[0], m_display[1]);
        m_shownSource = shown;
    }
    VLOG(tarsin::kPerFrameLogLevel) << "worker ready " << m_outputSize.width() << "x" << m_outputSize.height();
    emit workerJobRendered(pointer, m_outputSize);
    // Keeps the config as this frame changed it: size, render mode, stabilisation and stereo warp.
    m_lastConfig = job.config;
    m_currentJob.reset();
}

void RenderWorkerLive::initSourceTexture(const tarsin::ffmpeg::AVData& frame)
{
    // Width and height are rounded up to multiples of 4, so 1918x1078 gives 1920x1080. This size
    // drives the CUDA uploads and the RGB buffers.
    const QSize size((frame.width + 3) / 4 * 4, (frame.height + 3) / 4 * 4);
    VLOG(tarsin::kPerFrameLogLevel) << "init texture from source frame " << size.width() << "x" << size.height();
    m_sourceSize = size;
    switch (frame.pixelFormat) {
    case AV_PIX_FMT_CUDA:
        uploadCuda(frame.frame->data[0], size_t(frame.frame->linesize[0]), size.width(), size.height(), m_uploadY,
                   m_yTexture, GL_R8);
        // The UV plane is half the size in both directions and has two channels: 1920x1080 gives
        // 960x540 RG8.
        uploadCuda(frame.frame->data[1], size_t(frame.frame->linesize[1]), size.width() / 2, size.height() / 2,
                   m_uploadUV, m_uTexture, GL_RG8);
        break;
    case AV_PIX_FMT_NV12:
        uploadMat(frame.planes[0], m_yTexture);
        uploadMat(frame.planes[1], m_uTexture);
        break;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        uploadMat(frame.planes[0], m_yTexture);
        uploadMat(frame.planes[1], m_uTexture);
        uploadMat(frame.planes[2], m_vTexture);
        break;
    // Any other format is taken as one packed plane in the RGB texture.
    default: uploadMat(frame.planes[0], m_rgbTexture); break;
    }
    ensureFboSize(m_sourceRgb, m_sourceSize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    ensureFboSize(m_rollingShutter, m_sourceSize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
}

void RenderWorkerLive::bindSourceTextures(int pixelFormat)
{
    // Unit layout: an RGB frame on unit 0; for YUV, Y on 0, U or UV on 1, and V on 2 only for
    // three-plane formats. Unit 0 is bound last, so it stays the active unit.
    if (!isYuv(pixelFormat)) {
        m_gl.glActiveTexture(GL_TEXTURE0);
        bindTexture(m_rgbTexture);
        return;
    }
    if (!isNv12(pixelFormat)) {
        m_gl.glActiveTexture(GL_TEXTURE2);
        bindTexture(m_vTexture);
    }
    m_gl.glActiveTexture(GL_TEXTURE1);
    bindTexture(m_uTexture);
    m_gl.glActiveTexture(GL_TEXTURE0);
    bindTexture(m_yTexture);
}

void RenderWorkerLive::prepareOutputBuffers(const RenderJob& job, bool yuvOut)
{
    int w = job.config.output_width;
    const int h = job.config.output_height;
    // A 180° left-eye output is half the configured width, so 3840 becomes 1920.
    if (job.config.render_mode == RenderConfig::RENDER_180 && job.config.stereo_output == RenderConfig::LEFT_EYE)
        w /= 2;
    m_outputSize = QSize(w, h);
    ensureFbo(m_equirect, kEquiWidth, kEquiHeight, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true);
    for (FrameBuffer* buffer : {&m_display[0], &m_output})
        ensureFboSize(*buffer, m_outputSize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    {
        // The view copies the shown target on the GUI thread (shownBuffer).
        QMutexLocker viewLock(&m_viewMutex);
        // m_display[1] is the buffer the view reads, so it is resized only under the view mutex.
        ensureFboSize(m_display[1], m_outputSize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    }
    if (!yuvOut)
        return;
    if (isNv12(job.frame->pixelFormat)) {
        // NV12 read-back uses a single-channel Y target of w×h and a two-channel UV target of
        // w/2×h/2.
        ensureFbo(m_readY, w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
        ensureFbo(m_readUV, w / 2, h / 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false);
    } else {
        // I420 read-back uses one single-channel target half again as tall, holding Y, U and V
        // stacked: 1920x1080 gives 1920x1620.
        ensureFbo(m_readY, w, h + h / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
    }
}

void RenderWorkerLive::convertToRgb(int pixelFormat)
{
    // Draws the source through a converter, or unchanged, at source size; afterwards m_sourceRgb's
    // texture is left bound on unit 0 for the chain.
    drawInto(m_sourceRgb, m_sourceSize);
    bindSourceTextures(pixelFormat);
    if (isYuv(pixelFormat)) {
        const int type = isNv12(pixelFormat) ? 3 : pixelFormat == AV_PIX_FMT_YUVJ420P ? 2 : 1;
        converter(m_toRgb, type).draw();
    } else {
        m_raw->draw();
    }
    m_gl.glActiveTexture(GL_TEXTURE0);
    bindFboTexture(m_sourceRgb);
}

void RenderWorkerLive::renderRaw()
{
    // Fitted to the whole target: the output size is the stream's choice,
    // not the camera's.
    m_gl.glActiveTexture(GL_TEXTURE0);
    // The source is stretched into the fixed-size panorama, which is then scaled into both the
    // display and the output targets.
    bindFboTexture(m_sourceRgb);
    drawInto(m_equirect, m_equirect.size);
    m_raw->draw();
    bindFboTexture(m_equirect);
    drawInto(m_display[0], m_outputSize);
    m_raw->draw();
    drawInto(m_output, m_outputSize);
    m_raw->draw();
}

// ---------------------------------------------------------------- 360°

bool RenderWorkerLive::render360(RenderJob& job, OrvicaStitcher& stitcher)
{
    // A false return makes process() fall back to the raw chain for this frame.
    if (!prepareRenderEngine360(job, stitcher))
        return false;
    // The view's parameters are read once, so a drag mid-frame cannot mix two rotations in one
    // picture.
    const ViewParameters view = viewParameters();
    m_gl.glActiveTexture(GL_TEXTURE0);
    bindFboTexture(m_sourceRgb);
    // When the correction was solved, the source is drawn through the correction mesh, and that
    // corrected copy becomes the stitch input.
    if (m_rsEnabled) {
        drawInto(m_rollingShutter, m_sourceSize);
        m_rs360->draw(1.0f);
        bindFboTexture(m_rollingShutter);
    }
    // Live pictures are stitched without the overlap flow: units 1-4 read none.
    for (GLenum unit = 1; unit <= 4; ++unit) {
        m_gl.glActiveTexture(GL_TEXTURE0 + unit);
        m_gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    m_gl.glActiveTexture(GL_TEXTURE0);
    drawInto(m_equirect, m_equirect.size);
    // The transpose of the view's rotation is its inverse for a rotation matrix.
    m_stitch360->draw(view.frameRotation.t(), stitcher.equi_info_.lensColor);
    bindFboTexture(m_equirect);
    drawInto(m_display[0], m_outputSize);
    // Only the display takes the VR perspective with the view's pitch, yaw and fov; the output
    // always gets the plain panorama.
    if (job.config.vr_view)
        m_vr->draw(view.vrPitch, view.vrYaw, view.vrFov);
    else
        m_raw->draw();
    bindFboTexture(m_equirect);
    drawInto(m_output, m_outputSize);
    m_raw->draw();
    return true;
}

bool RenderWorkerLive::prepareRenderEngine360(RenderJob& job, OrvicaStitcher& stitcher)
{
    // In live mode the set-up runs once per stitcher update; a drag in the
    // view changes the frame rotation afterwards.
    if (liveMode && !m_stitcherChanged)
        return stitchable360(stitcher) && m_stitch360;
    // Cleared before the set-up, so in live mode a failed set-up is not repeated on later frames;
    // they take the short check above instead.
    m_stitcherChanged = false;
    if (!prepareStitch360Engine(job, stitcher))
        return false;
    m_rsEnabled = prepareRollingShutter(job, stitcher, true);
    updateFrameRotation(job, stitcher);
    return true;
}

bool RenderWorkerLive::prepareStitch360Engine(RenderJob& job, OrvicaStitcher& stitcher)
{
    makeStitch360Stages(m_context, m_stitch360, m_vr);
    if (!stitchable360(stitcher)) {
        LOG(WARNING) << "stitcher not ready, draw raw instead";
        // Tells process() to draw this frame raw.
        job.config.render_mode = RenderConfig::RENDER_RAW;
        return false;
    }
    m_stitch360->setStitcherParameters(stitcher.metadata.rig, stitcher.equi_info_.bandProjector);
    return true;
}

bool RenderWorkerLive::prepareRollingShutter(RenderJob& job, OrvicaStitcher& stitcher, bool pair01)
{
    // pair01 selects the 360° engine and mesh01, otherwise the 180° engine and mesh12. The engine
    // is kept even when the correction fails below, and each false return turns correction off for
    // the frame.
    QSharedPointer<MeshEngine>& engine = pair01 ? m_rs360 : m_rs180;
    if (!engine) {
        LOG(INFO) << (pair01 ? "create stitch360 engine" : "create stitch180 engine");
        engine.reset(new MeshEngine("rs"));
    }
    if (!stitcher.metadata.imuReady) {
        LOG(WARNING) << "stitcher not ready, rs disabled";
        return false;
    }
    VLOG(tarsin::kPerFrameLogLevel) << "solve rolling shutter at " << job.absoluteIndex();
    if (!stitcher.solveRollingShutter(job.absoluteIndex())) {
        LOG(WARNING) << "solve rolling shutter failed, rs disabled";
        return false;
    }
    const Mesh mesh = pair01 ? stitcher.createRollingShutterMesh01() : stitcher.createRollingShutterMesh12();
    if (mesh.vertices.empty()) {
        LOG(WARNING) << "imu info not ready, rs disabled";
        return false;
    }
    engine->initGeometry(m_context, mesh);
    return true;
}

void RenderWorkerLive::updateFrameRotation(const RenderJob& job, OrvicaStitcher& stitcher)
{
    // Written into the view's rotation under the view mutex, so a later drag in the view overrides
    // it until the next full set-up.
    setFrameRotation(frameRotation360(stitcher, job.config, job.absoluteIndex()));
}

// ---------------------------------------------------------------- 180°

bool RenderWorkerLive::render180(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher)
{
    if (!prepareStereo180Engine(job, stitcher))
        return false;
    m_gl.glActiveTexture(GL_TEXTURE0);
    bindFboTexture(m_sourceRgb);
    FrameBuffer* source = &m_sourceRgb;
    if (m_rsEnabled) {
        drawInto(m_rollingShutter, m_sourceSize);
        m_rs180->draw(1.0f);
        source = &m_rollingShutter;
    }
    // Recorded in the job's config, and so in m_lastConfig.
    job.config.stereo_warp = false;
    cv::Mat noDepth;
    // An empty depth matrix is passed, matching the live config that turns depth off.
    m_stereo->warpStereo(*source, noDepth, liveStereoConfig(job.config), false);
    drawInto(m_display[0], m_outputSize);
    m_meshes180.display().draw(1.0f);
    m_gl.glActiveTexture(GL_TEXTURE0);
    // The output target is drawn from the stereo stage's colour result through the output mesh.
    bindFboTexture(m_stereo->outputColour());
    drawInto(m_output, m_outputSize);
    m_meshes180.output().draw(1.0f);
    return true;
}

bool RenderWorkerLive::prepareStereo180Engine(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher)
{
    if (!m_stereo) {
        LOG(INFO) << "create stereo180 engine";
        m_stereo.reset(new Stereo180Engine("stereo180"));
    }
    // stitcher is dereferenced here; process() calls this only with a non-null stitcher.
    if (!stitchable180(*stitcher)) {
        LOG(WARNING) << "stitcher not ready, draw raw instead";
        job.config.render_mode = RenderConfig::RENDER_RAW;
        return false;
    }
    RenderConfig& c = job.config;
    m_meshes180.setLayout(m_context, c.display_eye, c.stereo_output);
    // Without IMU data the job's config is set to no stabilisation, and the output mesh is then
    // built with that.
    if (!stitcher->metadata.imuReady)
        c.stabilization = RenderConfig::STAB_NONE;
    m_meshes180.updateOutputMesh(
        *stitcher, c,
        RenderWorker::stabilisationRotation(*stitcher, c.stabilization, job.absoluteIndex(), RenderChain::Stereo180));
    m_rsEnabled = prepareRollingShutter(job, *stitcher, false);
    m_stereo->prepare(m_context, stitcher, liveStereoConfig(c));
    return true;
}

// ---------------------------------------------------------------- read-back

void RenderWorkerLive::copyToDevice(const FrameBuffer& plane, gpu::GraphicsResource*& resource, QSize& registered,
                                    uint8_t* device, size_t pitch)
{
    // A registration describes the texture's storage: a resized plane is registered anew.
    if (!resource || registered != plane.size) {
        if (resource)
            GPU_CHECK(gpu::graphicsUnregisterResource(resource));
        resource = nullptr;
        GPU_CHECK(gpu::graphicsGLRegisterImage(&resource, plane.fbo->texture(), GL_TEXTURE_2D, 0));
        registered = plane.size;
    }
    // When registration failed, nothing is copied into the device memory.
    if (!resource)
        return;
    // The UV plane has two bytes per texel, so a 960-wide UV row is 1920 bytes, as wide as the Y
    // row. Both therefore fit the same pitch.
    const size_t bytesPerTexel = plane.format == GL_RG ? 2 : 1;
    gpu::Array* array = nullptr;
    GPU_CHECK(gpu::graphicsMapResources(1, &resource));
    GPU_CHECK(gpu::graphicsSubResourceGetMappedArray(&array, resource, 0, 0));
    GPU_CHECK(gpu::memcpy2DFromArray(device, pitch, array, 0, 0, plane.size.width() * bytesPerTexel,
                                     size_t(plane.size.height()), gpu::CopyKind::DeviceToDevice));
    GPU_CHECK(gpu::graphicsUnmapResources(1, &resource));
}

void RenderWorkerLive::readBack(RenderJob& job, bool yuvOut, int pixelFormat)
{
    const int w = m_outputSize.width();
    const int h = m_outputSize.height();
    m_gl.glActiveTexture(GL_TEXTURE0);
    // BGR read-back comes straight from the output target.
    if (!yuvOut) {
        job.result = readFbo(m_output);
        job.result_format = AV_PIX_FMT_BGR24;
        return;
    }
    if (!isNv12(pixelFormat)) {
        bindFboTexture(m_output);
        drawInto(m_readY, m_readY.size);
        // The I420 converter fills the single tall target in one draw.
        converter(m_fromRgb, 4).draw();
        job.result = readFboI420(m_readY);
        job.result_format = AV_PIX_FMT_YUV420P;
        return;
    }
    bindFboTexture(m_output);
    drawInto(m_readY, QSize(w, h));
    converter(m_fromRgb, 5).draw();
    bindFboTexture(m_output);
    drawInto(m_readUV, QSize(w / 2, h / 2));
    converter(m_fromRgb, 6).draw();
    if (pixelFormat == AV_PIX_FMT_CUDA) {
        // The encoder takes the picture from GPU memory: it never comes
        // back to the host.
        void* device = nullptr;
        size_t pitch = 0;
        // One pitched allocation of w by 1.5h rows: Y in the first h rows, UV from row h.
        // 1920x1080 gives 1620 rows. If the allocation fails, the job's result and format are left
        // unchanged.
        if (!GPU_CHECK(gpu::mallocPitch(&device, &pitch, size_t(w), size_t(h + h / 2))))
            return;
        // The deleter returns the memory with gpu::free once the last owner lets it go.
        job.device_frame = std::shared_ptr<void>(device, [](void* memory) { GPU_CHECK(gpu::free(memory)); });
        job.device_pitch = int64_t(pitch);
        copyToDevice(m_readY, m_readbackY, m_readbackYSize, static_cast<uint8_t*>(device), pitch);
        copyToDevice(m_readUV, m_readbackUV, m_readbackUVSize, static_cast<uint8_t*>(device) + pitch * h, pitch);
        job.result_format = AV_PIX_FMT_CUDA;
        return;
    }
    cv::Mat nv12(h + h / 2, w, CV_8UC1);
    readFbo(m_readY).copyTo(nv12.rowRange(0, h));
    // The two-channel UV read of w/2 columns by h/2 rows is reshaped to single-channel rows of w
    // bytes, so it fills rows h to 1.5h of the NV12 picture.
    readFbo(m_readUV).reshape(1, h / 2).copyTo(nv12.rowRange(h, h + h / 2));
    job.result = nv12;
    job.result_format = AV_PIX_FMT_NV12;
}
