/*
 * Builds and runs the 360° stitching geometry of an OrvicaStitcher. init360 checks the rig and the
 * size, then initOverlapWarpers defines the seam band and the full-sphere output, builds both
 * Warpers and their fixed-point remap tables, and initProjectors makes the lens, band and output
 * projectors; a failure in any step calls dropGeometry, so ready360 reports false. Each frame,
 * updateFlowAndColor warps both lenses into the band and transposes the results. It can then run a
 * colour calibration that mergeLensColor folds into lensColor, and calcFlow and smoothOptFlow
 * produce temporally smoothed dense flow, which is transposed back for the caller. updateColor180
 * runs the colour step on side-by-side stereo frames, and the mesh helpers wrap the
 * equirectangular rotation mesh builder.
 */
#include "orvica/OrvicaStitcher.h"

#include "camera/rig_conversions.h"
#include "camera/rotation.h"
#include "camera/Options.h"
#include "orvica/RenderMeshes.h"
#include "base/StageTimer.h"
#include "base/angles.h"

#include <opencv2/core/eigen.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

using tarsin::StageTimer;
using tarsin::color_correction::LensColorParams;

namespace {

// The band and output sizes of the set-up: a quarter of the width and a
// sixteenth of the height from 3840 columns on, twice that below, never less
// than 20 pixels. Single-precision products, truncated.
cv::Size bandSizeFor(int W, int H)
{
    // Examples: 3840 x 1920 gives 960 x 120, and 1920 x 960 also gives 960 x 120 through the
    // larger factors. 100 x 50 gives 50 x 20, because 6.25 rows is raised to the 20-pixel floor.
    const float w = static_cast<float>(W);
    const float h = static_cast<float>(H);
    const float fw = W >= 3840 ? 0.25f : 0.5f;
    const float fh = W >= 3840 ? 0.0625f : 0.125f;
    return {static_cast<int>(std::max(20.0f, w * fw)), static_cast<int>(std::max(20.0f, h * fh))};
}

// Checks for null first, so a failed create reads as not ready instead of being dereferenced.
bool projectorReady(const std::shared_ptr<tarsin::Projector>& projector)
{
    return projector && projector->ready();
}

}  // namespace

// The ultrafast DIS preset is made once here; calcFlow reuses it on every frame.
OrvicaStitcher::OrvicaStitcher() : m_dis(cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST)) {}

bool OrvicaStitcher::init360(const tarsin::Rig& rig, int width, int height)
{
    // The callers mean to call this only for the three-lens camera; a rig
    // read from a foreign or damaged file must not get as far as the tables.
    if (rig.count != int(kRigCameras) || rig.cameras.size() != kRigCameras) {
        // dropGeometry clears only the geometry, so lensColor and the flow history survive a
        // failed set-up.
        LOG(WARNING) << tarsin::formatLogLine("init360: the rig has %d cameras (%zu listed), %zu expected\n", rig.count,
                                              rig.cameras.size(), kRigCameras);
        dropGeometry();
        return false;
    }
    if (width <= 0 || height <= 0) {
        LOG(WARNING) << tarsin::formatLogLine("init360: output size %d x %d is not positive\n", width, height);
        dropGeometry();
        return false;
    }
    // initOverlapWarpers reads lenses 0 and 1 from metadata.rig, so the copy must come before it.
    metadata.rig.copyFrom(rig);
    // With a = 165 and b = 20, the band spans -165 to 165 degrees along the seam (330 in all) and
    // 80 to 100 degrees across it.
    if (!initOverlapWarpers(&equi_info_.overlapBand, &equi_info_.outputParam, width, height, 165.0f, 20.0f) ||
        !initProjectors(rig, equi_info_.overlapBand, equi_info_.outputParam)) {
        dropGeometry();
        return false;
    }
    metadata.rigReady = true;
    return true;
}

bool OrvicaStitcher::initOverlapWarpers(tarsin::ObservationParameter* band, tarsin::ObservationParameter* output, int W,
                                        int H, float a, float b)
{
    const cv::Size bandSize = bandSizeFor(W, H);

    band->set_observation_type(tarsin::ObservationParameter::EQUIRECTANGULAR);
    tarsin::EquirectangularParameter* bandEqui = band->mutable_equirectangular_parameter();
    bandEqui->Clear();
    // The vertical range is measured from 0 to 180, so centring it on 90 puts the band on the
    // view's equator before the turn below.
    bandEqui->add_v_fov(90.0f - b / 2);
    bandEqui->add_v_fov(90.0f + b / 2);
    bandEqui->add_h_fov(-a);
    bandEqui->add_h_fov(a);
    bandEqui->set_width(static_cast<float>(bandSize.width));
    bandEqui->set_height(static_cast<float>(bandSize.height));
    // The band's equator is turned onto the seam plane of the back-to-back lenses.
    const cv::Mat turn = tarsin::rotationFromRollPitchYaw(0.0f, static_cast<float>(-tarsin::kPi / 2), 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            bandEqui->add_rotation(turn.at<float>(r, c));

    output->set_observation_type(tarsin::ObservationParameter::EQUIRECTANGULAR);
    tarsin::EquirectangularParameter* outEqui = output->mutable_equirectangular_parameter();
    outEqui->Clear();
    // The output view covers the whole sphere: 180 degrees vertically and 360 horizontally, at the
    // caller's W x H.
    outEqui->add_v_fov(0.0f);
    outEqui->add_v_fov(180.0f);
    outEqui->add_h_fov(-180.0f);
    outEqui->add_h_fov(180.0f);
    outEqui->set_width(static_cast<float>(W));
    outEqui->set_height(static_cast<float>(H));

    const tarsin::ObservationParameter lens0 = tarsin::cameraObservation(metadata.rig.cameras[0], -1.0f);
    const tarsin::ObservationParameter lens1 = tarsin::cameraObservation(metadata.rig.cameras[1], -1.0f);
    // A calibration without usable projectors cannot be stitched; the caller
    // reports it and shows the raw frames instead of ending the program.
    if (!equi_info_.warper_0.init(lens0, *band) || !equi_info_.warper_0.setOptions(tarsin::Options())) {
        LOG(WARNING) << tarsin::formatLogLine("init from observations failed. equi_info_.warper_0\n");
        return false;
    }
    if (!equi_info_.warper_1.init(lens1, *band) || !equi_info_.warper_1.setOptions(tarsin::Options())) {
        LOG(WARNING) << tarsin::formatLogLine("init from observations failed. equi_info_.warper_1\n");
        return false;
    }
    // The float tables go into warpMaps, shared with the Warpers. The converted pairs are lens 0
    // in m_fixedMaps[0..1] and lens 1 in m_fixedMaps[2..3]; ready360 tests the first table of each
    // pair.
    equi_info_.warper_0.getMaps(equi_info_.warpMaps[0], equi_info_.warpMaps[1]);
    equi_info_.warper_1.getMaps(equi_info_.warpMaps[2], equi_info_.warpMaps[3]);
    for (int lens = 0; lens < 2; ++lens)
        cv::convertMaps(equi_info_.warpMaps[2 * lens].mat(), equi_info_.warpMaps[2 * lens + 1].mat(),
                        m_fixedMaps[2 * lens], m_fixedMaps[2 * lens + 1], CV_16SC2);
    return true;
}

bool OrvicaStitcher::initProjectors(const tarsin::Rig& rig, const tarsin::ObservationParameter& band,
                                    const tarsin::ObservationParameter& output)
{
    // Skips the copy when the caller passed the stored rig itself. init360 passes its own
    // argument, so the rig is copied a second time there.
    if (&rig != &metadata.rig)
        metadata.rig.copyFrom(rig);
    // Accepts three or more cameras. Only init360 enforces exactly three, which matters when this
    // method is called directly.
    if (metadata.rig.cameras.size() < 3) {
        LOG(WARNING) << tarsin::formatLogLine("init360: the rig has %zu cameras, 3 expected\n",
                                              metadata.rig.cameras.size());
        return false;
    }
    cameraProjectors.resize(3);
    for (int i = 0; i < 3; ++i) {
        cameraProjectors[i] =
            tarsin::ProjectorCreator::create(tarsin::cameraObservation(metadata.rig.cameras[i], -1.0f));
        if (!projectorReady(cameraProjectors[i])) {
            LOG(WARNING) << tarsin::formatLogLine("init360: no projector for rig camera %d\n", i);
            return false;
        }
    }
    // init360 passes equi_info_'s own members, so these address checks skip a self-assignment and
    // the projectors are made from the stored parameters.
    if (&band != &equi_info_.overlapBand)
        equi_info_.overlapBand = band;
    equi_info_.bandProjector = tarsin::ProjectorCreator::create(equi_info_.overlapBand);
    if (&output != &equi_info_.outputParam)
        equi_info_.outputParam = output;
    equi_info_.outputProjector = tarsin::ProjectorCreator::create(equi_info_.outputParam);
    if (!projectorReady(equi_info_.bandProjector) || !projectorReady(equi_info_.outputProjector)) {
        LOG(WARNING) << tarsin::formatLogLine("init360: no projector for the overlap band or the output\n");
        return false;
    }
    // The band size kept here is read back from the projector, not taken from bandSizeFor.
    equi_info_.bandWidth = equi_info_.bandProjector->width();
    equi_info_.bandHeight = equi_info_.bandProjector->height();
    metadata.rigReady = true;
    return true;
}

// initProjectors sets rigReady without building tables, so the table checks are still needed after
// it alone.
bool OrvicaStitcher::ready360() const
{
    return metadata.rigReady && projectorReady(equi_info_.bandProjector) && !m_fixedMaps[0].empty() &&
           !m_fixedMaps[2].empty();
}

// Leaves lensColor, the flow history, imu and metadata untouched.
void OrvicaStitcher::dropGeometry()
{
    metadata.rigReady = false;
    cameraProjectors.clear();
    equi_info_.warper_0 = tarsin::Warper();
    equi_info_.warper_1 = tarsin::Warper();
    equi_info_.warpMaps = {};
    for (cv::Mat& m : m_fixedMaps)
        m.release();
    equi_info_.overlapBand.Clear();
    equi_info_.outputParam.Clear();
    equi_info_.bandProjector.reset();
    equi_info_.outputProjector.reset();
    equi_info_.bandWidth = 0;
    equi_info_.bandHeight = 0;
}

bool OrvicaStitcher::updateFlowAndColor(const cv::Mat& frame, OverlapFlows* flows, bool doColor, bool blend, bool reset,
                                        bool /*highFrameRate*/, bool resetColor)
{
    if (!ready360() || frame.empty() || flows == nullptr)
        return false;

    const StageTimer warpTimer;
    // What Warper::remap does, on the tables converted once at the set-up.
    for (int lens = 0; lens < 2; ++lens)
        cv::remap(frame, bandImages[lens], m_fixedMaps[2 * lens], m_fixedMaps[2 * lens + 1], cv::INTER_CUBIC,
                  cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::transpose(bandImages[0], bandImagesT[0]);
    cv::transpose(bandImages[1], bandImagesT[1]);
    warpTimer.print("warp2flow");

    // resetColor is checked first, so it wins over doColor. Calibration runs only on 8-bit BGR
    // bands.
    if (resetColor) {
        resetLensColor();
    } else if (doColor && bandImagesT[0].type() == CV_8UC3) {
        const StageTimer colorTimer;
        std::vector<LensColorParams> fresh;
        const bool solved = tarsin::color_correction::calibrateLensColor(bandImagesT[0], bandImagesT[1], fresh);
        colorTimer.print("color_correction");
        // Too few samples measure nothing: blending the untouched defaults in
        // would pull the lenses toward neutral on every flat frame.
        if (solved)
            mergeLensColor(fresh, blend, reset);
    }

    // Releasing before the flow makes smoothOptFlow take this frame unsmoothed. Releasing again
    // afterwards keeps the next frame from blending with this one.
    if (reset)
        resetFlowHistory();
    const StageTimer flowTimer;
    calcFlow(bandImagesT[0], bandImagesT[1], &flowT[0], &flowT[1], &flowT[2], &flowT[3], 1.0f);
    smoothOptFlow(&flowT[0], &flowT[1], &flowT[2], &flowT[3]);
    flowTimer.print("calcflow");

    // Each element becomes a header on flowOut, so the caller's matrices change on the next frame.
    if (flows->size() != 4)
        flows->resize(4);
    for (int k = 0; k < 4; ++k) {
        cv::transpose(flowT[k], flowOut[k]);
        (*flows)[k] = flowOut[k];
    }

    if (reset)
        resetFlowHistory();
    return true;
}

void OrvicaStitcher::resetFlowHistory()
{
    // Released histories have size 0 x 0, which fails the size test in smoothOptFlow and starts a
    // new history.
    for (cv::Mat& history : flowHistory)
        history.release();
    equi_info_.flowReset = true;
}

void OrvicaStitcher::calcFlow(const cv::Mat& a, const cv::Mat& b, cv::Mat* forwardX, cv::Mat* forwardY,
                              cv::Mat* backwardX, cv::Mat* backwardY, float scale)
{
    // Sizes are truncated: scale 0.5 on 121 rows gives 60.
    const cv::Size size(static_cast<int>(static_cast<float>(a.cols) * scale),
                        static_cast<int>(static_cast<float>(a.rows) * scale));
    // At full scale (every frame of the live path) the bands go straight to
    // grey: a resize to their own size would only copy them.
    const cv::Mat* sources[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const cv::Mat& src = *sources[i];
        // At matching size, a grey input is shared with the band image, not copied.
        if (src.size() == size) {
            if (src.channels() == 3)
                cv::cvtColor(src, flowInput[i], cv::COLOR_BGR2GRAY);
            else
                flowInput[i] = src;
            continue;
        }
        cv::resize(src, flowInput[i], size, 0, 0, cv::INTER_LINEAR);
        if (flowInput[i].channels() == 3)
            cv::cvtColor(flowInput[i], flowInput[i], cv::COLOR_BGR2GRAY);
    }
    // DIS takes an output of the input's size as its first guess: the
    // previous frame's flow would leak into this one, and the same frame
    // would come out differently after each frame shown before it.
    flowForward.release();
    flowBackward.release();
    // Both directions are computed on the same grey pair. Each call writes a CV_32FC2 field of the
    // input's size.
    m_dis->calc(flowInput[0], flowInput[1], flowForward);
    m_dis->calc(flowInput[1], flowInput[0], flowBackward);
    // Channel 0 is the x displacement and channel 1 the y displacement, in the transposed images.
    cv::split(flowForward, flowForwardChannels);
    cv::split(flowBackward, flowBackwardChannels);
    *forwardX = flowForwardChannels[0];
    *forwardY = flowForwardChannels[1];
    *backwardX = flowBackwardChannels[0];
    *backwardY = flowBackwardChannels[1];
}

void OrvicaStitcher::smoothOptFlow(cv::Mat* c0, cv::Mat* c1, cv::Mat* c2, cv::Mat* c3)
{
    const StageTimer timer;
    cv::Mat* channels[4] = {c0, c1, c2, c3};
    // All four histories must match the channels' size. The empty test below stops a first frame
    // of empty inputs from counting as a match.
    bool sameSize = true;
    for (int k = 0; k < 4; ++k)
        sameSize = sameSize && channels[k]->size() == flowHistory[k].size();
    if (sameSize && !channels[0]->empty()) {
        for (int k = 0; k < 4; ++k) {
            // Each pixel becomes 0.15 x current + 0.85 x history, since the weights sum to 1. For
            // example, current 2.0 with history 1.0 gives 1.15. The result is then stored as the
            // new history.
            cv::blendLinear(*channels[k], flowHistory[k], historyWeightCurrent, historyWeightPast, *channels[k]);
            channels[k]->copyTo(flowHistory[k]);
        }
    } else {
        for (int k = 0; k < 4; ++k)
            channels[k]->copyTo(flowHistory[k]);
        // The weight images are rebuilt only when a history starts, so a later change to
        // flowBlendWeight takes effect at the next reset or size change.
        historyWeightCurrent.create(c0->size(), CV_32F);
        historyWeightCurrent.setTo(flowBlendWeight);
        historyWeightPast.create(c0->size(), CV_32F);
        historyWeightPast.setTo(1.0f - flowBlendWeight);
        equi_info_.flowReset = false;
    }
    timer.print("smoothOptFlow");
}

void OrvicaStitcher::updateColor180(cv::Mat frame, bool doColor, bool blend, bool resetColor)
{
    if (resetColor) {
        resetLensColor();
        return;
    }
    if (!doColor || frame.empty())
        return;
    // With an odd width the right half is one column wider: 3841 columns give 1920 on the left and
    // 1921 on the right.
    const int half = frame.cols / 2;
    // The flip writes the mirrored left half out once; the right half is
    // only read, so a view of it is enough.
    cv::Mat left;
    cv::flip(frame.colRange(0, half), left, 1);
    const cv::Mat right = frame.colRange(half, frame.cols);
    const StageTimer timer;
    std::vector<LensColorParams> fresh;
    const bool solved = tarsin::color_correction::calibrateLensColor(left, right, fresh);
    timer.print("color_correction");
    // Passes reset as false, so blending always damps by the size of the change.
    if (solved)
        mergeLensColor(fresh, blend, false);
}

void OrvicaStitcher::resetLensColor()
{
    // Changes only records that already exist. An empty lensColor stays empty, and the passes keep
    // using unit gains.
    for (LensColorParams& lens : equi_info_.lensColor) {
        lens.exposure = 1.0;
        lens.reserved = 1.0;
        for (double& v : lens.vignetting)
            v = 0.0;
        lens.rbGain[0] = 1.0;
        lens.rbGain[1] = 1.0;
    }
}

void OrvicaStitcher::mergeLensColor(const std::vector<LensColorParams>& fresh, bool blend, bool reset)
{
    std::vector<LensColorParams>& stored = equi_info_.lensColor;
    // The first calibration, when the stored list is empty, always lands here because the counts
    // differ, so it is copied whole.
    if (!blend || fresh.size() != stored.size()) {
        stored = fresh;
        return;
    }
    // When reset is set, f and g stay 0 and the fresh values are taken in full even while
    // blending.
    double f = 0.0;
    double g = 0.0;
    if (!reset) {
        double sE = 0.0;
        double sG = 0.0;
        for (size_t j = 0; j < stored.size(); ++j) {
            const double dE = fresh[j].exposure - stored[j].exposure;
            const double dR = fresh[j].rbGain[0] - stored[j].rbGain[0];
            const double dB = fresh[j].rbGain[1] - stored[j].rbGain[1];
            sE += dE * dE;
            sG += dR * dR + dB * dB;
        }
        // Gaussian damping: a change of 0.1 in exposure, or of 0.03 in a
        // gain, keeps about 60 % of the stored value.
        f = std::exp(sE / (-2.0 * 0.1 * 0.1));
        g = std::exp(sG / -0.0018);
        VLOG(tarsin::kPerFrameLogLevel) << tarsin::formatLogLine(
            "[Color calibration] blending weights (expo, rb-gain) = (%f, %f)\n", f, g);
    }
    // f and g weight the stored values. Only exposure and the two gains are merged; vignetting and
    // the other fields keep their stored values.
    for (size_t j = 0; j < stored.size(); ++j) {
        stored[j].exposure = (1.0 - f) * fresh[j].exposure + f * stored[j].exposure;
        for (int k = 0; k < 2; ++k)
            stored[j].rbGain[k] = g * stored[j].rbGain[k] + (1.0 - g) * fresh[j].rbGain[k];
    }
}

Mesh OrvicaStitcher::createRotatedEquiMesh(cv::Matx33d rotation)
{
    Mesh mesh;
    tarsin::buildEquirectRotationMesh(rotation, mesh.vertices, mesh.indices);
    return mesh;
}

Mesh OrvicaStitcher::createRotatedEquiMeshFromAxisAngle(const cv::Vec3d& axisAngle)
{
    // The axis-angle vector becomes a rotation matrix through Eigen and is converted to OpenCV's
    // layout before the same mesh builder runs.
    const Eigen::Matrix3d r = tarsin::axisAngleToRotation(Eigen::Vector3d(axisAngle[0], axisAngle[1], axisAngle[2]));
    cv::Matx33d rotation;
    cv::eigen2cv(r, rotation);
    return createRotatedEquiMesh(rotation);
}
