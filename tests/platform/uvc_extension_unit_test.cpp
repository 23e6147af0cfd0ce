// The camera's extension-unit layer: the UVCIOC_CTRL_QUERY request byte for byte,
// finding the unit by its GUID in USB descriptors, request lengths that follow
// the control's own length, and the simulated camera's plug and unplug.

#include <gtest/gtest.h>

#include "platform/SimulatedCamera.h"
#include "platform/UvcExtensionUnit.h"
#include "platform/XuControl.h"
#include "tests/platform/SimulatedDevicesTest.h"

#include <linux/usb/video.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

using namespace tarsin::platform;

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates descriptor pieces in the order given, so each case below can be assembled from the
// shared parts into one USB descriptor stream; an empty list gives an empty buffer.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// An extension unit descriptor (bLength 24 + 1 control byte + string index).
Bytes extensionUnit(uint8_t unitId, const Guid& guid)
{
    // The GUID goes in by guidBytes, the byte order the finder compares against, so a unit made
    // from any other conversion of the same GUID is not found.
    const auto g = guidBytes(guid);
    // bLength starts at zero and is set once the whole descriptor is built; 0x24 and 0x06 are the
    // class-specific interface type and the extension-unit subtype the finder looks for.
    Bytes d = {0, 0x24, 0x06, unitId};
    d.insert(d.end(), g.begin(), g.end());
    d.insert(d.end(), {8, 1, 2, 1, 0xff, 0});  // controls, one source, bControlSize, bmControls, iExtension
    // Four header bytes, sixteen GUID bytes and six trailing bytes give a bLength of 26.
    d[0] = uint8_t(d.size());
    return d;
}

// Interface class 0x0e is video; subclass 1 marks VideoControl and 2 VideoStreaming, which decides
// whether a following subtype 0x06 counts as an extension unit.
Bytes interfaceDescriptor(uint8_t number, uint8_t subclass)
{
    return {9, 0x04, number, 0, 0, 0x0e, subclass, 0, 0};
}

// Fixed device, configuration and VideoControl header descriptors that place the unit in a
// plausible stream; the finder has to step over them by their length bytes.
const Bytes kDevice = {18, 0x01, 0, 2, 0xef, 2, 1, 64, 0xf0, 0xff, 0x60, 0x03, 0, 1, 1, 2, 3, 1};
const Bytes kConfiguration = {9, 0x02, 0, 1, 2, 1, 0, 0x80, 250};
const Bytes kVcHeader = {13, 0x24, 0x01, 0x00, 0x01, 0x4d, 0, 0x80, 0x8d, 0x5b, 0, 1, 1};
// Every byte differs, so the order each GUID field ends up in shows plainly in guidBytes' output.
const Guid kOther = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

}  // namespace

TEST(UvcExtensionUnit, QueryMatchesTheKernelRequestLayout)
{
    // struct uvc_xu_control_query on x86_64: unit, selector, query, one pad byte,
    // size (16-bit little-endian), two pad bytes, data pointer.
    uint8_t buffer[4];
    // The size 1024 exceeds the four-byte buffer on purpose: only the struct's layout is checked
    // here and nothing is sent to a device.
    const uvc_xu_control_query query = xuQuery(3, 19, UVC_GET_CUR, 1024, buffer);
    ASSERT_EQ(sizeof query, 16u);
    EXPECT_EQ(offsetof(uvc_xu_control_query, unit), 0u);
    EXPECT_EQ(offsetof(uvc_xu_control_query, selector), 1u);
    EXPECT_EQ(offsetof(uvc_xu_control_query, query), 2u);
    EXPECT_EQ(offsetof(uvc_xu_control_query, size), 4u);
    EXPECT_EQ(offsetof(uvc_xu_control_query, data), 8u);

    uint8_t bytes[16];
    std::memcpy(bytes, &query, sizeof bytes);
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
    // 0x81 is UVC_GET_CUR and 1024 little-endian is 00 04; the pad bytes at offsets 3, 6 and 7 are
    // expected to be zero.
    Bytes expected = {3, 19, 0x81, 0, 0x00, 0x04, 0, 0};
    // The buffer's address follows in eight bytes, lowest first, as x86_64 stores a pointer.
    for (int i = 0; i < 8; ++i)
        expected.push_back(uint8_t(address >> (8 * i)));
    EXPECT_EQ(Bytes(bytes, bytes + 16), expected);

    // _IOWR('u', 0x21, 16 bytes): direction read|write, size 16, type 'u', number 0x21.
    EXPECT_EQ(UVCIOC_CTRL_QUERY, 0xc0107521ul);
    EXPECT_EQ(UVC_GET_LEN, 0x85);
    EXPECT_EQ(UVC_SET_CUR, 0x01);
}

TEST(UvcExtensionUnit, GuidBytesAreLittleEndianInTheirFirstThreeFields)
{
    const auto bytes = guidBytes(kOther);
    // The 4-, 2- and 2-byte fields are each reversed and the last eight bytes kept in order: data1
    // 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(UvcExtensionUnit, FindsTheUnitByItsPropertySet)
{
    // The unit loses its last three bytes, so its bLength reaches past the buffer's end and no
    // unit may be reported.
    Bytes truncated =
        join({kDevice, kConfiguration, interfaceDescriptor(0, 1), kVcHeader, extensionUnit(6, cameraXuPropertySet)});
    truncated.resize(truncated.size() - 3);
    // A four-byte descriptor whose bLength is 0 sits ahead of a valid unit; the walk stops there,
    // so the unit after it is not found.
    Bytes zeroLength = join({kDevice,
                             kConfiguration,
                             interfaceDescriptor(0, 1),
                             {0, 0x24, 0x06, 7},
                             extensionUnit(6, cameraXuPropertySet)});
    Guid swapped = cameraXuPropertySet;  // data1 stored big-endian by mistake
    swapped.data1 = __builtin_bswap32(swapped.data1);

    struct Case {
        const char* name;
        Bytes descriptors;
        int unit;
    };
    const Case cases[] = {
        {"second of two units",
         join({kDevice, kConfiguration, interfaceDescriptor(0, 1), kVcHeader, extensionUnit(4, kOther),
               extensionUnit(6, cameraXuPropertySet)}),
         6},
        {"only another unit",
         join({kDevice, kConfiguration, interfaceDescriptor(0, 1), kVcHeader, extensionUnit(4, kOther)}), -1},
        {"GUID bytes in text order",
         join({kDevice, kConfiguration, interfaceDescriptor(0, 1), kVcHeader, extensionUnit(5, swapped)}), -1},
        // Subtype 0x06 in a VideoStreaming interface is a format, not a unit.
        {"outside the VideoControl interface",
         join({kDevice, kConfiguration, interfaceDescriptor(1, 2), extensionUnit(6, cameraXuPropertySet)}), -1},
        {"last descriptor cut short", truncated, -1},
        {"zero-length descriptor stops the walk", zeroLength, -1},
        {"empty", {}, -1},
    };
    // Each case gives the expected unit ID, or -1 when no matching unit should be found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findExtensionUnit(c.descriptors.data(), c.descriptors.size(), cameraXuPropertySet), c.unit);
    }
}

// The listener is cleared before the base teardown, so a lambda capturing a finished test's locals
// is never called by a later plug or unplug.
class SimulatedCameraTest : public sim::SimulatedDevicesTest {
protected:
    void TearDown() override
    {
        sim::setDeviceListener(nullptr);
        SimulatedDevicesTest::TearDown();
    }
};

TEST_F(SimulatedCameraTest, RequestsFollowTheControlLength)
{
    sim::CameraConfig config;
    config.serial = std::string(20, 'S');  // the serial control is 256 bytes long
    const auto camera = sim::plugCamera(config);
    const auto control = openCameraControl(camera->device(), cameraXuPropertySet);
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->hasExtensionUnit());

    // A read copies no more than asked, whatever the control's length.
    uint8_t buffer[12 + 4];
    std::memset(buffer, 0xee, sizeof buffer);
    // Selector 22 reads the serial: only the 12 requested bytes are copied, and the 0xee bytes
    // after them stay untouched.
    ASSERT_EQ(control->get(22, buffer, 12), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), std::string(12, 'S'));
    EXPECT_EQ(Bytes(buffer + 12, buffer + 16), Bytes(4, 0xee));

    // A write is padded with zeros to the control's length; a longer one is refused.
    const uint8_t mode[1] = {2};
    // Selector 24 is the mode switch: one byte is written, and the simulated camera records it
    // zero-padded to the control's five bytes.
    ASSERT_EQ(control->set(24, mode, 1), 0);
    EXPECT_EQ(camera->lastWrite(XuControl::SWITCH_MODE), (Bytes{2, 0, 0, 0, 0}));
    const uint8_t tooLong[6] = {1, 0, 0, 0, 0, 0};
    // Six bytes exceed the five-byte control, so the set is refused before reaching the camera:
    // the write count stays 1 and the mode stays 2.
    EXPECT_EQ(control->set(24, tooLong, sizeof tooLong), -EINVAL);
    EXPECT_EQ(camera->writeCount(XuControl::SWITCH_MODE), 1);
    EXPECT_EQ(camera->mode(), 2);
}

TEST_F(SimulatedCameraTest, PlugAndUnplugChangeTheListing)
{
    std::vector<std::pair<std::string, bool>> events;
    sim::setDeviceListener(
        [&events](const VideoInputDevice& device, bool added) { events.emplace_back(device.friendlyName, added); });
    // Plugged in this order, and the listing is expected in the same order with the camera second.
    const auto webcam = sim::plugOtherDevice("Webcam");
    const auto camera = sim::plugCamera();
    std::vector<VideoInputDevice> listed = listVideoInputs();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].friendlyName, "Webcam");
    EXPECT_EQ(listed[1].vendorId, cameraVendorId);
    EXPECT_EQ(listed[1].productId, cameraProductId);
    EXPECT_NE(listed[0].uniqueName, listed[1].uniqueName);

    const auto control = openCameraControl(camera->device(), cameraXuPropertySet);
    ASSERT_TRUE(control);
    // A device without the unit still yields a control handle, but one that reports no extension
    // unit.
    EXPECT_FALSE(openCameraControl(webcam->device(), cameraXuPropertySet)->hasExtensionUnit());

    // Not exclusive: the machine's own V4L2 devices (found through udev) follow.
    sim::setExclusive(false);
    const std::vector<VideoInputDevice> all = listVideoInputs();
    // Restored straight away so the later listings, and later tests, see only simulated devices.
    sim::setExclusive(true);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1].uniqueName, listed[1].uniqueName);
    // Every device past the two simulated ones must be a real node: simulatedId -1 and a path
    // under /dev/video.
    for (size_t i = 2; i < all.size(); ++i) {
        EXPECT_EQ(all[i].simulatedId, -1);
        EXPECT_EQ(all[i].node.rfind("/dev/video", 0), 0u);
    }

    sim::unplug(camera);
    listed = listVideoInputs();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].friendlyName, "Webcam");
    uint8_t mode = 0;
    EXPECT_EQ(control->get(23, &mode, 1), -ENODEV);  // a handle that outlives its device
    // Opening afresh after the unplug gives no handle at all, unlike the older handle above, which
    // still exists but fails.
    EXPECT_FALSE(openCameraControl(camera->device(), cameraXuPropertySet));

    const std::vector<std::pair<std::string, bool>> expected = {
        {"Webcam", true}, {"TarSin Orvica", true}, {"TarSin Orvica", false}};
    EXPECT_EQ(events, expected);
}

TEST_F(SimulatedCameraTest, FaultsFailTheChosenRequests)
{
    const auto camera = sim::plugCamera();
    const auto control = openCameraControl(camera->device(), cameraXuPropertySet);
    // The next two GET requests on MODE fail with EIO; the third goes through and reads the
    // default mode 1.
    camera->failRequests(XuControl::MODE, sim::Request::Get, EIO, 2);
    uint8_t mode = 0;
    EXPECT_EQ(control->get(23, &mode, 1), -EIO);
    EXPECT_EQ(control->get(23, &mode, 1), -EIO);
    EXPECT_EQ(control->get(23, &mode, 1), 0);
    EXPECT_EQ(mode, 1);
    // With no count given, the SET failure holds for each of the three tries, and none of them is
    // recorded as a write.
    camera->failRequests(XuControl::SWITCH_MODE, sim::Request::Set, EPIPE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(control->set(24, &mode, 1), -EPIPE);
    EXPECT_EQ(camera->writeCount(XuControl::SWITCH_MODE), 0);
}
