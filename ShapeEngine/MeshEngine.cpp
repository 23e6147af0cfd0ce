#include "ShapeEngine/MeshEngine.h"
#include "base/PerFrameLog.h"

#include <glog/logging.h>

using namespace shapeengine;

MeshEngine::MeshEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

MeshEngine::~MeshEngine()
{
    m_geometry.destroy();
}

void MeshEngine::initGeometry(QObject* parent, const Mesh& mesh, const char* vertexSource, const char* fragmentSource)
{
    LOG(INFO) << m_name << " engine init geometry";
    if (!m_program)
        m_program = buildProgram(
            parent, m_name, vertexSource ? QString::fromUtf8(vertexSource) : shaderSource("generic.vert"),
            fragmentSource ? QString::fromUtf8(fragmentSource) : shaderSource("copy.frag", true), {{"texture0", 0}});
    m_geometry.upload(*this, mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(), mesh.indices.size(), 20,
                      kFlatLayout);
}

void MeshEngine::draw(float gamma, QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    drawWith(program, [gamma](QOpenGLShaderProgram& used) { used.setUniformValue("gamma", gamma); });
}
