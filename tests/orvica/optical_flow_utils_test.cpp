// Optical-flow utilities: .flo files against OpenCV's own reader and writer
// and against hand-made bytes, refusal of damaged files, values that are no
// displacement, resizing with vector scaling, and the colour coding.

#include "orvica/optical_flow_utils.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Builds a name under gtest's temporary directory that includes the process id, so separate test
// processes writing the same name do not collide; each test removes its own files.
std::string tempPath(const std::string& name)
{
    return testing::TempDir() + "flow_" + std::to_string(::getpid()) + "_" + name;
}

// Reads the whole file as raw bytes, so whole files can be compared with EXPECT_EQ.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the bytes verbatim in binary mode and replaces any earlier content, so damaged files can
// be built byte by byte.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies the four in-memory bytes of the value, so hand-made files use the host's byte order.
std::string int32Bytes(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// Copies the float's four in-memory bytes, so data values can be laid out by hand.
std::string floatBytes(float v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// The fixed seed gives the same field on every run, with both channels uniform in [-40, 40).
cv::Mat randomFlow(int cols, int rows)
{
    cv::Mat flow(rows, cols, CV_32FC2);
    cv::RNG rng(7);
    rng.fill(flow, cv::RNG::UNIFORM, -40.0, 40.0);
    return flow;
}

TEST(FlowFile, ExactBytesOfASmallFlow)
{
    // The field has one row and two columns, so the header must give width 2 before height 1.
    cv::Mat flow(1, 2, CV_32FC2);
    flow.at<cv::Vec2f>(0, 0) = {1.5f, -2.0f};
    flow.at<cv::Vec2f>(0, 1) = {0.0f, 0.0f};
    const std::string path = tempPath("small.flo");
    ASSERT_TRUE(tarsin::writeFlowFile(flow, path));
    // The layout is four tag bytes, then width and height as 32-bit integers, then u and v for
    // each pixel, row by row: 4 + 8 + 2 × 8 = 28 bytes here.
    const std::string expected =
        "PIEH" + int32Bytes(2) + int32Bytes(1) + floatBytes(1.5f) + floatBytes(-2.0f) + floatBytes(0) + floatBytes(0);
    EXPECT_EQ(readBytes(path), expected);
    // The same four tag bytes read as a float must equal 202021.25, and the check fixes that
    // value.
    float tag;
    std::memcpy(&tag, expected.data(), 4);
    EXPECT_EQ(tag, 202021.25f);
    cv::Mat back;
    ASSERT_TRUE(tarsin::readFlowFile(back, path));
    // An infinity norm of zero means every component came back with the value that was written.
    EXPECT_EQ(cv::norm(back, flow, cv::NORM_INF), 0.0);
    std::remove(path.c_str());
}

// OpenCV's readOpticalFlow / writeOpticalFlow are the referee of the format.
TEST(FlowFile, OpenCvReadsOursAndWeReadOpenCvs)
{
    // The 37 x 23 region at (3, 2) lies inside the 53 x 31 field, so every row of the view is a
    // slice of a wider row.
    const cv::Mat whole = randomFlow(53, 31);
    // A region of a larger image: rows are not contiguous in memory.
    const cv::Mat flow = whole(cv::Rect(3, 2, 37, 23));
    const std::string ours = tempPath("ours.flo"), theirs = tempPath("theirs.flo");

    ASSERT_TRUE(tarsin::writeFlowFile(flow, ours));
    const cv::Mat byOpenCv = cv::readOpticalFlow(ours);
    ASSERT_EQ(byOpenCv.size(), flow.size());
    ASSERT_EQ(byOpenCv.type(), CV_32FC2);
    EXPECT_EQ(cv::norm(byOpenCv, flow, cv::NORM_INF), 0.0);

    ASSERT_TRUE(cv::writeOpticalFlow(theirs, flow));
    // Byte equality with OpenCV's own writer fixes the header and data layout exactly, not only
    // the values read back.
    EXPECT_EQ(readBytes(theirs), readBytes(ours));
    // Reading reuses a buffer of the right shape and replaces one of another.
    for (cv::Mat into : {cv::Mat(), cv::Mat(23, 37, CV_32FC2), cv::Mat(4, 4, CV_8UC1)}) {
        // The three buffers are empty, 23 rows by 37 columns of the right type, and 4 x 4 of 8-bit
        // type, so all of them must end as the 37 x 23 flow.
        ASSERT_TRUE(tarsin::readFlowFile(into, theirs));
        ASSERT_EQ(into.type(), CV_32FC2);
        EXPECT_EQ(cv::norm(into, flow, cv::NORM_INF), 0.0);
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
}

TEST(FlowFile, DamagedFilesLeaveTheFlowUntouched)
{
    const std::string header = "PIEH";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The file fails when it has too few bytes for its header, a non-positive size, or fewer data
    // bytes than width × height × 8. For example, 2 x 2 needs 32 data bytes but gets 24, and 2^30
    // by 2^30 pixels are refused as well.
    const Case cases[] = {
        {"empty", ""},
        {"header cut short", header + int32Bytes(2)},
        {"zero width", header + int32Bytes(0) + int32Bytes(1)},
        {"negative height", header + int32Bytes(2) + int32Bytes(-1) + std::string(16, '\0')},
        {"data shorter than announced", header + int32Bytes(2) + int32Bytes(2) + std::string(24, '\0')},
        // Sizes that would ask for terabytes are refused before any allocation.
        {"huge sizes", header + int32Bytes(1 << 30) + int32Bytes(1 << 30) + std::string(8, '\0')},
    };
    const std::string path = tempPath("damaged.flo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        // Each case starts from a 3-column, 2-row field filled with (5, 6), so a failed read can
        // be seen to keep both the size and the values.
        cv::Mat flow(2, 3, CV_32FC2, cv::Scalar(5, 6));
        EXPECT_FALSE(tarsin::readFlowFile(flow, path));
        // cv::Size takes width first, so (3, 2) is the 2 rows by 3 columns made above.
        EXPECT_EQ(flow.size(), cv::Size(3, 2));
        EXPECT_EQ(flow.at<cv::Vec2f>(1, 2), cv::Vec2f(5, 6));
    }
    std::remove(path.c_str());
    cv::Mat flow;
    // A file that cannot be opened gives failure and leaves an empty destination empty.
    EXPECT_FALSE(tarsin::readFlowFile(flow, tempPath("missing.flo")));
    EXPECT_TRUE(flow.empty());
    // Another tag is read all the same.
    writeBytes(path, "ABCD" + int32Bytes(1) + int32Bytes(1) + floatBytes(3) + floatBytes(4));
    ASSERT_TRUE(tarsin::readFlowFile(flow, path));
    EXPECT_EQ(flow.at<cv::Vec2f>(0, 0), cv::Vec2f(3, 4));
    std::remove(path.c_str());
}

// A file may hold values that are no displacement at all: they are read as
// the format's unknown-flow marker, in both components of their pixel, and
// every finite value beside them (the marker itself included) passes as is.
TEST(FlowFile, NonFiniteValuesAreReadAsUnknownFlow)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        cv::Vec2f stored, read;
    };
    const Case cases[] = {
        {"NaN in u", {nan, 2}, {tarsin::kUnknownFlow, tarsin::kUnknownFlow}},
        {"NaN in v", {2, nan}, {tarsin::kUnknownFlow, tarsin::kUnknownFlow}},
        {"negative NaN", {-nan, -nan}, {tarsin::kUnknownFlow, tarsin::kUnknownFlow}},
        {"infinity", {inf, 0}, {tarsin::kUnknownFlow, tarsin::kUnknownFlow}},
        {"minus infinity in v", {0, -inf}, {tarsin::kUnknownFlow, tarsin::kUnknownFlow}},
        {"the unknown marker", {1e10f, 1e10f}, {1e10f, 1e10f}},
        {"largest float", {std::numeric_limits<float>::max(), 0}, {std::numeric_limits<float>::max(), 0}},
        {"ordinary flow", {3.5f, -0.25f}, {3.5f, -0.25f}},
    };
    // The width is the number of cases and the height is 1, so case i is stored and read back in
    // column i.
    std::string bytes = "PIEH" + int32Bytes(static_cast<int32_t>(std::size(cases))) + int32Bytes(1);
    for (const Case& c : cases)
        bytes += floatBytes(c.stored[0]) + floatBytes(c.stored[1]);
    const std::string path = tempPath("nonfinite.flo");
    writeBytes(path, bytes);
    cv::Mat flow;
    ASSERT_TRUE(tarsin::readFlowFile(flow, path));
    ASSERT_EQ(flow.size(), cv::Size(static_cast<int>(std::size(cases)), 1));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case compares both components, so one non-finite component must turn its whole
        // pixel into the marker.
        EXPECT_EQ(flow.at<cv::Vec2f>(0, static_cast<int>(i)), cases[i].read);
    }
    std::remove(path.c_str());
}

TEST(FlowFile, RefusedWritesKeepTheEarlierFile)
{
    const std::string path = tempPath("kept.flo");
    // The file is seeded with known bytes, so a refused write can be seen to leave them unchanged.
    writeBytes(path, "earlier");
    // A single-channel image has half the bytes per pixel the format needs.
    EXPECT_FALSE(tarsin::writeFlowFile(cv::Mat(2, 2, CV_32FC1, cv::Scalar(1)), path));
    // Two channels of doubles are refused as well; the writer does not convert them to 32-bit
    // floats.
    EXPECT_FALSE(tarsin::writeFlowFile(cv::Mat(2, 2, CV_64FC2, cv::Scalar(1)), path));
    EXPECT_EQ(readBytes(path), "earlier");
    // A path in a folder that does not exist must make the write report failure.
    EXPECT_FALSE(tarsin::writeFlowFile(randomFlow(2, 2), tempPath("no/such/folder.flo")));
    std::remove(path.c_str());
}

TEST(FlowFile, ComponentsWithAMaskMarkUnknownFlow)
{
    cv::Mat fx = (cv::Mat_<float>(2, 2) << 1, 2, 3, 4);
    cv::Mat fy = (cv::Mat_<float>(2, 2) << -1, -2, -3, -4);
    // Mask values 1 and 255 both keep their pixel's flow, and 0 marks it unknown; at<> takes the
    // row first, so column 1 holds the two masked pixels.
    cv::Mat mask = (cv::Mat_<uchar>(2, 2) << 1, 0, 255, 0);
    const std::string path = tempPath("xy.flo");
    // Components of either float depth are accepted, and OpenCV reads the result back as 32-bit
    // two-channel flow.
    for (int depth : {CV_32F, CV_64F}) {
        SCOPED_TRACE(depth);
        cv::Mat x, y;
        fx.convertTo(x, depth);
        fy.convertTo(y, depth);
        ASSERT_TRUE(tarsin::writeFlowFileXY(path, x, y, mask));
        const cv::Mat flow = cv::readOpticalFlow(path);
        ASSERT_EQ(flow.type(), CV_32FC2);
        EXPECT_EQ(flow.at<cv::Vec2f>(0, 0), cv::Vec2f(1, -1));
        EXPECT_EQ(flow.at<cv::Vec2f>(1, 0), cv::Vec2f(3, -3));
        EXPECT_EQ(flow.at<cv::Vec2f>(0, 1), cv::Vec2f(1e10f, 1e10f));
        EXPECT_EQ(flow.at<cv::Vec2f>(1, 1), cv::Vec2f(1e10f, 1e10f));
    }
    std::remove(path.c_str());
}

TEST(ResizeFlow, VectorsScaleWithTheWidth)
{
    struct Case {
        cv::Size from, to;
        // For example, 100 → 50 gives 0.5 even though the rows double from 40 to 80.
        float factor;  // target width / source width, for both components
    };
    const Case cases[] = {
        {{100, 40}, {200, 40}, 2.0f},
        {{100, 40}, {50, 80}, 0.5f},  // the rows do not enter the factor
        {{64, 64}, {64, 16}, 1.0f},
        {{30, 20}, {45, 20}, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // A constant field stays constant under bilinear resizing: only the scale acts.
        const cv::Mat flow(c.from, CV_32FC2, cv::Scalar(3.0, -1.25));
        cv::Mat out;
        tarsin::resizeFlow(flow, c.to, out);
        ASSERT_EQ(out.size(), c.to);
        ASSERT_EQ(out.type(), CV_32FC2);
        cv::Mat expected(c.to, CV_32FC2, cv::Scalar(3.0 * c.factor, -1.25 * c.factor));
        EXPECT_LT(cv::norm(out, expected, cv::NORM_INF), 1e-5);
    }
    // A varying field is resized as cv::resize does, then scaled.
    const cv::Mat flow = randomFlow(100, 40);
    cv::Mat out, reference;
    tarsin::resizeFlow(flow, {200, 40}, out);
    cv::resize(flow, reference, {200, 40}, 0, 0, cv::INTER_LINEAR);
    // The reference is multiplied by 2 because the width goes from 100 to 200.
    EXPECT_LT(cv::norm(out, reference * 2, cv::NORM_INF), 1e-4);
}

TEST(FlowColor, WheelEntries)
{
    const std::vector<cv::Vec3d>& wheel = tarsin::buildFlowColorWheel();
    ASSERT_EQ(wheel.size(), 55u);
    // The same address on a second call shows that each call returns one shared wheel, not a new
    // copy.
    EXPECT_EQ(&wheel, &tarsin::buildFlowColorWheel());
    // Entries are in RGB order, while flowToColor writes BGR.
    const std::pair<int, cv::Vec3d> entries[] = {
        {0, {255, 0, 0}},  {15, {255, 255, 0}}, {21, {0, 255, 0}},   {25, {0, 255, 255}},
        {36, {0, 0, 255}}, {49, {255, 0, 255}}, {27, {0, 209, 255}}, {54, {255, 0, 43}},
    };
    for (const auto& e : entries)
        EXPECT_EQ(wheel[e.first], e.second) << e.first;
}

TEST(FlowColor, DirectionAndLengthToColour)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        cv::Vec2f flow;
        cv::Vec3b bgr;
    };
    // Output is BGR, so wheel entry 0, (255, 0, 0) in RGB, appears as (0, 0, 255). Half the rim
    // length, 32, moves each channel halfway to white: 255 − 255/2 truncates to 127.
    const Case cases[] = {
        {"zero is white", {0, 0}, {255, 255, 255}},
        {"right, on the rim: wheel entry 0", {64, 0}, {0, 0, 255}},
        // Halfway round the wheel: entry 27 (0, 209, 255) in RGB.
        {"left, on the rim", {-64, 0}, {255, 209, 0}},
        {"half length towards white", {32, 0}, {127, 127, 255}},
        {"beyond the rim darkened", {128, 0}, {0, 0, 191}},
        {"unknown is black", {6.4e11f, 0}, {0, 0, 0}},
        {"unknown marker", {1e10f, 1e10f}, {0, 0, 0}},
        // Not a number is unknown flow, never an index into the wheel.
        {"NaN", {nan, nan}, {0, 0, 0}},
        {"NaN in u", {nan, 0}, {0, 0, 0}},
        {"NaN in v", {64, nan}, {0, 0, 0}},
        {"negative NaN", {-nan, 1}, {0, 0, 0}},
        {"infinity", {inf, 0}, {0, 0, 0}},
        {"minus infinity in v", {0, -inf}, {0, 0, 0}},
        // The largest known flow is still coloured: wheel entry 27 darkened.
        {"1e9 pointing left", {-1e9f, 0}, {191, 156, 0}},
    };
    // The cases sit side by side in one row, so every colour is computed from a single image that
    // also holds the unknown and non-finite values.
    cv::Mat flow(1, static_cast<int>(std::size(cases)), CV_32FC2);
    for (size_t i = 0; i < std::size(cases); ++i)
        flow.at<cv::Vec2f>(0, static_cast<int>(i)) = cases[i].flow;
    cv::Mat out;
    tarsin::flowToColor(flow, out);
    ASSERT_EQ(out.type(), CV_8UC3);
    ASSERT_EQ(out.size(), flow.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const cv::Vec3b got = out.at<cv::Vec3b>(0, static_cast<int>(i));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], cases[i].bgr[c], 1) << c;  // truncation of 255 x col
    }
    // A single-channel input gives an empty result instead of a colour image.
    tarsin::flowToColor(cv::Mat(2, 2, CV_32FC1), out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
