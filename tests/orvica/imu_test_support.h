#pragma once
// Helpers of the gyro, rolling-shutter and 180° tests: the metadata record of
// a generated recording, and a CPU rasteriser that draws a five-float mesh
// the way the render passes do.

#include "camera/OrvicaMetadata.h"
#include "orvica/Mesh.h"
#include "tools/RecordingFixtures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace orvica_test {

// The record the metadata parser makes of a video of `frames` frames drawn by
// the fixture generator from `plan`: its gyro and accelerometer samples
// (seconds on the camera clock) from before the first frame to past the last.
inline tarsin::OrvicaMetadata imuMetadata(const tarsin::fixtures::RecordingPlan& plan, int frames)
{
    tarsin::OrvicaMetadata m;
    const double seconds = plan.gyroLeadSeconds + frames / plan.fps + 0.5;
    const auto samples =
        tarsin::fixtures::imuSamples(plan, 0, static_cast<int64_t>(std::ceil(seconds * plan.sampleRateHz)));
    std::vector<double> times;
    std::vector<cv::Vec3d> gyro, accel;
    for (const auto& s : samples) {
        times.push_back(s.timeMs / 1000.0);
        gyro.push_back(s.gyro);
        accel.push_back(s.accel);
    }
    m.gyroTimes = times;
    m.gyro = gyro;
    m.accel = accel;
    m.imuReady = true;
    m.videoStartPts = plan.startMs / 1000.0;
    m.frameCount = frames;
    m.fps = static_cast<float>(plan.fps);
    m.frameDuration = 1.0 / plan.fps;
    m.rig.cameras = tarsin::fixtures::defaultCameras(plan.width, plan.height, plan.lensFovDegrees);
    m.rig.count = static_cast<int32_t>(m.rig.cameras.size());
    m.rigReady = true;
    return m;
}

// Angle of a rotation matrix, radians.
inline double rotationAngle(const cv::Matx33d& R)
{
    const double c = (R(0, 0) + R(1, 1) + R(2, 2) - 1) / 2;
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

// The source position (CV_32FC2, pixel centres on integers; -1 where no
// triangle covers the pixel) that every pixel of a target of `size` shows
// when the mesh is drawn over it: x, y in -1..1 span the target with y = -1 at
// its first row, (s, t) the source of sourceSize with t = 0 at its first row;
// (s, t) interpolated linearly across each triangle as a rasteriser does.
inline cv::Mat rasteriseMesh(const Mesh& mesh, cv::Size size, cv::Size sourceSize)
{
    cv::Mat map(size, CV_32FC2, cv::Scalar(-1, -1));
    const auto& v = mesh.vertices;
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        cv::Point2d p[3];
        cv::Point2d st[3];
        for (int c = 0; c < 3; ++c) {
            const float* q = &v[static_cast<size_t>(mesh.indices[k + c]) * 5];
            p[c] = {(q[0] + 1) / 2 * size.width, (q[1] + 1) / 2 * size.height};
            st[c] = {q[3], q[4]};
        }
        const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-12)
            continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 = std::min(size.width - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 = std::min(size.height - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const cv::Point2d c(x + 0.5, y + 0.5);
                const double w1 = ((c.x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (c.y - p[0].y)) / area;
                const double w2 = ((p[1].x - p[0].x) * (c.y - p[0].y) - (c.x - p[0].x) * (p[1].y - p[0].y)) / area;
                const double w0 = 1 - w1 - w2;
                if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9)
                    continue;
                const cv::Point2d s = st[0] * w0 + st[1] * w1 + st[2] * w2;
                map.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(s.x * sourceSize.width - 0.5),
                                                    static_cast<float>(s.y * sourceSize.height - 0.5));
            }
        }
    }
    return map;
}

// The mesh drawn over a target of `size` with `source` as its texture.
inline cv::Mat drawMesh(const Mesh& mesh, const cv::Mat& source, cv::Size size)
{
    const cv::Mat map = rasteriseMesh(mesh, size, source.size());
    cv::Mat out;
    cv::remap(source, out, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return out;
}

// Where drawMesh covers the target (255) and where not (0).
inline cv::Mat meshCoverage(const Mesh& mesh, cv::Size size, cv::Size sourceSize)
{
    const cv::Mat map = rasteriseMesh(mesh, size, sourceSize);
    std::vector<cv::Mat> xy;
    cv::split(map, xy);
    return xy[0] >= 0;
}

}  // namespace orvica_test
