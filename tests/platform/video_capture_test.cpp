// Camera buffers turned into BGR: JPEG frames whose header announces another
// size than the format's are refused before anything is decoded, and nothing
// a device sends makes the conversion throw (it runs in the capture loop).

#include "platform/VideoCapture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tarsin::platform;

// The capture loop calls the conversion for every buffer: it must not throw.
static_assert(noexcept(convertToBgr(0, 0, 0, nullptr, 0, std::declval<cv::Mat&>())));

void append(std::vector<uint8_t>& out, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        out.push_back(uint8_t(b));
}

// A grey baseline JPEG of `totalBytes` bytes whose frame header says width x
// height: one quantisation table, one-code Huffman tables (every block is "DC
// difference 0, end of block"), then zero bits up to the end marker. Far too
// short for a large frame, which a decoder still allocates whole and fills.
std::vector<uint8_t> handMadeJpeg(int width, int height, size_t totalBytes)
{
    std::vector<uint8_t> jpeg;
    append(jpeg, {0xFF, 0xD8});
    append(jpeg, {0xFF, 0xDB, 0x00, 0x43, 0x00});
    jpeg.insert(jpeg.end(), 64, 1);
    append(jpeg, {0xFF, 0xC0, 0x00, 0x0B, 0x08, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 0x01, 0x01, 0x11,
                  0x00});
    for (int tableClass : {0x00, 0x10}) {
        append(jpeg, {0xFF, 0xC4, 0x00, 0x14, tableClass, 0x01});
        jpeg.insert(jpeg.end(), 15, 0);
        append(jpeg, {0x00});
    }
    append(jpeg, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    if (jpeg.size() + 2 < totalBytes)
        jpeg.insert(jpeg.end(), totalBytes - 2 - jpeg.size(), 0);
    append(jpeg, {0xFF, 0xD9});
    return jpeg;
}

TEST(ConvertToBgr, JpegHeadersAreCheckedBeforeDecoding)
{
    cv::Mat picture(48, 64, CV_8UC3);
    cv::randu(picture, 0, 255);
    std::vector<uint8_t> camera;
    cv::imencode(".jpg", picture, camera);
    const std::vector<uint8_t> huge = handMadeJpeg(12048, 14895, 251);         // 538 MB once decoded
    const std::vector<uint8_t> beyondLimit = handMadeJpeg(40000, 30000, 240);  // over 2^30 pixels
    const std::vector<uint8_t> small = handMadeJpeg(16, 8, 251);
    std::vector<uint8_t> sosFirst = small;
    sosFirst.erase(sosFirst.begin() + 2, sosFirst.begin() + 2 + 69 + 13 + 44);  // no tables, no frame
    std::vector<uint8_t> filled = small;  // fill bytes before a marker are allowed
    filled.insert(filled.begin() + 2, {0xFF, 0xFF});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
        bool converted;
    };
    const Case cases[] = {
        {"a camera frame", camera, 64, 48, true},
        {"the same announced transposed", camera, 48, 64, false},
        {"its header cut off", {camera.begin(), camera.begin() + 100}, 64, 48, false},
        {"251 bytes claiming 12048 x 14895, announced 16 x 8", huge, 16, 8, false},
        {"240 bytes claiming 40000 x 30000, announced 16 x 8", beyondLimit, 16, 8, false},
        // The header agrees with the format, but the decoder refuses the size: false, no throw.
        {"240 bytes claiming 40000 x 30000, announced so", beyondLimit, 40000, 30000, false},
        {"251 bytes claiming 16 x 8, announced so", small, 16, 8, true},
        {"with fill bytes", filled, 16, 8, true},
        {"scan before any frame header", sosFirst, 16, 8, false},
        {"only the start marker", {0xFF, 0xD8}, 16, 8, false},
        {"a zero length segment", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xD9}, 16, 8, false},
        {"not a JPEG", std::vector<uint8_t>(251, 0x55), 16, 8, false},
        {"empty", {}, 16, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat bgr(2, 2, CV_8UC3);
        const bool converted = convertToBgr(fourccMjpg, c.width, c.height, c.bytes.data(), c.bytes.size(), bgr);
        EXPECT_EQ(converted, c.converted);
        if (converted) {
            EXPECT_EQ(bgr.size(), cv::Size(c.width, c.height));
            EXPECT_EQ(bgr.type(), CV_8UC3);
        } else {
            EXPECT_TRUE(bgr.empty());
        }
    }
}

}  // namespace
