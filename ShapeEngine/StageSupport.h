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
// (`cubic`, `bicubic`, `textureBicubic`).
QString shaderSource(const char* file, bool bicubic = false);
// The version line followed by several files of shaders/, in order.
QString shaderSources(std::initializer_list<const char*> files);


// Compiles and links a program parented to `parent` and sets each named
// sampler to its texture unit. Compile and link errors are logged with
// `name`; the program is returned whatever the outcome (a failed one draws
// nothing useful).
QOpenGLShaderProgram* buildProgram(QObject* parent, const std::string& name, const QString& vertexSource,
                                   const QString& fragmentSource,
                                   std::initializer_list<std::pair<const char*, int>> samplers);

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
    void upload(QOpenGLFunctions& gl, const float* vertices, size_t floatCount, const void* indices,
                size_t indexCount, int stride, std::initializer_list<Attribute> layout);
    // glDrawElements of all indices as GL_TRIANGLES, unsigned int, offset 0,
    // with the vertex array bound.
    void draw(QOpenGLFunctions& gl);
    // The whole draw of a single-program stage: vertex array and `program`
    // bound, the bicubic prelude told the sampling of unit 0, `uniforms`
    // given the bound program, all indices drawn, both released. A null
    // program draws nothing.
    template <typename Uniforms>
    void drawWith(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, Uniforms&& uniforms)
    {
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

// The five-float (x, y, z, s, t) layout of the flat stages.
constexpr std::initializer_list<Attribute> kFlatLayout = {{0, 3, 0}, {1, 2, 12}};

// The full-target quad (x, y, z, s, t): t = 0 at the bottom, or at the top
// when flipped; indices 0, 1, 3, 1, 2, 3.
std::vector<float> quadVertices(bool flip = false);
std::vector<uint32_t> quadIndices();

}  // namespace shapeengine
