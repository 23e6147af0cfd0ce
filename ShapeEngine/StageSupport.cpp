#include "ShapeEngine/StageSupport.h"

#include <QFile>

#include <glog/logging.h>

#include <mutex>

// Outside any namespace: the resource's initialiser is a global function.
static void initShaderResource()
{
    Q_INIT_RESOURCE(shaders);
}

namespace {

QString readResource(const QString& path)
{
    static std::once_flag once;
    std::call_once(once, initShaderResource);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG(ERROR) << "missing shader " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

namespace shapeengine {

QString shaderSource(const char* file, bool bicubic)
{
    QString source = QStringLiteral("#version 330 core\n");
    if (bicubic)
        source += readResource(QStringLiteral(":/shapeengine/bicubic.glsl"));
    source += readResource(QStringLiteral(":/shapeengine/") + QString::fromUtf8(file));
    return source;
}

QOpenGLShaderProgram* buildProgram(QObject* parent, const std::string& name, const QString& vertexSource,
                                   const QString& fragmentSource,
                                   std::initializer_list<std::pair<const char*, int>> samplers)
{
    auto* program = new QOpenGLShaderProgram(parent);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource))
        LOG(WARNING) << name << " vertex shader: " << program->log().toStdString();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource))
        LOG(WARNING) << name << " fragment shader: " << program->log().toStdString();
    if (!program->link())
        LOG(WARNING) << name << " program link: " << program->log().toStdString();
    program->bind();
    for (const auto& [sampler, unit] : samplers)
        program->setUniformValue(sampler, unit);
    program->release();
    return program;
}

void StageGeometry::create()
{
    m_vertexArray.create();
    m_vertexBuffer.create();
    m_indexBuffer.create();
}

void StageGeometry::destroy()
{
    m_vertexArray.destroy();
    m_vertexBuffer.destroy();
    m_indexBuffer.destroy();
}

void StageGeometry::upload(QOpenGLFunctions& gl, const float* vertices, size_t floatCount, const void* indices,
                           size_t indexCount, int stride, std::initializer_list<Attribute> layout)
{
    m_vertexArray.bind();
    m_vertexBuffer.bind();
    m_indexBuffer.bind();
    m_vertexBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    m_indexBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    m_vertexBuffer.allocate(vertices, static_cast<int>(floatCount * sizeof(float)));
    m_indexBuffer.allocate(indices, static_cast<int>(indexCount * sizeof(uint32_t)));
    for (const Attribute& a : layout) {
        gl.glEnableVertexAttribArray(static_cast<GLuint>(a.location));
        gl.glVertexAttribPointer(static_cast<GLuint>(a.location), a.components, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset)));
    }
    m_vertexArray.release();
    m_vertexBuffer.release();
    m_indexBuffer.release();
    m_indexCount = static_cast<int>(indexCount);
}

void StageGeometry::draw(QOpenGLFunctions& gl)
{
    gl.glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
}

std::vector<float> quadVertices(bool flip)
{
    const float top = flip ? 0.0f : 1.0f;
    const float bottom = flip ? 1.0f : 0.0f;
    return {1, 1, 0, 1, top, 1, -1, 0, 1, bottom, -1, -1, 0, 0, bottom, -1, 1, 0, 0, top};
}

std::vector<uint32_t> quadIndices()
{
    return {0, 1, 3, 1, 2, 3};
}

}  // namespace shapeengine
