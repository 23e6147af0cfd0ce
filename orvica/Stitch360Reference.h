#pragma once
// The 360° stitch on the CPU: the full-sphere equirectangular picture of one
// dual-lens frame, from a set-up stitcher, the frame's overlap flow and the
// lens colour. It is the reference against which the GPU stitch pass is
// checked, written for clarity rather than speed.
//
// Per output pixel, with d its direction and t its angular distance from the
// seam (half the difference of the angles to the two optical axes, positive
// toward lens 1): lens 1's weight a rises linearly from 0 to 1 across the
// overlap band's width (20 degrees) centred on the seam. Inside the band the
// two lenses are sampled where the flow says the content of this pixel lies
// in each lens, moved by the share a of the forward flow for lens 0 and
// 1 - a of the backward flow for lens 1, so the seam morphs from one lens's
// geometry into the other's. Each lens's colour is divided by its
// (rbGain[1] x exposure, exposure, rbGain[0] x exposure) gains (blue, green,
// red); the two are mixed with weights 1 - a and a.

#include "orvica/OrvicaStitcher.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

class Stitch360Reference {
public:
    // The per-pixel tables for the stitcher's output projection. False when
    // the stitcher is not set up.
    bool init(const OrvicaStitcher& stitcher);

    // frame: the whole 8-bit BGR frame with both lenses. flows: the frame's
    // OverlapFlows in band pixels, or empty for a stitch without flow.
    // lensColor: one record per lens (lenses 0 and 1 read), or empty for unit
    // gains. out: 8-bit BGR of the output size. False before init.
    bool stitch(const cv::Mat& frame, const OverlapFlows& flows,
                const std::vector<tarsin::color_correction::LensColorParams>& lensColor, cv::Mat& out);

    // Lens 1's weight per output pixel (CV_32F); -1 where neither lens sees it.
    const cv::Mat& weights() const { return m_weight; }
    // Lens 0 or 1 as the last stitch mixed it in: sampled where the flow put
    // the content, colour-corrected, CV_32FC3 of the output size. Where both
    // lenses mix, the two agree when the flow has found the seam's offset.
    const cv::Mat& lensImage(int lens) const { return m_lensImages[lens]; }

private:
    std::array<cv::Mat, 4> m_lensMaps;  // lens 0 x, y, lens 1 x, y (frame pixels, -1: none)
    std::array<cv::Mat, 2> m_bandPos;   // band column, row (-1: outside the band)
    cv::Mat m_weight;
    std::array<cv::Mat, 4> m_bandToLens;  // the stitcher's band -> lens tables
    std::array<cv::Mat, 4> m_frameMaps;   // per frame: flow-corrected lens maps
    std::array<cv::Mat, 2> m_lensImages;  // per frame: each lens remapped, CV_32FC3
};

// init and stitch in one call, for a single frame.
bool stitchEquirect360(const OrvicaStitcher& stitcher, const cv::Mat& frame, const OverlapFlows& flows, cv::Mat& out);
