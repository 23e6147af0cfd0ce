/*
 * Sets up the GL pieces that the render threads share: a context and offscreen surface for the
 * render thread, the stereo settings read from a job, the 180 and VR meshes, and checks of whether
 * a stitcher is ready for a chain. The 360 stages are made once and kept. Meshes180 keeps its two
 * engines and uploads geometry only when the eye or layout changes. It rebuilds the stitcher's
 * output meshes only when a Key of all their inputs differs from the last build's.
 */
#include "app/RenderStages.h"

#include "app/RenderWorker.h"
#include "camera/rotation.h"
#include "orvica/Stitch180.h"
#include "orvica/StitcherMeshes.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/Engine.h"
#include "ShapeEngine/MeshEngine.h"
#include "ShapeEngine/Stereo180Engine.h"
#include "ShapeEngine/Stitch360Engines.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <glog/logging.h>

namespace {

// Projection 0 draws the fisheye pair as recorded: it has no output mesh.
bool hasOutputMesh180(int projection)
{
    // Relies on Cylindrical through Equirect being one unbroken enum range; any value outside it,
    // 0 included, makes updateOutputMesh return before building.
    return projection >= static_cast<int>(tarsin::Output180::Cylindrical) &&
           projection <= static_cast<int>(tarsin::Output180::Equirect);
}

// Builds the stitcher's 180 output meshes for the settings' projection, view
// angles and field-of-view offset, which the builder may narrow (written
// back).
void createOutputMesh180(OrvicaStitcher& stitcher, RenderConfig& c, const cv::Matx33d& R)
{
    using tarsin::Output180;
    const RenderConfig::ViewAngles view = c.viewAnglesRadians();
    // The builders take (yaw, pitch): the horizontal view angle, stored as
    // pitch, turns the view about the vertical axis.
    float fov = c.fov_offset_180;
    // No default case: a projection outside the three builds nothing and leaves the offset
    // unchanged.
    switch (static_cast<Output180>(c.projection)) {
    case Output180::Cylindrical:
        stitcher.createCylindricalOutputMesh(R, c.output_width, c.output_height, view.pitch, view.yaw, fov);
        break;
    case Output180::Rectilinear:
        stitcher.createRectilinearOutputMesh(R, c.output_width, c.output_height, view.pitch, view.yaw, fov);
        break;
    case Output180::Equirect:
        stitcher.createEquirectOutputMesh(R, c.output_width, c.output_height, view.pitch, view.yaw, fov);
        break;
    }
    // Whatever the builder left in fov becomes the settings' offset.
    c.fov_offset_180 = fov;
}

}  // namespace

bool createRenderContext(QOpenGLContext* shared, QThread* thread, QOpenGLContext*& context, QOffscreenSurface*& surface)
{
    context = new QOpenGLContext();
    context->setFormat(shared ? shared->format() : engineSurfaceFormat());
    context->setShareContext(shared);
    // On failure only the context is undone; the surface pointer is not touched.
    if (!context->create()) {
        delete context;
        context = nullptr;
        return false;
    }
    // Created on the calling thread first, then handed to the render thread, which makes it
    // current in run().
    context->moveToThread(thread);
    surface = new QOffscreenSurface();
    surface->setFormat(context->format());
    surface->create();
    // An invalid surface still leaves both objects set, owned by the caller.
    return surface->isValid();
}

Stereo180Config stereoConfig(const RenderConfig& c)
{
    Stereo180Config s;
    s.refocusOn = c.refocus_apply;
    s.depthOn = c.depth_on;
    s.showDepth = c.show_depth;
    s.mixBorder = c.stereo_warp;
    s.projection = c.projection;
    s.refocusDisparity = c.refocus_target;
    s.blurWeight = c.blur_weight;
    s.outputWidth = c.output_width;
    s.outputHeight = c.output_height;
    return s;
}

Mesh displayEyeMesh(int eye)
{
    // Any eye other than 0 or 1 shows the whole frame.
    if (eye == 0)
        return createLeftHalfQuadMesh(false, false);
    if (eye == 1)
        return createRightHalfQuadMesh(false, false);
    return createQuadMesh(false);
}

Mesh stereoOutputMesh(int layout)
{
    switch (layout) {
    case RenderConfig::LEFT_EYE: return createLeftHalfQuadMesh(false, false);
    case RenderConfig::RIGHT_EYE: return createRightHalfQuadMesh(false, false);
    case RenderConfig::TOP_BOTTOM: return createStackedHalvesMesh();
    default: return createQuadMesh(false);
    }
}

Mesh vrSphereMesh()
{
    // The grid's column g looks along longitude 2 pi g and carries s = 1 - g;
    // the pass put that longitude at g + 0.5, which may pass 1: the full-frame
    // target repeats horizontally, so no triangle has to span the seam.
    Mesh mesh = createEquiDisplayMesh();
    // Vertices are five floats each, and offset 3 is s. For g = 0.25, s = 0.75 stays 0.75 (= g +
    // 0.5). For g = 0.8, s = 0.2 becomes 1.3, which the repeating target reads as 0.3.
    for (size_t k = 3; k < mesh.vertices.size(); k += 5)
        mesh.vertices[k] = 1.5f - mesh.vertices[k];
    return mesh;
}

void makeStitch360Stages(QObject* owner, QSharedPointer<Stitch360StabFlowEngine>& stitch,
                         QSharedPointer<VRdisplayEngine>& vr)
{
    // Each stage is made once; an existing one keeps its geometry.
    if (!stitch) {
        LOG(INFO) << "create stitch360stabflow engine";
        stitch.reset(new Stitch360StabFlowEngine("Stitch360StabFlow"));
        stitch->initGeometry(owner);
    }
    if (!vr) {
        LOG(INFO) << "create vr360 engine";
        vr.reset(new VRdisplayEngine("vr360"));
        // The byte arrays stay alive until initGeometry returns, so constData stays valid.
        const QByteArray vs = VRdisplayEngine::vertexSource().toUtf8();
        const QByteArray fs = VRdisplayEngine::fragmentSource().toUtf8();
        vr->initGeometry(owner, vrSphereMesh(), vs.constData(), fs.constData());
    }
}

bool stitchable360(const OrvicaStitcher& stitcher)
{
    return stitcher.metadata.rigReady && stitcher.ready360();
}

bool stitchable180(const OrvicaStitcher& stitcher)
{
    const tarsin::Rig& rig = stitcher.metadata.rig;
    // The rig count and the camera list must both be three, and the 180 pair must name exactly two
    // cameras.
    return stitcher.metadata.rigReady && rig.count == 3 && rig.cameras.size() == 3 &&
           stitcher.stitch180Info.cameraIndices.size() == 2;
}

cv::Matx33d frameRotation360(OrvicaStitcher& stitcher, const RenderConfig& c, int frame)
{
    const cv::Matx33d S = RenderWorker::stabilisationRotation(stitcher, c.stabilization, frame, RenderChain::Stitch360);
    const RenderConfig::ViewAngles view = c.viewAnglesRadians();
    cv::Matx33d V;
    cv::Mat(tarsin::rotationFromRollPitchYaw(view.roll, view.pitch, view.yaw)).convertTo(V, CV_64F);
    // For column vectors the stabilisation turns first, then the view angles.
    return V * S;
}

void Meshes180::setLayout(QObject* owner, int eye, int layout)
{
    if (!m_display) {
        LOG(INFO) << "create display180 engine";
        m_display.reset(new MeshEngine("display180"));
    }
    if (!m_output) {
        LOG(INFO) << "create output180 engine";
        m_output.reset(new MeshEngine("output180"));
    }
    // m_eye and m_layout start at -1, and release sets them back to it, so the first call uploads
    // any real eye or layout.
    if (eye != m_eye) {
        m_display->initGeometry(owner, displayEyeMesh(eye));
        m_eye = eye;
    }
    if (layout != m_layout) {
        m_output->initGeometry(owner, stereoOutputMesh(layout));
        m_layout = layout;
    }
}

bool Meshes180::Key::operator==(const Key& o) const
{
    // Exact float and matrix equality: any change in a view angle rebuilds.
    return stitcher == o.stitcher && projection == o.projection && width == o.width && height == o.height &&
           pitch == o.pitch && yaw == o.yaw && fov == o.fov && rotation == o.rotation;
}

void Meshes180::updateOutputMesh(OrvicaStitcher& stitcher, RenderConfig& c, const cv::Matx33d& R)
{
    if (!hasOutputMesh180(c.projection))
        return;
    const RenderConfig::ViewAngles view = c.viewAnglesRadians();
    Key key;
    key.stitcher = &stitcher;
    key.projection = c.projection;
    key.width = c.output_width;
    key.height = c.output_height;
    key.pitch = view.pitch;
    key.yaw = view.yaw;
    key.fov = c.fov_offset_180;
    key.rotation = R;
    // A hit restores the narrowed offset. Example: an input of 10 narrowed to 8 stores key.fov 10
    // and m_fov 8, so a later 10 gets 8 back. A caller passing the written-back 8 misses the key
    // and rebuilds.
    if (key == m_key) {
        c.fov_offset_180 = m_fov;
        return;
    }
    createOutputMesh180(stitcher, c, R);
    m_fov = c.fov_offset_180;
    m_key = key;
    // Counted once per rebuild; cache hits do not count.
    ++m_builds;
}

void Meshes180::release()
{
    m_display.reset();
    m_output.reset();
    // With -1 restored, hasLayout is false and the next setLayout uploads into new engines.
    m_eye = -1;
    m_layout = -1;
}
