#include "ShapeEngine/DisplayEngines.h"
#include "base/PerFrameLog.h"

#include "base/angles.h"

#include <QMatrix4x4>
#include <QVector3D>

#include <glog/logging.h>

#include <cmath>

using namespace shapeengine;

RawEngine::RawEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

RawEngine::~RawEngine()
{
    m_geometry.destroy();
}

void RawEngine::initGeometry(QObject* parent, bool flip)
{
    LOG(INFO) << m_name << " engine init geometry";
    if (!m_program)
        m_program = buildProgram(parent, m_name, shaderSource("generic.vert"), shaderSource("copy.frag", true),
                                 {{"texture0", 0}});
    const std::vector<float> vertices = quadVertices(flip);
    const std::vector<uint32_t> indices = quadIndices();
    m_geometry.upload(*this, vertices.data(), vertices.size(), indices.data(), indices.size(), 20, kFlatLayout);
}

void RawEngine::draw(QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    m_geometry.drawWith(*this, program ? program : m_program);
}

VRdisplayEngine::VRdisplayEngine(std::string name) : m_name(name), m_mesh(std::move(name))
{
    initializeOpenGLFunctions();
}

VRdisplayEngine::~VRdisplayEngine() = default;

QString VRdisplayEngine::vertexSource()
{
    return shaderSource("vr.vert");
}

QString VRdisplayEngine::fragmentSource()
{
    return shaderSource("vr.frag");
}

void VRdisplayEngine::initGeometry(QObject* parent, const Mesh& mesh, const char* vertexSource,
                                   const char* fragmentSource)
{
    m_mesh.initGeometry(parent, mesh, vertexSource, fragmentSource);
}

void VRdisplayEngine::draw(float pitch, float yaw, float fovRatio, QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    const float p = static_cast<float>(tarsin::degreesToRadians(pitch));
    const float y = static_cast<float>(tarsin::degreesToRadians(yaw + 90.0));
    const QVector3D forward = QVector3D(std::cos(y) * std::cos(p), std::sin(p), std::sin(y) * std::cos(p)).normalized();
    QMatrix4x4 model;
    model.translate(0, 0, 0);
    model.rotate(0.0f, 0, 0, -1);
    QMatrix4x4 view;
    view.lookAt(QVector3D(0, 0, 0), forward, QVector3D(0, -1, 0));
    m_mesh.drawWith(program, [&](QOpenGLShaderProgram& used) {
        used.setUniformValue("fov_ratio", fovRatio * fovRatio);
        used.setUniformValue("width", 3840);
        used.setUniformValue("height", 1920);
        used.setUniformValue("model", model);
        used.setUniformValue("view", view);
    });
}
