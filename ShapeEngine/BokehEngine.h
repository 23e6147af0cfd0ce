#pragma once
// Synthetic depth of field: blurs each pixel of the frame (unit 0) by its
// distance in disparity (unit 1, red channel, pixels) from a focus
// disparity, as five disparity layers composited far to near. The output is
// premultiplied colour with coverage in alpha. A focus below 0 (refocus
// off) copies the frame.

#include "ShapeEngine/StageSupport.h"

#include <QObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QSize>

#include <array>
#include <string>

// The five disparity bands around a focus: (low, high) each, -1 meaning
// open; mid is the band that holds the focus.
struct BokehBands {
    std::array<double, 5> low{};
    std::array<double, 5> high{};
    int mid = 0;
    float overlap = 0;
    float focusRange = 0;
};
BokehBands bokehBands(float focusDisparity);

class BokehEngine : public QOpenGLFunctions {
public:
    explicit BokehEngine(std::string name);
    virtual ~BokehEngine();

    void initGeometry(QObject* parent, QSize sourceSize);
    void draw(float focusDisparity, float blurWeight, QOpenGLShaderProgram* program = nullptr);

private:
    std::string m_name;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
    QSize m_sourceSize;
};
