#pragma once
// USB hot-plug: the plugs and unplugs of USB devices as udev reports them,
// and those of the simulated devices, behind one descriptor that turns
// readable while events wait (for a QSocketNotifier on the GUI thread).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace tarsin::platform {

struct DeviceEvent {
    std::string name;  // sysfs path, or the simulated device's unique name
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool added = false;  // false: removed
};

class DeviceMonitor {
public:
    // One monitor at a time: it takes over the simulated devices' listener.
    DeviceMonitor();
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Readable while events wait; -1 when nothing can be watched.
    int fd() const { return m_epoll; }
    // The waiting events, oldest first; never blocks.
    std::vector<DeviceEvent> takeEvents();

private:
    int m_epoll = -1;
    int m_pipe[2] = {-1, -1};  // simulated events wake the descriptor through it
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::mutex m_mutex;  // guards m_simulated: plugs come from any thread
    std::vector<DeviceEvent> m_simulated;
};

}  // namespace tarsin::platform
