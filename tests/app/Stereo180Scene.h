#pragma once
// A stereo photo of a scene whose geometry is known, for the tests of the
// 180° depth: textured flat objects at 55, 90 and 150 cm, a floor and a far
// background, ray-cast through the camera's own calibration (each lens of the
// 180° pair with a small rotation and centre error of its own) and written as
// the camera writes a 180° photo (JPEG with the camera's metadata).

#include "base/angles.h"
#include "camera/Projector.h"
#include "camera/Rig.h"
#include "camera/rig_conversions.h"
#include "tools/RecordingFixtures.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace stereo180_scene {

using tarsin::RigCamera;

constexpr int kFrameW = 1920, kFrameH = 960;  // the photo: both lenses side by side

// Lengths are in centimetres: the exported depth, 2560 / distance in the
// calibration's length unit, is saturated at 255 for points nearer than 10
// units, so the unit must be small enough for half a metre to be measured.
constexpr double kUnitsPerMetre = 100;

// The camera's three lenses with the 180° pair (lenses 1 and 2) each turned
// a little and its centre off by a few pixels, as a real camera's are; the
// pair 6.4 cm apart.
inline std::vector<RigCamera> cameras()
{
    std::vector<RigCamera> c = tarsin::fixtures::defaultCameras(kFrameW, kFrameH);
    for (RigCamera& lens : c)
        lens.setExtrinsics(lens.R, lens.t * kUnitsPerMetre);
    struct Error {
        int lens;
        cv::Vec3d rotation;  // axis times angle, radians
        double dx, dy;       // principal point, pixels
    };
    for (const Error& e : {Error{1, {0.010, -0.008, 0.006}, 2.5, -1.5}, Error{2, {-0.007, 0.012, -0.009}, -2.0, 3.0}}) {
        RigCamera& lens = c[e.lens];
        const cv::Vec3d centre = -(lens.R.t() * lens.t);
        cv::Matx33d turn;
        cv::Rodrigues(e.rotation, turn);
        const cv::Matx33d R = turn * lens.R;
        lens.setExtrinsics(R, -(R * centre));
        lens.setFocalAndCenter(lens.fx, lens.fy, lens.cx + e.dx, lens.cy + e.dy);
    }
    return c;
}

inline cv::Vec3d centreOf(const RigCamera& lens)
{
    return -(lens.R.t() * lens.t);
}

// The scene, in rig coordinates (x right, y down, z forward; the calibration's
// length unit). Each surface carries a smooth random texture of its own whose
// grain is about three pixels of the photo wherever it is seen.
enum Object { Near, Middle, Far, Floor, Background, kObjects, None = kObjects };
inline const char* const kObjectNames[] = {"near (55 cm)", "middle (90 cm)", "far (150 cm)", "floor", "background"};

struct Surface {
    int axis;           // the coordinate held constant: 2 a wall facing the camera, 1 the floor
    double at;          // its value
    cv::Rect2d extent;  // in the two other coordinates (x, y for a wall; x, z for the floor)
    double texel;       // length per texture pixel
    cv::Vec3f tint;
};

class Scene {
public:
    Scene()
    {
        const double inf = 1e6;
        // In metres, scaled to the calibration's unit below; tints are BGR.
        m_surfaces = {
            {2, 0.55, {-0.17, -0.20, 0.14, 0.12}, 0.55 * 0.0014, {1.0f, 0.6f, 0.6f}},
            {2, 0.90, {0.03, -0.12, 0.22, 0.22}, 0.90 * 0.0014, {0.6f, 1.0f, 0.6f}},
            {2, 1.50, {0.00, -0.60, 0.40, 0.30}, 1.50 * 0.0014, {0.6f, 0.6f, 1.0f}},
            {1, 0.45, {-3.0, 0.30, 6.0, 3.7}, 0.0025, {0.9f, 0.9f, 0.7f}},
            {2, 8.00, {-inf, -inf, 2 * inf, 2 * inf}, 8.0 * 0.0014, {0.8f, 0.8f, 0.8f}},
        };
        for (Surface& surface : m_surfaces) {
            surface.at *= kUnitsPerMetre;
            surface.texel *= kUnitsPerMetre;
            surface.extent = cv::Rect2d(surface.extent.x * kUnitsPerMetre, surface.extent.y * kUnitsPerMetre,
                                        surface.extent.width * kUnitsPerMetre, surface.extent.height * kUnitsPerMetre);
        }
        for (size_t k = 0; k < m_surfaces.size(); ++k) {
            cv::RNG rng(101 + static_cast<unsigned>(k));
            cv::Mat coarse(64, 64, CV_32FC3);
            rng.fill(coarse, cv::RNG::UNIFORM, 0.1, 0.95);
            cv::Mat texture;
            cv::resize(coarse, texture, cv::Size(512, 512), 0, 0, cv::INTER_CUBIC);
            m_textures.push_back(texture);
        }
    }

    // The nearest surface along the ray, its point and colour (BGR, 0..1).
    Object hit(const cv::Vec3d& origin, const cv::Vec3d& direction, cv::Vec3d* point, cv::Vec3f* colour) const
    {
        double best = std::numeric_limits<double>::infinity();
        Object found = None;
        for (size_t k = 0; k < m_surfaces.size(); ++k) {
            const Surface& s = m_surfaces[k];
            if (std::abs(direction[s.axis]) < 1e-12)
                continue;
            const double t = (s.at - origin[s.axis]) / direction[s.axis];
            if (t <= 0 || t >= best)
                continue;
            const cv::Vec3d p = origin + t * direction;
            const cv::Point2d q(p[0], s.axis == 2 ? p[1] : p[2]);
            if (!s.extent.contains(q))
                continue;
            best = t;
            found = static_cast<Object>(k);
            if (point)
                *point = p;
            if (colour) {
                const cv::Mat& texture = m_textures[k];
                const auto wrap = [](double v, int n) { return v - std::floor(v / n) * n; };
                const double u = wrap(q.x / s.texel, texture.cols - 1), v = wrap(q.y / s.texel, texture.rows - 1);
                const int x = static_cast<int>(u), y = static_cast<int>(v);
                const float fx = static_cast<float>(u - x), fy = static_cast<float>(v - y);
                const auto at = [&](int yy, int xx) {
                    return texture.at<cv::Vec3f>(std::min(yy, texture.rows - 1), std::min(xx, texture.cols - 1));
                };
                const cv::Vec3f c = (1 - fy) * ((1 - fx) * at(y, x) + fx * at(y, x + 1)) +
                                    fy * ((1 - fx) * at(y + 1, x) + fx * at(y + 1, x + 1));
                *colour = c.mul(s.tint);
            }
        }
        return found;
    }

private:
    std::vector<Surface> m_surfaces;
    std::vector<cv::Mat> m_textures;
};

// The photo as the camera writes it: lens 1 in the left half (stored upside
// down), lens 2 in the right, each pixel the mean of 2 x 2 rays.
inline cv::Mat renderPhoto(const Scene& scene, const std::vector<RigCamera>& lenses)
{
    cv::Mat frame(kFrameH, kFrameW, CV_8UC3, cv::Scalar::all(0));
    for (const int k : {1, 2}) {
        const std::shared_ptr<tarsin::Projector> lens =
            tarsin::ProjectorCreator::create(tarsin::cameraObservation(lenses[k], -1));
        const cv::Vec3d origin = centreOf(lenses[k]);
        const int x0 = k == 1 ? 0 : kFrameW / 2;
        for (int y = 0; y < kFrameH; ++y) {
            for (int x = x0; x < x0 + kFrameW / 2; ++x) {
                cv::Vec3f sum(0, 0, 0);
                int rays = 0;
                for (const float sy : {-0.25f, 0.25f}) {
                    for (const float sx : {-0.25f, 0.25f}) {
                        float X, Y, Z;
                        if (!lens->pixelToWorld(x + sx, y + sy, X, Y, Z))
                            continue;
                        cv::Vec3f colour;
                        if (scene.hit(origin, cv::Vec3d(X, Y, Z), nullptr, &colour) != None) {
                            sum += colour;
                            ++rays;
                        }
                    }
                }
                if (rays == 4)
                    frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(sum[0] * 255 / 4),
                                                          cv::saturate_cast<uchar>(sum[1] * 255 / 4),
                                                          cv::saturate_cast<uchar>(sum[2] * 255 / 4));
            }
        }
    }
    cv::Mat left = frame.colRange(0, kFrameW / 2);
    cv::flip(left, left, 0);
    return frame;
}

inline std::string makePhoto(const std::string& path)
{
    tarsin::fixtures::RecordingPlan plan;
    plan.mode = 2;
    plan.width = kFrameW;
    plan.height = kFrameH;
    plan.cameras = cameras();
    if (!cv::imwrite(path, renderPhoto(Scene(), plan.cameras), {cv::IMWRITE_JPEG_QUALITY, 95}))
        return "cannot write " + path;
    return tarsin::fixtures::insertJpegSegment(path, tarsin::fixtures::photoMetadata(plan));
}

// Where a scene point lies in a 180° equirectangular eye view seen from
// `eye` (no stabilisation): its longitude and latitude in degrees.
inline cv::Point2d lonLatOf(const cv::Vec3d& point, const cv::Vec3d& eye)
{
    const cv::Vec3d d = point - eye;
    return {tarsin::radiansToDegrees(std::atan2(d[0], d[2])), tarsin::radiansToDegrees(std::asin(d[1] / cv::norm(d)))};
}

}  // namespace stereo180_scene
