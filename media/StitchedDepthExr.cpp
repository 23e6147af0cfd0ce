#include "media/StitchedDepthExr.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>

#include <algorithm>
#include <fstream>

#include "base/atomic_file.h"

namespace tarsin {

namespace {

const char* const kColourDepthChannels[] = {"Stitched.R", "Stitched.G", "Stitched.B", "Depth"};

void checkSize(int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxExrPixels)
        throw Iex::ArgExc("EXR picture size out of range");
}

Imf::Header makeHeader(int width, int height)
{
    // The defaults of this constructor are the layout we write: display and
    // data window (0,0)-(w-1,h-1), aspect 1, screen window (0,0) and 1,
    // increasing Y, ZIP compression.
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    return header;
}

// HALF values from `base`, rows of `width` values, full sampling; a channel
// the file lacks reads as 0.
Imf::Slice halfSlice(char* base, int width)
{
    return Imf::Slice(Imf::HALF, base, sizeof(Imath::half), sizeof(Imath::half) * static_cast<size_t>(width), 1, 1,
                      0.0);
}

// The file is written beside `path` and renamed over it only after it closed
// cleanly: the library writes its last bytes while the OutputFile is destroyed
// and swallows any error there, so the stream's own state is what tells.
void writePlanes(const std::string& path, int width, int height, const char* const* names,
                 std::vector<HalfPlane>& planes)
{
    Imf::Header header = makeHeader(width, height);
    for (size_t i = 0; i < planes.size(); ++i)
        header.channels().insert(names[i], Imf::Channel(Imf::HALF));
    ReplacementFile replacement(path);
    if (!replacement.isOpen())
        throw Iex::IoExc("Cannot create image file \"" + path + "\".");
    std::ofstream stream(replacement.temporaryPath(), std::ios::binary | std::ios::trunc);
    {
        Imf::StdOFStream out(stream, replacement.temporaryPath().c_str());
        Imf::OutputFile file(out, header, Imf::globalThreadCount());
        Imf::FrameBuffer buffer;
        for (size_t i = 0; i < planes.size(); ++i)
            buffer.insert(names[i], halfSlice(reinterpret_cast<char*>(planes[i].values.data()), width));
        file.setFrameBuffer(buffer);
        file.writePixels(height);
    }
    stream.close();
    if (stream.fail() || !replacement.commit())
        throw Iex::IoExc("Cannot write image file \"" + path + "\".");
}

}  // namespace

HalfPlane::HalfPlane(int rows_, int cols_)
    : rows(rows_), cols(cols_), values(static_cast<size_t>(rows_) * static_cast<size_t>(cols_))
{}

void matToHalfPlane(const cv::Mat& picture, HalfPlane& plane)
{
    cv::Mat values;
    if (picture.depth() == CV_32F)
        values = picture;
    else
        picture.convertTo(values, CV_32F, 1.0 / 255.0);
    const int rows = std::min(values.rows, plane.rows);
    const int cols = std::min(values.cols, plane.cols);
    for (int i = 0; i < rows; ++i) {
        const float* row = values.ptr<float>(i);
        Imath::half* out = plane.values.data() + static_cast<size_t>(i) * plane.cols;
        for (int j = 0; j < cols; ++j)
            out[j] = Imath::half(row[j * values.channels()]);
    }
}

void halfPlaneToMat(const HalfPlane& plane, cv::Mat& picture)
{
    picture.create(plane.rows, plane.cols, CV_32FC1);
    for (int i = 0; i < plane.rows; ++i) {
        float* row = picture.ptr<float>(i);
        const Imath::half* in = plane.values.data() + static_cast<size_t>(i) * plane.cols;
        for (int j = 0; j < plane.cols; ++j)
            row[j] = static_cast<float>(in[j]);
    }
}

void writeStitchedDepthExr(const std::string& path, const cv::Mat& colour, const cv::Mat& depth, int width, int height)
{
    std::vector<cv::Mat> bgr;
    cv::split(colour, bgr);
    if (bgr.size() < 3)
        throw Iex::ArgExc("EXR colour picture needs three channels");
    writeColorDepthExr(path, bgr[2], bgr[1], bgr[0], depth, width, height);
}

void writeColorDepthExr(const std::string& path, const cv::Mat& r, const cv::Mat& g, const cv::Mat& b,
                        const cv::Mat& depth, int width, int height)
{
    checkSize(width, height);
    std::vector<HalfPlane> planes(4, HalfPlane(height, width));
    matToHalfPlane(r, planes[0]);
    matToHalfPlane(g, planes[1]);
    matToHalfPlane(b, planes[2]);
    matToHalfPlane(depth, planes[3]);
    writePlanes(path, width, height, kColourDepthChannels, planes);
}

void writeDepthExr(const std::string& path, const cv::Mat& depth, int width, int height)
{
    checkSize(width, height);
    cv::Mat values;
    if (depth.type() == CV_32FC1)
        values = depth;
    else
        depth.convertTo(values, CV_32F);  // no /255: depth units are kept here
    std::vector<HalfPlane> planes(1, HalfPlane(height, width));
    matToHalfPlane(values, planes[0]);
    const char* const names[] = {"Z"};
    writePlanes(path, width, height, names, planes);
}

void readColorDepthExr(const std::string& path, cv::Mat& r, cv::Mat& g, cv::Mat& b, cv::Mat& depth, int& width,
                       int& height)
{
    Imf::InputFile file(path.c_str(), Imf::globalThreadCount());
    const Imath::Box2i window = file.header().dataWindow();
    const int64_t w = int64_t(window.max.x) - window.min.x + 1;
    const int64_t h = int64_t(window.max.y) - window.min.y + 1;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || w * h > kMaxExrPixels)
        throw Iex::InputExc("EXR data window out of range");
    width = static_cast<int>(w);
    height = static_cast<int>(h);

    std::vector<HalfPlane> planes(4, HalfPlane(height, width));
    Imf::FrameBuffer buffer;
    // Each slice's base is moved back so that the data window's first pixel
    // lands on the plane's first value. The arithmetic is done on integers:
    // the shifted pointer itself lies outside the plane.
    const int64_t shift = (int64_t(window.min.x) + int64_t(window.min.y) * width) * int64_t(sizeof(Imath::half));
    for (size_t i = 0; i < planes.size(); ++i) {
        char* base =
            reinterpret_cast<char*>(reinterpret_cast<intptr_t>(planes[i].values.data()) - static_cast<intptr_t>(shift));
        buffer.insert(kColourDepthChannels[i], halfSlice(base, width));
    }
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    halfPlaneToMat(planes[0], r);
    halfPlaneToMat(planes[1], g);
    halfPlaneToMat(planes[2], b);
    halfPlaneToMat(planes[3], depth);
}

}  // namespace tarsin
