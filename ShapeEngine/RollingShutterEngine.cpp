#include "ShapeEngine/RollingShutterEngine.h"
#include "base/PerFrameLog.h"

#include "camera/CameraProjector.h"

#include <glog/logging.h>

using namespace shapeengine;

RollingShutterEngine::RollingShutterEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    for (StageGeometry& g : m_geometry)
        g.create();
}

RollingShutterEngine::~RollingShutterEngine()
{
    for (StageGeometry& g : m_geometry)
        g.destroy();
}

namespace {

bool holdsThreeCameras(const ImuState& imu)
{
    return imu.rsProjectors.size() == 3 && imu.rsCameras.size() == 3 && imu.inRightHalf.size() == 3 &&
           static_cast<int>(imu.rsRotations.size()) == imu.rsSegments;
}

}  // namespace

bool RollingShutterEngine::initGeometry360(QObject* parent, const ImuState& imu)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine init geometry 360";
    if (!holdsThreeCameras(imu))
        return false;
    buildGrid(parent, imu.rsRotations, imu.rsSegments, imu.rsCameras[1], *imu.rsProjectors[1], imu.rsCameras[0],
              *imu.rsProjectors[0], imu.inRightHalf[1], imu.inRightHalf[0]);
    return true;
}

bool RollingShutterEngine::initGeometry180(QObject* parent, const ImuState& imu)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine init geometry 180";
    if (!holdsThreeCameras(imu))
        return false;
    buildGrid(parent, imu.rsRotations, imu.rsSegments, imu.rsCameras[1], *imu.rsProjectors[1], imu.rsCameras[2],
              *imu.rsProjectors[2], imu.inRightHalf[1], imu.inRightHalf[2]);
    return true;
}

void RollingShutterEngine::buildGrid(QObject* parent, std::vector<cv::Matx33d> r_matrixs, int n_grids_,
                                     const tarsin::RollingShutterGrid& left, const tarsin::Projector& l_proj,
                                     const tarsin::RollingShutterGrid& right, const tarsin::Projector& r_proj,
                                     bool leftFlag, bool rightFlag)
{
    const auto* leftCamera = dynamic_cast<const tarsin::CameraProjector*>(&l_proj);
    const auto* rightCamera = dynamic_cast<const tarsin::CameraProjector*>(&r_proj);
    CHECK(leftCamera && rightCamera) << "rolling shutter needs camera projectors";
    const tarsin::CameraModel l_cam = leftCamera->model();
    const tarsin::CameraModel r_cam = rightCamera->model();
    n_grids = n_grids_;
    CHECK_EQ(r_matrixs.size(), static_cast<size_t>(n_grids)) << "r_matrixs.size() == n_grids";
    // The shader's array holds 80 rotations.
    CHECK_LE(n_grids, 80) << "n_grids <= 80";
    row_rotations.clear();
    for (const cv::Matx33d& m : r_matrixs) {
        // Row-major values into column-major storage: the shader sees the transpose.
        QMatrix3x3 q;
        float* data = q.data();
        for (int k = 0; k < 9; ++k)
            data[k] = static_cast<float>(m.val[k]);
        row_rotations.push_back(q);
    }
    const std::vector<float> lR = l_proj.R();
    const std::vector<float> rR = r_proj.R();
    CHECK_EQ(lR.size(), 9u) << "l_proj->R().size() == 9";
    CHECK_EQ(rR.size(), 9u) << "r_proj->R().size() == 9";
    rotation[0] = QMatrix3x3(lR.data());  // row-major: the shader's matrix is R
    rotation[1] = QMatrix3x3(rR.data());
    CHECK_EQ(l_cam.distortion_.size(), 4u) << "l_cam.distortion_.size() == 4";
    CHECK_EQ(r_cam.distortion_.size(), 4u) << "r_cam.distortion_.size() == 4";
    const tarsin::CameraModel* cams[2] = {&l_cam, &r_cam};
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 4; ++k)
            distortion[h][k] = cams[h]->distortion_[k];
        intrinsics[h] = {cams[h]->focal_, cams[h]->cx_, cams[h]->cy_, static_cast<float>(cams[h]->lensFlip_)};
        size[h] = {static_cast<float>(cams[h]->width_), static_cast<float>(cams[h]->height_)};
    }
    src_shift = {leftFlag ? 0.5f : 0.0f, rightFlag ? 0.5f : 0.0f};

    if (!m_program)
        m_program = buildProgram(parent, m_name, shaderSource("rolling_shutter.vert"), shaderSource("copy.frag", true),
                                 {{"texture0", 0}});
    // The grids come from the stitcher's set-up and stay the same from frame
    // to frame; only the rotations above change. A grid is uploaded again
    // only when it differs from the one on the GPU.
    const tarsin::RollingShutterGrid* grids[2] = {&left, &right};
    for (int h = 0; h < 2; ++h) {
        Mesh mesh;
        const size_t count = std::min(grids[h]->rayVertices.size(), grids[h]->drawVertices.size()) / 5;
        mesh.vertices.reserve(count * 10);
        for (size_t k = 0; k < count; ++k) {
            mesh.vertices.insert(mesh.vertices.end(), grids[h]->rayVertices.begin() + 5 * k,
                                 grids[h]->rayVertices.begin() + 5 * k + 5);
            mesh.vertices.insert(mesh.vertices.end(), grids[h]->drawVertices.begin() + 5 * k,
                                 grids[h]->drawVertices.begin() + 5 * k + 5);
        }
        mesh.indices = grids[h]->indices;
        if (m_uploaded[h] && mesh.vertices == m_mesh[h].vertices && mesh.indices == m_mesh[h].indices)
            continue;
        m_mesh[h] = std::move(mesh);
        m_geometry[h].upload(*this, m_mesh[h].vertices.data(), m_mesh[h].vertices.size(), m_mesh[h].indices.data(),
                             m_mesh[h].indices.size(), 40, {{0, 3, 0}, {1, 2, 12}, {2, 3, 20}, {3, 2, 32}});
        m_uploaded[h] = true;
    }
}

void RollingShutterEngine::draw()
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    if (!m_program)
        return;
    QOpenGLShaderProgram* program = bicubicProgram(*this, m_program);
    program->bind();
    setBicubicSampling(*this, program);
    program->setUniformValue("n_grids", n_grids);
    program->setUniformValueArray("row_rotations", row_rotations.data(), static_cast<int>(row_rotations.size()));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (int h = 0; h < 2; ++h) {
        m_geometry[h].vertexArray().bind();
        program->setUniformValue("dst_shift", h == 0 ? -0.5f : 0.5f);
        program->setUniformValue("src_shift", src_shift[h]);
        program->setUniformValue("rotation", rotation[h]);
        program->setUniformValueArray("distortion", distortion[h].data(), 4, 1);
        program->setUniformValueArray("intrinsics", intrinsics[h].data(), 4, 1);
        program->setUniformValueArray("size", size[h].data(), 2, 1);
        m_geometry[h].draw(*this);
        m_geometry[h].vertexArray().release();
    }
    program->release();
}
