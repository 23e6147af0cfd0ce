#include "stereo/Matchweave.h"

#include "orvica/optical_flow_utils.h"

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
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

// One "key value" setting of the model file. Every refusal names the file
// and the key.
class ModelValues {
public:
    ModelValues(std::string path, std::map<std::string, std::string> values)
        : m_path(std::move(path)), m_values(std::move(values))
    {
        static const char* const known[] = {"name",
                                            "preset",
                                            "finest_scale",
                                            "patch_size",
                                            "patch_stride",
                                            "gradient_iterations",
                                            "variational_iterations",
                                            "mean_normalization",
                                            "spatial_propagation"};
        for (const auto& [key, value] : m_values) {
            if (std::find(std::begin(known), std::end(known), key) == std::end(known))
                refuse(key, "is not a setting of the model");
        }
    }

    [[noreturn]] void refuse(const std::string& key, const std::string& why) const
    {
        throw std::runtime_error(m_path + ": " + key + " " + why);
    }

    const std::string* text(const std::string& key) const
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : &it->second;
    }

    // An integer in [lo, hi]; `fallback` when the key is absent.
    int integer(const std::string& key, int fallback, int lo, int hi) const
    {
        const std::string* value = text(key);
        if (!value)
            return fallback;
        int v = 0;
        const char* end = value->data() + value->size();
        const std::from_chars_result r = std::from_chars(value->data(), end, v);
        if (r.ec != std::errc() || r.ptr != end)
            refuse(key, "\"" + *value + "\" is not an integer");
        if (v < lo || v > hi)
            refuse(key, std::to_string(v) + " is not in " + std::to_string(lo) + ".." + std::to_string(hi));
        return v;
    }

private:
    std::string m_path;
    std::map<std::string, std::string> m_values;
};

// Deepest pyramid level DIS builds for an input (its own formula, as of
// OpenCV 4.6): limited by a quarter of the larger side and by the patch
// fitting the smaller side. `bySize` is the first limit alone, which older
// releases used by itself.
int disCoarsestScale(cv::Size input, int patchSize, int* bySize)
{
    *bySize = static_cast<int>(std::log(std::max(input.width, input.height) / (4.0 * patchSize)) / std::log(2.0) + 0.5);
    const int byPatch = static_cast<int>(std::log(std::min(input.width, input.height) / patchSize) / std::log(2.0));
    return std::min(*bySize, byPatch);
}

}  // namespace

template <typename T>
Matchweave<T>::Matchweave(const MatchweaveSetting& setting) : m_setting(setting)
{
    const ModelValues values(setting.definitionFile, readModel(setting.definitionFile));
    if (!setting.weightsFile.empty()) {
        if (!isAbsolute(setting.weightsFile) || !std::ifstream(setting.weightsFile))
            throw std::runtime_error("weights file missing: " + setting.weightsFile);
    }
    const std::string* name = values.text("name");
    if (!name || name->empty())
        values.refuse("name", "is missing");
    m_name = *name;

    int preset = cv::DISOpticalFlow::PRESET_MEDIUM;
    if (const std::string* p = values.text("preset")) {
        if (*p == "ultrafast")
            preset = cv::DISOpticalFlow::PRESET_ULTRAFAST;
        else if (*p == "fast")
            preset = cv::DISOpticalFlow::PRESET_FAST;
        else if (*p != "medium")
            values.refuse("preset", "\"" + *p + "\" is not ultrafast, fast or medium");
    }
    // What DIS can run with. Its patches are searched in the second image
    // padded by 16 pixels: a patch must fit that border (1..16). The stride
    // divides the image into patch positions and must stay below the patch
    // size, or the sparse grid outgrows its buffers. Levels count from the
    // input (0) down to the coarsest one the input allows (a finer level
    // below it makes DIS pick its own patch size and levels, a negative one
    // crashes it); DIS keeps 10 levels.
    // Iteration counts are bounded well beyond the presets (12..25 and 0..5)
    // so that a typing slip cannot stall the depth road.
    const cv::Size input(setting.inputWidth, setting.inputHeight);
    if (input.width <= 0 || input.height <= 0 || input.width > 16384 || input.height > 16384)
        throw std::runtime_error(setting.definitionFile + ": input size " + std::to_string(input.width) + " x " +
                                 std::to_string(input.height) + " is not in 1..16384");
    m_flow = cv::DISOpticalFlow::create(preset);
    const int patchSize = values.integer("patch_size", m_flow->getPatchSize(), 2, 16);
    if (patchSize > std::min(input.width, input.height))
        values.refuse("patch_size", std::to_string(patchSize) + " is larger than the input " +
                                        std::to_string(input.width) + " x " + std::to_string(input.height));
    const int patchStride = values.integer("patch_stride", m_flow->getPatchStride(), 1, patchSize - 1);
    int bySize = 0;
    const int coarsest = disCoarsestScale(input, patchSize, &bySize);
    if (bySize > 9 || coarsest < 0)
        throw std::runtime_error(setting.definitionFile + ": input size " + std::to_string(input.width) + " x " +
                                 std::to_string(input.height) + " needs pyramid levels DIS does not keep");
    const int finestScale = values.integer("finest_scale", std::min(m_flow->getFinestScale(), coarsest), 0, coarsest);
    m_flow->setPatchSize(patchSize);
    m_flow->setPatchStride(patchStride);
    m_flow->setFinestScale(finestScale);
    m_flow->setGradientDescentIterations(
        values.integer("gradient_iterations", m_flow->getGradientDescentIterations(), 0, 1000));
    m_flow->setVariationalRefinementIterations(
        values.integer("variational_iterations", m_flow->getVariationalRefinementIterations(), 0, 100));
    m_flow->setUseMeanNormalization(values.integer("mean_normalization", 1, 0, 1) != 0);
    m_flow->setUseSpatialPropagation(values.integer("spatial_propagation", 1, 0, 1) != 0);
    m_loaded = true;
}

template <typename T>
cv::Mat Matchweave<T>::toInput(const cv::Mat& image) const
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
void Matchweave<T>::calcCorrespondence_bidirectional(const cv::Mat& first, const cv::Mat& second, cv::Mat& result1,
                                                     cv::Mat& result2, int n)
{
    calcCorrespondence(first, second, result1, n);
    calcCorrespondence(second, first, result2, n);
}

template <typename T>
void Matchweave<T>::memoryUsed()
{
    LOG(INFO) << "[matchweave] " << m_name << ": " << m_bytes << " bytes";
}

template class Matchweave<float>;
