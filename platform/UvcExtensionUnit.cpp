/*
 * Reaches a UVC camera's extension unit. openCameraControl passes simulated devices to the
 * simulated control. For a real device it opens the node and looks for the unit by walking the USB
 * descriptors in sysfs for an extension unit whose GUID matches the property set.
 * V4l2CameraControl sends each request as a UVCIOC_CTRL_QUERY ioctl to that unit, and answers
 * -ENOTSUP when no unit was found. CameraControl::get and set first ask the control's length, then
 * always transfer exactly that many bytes, padding or cutting the caller's buffer.
 */
#include "platform/UvcExtensionUnit.h"

#include "platform/SimulatedDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <linux/usb/video.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarsin::platform {
namespace {

constexpr uint8_t kCsInterface = 0x24;    // class-specific interface descriptor
constexpr uint8_t kExtensionUnit = 0x06;  // VC_EXTENSION_UNIT
constexpr size_t kGuidOffset = 4;         // bLength, bDescriptorType, bDescriptorSubtype, bUnitID
constexpr uint8_t kInterfaceDescriptor = 0x04;
constexpr uint8_t kVideoClass = 0x0e;
constexpr uint8_t kVideoControlSubclass = 0x01;

class V4l2CameraControl : public CameraControl {
public:
    V4l2CameraControl(int fd, int unit) : m_fd(fd), m_unit(unit) {}
    ~V4l2CameraControl() override { ::close(m_fd); }
    bool hasExtensionUnit() const override { return m_unit >= 0; }

protected:
    // GET_LEN answers two little-endian bytes, so {0x00, 0x04} gives 1024. If the query fails, the
    // zeroed bytes give a length of 0.
    int controlLength(uint8_t selector, uint16_t& length) override
    {
        uint8_t bytes[2] = {};
        const int result = query(selector, UVC_GET_LEN, bytes, sizeof bytes);
        length = uint16_t(bytes[0] | bytes[1] << 8);
        return result;
    }
    int readControl(uint8_t selector, uint8_t* data, uint16_t length) override
    {
        return query(selector, UVC_GET_CUR, data, length);
    }
    int writeControl(uint8_t selector, const uint8_t* data, uint16_t length) override
    {
        // The driver only reads from data for SET_CUR.
        return query(selector, UVC_SET_CUR, const_cast<uint8_t*>(data), length);
    }

private:
    // The ioctl is retried when a signal interrupts it; failures come back as negative errno and
    // success as 0.
    int query(uint8_t selector, uint8_t request, uint8_t* data, uint16_t length)
    {
        if (m_unit < 0)
            return -ENOTSUP;
        uvc_xu_control_query arg = xuQuery(uint8_t(m_unit), selector, request, length, data);
        int result;
        do
            result = ::ioctl(m_fd, UVCIOC_CTRL_QUERY, &arg);
        while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : 0;
    }

    int m_fd;
    int m_unit;
};

// A missing path or unreadable file gives an empty vector, so findExtensionUnit finds no unit.
std::vector<uint8_t> readDescriptors(const std::string& usbSysPath)
{
    if (usbSysPath.empty())
        return {};
    std::ifstream in(usbSysPath + "/descriptors", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int CameraControl::get(uint8_t selector, uint8_t* data, size_t length)
{
    if (!data && length)
        return -EINVAL;
    // The caller's buffer is zeroed first, so on failure, or when the control is shorter, the rest
    // reads as zero: a 12-byte control read into 16 bytes leaves the last 4 at zero.
    std::fill(data, data + length, uint8_t(0));
    uint16_t controlSize = 0;
    int result = controlLength(selector, controlSize);
    if (result < 0)
        return result;
    if (controlSize == 0)
        return -EIO;
    // The read asks for the control's full size, and only the first `length` bytes are copied out
    // when the caller wants fewer.
    std::vector<uint8_t> buffer(controlSize);
    result = readControl(selector, buffer.data(), controlSize);
    if (result < 0)
        return result;
    std::copy_n(buffer.begin(), std::min<size_t>(length, controlSize), data);
    return 0;
}

int CameraControl::set(uint8_t selector, const uint8_t* data, size_t length)
{
    if (!data && length)
        return -EINVAL;
    uint16_t controlSize = 0;
    const int result = controlLength(selector, controlSize);
    if (result < 0)
        return result;
    // Writing 3 bytes to a 4-byte control sends {a, b, c, 0}; writing 5 bytes to it fails.
    if (controlSize == 0 || length > controlSize)
        return -EINVAL;
    std::vector<uint8_t> buffer(controlSize, 0);
    std::copy_n(data, length, buffer.begin());
    return writeControl(selector, buffer.data(), controlSize);
}

// Gives the GUID in descriptor byte order, with data1, data2 and data3 little-endian and data4 as
// is: data1 0x11223344 becomes 44 33 22 11.
std::array<uint8_t, 16> guidBytes(const Guid& guid)
{
    std::array<uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(guid.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[size_t(4 + i)] = uint8_t(guid.data2 >> (8 * i));
        bytes[size_t(6 + i)] = uint8_t(guid.data3 >> (8 * i));
    }
    std::copy(std::begin(guid.data4), std::end(guid.data4), bytes.begin() + 8);
    return bytes;
}

int findExtensionUnit(const uint8_t* descriptors, size_t size, const Guid& propertySet)
{
    const std::array<uint8_t, 16> wanted = guidBytes(propertySet);
    // Bytes 5 and 6 of an interface descriptor hold its class and subclass; any interface that is
    // not video control clears the flag, so a matching unit counts only inside a video control
    // interface.
    bool inVideoControl = false;
    // Descriptors follow each other, each starting with its length; a length
    // of 0 or one that runs past the end stops the walk.
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = descriptors[at];
        // `at + 2 <= size` holds here, so `size - at` cannot underflow.
        if (length < 2 || length > size - at)
            break;
        const uint8_t type = descriptors[at + 1];
        if (type == kInterfaceDescriptor && length >= 7)
            inVideoControl = descriptors[at + 5] == kVideoClass && descriptors[at + 6] == kVideoControlSubclass;
        else if (inVideoControl && type == kCsInterface && length >= kGuidOffset + 16 &&
                 descriptors[at + 2] == kExtensionUnit &&
                 std::equal(wanted.begin(), wanted.end(), descriptors + at + kGuidOffset))
            return descriptors[at + 3];
        at += length;
    }
    // V4l2CameraControl takes this -1 as having no extension unit.
    return -1;
}

uvc_xu_control_query xuQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data)
{
    uvc_xu_control_query arg;
    std::memset(&arg, 0, sizeof arg);  // padding bytes too: the request is compared byte for byte in tests
    arg.unit = unit;
    arg.selector = selector;
    arg.query = query;
    arg.size = size;
    arg.data = data;
    return arg;
}

std::unique_ptr<CameraControl> openCameraControl(const VideoInputDevice& device, const Guid& propertySet)
{
    if (device.simulatedId >= 0)
        return detail::openSimulatedCameraControl(device.simulatedId);
    // The control takes ownership of the descriptor and closes it when destroyed.
    const int fd = ::open(device.node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Without a USB sysfs path the unit is -1: a control is still returned, but hasExtensionUnit
    // is false.
    const std::vector<uint8_t> descriptors = readDescriptors(device.usbSysPath);
    return std::make_unique<V4l2CameraControl>(fd,
                                               findExtensionUnit(descriptors.data(), descriptors.size(), propertySet));
}

}  // namespace tarsin::platform
