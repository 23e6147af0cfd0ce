#include "ShapeEngine/Stitch360Engines.h"

#include "camera/ProjectionProjector.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QVector3D>

#include <glog/logging.h>

#include <cstdio>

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
    if (lensGains(colours, gain0, gain1)) {
        std::printf("rgb_gain0 = %f %f %f\n", gain0[0], gain0[1], gain0[2]);
        std::printf("rgb_gain1 = %f %f %f\n", gain1[0], gain1[1], gain1[2]);
    }
    program->setUniformValue("rgb_gain0", QVector3D(gain0[0], gain0[1], gain0[2]));
    program->setUniformValue("rgb_gain1", QVector3D(gain1[0], gain1[1], gain1[2]));
}

}  // namespace

bool lensGains(const std::vector<LensColorParams>& colours, float gain0[3], float gain1[3])
{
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

// Texture units of the per-pixel map during the sampling quad; the caller's
// textures sit on units 0 to 4.
constexpr int kPositionsUnit = 5;
constexpr int kWeightsUnit = 6;
constexpr GLenum kDrawFramebuffer = 0x8CA9;         // GL_DRAW_FRAMEBUFFER
constexpr GLenum kDrawFramebufferBinding = 0x8CA6;  // GL_DRAW_FRAMEBUFFER_BINDING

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
    if (m_mapFbo) {
        glDeleteFramebuffers(1, &m_mapFbo);
        glDeleteTextures(2, m_mapTextures);
    }
}

void Stitch360StabFlowEngine::ensureMap(int width, int height)
{
    if (m_mapFbo && width == m_mapWidth && height == m_mapHeight)
        return;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + kPositionsUnit);
    if (!m_mapFbo) {
        glGenFramebuffers(1, &m_mapFbo);
        glGenTextures(2, m_mapTextures);
    }
    const GLint formats[2] = {GL_RGBA32F, GL_R32F};
    const GLenum layouts[2] = {GL_RGBA, GL_RED};
    for (int k = 0; k < 2; ++k) {
        glBindTexture(GL_TEXTURE_2D, m_mapTextures[k]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, formats[k], width, height, 0, layouts[k], GL_FLOAT, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(static_cast<GLenum>(active));
    GLint target = 0;
    glGetIntegerv(kDrawFramebufferBinding, &target);
    glBindFramebuffer(kDrawFramebuffer, m_mapFbo);
    for (int k = 0; k < 2; ++k)
        glFramebufferTexture2D(kDrawFramebuffer, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, m_mapTextures[k], 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT0 + 1};
    QOpenGLContext::currentContext()->extraFunctions()->glDrawBuffers(2, buffers);
    glBindFramebuffer(kDrawFramebuffer, static_cast<GLuint>(target));
    m_mapWidth = width;
    m_mapHeight = height;
}

void Stitch360StabFlowEngine::initGeometry(QObject* parent)
{
    LOG(INFO) << m_name << " engine init geometry";
    if (!m_program) {
        m_program = buildProgram(parent, m_name, shaderSource("stitch360_stabflow.vert"),
                                 shaderSource("stitch360_stabflow_map.frag"),
                                 {{"texture_0", 0},
                                  {"texture_flowu", 1},
                                  {"texture_flowv", 2},
                                  {"texture_flowinvu", 3},
                                  {"texture_flowinvv", 4}});
        m_sampling = buildProgram(parent, m_name, shaderSource("generic.vert"),
                                  shaderSource("stitch360_stabflow.frag", true),
                                  {{"texture_0", 0},
                                   {"stitch_positions", kPositionsUnit},
                                   {"stitch_weights", kWeightsUnit}});
        const std::vector<float> quad = quadVertices();
        const std::vector<uint32_t> quadOrder = quadIndices();
        m_quad.upload(*this, quad.data(), quad.size(), quadOrder.data(), quadOrder.size(), 20, kFlatLayout);
    }
    constexpr int kColumns = 640;
    constexpr int kRows = 320;
    m_vertices.reserve(m_vertices.size() + kColumns * kRows * 2);
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            m_vertices.push_back(static_cast<float>(j) / (kColumns - 1) * 2 - 1);
            m_vertices.push_back(static_cast<float>(i) / (kRows - 1) * 2 - 1);
            const uint32_t k = static_cast<uint32_t>(kColumns * i + j);
            if (i > 0 && j > 0) {
                m_indices.insert(m_indices.end(), {k - 641, k - 640, k - 1, k - 640, k, k - 1});
            }
        }
    }
    m_geometry.upload(*this, m_vertices.data(), m_vertices.size(), m_indices.data(), m_indices.size(), 8,
                      {{0, 2, 0}});
}

void Stitch360StabFlowEngine::setStitcherParameters(tarsin::Rig rig, std::shared_ptr<tarsin::Projector> band)
{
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
    for (int k = 0; k < 4; ++k)
        distortion_[k] = static_cast<float>(c1.D[k]);
    if (!band)
        return;
    overlap_width_ = static_cast<float>(band->width());
    overlap_height_ = static_cast<float>(band->height());
    if (const auto* projection = dynamic_cast<const tarsin::ProjectionProjector*>(band.get())) {
        overlap_scale_x_ = projection->focalX();
        overlap_scale_y_ = projection->focalY();
    }
    const std::vector<int> roi = band->roi();
    if (roi.size() >= 2) {
        overlap_baseroi_x_ = static_cast<float>(roi[0]);
        overlap_baseroi_y_ = static_cast<float>(roi[1]);
    }
    const std::vector<float> r = band->R();
    if (r.size() == 9)
        overlap_R_ = QMatrix3x3(r.data());
}

void Stitch360StabFlowEngine::draw(const cv::Matx33d& stabR, std::vector<LensColorParams> colours)
{
    LOG(INFO) << m_name << " engine draw";
    m_colours = std::move(colours);
    if (!m_program)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint target = 0;
    glGetIntegerv(kDrawFramebufferBinding, &target);
    ensureMap(viewport[2], viewport[3]);

    // The grid into the map: every pixel of the viewport is written once,
    // with blending off so that the stored values are the interpolated ones.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    if (blend)
        glDisable(GL_BLEND);
    glBindFramebuffer(kDrawFramebuffer, m_mapFbo);
    glViewport(0, 0, viewport[2], viewport[3]);
    m_geometry.vertexArray().bind();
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
    m_geometry.draw(*this);
    m_program->release();
    m_geometry.vertexArray().release();
    if (blend)
        glEnable(GL_BLEND);

    // The sampling quad into the caller's target, the map on units 5 and 6
    // for the draw only.
    glBindFramebuffer(kDrawFramebuffer, static_cast<GLuint>(target));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLint previous[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        glActiveTexture(GL_TEXTURE0 + kPositionsUnit + k);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous[k]);
        glBindTexture(GL_TEXTURE_2D, m_mapTextures[k]);
    }
    glActiveTexture(static_cast<GLenum>(active));
    m_quad.vertexArray().bind();
    m_sampling->bind();
    setBicubicSampling(*this, m_sampling);
    setGains(m_sampling, m_colours);
    const int origin = m_sampling->uniformLocation("viewport_origin");
    if (origin >= 0)
        glUniform2i(origin, viewport[0], viewport[1]);
    m_quad.draw(*this);
    m_sampling->release();
    m_quad.vertexArray().release();
    for (int k = 0; k < 2; ++k) {
        glActiveTexture(GL_TEXTURE0 + kPositionsUnit + k);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous[k]));
    }
    glActiveTexture(static_cast<GLenum>(active));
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
    m_vertices = std::move(mesh.vertices);
    m_indices.assign(mesh.indices.begin(), mesh.indices.end());
    m_colours = std::move(colours);
    LOG(INFO) << "stitch360 engine init geometry " << m_indices.size() / 3 << " triangles";
    if (!m_program)
        m_program = buildProgram(parent, "stitch360", shaderSource("stitch360.vert"), shaderSource("stitch360.frag"),
                                 {{"texture0", 0}});
    m_geometry.upload(*this, m_vertices.data(), m_vertices.size(), m_indices.data(), m_indices.size(), 32,
                      {{0, 3, 0}, {1, 2, 12}, {2, 2, 20}, {3, 1, 28}});
}

void Stitch360Engine::draw(QOpenGLShaderProgram* program)
{
    LOG(INFO) << "stitch360 engine draw";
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
