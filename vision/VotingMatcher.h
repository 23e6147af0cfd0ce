#pragma once
// VotingMatcher: several OpenCV feature detectors over one image pair, each
// identified by a kind bit. This part holds the detectors and their parallel
// key-point detection.
//
// Kind bits and detectors (created in the order BRISK, SURF, SIFT, ORB, AKAZE):
//   1 SURF   not in Debian's OpenCV (no xfeatures2d): creates none, says so
//   2 SIFT   cv::SIFT, no feature limit, 3 layers, contrast 0.04, edge 10, sigma 1.6
//   4 BRISK  threshold 30, 3 octaves, pattern scale 1
//   8 ORB    500 features, scale 1.2, 8 levels, edge 31, Harris score, FAST 20
//  16 FREAK  a descriptor only: creates none
//  32 AKAZE  MLDB, full size, 3 channels, threshold 0.001, 4 octaves, 4 sublevels, PM_G2

#include <opencv2/features2d.hpp>

#include <vector>

namespace tarsin {

class VotingMatcher {
public:
    enum Kind { SURF = 1, SIFT = 2, BRISK = 4, ORB = 8, FREAK = 16, AKAZE = 32 };

    // Stores both masks and appends one detector per set bit that has one;
    // a second call adds to the detectors of the first.
    void setDetectors(int kinds, int detectKinds);

    // Appends the key points of every detecting detector, each run on the whole
    // image without a mask; the detectors run in parallel. A detector detects
    // when the detection kinds name no enabled kind, or when they name its own.
    // Groups of key points follow the detectors' order.
    void detectKeypoints(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) const;

    const std::vector<int>& detectorCodes() const { return m_detectorCodes; }
    const std::vector<cv::Ptr<cv::Feature2D>>& detectors() const { return m_detectors; }

private:
    int m_kinds = 0;
    int m_detectKinds = 0;
    std::vector<int> m_detectorCodes;
    std::vector<cv::Ptr<cv::Feature2D>> m_detectors;
};

}  // namespace tarsin
