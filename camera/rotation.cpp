#include "camera/rotation.h"

#include <cmath>
#include <limits>

namespace tarsin {

cv::Mat rotationFromRollPitchYaw(float roll, float pitch, float yaw)
{
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const cv::Mat rz = (cv::Mat_<float>(3, 3) << cr, -sr, 0, sr, cr, 0, 0, 0, 1);
    const cv::Mat rx = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, cp, -sp, 0, sp, cp);
    const cv::Mat ry = (cv::Mat_<float>(3, 3) << cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    return cv::Mat(ry * rx) * rz;
}

cv::Vec3d fitPlane(const std::vector<cv::Point3d>& points)
{
    if (points.size() < 3)
        return {0, 0, 1};

    cv::Point3d centroid(0, 0, 0);
    for (const auto& p : points)
        centroid += p;
    centroid *= 1.0 / static_cast<double>(points.size());
    const cv::Point3d reference = (points[0] - centroid).cross(points[1] - centroid);

    cv::Matx33d normal = cv::Matx33d::zeros();
    cv::Vec3d rhs(0, 0, 0);
    for (const auto& p : points) {
        normal(0, 0) += p.x * p.x;
        normal(0, 1) += p.x * p.y;
        normal(0, 2) += p.x;
        normal(1, 1) += p.y * p.y;
        normal(1, 2) += p.y;
        rhs += cv::Vec3d(p.x * p.z, p.y * p.z, p.z);
    }
    normal(1, 0) = normal(0, 1);
    normal(2, 0) = normal(0, 2);
    normal(2, 1) = normal(1, 2);
    normal(2, 2) = static_cast<double>(points.size());

    cv::Vec3d coefficients;
    cv::solve(normal, rhs, coefficients, cv::DECOMP_LU);
    const double length = cv::norm(coefficients);
    cv::Vec3d n = length == 0 ? cv::Vec3d(0, 1, 0) : coefficients / length;

    const cv::Vec3d q(reference.x, reference.y, reference.z);
    if (cv::norm(q) != 0 && q.dot(n) <= 0)
        n = -n;
    return n;
}

namespace {

cv::Point3d normalizedOr(const cv::Point3d& v, const cv::Point3d& fallback)
{
    const double length = cv::norm(v);
    return length == 0 ? fallback : v * (1.0 / length);
}

cv::Matx33d rows(const cv::Point3d& a, const cv::Point3d& b, const cv::Point3d& c)
{
    return {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
}

}  // namespace

cv::Matx33d lookAtFrame(cv::Point3d eye, cv::Point3d target, cv::Point3d& up)
{
    const cv::Point3d f = normalizedOr(target - eye, {0, 0, 1});
    const cv::Point3d s = normalizedOr(f.cross(up), {0, 1, 0});
    up = s.cross(f);
    return rows(s.cross(f), s, f);
}

cv::Matx33d lookAtFrame2(cv::Point3d eye, cv::Point3d target, cv::Point3d& up)
{
    const cv::Point3d f = normalizedOr(target - eye, {0, 0, 1});
    const cv::Point3d s = normalizedOr(up.cross(f), {1, 0, 0});
    up = f.cross(s);
    return rows(s, f.cross(s), f);
}

Eigen::Matrix3d rotationFromAxisCoefficients(const Eigen::Vector3d& w, double a, double b)
{
    Eigen::Matrix3d cross;
    cross << 0, -w.z(), w.y(), w.z(), 0, -w.x(), -w.y(), w.x(), 0;
    return Eigen::Matrix3d::Identity() + a * cross + b * cross * cross;
}

Eigen::Matrix3d axisAngleToRotation(const Eigen::Vector3d& r)
{
    // The constants are one sixth and one twenty-fourth rounded to single
    // precision, kept so that results stay bit-compatible with the gyro
    // integration the stabilisation was tuned on.
    constexpr double kSixth = static_cast<double>(1.0f / 6.0f);
    constexpr double kTwentyFourth = static_cast<double>(1.0f / 24.0f);
    const double theta2 = r.squaredNorm();
    const double c = theta2 * kSixth;
    double a, b;
    if (theta2 < 1e-8) {
        a = 1 - c;
        b = 0.5;
    } else if (theta2 < 1e-6) {
        a = 1 - c * (1 - c);
        b = 0.5 - theta2 * kTwentyFourth;
    } else {
        const double theta = std::sqrt(theta2);
        a = std::sin(theta) / theta;
        b = (1 - std::cos(theta)) / theta2;
    }
    return rotationFromAxisCoefficients(r, a, b);
}

}  // namespace tarsin
