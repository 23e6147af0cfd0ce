#pragma once
// The render thread of the desktop pipeline. Every job is uploaded, turned
// into RGB, run through the chain of its render mode (raw copy, 360
// stitch or 180 stereo warp), read back for the writer (I420 or BGR) or as a thumbnail, and
// handed back with workerJobRendered. The worker owns a GL context (shared
// with the preview widget's, or one of its own), made current on an
// offscreen surface, and one stitcher per source. Its thread waits on the
// job queue and costs nothing while idle.
//
// Export frames go to the writer through a queued signal, or, once the
// writer's queue is given (setWriterJobs), are pushed into it from this
// thread, which waits while it is full.
//
// Locks: the render mutex (outer) is held for one whole frame and by the
// stitcher set-up and clearCurrentJob on the GUI thread, and let go while a
// finished frame waits (back-pressure, a full writer queue); the job mutex
// (inner) only around the current job. The queue's own lock is taken before
// the job mutex when a job is taken, never the other way. The display mutex
// guards the display front buffer, which the view draws on the GUI thread
// while this thread swaps it.

#include "app/RenderJob.h"
#include "app/RenderStages.h"
#include "app/ResultBuffers.h"
#include "orvica/OrvicaStitcher.h"
#include "ShapeEngine/Engine.h"
#include "base/BlockingQueue.h"

#include <QMutex>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSharedPointer>
#include <QSize>
#include <QThread>

#include <atomic>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CvtColorEngine;
class FisheyeBorderEngine;
class MeshEngine;
class Stereo180Engine;

class RawEngine;
class RollingShutterEngine;
class VRdisplayEngine;
class Stitch360StabFlowEngine;

// The chain a per-frame decision is made for.
enum class RenderChain { Stitch360, Stereo180 };

class RenderWorker : public QThread, public Engine {
    Q_OBJECT
public:
    RenderWorker();
    // Ends the thread (shutDown) and waits for it.
    ~RenderWorker() override;

    // GUI thread, before the thread starts: a context sharing with `shared`
    // (same format), or with no `shared` one of its own in the engines'
    // format, moved to this thread, and the offscreen surface. False when no
    // context can be made (no display).
    bool createContext(QOpenGLContext* shared);

    // GUI thread: queues the job; the thread takes it at once.
    void appendJob(const pRenderJob& job);
    void clearJobs();
    // Drops the current job; waits for a frame being rendered (render mutex).
    void clearCurrentJob();
    pRenderJob currentJob();
    int queuedJobs();
    // Nothing queued and no job taken that is not finished.
    bool isIdle() const { return m_queue.idle(); }

    // Back-pressure: while set, a finished frame is held (not handed back)
    // until it is cleared, the job is dropped or the worker shuts down.
    void setBackPressure(bool hold);
    // A finished frame waits for back-pressure to clear or for room in the
    // writer's queue.
    bool holdsFrame();
    // The writer's job queue (WriterWorker::jobQueue), into which this thread
    // pushes every finished export frame before handing the job back, or none
    // for the signal alone. A frame waiting for room is dropped by
    // clearCurrentJob; one the writer refuses (it failed or is not exporting)
    // is lost but still handed back, so that the export goes on to its end
    // and the writer reports the failure there.
    void setWriterJobs(std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> jobs);

    // GUI thread: ends the thread's loop; queued jobs are dropped, a held
    // frame is let go, the GL resources are released on the thread.
    void shutDown();

    // The output view's copy of the last frame drawn for it, at the size it
    // was drawn (see setOutputViewSize).
    QSharedPointer<ResultBuffers> getOutputBuffer();
    // Any thread: the output view's size in device pixels. The copy a job
    // marked for the output view draws is the output fitted into it (aspect
    // kept, never larger than the output); with no size told (empty) it is
    // the output's own size. Taken from the next frame drawn.
    void setOutputViewSize(QSize size) { m_outputViewSize = size; }
    // Any thread: whether the preview view is shown. The display copy of a
    // frame is drawn (and completed before the swap) only while it is; a
    // frame drawn meanwhile leaves the front buffer as it was. True when
    // `shown` comes after such a frame: the front buffer is then stale, and
    // the caller has the current frame drawn again (RenderService).
    bool setDisplayShown(bool shown);
    // Any thread: the source whose pictures the display shows (the one the
    // user selected; -1 for none). A frame of another source is still
    // rendered (its thumbnail, its export frame) but leaves the display as it
    // was: previews of two sources can come back in either order, and the one
    // no longer selected must not cover the other. kAnySource, the default,
    // shows every source (a program with no selection). Taken from the next
    // frame drawn, and at once by withDisplayFront.
    static constexpr int kAnySource = -2;
    void setDisplaySource(int source);
    // Whether a picture of `source` may be shown.
    bool showsSource(int source) const;
    // Any thread: the first request whose previews the output view shows
    // (the window's first request since it showed its current queue row). A
    // preview asked for before it, of a row shown before, is still rendered
    // but leaves the output view as it was: previews of two rows can come
    // back in either order. Export frames are always shown. 0, the default,
    // shows every preview. Taken from the next frame drawn.
    void setOutputViewFrom(uint64_t request) { m_outputViewFrom = request; }
    // Whether the job draws the output view's copy.
    bool showsInOutputView(const RenderJob& job) const;
    // Calls `draw` with the display front buffer, under the display mutex so
    // that the worker cannot swap or resize it meanwhile; false (and no call)
    // when there is nothing to show or the buffer holds another source's
    // picture than the display's. Its fbo is the worker's.
    bool withDisplayFront(const std::function<void(const FrameBuffer&)>& draw);

    // Stitcher of a source index; grows the list as needed. An index below 0
    // has no stitcher and gives an empty pointer.
    QSharedPointer<OrvicaStitcher> getStitcher(int source_idx);
    // GUI thread, under the render mutex.
    void updateStitcher(tarsin::OrvicaMetadata metadata, int sourceIndex);

    // Source index of the picture in the display buffer, -1 for none; the
    // GUI thread clears it.
    std::atomic<int> outputIndex{-1};

    // The 180 stereo stage; empty before the first 180 frame.
    QSharedPointer<Stereo180Engine> stereoEngine();
    // How often the 180 output meshes were rebuilt: only a change of their
    // inputs (projection, size, view angles, field of view, stabilisation
    // rotation, stitcher set-up) rebuilds them.
    int outputMeshBuilds() const { return m_meshes180.outputMeshBuilds(); }

    // The stabilisation rotation of a frame (absolute index) for a
    // RenderConfig::Stabilization mode, as the chain applies it to the sphere.
    static cv::Matx33d stabilisationRotation(OrvicaStitcher& stitcher, int mode, int frame, RenderChain chain);

signals:
    void workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz);

protected:
    // The thread: initializeGL, then one process call per job taken from the
    // queue, then the GL resources released.
    void run() override;

private:
    enum Target {
        Source,
        Border,
        Corrected,
        FullFrame,
        Thumbnail,
        DisplayBack,
        DisplayFront,
        Output,      // the output view's copy, drawn into the one of
        OutputNext,  // these two not shown (see beginOutputView)
        Output2,
        I420,
        I420Next,  // the packing target of every other export frame
        TargetCount,
    };

    void initializeGL();
    void releaseGL();
    // Renders one job taken from the queue, unless it was dropped meanwhile.
    void process(const pRenderJob& job);
    // The queue's choice (its lock held): stale previews are dropped in
    // favour of the newest; export frames, end markers, kept jobs and the
    // last frame of a continuous range are taken in order.
    std::optional<pRenderJob> takeJob(std::deque<pRenderJob>& queue);
    // Under the job mutex, so currentJob() can read it from the GUI thread.
    void setCurrentJob(const pRenderJob& job);
    // Holds a finished job while back-pressure is set; the render mutex is
    // let go meanwhile. False when the worker stops or jobs were dropped
    // since `drops` was read.
    bool holdWhileBackPressure(uint64_t drops);
    void initSourceTexture(const tarsin::ffmpeg::AVData& frame);
    void initOutputBuffers(const RenderJob& job, bool i420);
    bool bindSourceTextures(bool planar);
    void drawInto(Target target, QSize viewport);
    // For the targets only some jobs draw into (the output view's, the 180
    // chain's border and output passes): made, or resized, when first drawn.
    // A 3840x1920 target holds 30 MB of the rasteriser's memory, and a
    // headless 360 export draws into none of them.
    void drawIntoMade(Target target, QSize size);
    // The size the output-view copy of an m_outputSize output is drawn at.
    QSize outputViewTargetSize() const;
    // The output view's copy of a frame: begin shows the copy drawn before
    // (showOutputView) and binds the other target for this one; end puts a
    // fence behind this copy's draw. No glFinish: a run of export frames
    // goes on while the rasteriser completes each copy.
    void beginOutputView();
    void endOutputView();
    // Hands the last copy drawn to the output view (m_outputShown) once its
    // fence has passed, so that the view, in another context, never draws a
    // copy still being drawn. Render thread; nothing when none is pending.
    void showOutputView();
    void bindTarget(Target target);

    // The chains; both run with the render mutex held.
    void renderRaw();
    bool prepareRenderEngine360(RenderJob& job, OrvicaStitcher& stitcher);
    bool prepareStitch360Engine(RenderJob& job, OrvicaStitcher& stitcher);
    bool prepareRollingShutterEngine(RenderJob& job, OrvicaStitcher& stitcher);
    bool prepareEquiRotateEngine(RenderJob& job, OrvicaStitcher& stitcher);
    // The fall-back of both chains when the stitcher's set-up has not run:
    // the job is drawn raw and nothing is shown for its source. False.
    bool drawRawInstead(RenderJob& job);
    // Solves the frame's rolling shutter and gives the engine the chain's
    // camera pair; false, with a warning, when it cannot be corrected.
    bool solveRollingShutter(const RenderJob& job, OrvicaStitcher& stitcher, RenderChain chain);
    // Whether the frame is drawn rolling-shutter corrected: only when it is
    // stabilised too, an unstabilised export showing the picture as recorded
    // (the live thread corrects whenever it solved the frame).
    bool correctsRollingShutter(const RenderConfig& c) const
    {
        return m_rollingShutterEnabled && c.stabilization != RenderConfig::STAB_NONE;
    }
    void render360(RenderJob& job, OrvicaStitcher& stitcher);
    bool prepareStereo180Engine(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher);
    bool prepareStitch180Engine(RenderJob& job, OrvicaStitcher& stitcher);
    void render180(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher);
    // An export frame packed as I420 into one of two targets, read back once
    // the next frame has been drawn.
    struct PendingFrame {
        pRenderJob job;
        Target packed = I420;
        uint64_t drops = 0;  // m_drops when it was drawn
    };
    // The job's picture for its reader, in job.result; an export frame read
    // back as I420 is left packed in its target instead, and the record of
    // it returned (its job not set).
    std::optional<PendingFrame> readBack(RenderJob& job, bool i420);
    // Hands a finished job back (after back-pressure lets it go and the
    // writer's queue took an export frame) unless it was dropped since
    // `drops` was read; render mutex held.
    void deliver(const pRenderJob& job, uint64_t drops);
    // Pushes an export frame into the writer's queue, waiting for room with
    // the render mutex let go; false when the job was dropped meanwhile.
    bool handOver(const pRenderJob& job, uint64_t drops);
    // Reads the pending export frame back and delivers it; render mutex
    // held.
    void deliverPending();

    QOffscreenSurface* m_surface = nullptr;
    QOpenGLContext* m_context = nullptr;
    // A view draws the display target only from a context that shares this
    // one's; without one (a program with no window) nobody reads it and the
    // display pass is skipped.
    bool m_displayShared = false;
    // This frame draws the display copy: a view shares the context and is
    // shown (render mutex).
    bool m_drawDisplay = false;

    pRenderJob m_currentJob;
    QMutex m_renderMutex;
    tarsin::BlockingQueue<pRenderJob> m_queue;
    QMutex m_jobMutex;
    // Counts clearCurrentJob calls and the shut-down: a job held or pending
    // across one was dropped. Raised before the render mutex is taken, so
    // that a frame waiting for the writer sees it without that mutex.
    std::atomic<uint64_t> m_drops{0};
    std::shared_ptr<tarsin::BlockingQueue<pRenderJob>> m_writerJobs;  // render mutex
    // The export frame still in its packing target (render mutex). Two
    // targets: the next frame is packed into the other.
    std::optional<PendingFrame> m_pending;
    Target m_nextPacked = I420;
    std::mutex m_holdMutex;  // guards the three below
    std::condition_variable m_holdChanged;
    bool m_backPressure = false;
    bool m_holding = false;
    bool m_stopping = false;
    std::mutex
        m_displayMutex;  // guards the display front buffer (see withDisplayFront), m_outputShown and the three below
    bool m_displayVisible = true;                  // see setDisplayShown
    bool m_displayStale = false;                   // a frame went without its display copy since the view was hidden
    int m_frontSource = -1;                        // source index of the picture in the display front buffer
    std::atomic<int> m_displaySource{kAnySource};  // see setDisplaySource; read without a lock
    std::atomic<uint64_t> m_outputViewFrom{0};     // see setOutputViewFrom; read without a lock
    // The output-view target shown (showOutputView), for getOutputBuffer on
    // the GUI thread.
    FrameBuffer m_outputShown;
    // Render thread: the target of the last copy drawn (shown once its fence
    // has passed; none waits when the fence is null).
    Target m_outputDrawn = OutputNext;
    GLsync m_outputFence = nullptr;
    std::atomic<QSize> m_outputViewSize{QSize()};
    int m_lastParameterSource = -1;
    QList<QSharedPointer<OrvicaStitcher>> m_stitchers;
    cv::Matx33d m_viewRotation = cv::Matx33d::zeros();
    OverlapFlows m_flows;

    QSize m_sourceSize;
    QSize m_outputSize;
    QSize m_displaySize;
    QSize m_thumbnailSize;
    QOpenGLTexture* m_sourceTexture = nullptr;
    std::array<QOpenGLTexture*, 4> m_flowTextures{};
    std::array<QOpenGLTexture*, 3> m_planeTextures{};
    std::array<FrameBuffer, TargetCount> m_targets;
    QSharedPointer<ResultBuffers> m_resultBuffers;

    QSharedPointer<CvtColorEngine> m_cvtIn;
    QSharedPointer<CvtColorEngine> m_cvtOut;
    QSharedPointer<RawEngine> m_raw;
    QSharedPointer<VRdisplayEngine> m_vr;
    bool m_rollingShutterEnabled = false;
    QSharedPointer<RollingShutterEngine> m_rollingShutter;
    QSharedPointer<Stitch360StabFlowEngine> m_stitch360;
    Meshes180 m_meshes180;
    QSharedPointer<Stereo180Engine> m_stereo;
    QSharedPointer<FisheyeBorderEngine> m_fisheyeBorder;
    const OrvicaStitcher* m_fisheyeBorderStitcher = nullptr;  // whose rig the border mesh holds
    QMutex m_stereoMutex;                                     // guards m_stereo for stereoEngine() on the GUI thread
};
