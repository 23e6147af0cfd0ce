// Rolling-shutter correction: a ray grid over every half-width lens image,
// built once per source, and per frame the rotations of the rows across the
// readout.

#include "orvica/OrvicaStitcher.h"
#include "base/StageTimer.h"

#include "camera/rotation.h"
#include "camera/time_series.h"

#include <opencv2/core/eigen.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A rig camera as it appears in its half of a side-by-side frame: half the
// width, and the principal point moved left when it lies in the right half.
tarsin::RigCamera halfWidthCopy(const tarsin::RigCamera& camera, bool& rightHalf)
{
    tarsin::RigCamera half;
    half.copyFrom(camera);
    half.w = camera.w / 2;
    rightHalf = half.cx > static_cast<double>(half.w);
    if (rightHalf)
        half.cx -= half.w;
    return half;
}

}  // namespace

bool OrvicaStitcher::setupRollingShutterCameras()
{
    metadata.camerasReady = false;
    const tarsin::Rig& rig = metadata.rig;
    if (!metadata.imuReady || rig.count <= 0)
        return false;
    // A count beyond the listed cameras would index past the list.
    const size_t c = std::min(static_cast<size_t>(rig.count), rig.cameras.size());
    imu.rsCameras.assign(c, {});
    imu.rsProjectors.assign(c, nullptr);
    imu.inRightHalf.assign(c, false);
    halfWidthCameras.resize(c);
    for (size_t i = 0; i < c; ++i) {
        bool right = false;
        halfWidthCameras[i] = halfWidthCopy(rig.cameras[i], right);
        imu.inRightHalf[i] = right;
    }
    for (size_t i = 0; i < c; ++i) {
        tarsin::RollingShutterGrid& grid = imu.rsCameras[i];
        tarsin::buildRollingShutterGrid(halfWidthCameras[i], imu.rsProjectors[i], imu.rsSegments, imu.rsSegments,
                                        grid.rayVertices, grid.indices, grid.clamped);
        tarsin::buildGridDrawVertices(grid.rayVertices, grid.drawVertices);
    }
    metadata.camerasReady = true;
    return true;
}

bool OrvicaStitcher::solveRollingShutter(int32_t frame)
{
    if (!metadata.camerasReady)
        return false;
    // The live path passes an ever-growing counter; a frame without a time
    // has no rotations.
    if (frame < 0 || static_cast<size_t>(frame) >= imu.frameTimes.size())
        return false;
    const double t = imu.frameTimes[frame] + metadata.gyroTimeOffset;
    const double d = metadata.frameDuration;
    const std::vector<double> times = tarsin::linspace(t - d / 2, t + d / 2, imu.rsSegments);
    const std::vector<double>& gyroTimes = metadata.gyroTimes;
    const Eigen::Vector3d center = tarsin::interpolateVec3(gyroTimes, imu.integratedAngles, t, imu.searchHint);
    imu.rsRotations.resize(times.size());
    for (size_t k = 0; k < times.size(); ++k) {
        const Eigen::Vector3d a = tarsin::interpolateVec3(gyroTimes, imu.integratedAngles, times[k], imu.searchHint);
        // The row at tau_k saw the camera turned by r_k = rotation(A(tau_k) - A(t))
        // (body-frame rates); its rays lie at r_k * ray in the camera at t. The
        // passes draw a ray at transpose(rotation) * ray, so r_k's inverse is
        // stored: storing r_k itself doubles the skew instead of removing it.
        cv::eigen2cv(tarsin::axisAngleToRotation(center - a), imu.rsRotations[k]);
    }
    return true;
}

namespace {

Mesh sideBySide(const ImuState& imu, size_t left, size_t right)
{
    Mesh mesh;
    if (imu.rsCameras.size() != 3 || imu.inRightHalf.size() != 3)
        return mesh;
    const tarsin::RollingShutterGrid& a = imu.rsCameras[left];
    const tarsin::RollingShutterGrid& b = imu.rsCameras[right];
    tarsin::mergeMeshesSideBySide(a.drawVertices, a.indices, imu.inRightHalf[left], b.drawVertices, b.indices,
                                  imu.inRightHalf[right], mesh);
    return mesh;
}

}  // namespace

Mesh OrvicaStitcher::createRollingShutterMesh01()
{
    return sideBySide(imu, 1, 0);
}

Mesh OrvicaStitcher::createRollingShutterMesh12()
{
    return sideBySide(imu, 1, 2);
}

void OrvicaStitcher::projectPoints(tarsin::RollingShutterGrid& camera, std::shared_ptr<tarsin::Projector> projector,
                                   const std::vector<cv::Matx33d>& rotations)
{
    const tarsin::StageTimer timer;
    const size_t count = camera.rayVertices.size() / 5;
    if (projector && !rotations.empty() && camera.drawVertices.size() >= count * 5) {
        const int lastRow = static_cast<int>(rotations.size()) - 1;
        // A few dozen rows serve thousands of vertices: turn each row's
        // rotation around once, not once per vertex.
        std::vector<cv::Matx33d> inverse(rotations.size());
        for (size_t r = 0; r < rotations.size(); ++r)
            inverse[r] = rotations[r].t();
        for (size_t k = 0; k < count; ++k) {
            if (k < camera.clamped.size() && camera.clamped[k])
                continue;
            const float* ray = &camera.rayVertices[k * 5];
            const int row = std::clamp(
                static_cast<int>(std::lround((imu.rsSegments - 1) * static_cast<double>(ray[4]))), 0, lastRow);
            const cv::Vec3d d = inverse[row] * cv::Vec3d(ray[0], ray[1], ray[2]);
            float u = 0, v = 0;
            projector->worldToPixel(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), u, v);
            // worldToPixel puts pixel centres on integers, the screen runs from
            // the image's first pixel edge (-0.5) to its last: without the
            // half pixel the identity would move every vertex.
            if (u >= -0.5f && v >= -0.5f) {
                camera.drawVertices[k * 5] = (u + 0.5f) / projector->width() * 2 - 1;
                camera.drawVertices[k * 5 + 1] = (v + 0.5f) / projector->height() * 2 - 1;
            }
        }
    }
    timer.print("proj_points");
}
