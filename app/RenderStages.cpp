#include "app/RenderStages.h"

#include "app/RenderWorker.h"
#include "camera/rotation.h"
#include "orvica/Stitch180.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/MeshEngine.h"
#include "ShapeEngine/Stitch360Engines.h"

#include <glog/logging.h>

void makeStitch360Stages(QObject* owner, QSharedPointer<Stitch360StabFlowEngine>& stitch,
                         QSharedPointer<VRdisplayEngine>& vr)
{
    if (!stitch) {
        LOG(INFO) << "create stitch360stabflow engine";
        stitch.reset(new Stitch360StabFlowEngine("Stitch360StabFlow"));
        stitch->initGeometry(owner);
    }
    if (!vr) {
        LOG(INFO) << "create vr360 engine";
        vr.reset(new VRdisplayEngine("vr360"));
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
    return stitcher.metadata.rigReady && rig.count == 3 && rig.cameras.size() == 3 &&
           stitcher.stitch180Info.cameraIndices.size() == 2;
}

cv::Matx33d frameRotation360(OrvicaStitcher& stitcher, const RenderConfig& c, int frame)
{
    const cv::Matx33d S = RenderWorker::stabilisationRotation(stitcher, c.stabilization, frame, RenderChain::Stitch360);
    const RenderConfig::ViewAngles view = c.viewAnglesRadians();
    cv::Matx33d V;
    cv::Mat(tarsin::rotationFromRollPitchYaw(view.roll, view.pitch, view.yaw)).convertTo(V, CV_64F);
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
    return stitcher == o.stitcher && projection == o.projection && width == o.width && height == o.height &&
           pitch == o.pitch && yaw == o.yaw && fov == o.fov && rotation == o.rotation;
}

void Meshes180::updateOutputMesh(OrvicaStitcher& stitcher, RenderConfig& c, const cv::Matx33d& R)
{
    using tarsin::Output180;
    // Projection 0 draws the fisheye pair as recorded: it has no output mesh.
    if (c.projection < static_cast<int>(Output180::Cylindrical) || c.projection > static_cast<int>(Output180::Equirect))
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
    if (key == m_key) {
        c.fov_offset_180 = m_fov;
        return;
    }
    createOutputMesh180(stitcher, c, R);
    m_fov = c.fov_offset_180;
    m_key = key;
    ++m_builds;
}

void Meshes180::release()
{
    m_display.reset();
    m_output.reset();
    m_eye = -1;
    m_layout = -1;
}
