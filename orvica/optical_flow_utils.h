#pragma once
// Dense optical-flow fields: Middlebury ".flo" files, rescaling to another
// size and a colour coding for display. A flow is CV_32FC2, per pixel the
// horizontal then the vertical displacement in pixels.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tarsin {

// Middlebury file: "PIEH", int32 width, int32 height, then float32 (u, v) per
// pixel, rows top to bottom, all little-endian. Unknown flow is 1e10.
constexpr float kUnknownFlow = 1e10f;

// Writes a CV_32FC2 flow. The file is written beside the path and renamed over
// it, so a failed write leaves any earlier file intact. False, writing nothing,
// for another type or an unwritable path.
bool writeFlowFile(cv::Mat flow, std::string path);

// Reads a flow file into a height x width CV_32FC2 image (reusing its buffer
// when it already is one). The tag is not compared. False, leaving `flow`
// untouched, when the file cannot be read, its header is incomplete, its sizes
// are not positive or its data is shorter than they announce. A pixel with a
// NaN or infinite component is read as unknown flow (kUnknownFlow in both).
bool readFlowFile(cv::Mat& flow, std::string path);

// Writes the two components as one flow; both are kUnknownFlow where the mask
// (8-bit, same size) is 0.
bool writeFlowFileXY(std::string path, cv::Mat flowX, cv::Mat flowY, cv::Mat mask);

// Bilinear resize to `size`, the vectors multiplied by target width / source
// width (one factor for both components).
void resizeFlow(cv::Mat flow, cv::Size size, cv::Mat& out);

// The 55-colour wheel (red, green, blue in 0..255) of the colour coding, built
// on first use, once even under concurrent first calls.
const std::vector<cv::Vec3d>& buildFlowColorWheel();

// BGR 8-bit colour per pixel: hue from the direction, saturation from the
// length, 64 pixels reaching the rim; longer vectors are darkened, unknown
// flow (a component beyond 1e9, the 1e10 marker included, or not a number) is
// black. A flow of another type gives an empty output.
void flowToColor(cv::Mat flow, cv::Mat& out);

}  // namespace tarsin
