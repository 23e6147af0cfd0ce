#pragma once
// Colour conversion between the decoders' and encoders' YUV layouts and RGB,
// one full-target quad whose fragment program is chosen by a type:
// 1 planar 4:2:0 video range, 2 planar 4:2:0 full range, 3 NV12 (inputs on
// units 0-2), 4 RGB packed into a W x 1.5H single-channel I420 target,
// 5 RGB to luma, 6 RGB to interleaved chroma; any other type a bicubic copy.

#include "ShapeEngine/StageSupport.h"

#include <QObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <string>

class CvtColorEngine : public QOpenGLFunctions {
public:
    explicit CvtColorEngine(std::string name);
    virtual ~CvtColorEngine();

    // The first type given fixes the program for the stage's lifetime.
    void initGeometry(QObject* parent, int type);
    void draw(QOpenGLShaderProgram* program = nullptr);

private:
    std::string m_name;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
};
