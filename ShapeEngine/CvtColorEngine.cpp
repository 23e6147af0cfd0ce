#include "ShapeEngine/CvtColorEngine.h"
#include "base/PerFrameLog.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <glog/logging.h>

using namespace shapeengine;

namespace {

// The unit of the planar types' chroma rows during the second pass; the
// caller's planes are on units 0 to 2.
constexpr int kRowsUnit = 3;

// A conversion program after the BT.601 definitions it shares.
QString colourSource(const char* file)
{
    return shaderSources({"bt601.glsl", file});
}

}  // namespace

CvtColorEngine::CvtColorEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

CvtColorEngine::~CvtColorEngine()
{
    m_geometry.destroy();
    for (GLuint* target : {&m_rowsTarget, &m_vTarget})
        if (*target)
            glDeleteFramebuffers(1, target);
    if (m_vTexture)
        glDeleteTextures(1, &m_vTexture);
    if (m_rowsTexture)
        glDeleteTextures(1, &m_rowsTexture);
}

void CvtColorEngine::initGeometry(QObject* parent, int type)
{
    LOG(INFO) << m_name << " engine init geometry";
    if (!m_program) {
        const QString vertex = shaderSource("generic.vert");
        switch (type) {
        case 1:
        case 2:
            m_program =
                buildProgram(parent, m_name, vertex,
                             shaderSources({"bt601.glsl", "keys_cubic.glsl", "chroma_upsample.glsl", "cvt_i420.frag"},
                                           type == 1 ? "#define VIDEO_RANGE true\n" : "#define VIDEO_RANGE false\n"),
                             {{"texture0", 0}, {"chroma_rows", kRowsUnit}});
            m_rowsProgram =
                buildProgram(parent, m_name, vertex,
                             shaderSources({"keys_cubic.glsl", "chroma_upsample.glsl", "cvt_chroma_rows.frag"}),
                             {{"texture1", 1}, {"texture2", 2}});
            break;
        case 3:
            m_program =
                buildProgram(parent, m_name, vertex, colourSource("cvt_nv12.frag"), {{"texture0", 0}, {"texture1", 1}});
            break;
        case 4:
            m_lumaProgram = buildProgram(parent, m_name, vertex, colourSource("cvt_pack_luma.frag"), {{"texture0", 0}});
            m_chromaProgram =
                buildProgram(parent, m_name, vertex, colourSource("cvt_pack_chroma.frag"), {{"texture0", 0}});
            [[fallthrough]];
        case 5:
        case 6: {
            const char* files[] = {"cvt_pack_i420.frag", "cvt_luma.frag", "cvt_chroma.frag"};
            m_program = buildProgram(parent, m_name, vertex, colourSource(files[type - 4]), {{"texture0", 0}});
            break;
        }
        default:
            m_program = buildProgram(parent, m_name, vertex, shaderSource("copy.frag", true), {{"texture0", 0}});
            break;
        }
    }
    const std::vector<float> vertices = quadVertices();
    const std::vector<uint32_t> indices = quadIndices();
    m_geometry.upload(*this, vertices.data(), vertices.size(), indices.data(), indices.size(), 20, kFlatLayout);
}

void CvtColorEngine::draw(QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    if (!program && m_rowsProgram)
        drawPlanar();
    else if (!program && m_lumaProgram)
        drawPacked();
    else
        m_geometry.drawWith(*this, program ? program : m_program);
}

void CvtColorEngine::drawPacked()
{
    DrawTargetScope caller(*this);
    const GLint* viewport = caller.viewport();
    const int w = viewport[2];
    const int h = viewport[3] * 2 / 3;
    QOpenGLExtraFunctions* extra = QOpenGLContext::currentContext()->extraFunctions();
    GLint active = GL_TEXTURE0;
    GLint picture[2] = {0, 0};
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    extra->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &picture[0]);
    extra->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &picture[1]);
    glActiveTexture(static_cast<GLenum>(active));
    // Plane by plane with direct fetches when the picture has the luma
    // plane's size, which every export has, and the target is a texture;
    // otherwise the one quad of filtered reads.
    GLint attachment = GL_NONE;
    if (caller.framebuffer())
        extra->glGetFramebufferAttachmentParameteriv(0x8CA9, GL_COLOR_ATTACHMENT0,
                                                     GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &attachment);
    if (w % 2 || h % 2 || viewport[3] != h * 3 / 2 || picture[0] != w || picture[1] != h || attachment != GL_TEXTURE) {
        m_geometry.drawWith(*this, m_program);
        return;
    }
    const int x = viewport[0];
    const int y = viewport[1];
    glViewport(x, y, w, h);
    m_geometry.drawWith(*this, m_lumaProgram,
                        [&](QOpenGLShaderProgram& p) { glUniform2i(p.uniformLocation("origin"), x, y); });
    // U straight into its place in the caller's target, V beside it in a
    // second target of the stage's own and copied over.
    GLint target = 0;
    extra->glGetFramebufferAttachmentParameteriv(0x8CA9, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                 &target);
    const QSize vSize(x + w / 2, y + h + h / 2);
    if (vSize != m_vSize) {
        if (!m_vTarget) {
            glGenFramebuffers(1, &m_vTarget);
            glGenTextures(1, &m_vTexture);
        }
        UnitBindings scratch(*this, {{0, m_vTexture}});
        glActiveTexture(GL_TEXTURE0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, vSize.width(), vSize.height(), 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        glActiveTexture(static_cast<GLenum>(active));
        m_vSize = vSize;
    }
    glBindFramebuffer(0x8CA9, m_vTarget);  // GL_DRAW_FRAMEBUFFER
    glFramebufferTexture2D(0x8CA9, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(target), 0);
    glFramebufferTexture2D(0x8CA9, GL_COLOR_ATTACHMENT0 + 1, GL_TEXTURE_2D, m_vTexture, 0);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT0 + 1};
    extra->glDrawBuffers(2, both);
    glViewport(x, y + h, w / 2, h / 2);
    m_geometry.drawWith(*this, m_chromaProgram,
                        [&](QOpenGLShaderProgram& p) { glUniform2i(p.uniformLocation("origin"), x, y + h); });
    // The copy reads the stage's target and writes the caller's.
    glBindFramebuffer(0x8CA8, m_vTarget);  // GL_READ_FRAMEBUFFER
    extra->glReadBuffer(GL_COLOR_ATTACHMENT0 + 1);
    glBindFramebuffer(0x8CA9, static_cast<GLuint>(caller.framebuffer()));
    extra->glBlitFramebuffer(x, y + h, x + w / 2, y + h + h / 2, x + w / 2, y + h, x + w, y + h + h / 2,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(0x8CA8, static_cast<GLuint>(caller.readFramebuffer()));
}

void CvtColorEngine::drawPlanar()
{
    QOpenGLExtraFunctions* extra = QOpenGLContext::currentContext()->extraFunctions();
    {
        DrawTargetScope caller(*this);
        GLint chromaHeight = 0;
        GLint active = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE1);
        extra->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &chromaHeight);
        glActiveTexture(static_cast<GLenum>(active));
        const QSize size(caller.viewport()[2], chromaHeight);
        if (size != m_rowsSize) {
            if (!m_rowsTarget) {
                glGenFramebuffers(1, &m_rowsTarget);
                glGenTextures(1, &m_rowsTexture);
            }
            UnitBindings scratch(*this, {{kRowsUnit, m_rowsTexture}});
            glActiveTexture(GL_TEXTURE0 + kRowsUnit);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, size.width(), size.height(), 0, GL_RG, GL_FLOAT, nullptr);
            glBindFramebuffer(0x8CA9, m_rowsTarget);  // GL_DRAW_FRAMEBUFFER
            glFramebufferTexture2D(0x8CA9, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_rowsTexture, 0);
            m_rowsSize = size;
        }
        glBindFramebuffer(0x8CA9, m_rowsTarget);
        glViewport(0, 0, size.width(), size.height());
        m_geometry.drawWith(*this, m_rowsProgram, [&](QOpenGLShaderProgram& p) {
            p.setUniformValue("target_width", static_cast<GLfloat>(size.width()));
        });
    }
    UnitBindings rows(*this, {{kRowsUnit, m_rowsTexture}});
    m_geometry.drawWith(*this, m_program);
}
