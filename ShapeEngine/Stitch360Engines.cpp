/*
 * Draws the 360° stitch on the GPU with per-lens colour gains. lensGains turns the colour
 * parameters of exactly two lenses into two RGB gain triples, and setGains uploads them to
 * whichever program draws. Stitch360StabFlowEngine works in two passes. The first renders a 640 x
 * 320 grid of per-vertex lens positions and weights into two float textures, driven by the
 * stabilising rotation and by the cameras and overlap band from setStitcherParameters; the second
 * reads those textures while sampling the source bicubically into the caller's framebuffer and
 * viewport. Stitch360Engine draws a stitching mesh with one texture; both engines need a current
 * GL context from construction on, and initGeometry before draw.
 */
#include "ShapeEngine/Stitch360Engines.h"
#include "base/PerFrameLog.h"

#include "camera/ProjectionProjector.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QVector3D>

#include <glog/logging.h>

using namespace shapeengine;
using tarsin::color_correction::LensColorParams;

namespace {

// Untransposed: the GLSL mat3 gets the rows and columns of the source.
QMatrix3x3 toQMatrix(const cv::Matx33d& m)
{
    const float values[9] = {static_cast<float>(m(0, 0)), static_cast<float>(m(0, 1)), static_cast<float>(m(0, 2)),
                             static_cast<float>(m(1, 0)), static_cast<float>(m(1, 1)), static_cast<float>(m(1, 2)),
                             static_cast<float>(m(2, 0)), static_cast<float>(m(2, 1)), static_cast<float>(m(2, 2))};
    return QMatrix3x3(values);  // row-major input
}

void setGains(QOpenGLShaderProgram* program, const std::vector<LensColorParams>& colours)
{
    float gain0[3], gain1[3];
    // Logged only for a real pair of lenses; otherwise the neutral gains from lensGains are still
    // uploaded.
    if (lensGains(colours, gain0, gain1)) {
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("rgb_gain0 = %f %f %f", gain0[0], gain0[1], gain0[2]);
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("rgb_gain1 = %f %f %f", gain1[0], gain1[1], gain1[2]);
    }
    program->setUniformValue("rgb_gain0", QVector3D(gain0[0], gain0[1], gain0[2]));
    program->setUniformValue("rgb_gain1", QVector3D(gain1[0], gain1[1], gain1[2]));
}

}  // namespace

bool lensGains(const std::vector<LensColorParams>& colours, float gain0[3], float gain1[3])
{
    // With exactly two entries, lens k's gain is its exposure times (rbGain[0], 1, rbGain[1]);
    // e.g. exposure 1.2 with rbGain 0.9 and 1.1 gives 1.08, 1.2, 1.32. Any other count, empty
    // included, gives 1, 1, 1 for both and returns false.
    float* gains[2] = {gain0, gain1};
    const bool two = colours.size() == 2;
    for (int k = 0; k < 2; ++k) {
        const double e = two ? colours[k].exposure : 1.0;
        gains[k][0] = static_cast<float>(two ? e * colours[k].rbGain[0] : 1.0);
        gains[k][1] = static_cast<float>(e);
        gains[k][2] = static_cast<float>(two ? e * colours[k].rbGain[1] : 1.0);
    }
    return two;
}

namespace {

// Texture units of the pass's own textures during its draws; the caller's
// textures sit on units 0 to 4.
constexpr int kVertexPositionsUnit = 5;
constexpr int kVertexWeightsUnit = 6;
constexpr int kGridUnit = 7;
// The vertex grid's size; the index literals in initGeometry assume 640 columns.
constexpr int kColumns = 640;
constexpr int kRows = 320;
constexpr GLenum kDrawFramebuffer = 0x8CA9;         // GL_DRAW_FRAMEBUFFER
constexpr GLenum kDrawFramebufferBinding = 0x8CA6;  // GL_DRAW_FRAMEBUFFER_BINDING

}  // namespace

// initializeOpenGLFunctions needs the GL context current during construction.
Stitch360StabFlowEngine::Stitch360StabFlowEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
    m_quad.create();
}

Stitch360StabFlowEngine::~Stitch360StabFlowEngine()
{
    m_geometry.destroy();
    m_quad.destroy();
    releaseTargets(m_vertexTargets);
    if (m_gridPositions)
        glDeleteTextures(1, &m_gridPositions);
}

void Stitch360StabFlowEngine::releaseTargets(FloatTargets& targets)
{
    // Nothing to free before the first ensureTargets; resetting the struct makes the next
    // ensureTargets start over.
    if (!targets.fbo)
        return;
    glDeleteFramebuffers(1, &targets.fbo);
    glDeleteTextures(2, targets.textures);
    targets = FloatTargets();
}

void Stitch360StabFlowEngine::ensureTargets(FloatTargets& targets, int width, int height)
{
    // Same size: nothing to do. Otherwise the objects are made only once and both textures are
    // re-specified at the new size.
    if (targets.fbo && width == targets.width && height == targets.height)
        return;
    if (!targets.fbo) {
        glGenFramebuffers(1, &targets.fbo);
        glGenTextures(2, targets.textures);
    }
    {
        UnitBindings scratch(*this, {{kGridUnit, 0}});
        glActiveTexture(GL_TEXTURE0 + kGridUnit);
        // Texture 0 holds four floats per vertex for the positions, texture 1 one float for the
        // weight; nearest filtering keeps each texel's value unmixed.
        const GLint formats[2] = {GL_RGBA32F, GL_R32F};
        const GLenum layouts[2] = {GL_RGBA, GL_RED};
        for (int k = 0; k < 2; ++k) {
            glBindTexture(GL_TEXTURE_2D, targets.textures[k]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, formats[k], width, height, 0, layouts[k], GL_FLOAT, nullptr);
        }
    }
    // The caller's draw framebuffer is saved and restored around the attachment setup.
    GLint target = 0;
    glGetIntegerv(kDrawFramebufferBinding, &target);
    glBindFramebuffer(kDrawFramebuffer, targets.fbo);
    for (int k = 0; k < 2; ++k)
        glFramebufferTexture2D(kDrawFramebuffer, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, targets.textures[k], 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT0 + 1};
    // The draw-buffer list is framebuffer state, so both outputs stay enabled whenever targets.fbo
    // is bound.
    QOpenGLContext::currentContext()->extraFunctions()->glDrawBuffers(2, buffers);
    glBindFramebuffer(kDrawFramebuffer, static_cast<GLuint>(target));
    targets.width = width;
    targets.height = height;
}

void Stitch360StabFlowEngine::initGeometry(QObject* parent)
{
    LOG(INFO) << m_name << " engine init geometry";
    // The programs and the quad are built once; the unit numbers tie each sampler to the units
    // draw binds.
    if (!m_program) {
        m_program = buildProgram(parent, m_name, shaderSource("generic.vert"),
                                 shaderSources({"stitch360_stabflow_vertex.glsl", "stitch360_stabflow_vertex.frag"}),
                                 {{"texture_flowu", 1},
                                  {"texture_flowv", 2},
                                  {"texture_flowinvu", 3},
                                  {"texture_flowinvv", 4},
                                  {"grid_positions", kGridUnit}});
        m_sampling = buildProgram(
            parent, m_name, shaderSource("generic.vert"), shaderSource("stitch360_stabflow.frag", true),
            {{"texture_0", 0}, {"vertex_positions", kVertexPositionsUnit}, {"vertex_weights", kVertexWeightsUnit}});
        const std::vector<float> quad = quadVertices();
        const std::vector<uint32_t> quadOrder = quadIndices();
        // Quad stride 20 bytes, five floats per vertex.
        m_quad.upload(*this, quad.data(), quad.size(), quadOrder.data(), quadOrder.size(), 20, kFlatLayout);
    }
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    vertices.reserve(kColumns * kRows * 2);
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            // Positions span [-1, 1]: column 0 maps to -1 and column 639 to 1, and row 319 to 1.
            vertices.push_back(static_cast<float>(j) / (kColumns - 1) * 2 - 1);
            vertices.push_back(static_cast<float>(i) / (kRows - 1) * 2 - 1);
            const uint32_t k = static_cast<uint32_t>(kColumns * i + j);
            // Each cell with a left and an upper neighbour adds two triangles from vertices (i-1,
            // j-1), (i-1, j), (i, j-1) and (i, j); 641 and 640 are kColumns + 1 and kColumns. The
            // 639 x 319 cells give 1,223,046 indices.
            if (i > 0 && j > 0) {
                indices.insert(indices.end(), {k - 641, k - 640, k - 1, k - 640, k, k - 1});
            }
        }
    }
    // Stride 8 bytes: one two-float attribute.
    m_geometry.upload(*this, vertices.data(), vertices.size(), indices.data(), indices.size(), 8, {{0, 2, 0}});
    // The vertex pass reads each vertex's position from texel (j, i).
    if (!m_gridPositions)
        glGenTextures(1, &m_gridPositions);
    UnitBindings scratch(*this, {{kGridUnit, m_gridPositions}});
    glActiveTexture(GL_TEXTURE0 + kGridUnit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows lie contiguously in vertices, so texel (j, i) holds vertex kColumns * i + j.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, kColumns, kRows, 0, GL_RG, GL_FLOAT, vertices.data());
}

void Stitch360StabFlowEngine::setStitcherParameters(tarsin::Rig rig, std::shared_ptr<tarsin::Projector> band)
{
    // The rig is a copy, so rescaling it to 3840 x 1920 leaves the caller's rig unchanged; at
    // least two cameras are required.
    rig.rescaleToSize(cv::Size(3840, 1920), "dummy");
    const tarsin::RigCamera& c0 = rig.cameras[0];
    const tarsin::RigCamera& c1 = rig.cameras[1];
    focal0_ = static_cast<float>(c0.fx);
    cx0_ = static_cast<float>(c0.cx);
    cy0_ = static_cast<float>(c0.cy);
    R0 = toQMatrix(c0.R);
    focal1_ = static_cast<float>(c1.fx);
    cx1_ = static_cast<float>(c1.cx);
    cy1_ = static_cast<float>(c1.cy);
    R1 = toQMatrix(c1.R);
    // Only camera 1's first four distortion terms are passed.
    for (int k = 0; k < 4; ++k)
        distortion_[k] = static_cast<float>(c1.D[k]);
    // Without a band the overlap uniforms keep their earlier values.
    if (!band)
        return;
    overlap_width_ = static_cast<float>(band->width());
    overlap_height_ = static_cast<float>(band->height());
    // Focal scales come only from a ProjectionProjector; other bands leave them unchanged.
    if (const auto* projection = dynamic_cast<const tarsin::ProjectionProjector*>(band.get())) {
        overlap_scale_x_ = projection->focalX();
        overlap_scale_y_ = projection->focalY();
    }
    const std::vector<int> roi = band->roi();
    if (roi.size() >= 2) {
        overlap_baseroi_x_ = static_cast<float>(roi[0]);
        overlap_baseroi_y_ = static_cast<float>(roi[1]);
    }
    // Nine values are read row-major into the matrix, the same order toQMatrix uses.
    const std::vector<float> r = band->R();
    if (r.size() == 9)
        overlap_R_ = QMatrix3x3(r.data());
}

void Stitch360StabFlowEngine::draw(const cv::Matx33d& stabR, std::vector<LensColorParams> colours)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    // The gains are kept even while no program exists yet.
    m_colours = std::move(colours);
    if (!m_program)
        return;
    // The caller's viewport and draw framebuffer are saved for pass 2.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint target = 0;
    glGetIntegerv(kDrawFramebufferBinding, &target);
    ensureTargets(m_vertexTargets, kColumns, kRows);
    // The vertex pass stores values: blending would mix them with the
    // previous frame's.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    if (blend)
        glDisable(GL_BLEND);

    // 1. Per vertex: lens positions and weight.
    glBindFramebuffer(kDrawFramebuffer, m_vertexTargets.fbo);
    // One fragment per grid texel: the full-screen quad drawn at 640 x 320.
    glViewport(0, 0, kColumns, kRows);
    {
        UnitBindings bound(*this, {{kGridUnit, m_gridPositions}});
        m_quad.vertexArray().bind();
        m_program->bind();
        // QMatrix3x3 is column-major inside; setUniformValue uploads it so
        // that the GLSL matrix has the same rows and columns.
        m_program->setUniformValue("stabR", toQMatrix(stabR));
        m_program->setUniformValue("R0", R0);
        m_program->setUniformValue("R1", R1);
        m_program->setUniformValueArray("distortion_", distortion_, 4, 1);
        m_program->setUniformValue("focal0_", focal0_);
        m_program->setUniformValue("focal1_", focal1_);
        m_program->setUniformValue("cx0_", cx0_);
        m_program->setUniformValue("cy0_", cy0_);
        m_program->setUniformValue("cx1_", cx1_);
        m_program->setUniformValue("cy1_", cy1_);
        m_program->setUniformValue("overlap_R_", overlap_R_);
        m_program->setUniformValue("overlap_width_", overlap_width_);
        m_program->setUniformValue("overlap_height_", overlap_height_);
        m_program->setUniformValue("overlap_scale_x_", overlap_scale_x_);
        m_program->setUniformValue("overlap_scale_y_", overlap_scale_y_);
        m_program->setUniformValue("overlap_baseroi_x_", overlap_baseroi_x_);
        m_program->setUniformValue("overlap_baseroi_y_", overlap_baseroi_y_);
        m_quad.draw(*this);
        m_program->release();
        m_quad.vertexArray().release();
    }

    // Blend state is restored, so pass 2 draws with the caller's setting.
    if (blend)
        glEnable(GL_BLEND);

    // 2. Per pixel: the grid's interpolation, the bicubic reads and the
    // blend, into the caller's target.
    glBindFramebuffer(kDrawFramebuffer, static_cast<GLuint>(target));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Pass 1's results go on units 5 and 6, next to the caller's source textures on units 0 to 4.
    UnitBindings bound(*this, {{kVertexPositionsUnit, m_vertexTargets.textures[0]},
                               {kVertexWeightsUnit, m_vertexTargets.textures[1]}});
    QOpenGLShaderProgram* sampling = bicubicProgram(*this, m_sampling);
    m_quad.vertexArray().bind();
    sampling->bind();
    setBicubicSampling(*this, sampling);
    setGains(sampling, m_colours);
    sampling->setUniformValue("viewport_origin", static_cast<GLfloat>(viewport[0]), static_cast<GLfloat>(viewport[1]));
    sampling->setUniformValue("viewport_size", static_cast<GLfloat>(viewport[2]), static_cast<GLfloat>(viewport[3]));
    m_quad.draw(*this);
    sampling->release();
    m_quad.vertexArray().release();
}

Stitch360Engine::Stitch360Engine()
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

Stitch360Engine::~Stitch360Engine()
{
    m_geometry.destroy();
}

void Stitch360Engine::initGeometry(QObject* parent, Mesh mesh, std::vector<LensColorParams> colours)
{
    m_colours = std::move(colours);
    // The count assumes three indices per triangle.
    LOG(INFO) << "stitch360 engine init geometry " << mesh.indices.size() / 3 << " triangles";
    if (!m_program)
        m_program = buildProgram(parent, "stitch360", shaderSource("stitch360.vert"), shaderSource("stitch360.frag"),
                                 {{"texture0", 0}});
    // Stride 32 bytes: attributes of 3, 2, 2 and 1 floats at byte offsets 0, 12, 20 and 28.
    m_geometry.upload(*this, mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(), mesh.indices.size(), 32,
                      {{0, 3, 0}, {1, 2, 12}, {2, 2, 20}, {3, 1, 28}});
}

void Stitch360Engine::draw(QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << "stitch360 engine draw";
    // A caller's program replaces the built-in one; the gains are set on whichever program draws.
    QOpenGLShaderProgram* used = program ? program : m_program;
    if (!used)
        return;
    m_geometry.vertexArray().bind();
    used->bind();
    setGains(used, m_colours);
    m_geometry.draw(*this);
    used->release();
    m_geometry.vertexArray().release();
}
