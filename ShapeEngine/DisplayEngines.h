#pragma once
// The display passes: `RawEngine` copies the texture on unit 0 into the bound
// target through one bicubic quad (rows optionally flipped for on-screen
// use); `VRdisplayEngine` shows the stitched panorama on unit 0 as a
// perspective view chosen by pitch, yaw and a field-of-view ratio.

#include "ShapeEngine/MeshEngine.h"
#include "ShapeEngine/StageSupport.h"
#include "orvica/Mesh.h"

#include <QObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <string>
#include <vector>

class RawEngine : public QOpenGLFunctions {
public:
    explicit RawEngine(std::string name);
    virtual ~RawEngine();

    // flip: the top of the target shows t = 0, the texture's first row.
    void initGeometry(QObject* parent, bool flip);
    void draw(QOpenGLShaderProgram* program = nullptr);

private:
    std::string m_name;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
};

class VRdisplayEngine : public QOpenGLFunctions {
public:
    explicit VRdisplayEngine(std::string name);
    virtual ~VRdisplayEngine();

    // The VR view's own sources, for callers that pass them to initGeometry.
    static QString vertexSource();
    static QString fragmentSource();

    // mesh: the VR sphere (unit directions, panorama texture positions). Null
    // sources take RawEngine's programs. The upload and program are the mesh
    // stage's own.
    void initGeometry(QObject* parent, const Mesh& mesh, const char* vertexSource = nullptr,
                      const char* fragmentSource = nullptr);
    // pitch, yaw in degrees; the view is centred on -forward(pitch, yaw).
    void draw(float pitch, float yaw, float fovRatio, QOpenGLShaderProgram* program = nullptr);

private:
    std::string m_name;
    MeshEngine m_mesh;
};
