#include "ShapeEngine/BokehEngine.h"
#include "base/PerFrameLog.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

using namespace shapeengine;

BokehBands bokehBands(float focusDisparity)
{
    const float F = focusDisparity;
    const float c = std::clamp(F / 3.0f, 5.0f, 12.8f);
    BokehBands bands;
    bands.focusRange = std::max(0.15f * F, 0.5f);
    bands.overlap = c / 4;
    const int below = std::min(static_cast<int>(std::trunc(F / c)), 2);
    const int above = static_cast<int>(std::trunc((64 - F) / c));
    const int upper = std::min(4 - below, above);
    bands.mid = std::clamp(std::max(below, 4 - upper), 0, 4);
    for (int i = 0; i < 5; ++i) {
        bands.low[i] = (i - bands.mid - 0.5) * static_cast<double>(c) + F;
        bands.high[i] = (i - bands.mid + 0.5) * static_cast<double>(c) + F;
    }
    bands.low[0] = -1;
    bands.high[4] = -1;
    return bands;
}

BokehEngine::BokehEngine(std::string name) : m_name(std::move(name))
{
    initializeOpenGLFunctions();
    m_geometry.create();
}

BokehEngine::~BokehEngine()
{
    m_geometry.destroy();
}

void BokehEngine::initGeometry(QObject* parent, QSize sourceSize)
{
    LOG(INFO) << m_name << " engine init geometry";
    m_sourceSize = sourceSize;
    if (!m_program)
        m_program = buildProgram(parent, m_name, shaderSource("generic.vert"), shaderSource("bokeh.frag"),
                                 {{"uTextureFrame", 0}, {"uTextureDisp", 1}});
    const std::vector<float> vertices = quadVertices();
    const std::vector<uint32_t> indices = quadIndices();
    m_geometry.upload(*this, vertices.data(), vertices.size(), indices.data(), indices.size(), 20, kFlatLayout);
}

void BokehEngine::draw(float focusDisparity, float blurWeight, QOpenGLShaderProgram* program)
{
    VLOG(tarsin::kPerFrameLogLevel) << m_name << " engine draw";
    VLOG(1) << "focus = " << focusDisparity << ", blur weight = " << blurWeight;
    QOpenGLShaderProgram* used = program ? program : m_program;
    if (!used)
        return;
    m_geometry.vertexArray().bind();
    used->bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const float width = static_cast<float>(m_sourceSize.width());
    const float height = static_cast<float>(m_sourceSize.height());
    if (focusDisparity < 0) {
        used->setUniformValue("srcWidth", width);
        used->setUniformValue("srcHeight", height);
        for (const char* name : {"dispRangeL", "dispRangeH", "focusDisp", "focusRange", "blurWeight"})
            used->setUniformValue(name, -1.0f);
        m_geometry.draw(*this);
    } else {
        const BokehBands bands = bokehBands(focusDisparity);
        VLOG(1) << "number layers = " << 5 << ", mid_idx = " << bands.mid;
        for (int i = 0; i < 5; ++i) {
            VLOG(1) << "band " << i << ": " << bands.low[i] << " ~ " << bands.high[i];
            used->setUniformValue("srcWidth", width);
            used->setUniformValue("srcHeight", height);
            used->setUniformValue("dispRangeL", static_cast<float>(bands.low[i]));
            used->setUniformValue("dispRangeH", static_cast<float>(bands.high[i]));
            used->setUniformValue("dispOverlap", bands.overlap);
            used->setUniformValue("focusDisp", focusDisparity);
            used->setUniformValue("focusRange", bands.focusRange);
            used->setUniformValue("blurWeight", blurWeight);
            m_geometry.draw(*this);
        }
    }
    glDisable(GL_BLEND);
    used->release();
    m_geometry.vertexArray().release();
}
