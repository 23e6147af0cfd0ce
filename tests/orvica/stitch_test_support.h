#pragma once
// Helpers of the stitcher tests: the camera's rig for a frame size, PSNR over
// a mask, and the frames made once per build tree by orvica_stitch_frames.

#include "camera/Rig.h"
#include "tools/RecordingFixtures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace orvica_test {

// The three-lens rig the fixture generator draws its frames with.
inline tarsin::Rig cameraRig(int width, int height)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(width, height);
    rig.count = static_cast<int32_t>(rig.cameras.size());
    return rig;
}

// PSNR in dB of two 8-bit images over the non-zero pixels of mask (all
// pixels without one); infinity for identical pixels.
inline double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat())
{
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    cv::Mat diff = fa - fb;
    diff = diff.mul(diff);
    const cv::Scalar sums = mask.empty() ? cv::sum(diff) : cv::sum(diff.setTo(0, mask == 0));
    const double count = (mask.empty() ? a.total() : cv::countNonZero(mask)) * a.channels();
    const double mse = (sums[0] + sums[1] + sums[2] + sums[3]) / count;
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

inline std::string stitchFramesDir()
{
    return std::string(ORVICA_BINARY_DIR) + "/tests/orvica/stitch_frames";
}

inline cv::Mat readStitchFrame(const std::string& name)
{
    return cv::imread(stitchFramesDir() + "/" + name, cv::IMREAD_COLOR);
}

// Width and height of the fixture's frame, scene and output.
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 960;

}  // namespace orvica_test
