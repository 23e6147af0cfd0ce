#include "camera/CameraCalibrationRecord.h"

#include "camera/Rig.h"
#include "base/atomic_file.h"
#include "base/PerFrameLog.h"
#include "base/string_utils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarsin {

namespace {

// Little-endian on every host, whatever its own byte order.
void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void putI32(uint8_t* out, int32_t value)
{
    putU32(out, static_cast<uint32_t>(value));
}
int32_t getI32(const uint8_t* in)
{
    return static_cast<int32_t>(getU32(in));
}

void putF32(uint8_t* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

float getF32(const uint8_t* in)
{
    const uint32_t bits = getU32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithMagicHex(const std::string& text, size_t at)
{
    const size_t n = sizeof(CameraCalibrationRecord::kMagicHex) - 1;
    if (text.size() < at + n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (lowerAscii(text[at + i]) != CameraCalibrationRecord::kMagicHex[i])
            return false;
    }
    return true;
}

uint8_t checkValue(const std::string& digits, size_t count)
{
    uint8_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value ^= static_cast<uint8_t>(digits[i]);
    return value;
}

// fov is truncated toward zero; values an int32 cannot hold saturate, NaN is 0.
int32_t fovToInt(double fov)
{
    if (std::isnan(fov))
        return 0;
    if (fov >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (fov <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(fov);
}

}  // namespace

std::array<uint8_t, CameraCalibrationRecord::kSize> CameraCalibrationRecord::toBytes() const
{
    std::array<uint8_t, kSize> bytes{};
    uint8_t* p = bytes.data();
    std::memcpy(p, kMagic, 12);
    p[12] = lengthDigits;
    p[13] = static_cast<uint8_t>(version[0]);
    p[14] = static_cast<uint8_t>(version[1]);
    p[15] = static_cast<uint8_t>(index);
    putI32(p + 16, width);
    putI32(p + 20, height);
    putF32(p + 24, focal);
    putF32(p + 28, cx);
    putF32(p + 32, cy);
    for (int i = 0; i < 4; ++i)
        putF32(p + 36 + 4 * i, distortion[i]);
    for (int i = 0; i < 9; ++i)
        putF32(p + 52 + 4 * i, rotation[i]);
    for (int i = 0; i < 3; ++i)
        putF32(p + 88 + 4 * i, translation[i]);
    putI32(p + 100, fovDegrees);
    putI32(p + 104, flip);
    putI32(p + 108, endMarker);
    return bytes;
}

bool CameraCalibrationRecord::fromBytes(const uint8_t* p)
{
    if (std::memcmp(p, kMagic, 12) != 0)
        return false;
    lengthDigits = p[12];
    version[0] = static_cast<char>(p[13]);
    version[1] = static_cast<char>(p[14]);
    index = static_cast<int8_t>(p[15]);
    width = getI32(p + 16);
    height = getI32(p + 20);
    focal = getF32(p + 24);
    cx = getF32(p + 28);
    cy = getF32(p + 32);
    for (int i = 0; i < 4; ++i)
        distortion[i] = getF32(p + 36 + 4 * i);
    for (int i = 0; i < 9; ++i)
        rotation[i] = getF32(p + 52 + 4 * i);
    for (int i = 0; i < 3; ++i)
        translation[i] = getF32(p + 88 + 4 * i);
    fovDegrees = getI32(p + 100);
    flip = getI32(p + 104);
    endMarker = getI32(p + 108);
    return true;
}

std::string RigCamera::toCalibText(int8_t index) const
{
    CameraCalibrationRecord record;
    record.index = index;
    record.width = w;
    record.height = h;
    record.focal = static_cast<float>(K(0, 0));
    record.cx = static_cast<float>(K(0, 2));
    record.cy = static_cast<float>(K(1, 2));
    for (int i = 0; i < 4; ++i)
        record.distortion[i] = static_cast<float>(D[i]);
    for (int i = 0; i < 9; ++i)
        record.rotation[i] = static_cast<float>(R.val[i]);
    for (int i = 0; i < 3; ++i)
        record.translation[i] = static_cast<float>(t[i]);
    record.fovDegrees = fovToInt(fov);
    record.flip = flip;

    const auto bytes = record.toBytes();
    const std::string hex = bytesToHex(bytes.data(), static_cast<int>(bytes.size()));
    LOG(INFO) << tarsin::formatLogLine("cam %d, version %c%c\n", index, record.version[0], record.version[1]);

    char check[3];
    std::snprintf(check, sizeof check, "%02x", checkValue(hex, hex.size()));
    return std::to_string(index + 1) + hex + check;
}

bool RigCamera::fromCalibText(std::string text, bool dropFirst)
{
    // Only memory exhaustion can throw here; the camera is written last.
    try {
        // Blanks and line ends around a field of the camera's text are not part of it.
        const char* blanks = " \t\r\n";
        const size_t first = text.find_first_not_of(blanks);
        if (first == std::string::npos)
            return false;
        const size_t last = text.find_last_not_of(std::string(blanks) + '\0');
        text = text.substr(first, last - first + 1);

        if (dropFirst) {
            // The live form starts with the decimal camera number, which may have
            // more than one digit (camera 10 and up): the record starts where its
            // magic does. The magic has no period short enough to match early.
            size_t start = 0;
            for (size_t k = 1; k <= 3 && k < text.size() && isDecimalDigit(text[k - 1]); ++k) {
                if (startsWithMagicHex(text, k)) {
                    start = k;
                    break;
                }
            }
            if (start == 0)
                return false;
            text.erase(0, start);
        }

        // The record's 224 digits, optionally followed by its two-digit check value.
        const size_t n = CameraCalibrationRecord::kHexDigits;
        if (text.size() != n && text.size() != n + 2)
            return false;
        for (char c : text) {
            if (!isHexDigit(c))
                return false;
        }
        if (text.size() == n + 2) {
            const int written = hexDigitValue(text[n]) * 16 + hexDigitValue(text[n + 1]);
            if (written != checkValue(text, n))
                return false;
        }

        const std::vector<uint8_t> bytes = hexToBytes(text.substr(0, n));
        CameraCalibrationRecord record;
        if (bytes.size() != CameraCalibrationRecord::kSize || !record.fromBytes(bytes.data()))
            return false;
        if (record.lengthDigits != CameraCalibrationRecord::kHexDigits || record.endMarker != -1)
            return false;

        K = cv::Matx33d::zeros();
        w = record.width;
        h = record.height;
        fx = fy = K(0, 0) = K(1, 1) = record.focal;
        cx = K(0, 2) = record.cx;
        cy = K(1, 2) = record.cy;
        for (int i = 0; i < 4; ++i)
            D[i] = record.distortion[i];
        for (int i = 0; i < 9; ++i)
            R.val[i] = record.rotation[i];
        for (int i = 0; i < 3; ++i)
            t[i] = record.translation[i];
        // Version "10" records predate the field-of-view field; only "12" has a mirror code.
        const bool v10 = record.version[0] == '1' && record.version[1] == '0';
        const bool v12 = record.version[0] == '1' && record.version[1] == '2';
        fov = v10 ? 200.0 : static_cast<double>(record.fovDegrees);
        if (v12)
            flip = record.flip;
        return true;
    } catch (...) {
        return false;
    }
}

bool Rig::saveCalibText(std::string path) const
{
    std::string content;
    for (size_t i = 0; i < cameras.size() && i < static_cast<size_t>(std::max(count, 0)); ++i)
        content += cameras[i].toCalibText(static_cast<int8_t>(i)) + "\n";
    return writeFileAtomically(path, content);
}

}  // namespace tarsin
