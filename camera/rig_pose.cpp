#include "camera/rig_pose.h"

#include "camera/rig_conversions.h"
#include "camera/rotation.h"
#include "base/angles.h"

#include <opencv2/calib3d.hpp>

#include <cmath>

namespace tarsin {

namespace {

// The rig's base orientation: roll by +-90 degrees for orientation +-1.
cv::Matx33d baseRotation(int orientation)
{
    if (orientation != 1 && orientation != -1)
        return cv::Matx33d::eye();
    const float roll = orientation == 1 ? 1.5707964f : -1.5707964f;
    const cv::Mat m = rotationFromRollPitchYaw(roll, 0, 0);
    cv::Matx33d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m.at<float>(i, j);
    return r;
}

cv::Matx33d levelFromNormal(const cv::Vec3d& n)
{
    return {n[1], -n[0], 0, n[0], n[1], 0, 0, 0, 1};
}

// Unit normal of the ring through the first two centres and the mean; false
// when they are collinear.
bool ringNormal(const Rig& rig, cv::Vec3d& n)
{
    if (rig.cameras.size() < 2)
        return false;
    const std::vector<cv::Vec3d> centres = rig.cameraCenters();
    const cv::Vec3d m = rig.meanCameraCenter();
    n = (centres[0] - m).cross(centres[1] - m);
    const double length = cv::norm(n);
    if (!(length > 0))
        return false;
    n /= length;
    return true;
}

}  // namespace

void Rig::setRelativePoses(const std::vector<cv::Matx33d>& Rs, const std::vector<cv::Vec3d>& ts)
{
    const size_t n = cameras.size();
    if (n == 0 || Rs.size() + 1 < n || ts.size() + 1 < n)
        return;
    relRotations = Rs;
    relTranslations = ts;
    const cv::Matx33d R0 = baseRotation(orientation);
    const cv::Vec3d t0(0, 0, 0);
    std::vector<cv::Matx33d> rotations(n);
    std::vector<cv::Vec3d> centres(n);
    cv::Vec3d mean(0, 0, 0);
    for (size_t i = 0; i < n; ++i) {
        const cv::Matx33d R = i == 0 ? R0 : Rs[i - 1] * R0;
        const cv::Vec3d t = i == 0 ? t0 : Rs[i - 1] * t0 + ts[i - 1];
        rotations[i] = R;
        centres[i] = -(R.t() * t);
        mean += centres[i];
    }
    mean *= 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        cameras[i].R = rotations[i];
        cameras[i].t = -(rotations[i] * (centres[i] - mean));
    }
}

void Rig::levelOnRing(bool crossOrder)
{
    if (cameras.size() < 2)
        return;
    const cv::Matx33d R0 = cameras[0].R;
    const cv::Vec3d z0(R0(2, 0), R0(2, 1), R0(2, 2));
    const std::vector<cv::Vec3d> centres = cameraCenters();
    cv::Vec3d m = meanCameraCenter();
    if (cameras.size() == 2)
        m -= z0;
    const cv::Vec3d d1 = centres[0] - m, d2 = centres[1] - m;
    cv::Vec3d n = crossOrder ? d1.cross(d2) : d2.cross(d1);
    const double length = cv::norm(n);
    // Collinear centres define no ring: leave the rig as it is.
    if (!(length > 0))
        return;
    n /= length;
    const cv::Vec3d x = n.cross(z0);
    const cv::Vec3d y = z0.cross(x);
    cv::Matx33d B(x[0], x[1], x[2], y[0], y[1], y[2], z0[0], z0[1], z0[2]);
    if (orientation == 1 || orientation == -1)
        B = baseRotation(orientation) * B;
    const cv::Matx33d T = B * R0.t();
    for (size_t j = 0; j < cameras.size(); ++j) {
        cameras[j].R = T * cameras[j].R;
        cameras[j].t = -(cameras[j].R * centres[j]);
    }
}

void regularizeRingPositions(Rig& rig, bool useVerticalAxis)
{
    const size_t count = rig.cameras.size();
    if (count == 0)
        return;
    std::vector<cv::Vec3d> centres = rig.cameraCenters();
    std::vector<cv::Point3d> points;
    for (const cv::Vec3d& c : centres)
        points.emplace_back(c[0], c[1], c[2]);
    cv::Vec3d n = fitPlane(points);
    if (useVerticalAxis) {
        n = n.dot(cv::Vec3d(0, 1, 0)) > 0 ? cv::Vec3d(0, 1, 0) : cv::Vec3d(0, -1, 0);
        centres[0][1] = 0;
    }
    const cv::Vec3d c0 = centres[0];
    for (size_t i = 0; i < count; ++i) {
        cv::Matx33d Q;
        cv::Rodrigues(n * (2 * kPi * static_cast<double>(i) / static_cast<double>(count)), Q);
        const cv::Vec3d ci = Q * c0;
        rig.cameras[i].t = -(rig.cameras[i].R * ci);
    }
}

cv::Matx33d ringLevelRotation(const Rig& rig)
{
    cv::Vec3d n;
    if (!ringNormal(rig, n))
        return cv::Matx33d::eye();
    return levelFromNormal(n);
}

bool ringLevelRotationUp(const Rig& rig, cv::Matx33d& rotation)
{
    if (rig.cameras.size() < 2) {
        rotation = cv::Matx33d::eye();
        return false;
    }
    cv::Vec3d n;
    bool up = true;
    if (!ringNormal(rig, n)) {
        n = cv::Vec3d(0, 1, 0);
    } else if (!(n.dot(cv::Vec3d(0, 1, 0)) > 0)) {
        n = -n;
        up = false;
    }
    rotation = levelFromNormal(n);
    return up;
}

ObservationParameter midwayObservation(const CameraParameter& a, const CameraParameter& b, int width, int height,
                                       int observationType)
{
    RigCamera first, second;
    fromCameraParameter(a, first);
    fromCameraParameter(b, second);
    const cv::Matx33d M = (first.R + second.R) * 0.5;
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(M), w, u, vt, cv::SVD::FULL_UV);
    const cv::Mat R = u * vt;

    ObservationParameter result;
    result.set_observation_type(static_cast<ObservationParameter::ObservationType>(observationType));
    if (observationType == ObservationParameter::EQUIRECTANGULAR) {
        EquirectangularParameter* e = result.mutable_equirectangular_parameter();
        e->set_width(static_cast<float>(width));
        e->set_height(static_cast<float>(height));
        e->add_h_fov(-180);
        e->add_h_fov(180);
        e->add_v_fov(0);
        e->add_v_fov(180);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                e->add_rotation(static_cast<float>(R.at<double>(i, j)));
    }
    return result;
}

}  // namespace tarsin
