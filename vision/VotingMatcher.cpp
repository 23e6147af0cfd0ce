#include "vision/VotingMatcher.h"

#include <cstdio>

namespace tarsin {

namespace {

cv::Ptr<cv::Feature2D> createDetector(int kind)
{
    switch (kind) {
    case VotingMatcher::BRISK:
        return cv::BRISK::create(30, 3, 1.0f);
    case VotingMatcher::SIFT:
        return cv::SIFT::create(0, 3, 0.04, 10.0, 1.6);
    case VotingMatcher::ORB:
        return cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    case VotingMatcher::AKAZE:
        return cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.001f, 4, 4,
                                 cv::KAZE::DIFF_PM_G2);
    case VotingMatcher::SURF:
        std::printf("[VotingMatcher] SURF is not available in this OpenCV build\n");
        return nullptr;
    default:
        return nullptr;
    }
}

}  // namespace

void VotingMatcher::setDetectors(int kinds, int detectKinds)
{
    m_kinds = kinds;
    m_detectKinds = detectKinds;
    for (int kind : {BRISK, SURF, SIFT, ORB, AKAZE}) {
        if (!(kinds & kind))
            continue;
        if (cv::Ptr<cv::Feature2D> detector = createDetector(kind)) {
            m_detectors.push_back(detector);
            m_detectorCodes.push_back(kind);
        }
    }
}

void VotingMatcher::detectKeypoints(const cv::Mat& image,
                                    std::vector<cv::KeyPoint>& keypoints) const
{
    const int count = static_cast<int>(m_detectors.size());
    const bool everyDetector = (m_kinds & m_detectKinds) == 0;
    // One list per detector, joined afterwards: no lock inside the loop.
    std::vector<std::vector<cv::KeyPoint>> found(count);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i) {
        const cv::Ptr<cv::Feature2D> detector = m_detectors[i];
        if (!everyDetector && !(m_detectorCodes[i] & m_detectKinds))
            continue;
        detector->detect(image, found[i], cv::noArray());
    }
    for (const std::vector<cv::KeyPoint>& list : found)
        keypoints.insert(keypoints.end(), list.begin(), list.end());
}

}  // namespace tarsin
