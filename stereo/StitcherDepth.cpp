#include "stereo/StitcherDepth.h"

#include "stereo/stereo_depth.h"
#include "orvica/optical_flow_utils.h"
#include "base/PerFrameLog.h"
#include "base/angles.h"

#include <cmath>

using tarsin::MobStereoData;
using tarsin::RigCamera;

namespace {

bool sameCamera(const RigCamera& a, const RigCamera& b)
{
    return a.w == b.w && a.h == b.h && a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.K == b.K &&
           a.D == b.D && a.R == b.R && a.t == b.t && a.flip == b.flip;
}

}  // namespace

bool StitcherDepth::sameEyes(const std::vector<RigCamera>& cameras) const
{
    if (cameras.size() != m_eyesOfDepth.size())
        return false;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (!sameCamera(cameras[i], m_eyesOfDepth[i]))
            return false;
    return true;
}

std::shared_ptr<MobStereoData> StitcherDepth::calcDepth(cv::Mat frame, cv::Mat pair, cv::Mat& flow,
                                                        const std::vector<RigCamera>& halfWidthCameras)
{
    if (pair.empty() || pair.rows == 0 || pair.cols == 0)
        return nullptr;
    if (flow.rows != pair.rows || flow.cols != pair.cols || flow.type() != CV_32F)
        flow.release();
    // A depth belongs to the eye cameras it was computed with: a new rig on
    // the same source needs a new depth.
    if (lastDepth && !sameEyes(halfWidthCameras))
        lastDepth.reset();
    if (lastDepth)
        return lastDepth;

    const int half = pair.cols / 2;
    cv::Mat left = pair.colRange(0, half);
    cv::Mat right = pair.colRange(half, pair.cols);
    depthEngine.bothViews = 1;
    m_eyesOfDepth = halfWidthCameras;

    std::shared_ptr<MobStereoData> matched;
    if (flow.empty()) {
        // The engine's own disparity (pixels of parallax) stands in for the
        // flow. Copied: the record's image is refilled below.
        matched = depthEngine.calcDepthFromPair(frame, left, right, cv::Mat(), cv::Mat());
        flow = matched->disparitySideBySide.clone();
    } else {
        flow = flow.clone();
        mendUnreliableFlow(frame, left, right, flow, matched);
    }

    const int w = flow.cols;
    cv::Mat fL = cv::abs(flow.colRange(0, w / 2));
    cv::Mat fR = cv::abs(flow.colRange(w / 2, w));
    cv::Mat dL, dR;
    flowToDisparity(fL, fR, dL, dR, halfWidthCameras);
    if (dL.empty() || dR.empty()) {
        // No baseline to triangulate with: the matched disparity is the
        // result. Matching again would only repeat the same work.
        lastDepth = matched ? matched : depthEngine.calcDepthFromPair(frame, left, right, cv::Mat(), cv::Mat());
        return lastDepth;
    }
    lastDepth = depthEngine.calcDepthFromPair(frame, left, right, dL, dR);
    return lastDepth;
}

// A correspondence flow whose search did not reach a near object's parallax
// settles on some other texture there; the two directions then disagree, or
// the patch it points at does not look like the pixel's own. Only there, and
// only where the engine's match fits the pair better, does the match replace
// the flow. The match runs only when some pixel needs it.
void StitcherDepth::mendUnreliableFlow(const cv::Mat& frame, const cv::Mat& left, const cv::Mat& right, cv::Mat& flow,
                                       std::shared_ptr<MobStereoData>& matched)
{
    constexpr float kMaxDisagreement = 1.0f;  // pixels
    constexpr float kMaxPatchError = 4.0f;    // grey levels of 255, mean over 5 x 5
    const int half = flow.cols / 2;
    const cv::Mat views[2] = {left, right};
    cv::Mat halves[2] = {flow.colRange(0, half), flow.colRange(half, 2 * half)};
    if (views[0].size() != halves[0].size() || views[1].size() != halves[1].size())
        return;
    cv::Mat error[2], unreliable[2];
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        error[k] = tarsin::flowPatchError(views[k], views[1 - k], halves[k]);
        unreliable[k] = tarsin::unreliableFlow(halves[k], halves[1 - k], error[k], kMaxDisagreement, kMaxPatchError);
        any = any || cv::countNonZero(unreliable[k]) > 0;
    }
    if (!any)
        return;
    matched = depthEngine.calcDepthFromPair(frame, left, right, cv::Mat(), cv::Mat());
    cv::Mat match = matched->disparitySideBySide.clone();
    if (match.type() != CV_32F)
        match.convertTo(match, CV_32F);
    size_t replaced = 0;
    for (int k = 0; k < 2; ++k) {
        const int w = match.cols / 2;
        cv::Mat disparity = match.colRange(k * w, (k + 1) * w).clone();
        if (disparity.size() != halves[k].size())
            tarsin::resizeFlow(disparity, halves[k].size(), disparity);
        // The match's disparity is positive; as a flow it points left from
        // the first eye and right from the second.
        const cv::Mat candidate = k == 0 ? cv::Mat(-disparity) : disparity;
        const cv::Mat candidateError = tarsin::flowPatchError(views[k], views[1 - k], candidate);
        for (int i = 0; i < candidate.rows; ++i) {
            const uchar* u = unreliable[k].ptr<uchar>(i);
            const float* d = disparity.ptr<float>(i);
            const float* c = candidate.ptr<float>(i);
            const float* e = error[k].ptr<float>(i);
            const float* ce = candidateError.ptr<float>(i);
            float* f = halves[k].ptr<float>(i);
            for (int j = 0; j < candidate.cols; ++j)
                if (u[j] && d[j] > 0.f && ce[j] < e[j]) {
                    f[j] = c[j];
                    ++replaced;
                }
        }
    }
    LOG(INFO) << tarsin::formatLogLine("flow matched again at %.2f %% of the pixels",
                                       100.0 * static_cast<double>(replaced) / static_cast<double>(flow.total()));
}

void StitcherDepth::flowToDisparity(const cv::Mat& leftFlow, const cv::Mat& rightFlow, cv::Mat& leftOut,
                                    cv::Mat& rightOut, const std::vector<RigCamera>& halfWidthCameras)
{
    if (halfWidthCameras.size() != 3)
        return;
    const RigCamera& c1 = halfWidthCameras[1];
    const RigCamera& c2 = halfWidthCameras[2];
    const cv::Vec3d p1 = -(c1.R.t() * c1.t);
    const cv::Vec3d p2 = -(c2.R.t() * c2.t);
    const float baseline = static_cast<float>(cv::norm(p1 - p2));
    const float pixelsPerRadian = static_cast<float>(static_cast<double>(leftFlow.cols) / tarsin::kPi);
    tarsin::triangulateInverseDepth(leftFlow, baseline, pixelsPerRadian, true, leftOut);
    tarsin::triangulateInverseDepth(rightFlow, baseline, pixelsPerRadian, false, rightOut);
}

void StitcherDepth::refineDepthMap(cv::Mat&) {}

std::shared_ptr<MobStereoData> StitcherDepth::getDepthResult(cv::Mat& image)
{
    if (!lastDepth)
        return nullptr;
    if (!lastDepth->depthMap.empty())
        image = lastDepth->depthMap;
    else
        depthEngine.filterDisparity(image);
    return lastDepth;
}

void StitcherDepth::getDepthMapSize(int& width, int& height)
{
    width = 2048;
    height = 1024;
}

void StitcherDepth::getDepthOutputSize(int& width, int& height)
{
    width = 2048;
    height = 1024;
}
