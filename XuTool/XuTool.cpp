#include "XuTool/XuTool.h"

#include "platform/VideoDevices.h"
#include "base/PerFrameLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

using tarsin::platform::CameraControl;

namespace {

const char kSource[] = "XuTool/XuTool";

void logError(int line)
{
    LOG(WARNING) << tarsin::formatLogLine("ERR: %s -- %d\n", kSource, line);
}

bool succeeded(XuResult result)
{
    return result >= 0;
}

void putLittleEndian16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

}  // namespace

XuResult xuResultFromErrno(int negativeErrno)
{
    if (negativeErrno >= 0)
        return XU_OK;
    return int32_t(0x80070000u | (uint32_t(-negativeErrno) & 0xffffu));
}

bool XuTool::listDevices()
{
    const std::vector<tarsin::platform::VideoInputDevice> devices = tarsin::platform::listVideoInputs();
    if (devices.empty())
        return false;
    for (auto& filter : filters)
        filter.reset();
    LOG(INFO) << tarsin::formatLogLine(
        "///////////////////////////////////// list orvica device /////////////////////////////////////\n");
    int found = 0;
    for (const auto& device : devices) {
        if (found >= maxCameras)
            break;
        if (device.vendorId == tarsin::platform::cameraVendorId &&
            device.productId == tarsin::platform::cameraProductId) {
            // A device that cannot be opened keeps its entry empty but still counts.
            filters[size_t(found)] = tarsin::platform::openCameraControl(device, tarsin::platform::cameraXuPropertySet);
            LOG(INFO) << tarsin::formatLogLine("  dev(%d) -- %04x\n", found, device.productId);
            deviceName = device.uniqueName;
            ++found;
        } else {
            LOG(INFO) << tarsin::formatLogLine("  other: %s\n", device.uniqueName.c_str());
        }
    }
    return found > 0;
}

XuResult XuTool::get(CameraControl* filter, uint8_t selector, uint8_t* buffer, int length)
{
    if (!filter || length < 0)
        return XU_E_POINTER;
    if (!filter->hasExtensionUnit())
        return XU_E_NOINTERFACE;
    return xuResultFromErrno(filter->get(selector, buffer, size_t(length)));
}

XuResult XuTool::set(CameraControl* filter, uint8_t selector, const uint8_t* buffer, int length)
{
    if (!filter || length < 0)
        return XU_E_POINTER;
    if (!filter->hasExtensionUnit())
        return XU_E_NOINTERFACE;
    return xuResultFromErrno(filter->set(selector, buffer, size_t(length)));
}

CameraControl* XuTool::camera(int index) const
{
    if (index < 0 || index >= maxCameras)
        return nullptr;
    return filters[size_t(index)].get();
}

template <typename Request>
XuResult XuTool::forEachCamera(int index, Request request)
{
    XuResult result = XU_E_FAIL;
    for (int i = 0; i < maxCameras; ++i) {
        if (index >= 0 && i != index)
            continue;
        CameraControl* filter = filters[size_t(i)].get();
        if (!filter)
            break;
        if (!filter->hasExtensionUnit())
            continue;
        result = request(filter);
    }
    return result;
}

XuResult XuTool::readSerial(std::string& serial, int index)
{
    serial.clear();
    CameraControl* filter = camera(index < 0 ? 0 : index);
    if (!filter)
        return XU_E_FAIL;
    // The camera sends no terminator when the serial number fills all 12 bytes.
    char text[XuControl::serialLength + 1] = {};
    const XuResult result = get(filter, XuControl::SERIAL, reinterpret_cast<uint8_t*>(text), XuControl::serialLength);
    if (succeeded(result))
        serial = text;
    LOG(INFO) << tarsin::formatLogLine("sn=%s\n", serial.c_str());
    return result;
}

int XuTool::readLensCalibration(std::string& text)
{
    CameraControl* filter = camera(0);
    if (!filter)
        return -1;
    std::vector<char> buffer(XuControl::lensCalibrationLength + 1, 0);
    const XuResult result = get(filter, XuControl::LENS_CALIBRATION, reinterpret_cast<uint8_t*>(buffer.data()),
                                XuControl::lensCalibrationLength);
    if (!succeeded(result)) {
        LOG(WARNING) << tarsin::formatLogLine("Calibration read error\n");
        return 0;
    }
    text = buffer.data();
    LOG(INFO) << tarsin::formatLogLine("LENS calibration length %d, str: %s\n", int(text.size()), text.c_str());
    return 0;
}

uint8_t XuTool::readMode(int index)
{
    uint8_t mode = 0;
    forEachCamera(index, [&mode](CameraControl* filter) {
        uint8_t value = 0;
        const XuResult result = get(filter, XuControl::MODE, &value, 1);
        if (succeeded(result))
            mode = value;
        return result;
    });
    return mode;
}

int XuTool::probeMode(int index)
{
    const XuResult result = forEachCamera(index, [](CameraControl* filter) {
        uint8_t value = 0;
        return get(filter, XuControl::MODE, &value, 1);
    });
    if (succeeded(result))
        return 0;
    // Some failures have a low byte of 0, which would read as success.
    const int lowByte = result & 0xff;
    return lowByte ? lowByte : (XU_E_FAIL & 0xff);
}

XuResult XuTool::writeMode(int index, uint8_t value)
{
    return forEachCamera(index,
                         [value](CameraControl* filter) { return set(filter, XuControl::SWITCH_MODE, &value, 1); });
}

XuResult XuTool::writeControl21(int index, uint8_t value)
{
    return forEachCamera(
        index, [value](CameraControl* filter) { return set(filter, XuControl::CALIBRATION_DATA, &value, 1); });
}

int XuTool::writeControl23Padded(int index, uint8_t value)
{
    const uint8_t padded[XuControl::paddedLength] = {value, 0, 0, 0, 0};
    if (!succeeded(set(camera(index), XuControl::MODE, padded, XuControl::paddedLength)))
        logError(__LINE__);
    return 0;
}

int XuTool::writeModePadded(int index, uint8_t value)
{
    const uint8_t padded[XuControl::paddedLength] = {value, 0, 0, 0, 0};
    if (!succeeded(set(camera(index), XuControl::SWITCH_MODE, padded, XuControl::paddedLength)))
        logError(__LINE__);
    return 0;
}

uint8_t XuTool::readStatus(int index)
{
    uint8_t status = 0;
    if (!succeeded(get(camera(index), XuControl::STATUS, &status, 1))) {
        logError(__LINE__);
        return 0;
    }
    LOG(INFO) << tarsin::formatLogLine("%d status is %d\n", index, status);
    return status;
}

int XuTool::readPosition(int index)
{
    uint8_t position = 0;
    if (!succeeded(get(camera(index), XuControl::POSITION, &position, 1))) {
        logError(__LINE__);
        return -1;
    }
    return position;
}

XuResult XuTool::readRtc(int index)
{
    char text[XuControl::clockTextLength + 1] = {};
    const XuResult result =
        get(camera(index), XuControl::CLOCK, reinterpret_cast<uint8_t*>(text), XuControl::clockTextLength);
    LOG(INFO) << tarsin::formatLogLine("RTC: %s\n", text);
    return result;
}

int XuTool::writeRtc(int index)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Clock record: 0, kind (0 date, 1 time), three fields; all 16-bit little-endian.
    const int fields[2][3] = {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                              {local.tm_hour, local.tm_min, local.tm_sec}};
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<uint8_t> record(XuControl::clockRecordLength, 0);
        putLittleEndian16(record, 2, uint16_t(kind));
        for (int i = 0; i < 3; ++i)
            putLittleEndian16(record, size_t(4 + 2 * i), uint16_t(fields[kind][i]));
        if (!succeeded(set(camera(index), XuControl::SET_CLOCK, record.data(), XuControl::clockRecordLength)))
            logError(__LINE__);
    }
    return 0;
}

int XuTool::readCalibrationData(int index, char* buffer, int& length)
{
    if (!buffer) {
        logError(__LINE__);
        return 0;
    }
    uint8_t n = 0;
    if (!succeeded(get(camera(index), XuControl::CALIBRATION_LENGTH, &n, 1))) {
        logError(__LINE__);
        return 0;
    }
    length = n;
    if (!succeeded(get(camera(index), XuControl::CALIBRATION_DATA, reinterpret_cast<uint8_t*>(buffer), n))) {
        logError(__LINE__);
        return 0;
    }
    buffer[n] = '\0';
    LOG(INFO) << tarsin::formatLogLine("calib data: %s\n", buffer);
    return 1;
}

int XuTool::writeText(int index, const char* text, int length)
{
    // The length travels in one byte: a longer text would be announced wrongly.
    if (!text || length < 0 || length > XuControl::maxTextLength) {
        logError(__LINE__);
        return 0;
    }
    const uint8_t announced = uint8_t(length);
    if (!succeeded(set(camera(index), XuControl::LENS_CALIBRATION, &announced, 1))) {
        logError(__LINE__);
        return 0;
    }
    if (!succeeded(set(camera(index), XuControl::TEXT, reinterpret_cast<const uint8_t*>(text), length))) {
        logError(__LINE__);
        return 0;
    }
    LOG(INFO) << tarsin::formatLogLine("Write: %.*s\n", length, text);
    return 1;
}

XuResult XuTool::command(CameraControl* filter, uint8_t selector, uint16_t a, uint16_t b, uint8_t& payload)
{
    const XuResult sent = sendCommand(filter, uint8_t(selector | XuControl::COMMAND), a, b, &payload, 1);
    if (!succeeded(sent))
        return sent;
    return get(filter, selector, &payload, 1);
}

XuResult XuTool::sendCommand(CameraControl* filter, uint8_t selector, uint16_t a, uint16_t b, const uint8_t* payload,
                             int length)
{
    if (length < 0 || length > XuControl::maxCommandPayload || (!payload && length > 0))
        return XU_E_INVALIDARG;
    std::vector<uint8_t> packet(4 + size_t(length), 0);
    putLittleEndian16(packet, 0, a);
    putLittleEndian16(packet, 2, b);
    if (length > 0)
        std::memcpy(packet.data() + 4, payload, size_t(length));
    return set(filter, selector, packet.data(), int(packet.size()));
}
