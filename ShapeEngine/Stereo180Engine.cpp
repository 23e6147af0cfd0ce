/*
 * Runs the 180° stereo stage on the GPU. One mesh engine draws its input through a mesh picked by
 * purpose: rectifying, back-mapping, or the output projection. The other engines add the border
 * fade and the refocus blur. Depth is made once per stitcher: the rectified pair is read back, and
 * the network's disparity and the colour go to that stitcher's StitcherDepth record; the result is
 * mapped back to the camera layout and stored there for later frames. prepare must run first;
 * warpStereo warps the depth texture calcDepth leaves, and drawRefocus blurs by the depth
 * warpStereo writes.
 */
#include "ShapeEngine/Stereo180Engine.h"

#include "orvica/StitcherMeshes.h"
#include "orvica/optical_flow_utils.h"
#include "base/StageTimer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace shapeengine;

namespace {

// The fisheye layout of the stitcher's eyes: each from the half of the frame
// its lens fills, with the reversal that lens stores (its calibration's
// flip) undone, so both eyes are upright as the lenses saw the scene.
Mesh uprightEyesMesh(const OrvicaStitcher& stitcher)
{
    const Stitch180Info& info = stitcher.stitch180Info;
    // Defaults that stay when the stitcher lists fewer than two cameras or a camera index is out
    // of range.
    FisheyeEye eyes[2] = {{false, 0}, {true, 0}};
    for (size_t k = 0; k < 2 && k < info.cameraIndices.size(); ++k) {
        // cameraIndices maps eye k to a camera; that one index selects both the camera's half and
        // its calibration's flip.
        const auto c = static_cast<size_t>(info.cameraIndices[k]);
        if (c < info.rightHalf.size())
            eyes[k].rightHalf = info.rightHalf[c];
        if (c < stitcher.halfWidthCameras.size())
            eyes[k].flip = stitcher.halfWidthCameras[c].flip;
    }
    return createUprightEyesMesh(eyes[0], eyes[1]);
}

}  // namespace

cv::Mat makeStereoBorderMask(int width, int height)
{
    cv::Mat mask(height, width, CV_8UC3);
    // Radii scale with the height: at 1920 rows the disc is 700 pixels and the fade ends at 930.
    const double inner = 700.0 / 1920.0 * height;
    const double outer = 930.0 / 1920.0 * height;
    const int half = width / 2;
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = mask.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            // Each half has its own centre: for 3840 wide, 960 in the left half and 2880 in the
            // right; width - half also covers the wider right half of an odd width.
            const double cx = x < half ? half / 2.0 : half + (width - half) / 2.0;
            // Distances are taken from pixel centres, hence the +0.5.
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - height / 2.0);
            double v = 1;
            if (r >= outer) {
                v = 0;
            } else if (r > inner) {
                // t runs from 1 at the inner radius to 0 at the outer; at r = 815 with height
                // 1920, t = 115 / 230 = 0.5, v = 0.5 and the grey is lround(127.5) = 128.
                const double t = (outer - r) / (outer - inner);
                v = t * t * (3 - 2 * t);  // smoothstep: no visible ring at either edge
            }
            const auto g = static_cast<uchar>(std::lround(v * 255));
            row[x] = cv::Vec3b(g, g, g);
        }
    }
    return mask;
}

// The GL functions must be bound before any engine or texture work; the network is loaded only
// here, so a model that fails to load leaves modelLoaded() false for the engine's life.
Stereo180Engine::Stereo180Engine(std::string name) : QObject(nullptr), Engine(std::move(name))
{
    initializeEngineFunctions();
    loadModel();
}

Stereo180Engine::~Stereo180Engine()
{
    // Texture storage is released only if it was ever created.
    if (m_depthTexture && m_depthTexture->isCreated())
        m_depthTexture->release();
    m_mixBorderEngine.reset();
    m_stereoMeshEngine.reset();
    m_gammaEngine.reset();
    m_normalizeEngine.reset();
    m_bokehEngine.reset();
    for (FrameBuffer* b :
         {&m_rectifiedPair, &m_cameraDepth, &m_outputDepth, &m_outputColour, &m_preMixColour, &m_refocusA, &m_refocusB})
        delete b->fbo;
    delete m_depthTexture;
    delete m_depthPreviewTexture;
    delete m_maskTexture;
}

bool Stereo180Engine::tryModel(const std::string& definition, const std::string& weights)
{
    try {
        // Any exception from the network's setup counts as a refused model, so loadModel goes on
        // to the next candidate.
        return m_network.init(definition, weights, m_netInputSize, m_netInputSize, "0", true);
    } catch (...) {
        return false;
    }
}

// The model is looked up only beside the program (its models/ folder, then
// its own folder), never in the working directory: a model file planted in
// whatever folder the program was started from would otherwise be loaded.
void Stereo180Engine::loadModel()
{
    // Cleared first so that the flag stays false when no candidate loads.
    m_modelLoaded = false;
    const std::string dir =
        QFile::encodeName(QDir(QCoreApplication::applicationDirPath()).absolutePath()).toStdString();
    for (const CorrespondenceModelPaths& candidate : correspondenceModelCandidates(dir)) {
        // Only the folder part is logged; with no slash rfind gives npos and the whole path is
        // printed.
        const size_t slash = candidate.definition.rfind('/');
        LOG(INFO) << "loading caffe from " << candidate.definition.substr(0, slash) << "/*";
        m_modelLoaded = tryModel(candidate.definition, candidate.weights);
        if (m_modelLoaded)
            break;
        // Candidates refused without an error message are passed over silently; the loop ends at
        // the first that loads.
        if (!m_network.lastError.empty())
            LOG(WARNING) << "correspondence model refused: " << m_network.lastError;
    }
    if (m_modelLoaded)
        LOG(INFO) << "caffe model loaded";
}

void Stereo180Engine::prepare(QObject* owner, QSharedPointer<OrvicaStitcher> stitcher, const Stereo180Config& config)
{
    // Without a stitcher nothing changes, including the sizes and buffers of an earlier job.
    if (!stitcher)
        return;
    m_owner = owner;
    m_stitcher = stitcher;
    // The bokeh engine takes this size only when it is first created in createRefocusEngines.
    m_bokehSize = QSize(config.outputWidth, config.outputHeight);
    m_outputSize = m_bokehSize;

    int w = 0, h = 0;
    // The rectified pair and the depth buffers take StitcherDepth's sizes, not the output size;
    // both depth buffers share m_depthSize.
    StitcherDepth::getDepthMapSize(w, h);
    m_rectifiedSize = QSize(w, h);
    ensureFboSize(m_rectifiedPair, m_rectifiedSize, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);
    StitcherDepth::getDepthOutputSize(w, h);
    m_depthSize = QSize(w, h);
    ensureFboSize(m_cameraDepth, m_depthSize, GL_R32F, GL_RED, GL_FLOAT, false);
    ensureFboSize(m_outputDepth, m_depthSize, GL_R32F, GL_RED, GL_FLOAT, false);
    ensureFboSize(m_outputColour, m_outputSize, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);
    ensureFboSize(m_preMixColour, m_outputSize, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, false);

    // The mask is built once at a fixed 3840 x 1920, whatever the configured output size, and
    // reused by every later job.
    if (!m_maskTexture)
        uploadMat(makeStereoBorderMask(3840, 1920), m_maskTexture);
}

StitcherDepth& Stereo180Engine::depthState()
{
    std::shared_ptr<StitcherDepth> found;
    // One pass both prunes records whose stitcher has been destroyed and finds the current
    // stitcher's record.
    for (auto it = m_depths.begin(); it != m_depths.end();) {
        QSharedPointer<OrvicaStitcher> owner = it->first.toStrongRef();
        if (!owner) {
            it = m_depths.erase(it);
            continue;
        }
        if (owner == m_stitcher)
            found = it->second;
        ++it;
    }
    if (!found) {
        found = std::make_shared<StitcherDepth>();
        // A stitcher seen for the first time gets an empty record; the returned reference stays
        // valid while m_depths holds its shared_ptr.
        m_depths.emplace_back(m_stitcher.toWeakRef(), found);
    }
    return *found;
}

bool Stereo180Engine::calcDepth(const FrameBuffer& source, cv::Mat colour, cv::Mat& depth, bool on)
{
    // Off, no stitcher, or prepare has not yet sized the rectified buffer.
    if (!on || !m_stitcher || !m_rectifiedPair.fbo)
        return false;
    StitcherDepth& state = depthState();
    // A stored map is reused: depth takes an OpenCV header sharing its pixels, the map is uploaded
    // and bound, and false tells the caller nothing new was computed.
    if (state.lastDepth && !state.lastDepth->depthMap.empty()) {
        depth = state.lastDepth->depthMap;
        uploadMat(depth, m_depthTexture);
        bindTexture(m_depthTexture);
        return false;
    }
    emit depthCalcStarted();

    // Mesh 0 rectifies the source into the side-by-side pair; a default config suffices because
    // only type 2 reads it.
    if (!createWarpEngines(0, Stereo180Config()))
        return false;
    bindFboTexture(source);
    bindFbo(m_rectifiedPair, m_rectifiedSize);
    m_stereoMeshEngine->draw(1);
    const cv::Mat pair = readFbo(m_rectifiedPair);

    cv::Mat disparity;
    // Without a model an empty disparity is handed on to StitcherDepth::calcDepth.
    if (m_modelLoaded)
        disparity = estimateDisparity(pair);

    std::shared_ptr<tarsin::MobStereoData> result =
        state.calcDepth(colour, pair, disparity, m_stitcher->halfWidthCameras);
    if (!result || result->disparitySideBySide.empty())
        return false;
    uploadMat(result->disparitySideBySide, m_depthTexture);

    // Mesh 1 maps the side-by-side disparity back into the camera layout at m_depthSize.
    if (!createWarpEngines(1, Stereo180Config()))
        return false;
    bindTexture(m_depthTexture);
    bindFbo(m_cameraDepth, m_depthSize);
    m_stereoMeshEngine->draw(1);
    cv::Mat cameraDepth = readFbo(m_cameraDepth);
    state.refineDepthMap(cameraDepth);
    // Stored on the result record; the early branch above reads state.lastDepth->depthMap.
    result->depthMap = cameraDepth;
    // The refined map replaces the raw disparity in m_depthTexture, which warpStereo warps next.
    uploadMat(cameraDepth, m_depthTexture);
    return true;
}

cv::Mat Stereo180Engine::estimateDisparity(const cv::Mat& pair)
{
    if (pair.empty() || !m_modelLoaded)
        return {};
    // Halves of the read-back pair; an odd width drops the last column. E.g. a 2048 x 1024 pair
    // gives two 1024 x 1024 views.
    const int half = pair.cols / 2;
    cv::Mat left = pair.colRange(0, half).clone();
    cv::Mat right = pair.colRange(half, 2 * half).clone();
    if (left.type() != CV_8UC3 || right.type() != CV_8UC3 || left.size() != right.size())
        return {};
    // Both views are resized to the square network input, 1024 x 1024 by default.
    const cv::Size netSize(m_netInputSize, m_netInputSize);
    cv::resize(left, left, netSize, 0, 0, cv::INTER_LINEAR);
    cv::resize(right, right, netSize, 0, 0, cv::INTER_LINEAR);

    cv::Mat forward, backward;
    runCorrespondence(left, right, forward, backward);
    std::vector<cv::Mat> f1, f2;
    cv::split(forward, f1);
    cv::split(backward, f2);
    if (f1.empty() || f2.empty())
        return {};
    // The wrapper hands the network's results over crossed: the second
    // (backward) is the left view's own correspondence, the first the right's.
    cv::Mat leftDisparity, rightDisparity;
    // Only channel 0 of each flow is kept, resized to the network square, so the result is two
    // squares side by side, e.g. 2048 x 1024.
    tarsin::resizeFlow(f2[0], netSize, leftDisparity);
    tarsin::resizeFlow(f1[0], netSize, rightDisparity);
    cv::Mat disparity;
    cv::hconcat(leftDisparity, rightDisparity, disparity);
    return disparity;
}

void Stereo180Engine::runCorrespondence(const cv::Mat& left, const cv::Mat& right, cv::Mat& forward, cv::Mat& backward)
{
    // The timer prints how long the network's calc takes under the label caffe_cpu_calc.
    const tarsin::StageTimer clock;
    bool bidirectional = false;
    m_network.calc(left, right, forward, backward, bidirectional);
    clock.print("caffe_cpu_calc");
}

void Stereo180Engine::warpStereo(const FrameBuffer& source, cv::Mat& depth, const Stereo180Config& config, bool on)
{
    // When the mesh for config.projection cannot be loaded nothing is drawn and the previous
    // outputs stay.
    if (!createWarpEngines(2, config))
        return;
    // The depth goes through the same output mesh as the colour, so the two line up;
    // depthCalcStopped is emitted on every depth warp, including warps of a re-bound stored map.
    if (on && m_depthTexture) {
        bindTexture(m_depthTexture);
        bindFbo(m_outputDepth, m_depthSize);
        m_stereoMeshEngine->draw(1);
        depth = readFbo(m_outputDepth);
        VLOG(tarsin::kPerFrameLogLevel) << "WarpStereo finished!";
        emit depthCalcStopped();
        cv::Mat grey = depth.clone(), preview;
        cv::cvtColor(grey, grey, cv::COLOR_GRAY2BGR);
        // The preview multiplies depth values by 3 into 8 bits with saturation: 50 becomes 150,
        // and anything from 85 up becomes 255.
        grey.convertTo(preview, CV_8UC3, 3);
        uploadMat(preview, m_depthPreviewTexture);
    }

    // Equirect with the border fade: the warp goes to m_preMixColour first, then the mix engine
    // combines it on unit 0 with the mask on unit 1 into m_outputColour.
    if (config.projection == static_cast<int>(tarsin::Output180::Equirect) && config.mixBorder) {
        bindFboTexture(source);
        bindFbo(m_preMixColour, m_outputSize);
        m_stereoMeshEngine->draw(1);
        m_gl.glActiveTexture(GL_TEXTURE0);
        bindFboTexture(m_preMixColour);
        m_gl.glActiveTexture(GL_TEXTURE1);
        bindTexture(m_maskTexture);
        bindFbo(m_outputColour, m_outputSize);
        m_mixBorderEngine->draw();
        // Unit 0 is made active again so later binds land on it.
        m_gl.glActiveTexture(GL_TEXTURE0);
    } else {
        m_gl.glActiveTexture(GL_TEXTURE0);
        bindFboTexture(source);
        bindFbo(m_outputColour, m_outputSize);
        m_stereoMeshEngine->draw(1);
    }
    // Left bound as the stage's result for the caller's next pass.
    bindFboTexture(m_outputColour);
}

void Stereo180Engine::drawRefocus(const Stereo180Config& config, bool on, float focus)
{
    // Refocus needs the warped colour and depth; nothing runs while the depth itself is previewed.
    if (config.showDepth || !config.refocusOn || !on || !m_outputColour.fbo)
        return;
    createRefocusEngines();
    // Float RGBA targets carry the linear-light values between passes without 8-bit rounding.
    ensureFboSize(m_refocusA, m_outputSize, GL_RGBA32F, GL_RGBA, GL_FLOAT, false);

    // Blur in linear light: gamma 3 before, its inverse after.
    bindFboTexture(m_outputColour);
    bindFbo(m_refocusA, m_outputSize);
    m_gammaEngine->draw(3);

    ensureFboSize(m_refocusB, m_outputSize, GL_RGBA32F, GL_RGBA, GL_FLOAT, false);
    m_gl.glActiveTexture(GL_TEXTURE0);
    bindFboTexture(m_refocusA);
    m_gl.glActiveTexture(GL_TEXTURE1);
    // The bokeh pass reads the picture on unit 0 and the depth warpStereo wrote on unit 1, with
    // focus and config.blurWeight as parameters.
    bindFboTexture(m_outputDepth);
    bindFbo(m_refocusB, m_outputSize);
    m_bokehEngine->draw(focus, config.blurWeight);
    m_gl.glActiveTexture(GL_TEXTURE0);

    // The passes ping-pong between the two float targets, so the final inverse-gamma pass ends in
    // m_refocusB, the buffer refocused() returns.
    bindFboTexture(m_refocusB);
    bindFbo(m_refocusA, m_outputSize);
    m_normalizeEngine->draw(1);

    bindFboTexture(m_refocusA);
    bindFbo(m_refocusB, m_outputSize);
    m_gammaEngine->draw(0.33333334f);
    bindFboTexture(m_refocusB);
}

bool Stereo180Engine::createWarpEngines(int type, const Stereo180Config& config)
{
    // The mix and mesh engines are made once and reused; only the mesh geometry changes per call.
    if (!m_stitcher)
        return false;
    if (!m_mixBorderEngine) {
        m_mixBorderEngine = QSharedPointer<MixBorderEngine>::create("mix border");
        m_mixBorderEngine->initGeometry(m_owner);
    }
    if (!m_stereoMeshEngine)
        m_stereoMeshEngine = QSharedPointer<MeshEngine>::create("stereo mesh");

    const Stitch180Info& info = m_stitcher->stitch180Info;
    const Mesh* mesh = nullptr;
    Mesh fisheye;
    // Types 0 and 1 ignore config.
    if (type == 0) {
        mesh = &info.depthMesh;
    } else if (type == 1) {
        mesh = &info.depthBackMesh;
    } else if (type == 2 && config.projection == 0) {
        // The fisheye pair, each eye upright.
        fisheye = uprightEyesMesh(*m_stitcher);
        // fisheye lives until this call returns, which covers the initGeometry below.
        mesh = &fisheye;
    } else if (type == 2) {
        switch (static_cast<tarsin::Output180>(config.projection)) {
        case tarsin::Output180::Cylindrical: mesh = &info.cylindricalMesh; break;
        case tarsin::Output180::Rectilinear: mesh = &info.rectilinearMesh; break;
        case tarsin::Output180::Equirect: mesh = &info.equirectMesh; break;
        default: return true;  // the mesh of the last warp stays
        }
    }
    // Any other type, or a mesh the stitcher left empty, fails.
    if (!mesh || mesh->indices.empty())
        return false;
    // Re-uploaded on every call, since calcDepth and warpStereo switch this one engine between
    // meshes.
    m_stereoMeshEngine->initGeometry(m_owner, *mesh);
    return true;
}

void Stereo180Engine::createRefocusEngines()
{
    // The quad is built on every call but used only by engines created in this call.
    const Mesh quad = createQuadMesh(false);
    if (!m_gammaEngine) {
        m_gammaEngine = QSharedPointer<MeshEngine>::create("gamma");
        const QByteArray vertex = shaderSource("generic.vert").toUtf8();
        const QByteArray fragment = shaderSource("gamma.frag").toUtf8();
        m_gammaEngine->initGeometry(m_owner, quad, vertex.constData(), fragment.constData());
    }
    if (!m_normalizeEngine) {
        m_normalizeEngine = QSharedPointer<MeshEngine>::create("normalize");
        const QByteArray vertex = shaderSource("generic.vert").toUtf8();
        const QByteArray fragment = shaderSource("normalize.frag").toUtf8();
        m_normalizeEngine->initGeometry(m_owner, quad, vertex.constData(), fragment.constData());
    }
    if (!m_bokehEngine) {
        m_bokehEngine = QSharedPointer<BokehEngine>::create("bokeh");
        // The bokeh engine is sized once, from m_bokehSize at its creation.
        m_bokehEngine->initGeometry(m_owner, m_bokehSize);
    }
}
