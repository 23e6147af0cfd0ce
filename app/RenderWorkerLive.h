#pragma once
// The GL thread of live mode: every queued frame job is uploaded (from host
// planes, or from GPU memory through the interop layer), turned into RGB,
// drawn through the chain of its render mode (raw, 360° stitch, 180° stereo)
// into the display buffer the live view shows and the output buffer, read
// back for a stream in the form the encoder takes (I420 or NV12 in host
// memory, NV12 in GPU memory, BGR), and handed back with workerJobRendered.
// It owns a context shared with the view's and one stitcher per source.
//
// Locks: the render mutex (outer) is held for one whole frame, by the
// stitcher set-up, setOutputSize and clearCurrentJob; the view mutex (inner)
// only around the view's parameters and the shown display buffer. The job
// queue has a lock of its own and is never taken with the render mutex
// waiting on it.

#include "app/RenderJob.h"
#include "app/RenderStages.h"
#include "app/ResultBuffers.h"
#include "base/BlockingQueue.h"
#include "orvica/OrvicaStitcher.h"
#include "platform/GpuInterop.h"
#include "ShapeEngine/Engine.h"

#include <QList>
#include <QMutex>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSharedPointer>
#include <QSize>
#include <QThread>

#include <array>
#include <map>

class CvtColorEngine;
class MeshEngine;
class RawEngine;
class Stereo180Engine;
class Stitch360StabFlowEngine;
class VRdisplayEngine;

class RenderWorkerLive : public QThread, public Engine {
    Q_OBJECT
public:
    // Video jobs that may wait; a further one is dropped (sound always waits).
    static constexpr int kQueueLimit = 5;
    // The stitched panorama's size, whatever the output's.
    static constexpr int kEquiWidth = 3840;
    static constexpr int kEquiHeight = 1920;

    RenderWorkerLive();
    // Ends the thread (shutDown) and waits for it.
    ~RenderWorkerLive() override;

    // GUI thread, before start: a context sharing `shared` (same format),
    // moved to this thread, and its offscreen surface. False when no context
    // can be made (no display).
    bool createContext(QOpenGLContext* shared);
    // Ends the loop after the job under way; the GL objects go with the
    // context still current.
    void shutDown();

    // GUI thread.
    void appendJob(const pRenderJob& job);
    void clearJobs();
    // Waits for the frame under way and drops the job.
    void clearCurrentJob();
    // Drops the waiting preview pictures (sound and streaming jobs stay).
    void dropWaitingPreviews();
    int queuedJobs() const;
    void updateStitcher(tarsin::OrvicaMetadata metadata, int sourceIndex);
    // The output size every later frame gets (the view's choice).
    void setOutputSize(int width, int height);
    // Slot 0: the output buffer and the output size.
    QSharedPointer<ResultBuffers> getOutputBuffer();
    // The stitcher of a source index (grown as needed); empty below 0.
    QSharedPointer<OrvicaStitcher> getStitcher(int sourceIndex);

    // What the view sets for the 360° picture; read once per frame.
    struct ViewParameters {
        cv::Matx33d frameRotation = cv::Matx33d::eye();  // rotation of the 360° stitch
        float vrYaw = 0.0f;                              // degrees
        float vrPitch = 0.0f;                            // degrees
        float vrFov = 0.75f;
    };
    ViewParameters viewParameters() const;
    void setFrameRotation(const cv::Matx33d& rotation);
    void setVrView(float pitch, float yaw, float fov);

    // The display buffer last finished and the source it shows (-1 none):
    // what the view paints, from its own context.
    FrameBuffer shownBuffer(int* source = nullptr) const;
    void setShownSource(int source);

    // The preview icon: requested after a stitcher update, sent once.
    bool takePreviewIconRequest();
    void requestPreviewIcon();
    void resetPreviewIcon();

    // How often the 180 output meshes were built (RenderWorker::outputMeshBuilds).
    int outputMeshBuilds() const { return m_meshes180.outputMeshBuilds(); }

    bool liveMode = false;  // set before start

signals:
    void workerJobRendered(QSharedPointer<RenderJob> render_job, QSize display_sz);

protected:
    void run() override;

private:
    void initializeGL();
    void releaseGL();
    void process(const pRenderJob& job);
    void initSourceTexture(const tarsin::ffmpeg::AVData& frame);
    void bindSourceTextures(int pixelFormat);
    void prepareOutputBuffers(const RenderJob& job, bool yuvOut);
    void convertToRgb(int pixelFormat);
    void drawInto(FrameBuffer& target, QSize viewport);

    void renderRaw();
    // The chains of render modes 1 and 2; false (nothing drawn) without a stitcher set up.
    bool render360(RenderJob& job, OrvicaStitcher& stitcher);
    bool prepareRenderEngine360(RenderJob& job, OrvicaStitcher& stitcher);
    bool prepareStitch360Engine(RenderJob& job, OrvicaStitcher& stitcher);
    // The correction of live frames is the stitcher's side-by-side mesh
    // (createRollingShutterMesh01/12) drawn by a plain mesh stage, not the
    // editor's RollingShutterEngine.
    bool prepareRollingShutter(RenderJob& job, OrvicaStitcher& stitcher, bool pair01);
    void updateFrameRotation(const RenderJob& job, OrvicaStitcher& stitcher);
    bool render180(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher);
    bool prepareStereo180Engine(RenderJob& job, const QSharedPointer<OrvicaStitcher>& stitcher);
    void readBack(RenderJob& job, bool yuvOut, int pixelFormat);
    // Copies a read-back plane into device memory through its registered texture.
    void copyToDevice(const FrameBuffer& plane, tarsin::gpu::GraphicsResource*& resource, QSize& registered,
                      uint8_t* device, size_t pitch);
    CvtColorEngine& converter(std::map<int, QSharedPointer<CvtColorEngine>>& engines, int type);

    QOffscreenSurface* m_surface = nullptr;
    QOpenGLContext* m_context = nullptr;

    // The queue, and the job being rendered (under the render mutex).
    tarsin::BlockingQueue<pRenderJob> m_jobs;
    QMutex m_renderMutex;
    pRenderJob m_currentJob;
    RenderConfig m_lastConfig;  // of the last job rendered
    QSize m_requestedOutputSize{-1, -1};
    bool m_stitcherChanged = true;
    QList<QSharedPointer<OrvicaStitcher>> m_stitchers;
    // The frame is drawn rolling-shutter corrected: whenever its correction
    // was solved, stabilised or not (an export, only when stabilised).
    bool m_rsEnabled = false;
    cv::Matx33d m_frameRotation = cv::Matx33d::eye();  // this frame's, taken from the view's

    mutable QMutex m_viewMutex;
    ViewParameters m_view;
    bool m_viewRotationChanged = false;  // the view dragged since the last stitcher update
    int m_shownSource = -1;
    std::array<FrameBuffer, 2>
        m_display;  // [0] drawn into, [1] shown (under m_viewMutex); swapped when a frame is done
    bool m_previewIconSent = false;
    bool m_previewIconRequested = false;

    QSize m_sourceSize;
    QSize m_outputSize;
    QOpenGLTexture* m_rgbTexture = nullptr;
    QOpenGLTexture* m_yTexture = nullptr;
    QOpenGLTexture* m_uTexture = nullptr;  // U, or interleaved UV
    QOpenGLTexture* m_vTexture = nullptr;
    tarsin::gpu::GraphicsResource* m_uploadY = nullptr;
    tarsin::gpu::GraphicsResource* m_uploadUV = nullptr;
    tarsin::gpu::GraphicsResource* m_readbackY = nullptr;
    tarsin::gpu::GraphicsResource* m_readbackUV = nullptr;
    QSize m_readbackYSize;  // the sizes the read-back registrations were made at
    QSize m_readbackUVSize;

    FrameBuffer m_sourceRgb;
    FrameBuffer m_rollingShutter;
    FrameBuffer m_equirect;
    FrameBuffer m_output;
    FrameBuffer m_readY;   // Y plane, or the whole I420 picture
    FrameBuffer m_readUV;  // interleaved UV plane of NV12
    QSharedPointer<ResultBuffers> m_resultBuffers;

    std::map<int, QSharedPointer<CvtColorEngine>> m_toRgb;  // by conversion type
    std::map<int, QSharedPointer<CvtColorEngine>> m_fromRgb;
    QSharedPointer<RawEngine> m_raw;
    QSharedPointer<Stitch360StabFlowEngine> m_stitch360;
    QSharedPointer<VRdisplayEngine> m_vr;
    QSharedPointer<MeshEngine> m_rs360;
    QSharedPointer<MeshEngine> m_rs180;
    Meshes180 m_meshes180;
    QSharedPointer<Stereo180Engine> m_stereo;
};
