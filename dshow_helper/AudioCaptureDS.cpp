/*
 * Binds one platform audio input at a time and feeds its captured blocks to the ring and to an
 * optional listener. Every device lookup enumerates the platform's inputs anew, so indexes and
 * names refer to the devices present at that moment. Only listDevices copies names into the member
 * tables. connectDevice turns a friendly name into a unique name through findFilter, and
 * connectUniqueName opens that input and swaps it in. run() then starts it, and releaseGraph stops
 * it and drops it.
 */
#include "dshow_helper/AudioCaptureDS.h"

#include "base/PerFrameLog.h"

#include <cctype>

namespace {

constexpr int32_t kFail = int32_t(0x80004005u);
constexpr size_t kMatchLength = 16;  // characters of a friendly name that findFilter compares

// Like a case-blind comparison of at most 16 characters of two C strings: the
// end of the shorter name takes part, so "Mic" does not match "Microphone".
bool sameStart(const std::string& a, const std::string& b)
{
    // Example: "Mic" against "Microphone" differs at index 3, where the shorter name gives 0 and
    // the other gives 'r'. Names that agree in all 16 characters, such as "USB Audio Device 1" and
    // "usb audio device 2", run out the loop and match.
    for (size_t i = 0; i < kMatchLength; ++i) {
        const int ca = i < a.size() ? std::tolower(static_cast<unsigned char>(a[i])) : 0;
        const int cb = i < b.size() ? std::tolower(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb)
            return false;
        // Both names ended at the same index, so they are equal in full.
        if (ca == 0)
            return true;
    }
    return true;
}

}  // namespace

CAudioCaptureDS::CAudioCaptureDS()
{
    buildGraph();
}

CAudioCaptureDS::~CAudioCaptureDS()
{
    releaseGraph();
}

int32_t CAudioCaptureDS::buildGraph()
{
    // Only the ring is reset; a capture that is already bound is left alone.
    m_callback.reset();
    return 0;
}

void CAudioCaptureDS::releaseGraph()
{
    // The capture is stopped while still owned, then released; m_running is cleared whether or not
    // it was running.
    if (m_running && m_capture) {
        m_capture->stop();
        m_running = false;
    }
    m_capture.reset();
    m_running = false;
    m_deviceCount = 0;
}

int CAudioCaptureDS::countDevices()
{
    return int(tarsin::platform::listAudioInputs().size());
}

bool CAudioCaptureDS::getDeviceName(int index, std::string& friendlyName, std::string& uniqueName)
{
    const auto inputs = tarsin::platform::listAudioInputs();
    if (index < 0 || size_t(index) >= inputs.size())
        return false;
    friendlyName = inputs[size_t(index)].friendlyName;
    uniqueName = inputs[size_t(index)].uniqueName;
    return true;
}

int32_t CAudioCaptureDS::listDevices(bool print)
{
    if (print)
        LOG(INFO) << tarsin::formatLogLine("listing audio devices:\n");
    m_deviceCount = 0;
    const auto inputs = tarsin::platform::listAudioInputs();
    for (const auto& input : inputs) {
        if (m_deviceCount >= maxDevices)
            break;
        if (print)
            LOG(INFO) << tarsin::formatLogLine("%d. %s\n", m_deviceCount, input.friendlyName.c_str());
        // Names longer than maxNameLength characters are cut. m_deviceCount counts only the inputs
        // stored, at most maxDevices.
        m_inputNames[size_t(m_deviceCount)] = input.friendlyName.substr(0, maxNameLength);
        ++m_deviceCount;
    }
    // Without inputs the output table is not touched.
    if (inputs.empty())
        return notFound;
    const auto outputs = tarsin::platform::listAudioOutputs();
    for (size_t i = 0; i < outputs.size() && i < size_t(maxDevices); ++i)
        m_outputNames[i] = outputs[i].substr(0, maxNameLength - 1);
    return outputs.empty() ? notFound : 1;  // 1: the enumeration came to its normal end
}

bool CAudioCaptureDS::findFilter(const std::string& friendlyName, std::string& uniqueName)
{
    for (const auto& input : tarsin::platform::listAudioInputs()) {
        if (sameStart(input.friendlyName, friendlyName)) {
            uniqueName = input.uniqueName;
            return true;
        }
    }
    return false;
}

int32_t CAudioCaptureDS::connectDevice(const std::string& friendlyName, int& channels, int& sampleRate)
{
    std::string uniqueName;
    if (!findFilter(friendlyName, uniqueName)) {
        LOG(WARNING) << tarsin::formatLogLine("ERR -- 0x%x (LINE%d)\n", unsigned(notFound), __LINE__);
        return notFound;
    }
    return connectUniqueName(uniqueName, channels, sampleRate);
}

int32_t CAudioCaptureDS::connectUniqueName(const std::string& uniqueName, int& channels, int& sampleRate)
{
    // The new device is opened before the old one is touched, so a failed open leaves the current
    // binding and running state as they were.
    auto capture = tarsin::platform::openAudioCapture(uniqueName);
    if (!capture) {
        LOG(WARNING) << tarsin::formatLogLine("ERR -- 0x%x (LINE%d)\n", unsigned(kFail), __LINE__);
        return kFail;
    }
    // On success the previous capture is stopped, then destroyed by the move. run() must be called
    // again to start the new one.
    if (m_running && m_capture)
        m_capture->stop();
    m_running = false;
    m_capture = std::move(capture);
    channels = m_capture->channels();
    sampleRate = m_capture->sampleRate();
    LOG(INFO) << tarsin::formatLogLine("[Audio][%d] Sample rate: %d\n", channels, sampleRate);
    return 0;
}

bool CAudioCaptureDS::openDevice(int index, int& channels, int& sampleRate)
{
    std::string friendlyName;
    std::string uniqueName;
    if (!getDeviceName(index, friendlyName, uniqueName))
        return false;
    LOG(INFO) << tarsin::formatLogLine(
        "///////////////////////////////////// open audio device /////////////////////////////////////\n");
    const int32_t result = connectDevice(friendlyName, channels, sampleRate);
    LOG(INFO) << tarsin::formatLogLine("  %s: sample rate %d\n", friendlyName.substr(0, 499).c_str(), sampleRate);
    // notFound and kFail both have the top bit set and so are negative; only 0 counts as success
    // here.
    return result >= 0;
}

bool CAudioCaptureDS::run()
{
    if (!m_capture)
        return false;
    if (m_running)
        return true;
    // The lambda runs on the capture's thread: each block goes to the ring first, then to the
    // listener if one is set.
    m_running = m_capture->start([this](double seconds, const uint8_t* data, size_t bytes) {
        m_callback.BufferCB(seconds, data, long(bytes));
        if (m_listener)
            m_listener(seconds, data, bytes);
    });
    return m_running;
}
