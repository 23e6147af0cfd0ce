#pragma once
// OpenEXR images of an export: the stitched colour picture and its depth map as
// four half-precision channels ("Stitched.R", "Stitched.G", "Stitched.B",
// "Depth"), or depth alone as "Z". Colour is stored in 0..1 (8-bit / 255).
// Errors of the EXR library (a path that cannot be created, a damaged file)
// reach the caller as the library's exceptions. A writer that fails (a full
// disk) throws and leaves any earlier file at the path as it was.

#include <opencv2/core.hpp>

#include <Imath/half.h>
#include <vector>

namespace tarsin {

// A height x width plane of half values, row after row.
struct HalfPlane {
    HalfPlane(int rows, int cols);
    int rows;
    int cols;
    std::vector<Imath::half> values;  // zero-filled
};

// `colour`: 8-bit BGR; `depth`: one channel, 32-bit float kept as it is, any
// other depth divided by 255. Both `width` x `height`.
void writeStitchedDepthExr(const std::string& path, const cv::Mat& colour, const cv::Mat& depth, int width, int height);
void writeColorDepthExr(const std::string& path, const cv::Mat& r, const cv::Mat& g, const cv::Mat& b,
                        const cv::Mat& depth, int width, int height);
// Depth only, in channel "Z", without the /255 scaling of other depths.
void writeDepthExr(const std::string& path, const cv::Mat& depth, int width, int height);
// Reads a colour+depth file into 32-bit float pictures of its data window's size.
void readColorDepthExr(const std::string& path, cv::Mat& r, cv::Mat& g, cv::Mat& b, cv::Mat& depth, int& width,
                       int& height);

// Fills the plane from a one-channel picture: float as it is, other depths / 255.
// Values outside the picture stay 0; the picture's part outside the plane is ignored.
void matToHalfPlane(const cv::Mat& picture, HalfPlane& plane);
void halfPlaneToMat(const HalfPlane& plane, cv::Mat& picture);

// Pictures larger than this many pixels are refused when reading: the data
// window comes from the file and must not force a huge allocation.
constexpr int64_t kMaxExrPixels = int64_t(1) << 27;

}  // namespace tarsin
