/*
 * Builds, once per stitcher state, per-pixel tables for an equirectangular 360° output from two
 * lenses: for each output pixel its position in lens 0 and lens 1, its position in the overlap
 * band, and a blend weight giving lens 1's share. init must run before stitch, which returns false
 * while the tables are empty. Per frame, stitch starts from the lens tables, optionally shifts
 * them inside the blend zone by four band-sized optical flow fields through the band-to-lens warp
 * tables, remaps the frame once per lens, divides out the lens colour gains and blends by weight
 * into an 8-bit image. A weight of -1 marks pixels no lens sees, which come out black.
 */
#include "orvica/Stitch360Reference.h"

#include "base/angles.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using tarsin::color_correction::LensColorParams;

namespace {

// Bilinear sample of a table of positions; false when a corner lies outside
// the table or holds no position (-1), which would blend a real position
// with the marker.
bool sampleTable(const cv::Mat& tableX, const cv::Mat& tableY, float x, float y, float& u, float& v)
{
    // The negated test also rejects NaN coordinates.
    if (!(x >= 0.0f && y >= 0.0f))
        return false;
    // x and y are non-negative here, so the casts act as floor.
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    // At the last column or row the second corner is the first one again, so the sample reads that
    // edge value.
    const int x1 = std::min(x0 + 1, tableX.cols - 1);
    const int y1 = std::min(y0 + 1, tableX.rows - 1);
    if (x0 >= tableX.cols || y0 >= tableX.rows)
        return false;
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const float cornersX[4] = {tableX.at<float>(y0, x0), tableX.at<float>(y0, x1), tableX.at<float>(y1, x0),
                               tableX.at<float>(y1, x1)};
    const float cornersY[4] = {tableY.at<float>(y0, x0), tableY.at<float>(y0, x1), tableY.at<float>(y1, x0),
                               tableY.at<float>(y1, x1)};
    // Only a corner with both coordinates at -1 counts as empty.
    for (int k = 0; k < 4; ++k)
        if (cornersX[k] == -1.0f && cornersY[k] == -1.0f)
            return false;
    // Worked weights: x = 2.25, y = 3.5 gives fx 0.25, fy 0.5, so the corners weigh 0.375, 0.125,
    // 0.375 and 0.125.
    auto mix = [&](const float* c) {
        return (1 - fy) * ((1 - fx) * c[0] + fx * c[1]) + fy * ((1 - fx) * c[2] + fx * c[3]);
    };
    u = mix(cornersX);
    v = mix(cornersY);
    return true;
}

float sampleFlow(const cv::Mat& flow, float x, float y)
{
    // Unlike sampleTable, positions outside the field are clamped to its edge: x = -3 gives x0 = 0
    // and fx = 0, reading column 0; x past the last column reads the last column.
    const int x0 = std::clamp(static_cast<int>(x), 0, flow.cols - 1);
    const int y0 = std::clamp(static_cast<int>(y), 0, flow.rows - 1);
    const int x1 = std::min(x0 + 1, flow.cols - 1);
    const int y1 = std::min(y0 + 1, flow.rows - 1);
    const float fx = std::clamp(x - static_cast<float>(x0), 0.0f, 1.0f);
    const float fy = std::clamp(y - static_cast<float>(y0), 0.0f, 1.0f);
    return (1 - fy) * ((1 - fx) * flow.at<float>(y0, x0) + fx * flow.at<float>(y0, x1)) +
           fy * ((1 - fx) * flow.at<float>(y1, x0) + fx * flow.at<float>(y1, x1));
}

// The lens pixel of a direction, relative to the lens region; false outside it.
bool lensPixel(const tarsin::Projector& lens, float x, float y, float z, float& u, float& v)
{
    // worldToPixel may have written u and v before the region test fails, so callers cannot rely
    // on them after a false return.
    if (!lens.worldToPixel(x, y, z, u, v) || !tarsin::RegionBounds(lens.roi()).contains(u, v))
        return false;
    // Positions become relative to the lens region's origin, roi[0] and roi[1].
    u -= static_cast<float>(lens.roi()[0]);
    v -= static_cast<float>(lens.roi()[1]);
    return true;
}

}  // namespace

bool Stitch360Reference::init(const OrvicaStitcher& stitcher)
{
    if (!stitcher.ready360())
        return false;
    const EquiInfo& info = stitcher.equi_info_;
    const tarsin::Projector& output = *info.outputProjector;
    const tarsin::Projector& band = *info.bandProjector;
    const tarsin::Projector& lens0 = *stitcher.cameraProjectors[0];
    const tarsin::Projector& lens1 = *stitcher.cameraProjectors[1];
    // Table cell (x, y) stands for output pixel (x + outRoi[0], y + outRoi[1]).
    const std::vector<int> outRoi = output.roi();
    const std::vector<int> bandRoi = band.roi();
    const int width = output.width();
    const int height = output.height();
    // Rows of R are the lens axes in rig coordinates; the third is the optical axis.
    const cv::Matx33d& r0 = stitcher.metadata.rig.cameras[0].R;
    const cv::Matx33d& r1 = stitcher.metadata.rig.cameras[1].R;
    const cv::Vec3d axis0(r0(2, 0), r0(2, 1), r0(2, 2));
    const cv::Vec3d axis1(r1(2, 0), r1(2, 1), r1(2, 2));
    const auto& bandFov = info.overlapBand.equirectangular_parameter().v_fov();
    // The blend zone spans the band's vertical range: v_fov {-10, 10} gives 20 degrees; without
    // exactly two values 20 is used.
    const double blendDegrees = bandFov.size() == 2 ? bandFov[1] - bandFov[0] : 20.0;

    // m_lensMaps hold u0, v0, u1, v1 and m_bandPos bu, bv, each one float per output pixel.
    for (cv::Mat& m : m_lensMaps)
        m.create(height, width, CV_32F);
    for (cv::Mat& m : m_bandPos)
        m.create(height, width, CV_32F);
    m_weight.create(height, width, CV_32F);
    // Tables 0 and 1 give lens 0 positions per band pixel, 2 and 3 lens 1 positions; stitch reads
    // them in these pairs.
    for (int k = 0; k < 4; ++k)
        m_bandToLens[k] = info.warpMaps[k].mat();

    // Each row writes only its own cells, so the rows can run in parallel.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x < width; ++x) {
                float dx = 0, dy = 0, dz = 0;
                // -1 marks no position; a pixel without a direction keeps -1 everywhere, weight
                // included.
                float u0 = -1, v0 = -1, u1 = -1, v1 = -1, bu = -1, bv = -1;
                float weight = -1;
                if (output.pixelToWorld(static_cast<float>(x + outRoi[0]), static_cast<float>(y + outRoi[1]), dx, dy,
                                        dz)) {
                    const bool in0 = lensPixel(lens0, dx, dy, dz, u0, v0);
                    const bool in1 = lensPixel(lens1, dx, dy, dz, u1, v1);
                    const cv::Vec3d d = cv::normalize(cv::Vec3d(dx, dy, dz));
                    const double theta0 = std::acos(std::clamp(d.dot(axis0), -1.0, 1.0));
                    const double theta1 = std::acos(std::clamp(d.dot(axis1), -1.0, 1.0));
                    // Worked: 100° from axis 0 and 80° from axis 1 gives t = 10, so with a 20°
                    // zone the weight is 1, all lens 1; equal angles give 0.5.
                    const double t = tarsin::radiansToDegrees((theta0 - theta1) / 2);
                    weight = static_cast<float>(std::clamp(0.5 + t / blendDegrees, 0.0, 1.0));
                    // Coverage overrides the angle: only lens 1 gives 1, only lens 0 gives 0,
                    // neither gives -1.
                    if (!in0)
                        weight = in1 ? 1.0f : -1.0f;
                    else if (!in1)
                        weight = 0.0f;
                    // lensPixel can leave a projected position behind when the region test fails,
                    // so the coordinates are reset to the marker.
                    if (!in0)
                        u0 = v0 = -1;
                    if (!in1)
                        u1 = v1 = -1;
                    if (band.worldToPixel(dx, dy, dz, bu, bv)) {
                        bu -= static_cast<float>(bandRoi[0]);
                        bv -= static_cast<float>(bandRoi[1]);
                        // Band positions outside [0, bandWidth - 1] x [0, bandHeight - 1] get the
                        // marker, and stitch skips them.
                        if (bu < 0 || bv < 0 || bu > static_cast<float>(info.bandWidth - 1) ||
                            bv > static_cast<float>(info.bandHeight - 1))
                            bu = bv = -1;
                    } else {
                        bu = bv = -1;
                    }
                }
                m_lensMaps[0].at<float>(y, x) = u0;
                m_lensMaps[1].at<float>(y, x) = v0;
                m_lensMaps[2].at<float>(y, x) = u1;
                m_lensMaps[3].at<float>(y, x) = v1;
                m_bandPos[0].at<float>(y, x) = bu;
                m_bandPos[1].at<float>(y, x) = bv;
                m_weight.at<float>(y, x) = weight;
            }
        }
    });
    return true;
}

bool Stitch360Reference::stitch(const cv::Mat& frame, const OverlapFlows& flows,
                                const std::vector<LensColorParams>& lensColor, cv::Mat& out)
{
    if (m_weight.empty() || frame.empty() || frame.type() != CV_8UC3)
        return false;
    // Frame maps restart from the fixed lens tables on every call, so shifts from an earlier frame
    // do not carry over.
    for (int k = 0; k < 4; ++k)
        m_lensMaps[k].copyTo(m_frameMaps[k]);

    const cv::Size bandSize = m_bandToLens[0].size();
    // Flow is used only when all four fields are float and band-sized; otherwise the frame is
    // stitched with the direct lens maps.
    const bool useFlow = flows.size() == 4 && std::all_of(flows.begin(), flows.end(), [&](const cv::Mat& f) {
                             return f.size() == bandSize && f.type() == CV_32F;
                         });
    if (useFlow) {
        cv::parallel_for_(cv::Range(0, m_weight.rows), [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                for (int x = 0; x < m_weight.cols; ++x) {
                    const float a = m_weight.at<float>(y, x);
                    const float bx = m_bandPos[0].at<float>(y, x);
                    const float by = m_bandPos[1].at<float>(y, x);
                    // Pixels with weight 0 or 1, or without a band position, keep their direct
                    // lens positions.
                    if (!(a > 0.0f && a < 1.0f) || bx < 0)
                        continue;
                    // Forward flow: band 0 content at p shows at p + F in band 1.
                    const float fx = sampleFlow(flows[1], bx, by);
                    // flows[1] and flows[0] are the x and y of the forward flow; flows[3] and
                    // flows[2] those of the second field, applied to lens 1.
                    const float fy = sampleFlow(flows[0], bx, by);
                    const float gx = sampleFlow(flows[3], bx, by);
                    const float gy = sampleFlow(flows[2], bx, by);
                    float u, v;
                    // Lens 0 is read a of the way back along the flow: a = 0.25 with flow (8, 0)
                    // moves the band position 2 pixels left. If the table has no position there,
                    // the direct lens position stays.
                    if (sampleTable(m_bandToLens[0], m_bandToLens[1], bx - a * fx, by - a * fy, u, v)) {
                        m_frameMaps[0].at<float>(y, x) = u;
                        m_frameMaps[1].at<float>(y, x) = v;
                    }
                    // Lens 1 moves by the remaining share, 1 - a, of the second field.
                    if (sampleTable(m_bandToLens[2], m_bandToLens[3], bx - (1 - a) * gx, by - (1 - a) * gy, u, v)) {
                        m_frameMaps[2].at<float>(y, x) = u;
                        m_frameMaps[3].at<float>(y, x) = v;
                    }
                }
            }
        });
    }

    for (int lens = 0; lens < 2; ++lens) {
        cv::Mat sampled;
        // Map values of -1 lie outside the frame, so such pixels read the constant border colour,
        // zero.
        cv::remap(frame, sampled, m_frameMaps[2 * lens], m_frameMaps[2 * lens + 1], cv::INTER_CUBIC,
                  cv::BORDER_CONSTANT, cv::Scalar::all(0));
        cv::Scalar gain = cv::Scalar::all(1.0);
        if (lensColor.size() >= 2) {
            const LensColorParams& c = lensColor[lens];
            // Channel 0 takes rbGain[1], channel 2 rbGain[0], both scaled by exposure; without two
            // lens entries every gain is 1.
            gain = cv::Scalar(c.rbGain[1] * c.exposure, c.exposure, c.rbGain[0] * c.exposure);
        }
        // Converting to float first keeps the fractions from the division until the final blend.
        sampled.convertTo(m_lensImages[lens], CV_32FC3);
        cv::divide(m_lensImages[lens], gain, m_lensImages[lens]);
    }

    // The output takes the tables' size, not the frame's.
    out.create(m_weight.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, m_weight.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x < m_weight.cols; ++x) {
                const float a = m_weight.at<float>(y, x);
                cv::Vec3b& pixel = out.at<cv::Vec3b>(y, x);
                if (a < 0) {
                    pixel = cv::Vec3b(0, 0, 0);
                    continue;
                }
                const cv::Vec3f p0 = m_lensImages[0].at<cv::Vec3f>(y, x);
                const cv::Vec3f p1 = m_lensImages[1].at<cv::Vec3f>(y, x);
                // a is lens 1's share; saturate_cast rounds and clamps each channel to 0..255.
                for (int c = 0; c < 3; ++c)
                    pixel[c] = cv::saturate_cast<uchar>((1 - a) * p0[c] + a * p1[c]);
            }
        }
    });
    return true;
}

bool stitchEquirect360(const OrvicaStitcher& stitcher, const cv::Mat& frame, const OverlapFlows& flows, cv::Mat& out)
{
    // The tables are rebuilt on every call; if init fails, stitch is not run and out is left as it
    // was.
    Stitch360Reference reference;
    return reference.init(stitcher) && reference.stitch(frame, flows, stitcher.equi_info_.lensColor, out);
}
