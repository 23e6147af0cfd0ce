#include "ShapeEngine/BorderEngines.h"
#include "base/PerFrameLog.h"

#include "camera/CameraModel.h"

#include <QVector3D>

#include <glog/logging.h>

using namespace shapeengine;
using tarsin::color_correction::LensColorParams;

namespace {

// 640 x 320 vertices (2b - 1, 2a - 1, 0, b, a), appended.
void appendBorderGrid(std::vector<float>& vertices, std::vector<uint32_t>& indices)
{
    constexpr int kColumns = 640;
    constexpr int kRows = 320;
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            const float b = static_cast<float>(j) / (kColumns - 1);
            const float a = static_cast<float>(i) / (kRows - 1);
            vertices.insert(vertices.end(), {2 * b - 1, 2 * a - 1, 0, b, a});
            if (i > 0 && j > 0) {
                const uint32_t q2 = static_cast<uint32_t>(i * kColumns + j);
                const uint32_t q0 = q2 - kColumns - 1, q1 = q2 - kColumns, q3 = q2 - 1;
                indices.insert(indices.end(), {q0, q1, q3, q1, q2, q3});
            }
        }
    }
}

}  // namespace

FisheyeBorderEngine::FisheyeBorderEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

FisheyeBorderEngine::~FisheyeBorderEngine()
{
    m_geometry.destroy();
}

void FisheyeBorderEngine::initGeometry(QObject* parent)
{
    LOG(INFO) << m_name << " engine init geometry";
    if (!m_program)
        m_program = buildProgram(parent, m_name, shaderSource("fisheye_border.vert"),
                                 shaderSource("fisheye_border.frag"), {{"texture0", 0}});
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    appendBorderGrid(vertices, indices);
    m_geometry.upload(*this, vertices.data(), vertices.size(), indices.data(), indices.size(), 20, kFlatLayout);
}

void FisheyeBorderEngine::buildMesh(tarsin::Rig rig)
{
    if (rig.cameras.size() < 3)
        return;
    const tarsin::RigCamera& c1 = rig.cameras[1];
    const tarsin::RigCamera& c2 = rig.cameras[2];
    m_center0[0] = static_cast<float>(2 * c1.cx / c1.w);
    m_center0[1] = static_cast<float>(c1.cy / c1.h);
    m_center1[0] = static_cast<float>(2 * c2.cx / c2.w);
    m_center1[1] = static_cast<float>(c2.cy / c2.h);
    const std::vector<float> d = {static_cast<float>(c1.D[0]), static_cast<float>(c1.D[1]), static_cast<float>(c1.D[2]),
                                  static_cast<float>(c1.D[3])};
    const float a = tarsin::distortTheta(1.4835298f, d);  // 85 degrees
    const float b = tarsin::distortTheta(1.5707964f, d);  // 90 degrees
    const float half1 = static_cast<float>(c1.w / 2);     // integer halves
    const float half2 = static_cast<float>(c2.w / 2);
    m_rads0[0] = a * static_cast<float>(c1.fx) / half1;
    m_rads0[1] = b * static_cast<float>(c1.fx) / half1;
    m_rads1[0] = a * static_cast<float>(c2.fx) / half2;
    m_rads1[1] = b * static_cast<float>(c2.fx) / half2;
}

void FisheyeBorderEngine::draw(std::vector<LensColorParams> colours, QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    m_colours = std::move(colours);
    if (!m_program)
        return;
    m_geometry.vertexArray().bind();
    m_program->bind();
    QVector3D gain0(1, 1, 1), gain1(1, 1, 1);
    if (m_colours.size() == 2) {
        auto gain = [](const LensColorParams& c) {
            return QVector3D(static_cast<float>(c.rbGain[0] * c.exposure), static_cast<float>(c.exposure),
                             static_cast<float>(c.exposure * c.rbGain[1]));
        };
        gain0 = gain(m_colours[0]);
        gain1 = gain(m_colours[1]);
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("rgb_gain0 = %f %f %f", gain0.x(), gain0.y(),
                                                                 gain0.z());
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine("rgb_gain1 = %f %f %f", gain1.x(), gain1.y(),
                                                                 gain1.z());
    }
    // The uniforms live on the stage's own program; a caller's program is
    // only drawn with.
    m_program->setUniformValue("rgb_gain0", gain0);
    m_program->setUniformValue("rgb_gain1", gain1);
    m_program->setUniformValueArray("center_0", m_center0, 2, 1);
    m_program->setUniformValueArray("center_1", m_center1, 2, 1);
    m_program->setUniformValueArray("rads_0", m_rads0, 2, 1);
    m_program->setUniformValueArray("rads_1", m_rads1, 2, 1);
    if (program && program != m_program) {
        m_program->release();
        program->bind();
    }
    m_geometry.draw(*this);
    (program ? program : m_program)->release();
    m_geometry.vertexArray().release();
}

MixBorderEngine::MixBorderEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

MixBorderEngine::~MixBorderEngine()
{
    m_geometry.destroy();
}

void MixBorderEngine::initGeometry(QObject* parent)
{
    LOG(INFO) << m_name << " engine init geometry";
    if (!m_program)
        m_program = buildProgram(parent, m_name, shaderSource("generic.vert"), shaderSource("mix.frag"),
                                 {{"texture0", 0}, {"texture1", 1}});
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    appendBorderGrid(vertices, indices);
    m_geometry.upload(*this, vertices.data(), vertices.size(), indices.data(), indices.size(), 20, kFlatLayout);
}

void MixBorderEngine::draw(QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    QOpenGLShaderProgram* used = program ? program : m_program;
    if (!used)
        return;
    m_geometry.vertexArray().bind();
    used->bind();
    m_geometry.draw(*this);
    used->release();
    m_geometry.vertexArray().release();
}
