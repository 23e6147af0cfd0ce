#pragma once
// Depth of one source's side-by-side 180° frames: the stitcher's share of the
// depth road. A pair of rectified eye views (first eye left), plus an
// optional correspondence flow between them, becomes an inverse-depth image
// on a 0..255 scale (2560 / distance in baseline units), computed once per
// source and rig and handed out again for every later frame.

#include "camera/Rig.h"
#include "stereo/MobStereo.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class StitcherDepth {
public:
    // frame: the side-by-side camera frame (BGR); pair: both rectified eyes
    // side by side; flow: optional parallax of the pair's size (first eye in
    // its left half, each half that eye's horizontal correspondence: -d for
    // the first eye, +d for the second), ignored when its size or type
    // (CV_32F) differs. Where the pair does not bear the flow out (the two
    // directions disagree, or a patch lands on other texture), the engine's
    // own match takes its place when that fits the pair better. Empty
    // pointer for an empty pair. The first non-empty pair computes the
    // depth; later calls return the same record until the eye cameras
    // change. On return flow holds the parallax that was used (a copy: the
    // record keeps its own).
    std::shared_ptr<tarsin::MobStereoData> calcDepth(cv::Mat frame, cv::Mat pair, cv::Mat& flow,
                                                     const std::vector<tarsin::RigCamera>& halfWidthCameras);

    // Parallax (pixels) of both eyes to inverse depth, with the baseline of
    // eye cameras 1 and 2; outputs untouched unless there are exactly three
    // cameras.
    static void flowToDisparity(const cv::Mat& leftFlow, const cv::Mat& rightFlow, cv::Mat& leftOut, cv::Mat& rightOut,
                                const std::vector<tarsin::RigCamera>& halfWidthCameras);

    // Hook between the read-back of the depth image and its storing.
    void refineDepthMap(cv::Mat& depth);
    // Null before any depth; otherwise the record, with image set to its
    // depthMap or, without one, post-filtered in place as a disparity.
    std::shared_ptr<tarsin::MobStereoData> getDepthResult(cv::Mat& image);

    static void getDepthMapSize(int& width, int& height);
    static void getDepthOutputSize(int& width, int& height);

    std::shared_ptr<tarsin::MobStereoData> lastDepth;
    tarsin::MobStereo depthEngine;

private:
    bool sameEyes(const std::vector<tarsin::RigCamera>& cameras) const;
    // Replaces the unreliable pixels of a given flow by the engine's match;
    // `matched` is that match's record when one was made.
    void mendUnreliableFlow(const cv::Mat& frame, const cv::Mat& left, const cv::Mat& right, cv::Mat& flow,
                            std::shared_ptr<tarsin::MobStereoData>& matched);

    // The eye cameras the depth was computed for.
    std::vector<tarsin::RigCamera> m_eyesOfDepth;
};
