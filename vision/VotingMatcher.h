#pragma once
// VotingMatcher: several OpenCV feature detectors over one image pair, each
// identified by a kind bit; a match survives only when every detector found it.
//
// Kind bits and detectors (created in the order BRISK, SURF, SIFT, ORB, AKAZE):
//   1 SURF   not in Debian's OpenCV (no xfeatures2d): creates none, says so
//   2 SIFT   cv::SIFT, no feature limit, 3 layers, contrast 0.04, edge 10, sigma 1.6
//   4 BRISK  threshold 30, 3 octaves, pattern scale 1
//   8 ORB    500 features, scale 1.2, 8 levels, edge 31, Harris score, FAST 20
//  16 FREAK  a descriptor only: creates none
//  32 AKAZE  MLDB, full size, 3 channels, threshold 0.001, 4 octaves, 4 sublevels, PM_G2

#include <opencv2/features2d.hpp>

#include <map>
#include <string>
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

    // The voting pipeline: both images through a bilateral pre-filter, key
    // points of every detecting detector appended to keypoints1 and
    // keypoints2, descriptors of every detector over those shared lists, L2
    // matches per detector, and the votes. matches is replaced by the pairs
    // (query, train) that every detector found, distance 0, image index -1.
    void matchImages(const cv::Mat& image1, const cv::Mat& image2, std::vector<cv::KeyPoint>& keypoints1,
                     std::vector<cv::KeyPoint>& keypoints2, std::vector<cv::DMatch>& matches);

    // One descriptor matrix per detector, all of them rows of the same final
    // key-point list: a detector that drops key points it cannot describe
    // makes every detector describe the shortened list again.
    void computeDescriptors(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                            std::vector<cv::Mat>& descriptors) const;
    // One match list per detector (best train match of every query
    // descriptor); the lists from the first detector without descriptors on
    // stay empty.
    void matchPerDetector(const std::vector<cv::Mat>& descriptors1, const std::vector<cv::Mat>& descriptors2,
                          std::vector<std::vector<cv::DMatch>>& matchLists) const;
    // The pairs found by every detector, by ascending query then train index.
    // trainCount: the number of second-image key points.
    void voteMatches(const std::vector<std::vector<cv::DMatch>>& matchLists, int trainCount,
                     std::vector<cv::DMatch>& matches) const;
    // Prints how often the detectors agree: votes and detector bits by pair key.
    void coherenceReport(const std::map<int, int>& votes, std::map<int, int>& bits) const;

    // The set bits of kinds in the order BRISK, SURF, SIFT, ORB, AKAZE, FREAK.
    static std::vector<int> decodeDetectorMask(int kinds);
    // Position of the kind in detectorCodes(), or -1.
    int detectorIndex(int kind) const;

    const std::vector<std::string>& detectorNames() const { return m_detectorNames; }
    const std::vector<int>& detectorCodes() const { return m_detectorCodes; }
    const std::vector<cv::Ptr<cv::Feature2D>>& detectors() const { return m_detectors; }
    const cv::Mat& filtered1() const { return m_filtered1; }
    const cv::Mat& filtered2() const { return m_filtered2; }

private:
    // Names of the kind bits 1, 2, 4, 8, 16, 32.
    std::vector<std::string> m_detectorNames{"SURF", "SIFT", "BRISK", "ORB", "FREAK", "AKAZE"};
    int m_kinds = 0;
    int m_detectKinds = 0;
    std::vector<int> m_detectorCodes;
    std::vector<cv::Ptr<cv::Feature2D>> m_detectors;
    cv::Mat m_filtered1;
    cv::Mat m_filtered2;
};

}  // namespace tarsin
