#pragma once
// The stereo 180° stage of the render worker: warps the two fisheye eyes of a
// side-by-side frame into the chosen output projection (the equirectangular
// one faded out at the image circles' rims by the border mask), provides the
// source's depth map -- computed once per stitcher from a rectified pair of
// square eye views and the correspondence network, then handed out again --
// warped the same way, and blurs the warped picture by its distance in depth
// from a focus (refocus).

#include "ShapeEngine/BokehEngine.h"
#include "ShapeEngine/BorderEngines.h"
#include "ShapeEngine/Engine.h"
#include "ShapeEngine/MeshEngine.h"
#include "orvica/OrvicaStitcher.h"
#include "stereo/CorrespondenceNet.h"
#include "stereo/StitcherDepth.h"

#include <QObject>
#include <QOpenGLTexture>
#include <QSharedPointer>
#include <QSize>
#include <QWeakPointer>

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the stage reads of a job's render settings.
struct Stereo180Config {
    bool refocusOn = false;
    bool depthOn = false;
    bool showDepth = false;       // the preview shows the depth instead of the picture
    bool mixBorder = true;        // fade the equirectangular output at the image circles' rims
    int projection = 3;           // 0 the fisheye pair, else a tarsin::Output180
    float refocusDisparity = -1;  // the focus; below 0 no target
    float blurWeight = 2.5f;
    int outputWidth = 3840;
    int outputHeight = 1920;
};

// The border mask of a width x height side-by-side output (8-bit BGR, grey):
// in each half a white disc of radius 700/1920 of the height around the
// half's centre, falling off smoothly to black at 930/1920 of the height.
cv::Mat makeStereoBorderMask(int width, int height);

class Stereo180Engine : public QObject, public Engine {
    Q_OBJECT
public:
    // With the render worker's context current: binds the GL functions and
    // loads the correspondence network from the program's own folders.
    explicit Stereo180Engine(std::string name);
    ~Stereo180Engine() override;

    // Per 180° frame: sizes and buffers for this job; nothing without a stitcher.
    void prepare(QObject* owner, QSharedPointer<OrvicaStitcher> stitcher, const Stereo180Config& config);
    // source: both fisheye eyes after the border pass; colour: that picture
    // read back (8-bit BGR), needed only for a new depth; depth: the job's
    // depth image. True when a new depth was computed; false when off, when
    // the stitcher's stored map was re-bound, or before prepare.
    bool calcDepth(const FrameBuffer& source, cv::Mat colour, cv::Mat& depth, bool on);
    // Warps the depth (when on) and the colour into the output projection;
    // leaves the output colour texture bound.
    void warpStereo(const FrameBuffer& source, cv::Mat& depth, const Stereo180Config& config, bool on);
    // The four refocus passes; leaves the refocused texture bound, or does
    // nothing when the depth is shown, refocus is off or depth is off.
    void drawRefocus(const Stereo180Config& config, bool on, float focus);

    bool modelLoaded() const { return m_modelLoaded; }
    // The buffers the passes leave their results in.
    const FrameBuffer& outputColour() const { return m_outputColour; }
    const FrameBuffer& outputDepth() const { return m_outputDepth; }
    const FrameBuffer& refocused() const { return m_refocusB; }
    QOpenGLTexture* depthPreviewTexture() const { return m_depthPreviewTexture; }

    // The disparity of the rectified pair (both views side by side) from the
    // network: left view's disparity left, right view's right, float, two
    // network-input squares side by side; empty when the pair is unusable.
    cv::Mat estimateDisparity(const cv::Mat& pair);

signals:
    void depthCalcStarted();
    void depthCalcStopped();

private:
    void loadModel();
    bool tryModel(const std::string& definition, const std::string& weights);
    void runCorrespondence(const cv::Mat& left, const cv::Mat& right, cv::Mat& forward, cv::Mat& backward);
    // 0: the rectifying mesh, 1: the back-mapping mesh, 2: the output mesh of
    // config.projection. False without a stitcher or a mesh to draw.
    bool createWarpEngines(int type, const Stereo180Config& config);
    void createRefocusEngines();
    StitcherDepth& depthState();

    int m_netInputSize = 1024;
    QSharedPointer<OrvicaStitcher> m_stitcher;
    QObject* m_owner = nullptr;
    CorrespondenceNet m_network;
    bool m_modelLoaded = false;

    FrameBuffer m_rectifiedPair;
    FrameBuffer m_cameraDepth;
    FrameBuffer m_outputDepth;
    FrameBuffer m_outputColour;
    FrameBuffer m_preMixColour;
    FrameBuffer m_refocusA;
    FrameBuffer m_refocusB;

    QSize m_bokehSize;
    QSize m_outputSize;
    QSize m_rectifiedSize;
    QSize m_depthSize;

    QOpenGLTexture* m_depthTexture = nullptr;
    QOpenGLTexture* m_depthPreviewTexture = nullptr;
    QOpenGLTexture* m_maskTexture = nullptr;

    QSharedPointer<MixBorderEngine> m_mixBorderEngine;
    QSharedPointer<MeshEngine> m_stereoMeshEngine;
    QSharedPointer<MeshEngine> m_gammaEngine;
    QSharedPointer<MeshEngine> m_normalizeEngine;
    QSharedPointer<BokehEngine> m_bokehEngine;

    // The depth of each source lives as long as its stitcher: one record per
    // stitcher seen, dropped once the stitcher is gone.
    std::vector<std::pair<QWeakPointer<OrvicaStitcher>, std::shared_ptr<StitcherDepth>>> m_depths;
};
