#pragma once
// The general textured pass: draws any five-float `Mesh` with the texture on
// unit 0, by default through the bicubic copy, so the geometry alone decides
// the warp. Callers may give their own programs; those may declare a float
// uniform "gamma".

#include "ShapeEngine/StageSupport.h"
#include "orvica/Mesh.h"

#include <QObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <string>
#include <utility>

class MeshEngine : public QOpenGLFunctions {
public:
    explicit MeshEngine(std::string name);
    virtual ~MeshEngine();

    // Uploads the mesh; the first call builds the program (a
    // null source takes the default), later calls keep it.
    void initGeometry(QObject* parent, const Mesh& mesh, const char* vertexSource = nullptr,
                      const char* fragmentSource = nullptr);
    void draw(float gamma, QOpenGLShaderProgram* program = nullptr);
    // Draws the mesh with `program` (null: the stage's own) after `uniforms`
    // has set the bound program's values: for passes that draw a mesh
    // through these programs but set uniforms of their own.
    template <typename Uniforms>
    void drawWith(QOpenGLShaderProgram* program, Uniforms&& uniforms)
    {
        m_geometry.drawWith(*this, program ? program : m_program, std::forward<Uniforms>(uniforms));
    }

private:
    std::string m_name;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
};
