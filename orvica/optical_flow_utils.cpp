/*
 * Reads and writes Middlebury flow files and turns flow fields into resized or colour-coded
 * images. Writing packs the header and every row into one string, which is then written
 * atomically. Reading checks the announced size against the file length before allocating, decodes
 * into a temporary image and only then fills the caller's one. flowToColor picks a colour from the
 * lazily built wheel by each vector's direction and blends it by the vector's length.
 */
#include "orvica/optical_flow_utils.h"

#include "base/atomic_file.h"
#include "base/angles.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tarsin {

namespace {

constexpr char kTag[4] = {'P', 'I', 'E', 'H'};

// Appends the four bytes of value in host order, the same layout readFlowFile reads the header
// sizes back with.
void appendInt32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);  // x86-64 is little-endian, as the format
    out.append(bytes, 4);
}

}  // namespace

bool writeFlowFile(cv::Mat flow, std::string path)
{
    if (flow.type() != CV_32FC2)
        return false;
    std::string content(kTag, 4);
    appendInt32(content, flow.cols);
    appendInt32(content, flow.rows);
    // Eight bytes per pixel, two float32 components; rows are copied one by one because a Mat,
    // such as a region of a larger image, may have padding between rows.
    const size_t rowBytes = static_cast<size_t>(flow.cols) * 8;
    content.reserve(content.size() + rowBytes * flow.rows);
    for (int i = 0; i < flow.rows; ++i)
        content.append(reinterpret_cast<const char*>(flow.ptr(i)), rowBytes);
    return writeFileAtomically(path, content);
}

bool readFlowFile(cv::Mat& flow, std::string path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char tag[4];
    int32_t width = 0, height = 0;
    if (!in.read(tag, 4) || !in.read(reinterpret_cast<char*>(&width), 4) ||
        !in.read(reinterpret_cast<char*>(&height), 4))
        return false;
    if (width <= 0 || height <= 0)
        return false;
    // Check the announced size against the file before allocating for it.
    const std::streamoff start = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff available = in.tellg() - start;
    // For 640 x 480 this is 2457600 bytes; any bytes after the data are allowed and ignored.
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 8;
    if (available < 0 || static_cast<uint64_t>(available) < needed)
        return false;
    // Back to the first pixel, which follows the 12 header bytes.
    in.seekg(start);
    cv::Mat data(height, width, CV_32FC2);
    if (!in.read(reinterpret_cast<char*>(data.data), static_cast<std::streamsize>(needed)))
        return false;
    // NaN and infinity are no displacement: such a pixel is unknown flow, in
    // both components, as the format marks it.
    for (cv::Vec2f& v : cv::Mat_<cv::Vec2f>(data)) {
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
            v = cv::Vec2f(kUnknownFlow, kUnknownFlow);
    }
    // Every earlier failure returned with flow unchanged, since decoding went into data; create
    // keeps flow's buffer when the size and type already match.
    flow.create(height, width, CV_32FC2);
    data.copyTo(flow);
    return true;
}

bool writeFlowFileXY(std::string path, cv::Mat flowX, cv::Mat flowY, cv::Mat mask)
{
    cv::Mat flow;
    // merge needs both components of one size and depth; a CV_64F pair, for example, is then
    // converted, so the type check of writeFlowFile passes.
    cv::merge(std::vector<cv::Mat>{flowX, flowY}, flow);
    if (flow.depth() != CV_32F)
        flow.convertTo(flow, CV_32F);
    // mask == 0 is an 8-bit mask of the pixels to blank, and both channels get the marker there.
    flow.setTo(cv::Scalar::all(kUnknownFlow), mask == 0);
    return writeFlowFile(flow, path);
}

void resizeFlow(cv::Mat flow, cv::Size size, cv::Mat& out)
{
    // Only the width ratio is used: resizing 640 x 480 to 320 x 240 halves every vector, so a
    // 10-pixel shift becomes 5.
    const float factor = static_cast<float>(size.width) / static_cast<float>(flow.cols);
    cv::resize(flow, out, size, 0, 0, cv::INTER_LINEAR);
    out *= factor;
}

const std::vector<cv::Vec3d>& buildFlowColorWheel()
{
    static const std::vector<cv::Vec3d> wheel = [] {
        std::vector<cv::Vec3d> w;
        // Six hue segments of 15, 6, 4, 11, 13 and 6 steps go red to yellow, to green, to cyan, to
        // blue, to magenta and back to red, each stopping one step short of the next segment's
        // first colour. Integer division rounds down, e.g. 255 x 1 / 15 = 17.
        w.reserve(55);
        for (int i = 0; i < 15; ++i)
            w.emplace_back(255, 255 * i / 15, 0);
        for (int i = 0; i < 6; ++i)
            w.emplace_back(255 - 255 * i / 6, 255, 0);
        for (int i = 0; i < 4; ++i)
            w.emplace_back(0, 255, 255 * i / 4);
        for (int i = 0; i < 11; ++i)
            w.emplace_back(0, 255 - 255 * i / 11, 255);
        for (int i = 0; i < 13; ++i)
            w.emplace_back(255 * i / 13, 0, 255);
        for (int i = 0; i < 6; ++i)
            w.emplace_back(255, 0, 255 - 255 * i / 6);
        return w;
    }();
    return wheel;
}

void flowToColor(cv::Mat flow, cv::Mat& out)
{
    if (flow.type() != CV_32FC2) {
        out.release();
        return;
    }
    const std::vector<cv::Vec3d>& wheel = buildFlowColorWheel();
    const int n = static_cast<int>(wheel.size());
    out.create(flow.size(), CV_8UC3);
    for (int y = 0; y < flow.rows; ++y) {
        const cv::Vec2f* in = flow.ptr<cv::Vec2f>(y);
        cv::Vec3b* px = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < flow.cols; ++x) {
            // Unknown flow is tested before scaling: after it, the 1e10 marker
            // would fall below the threshold and be coloured as motion. Written
            // as "not within" so that NaN, which compares false with anything,
            // is unknown too instead of becoming an index into the wheel.
            if (!(std::fabs(in[x][0]) <= 1e9f && std::fabs(in[x][1]) <= 1e9f)) {
                px[x] = cv::Vec3b(0, 0, 0);
                continue;
            }
            const float fx = in[x][0] / 64.0f, fy = in[x][1] / 64.0f;
            const float rad = std::sqrt(fx * fx + fy * fy);
            // This is the angle of the reversed vector, scaled to -1..1, and fk maps it onto 0..n
            // - 1. Tracing u = 64, v = 0: atan2(-0, -1) is -pi, so a = -1, fk = 0, k0 = 0 and f =
            // 0. The colour is wheel[0], pure red, and rad = 1 leaves it unchanged, giving BGR (0,
            // 0, 255).
            const float a = static_cast<float>(std::atan2(-fy, -fx) / kPi);
            const float fk = static_cast<float>((a + 1.0) / 2.0 * (n - 1));
            const int k0 = static_cast<int>(fk);
            // Near fk = 54 the blend wraps from the last colour to the first, closing the wheel.
            const int k1 = (k0 + 1) % n;
            const float f = fk - static_cast<float>(k0);
            for (int c = 0; c < 3; ++c) {
                float col =
                    (1 - f) * static_cast<float>(wheel[k0][c]) / 255.0f + f * static_cast<float>(wheel[k1][c]) / 255.0f;
                if (rad <= 1)
                    col = 1 - rad * (1 - col);  // towards white at the centre
                else
                    col *= 0.75f;  // darkened outside the disc
                // The wheel is RGB, so channel c goes to BGR index 2 - c; the int cast truncates,
                // e.g. 0.999 gives 254.
                px[x][2 - c] = static_cast<uchar>(static_cast<int>(255 * col));
            }
        }
    }
}

}  // namespace tarsin
