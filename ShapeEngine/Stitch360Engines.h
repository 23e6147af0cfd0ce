#pragma once
// The 360 stitch passes: one dual-fisheye frame (both lenses in one texture)
// into an equirectangular panorama. `Stitch360StabFlowEngine` is the pass of
// every preview and export frame: a fixed 640 x 320 grid whose vertex program
// finds each output direction in both lenses after the frame's stabilisation
// rotation, corrects both positions by the overlap band's flow and computes
// a seam weight; the fragment program samples bicubically, divides out each
// lens's colour gains and blends. `Stitch360Engine` draws a caller-made mesh
// that already carries both lens positions and the weight.
//
// Conventions: lens positions live in a 3840 x 1920 reference frame
// whatever the texture's size; output column c, row r of the reference is
// longitude (c + 0.5 - 1920) / 611.155 and colatitude (r + 0.5) / 611.155,
// the direction (sin b sin a, -cos b, sin b cos a). Lens 1's rows are stored
// upside down in the frame (the pass samples row 1920 - y).

#include "ShapeEngine/StageSupport.h"
#include "camera/Projector.h"
#include "camera/Rig.h"
#include "color/lens_color_calib.h"
#include "orvica/Mesh.h"

#include <QGenericMatrix>
#include <QObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

class Stitch360StabFlowEngine : public QOpenGLFunctions {
public:
    explicit Stitch360StabFlowEngine(std::string name);
    virtual ~Stitch360StabFlowEngine();

    // Builds the program and the grid; once per engine.
    void initGeometry(QObject* parent);
    // Lens calibration from the rig (rescaled to 3840 x 1920; cameras 0 and 1,
    // camera 1's distortion for both) and the overlap band's projector.
    void setStitcherParameters(tarsin::Rig rig, std::shared_ptr<tarsin::Projector> band);
    // Draws into the bound target. Units: 0 the frame, 1-4 the band flows
    // (forward u, v, backward u, v; single-channel float). colours: exactly
    // two records give per-lens gains, anything else unit gains.
    void draw(const cv::Matx33d& stabR, std::vector<tarsin::color_correction::LensColorParams> colours);

private:
    std::string m_name;
    std::vector<tarsin::color_correction::LensColorParams> m_colours;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
    QMatrix3x3 R0;
    QMatrix3x3 R1;
    float distortion_[4] = {0, 0, 0, 0};
    float cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
    float focal0_ = 0, focal1_ = 0;
    QMatrix3x3 overlap_R_;
    float overlap_width_ = 0, overlap_height_ = 0;
    float overlap_scale_x_ = 0, overlap_scale_y_ = 0;
    float overlap_baseroi_x_ = 0, overlap_baseroi_y_ = 0;

    // Two float targets (RGBA32F, R32F) of one framebuffer object.
    struct FloatTargets {
        GLuint fbo = 0;
        GLuint textures[2] = {0, 0};
        int width = 0;
        int height = 0;
    };
    void ensureTargets(FloatTargets& targets, int width, int height);
    void releaseTargets(FloatTargets& targets);

    // A software rasteriser runs vertex programs on one thread and shades
    // many pixels of small triangles several times over. So the per-vertex
    // work runs as a fragment pass over a 640 x 320 target (m_program,
    // m_vertexTargets, the grid's positions in m_gridPositions), and one
    // quad (m_quad, m_sampling) interpolates it across the grid's triangles
    // per pixel and does the bicubic reads; the grid itself (m_geometry) is
    // kept but not drawn.
    QOpenGLShaderProgram* m_sampling = nullptr;
    shapeengine::StageGeometry m_quad;
    GLuint m_gridPositions = 0;
    FloatTargets m_vertexTargets;
};

class Stitch360Engine : public QOpenGLFunctions {
public:
    Stitch360Engine();
    virtual ~Stitch360Engine();

    // mesh: eight floats per vertex (x, y, z, s0, t0, s1, t1, lens 0's weight).
    void initGeometry(QObject* parent, Mesh mesh, std::vector<tarsin::color_correction::LensColorParams> colours);
    void draw(QOpenGLShaderProgram* program = nullptr);

private:
    std::vector<tarsin::color_correction::LensColorParams> m_colours;
    QOpenGLShaderProgram* m_program = nullptr;
    shapeengine::StageGeometry m_geometry;
};

// The gains of two lens colour records, (exposure x rbGain[0], exposure,
// exposure x rbGain[1]) each; unit gains and false unless exactly two.
bool lensGains(const std::vector<tarsin::color_correction::LensColorParams>& colours, float gain0[3], float gain1[3]);
