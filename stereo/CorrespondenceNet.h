#pragma once
// Owner of one correspondence network: loading a model, dense correspondence
// between two images (one or both directions), the network's name.

#include "stereo/Matchweave.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

class CorrespondenceNet {
public:
    CorrespondenceNet() = default;
    CorrespondenceNet(const std::string& definition, const std::string& weights, int width, int height,
                      const std::string& device, bool flag);

    // True when a model was loaded; every failure (exceptions included) is
    // false, with the reason in lastError (the file and the setting). A model
    // file whose values DIS cannot run with is refused like a malformed one.
    bool init(const std::string& definition, const std::string& weights, int width, int height,
              const std::string& device, bool flag);
    bool loaded() const;
    // A bidirectional model fills both results (usedBidirectional true),
    // crossed: the first result is the correspondence of `second` (second ->
    // first) and the second result that of `first` (first -> second); the
    // depth stage takes its left view's disparity from the second result.
    // Otherwise only the first, the flow of `first`, the second left as it
    // was. Without a loaded model nothing is computed and both results are
    // left as they were.
    void calc(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstResult, cv::Mat& secondResult,
              bool& usedBidirectional);
    void calcBidirectional(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstResult, cv::Mat& secondResult);
    void calcBidirectional10(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstResult, cv::Mat& secondResult);
    void memoryUsed();
    std::string name();

    // True when the text from the last '-' to the end is exactly "-bidir".
    static bool isBidirectionalName(const std::string& name);

    int64_t inputWidth = 0;
    int64_t inputHeight = 0;
    cv::Ptr<Matchweave<float>> net;
    std::string lastError;  // why the last init failed; empty after a success
};

// The model files, looked up only in the program's own folder: first
// <programDir>/models/, then <programDir> itself. Empty texts when none has
// the description file.
struct CorrespondenceModelPaths {
    std::string definition;
    std::string weights;
};
std::vector<CorrespondenceModelPaths> correspondenceModelCandidates(const std::string& programDir);
