#pragma once
// Depth engine of the 180° stereo eyes: takes two rectified eye views (square,
// poles on the baseline), matches them (census, binary SGBM or bilateral-space
// stereo) or takes disparities the caller already has, lays the two
// disparities side by side and optionally refines them with confidence-
// weighted edge-aware smoothing. Disparities are in pixels of the rectified
// view: the first eye's pixel x matches the second eye's x - d, the second
// eye's pixel x matches the first eye's x + d.

#include "camera/Rig.h"
#include "warp/Warper.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace tarsin {

struct MobStereoParam {
    int method = 1;  // 0 census, 1 SGBM, 2 fast bilateral; others act as 1
    Rig rig;
    int width = 0;
    int height = 0;
    int rectSize = 1024;
    int numDisparities = 64;
};

// Result of one depth step, shared by pointer; the engine refills the same
// record on every step.
struct MobStereoData {
    cv::Mat image;     // the frame the step worked on
    cv::Mat guide;     // image resized to the disparity size (filterDisparity)
    cv::Mat depthMap;  // post-filtered disparity in the frame layout
    float depthFactor = 0.f;
    std::vector<cv::Mat> rectified;
    std::vector<cv::Mat> disparity;
    cv::Mat disparitySideBySide;  // first eye left, second eye right
};

class MobStereo {
public:
    MobStereo();
    MobStereo(std::shared_ptr<MobStereoParam> param, bool usePostFilter);
    MobStereo(const MobStereo&) = delete;
    MobStereo& operator=(const MobStereo&) = delete;
    ~MobStereo();

    void init(std::shared_ptr<MobStereoParam> param, bool usePostFilter);

    // The depth step on two eye views (8-bit BGR); givenLeft/givenRight are
    // optional CV_32F disparities of any size (rescaled to rectSize).
    std::shared_ptr<MobStereoData> calcDepthFromPair(cv::Mat frame, cv::Mat left, cv::Mat right, cv::Mat givenLeft,
                                                     cv::Mat givenRight);
    // Needs init with maps; otherwise an empty result.
    std::shared_ptr<MobStereoData> calcDepth(cv::Mat frame);

    void rectify(const cv::Mat& frame);
    void unrectifyDisparity();

    void refineDisparity();
    void refineWithWls();
    void projectDisparityToCameras();
    void refineSingleView(cv::Mat& out);
    void filterDisparity(cv::Mat& disparity);

    void scaleDisparityBySine();
    // 255 where the integer disparities of the two eyes agree within threshold.
    void leftRightCheck(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstMask, cv::Mat& secondMask,
                        float threshold);

    cv::Size getRectifiedSize();

    // Matching methods: fill disparity[0] (and disparity[1] when bothViews is 1).
    void calc_depth_census();
    void calc_depth_sgbm(int bothViews);
    void calc_depth_fast_bilateral(int bothViews);
    void buildCensusCosts();
    void winnerTakeAll(std::vector<cv::Mat> costs, cv::Mat& labels);
    // Forward warp of the first eye's disparity into the second eye; the
    // larger disparity (nearer point) wins where two land on one column.
    void disparityLeftToRight(const cv::Mat& first, cv::Mat& second);

    cv::Mat image;
    float depthFactor = 0.f;
    int bothViews = 1;
    int numDisparities = 0;
    int width = 0;
    int height = 0;
    std::shared_ptr<MobStereoParam> param;
    Rig rig;
    bool postFilter = false;
    std::vector<Warper> cameraToRectified;
    std::vector<Warper> rectifiedToCamera;
    float baseline = 0.f;
    float pixelsPerRadian = 0.f;
    std::vector<cv::Mat> rectified;
    std::vector<cv::Mat> gray;
    std::vector<cv::Mat> disparity;
    cv::Mat rectifiedRays;
    std::vector<cv::Mat> census;
    std::vector<cv::Mat> costLeft;
    std::vector<cv::Mat> costRight;
    std::shared_ptr<MobStereoData> data;

private:
    void ensureParam();
    // WLS confidence of `disparity`, the disparity weighted by it, smoothed
    // together with the confidence along `guide`, then normalised.
    void confidenceSmooth(cv::Mat& disparity, const cv::Mat& guide, double sigmaColor);
};

int hammingWeight32(const unsigned char bytes[4]);
void lowNibble(int value, int& out);

}  // namespace tarsin
