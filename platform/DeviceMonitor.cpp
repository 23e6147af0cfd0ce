/*
 * Merges udev USB plug events and simulated-device events into one epoll descriptor and one event
 * list. The constructor builds the epoll set, a netlink monitor filtered to whole USB devices and
 * a wake-up pipe. It also installs the simulated listener, which queues events under the mutex and
 * writes a byte to the pipe. takeEvents drains the udev monitor first, then the pipe and the
 * queued simulated events.
 */
#include "platform/DeviceMonitor.h"

#include "platform/SimulatedCamera.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tarsin::platform {

namespace {

void watch(int epoll, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // Registration failures are ignored; that descriptor then never wakes the epoll set.
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

// udev's PRODUCT property of a USB device: "vendor/product/release", hex
// without leading zeros ("fff0/360/100"). It is there on removal too, when
// the sysfs attributes are already gone.
bool parseProduct(const char* product, uint16_t& vendorId, uint16_t& productId)
{
    unsigned vendor = 0, model = 0;
    // sscanf counts two conversions even without the trailing release, so "fff0/360" also parses,
    // to vendor 0xfff0 and product 0x360.
    if (!product || std::sscanf(product, "%x/%x/", &vendor, &model) != 2 || vendor > 0xffff || model > 0xffff)
        return false;
    vendorId = static_cast<uint16_t>(vendor);
    productId = static_cast<uint16_t>(model);
    return true;
}

}  // namespace

DeviceMonitor::DeviceMonitor()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    // Without an epoll set nothing else is created: fd() is -1 and takeEvents returns nothing.
    if (m_epoll < 0)
        return;
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The usb_device type gives one event per device rather than one per interface.
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0) {
        watch(m_epoll, udev_monitor_get_fd(m_monitor));
    } else if (m_monitor) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        watch(m_epoll, m_pipe[0]);
        sim::setDeviceListener([this](const VideoInputDevice& device, bool added) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_simulated.push_back({device.uniqueName, device.vendorId, device.productId, added});
            }
            const char wake = 1;
            // On a full non-blocking pipe the write fails instead of blocking the plugging thread,
            // and the descriptor is readable then anyway.
            [[maybe_unused]] const ssize_t written = write(m_pipe[1], &wake, 1);
        });
    }
}

DeviceMonitor::~DeviceMonitor()
{
    if (m_pipe[0] >= 0) {
        // The listener is removed before the pipe closes, so no late plug writes to a closed
        // descriptor.
        sim::setDeviceListener(nullptr);
        close(m_pipe[0]);
        close(m_pipe[1]);
    }
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    if (m_epoll >= 0)
        close(m_epoll);
}

std::vector<DeviceEvent> DeviceMonitor::takeEvents()
{
    std::vector<DeviceEvent> events;
    if (m_monitor) {
        // The monitor's socket does not block: null once it is drained.
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            const char* action = udev_device_get_action(device);
            DeviceEvent event;
            // Only add and remove count. Other actions, such as bind or change, and devices
            // without a parsable PRODUCT are dropped, but are still unreferenced below.
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0) &&
                parseProduct(udev_device_get_property_value(device, "PRODUCT"), event.vendorId, event.productId)) {
                event.added = std::strcmp(action, "add") == 0;
                event.name = udev_device_get_syspath(device);
                events.push_back(event);
            }
            udev_device_unref(device);
        }
    }
    if (m_pipe[0] >= 0) {
        char drain[64];
        // The pipe is emptied before the queue is taken, and the listener queues before it writes.
        // Any event queued after the drain therefore leaves a wake byte behind and is never
        // missed; at worst the next call finds nothing.
        while (read(m_pipe[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        events.insert(events.end(), m_simulated.begin(), m_simulated.end());
        m_simulated.clear();
    }
    return events;
}

}  // namespace tarsin::platform
