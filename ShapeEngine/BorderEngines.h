#pragma once
// Full-frame stages over the side-by-side image of the two 180 lenses, both
// drawing a dense 640 x 320 grid: `FisheyeBorderEngine` fades each lens out
// towards the rim of its image circle (85 to 90 degrees off axis) and divides
// out its colour gains; `MixBorderEngine` multiplies the texture on unit 0 by
// the one on unit 1, channel by channel.

#include "ShapeEngine/StageSupport.h"
#include "camera/Rig.h"
#include "color/lens_color_calib.h"

#include <QObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <string>
#include <vector>

class FisheyeBorderEngine : public QOpenGLFunctions {
public:
    explicit FisheyeBorderEngine(std::string name);
    virtual ~FisheyeBorderEngine();

    void initGeometry(QObject* parent);
    // Border uniforms from rig cameras 1 (left lens) and 2 (right lens), in
    // border coordinates (2s, t); both lenses take camera 1's distortion.
    void buildMesh(tarsin::Rig rig);
    // Exactly two records give per-lens gains (printed), anything else none.
    void draw(std::vector<tarsin::color_correction::LensColorParams> colours, QOpenGLShaderProgram* program = nullptr);

private:
    std::string m_name;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
    std::vector<tarsin::color_correction::LensColorParams> m_colours;
    float m_center0[2] = {0, 0};
    float m_center1[2] = {0, 0};
    float m_rads0[2] = {0, 0};
    float m_rads1[2] = {0, 0};
};

class MixBorderEngine : public QOpenGLFunctions {
public:
    explicit MixBorderEngine(std::string name);
    virtual ~MixBorderEngine();

    void initGeometry(QObject* parent);
    void draw(QOpenGLShaderProgram* program = nullptr);

private:
    std::string m_name;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
};
