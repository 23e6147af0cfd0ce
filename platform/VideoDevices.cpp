/*
 * Lists video capture devices, simulated ones first and then V4L2 nodes found by a udev scan of
 * the video4linux subsystem. Each node is opened briefly and queried; only nodes whose own
 * capabilities include video capture are kept, named from the driver's card and bus-info fields.
 * Nodes under a USB device also get its vendor and product IDs and sysfs path, and the V4L2 list
 * is sorted by the number ending the node path.
 */
#include "platform/VideoDevices.h"

#include "platform/SimulatedDevices.h"

#include <libudev.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarsin::platform {
namespace {

std::string fixedText(const uint8_t* text, size_t size)
{
    const char* chars = reinterpret_cast<const char*>(text);
    // A full driver field has no terminating NUL, so strnlen stops at the field's size: a 32-byte
    // card name with no NUL gives all 32 characters.
    return std::string(chars, strnlen(chars, size));
}

uint16_t hexAttribute(udev_device* device, const char* name)
{
    const char* value = udev_device_get_sysattr_value(device, name);
    // sysfs holds the IDs as hex text; a missing attribute gives 0.
    return value ? uint16_t(std::strtoul(value, nullptr, 16)) : 0;
}

// Number at the end of "/dev/videoN", for ordering.
long nodeNumber(const std::string& node)
{
    // "/dev/video12" gives 12; a path with no trailing digits gives -1, which sorts first.
    const size_t digits = node.find_last_not_of("0123456789");
    return digits + 1 < node.size() ? std::strtol(node.c_str() + digits + 1, nullptr, 10) : -1;
}

bool describeNode(const char* node, VideoInputDevice& device)
{
    const int fd = ::open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability caps{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!ok)
        return false;
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
    // covers the whole device and would let a metadata node pass.
    const uint32_t deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE))
        return false;
    device.node = node;
    device.friendlyName = fixedText(caps.card, sizeof caps.card);
    device.uniqueName = fixedText(caps.bus_info, sizeof caps.bus_info);
    return true;
}

std::vector<VideoInputDevice> listV4l2Inputs()
{
    std::vector<VideoInputDevice> devices;
    udev* context = udev_new();
    if (!context)
        return devices;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(enumerate, "video4linux");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        udev_device* node = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!node)
            continue;
        VideoInputDevice device;
        const char* devnode = udev_device_get_devnode(node);
        if (devnode && describeNode(devnode, device)) {
            // The parent is owned by its child: not unreferenced here.
            udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
            if (usb) {
                device.vendorId = hexAttribute(usb, "idVendor");
                device.productId = hexAttribute(usb, "idProduct");
                device.usbSysPath = udev_device_get_syspath(usb);
            }
            devices.push_back(device);
        }
        udev_device_unref(node);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    // stable_sort keeps udev's order among nodes with equal numbers.
    std::stable_sort(devices.begin(), devices.end(), [](const VideoInputDevice& a, const VideoInputDevice& b) {
        return nodeNumber(a.node) < nodeNumber(b.node);
    });
    return devices;
}

}  // namespace

std::vector<VideoInputDevice> listVideoInputs()
{
    std::vector<VideoInputDevice> devices = detail::simulatedVideoInputs();
    // Exclusive simulation leaves the real devices out.
    if (detail::simulationExclusive())
        return devices;
    for (auto& device : listV4l2Inputs())
        devices.push_back(std::move(device));
    return devices;
}

}  // namespace tarsin::platform
