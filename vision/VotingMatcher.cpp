#include "vision/VotingMatcher.h"

#include <glog/logging.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace tarsin {

namespace {

cv::Ptr<cv::Feature2D> createDetector(int kind)
{
    switch (kind) {
    case VotingMatcher::BRISK: return cv::BRISK::create(30, 3, 1.0f);
    case VotingMatcher::SIFT: return cv::SIFT::create(0, 3, 0.04, 10.0, 1.6);
    case VotingMatcher::ORB: return cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    case VotingMatcher::AKAZE:
        return cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.001f, 4, 4, cv::KAZE::DIFF_PM_G2);
    case VotingMatcher::SURF:
        LOG(WARNING) << "[VotingMatcher] SURF is not available in this OpenCV build";
        return nullptr;
    default: return nullptr;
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

void VotingMatcher::detectKeypoints(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) const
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

namespace tarsin {

void VotingMatcher::matchImages(const cv::Mat& image1, const cv::Mat& image2, std::vector<cv::KeyPoint>& keypoints1,
                                std::vector<cv::KeyPoint>& keypoints2, std::vector<cv::DMatch>& matches)
{
    cv::bilateralFilter(image1, m_filtered1, 5, 10.0, 35.0, cv::BORDER_REFLECT_101);
    cv::bilateralFilter(image2, m_filtered2, 5, 10.0, 35.0, cv::BORDER_REFLECT_101);
    detectKeypoints(m_filtered1, keypoints1);
    detectKeypoints(m_filtered2, keypoints2);
    std::vector<cv::Mat> descriptors1, descriptors2;
    computeDescriptors(m_filtered1, keypoints1, descriptors1);
    computeDescriptors(m_filtered2, keypoints2, descriptors2);
    std::vector<std::vector<cv::DMatch>> matchLists;
    matchPerDetector(descriptors1, descriptors2, matchLists);
    std::vector<cv::DMatch> voted;
    voteMatches(matchLists, static_cast<int>(keypoints2.size()), voted);
    matches = std::move(voted);
}

namespace {

// OpenCV's describers read fields that only their own detector fills, and
// index their pyramids with them unchecked: ORB the pyramid level in octave,
// SIFT a packed octave and layer, AKAZE the evolution level in class_id.
// Another detector's values there crash them (heap corruption). The describer
// gets a copy in which such foreign values are replaced by the first level.
std::vector<cv::KeyPoint> describableCopy(int kind, const std::vector<cv::KeyPoint>& keypoints)
{
    std::vector<cv::KeyPoint> copy = keypoints;
    for (cv::KeyPoint& k : copy) {
        if (kind == VotingMatcher::ORB && (k.octave < 0 || k.octave >= 8))
            k.octave = 0;
        const int siftLayer = (k.octave >> 8) & 255;
        if (kind == VotingMatcher::SIFT && (siftLayer < 1 || siftLayer > 3))
            k.octave = 0;
        // 4 octaves x 4 sublevels.
        if (kind == VotingMatcher::AKAZE && (k.class_id < 0 || k.class_id >= 16))
            k.class_id = 0;
    }
    return copy;
}

// The key points of shared that the describer kept, in order: OpenCV's
// describers only remove key points and keep the order of the rest.
void keepDescribed(std::vector<cv::KeyPoint>& shared, const std::vector<cv::KeyPoint>& described)
{
    std::vector<cv::KeyPoint> kept;
    kept.reserve(described.size());
    size_t next = 0;
    for (const cv::KeyPoint& d : described) {
        while (next < shared.size() && shared[next].pt != d.pt)
            ++next;
        if (next == shared.size())
            break;
        kept.push_back(shared[next++]);
    }
    shared = std::move(kept);
}

}  // namespace

void VotingMatcher::computeDescriptors(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                       std::vector<cv::Mat>& descriptors) const
{
    descriptors.assign(m_detectors.size(), cv::Mat());
    // Votes compare row indices across detectors, so every matrix must
    // describe the same list: when a describer drops key points it cannot
    // describe, every detector describes the shortened list again. Each pass
    // can only shorten the list, so this ends; usually the second pass drops
    // nothing.
    bool dropped = true;
    while (dropped && !keypoints.empty()) {
        dropped = false;
        for (size_t i = 0; i < m_detectors.size(); ++i) {
            std::vector<cv::KeyPoint> described = describableCopy(m_detectorCodes[i], keypoints);
            m_detectors[i]->compute(image, described, descriptors[i]);
            if (described.size() != keypoints.size()) {
                keepDescribed(keypoints, described);
                dropped = true;
            }
        }
    }
}

void VotingMatcher::matchPerDetector(const std::vector<cv::Mat>& descriptors1, const std::vector<cv::Mat>& descriptors2,
                                     std::vector<std::vector<cv::DMatch>>& matchLists) const
{
    matchLists.assign(m_detectors.size(), {});
    const size_t count = std::min({m_detectors.size(), descriptors1.size(), descriptors2.size()});
    for (size_t i = 0; i < count; ++i) {
        if (descriptors1[i].empty() || descriptors2[i].empty())
            break;
        cv::BFMatcher matcher(cv::NORM_L2, false);
        matcher.match(descriptors1[i], descriptors2[i], matchLists[i]);
    }
}

void VotingMatcher::voteMatches(const std::vector<std::vector<cv::DMatch>>& matchLists, int trainCount,
                                std::vector<cv::DMatch>& matches) const
{
    matches.clear();
    if (trainCount <= 0)
        return;
    // 64-bit keys: query x trainCount overflows an int beyond some 46,000
    // key points per image.
    const int64_t n = trainCount;
    std::map<int64_t, int> votes;
    for (const std::vector<cv::DMatch>& list : matchLists)
        for (const cv::DMatch& m : list)
            ++votes[n * m.queryIdx + m.trainIdx];
    const int needed = static_cast<int>(matchLists.size());
    for (const auto& [key, count] : votes)
        if (count >= needed)
            matches.emplace_back(static_cast<int>(key / n), static_cast<int>(key % n), -1, 0.0f);
}

void VotingMatcher::coherenceReport(const std::map<int, int>& votes, std::map<int, int>& bits) const
{
    const int c = static_cast<int>(m_detectorCodes.size());
    std::vector<int> histogram(c, 0);
    cv::Mat agreement = cv::Mat::zeros(c, c, CV_32F);
    int k = 0;
    for (const auto& [key, count] : votes) {
        if (count >= 1 && count <= c)
            ++histogram[count - 1];
        if (count < c - 1)
            continue;
        const std::vector<int> kinds = decodeDetectorMask(bits[key]);
        for (int x : kinds)
            for (int y : kinds) {
                const int i = detectorIndex(x);
                const int j = detectorIndex(y);
                if (i >= 0 && j >= 0)
                    agreement.at<float>(i, j) += 1.0f;
            }
        ++k;
    }
    agreement /= (k == 0 ? 1 : k);
    std::string detectors = "coherent for: ";
    for (int code : m_detectorCodes) {
        int bit = 0;
        while ((1 << bit) != code)
            ++bit;
        detectors += " " + m_detectorNames[bit];
    }
    LOG(INFO) << detectors;
    LOG(INFO) << agreement;
    for (int i = 1; i <= c; ++i)
        LOG(INFO) << "vote " << i << " : " << histogram[i - 1] << " pairs";
}

std::vector<int> VotingMatcher::decodeDetectorMask(int kinds)
{
    std::vector<int> out;
    for (int kind : {BRISK, SURF, SIFT, ORB, AKAZE, FREAK})
        if (kinds & kind)
            out.push_back(kind);
    return out;
}

int VotingMatcher::detectorIndex(int kind) const
{
    for (size_t i = 0; i < m_detectorCodes.size(); ++i)
        if (m_detectorCodes[i] == kind)
            return static_cast<int>(i);
    return -1;
}

}  // namespace tarsin
