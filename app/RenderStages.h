#pragma once
// What the editor's and the live render thread set up alike: their GL
// context, and for their 360 and 180 chains the 360 stitch and VR stages,
// whether a stitcher can be stitched, the 360 sphere rotation of a frame,
// and the 180 display and output meshes, each made again only when its
// inputs change.

#include "app/RenderJob.h"
#include "orvica/Mesh.h"
#include "orvica/OrvicaStitcher.h"

#include <QSharedPointer>

#include <atomic>

#include <opencv2/core.hpp>

class MeshEngine;
class QObject;
class QOffscreenSurface;
class QOpenGLContext;
class QThread;
class Stitch360StabFlowEngine;
class VRdisplayEngine;

// GUI thread, before the render thread starts: a context sharing with
// `shared` (in its format), or without one a context of its own in the
// engines' format, moved to `thread`, and an offscreen surface in the
// context's format; the caller owns both. False when no context can be made
// (no display: nothing is made) or the surface is not valid.
bool createRenderContext(QOpenGLContext* shared, QThread* thread, QOpenGLContext*& context,
                         QOffscreenSurface*& surface);

// The VR view's sphere with the panorama positions of the 360 stitch pass.
// The display grid's s runs against longitude (s = 1 - L / 2 pi), which
// would show direction pi - L where L is looked at (they agree only on +X
// and -X); here s = 0.5 + L / 2 pi (modulo 1), as the pass writes the
// panorama.
Mesh vrSphereMesh();

// What the stereo stage reads of a job's settings.
struct Stereo180Config stereoConfig(const RenderConfig& c);
// The 180 display mesh of a display eye (0 left, 1 right, 2 both) and the
// output mesh of a stereo layout (RenderConfig::Stereo180Mode).
Mesh displayEyeMesh(int eye);
Mesh stereoOutputMesh(int layout);

// The 360 chain's stitch stage and VR display stage, made on first use with
// `owner` as the parent of their GL objects.
void makeStitch360Stages(QObject* owner, QSharedPointer<Stitch360StabFlowEngine>& stitch,
                         QSharedPointer<VRdisplayEngine>& vr);

// Whether the stitcher's set-up ran for the chain: a rig read from the file
// but not of three lenses carries rigReady without any of the tables the
// passes need.
bool stitchable360(const OrvicaStitcher& stitcher);
bool stitchable180(const OrvicaStitcher& stitcher);

// The rotation the 360 stitch pass turns the sphere by for a frame
// (absolute index): the view angles of `c` after its stabilisation.
cv::Matx33d frameRotation360(OrvicaStitcher& stitcher, const RenderConfig& c, int frame);

// The 180 chain's display and output mesh stages, and the stitcher's output
// meshes they draw through. Building the output meshes projects every grid
// point of both eyes: only new inputs pay for it, not every frame.
class Meshes180 {
public:
    // Makes the stages on first use (their GL objects owned by `owner`) and
    // uploads the display mesh of `eye` and the output mesh of `layout`
    // (RenderConfig::Stereo180Mode) when they changed.
    void setLayout(QObject* owner, int eye, int layout);
    // Whether setLayout has run.
    bool hasLayout() const { return m_eye >= 0; }
    // The stitcher's output meshes for the settings and the stabilisation
    // rotation R (createOutputMesh180), built again only when the projection,
    // size, view angles, field of view, R or the stitcher changed; the
    // settings' field-of-view offset as the last build left it.
    void updateOutputMesh(OrvicaStitcher& stitcher, RenderConfig& c, const cv::Matx33d& R);
    // The stitcher's set-up replaced its meshes: the next update builds them.
    void forgetOutputMesh() { m_key = Key(); }
    // How often the output meshes were built; any thread.
    int outputMeshBuilds() const { return m_builds.load(); }
    MeshEngine& display() { return *m_display; }
    MeshEngine& output() { return *m_output; }
    // With the context current: the stages go.
    void release();

private:
    struct Key {
        const OrvicaStitcher* stitcher = nullptr;
        int projection = -1;
        int width = 0, height = 0;
        float pitch = 0, yaw = 0, fov = 0;
        cv::Matx33d rotation = cv::Matx33d::zeros();
        bool operator==(const Key& o) const;
    };

    QSharedPointer<MeshEngine> m_display;
    QSharedPointer<MeshEngine> m_output;
    int m_eye = -1;
    int m_layout = -1;
    Key m_key;
    float m_fov = 0;  // the field-of-view offset the last build left
    std::atomic<int> m_builds{0};
};
