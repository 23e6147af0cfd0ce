#pragma once
// What every stage engine shares: shader sources from the library's
// resource, program building, and one indexed geometry (vertex array, vertex
// buffer, index buffer) with its attribute layout.

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace shapeengine {

// The GLSL 3.30 source of a shader file of shaders/ ("copy.frag"), preceded
// by the version line and, when bicubic is set, the bicubic prelude
// (`keysCubic`, `cubic`, `bicubic`, `textureBicubic`).
QString shaderSource(const char* file, bool bicubic = false);
// The version line, `defines` ("#define NAME value" lines) and several
// files of shaders/, in order.
QString shaderSources(std::initializer_list<const char*> files, const char* defines = "");

// Compiles and links a program parented to `parent` and sets each named
// sampler to its texture unit. Compile and link errors are logged with
// `name`; the program is returned whatever the outcome (a failed one draws
// nothing useful).
QOpenGLShaderProgram* buildProgram(QObject* parent, const std::string& name, const QString& vertexSource,
                                   const QString& fragmentSource,
                                   std::initializer_list<std::pair<const char*, int>> samplers);

// The program to draw `program` with when it samples the texture on `unit`
// through the bicubic prelude: a variant built (once, as a child of
// `program`) for that texture's wrap modes, so that each tap applies one
// mode instead of computing all five. Any other program as it is.
QOpenGLShaderProgram* bicubicProgram(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, int unit = 0);

// Tells the bicubic prelude of `program` (bound) the wrap modes and border
// colour of the texture on `unit`: textureBicubic reads texels directly and
// applies the wrap mode itself. Programs without the prelude ignore it.
void setBicubicSampling(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, int unit = 0);

struct Attribute {
    int location;
    int components;  // 32-bit floats
    int offset;      // bytes
};

// One indexed triangle geometry; GL names are made by create() and freed by
// destroy(), both with the owning context current.
class StageGeometry {
public:
    void create();
    void destroy();
    // Uploads with GL_STATIC_DRAW and records the attribute layout in the
    // vertex array. Empty lists upload nothing and leave 0 indices to draw.
    void upload(QOpenGLFunctions& gl, const float* vertices, size_t floatCount, const void* indices, size_t indexCount,
                int stride, std::initializer_list<Attribute> layout);
    // glDrawElements of all indices as GL_TRIANGLES, unsigned int, offset 0,
    // with the vertex array bound.
    void draw(QOpenGLFunctions& gl);
    // The whole draw of a single-program stage: vertex array and `program`
    // (its variant for the wrap modes of unit 0's texture) bound, the
    // bicubic prelude told the sampling of unit 0, `uniforms`
    // given the bound program, all indices drawn, both released. A null
    // program draws nothing.
    template <typename Uniforms>
    void drawWith(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, Uniforms&& uniforms)
    {
        program = bicubicProgram(gl, program);
        if (!program)
            return;
        m_vertexArray.bind();
        program->bind();
        setBicubicSampling(gl, program);
        uniforms(*program);
        draw(gl);
        program->release();
        m_vertexArray.release();
    }
    void drawWith(QOpenGLFunctions& gl, QOpenGLShaderProgram* program)
    {
        drawWith(gl, program, [](QOpenGLShaderProgram&) {});
    }
    QOpenGLVertexArrayObject& vertexArray() { return m_vertexArray; }
    int indexCount() const { return m_indexCount; }

private:
    QOpenGLVertexArrayObject m_vertexArray;
    QOpenGLBuffer m_vertexBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_indexBuffer{QOpenGLBuffer::IndexBuffer};
    int m_indexCount = 0;
};

// Binds textures on units for one scope and puts back what was bound there
// and the active unit.
class UnitBindings {
public:
    UnitBindings(QOpenGLFunctions& gl, std::initializer_list<std::pair<int, GLuint>> bindings) : m_gl(gl)
    {
        m_gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &m_active);
        for (const auto& [unit, texture] : bindings) {
            m_gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            GLint previous = 0;
            m_gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            m_previous.emplace_back(unit, static_cast<GLuint>(previous));
            m_gl.glBindTexture(GL_TEXTURE_2D, texture);
        }
        m_gl.glActiveTexture(static_cast<GLenum>(m_active));
    }
    ~UnitBindings()
    {
        for (const auto& [unit, texture] : m_previous) {
            m_gl.glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            m_gl.glBindTexture(GL_TEXTURE_2D, texture);
        }
        m_gl.glActiveTexture(static_cast<GLenum>(m_active));
    }

private:
    QOpenGLFunctions& m_gl;
    GLint m_active = GL_TEXTURE0;
    std::vector<std::pair<int, GLuint>> m_previous;
};

// The draw framebuffer, read framebuffer and viewport for one scope: a
// stage's own passes into its own targets leave the caller's as they were.
class DrawTargetScope {
public:
    explicit DrawTargetScope(QOpenGLFunctions& gl);
    ~DrawTargetScope();
    const GLint* viewport() const { return m_viewport; }
    GLint framebuffer() const { return m_framebuffer; }
    GLint readFramebuffer() const { return m_readFramebuffer; }

private:
    QOpenGLFunctions& m_gl;
    GLint m_framebuffer = 0;
    GLint m_readFramebuffer = 0;
    GLint m_viewport[4] = {0, 0, 0, 0};
};

// The five-float (x, y, z, s, t) layout of the flat stages.
constexpr std::initializer_list<Attribute> kFlatLayout = {{0, 3, 0}, {1, 2, 12}};

// The full-target quad (x, y, z, s, t): t = 0 at the bottom, or at the top
// when flipped; indices 0, 1, 3, 1, 2, 3.
std::vector<float> quadVertices(bool flip = false);
std::vector<uint32_t> quadIndices();

}  // namespace shapeengine
