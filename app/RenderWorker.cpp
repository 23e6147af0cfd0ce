#include "app/RenderWorker.h"
#include "base/PerFrameLog.h"

#include "app/RenderStages.h"
#include "app/StitcherSetup.h"
#include "base/StageTimer.h"
#include "ShapeEngine/BorderEngines.h"
#include "ShapeEngine/CvtColorEngine.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/MeshEngine.h"
#include "ShapeEngine/RollingShutterEngine.h"
#include "ShapeEngine/Stereo180Engine.h"
#include "ShapeEngine/Stitch360Engines.h"

#include <QCoreApplication>
#include <QOpenGLExtraFunctions>
#include <QMutexLocker>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace {

bool hasPicture(const tarsin::ffmpeg::pAVData& frame)
{
    return frame && frame->planes[0].data && !frame->planes[0].empty();
}

// The frame as 8-bit BGR: planar Y, U, V joined as one I420 picture and
// converted; a BGR frame as it is.
cv::Mat frameAsBgr(const tarsin::ffmpeg::AVData& frame)
{
    const cv::Mat& y = frame.planes[0];
    if (y.channels() != 1)
        return y;
    cv::Mat i420(y.rows * 3 / 2, y.cols, CV_8UC1);
    y.copyTo(i420(cv::Rect(0, 0, y.cols, y.rows)));
    const size_t quarter = static_cast<size_t>(y.cols) * y.rows / 4;
    cv::Mat u(1, static_cast<int>(quarter), CV_8UC1, i420.data + y.total());
    cv::Mat v(1, static_cast<int>(quarter), CV_8UC1, i420.data + y.total() + quarter);
    frame.planes[1].clone().reshape(1, 1).copyTo(u);
    frame.planes[2].clone().reshape(1, 1).copyTo(v);
    cv::Mat bgr;
    cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
    return bgr;
}

// The colour step of a frame, the same in both chains: due on every single
// preview and on every 10th frame of a range from its first, never on a
// view-only redraw. Its picture is the frame in BGR when due, else the frame
// as decoded (the stitcher then only blends what it has).
struct ColourStep {
    bool due = false;
    bool blend = false;        // a run of frames: export or continuous preview
    bool resetColour = false;  // calibration off: the stitcher drops its lens gains
    cv::Mat image;
};

ColourStep colourStep(const RenderJob& job)
{
    const RenderConfig& c = job.config;
    ColourStep step;
    step.due = !job.view_only && c.color_calib &&
               ((job.current_index - job.start_index) % 10 == 0 || job.work_mode == State::PREVIEW);
    step.blend = job.work_mode == State::STITCHING || job.work_mode == State::PREVIEW_CONTINUE;
    step.resetColour = !c.color_calib;
    step.image = job.frame->planes[0];
    if (step.due) {
        const tarsin::StageTimer clock;
        step.image = frameAsBgr(*job.frame);
        clock.print("cvtColor");
    }
    return step;
}

}  // namespace

RenderWorker::RenderWorker() : Engine("render worker") {}

RenderWorker::~RenderWorker()
{
    shutDown();
    wait();
    m_stitchers.clear();
    m_queue.clear();
    m_currentJob.reset();
    // A context the thread never took over (it did not start).
    delete m_context;
    delete m_surface;
}

bool RenderWorker::createContext(QOpenGLContext* shared)
{
    m_displayShared = shared != nullptr;
    return createRenderContext(shared, this, m_context, m_surface);
}

void RenderWorker::run()
{
    if (!m_context || !m_context->makeCurrent(m_surface)) {
        LOG(WARNING) << "render worker without a GL context";
        return;
    }
    initializeGL();
    while (const std::optional<pRenderJob> job =
               m_queue.popWith([this](std::deque<pRenderJob>& queue) { return takeJob(queue); })) {
        process(*job);
        // Nothing waits behind the frame left in its packing target: it is
        // read back now, not when the next job comes.
        if (m_queue.size() == 0) {
            QMutexLocker lock(&m_renderMutex);
            showOutputView();
            deliverPending();
        }
        m_queue.done();
    }
    releaseGL();
    // The owner deletes this object on its own thread once the thread ended.
    moveToThread(QCoreApplication::instance()->thread());
}

void RenderWorker::initializeGL()
{
    initializeEngineFunctions();
    LOG(INFO) << "\n---------- display adapter vendor:" << reinterpret_cast<const char*>(m_gl.glGetString(GL_VENDOR))
              << "-----------\n\n";
    LOG(INFO) << "create raw engine";
    m_raw.reset(new RawEngine("raw"));
    m_raw->initGeometry(this, false);
    m_sourceTexture = new QOpenGLTexture(QOpenGLTexture::Target2D);
    m_sourceTexture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    for (QOpenGLTexture*& t : m_flowTextures) {
        t = new QOpenGLTexture(QOpenGLTexture::Target2D);
        t->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    }
}

void RenderWorker::releaseGL()
{
    // Targets, textures and stages go while the context is still current.
    {
        std::lock_guard<std::mutex> display(m_displayMutex);
        for (FrameBuffer& b : m_targets) {
            delete b.fbo;
            b.fbo = nullptr;
        }
        m_outputShown = FrameBuffer();
    }
    if (m_outputFence)
        m_context->extraFunctions()->glDeleteSync(m_outputFence);
    m_outputFence = nullptr;
    delete m_sourceTexture;
    m_sourceTexture = nullptr;
    for (QOpenGLTexture*& t : m_flowTextures)
        delete t, t = nullptr;
    for (QOpenGLTexture*& t : m_planeTextures)
        delete t, t = nullptr;
    m_pending.reset();
    m_stitch360.reset();
    m_rollingShutter.reset();
    {
        QMutexLocker lock(&m_stereoMutex);
        m_stereo.reset();
    }
    m_fisheyeBorder.reset();
    m_meshes180.release();
    m_vr.reset();
    m_raw.reset();
    m_cvtOut.reset();
    m_cvtIn.reset();
    m_resultBuffers.reset();
    m_flows.clear();
    m_context->doneCurrent();
    delete m_context;
    m_context = nullptr;
}

void RenderWorker::shutDown()
{
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_stopping = true;
    }
    m_holdChanged.notify_all();
    ++m_drops;
    if (m_writerJobs)
        m_writerJobs->wakeProducers();
    m_queue.clear();
    m_queue.close();
}

void RenderWorker::appendJob(const pRenderJob& job)
{
    VLOG(tarsin::kPerFrameLogLevel) << "append job";
    m_queue.push(job);
}

void RenderWorker::clearJobs()
{
    m_queue.clear();
}

void RenderWorker::clearCurrentJob()
{
    // A frame waiting for room in the writer's queue holds no render mutex:
    // it learns of the drop from the count.
    ++m_drops;
    if (m_writerJobs)
        m_writerJobs->wakeProducers();
    QMutexLocker lock(&m_renderMutex);
    m_pending.reset();
    setCurrentJob({});
}

void RenderWorker::setCurrentJob(const pRenderJob& job)
{
    QMutexLocker lock(&m_jobMutex);
    m_currentJob = job;
}

pRenderJob RenderWorker::currentJob()
{
    QMutexLocker lock(&m_jobMutex);
    return m_currentJob;
}

int RenderWorker::queuedJobs()
{
    return static_cast<int>(m_queue.size());
}

void RenderWorker::setBackPressure(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_backPressure = hold;
    }
    m_holdChanged.notify_all();
}

void RenderWorker::setWriterJobs(std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> jobs)
{
    QMutexLocker lock(&m_renderMutex);
    m_writerJobs = std::move(jobs);
}

bool RenderWorker::holdsFrame()
{
    std::lock_guard<std::mutex> lock(m_holdMutex);
    return m_holding;
}

bool RenderWorker::withDisplayFront(const std::function<void(const FrameBuffer&)>& draw)
{
    std::lock_guard<std::mutex> lock(m_displayMutex);
    const FrameBuffer& front = m_targets[DisplayFront];
    if (outputIndex.load() == -1 || !front.fbo || !showsSource(m_frontSource))
        return false;
    draw(front);
    return true;
}

void RenderWorker::setDisplaySource(int source)
{
    m_displaySource = source;
}

bool RenderWorker::showsSource(int source) const
{
    const int shown = m_displaySource.load();
    return shown == kAnySource || (shown >= 0 && source == shown);
}

bool RenderWorker::showsInOutputView(const RenderJob& job) const
{
    return job.output_view && (job.work_mode == State::STITCHING || job.request_order >= m_outputViewFrom.load());
}

bool RenderWorker::setDisplayShown(bool shown)
{
    std::lock_guard<std::mutex> lock(m_displayMutex);
    m_displayVisible = shown;
    const bool stale = shown && m_displayStale;
    if (shown)
        m_displayStale = false;
    return stale;
}

QSharedPointer<ResultBuffers> RenderWorker::getOutputBuffer()
{
    if (!m_resultBuffers)
        m_resultBuffers.reset(new ResultBuffers);
    std::lock_guard<std::mutex> display(m_displayMutex);
    m_resultBuffers->buffers[0] = m_outputShown;
    return m_resultBuffers;
}

QSize RenderWorker::outputViewTargetSize() const
{
    // The view scales the copy to its own size: drawing it at the output's
    // size would cost a whole output-sized pass per frame (3840x1920 during
    // a 4K export) for pixels nobody sees.
    const QSize view = m_outputViewSize.load();
    if (view.isEmpty())
        return m_outputSize;
    return m_outputSize.scaled(view, Qt::KeepAspectRatio).boundedTo(m_outputSize).expandedTo(QSize(1, 1));
}

QSharedPointer<OrvicaStitcher> RenderWorker::getStitcher(int source_idx)
{
    return stitcherFor(m_stitchers, source_idx);
}

void RenderWorker::updateStitcher(tarsin::OrvicaMetadata metadata, int sourceIndex)
{
    QMutexLocker lock(&m_renderMutex);
    if (!setUpStitcher(m_stitchers, sourceIndex, metadata))
        return;
    // The set-up replaced the stitcher's 180 meshes and maybe its rig.
    m_meshes180.forgetOutputMesh();
    m_fisheyeBorderStitcher = nullptr;
}

std::optional<pRenderJob> RenderWorker::takeJob(std::deque<pRenderJob>& queue)
{
    pRenderJob job;
    while (!queue.empty()) {
        job = queue.front();
        queue.pop_front();
        if (job->keep_in_queue)
            break;
        if (job->work_mode == State::PREVIEW_CONTINUE && job->current_index == job->end_index) {
            LOG(INFO) << "Force last frame!";
            break;
        }
        if (!job->frame || job->work_mode == State::STITCHING)
            break;
        // Only a newer frame makes a frame stale: the one before the end of
        // a read is its last and is drawn.
        if (!queue.empty() && !queue.front()->frame)
            break;
    }
    // Current from the moment it leaves the queue: a cancel in between drops it.
    setCurrentJob(job);
    return job;
}

void RenderWorker::initSourceTexture(const tarsin::ffmpeg::AVData& frame)
{
    const cv::Mat& first = frame.planes[0];
    m_sourceSize = QSize((first.cols + 3) / 4 * 4, (first.rows + 3) / 4 * 4);
    VLOG(tarsin::kPerFrameLogLevel) << "init texture from source frame " << m_sourceSize.width() << "x"
                                    << m_sourceSize.height();
    if (first.channels() > 1) {
        uploadMat(first, m_sourceTexture);
    } else {
        for (int k = 0; k < 3; ++k)
            uploadMat(frame.planes[k], m_planeTextures[k]);
    }
    for (Target t : {Source, Corrected})
        ensureFboSize(m_targets[t], m_sourceSize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
}

void RenderWorker::initOutputBuffers(const RenderJob& job, bool i420)
{
    const int w = job.config.output_width;
    const int h = job.config.output_height;
    m_outputSize = QSize(w, h);
    m_displaySize = QSize(w, h);
    m_thumbnailSize = QSize(480, static_cast<int>(480.0f / (static_cast<float>(w) / h)));
    ensureFbo(m_targets[FullFrame], w, h, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true);
    ensureFboSize(m_targets[Thumbnail], m_thumbnailSize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    ensureFboSize(m_targets[DisplayBack], m_displaySize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    // The front buffer keeps the shown source's picture, at its size, while
    // another source's frame is rendered.
    if (job.frame && showsSource(job.frame->sourceIndex)) {
        std::lock_guard<std::mutex> display(m_displayMutex);
        ensureFboSize(m_targets[DisplayFront], m_displaySize, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    }
    if (i420) {
        for (Target t : {I420, I420Next})
            ensureFbo(m_targets[t], w, h + h / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
    }
}

bool RenderWorker::bindSourceTextures(bool planar)
{
    if (!planar)
        return bindTexture(m_sourceTexture);
    bool bound = true;
    for (int k = 2; k >= 0; --k) {
        m_gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
        bound = bindTexture(m_planeTextures[k]) && bound;
    }
    return bound;
}

void RenderWorker::drawInto(Target target, QSize viewport)
{
    bindFbo(m_targets[target], viewport);
}

void RenderWorker::drawIntoMade(Target target, QSize size)
{
    // Making the target binds its texture: the texture the pass reads,
    // bound by the caller, is bound again.
    GLint read = 0;
    m_gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &read);
    ensureFboSize(m_targets[target], size, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    m_gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(read));
    drawInto(target, size);
}

void RenderWorker::beginOutputView()
{
    showOutputView();
    // The copy drawn last is the one shown now: draw into the other.
    m_outputDrawn = m_outputDrawn == Output ? OutputNext : Output;
    drawIntoMade(m_outputDrawn, outputViewTargetSize());
}

void RenderWorker::endOutputView()
{
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    m_outputFence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void RenderWorker::showOutputView()
{
    if (!m_outputFence)
        return;
    QOpenGLExtraFunctions* gl = m_context->extraFunctions();
    // By the next copy the rasteriser has mostly finished this one: the
    // wait is short or none. Flushed, so that the fence itself is reached.
    constexpr GLuint64 kSecondNs = 1000000000;
    while (gl->glClientWaitSync(m_outputFence, GL_SYNC_FLUSH_COMMANDS_BIT, kSecondNs) == GL_TIMEOUT_EXPIRED) {
    }
    gl->glDeleteSync(m_outputFence);
    m_outputFence = nullptr;
    std::lock_guard<std::mutex> display(m_displayMutex);
    m_outputShown = m_targets[m_outputDrawn];
}

void RenderWorker::bindTarget(Target target)
{
    bindFboTexture(m_targets[target]);
}

void RenderWorker::process(const pRenderJob& job)
{
    const tarsin::StageTimer frameClock;
    m_renderMutex.lock();
    if (currentJob() != job) {
        // Cleared (a cancel) between leaving the queue and this frame.
        m_renderMutex.unlock();
        return;
    }
    const uint64_t drops = m_drops;
    if (!job->frame || !hasPicture(job->frame)) {
        // The end of an export comes after its last frame, and not after a
        // cancel that came while that frame waited.
        showOutputView();
        deliverPending();
        job->result.release();
        if (m_drops == drops)
            emit workerJobRendered(job, QSize());
        setCurrentJob({});
        m_renderMutex.unlock();
        return;
    }

    {
        // Decided once per frame: a view shown halfway through a hidden
        // frame learns from the stale mark that this frame left the front
        // buffer as it was. A frame of a source not shown (one no longer
        // selected, whose preview came late) leaves it as it is too.
        std::lock_guard<std::mutex> display(m_displayMutex);
        m_drawDisplay = m_displayShared && m_displayVisible && showsSource(job->frame->sourceIndex);
        if (m_displayShared && !m_displayVisible)
            m_displayStale = true;
    }
    tarsin::ffmpeg::AVData& frame = *job->frame;
    const QSharedPointer<OrvicaStitcher> stitcher = getStitcher(frame.sourceIndex);
    const bool planar = frame.planes[0].channels() == 1;
    const bool i420 = job->config.output_kind == RenderConfig::OUTPUT_VIDEO && job->config.readback_i420;

    if (!job->view_only) {
        const tarsin::StageTimer uploadClock;
        cv::Mat& first = frame.planes[0];
        if (first.rows == first.cols) {
            const int planes = planar ? 3 : 1;
            for (int k = 0; k < planes; ++k) {
                cv::Mat wide;
                cv::resize(frame.planes[k], wide, cv::Size(frame.planes[k].cols * 2, frame.planes[k].rows), 0, 0,
                           cv::INTER_LINEAR);
                frame.planes[k] = wide;
            }
        }
        initSourceTexture(frame);
        // Another output size makes the packing targets anew: the frame
        // still packed in one goes first.
        if (QSize(job->config.output_width, job->config.output_height) != m_outputSize)
            deliverPending();
        initOutputBuffers(*job, i420);
        m_gl.glActiveTexture(GL_TEXTURE0);
        bindSourceTextures(planar);
        uploadClock.print("initSourceTexture");
    }

    const tarsin::StageTimer drawClock;
    if (!job->view_only) {
        drawInto(Source, m_sourceSize);
        if (planar) {
            if (!m_cvtIn) {
                LOG(INFO) << "create cvtcolor (yuv2rgb) engine";
                m_cvtIn.reset(new CvtColorEngine("cvtcolor"));
                m_cvtIn->initGeometry(this, frame.pixelFormat == 12 ? 2 : 1);
            }
            m_cvtIn->draw();
        } else {
            m_raw->draw();
        }
        m_gl.glActiveTexture(GL_TEXTURE0);
        bindTarget(Source);
    }

    // A source without stitcher (no index) or whose set-up did not run
    // cannot be stitched: it is drawn as it is.
    int& mode = job->config.render_mode;
    if (mode == RenderConfig::RENDER_360 && stitcher)
        render360(*job, *stitcher);
    else if (mode == RenderConfig::RENDER_180 && stitcher)
        render180(*job, stitcher);
    else
        mode = RenderConfig::RENDER_RAW;
    if (mode == RenderConfig::RENDER_RAW)
        renderRaw();
    drawClock.print("draw");

    std::optional<PendingFrame> queued = readBack(*job, i420);

    // The view draws the front buffer from its own context: complete it
    // first. Without it shown nothing waits here, so that the rasteriser
    // finishes this frame while the next one is uploaded and prepared.
    if (m_drawDisplay) {
        m_gl.glFinish();
        std::lock_guard<std::mutex> display(m_displayMutex);
        std::swap(m_targets[DisplayBack].fbo, m_targets[DisplayFront].fbo);
        m_frontSource = frame.sourceIndex;
    }
    VLOG(tarsin::kPerFrameLogLevel) << "worker ready " << m_displaySize.width() << "x" << m_displaySize.height();
    // The frame before this one, read back once this one has been queued
    // (the rasteriser finished it while this thread prepared this one).
    deliverPending();
    if (!queued) {
        // Handed back now: its output-view copy with it.
        showOutputView();
        deliver(job, drops);
    } else if (m_drops == drops) {
        queued->job = job;
        queued->drops = drops;
        m_pending = std::move(queued);
    }
    m_renderMutex.unlock();
    frameClock.print("RenderProcess");
}

void RenderWorker::deliver(const pRenderJob& job, uint64_t drops)
{
    if (!holdWhileBackPressure(drops) || !handOver(job, drops))
        return;
    emit workerJobRendered(job, m_displaySize);
    if (currentJob() == job)
        setCurrentJob({});
}

bool RenderWorker::handOver(const pRenderJob& job, uint64_t drops)
{
    if (!m_writerJobs || job->work_mode != State::STITCHING || job->result.empty())
        return true;
    // As for back-pressure, the GUI thread's stitcher set-up and cancel are
    // not kept waiting behind the writer.
    const std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> jobs = m_writerJobs;
    m_renderMutex.unlock();
    {
        std::lock_guard<std::mutex> hold(m_holdMutex);
        m_holding = true;
    }
    jobs->pushUnless(job, [&] { return m_drops != drops; });
    {
        std::lock_guard<std::mutex> hold(m_holdMutex);
        m_holding = false;
    }
    m_renderMutex.lock();
    return m_drops == drops;
}

void RenderWorker::deliverPending()
{
    if (!m_pending)
        return;
    const PendingFrame pending = std::move(*m_pending);
    m_pending.reset();
    const tarsin::StageTimer clock;
    pending.job->result = readFboI420(m_targets[pending.packed]);
    clock.print("read_pixels_yuv");
    deliver(pending.job, pending.drops);
}

bool RenderWorker::holdWhileBackPressure(uint64_t drops)
{
    // The finished frame waits for the writer to catch up. The render mutex
    // is let go meanwhile, so that the GUI thread's stitcher set-up and
    // cancel are not blocked behind the writer; a cancel clears the current
    // job, and the held frame is then dropped.
    std::unique_lock<std::mutex> hold(m_holdMutex);
    if (!m_backPressure || m_stopping)
        return !m_stopping;
    m_renderMutex.unlock();
    m_holding = true;
    m_holdChanged.wait(hold, [this] { return !m_backPressure || m_stopping; });
    m_holding = false;
    const bool stopping = m_stopping;
    hold.unlock();
    m_renderMutex.lock();
    return !stopping && m_drops == drops;
}

void RenderWorker::renderRaw()
{
    // Fitted to the whole target: the output size is the export's choice and
    // need not be the source's.
    m_gl.glActiveTexture(GL_TEXTURE0);
    drawInto(FullFrame, m_outputSize);
    m_raw->draw();
    bindTarget(FullFrame);
}

bool RenderWorker::prepareRenderEngine360(RenderJob& job, OrvicaStitcher& stitcher)
{
    if (!job.view_only) {
        const tarsin::StageTimer clock;
        if (!prepareStitch360Engine(job, stitcher))
            return false;
        const tarsin::StageTimer rsClock;
        m_rollingShutterEnabled = prepareRollingShutterEngine(job, stitcher);
        rsClock.print("prepareRollingShutterEngine");
        clock.print("prepareStitch360Engine");
    }
    const tarsin::StageTimer rotateClock;
    prepareEquiRotateEngine(job, stitcher);
    rotateClock.print("prepareEquiRotateEngine");
    return true;
}

bool RenderWorker::prepareStitch360Engine(RenderJob& job, OrvicaStitcher& stitcher)
{
    const int source = job.frame->sourceIndex;
    VLOG(tarsin::kPerFrameLogLevel) << "init stitcher360 from #" << source;
    makeStitch360Stages(this, m_stitch360, m_vr);
    if (!stitchable360(stitcher))
        return drawRawInstead(job);
    if (source != m_lastParameterSource)
        m_stitch360->setStitcherParameters(stitcher.metadata.rig, stitcher.equi_info_.bandProjector);
    m_lastParameterSource = source;
    outputIndex = source;
    return true;
}

bool RenderWorker::prepareRollingShutterEngine(RenderJob& job, OrvicaStitcher& stitcher)
{
    if (!m_rollingShutter) {
        LOG(INFO) << "create stitch360 engine";
        m_rollingShutter.reset(new RollingShutterEngine("rs"));
    }
    return solveRollingShutter(job, stitcher, RenderChain::Stitch360);
}

bool RenderWorker::drawRawInstead(RenderJob& job)
{
    LOG(WARNING) << "stitcher not ready, draw raw instead";
    job.config.render_mode = RenderConfig::RENDER_RAW;
    outputIndex = -1;
    return false;
}

bool RenderWorker::solveRollingShutter(const RenderJob& job, OrvicaStitcher& stitcher, RenderChain chain)
{
    if (!stitcher.metadata.imuReady) {
        LOG(WARNING) << "stitcher not ready, rs disabled";
        return false;
    }
    const int frame = job.absoluteIndex();
    VLOG(tarsin::kPerFrameLogLevel) << "solve rolling shutter at " << frame;
    // The 360 pair is camera 1 left and camera 0 right, the 180 eyes camera 1
    // left and camera 2 right.
    const bool solved = stitcher.solveRollingShutter(frame) &&
                        (chain == RenderChain::Stitch360 ? m_rollingShutter->initGeometry360(this, stitcher.imu)
                                                         : m_rollingShutter->initGeometry180(this, stitcher.imu));
    if (!solved) {
        LOG(WARNING) << "solve rolling shutter failed, rs disabled";
        return false;
    }
    return true;
}

cv::Matx33d RenderWorker::stabilisationRotation(OrvicaStitcher& stitcher, int mode, int frame, RenderChain chain)
{
    // The chains read the modes differently on purpose. 360 turns the whole
    // sphere: its rotations carry the gravity terms, and GRAVITY_ONLY levels
    // the horizon alone. 180 shows only the half sphere in front of the
    // lenses: it stays in the camera's own frame of the first frame (no
    // gravity terms), and levelling alone is not applied there, since turning
    // the view by the camera's whole tilt would show past the lenses' field.
    const bool withGravity = chain == RenderChain::Stitch360;
    switch (mode) {
    case RenderConfig::STAB_ANTI_SHAKE: return stitcher.getSmoothedRotation(frame, withGravity);
    case RenderConfig::STAB_FULL: return stitcher.getLockedRotation(frame, withGravity);
    case RenderConfig::STAB_GRAVITY_ONLY: return withGravity ? stitcher.getGravityCorrection() : cv::Matx33d::eye();
    default: return cv::Matx33d::eye();
    }
}

bool RenderWorker::prepareEquiRotateEngine(RenderJob& job, OrvicaStitcher& stitcher)
{
    VLOG(tarsin::kPerFrameLogLevel) << "create equi rotate engine started";
    m_viewRotation = frameRotation360(stitcher, job.config, job.absoluteIndex());

    if (!job.view_only) {
        const ColourStep colour = colourStep(job);
        const tarsin::StageTimer clock;
        const bool reset = job.work_mode == State::PREVIEW;
        // An export or playback blends its own frames only, not those of
        // whatever ran before it.
        if (colour.blend && job.absoluteIndex() == job.range_start)
            stitcher.resetFlowHistory();
        stitcher.updateFlowAndColor(colour.image, &m_flows, colour.due, colour.blend, reset, job.high_frame_rate,
                                    colour.resetColour);
        clock.print("updateFlowAndColor");
        for (size_t k = 0; k < 4 && k < m_flows.size(); ++k)
            uploadMat(m_flows[k], m_flowTextures[k]);
    }
    outputIndex = job.frame->sourceIndex;
    VLOG(tarsin::kPerFrameLogLevel) << "create equi rotate engine finished";
    return true;
}

void RenderWorker::render360(RenderJob& job, OrvicaStitcher& stitcher)
{
    const tarsin::StageTimer clock;
    const bool stitched = prepareRenderEngine360(job, stitcher);
    clock.print("prepareRenderEngine360");
    if (!stitched)
        return;
    const RenderConfig& c = job.config;
    const bool corrected = correctsRollingShutter(c);
    m_gl.glActiveTexture(GL_TEXTURE0);
    if (!job.view_only && corrected) {
        bindTarget(Source);
        drawInto(Corrected, m_sourceSize);
        m_rollingShutter->draw();
    }
    bindTarget(corrected ? Corrected : Source);

    for (size_t k = 0; k < 4; ++k) {
        m_gl.glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(k));
        bindTexture(m_flowTextures[k]);
    }
    // Not finished here: the rasteriser stitches while this thread goes on
    // to the read-back and the next frame's upload and flow step.
    drawInto(FullFrame, m_outputSize);
    m_stitch360->draw(m_viewRotation.t(), stitcher.equi_info_.lensColor);
    m_gl.glActiveTexture(GL_TEXTURE0);
    bindTarget(FullFrame);

    // Each copy is drawn only for its reader: the view's display, the output
    // view of a job that asks for it. An export reads the stitched frame
    // itself (readBack).
    if (m_drawDisplay) {
        drawInto(DisplayBack, m_targets[DisplayBack].size);
        if (c.vr_view)
            m_vr->draw(c.vr_pitch, c.vr_yaw, c.vr_fov);
        else
            m_raw->draw();
        bindTarget(FullFrame);
    }
    if (showsInOutputView(job)) {
        beginOutputView();
        m_raw->draw();
        endOutputView();
        bindTarget(FullFrame);
    }
}

std::optional<RenderWorker::PendingFrame> RenderWorker::readBack(RenderJob& job, bool i420)
{
    const tarsin::StageTimer clock;
    // The 360 stitch draws the output itself; the 180 chain's output pass
    // draws it into Output2.
    const Target picture = job.config.render_mode == RenderConfig::RENDER_180 ? Output2 : FullFrame;
    if (job.work_mode == State::STITCHING) {
        if (i420) {
            if (!m_cvtOut) {
                LOG(INFO) << "create cvtcolor (rgb2yuv) engine";
                m_cvtOut.reset(new CvtColorEngine("cvtcolor"));
                m_cvtOut->initGeometry(this, 4);
            }
            // The frame before may still wait in the other target.
            PendingFrame queued;
            queued.packed = m_nextPacked;
            m_nextPacked = m_nextPacked == I420 ? I420Next : I420;
            m_gl.glActiveTexture(GL_TEXTURE0);
            bindTarget(picture);
            drawInto(queued.packed, m_targets[queued.packed].size);
            m_cvtOut->draw();
            clock.print("pack_yuv");
            return queued;
        } else {
            job.result = readFbo(m_targets[picture]);
        }
        clock.print("read_pixels_final");
    } else if (job.config.thumbnail_done) {
        job.result = cv::Mat(5, 5, CV_8UC3, cv::Scalar::all(0));
    } else {
        m_gl.glActiveTexture(GL_TEXTURE0);
        bindTarget(FullFrame);
        drawInto(Thumbnail, m_thumbnailSize);
        m_raw->draw();
        job.result = readFbo(m_targets[Thumbnail]);
        clock.print("read_pixels_icon");
    }
    clock.print("write");
    return std::nullopt;
}

QSharedPointer<Stereo180Engine> RenderWorker::stereoEngine()
{
    QMutexLocker lock(&m_stereoMutex);
    return m_stereo;
}

bool RenderWorker::prepareStereo180Engine(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher)
{
    if (!m_stereo) {
        LOG(INFO) << "create stereo180 engine";
        QSharedPointer<Stereo180Engine> stereo(new Stereo180Engine("stereo180"));
        QMutexLocker lock(&m_stereoMutex);
        m_stereo = stereo;
    }
    if (!m_fisheyeBorder) {
        LOG(INFO) << "create fisheye border engine";
        m_fisheyeBorder.reset(new FisheyeBorderEngine("fisheye border"));
        m_fisheyeBorder->initGeometry(this);
    }
    if (!stitchable180(*stitcher))
        return drawRawInstead(job);
    // The border follows the rig of the source being drawn.
    if (m_fisheyeBorderStitcher != stitcher.data()) {
        m_fisheyeBorder->buildMesh(stitcher->metadata.rig);
        m_fisheyeBorderStitcher = stitcher.data();
    }
    m_rollingShutterEnabled = prepareStitch180Engine(job, *stitcher);
    m_stereo->prepare(this, stitcher, stereoConfig(job.config));
    outputIndex = job.frame->sourceIndex;

    if (!job.view_only) {
        const ColourStep colour = colourStep(job);
        const tarsin::StageTimer clock;
        stitcher->updateColor180(colour.image, colour.due, colour.blend, colour.resetColour);
        clock.print("updateFlowAndColor");
    }
    return true;
}

bool RenderWorker::prepareStitch180Engine(RenderJob& job, OrvicaStitcher& stitcher)
{
    // Created for view-only frames too: the 180 chain draws through them.
    if (!m_rollingShutter) {
        LOG(INFO) << "create stitch180 engine";
        m_rollingShutter.reset(new RollingShutterEngine("rs"));
    }
    // A changed eye or layout takes effect on the next frame that is drawn.
    if (!job.view_only || !m_meshes180.hasLayout())
        m_meshes180.setLayout(this, job.config.display_eye, job.config.stereo_output);

    // Without gyro data the job is not stabilised at all: its rolling-shutter
    // pass is skipped too.
    if (!stitcher.metadata.imuReady)
        job.config.stabilization = RenderConfig::STAB_NONE;
    m_meshes180.updateOutputMesh(
        stitcher, job.config,
        stabilisationRotation(stitcher, job.config.stabilization, job.absoluteIndex(), RenderChain::Stereo180));

    if (job.view_only)
        return true;
    return solveRollingShutter(job, stitcher, RenderChain::Stereo180);
}

void RenderWorker::render180(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher)
{
    const tarsin::StageTimer prepareClock;
    const bool ready = prepareStereo180Engine(job, stitcher);
    prepareClock.print("prepareStereo180Engine");
    if (!ready)
        return;
    const RenderConfig& c = job.config;

    const tarsin::StageTimer borderClock;
    // Only the depth pass reads the colour frame: no frame-sized buffer is
    // made for the others.
    cv::Mat scratch;
    m_gl.glActiveTexture(GL_TEXTURE0);
    if (!job.view_only) {
        // The rims faded and the lens gains divided out, then the rolling
        // shutter undone; the result replaces the source.
        bindTarget(Source);
        drawIntoMade(Border, m_sourceSize);
        m_fisheyeBorder->draw(stitcher->equi_info_.lensColor);
        bindTarget(Border);
        Target corrected = Border;
        if (correctsRollingShutter(c)) {
            drawInto(Corrected, m_sourceSize);
            m_rollingShutter->draw();
            bindTarget(Corrected);
            corrected = Corrected;
        }
        if (c.depth_on)
            scratch = readFbo(m_targets[corrected]);
        drawInto(Source, m_sourceSize);
        m_raw->draw();
    }
    bindTarget(Source);
    borderClock.print("border");

    if (c.depth_on && scratch.empty())
        scratch = cv::Mat(m_sourceSize.height(), m_sourceSize.width(), CV_8UC3, cv::Scalar::all(0));
    const Stereo180Config config = stereoConfig(c);
    m_stereo->calcDepth(m_targets[Source], scratch, job.disparity, c.depth_on);
    const tarsin::StageTimer warpClock;
    m_stereo->warpStereo(m_targets[Source], job.disparity, config, c.depth_on);
    warpClock.print("warpStereo");
    const tarsin::StageTimer refocusClock;
    m_stereo->drawRefocus(config, c.depth_on, c.refocus_target);
    refocusClock.print("drawRefocus");

    const tarsin::StageTimer outputClock;
    m_gl.glActiveTexture(GL_TEXTURE0);
    drawInto(FullFrame, m_targets[FullFrame].size);
    m_raw->draw();
    const auto bindShown = [&] {
        if (c.show_depth && m_stereo->depthPreviewTexture())
            bindTexture(m_stereo->depthPreviewTexture());
        else
            bindTarget(FullFrame);
    };
    // As in 360: each output pass only for its reader.
    if (m_drawDisplay) {
        bindShown();
        drawInto(DisplayBack, m_targets[DisplayBack].size);
        m_meshes180.display().draw(1);
    }
    if (showsInOutputView(job)) {
        bindShown();
        beginOutputView();
        m_meshes180.output().draw(1);
        endOutputView();
    }
    if (job.work_mode == State::STITCHING) {
        bindTarget(FullFrame);
        drawIntoMade(Output2, m_outputSize);
        m_meshes180.output().draw(1);
    }
    outputClock.print("output");
}
