// Gyro stabilisation: frame times on the gyro clock, the integrated gyro, the
// per-frame orientation, its smoothing and the levelling of the horizon.

#include "orvica/OrvicaStitcher.h"
#include "base/PerFrameLog.h"

#include "camera/rotation.h"
#include "camera/time_series.h"

#include <glog/logging.h>
#include <opencv2/core/eigen.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Reference gravity as the accelerometer reads it at rest: y points down.
const Eigen::Vector3d kGravity(0, -9.81, 0);

// Scales the four coefficients to unit length; a zero quaternion is returned as it is, so no
// division by zero occurs.
Eigen::Quaterniond normalised(const Eigen::Quaterniond& q)
{
    const double norm = q.coeffs().norm();
    return norm > 0 ? Eigen::Quaterniond(q.coeffs() / norm) : q;
}

// Copies an Eigen 3x3 matrix into the OpenCV fixed-size matrix type that the imu fields hold.
cv::Matx33d toMatx(const Eigen::Matrix3d& m)
{
    cv::Matx33d out;
    cv::eigen2cv(m, out);
    return out;
}

Eigen::Vector3d toEigen(const cv::Vec3d& v)
{
    return {v[0], v[1], v[2]};
}

// Component-wise mean of quaternions first .. last (not normalised).
Eigen::Quaterniond meanOf(const std::vector<Eigen::Quaterniond>& q, int first, int last)
{
    // Both bounds are inclusive and must lie inside the vector with first <= last; callers clip
    // their windows to 0 .. size - 1, so a window 0 .. 2 divides the sum by 3.
    Eigen::Vector4d sum = Eigen::Vector4d::Zero();
    for (int i = first; i <= last; ++i)
        sum += q[i].coeffs();
    return Eigen::Quaterniond(sum / static_cast<double>(last - first + 1));
}

}  // namespace

namespace tarsin {

// Knots sit at every multiple of a twenty-second window plus the last frame. Example: 1500 frames
// at 29.97 fps give window 599, last 1499, count ceil(1499 / 599) + 1 = 4 and knots 0, 599, 1198,
// 1499, the fourth clamped from 1797.
GravityKnots gravityKnots(int frameCount, float fps)
{
    GravityKnots knots;
    // Single precision as the levelling was tuned (599 at 29.97 fps). Below
    // 0.05 fps twenty seconds hold no whole frame; one frame per window then
    // keeps every division defined.
    knots.window = std::max(1, static_cast<int>(fps * 20.0f));
    // With no frames last is 0, so a single knot at frame 0 results.
    const int last = std::max(0, frameCount - 1);
    const int count = static_cast<int>(std::ceil(static_cast<float>(last) / static_cast<float>(knots.window)) + 1.0);
    for (int k = 0; k < count; ++k)
        knots.frames.push_back(std::min(last, k * knots.window));
    return knots;
}

// base is the frame rounded down to a window multiple and end the next multiple capped at the last
// frame, so both are knot frames. Example, window 599 and last 1499: frame 1300 gives base 1198,
// end 1499 and u = 102 / 301, about 0.34.
void gravityKnotPair(const GravityKnots& knots, int frame, int& first, int& second, float& u)
{
    const int W = knots.window;
    const int last = knots.frames.empty() ? 0 : static_cast<int>(knots.frames.back());
    const int base = (frame / W) * W;
    const int end = std::min(last, base + W);
    // A frame on the final knot, where end equals base, gets u = 0 instead of a division by zero.
    u = end == base ? 0.0f : static_cast<float>(frame - base) / static_cast<float>(end - base);
    // Knot searches start from the first knot: the gyro searches' hint is an
    // index into another series.
    first = nearestSampleIndex(base, knots.frames, 0);
    second = nearestSampleIndex(end, knots.frames, first);
}

}  // namespace tarsin

// Rolling-shutter cameras are set up only when the orientations were computed.
void OrvicaStitcher::processImu(const tarsin::OrvicaMetadata& m)
{
    if (prepareImu(m))
        setupRollingShutterCameras();
}

// metadata is assigned before any check, so it holds the record even on a false return; with zero
// frames the gravity correction is still taken from the first accelerometer sample.
bool OrvicaStitcher::prepareImu(const tarsin::OrvicaMetadata& m)
{
    metadata = m;
    if (!m.imuReady) {
        LOG(INFO) << tarsin::formatLogLine("imu not ready\n");
        return false;
    }
    const size_t samples = m.gyroTimes.size();
    if (samples < 2 || m.gyro.size() != samples || m.accel.size() != samples) {
        // The parser never sets imuReady for such lists; a hand-made record
        // must not index past them.
        LOG(WARNING) << tarsin::formatLogLine("imu: %zu gyro times, %zu gyro and %zu accelerometer samples\n", samples,
                                              m.gyro.size(), m.accel.size());
        if (m.frameCount == 0 && !m.accel.empty())
            initGravityFromAccel(m);
        return false;
    }
    const int n = m.frameCount;
    if (n == 0) {
        initGravityFromAccel(m);
        return false;
    }
    const double fps = static_cast<double>(m.fps);
    // !(fps > 0) also rejects NaN, which fails every ordered comparison.
    if (n < 0 || !(fps > 0) || !std::isfinite(fps)) {
        LOG(WARNING) << tarsin::formatLogLine("imu: %d frames at %f fps\n", n, fps);
        return false;
    }

    imu.frameTimes.resize(n);
    // Frame i lies i / fps after the video start: frame 3 at 30 fps from 2.0 is at 2.1.
    for (int i = 0; i < n; ++i)
        imu.frameTimes[i] = i / fps + m.videoStartPts;
    const std::vector<double>& shutter = metadata.shutterTimes;
    const std::vector<double>& exposure = metadata.exposures;
    // Runs only when shutter times and exposures pair up; a single sample gives every frame that
    // exposure. Example: exposure 0.02 against a reference of 0.01 moves a frame 0.005 earlier.
    if (!shutter.empty() && shutter.size() == exposure.size()) {
        imu.frameExposure = shutter.size() >= 2 ? tarsin::resampleLinear(shutter, exposure, imu.frameTimes)
                                                : std::vector<double>(n, exposure.front());
        // A frame's time is the middle of its exposure, which ends at the
        // recorded time.
        for (int i = 0; i < n; ++i)
            imu.frameTimes[i] -= (imu.frameExposure[i] - metadata.referenceExposure) * 0.5;
    }

    // Each step needs the previous one: orientations interpolate integratedAngles, the gravity
    // terms need the orientations, and storeRotations then sets gravityCorrection to the levelling
    // found here.
    integrateGyro();
    std::vector<Eigen::Quaterniond> q;
    computeOrientations(q);
    Eigen::Quaterniond levelling;
    calcGravityCorrection(m, q, levelling);
    storeRotations(q, levelling);
    smoothOrientations(q);
    return true;
}

// Trapezoid rule: increment k is the mean of rates k and k + 1 times dt[k], so 0.1 and 0.3 over
// 0.01 give 0.002; the last row stays zero and gyroRunningSum accumulates the rows into
// integratedAngles.
void OrvicaStitcher::integrateGyro()
{
    const std::vector<double>& times = metadata.gyroTimes;
    const std::vector<cv::Vec3d>& rates = metadata.gyro;
    const std::vector<double> dt = tarsin::diff(times);
    const Eigen::Index N = static_cast<Eigen::Index>(times.size());
    tarsin::AxisSamples increments = tarsin::AxisSamples::Zero(N, 3);
    for (Eigen::Index k = 0; k + 1 < N; ++k) {
        for (int c = 0; c < 3; ++c)
            increments(k, c) = (rates[k][c] + rates[k + 1][c]) / 2 * dt[k];
    }
    tarsin::gyroRunningSum(increments, imu.integratedAngles);

    LOG(INFO) << tarsin::formatLogLine("-------------------- process imu --------------------\n");
    LOG(INFO) << tarsin::formatLogLine("number gyro frames is %ld\n", static_cast<long>(N));
    LOG(INFO) << tarsin::formatLogLine("video start pts is %f, end at %f , difference is %f\n", imu.frameTimes.front(),
                                       imu.frameTimes.back(), imu.frameTimes.back() - imu.frameTimes.front());
    LOG(INFO) << tarsin::formatLogLine("-----------------------------------------------------\n");
}

// Frame times are moved onto the gyro clock by gyroTimeOffset, the integrated angle is
// interpolated there and the change since the previous frame becomes a rotation composed onto M.
// q[0] stays the identity, so every orientation is relative to the first frame; n must be at least
// 1.
void OrvicaStitcher::computeOrientations(std::vector<Eigen::Quaterniond>& q)
{
    const std::vector<double>& times = metadata.gyroTimes;
    const size_t n = imu.frameTimes.size();
    const double offset = metadata.gyroTimeOffset;
    q.assign(n, Eigen::Quaterniond::Identity());
    Eigen::Matrix3d M = Eigen::Matrix3d::Identity();
    Eigen::Vector3d previous =
        tarsin::interpolateVec3(times, imu.integratedAngles, imu.frameTimes[0] + offset, imu.searchHint);
    for (size_t i = 1; i < n; ++i) {
        const Eigen::Vector3d A =
            tarsin::interpolateVec3(times, imu.integratedAngles, imu.frameTimes[i] + offset, imu.searchHint);
        // Body-frame rates: each increment multiplies from the right.
        M = M * tarsin::axisAngleToRotation(A - previous);
        q[i] = Eigen::Quaterniond(M);
        previous = A;
    }
}

// Rotation carrying the first accelerometer sample onto kGravity.
void OrvicaStitcher::initGravityFromAccel(const tarsin::OrvicaMetadata& m)
{
    imu.gravityCorrection =
        toMatx(Eigen::Quaterniond::FromTwoVectors(toEigen(m.accel.front()), kGravity).toRotationMatrix());
}

// The levelling turns the first frame's accelerometer reading onto kGravity; each frame's
// remaining tilt is averaged in a window around every knot, and frames between two knots slerp
// between those means into perFrameGravity.
void OrvicaStitcher::calcGravityCorrection(const tarsin::OrvicaMetadata& m, const std::vector<Eigen::Quaterniond>& q,
                                           Eigen::Quaterniond& levelling)
{
    const std::vector<double>& times = m.gyroTimes;
    const std::vector<cv::Vec3d>& accel = m.accel;
    const double offset = metadata.gyroTimeOffset;
    const int n = static_cast<int>(q.size());
    auto accelAt = [&](int i) {
        return toEigen(tarsin::interpolateVec3d(times, accel, imu.frameTimes[i] + offset, imu.searchHint));
    };

    levelling =
        normalised(Eigen::Quaterniond::FromTwoVectors(normalised(q[0]).toRotationMatrix() * accelAt(0), kGravity));
    const Eigen::Matrix3d G = levelling.toRotationMatrix();
    // Residual tilt of every frame after the levelling.
    std::vector<Eigen::Quaterniond> residual(n);
    for (int i = 0; i < n; ++i) {
        residual[i] = normalised(
            Eigen::Quaterniond::FromTwoVectors(G * normalised(q[i]).toRotationMatrix() * accelAt(i), kGravity));
    }

    const tarsin::GravityKnots knots = tarsin::gravityKnots(n, m.fps);
    const int W = knots.window;
    const int L = n - 1;
    LOG(INFO) << tarsin::formatLogLine("calc gravity correction W = %d\n", W);
    std::vector<Eigen::Quaterniond> knotMean;
    for (const double frame : knots.frames) {
        const int c = static_cast<int>(frame);
        // Up to W / 2 frames either side, clipped to the frame range: with W = 599 the knot at 599
        // covers frames 300 .. 898 and the knot at 0 covers 0 .. 299.
        knotMean.push_back(meanOf(residual, std::max(0, c - W / 2), std::min(c + W / 2, L)));
    }
    imu.perFrameGravity.resize(n);
    for (int j = 0; j < n; ++j) {
        int a = 0, b = 0;
        float u = 0;
        tarsin::gravityKnotPair(knots, j, a, b, u);
        const Eigen::Quaterniond p = knotMean[a].slerp(u, knotMean[b]);
        imu.perFrameGravity[j] = toMatx(normalised(p).toRotationMatrix());
    }
}

void OrvicaStitcher::storeRotations(const std::vector<Eigen::Quaterniond>& q, const Eigen::Quaterniond& levelling)
{
    imu.gravityCorrection = toMatx(normalised(levelling).toRotationMatrix());
    imu.orientation.resize(q.size());
    for (size_t i = 0; i < q.size(); ++i)
        imu.orientation[i] = toMatx(normalised(q[i]).toRotationMatrix());
}

// Each frame moves toward the mean of up to 61 frames around it, fewer at the ends, by at most
// 0.08 per coefficient, so a difference of 0.2 moves it only 0.08. The stored matrix rotates from
// the smoothed to the raw orientation.
void OrvicaStitcher::smoothOrientations(const std::vector<Eigen::Quaterniond>& q)
{
    const int n = static_cast<int>(q.size());
    imu.smoothing.resize(n);
    for (int i = 0; i < n; ++i) {
        const Eigen::Quaterniond mean = meanOf(q, std::max(0, i - 30), std::min(i + 30, n - 1));
        // The pull toward the mean is bounded so a sudden turn is followed,
        // not smeared over two seconds.
        const Eigen::Vector4d delta = (mean.coeffs() - q[i].coeffs()).cwiseMax(-0.08).cwiseMin(0.08);
        const Eigen::Quaterniond s = normalised(Eigen::Quaterniond(q[i].coeffs() + delta));
        // s is unit length, so its conjugate is its inverse and the product stays near the
        // identity when the motion is already smooth.
        imu.smoothing[i] = toMatx(normalised(s.conjugate() * q[i]).toRotationMatrix());
    }
}

// Out-of-range frames give the identity. With gravity the orientation applies first, then the
// levelling, then the frame's residual tilt.
cv::Matx33d OrvicaStitcher::getLockedRotation(int32_t frame, bool withGravity)
{
    if (frame < 0 || static_cast<size_t>(frame) >= imu.orientation.size())
        return cv::Matx33d::eye();
    if (static_cast<size_t>(frame) < imu.frameExposure.size())
        VLOG(tarsin::kPerFrameLogLevel) << "exposure at " << frame << " = " << imu.frameExposure[frame];
    if (withGravity)
        return imu.perFrameGravity[frame] * imu.gravityCorrection * imu.orientation[frame];
    return imu.orientation[frame];
}

// Same bounds and product as getLockedRotation, with the smoothing correction in place of the raw
// orientation.
cv::Matx33d OrvicaStitcher::getSmoothedRotation(int32_t frame, bool withGravity)
{
    if (frame < 0 || static_cast<size_t>(frame) >= imu.smoothing.size())
        return cv::Matx33d::eye();
    if (withGravity)
        return imu.perFrameGravity[frame] * imu.gravityCorrection * imu.smoothing[frame];
    return imu.smoothing[frame];
}

cv::Matx33d OrvicaStitcher::getGravityCorrection() const
{
    return imu.gravityCorrection;
}
