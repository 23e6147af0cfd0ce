#include "stereo/Matchweave.h"

#include "orvica/optical_flow_utils.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::map<std::string, std::string> readModel(const std::string& path)
{
    if (!isAbsolute(path))
        throw std::runtime_error("model path is not absolute: " + path);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read model file: " + path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key))
            continue;
        std::getline(words >> std::ws, value);
        values[key] = value;
    }
    return values;
}

int intValue(const std::map<std::string, std::string>& values, const std::string& key, int fallback)
{
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    size_t used = 0;
    const int v = std::stoi(it->second, &used);
    if (used != it->second.size())
        throw std::runtime_error("not an integer: " + key);
    return v;
}

} // namespace

template <typename T> Matchweave<T>::Matchweave(const MatchweaveSetting& setting) : m_setting(setting)
{
    const auto values = readModel(setting.definitionFile);
    if (!setting.weightsFile.empty()) {
        if (!isAbsolute(setting.weightsFile) || !std::ifstream(setting.weightsFile))
            throw std::runtime_error("weights file missing: " + setting.weightsFile);
    }
    auto name = values.find("name");
    if (name == values.end() || name->second.empty())
        throw std::runtime_error("model has no name");
    m_name = name->second;

    int preset = cv::DISOpticalFlow::PRESET_MEDIUM;
    auto p = values.find("preset");
    if (p != values.end()) {
        if (p->second == "ultrafast")
            preset = cv::DISOpticalFlow::PRESET_ULTRAFAST;
        else if (p->second == "fast")
            preset = cv::DISOpticalFlow::PRESET_FAST;
        else if (p->second != "medium")
            throw std::runtime_error("unknown preset: " + p->second);
    }
    m_flow = cv::DISOpticalFlow::create(preset);
    m_flow->setFinestScale(intValue(values, "finest_scale", m_flow->getFinestScale()));
    m_flow->setPatchSize(intValue(values, "patch_size", m_flow->getPatchSize()));
    m_flow->setPatchStride(intValue(values, "patch_stride", m_flow->getPatchStride()));
    m_flow->setGradientDescentIterations(
        intValue(values, "gradient_iterations", m_flow->getGradientDescentIterations()));
    m_flow->setVariationalRefinementIterations(
        intValue(values, "variational_iterations", m_flow->getVariationalRefinementIterations()));
    m_flow->setUseMeanNormalization(intValue(values, "mean_normalization", 1) != 0);
    m_flow->setUseSpatialPropagation(intValue(values, "spatial_propagation", 1) != 0);
    m_loaded = true;
}

template <typename T> cv::Mat Matchweave<T>::toInput(const cv::Mat& image) const
{
    cv::Mat g;
    if (image.channels() == 3)
        cv::cvtColor(image, g, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4)
        cv::cvtColor(image, g, cv::COLOR_BGRA2GRAY);
    else
        g = image;
    if (g.depth() != CV_8U)
        g.convertTo(g, CV_8U);
    if (m_setting.inputWidth > 0 && m_setting.inputHeight > 0 &&
        g.size() != cv::Size(m_setting.inputWidth, m_setting.inputHeight))
        cv::resize(g, g, cv::Size(m_setting.inputWidth, m_setting.inputHeight), 0, 0, cv::INTER_AREA);
    return g;
}

template <typename T>
void Matchweave<T>::calcCorrespondence(const cv::Mat& first, const cv::Mat& second, cv::Mat& result, int)
{
    const cv::Mat a = toInput(first), b = toInput(second);
    m_bytes = a.total() * a.elemSize() + b.total() * b.elemSize() + a.total() * 2 * sizeof(float);
    cv::Mat flow;
    m_flow->calc(a, b, flow);
    if (flow.size() != first.size()) {
        // One horizontal factor for both components, as resizeFlow does; the
        // inputs are square views in the depth road.
        tarsin::resizeFlow(flow, first.size(), flow);
    }
    result = flow;
}

template <typename T>
void Matchweave<T>::calcCorrespondence_bidirectional(const cv::Mat& first, const cv::Mat& second,
                                                     cv::Mat& result1, cv::Mat& result2, int n)
{
    calcCorrespondence(second, first, result1, n);
    calcCorrespondence(first, second, result2, n);
}

template <typename T> void Matchweave<T>::memoryUsed()
{
    std::printf("[matchweave] %s: %zu bytes\n", m_name.c_str(), m_bytes);
    std::fflush(stdout);
}

template class Matchweave<float>;
