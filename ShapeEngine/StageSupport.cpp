#include "ShapeEngine/StageSupport.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QVariantMap>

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
    if (bicubic) {
        source += readResource(QStringLiteral(":/shapeengine/keys_cubic.glsl"));
        source += readResource(QStringLiteral(":/shapeengine/bicubic.glsl"));
    }
    source += readResource(QStringLiteral(":/shapeengine/") + QString::fromUtf8(file));
    return source;
}

QString shaderSources(std::initializer_list<const char*> files, const char* defines)
{
    QString source = QStringLiteral("#version 330 core\n") + QString::fromUtf8(defines);
    for (const char* file : files)
        source += readResource(QStringLiteral(":/shapeengine/") + QString::fromUtf8(file));
    return source;
}

namespace {

// What a program was built from, kept on it so that bicubicProgram can
// build its variants.
const char kVertexSource[] = "shapeengine vertex source";
const char kFragmentSource[] = "shapeengine fragment source";
const char kSamplers[] = "shapeengine samplers";
const char kBicubicPrelude[] = "shapeengine bicubic prelude";

QOpenGLShaderProgram* linkProgram(QObject* parent, const std::string& name, const QString& vertexSource,
                                  const QString& fragmentSource, const QVariantMap& samplers)
{
    auto* program = new QOpenGLShaderProgram(parent);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource))
        LOG(WARNING) << name << " vertex shader: " << program->log().toStdString();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource))
        LOG(WARNING) << name << " fragment shader: " << program->log().toStdString();
    if (!program->link())
        LOG(WARNING) << name << " program link: " << program->log().toStdString();
    program->bind();
    for (auto it = samplers.begin(); it != samplers.end(); ++it)
        program->setUniformValue(it.key().toUtf8().constData(), it.value().toInt());
    program->release();
    program->setObjectName(QString::fromStdString(name));
    program->setProperty(kVertexSource, vertexSource);
    program->setProperty(kFragmentSource, fragmentSource);
    program->setProperty(kSamplers, samplers);
    return program;
}

}  // namespace

QOpenGLShaderProgram* buildProgram(QObject* parent, const std::string& name, const QString& vertexSource,
                                   const QString& fragmentSource,
                                   std::initializer_list<std::pair<const char*, int>> samplers)
{
    QVariantMap units;
    for (const auto& [sampler, unit] : samplers)
        units.insert(QString::fromUtf8(sampler), unit);
    QOpenGLShaderProgram* program = linkProgram(parent, name, vertexSource, fragmentSource, units);
    program->setProperty(kBicubicPrelude, fragmentSource.contains(QStringLiteral("#ifndef BICUBIC_TAPS_S")));
    return program;
}

namespace {

int wrapCode(GLint mode)
{
    switch (mode) {
    case GL_REPEAT: return 0;
    case GL_MIRRORED_REPEAT: return 1;
    case 0x2900: return 3;  // GL_CLAMP (compatibility profile)
    case 0x812D: return 4;  // GL_CLAMP_TO_BORDER
    default: return 2;      // GL_CLAMP_TO_EDGE
    }
}

// Wrap modes of the texture on `unit` (leaves the active unit as it was).
void textureWrap(QOpenGLFunctions& gl, int unit, GLint& wrapS, GLint& wrapT)
{
    GLint active = GL_TEXTURE0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    gl.glActiveTexture(static_cast<GLenum>(active));
}

}  // namespace

QOpenGLShaderProgram* bicubicProgram(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, int unit)
{
    if (!program || !program->property(kBicubicPrelude).toBool())
        return program;
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
    textureWrap(gl, unit, wrapS, wrapT);
    const int s = wrapCode(wrapS);
    const int t = wrapCode(wrapT);
    const QString key = QStringLiteral("bicubic wrap %1 %2").arg(s).arg(t);
    if (auto* variant = program->findChild<QOpenGLShaderProgram*>(key, Qt::FindDirectChildrenOnly))
        return variant;
    static const char* const taps[5] = {"tapsRepeat", "tapsMirror", "tapsEdge", "tapsClamp", "tapsBorder"};
    QString defines = QStringLiteral("#define BICUBIC_TAPS_S %1\n#define BICUBIC_TAPS_T %2\n")
                          .arg(QString::fromUtf8(taps[s]), QString::fromUtf8(taps[t]));
    if (s < 3 && t < 3)
        defines += QStringLiteral("#define BICUBIC_NO_BORDER\n");
    // After the version line, which must come first.
    QString fragment = program->property(kFragmentSource).toString();
    fragment.insert(fragment.indexOf(QLatin1Char('\n')) + 1, defines);
    QOpenGLShaderProgram* variant =
        linkProgram(program, program->objectName().toStdString(), program->property(kVertexSource).toString(), fragment,
                    program->property(kSamplers).toMap());
    variant->setObjectName(key);
    return variant;
}

void setBicubicSampling(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, int unit)
{
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
    textureWrap(gl, unit, wrapS, wrapT);
    GLint active = GL_TEXTURE0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    GLfloat border[4] = {0, 0, 0, 0};
    gl.glGetTexParameterfv(GL_TEXTURE_2D, 0x1004, border);  // GL_TEXTURE_BORDER_COLOR
    // The sampler sees the border colour as a texel of the texture's format:
    // components the format lacks read 0, a missing alpha 1.
    QOpenGLExtraFunctions* extra = QOpenGLContext::currentContext()->extraFunctions();
    const GLenum sizes[4] = {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE};
    for (int c = 0; c < 4; ++c) {
        GLint bits = 1;
        extra->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, sizes[c], &bits);
        if (bits == 0)
            border[c] = c == 3 ? 1.0f : 0.0f;
    }
    gl.glActiveTexture(static_cast<GLenum>(active));
    const GLint wrap[2] = {wrapCode(wrapS), wrapCode(wrapT)};
    const int location = program->uniformLocation("bicubic_wrap");
    if (location >= 0)
        gl.glUniform2iv(location, 1, wrap);
    program->setUniformValue("bicubic_border", border[0], border[1], border[2], border[3]);
}

DrawTargetScope::DrawTargetScope(QOpenGLFunctions& gl) : m_gl(gl)
{
    m_gl.glGetIntegerv(0x8CA6, &m_framebuffer);      // GL_DRAW_FRAMEBUFFER_BINDING
    m_gl.glGetIntegerv(0x8CAA, &m_readFramebuffer);  // GL_READ_FRAMEBUFFER_BINDING
    m_gl.glGetIntegerv(GL_VIEWPORT, m_viewport);
}

DrawTargetScope::~DrawTargetScope()
{
    m_gl.glBindFramebuffer(0x8CA9, static_cast<GLuint>(m_framebuffer));      // GL_DRAW_FRAMEBUFFER
    m_gl.glBindFramebuffer(0x8CA8, static_cast<GLuint>(m_readFramebuffer));  // GL_READ_FRAMEBUFFER
    m_gl.glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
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
