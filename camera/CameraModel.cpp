#include "camera/CameraModel.h"

#include "camera/rigid_transform.h"

#include "base/angles.h"

#include <cmath>

namespace tarsin {

namespace {

// The lens model works in single precision.
const float kHalfPi = static_cast<float>(kPi / 2);
const float kPiF = static_cast<float>(kPi);

float coefficient(const std::vector<float>& k, size_t i)
{
    return i < k.size() ? k[i] : 0.0f;
}

// Lens mirroring; it is its own inverse.
void mirror(int lensFlip, int width, int height, float& u, float& v)
{
    if (lensFlip == 1 || lensFlip == 3)
        v = static_cast<float>(height) - v;
    if (lensFlip == 2 || lensFlip == 3)
        u = static_cast<float>(width) - u;
}

// a brought into [lo, hi) by whole periods. Far-away angles go through fmod
// first: subtracting one period at a time would never end for huge values.
float wrapInto(float a, float lo, float hi)
{
    const float period = hi - lo;
    if (std::fabs(a - lo) > 64 * period)
        a = lo + std::fmod(a - lo, period);
    while (a < lo)
        a += period;
    while (a >= hi)
        a -= period;
    return a;
}

}  // namespace

bool CameraModel::init(int width, int height, float focal, const std::vector<float>& principal, int lensType,
                       int lensFlip, int distortionType, const std::vector<float>& distortion,
                       const std::vector<float>& rotation, const std::vector<float>& translation, float skew, float fov)
{
    if (width <= 0 || height <= 0 || !(focal > 0))
        return false;
    width_ = width;
    height_ = height;
    focal_ = focal;
    skew_ = skew;
    fov_ = fov;
    halfFov_ = fov > 0 ? fov * 0.5f : -1.0f;
    lensFlip_ = lensFlip;
    lensType_ = lensType;
    distortionType_ = distortionType;

    // Integer halves on purpose: a 1921-pixel width centres at 960.0.
    if (principal.empty()) {
        cx_ = static_cast<float>(width / 2);
        cy_ = static_cast<float>(height / 2);
    } else if (principal.size() == 1) {
        cx_ = principal[0];
        cy_ = static_cast<float>(height / 2);
    } else {
        cx_ = principal[0];
        cy_ = principal[1];
    }
    distortion_ = distortion;
    rotation_ = rotation;
    translation_ = translation;
    return rotation_.size() == 9 && translation_.size() == 3;
}

bool CameraModel::project(float x, float y, float z, float& u, float& v) const
{
    toLocal(x, y, z);
    return projectLocal(x, y, z, u, v);
}

bool CameraModel::projectLocal(float x, float y, float z, float& u, float& v) const
{
    const float r = std::sqrt(x * x + y * y);
    float theta = std::atan2(r, z);
    if (halfFov_ > 0) {
        // Beyond 98 % of the half field of view the angle keeps growing a
        // hundred times slower, so rays past the edge stay near the circle.
        const double d = halfFov_ * 0.98;
        if (theta > d)
            theta = static_cast<float>(d + (theta - d) * 0.01);
    }
    // The zero vector and a ray straight behind the lens have no pixel.
    bool seen = r > 0 || z > 0;
    if (distortionType_ == 0)
        theta = distortTheta(theta, distortion_);
    float rho = focal_;
    switch (lensType_) {
    case 0:
        rho = focal_ * theta;
        // A distortion that folds the angle below zero would mirror the ray.
        seen = seen && theta >= 0;
        break;
    case 1:
        rho = focal_ * std::tan(theta);
        // A pinhole sees only the half space in front of it.
        seen = seen && theta >= 0 && theta < kHalfPi;
        break;
    default: seen = false; break;
    }
    if (distortionType_ == 1 && width_ > 0) {
        // Radius distortion acts on the radius in units of the image width.
        rho = distortTheta(rho / width_, distortion_) * width_;
    }
    if (r > 0) {
        u = rho * x / r + cx_;
        v = rho * y / r + cy_;
    } else {
        u = cx_;
        v = cy_;
    }
    mirror(lensFlip_, width_, height_, u, v);
    return seen && std::isfinite(u) && std::isfinite(v);
}

bool CameraModel::unprojectLocal(float u, float v, float& x, float& y, float& z) const
{
    mirror(lensFlip_, width_, height_, u, v);
    u -= cx_;
    v -= cy_;
    const float rImage = std::sqrt(u * u + v * v);
    float r = rImage;
    if (distortionType_ == 1 && width_ > 0) {
        // Radius distortion acts on the radius in units of the image width.
        r = undistortTheta(r / width_, distortion_) * width_;
    }
    float theta = 0;
    bool seen = focal_ > 0;
    switch (lensType_) {
    case 0: theta = r / focal_; break;
    case 1: theta = std::atan(r / focal_); break;
    default: seen = false; break;
    }
    if (distortionType_ == 0)
        theta = undistortTheta(theta, distortion_);
    // Past pi a fisheye angle wraps round the back pole onto another ray.
    seen = seen && theta >= 0 && theta <= kPiF;
    const float s = std::sin(theta);
    // The direction in the image plane is that of the pixel's own offset.
    if (rImage > 0) {
        x = s * u / rImage;
        y = s * v / rImage;
    } else {
        x = 0;
        y = 0;
    }
    z = std::cos(theta);
    return seen && std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

bool CameraModel::unproject(float u, float v, float& x, float& y, float& z) const
{
    const bool seen = unprojectLocal(u, v, x, y, z);
    toWorld(x, y, z);
    return seen;
}

void CameraModel::toLocal(float& x, float& y, float& z) const
{
    applyRigid(rigidTransformView(rotation_, translation_), x, y, z);
}

void CameraModel::toWorld(float& x, float& y, float& z) const
{
    applyRigidInverse(rigidTransformView(rotation_, translation_), x, y, z);
}

void CameraModel::setTranslationScale(float d)
{
    if (d > 0) {
        for (float& value : translation_)
            value /= d;
    } else {
        translation_.assign(3, 0.0f);
    }
}

float distortTheta(float theta, const std::vector<float>& k)
{
    const float t2 = theta * theta;
    const float t4 = t2 * t2;
    const float t6 = t4 * t2;
    const float t8 = t4 * t4;
    return theta *
           (1 + coefficient(k, 0) * t2 + coefficient(k, 1) * t4 + coefficient(k, 2) * t6 + coefficient(k, 3) * t8);
}

float undistortThetaRatio(float thetaD, float k1, float k2, float k3, float k4)
{
    if (thetaD == 0)
        return 1;
    if (k1 == 0 && k2 == 0 && k3 == 0 && k4 == 0)
        return 1;
    float f = thetaD;
    for (int i = 0; i < 20; ++i) {
        const float f2 = f * f;
        const float f4 = f2 * f2;
        const float h = 1 + k1 * f2 + k2 * f4 + k3 * f4 * f2 + k4 * f4 * f4;
        // Each step is damped one twentieth more than the one before.
        f = f - (h * f - thetaD) / h * static_cast<float>(20 - i) / 20.0f;
    }
    return f / thetaD;
}

float undistortTheta(float thetaD, const std::vector<float>& k)
{
    return undistortThetaRatio(thetaD, coefficient(k, 0), coefficient(k, 1), coefficient(k, 2), coefficient(k, 3)) *
           thetaD;
}

float wrapAngleMid(float a, float b, float lo, float hi)
{
    if (lo >= hi)
        return lo;
    const float period = hi - lo;
    if (!std::isfinite(a) || !std::isfinite(b))
        return lo;
    a = wrapInto(a, lo, hi);
    b = wrapInto(b, lo, hi);
    float m = b > a ? (a + b) * 0.5f : a + (period + b - a) * 0.5f;
    if (m < lo)
        m += period;
    if (m >= hi)
        m -= period;
    return m;
}

}  // namespace tarsin
