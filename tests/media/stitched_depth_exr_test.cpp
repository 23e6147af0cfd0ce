// EXR colour+depth and depth-only images: the header exrheader reports, the
// half-precision values read back, windows that do not start at 0, and files
// whose data window is crafted to force a huge allocation.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "media/StitchedDepthExr.h"
#include "tests/support/ProcessOutput.h"

namespace fs = std::filesystem;

namespace {

// Writes EXR files through the tarsin writers and checks them three ways: the header text
// exrheader prints, values read back through readColorDepthExr, and raw reads with OpenEXR's
// InputFile. dir() creates the shared folder on every call, and tests overwrite their own files,
// so reruns need no cleanup. Two tests hand-write or patch EXR bytes to give the reader windows
// and sizes the writers do not produce, and the last forks children under a file size limit to cut
// writes short.
fs::path dir()
{
    const fs::path path = fs::path(ORVICA_BINARY_DIR) / "tests/media/exr_files";
    fs::create_directories(path);
    return path;
}

std::string exrheader(const fs::path& file)
{
    // The tests match exact lines of exrheader's printed attributes.
    return test_support::runProcess({"exrheader", file.string()}).standardOutput;
}

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(StitchedDepthExr, ColourAndDepthLayoutAndValues)
{
    // One 2x2 picture: the first pixel carries the conversions worth checking.
    cv::Mat colour(2, 2, CV_8UC3, cv::Scalar(10, 20, 30));
    // OpenCV stores B, G, R, so this pixel has R 0, G 128 and B 255.
    colour.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 128, 0);  // B, G, R
    // 12.5 is exact in half precision, 70000 is above the largest finite half (65504) and becomes
    // infinity, 65504 is that largest value, and -0.0 tests that the sign survives.
    cv::Mat depth = (cv::Mat_<float>(2, 2) << 12.5f, 70000.0f, 65504.0f, -0.0f);
    const fs::path file = dir() / "colour_depth.exr";
    tarsin::writeStitchedDepthExr(file.string(), colour, depth, 2, 2);

    const std::string header = exrheader(file);
    // exrheader lists channels in name order, which puts Depth before Stitched.B.
    for (const char* line :
         {"Depth, 16-bit floating-point, sampling 1 1", "Stitched.B, 16-bit floating-point, sampling 1 1",
          "Stitched.G, 16-bit floating-point, sampling 1 1", "Stitched.R, 16-bit floating-point, sampling 1 1",
          "compression (type compression): zip, multi-scanline blocks", "dataWindow (type box2i): (0 0) - (1 1)",
          "displayWindow (type box2i): (0 0) - (1 1)", "lineOrder (type lineOrder): increasing y",
          "pixelAspectRatio (type float): 1", "screenWindowWidth (type float): 1"})
        EXPECT_TRUE(contains(header, line)) << line << "\n" << header;

    cv::Mat r, g, b, d;
    int width = 0, height = 0;
    tarsin::readColorDepthExr(file.string(), r, g, b, d, width, height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(r.type(), CV_32FC1);
    EXPECT_EQ(r.at<float>(0, 0), 0.0f);
    EXPECT_EQ(g.at<float>(0, 0), 0.501953125f);  // 128/255 rounded to half precision
    EXPECT_EQ(b.at<float>(0, 0), 1.0f);
    // 10/255 is not exact in half precision, so the expectation goes through the same rounding.
    EXPECT_EQ(b.at<float>(1, 1), static_cast<float>(Imath::half(10.0f / 255.0f)));
    EXPECT_EQ(d.at<float>(0, 0), 12.5f);
    EXPECT_TRUE(std::isinf(d.at<float>(0, 1)));
    EXPECT_EQ(d.at<float>(1, 0), 65504.0f);
    // -0.0f compares equal to 0.0f, so only the sign bit shows the negative zero was kept.
    EXPECT_TRUE(std::signbit(d.at<float>(1, 1)));

    // An 8-bit depth is divided by 255 like colour.
    tarsin::writeStitchedDepthExr(file.string(), colour, cv::Mat(2, 2, CV_8UC1, cv::Scalar(255)), 2, 2);
    tarsin::readColorDepthExr(file.string(), r, g, b, d, width, height);
    EXPECT_EQ(d.at<float>(1, 1), 1.0f);
}

TEST(StitchedDepthExr, DepthOnlyKeepsItsUnits)
{
    const fs::path file = dir() / "depth.exr";
    // The writer takes width 4 and height 3 after the 3-row, 4-column picture.
    tarsin::writeDepthExr(file.string(), cv::Mat(3, 4, CV_8UC1, cv::Scalar(200)), 4, 3);
    const std::string header = exrheader(file);
    EXPECT_TRUE(contains(header, "Z, 16-bit floating-point, sampling 1 1")) << header;
    EXPECT_TRUE(contains(header, "zip, multi-scanline blocks")) << header;
    // Box2i corners are inclusive: (0 0) - (3 2) is 4 columns and 3 rows.
    EXPECT_TRUE(contains(header, "dataWindow (type box2i): (0 0) - (3 2)")) << header;

    Imf::InputFile in(file.string().c_str());
    std::vector<Imath::half> values(12);
    Imf::FrameBuffer buffer;
    // xStride 2 is one half value; yStride 8 is a row of 4 halves; the window starts at the
    // origin, so the buffer start needs no shift.
    buffer.insert("Z", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(values.data()), 2, 8));
    in.setFrameBuffer(buffer);
    // Scanlines 0 to 2 inclusive fill all 12 values.
    in.readPixels(0, 2);
    for (const Imath::half& value : values)
        EXPECT_EQ(static_cast<float>(value), 200.0f);
}

TEST(StitchedDepthExr, SmallerPictureLeavesZerosNotGarbage)
{
    const fs::path file = dir() / "small_picture.exr";
    const cv::Mat plane(2, 2, CV_32FC1, cv::Scalar(0.75f));
    // A 2x2 picture in a 4x3 frame: 4 pixels carry 0.75 and the other 8 must read as 0, 12 in all.
    tarsin::writeColorDepthExr(file.string(), plane, plane, plane, plane, 4, 3);
    cv::Mat r, g, b, d;
    int width = 0, height = 0;
    tarsin::readColorDepthExr(file.string(), r, g, b, d, width, height);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 3);
    for (const cv::Mat* picture : {&r, &g, &b, &d}) {
        EXPECT_EQ(cv::countNonZero(*picture == 0.75f), 4);
        EXPECT_EQ(cv::countNonZero(*picture == 0.0f), 8);
    }
}

TEST(StitchedDepthExr, WindowNotAtTheOriginLandsAtTheFirstPixel)
{
    const fs::path file = dir() / "offset_window.exr";
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(19, 29));
    // The data window spans columns 10 to 13 and rows 20 to 22, a 4x3 block inside a 20x30
    // display.
    const Imath::Box2i window(Imath::V2i(10, 20), Imath::V2i(13, 22));
    {
        Imf::Header header(display, window);
        header.channels().insert("Depth", Imf::Channel(Imf::HALF));
        Imf::OutputFile out(file.string().c_str(), header);
        std::vector<Imath::half> values(12);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = Imath::half(static_cast<float>(i + 1));
        Imf::FrameBuffer buffer;
        // OpenEXR addresses pixel (x, y) at base + x*xStride + y*yStride, so the base is moved
        // back by 2*(10 + 20*4) bytes to make pixel (10, 20) land on values[0].
        char* base = reinterpret_cast<char*>(values.data()) - 2 * (10 + 20 * 4);
        buffer.insert("Depth", Imf::Slice(Imf::HALF, base, 2, 2 * 4));
        out.setFrameBuffer(buffer);
        out.writePixels(3);
    }
    cv::Mat r, g, b, d;
    int width = 0, height = 0;
    tarsin::readColorDepthExr(file.string(), r, g, b, d, width, height);
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 3);
    EXPECT_EQ(d.at<float>(0, 0), 1.0f);
    // Row 2, column 3 is the last pixel of the window, whose value is 12; the reader moves the
    // window to (0, 0).
    EXPECT_EQ(d.at<float>(2, 3), 12.0f);
    EXPECT_EQ(cv::countNonZero(r), 0);  // a channel the file lacks reads as 0
}

TEST(StitchedDepthExr, CraftedDataWindowIsRefused)
{
    // A valid file whose data window is then widened to two billion columns.
    const fs::path file = dir() / "crafted_window.exr";
    const cv::Mat plane(4, 4, CV_32FC1, cv::Scalar(1.0f));
    tarsin::writeColorDepthExr(file.string(), plane, plane, plane, plane, 4, 4);
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // In the header an attribute is its name and type, each ending in a NUL, then a 4-byte size
    // and the value; a box2i value is min.x, min.y, max.x, max.y as 32-bit integers.
    const std::string attribute("dataWindow\0box2i\0", 17);
    const size_t at = bytes.find(attribute);
    ASSERT_NE(at, std::string::npos);
    const int32_t huge = 2000000000;
    // Skips the size (4) and min.x and min.y (8) to reach max.x.
    std::memcpy(&bytes[at + attribute.size() + 4 + 8], &huge, 4);  // max.x, little-endian
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    cv::Mat r, g, b, d;
    int width = 0, height = 0;
    EXPECT_ANY_THROW(tarsin::readColorDepthExr(file.string(), r, g, b, d, width, height));

    // A negative width and a folder that does not exist must both throw.
    EXPECT_ANY_THROW(tarsin::writeColorDepthExr((dir() / "negative.exr").string(), plane, plane, plane, plane, -4, 4));
    EXPECT_ANY_THROW(
        tarsin::writeColorDepthExr((dir() / "no_folder" / "x.exr").string(), plane, plane, plane, plane, 4, 4));
}

TEST(StitchedDepthExr, AWriteCutShortThrowsAndKeepsTheEarlierFile)
{
    // A flat picture compresses to a few hundred bytes that the library
    // writes only when the file closes; noise is written while the pixels go out.
    cv::Mat flatColour(64, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat flatDepth(64, 64, CV_32FC1, cv::Scalar(5.0f));
    cv::Mat noiseColour(64, 64, CV_8UC3);
    cv::Mat noiseDepth(64, 64, CV_32FC1);
    cv::randu(noiseColour, 0, 256);
    cv::randu(noiseDepth, 0.0f, 100.0f);
    struct Case {
        const char* what;
        cv::Mat colour;
        cv::Mat depth;
    };
    const Case cases[] = {{"flat", flatColour, flatDepth}, {"noise", noiseColour, noiseDepth}};
    for (const Case& c : cases) {
        const fs::path folder = dir() / "cut_short" / c.what;
        fs::create_directories(folder);
        const fs::path file = folder / "frame.exr";
        tarsin::writeStitchedDepthExr(file.string(), c.colour, c.depth, 64, 64);
        const std::string good = fileBytes(file);
        ASSERT_GT(good.size(), 200u);

        // A full disk, simulated by a file size limit: early, half way, and
        // one byte short of the end.
        for (const size_t limit : {size_t(100), good.size() / 2, good.size() - 1}) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit size = {limit, limit};
                setrlimit(RLIMIT_FSIZE, &size);
                // Exit status 3 means the writer threw; 0 means it returned normally despite the
                // limit.
                try {
                    tarsin::writeStitchedDepthExr(file.string(), c.colour, c.depth, 64, 64);
                } catch (const std::exception&) {
                    _exit(3);
                }
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3) << c.what << ", limit " << limit << ": the failure was not reported";
            // The file at the path must still hold the bytes of the earlier successful write.
            EXPECT_TRUE(fileBytes(file) == good) << c.what << ", limit " << limit << ": the earlier file was changed";
        }
        // Each case has its own folder, so exactly one entry, frame.exr, must remain there.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << c.what << ": something was left beside the file";
    }
}
