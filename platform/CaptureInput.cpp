/*
 * Resolves live capture URLs to an FFmpeg input format and URL, looking first in a registry of
 * simulated devices and then among the V4L2 video nodes. The registry is a name-keyed map that the
 * test helpers and resolveCaptureUrl share under one mutex. The V4L2 nodes are enumerated and
 * queried afresh on each resolution.
 */
#include "platform/CaptureInput.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarsin::platform {
namespace {

struct SimulatedDevice {
    std::string mediaPath;
    std::string format;
};

// Function-local statics are built on first use, whatever the order of static initialisation.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, SimulatedDevice>& simulatedDevices()
{
    static std::map<std::string, SimulatedDevice> devices;
    return devices;
}

struct V4l2Node {
    std::string path;
    std::string friendlyName;
    std::string uniqueName;
};

// Video capture nodes in /dev in name order, so numbering is stable.
std::vector<V4l2Node> listV4l2Nodes()
{
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code overload reports an unreadable /dev instead of throwing, and the loop then
    // sees no entries.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0)
            paths.push_back(entry.path().string());
    }
    // The order is lexicographic, so /dev/video10 comes before /dev/video2.
    std::sort(paths.begin(), paths.end());

    std::vector<V4l2Node> nodes;
    for (const auto& path : paths) {
        // Non-blocking, so opening does not wait on a node in use; the descriptor is needed only
        // for the query and is closed straight after it.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
        ::close(fd);
        if (!ok)
            continue;
        // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node rather than the whole
        // device, so a camera's metadata node is not taken for a capture node.
        const uint32_t deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        // card and bus_info are fixed-size arrays that need not end in a NUL, hence the bounded
        // length.
        nodes.push_back({path,
                         std::string(reinterpret_cast<const char*>(caps.card),
                                     strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card)),
                         std::string(reinterpret_cast<const char*>(caps.bus_info),
                                     strnlen(reinterpret_cast<const char*>(caps.bus_info), sizeof caps.bus_info))});
    }
    return nodes;
}

}  // namespace

bool resolveCaptureUrl(const std::string& liveUrl, int deviceNumber, CaptureInput& input)
{
    static const std::string videoKey = "video=";
    static const std::string audioKey = ":audio=";
    if (liveUrl.rfind(videoKey, 0) != 0)
        return false;
    const std::string rest = liveUrl.substr(videoKey.size());
    // The audio part names a capture device of its own. libavformat cannot
    // read it in one input together with a V4L2 video device, so it is not
    // opened here: live mode takes the sound from the camera library's audio
    // capture (ALSA) of that device.
    const size_t audioAt = rest.find(audioKey);
    // For "video=Cam:audio=Mic", rest is "Cam:audio=Mic" and audioAt is 3, giving video "Cam" and
    // audio "Mic". Without ":audio=", find gives npos and the whole rest is the video name.
    const std::string videoName = rest.substr(0, audioAt);
    const std::string audioName = audioAt == std::string::npos ? std::string() : rest.substr(audioAt + audioKey.size());
    if (videoName.empty())
        return false;

    // From here on input is reset, so on a false return it holds only the two device names.
    input = CaptureInput();
    input.videoDevice = videoName;
    input.audioDevice = audioName;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        const auto found = simulatedDevices().find(videoName);
        // A simulated device matches by exact name only, and deviceNumber does not apply to it.
        if (found != simulatedDevices().end()) {
            input.format = found->second.format;
            input.url = found->second.mediaPath;
            return true;
        }
    }

    int wanted = std::max(deviceNumber, 0);
    for (const auto& node : listV4l2Nodes()) {
        if (node.friendlyName != videoName && node.uniqueName != videoName)
            continue;
        // Counts down the matching nodes: with deviceNumber 1 and two nodes named "Cam", the first
        // is skipped as wanted drops to 0, and the second is taken.
        if (wanted-- > 0)
            continue;
        input.format = "v4l2";
        input.url = node.path;
        return true;
    }
    return false;
}

void addSimulatedCaptureDevice(const std::string& name, const std::string& mediaPath, const std::string& format)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    // Registering a name again replaces its earlier path and format.
    simulatedDevices()[name] = {mediaPath, format};
}

void removeSimulatedCaptureDevice(const std::string& name)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    simulatedDevices().erase(name);
}

}  // namespace tarsin::platform
