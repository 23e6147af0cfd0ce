/*
 * Wraps one Matchweave<float> model for the depth stage. init builds the model from a setting,
 * turns any exception into text in lastError, and returns whether a model reports itself loaded.
 * calc uses the model's name suffix to choose between both directions and one direction. The other
 * forwarding methods call net directly and need a model to have been created first.
 * correspondenceModelCandidates lists two fixed description-file locations under an absolute
 * program folder.
 */
#include "stereo/CorrespondenceNet.h"

#include <exception>

CorrespondenceNet::CorrespondenceNet(const std::string& definition, const std::string& weights, int width, int height,
                                     const std::string& device, bool flag)
    : inputWidth(width), inputHeight(height)
{
    init(definition, weights, width, height, device, flag);
}

bool CorrespondenceNet::init(const std::string& definition, const std::string& weights, int width, int height,
                             const std::string& device, bool flag)
{
    // The sizes are stored before the attempt, so they hold the last requested size even when
    // loading fails.
    inputWidth = width;
    inputHeight = height;
    // Cleared first so that an empty lastError after the call means success.
    lastError.clear();
    try {
        MatchweaveSetting setting{width, height, definition, weights, device, flag ? 1 : 0};
        cv::Ptr<Matchweave<float>> created = cv::makePtr<Matchweave<float>>(setting);
        // net is replaced only after construction returns; if the constructor throws, net keeps
        // the model it held before.
        net = created;
        if (!net || !net->loaded())
            lastError = definition + ": no model loaded";
        return lastError.empty();
    } catch (const std::exception& e) {
        lastError = e.what();
    } catch (...) {
        lastError = definition + ": unreadable";
    }
    return false;
}

bool CorrespondenceNet::loaded() const
{
    return net && net->loaded();
}

bool CorrespondenceNet::isBidirectionalName(const std::string& name)
{
    // For example, "upwc-bidir" matches, while "upwc-bidirx" and "bidir" (no dash) do not.
    const size_t dash = name.rfind('-');
    return dash != std::string::npos && name.compare(dash, std::string::npos, "-bidir") == 0;
}

void CorrespondenceNet::calc(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstResult, cv::Mat& secondResult,
                             bool& usedBidirectional)
{
    usedBidirectional = false;
    if (!loaded())
        return;
    if (isBidirectionalName(net->name())) {
        // The results are passed crossed: secondResult receives first -> second and firstResult
        // receives second -> first. The trailing 0 here and 10 below are ignored by Matchweave.
        net->calcCorrespondence_bidirectional(first, second, secondResult, firstResult, 0);
        usedBidirectional = true;
    } else {
        // Only firstResult is written; secondResult keeps its previous contents.
        net->calcCorrespondence(first, second, firstResult, 10);
    }
}

void CorrespondenceNet::calcBidirectional(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstResult,
                                          cv::Mat& secondResult)
{
    // Does not check loaded(), so net must be non-null.
    net->calcCorrespondence_bidirectional(first, second, firstResult, secondResult, 0);
}

void CorrespondenceNet::calcBidirectional10(const cv::Mat& first, const cv::Mat& second, cv::Mat& firstResult,
                                            cv::Mat& secondResult)
{
    net->calcCorrespondence_bidirectional(first, second, firstResult, secondResult, 10);
}

void CorrespondenceNet::memoryUsed()
{
    net->memoryUsed();
}

std::string CorrespondenceNet::name()
{
    return net->name();
}

std::vector<CorrespondenceModelPaths> correspondenceModelCandidates(const std::string& programDir)
{
    // An empty or relative folder gives no candidates, because Matchweave accepts only absolute
    // paths.
    if (programDir.empty() || programDir[0] != '/')
        return {};
    // models/ is listed first. The weights are empty because Matchweave treats an empty weights
    // path as absent.
    return {{programDir + "/models/upwc2.0_bidir_cpu.txt", ""}, {programDir + "/upwc2.0_bidir_cpu.txt", ""}};
}
