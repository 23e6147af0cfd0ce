// The per-lens colour model of LensColorParams: vignetting, exposure (linear,
// gamma or varying over the image) and red/blue gains.

#include "color/lens_color_calib.h"

#include <cmath>

namespace tarsin {
namespace color_correction {

cv::Vec3d powColor(const cv::Vec3d& c, double exponent)
{
    return {std::pow(c[0], exponent), std::pow(c[1], exponent), std::pow(c[2], exponent)};
}

double LensColorParams::vignettingAt(double r) const
{
    const double r2 = r * r;
    return 1 + vignetting[2] * r2 + vignetting[1] * r2 * r2 + vignetting[0] * r2 * r2 * r2;
}

double LensColorParams::exposureAt(double x, double y) const
{
    return exposure + exposurePoly[0] * x * x + exposurePoly[1] * y * y + exposurePoly[2] * x * y;
}

cv::Vec3d LensColorParams::applyGains(const cv::Vec3d& c) const
{
    return {c[0] * rbGain[1], c[1], c[2] * rbGain[0]};
}

cv::Vec3d LensColorParams::removeGains(const cv::Vec3d& c) const
{
    return {c[0] / rbGain[1], c[1], c[2] / rbGain[0]};
}

cv::Vec3d LensColorParams::gammaForward(const cv::Vec3d& c) const
{
    return 255.0 * powColor(c / 255.0, exposure);
}

cv::Vec3d LensColorParams::gammaInverse(const cv::Vec3d& c) const
{
    return 255.0 * powColor(c / 255.0, 1.0 / exposure);
}

cv::Vec3d LensColorParams::applyForward(const cv::Vec3d& c, double r) const
{
    if (exposureModel == 1)
        return applyGains(gammaForward(c) * vignettingAt(r));
    return applyGains(exposure * c * vignettingAt(r));
}

cv::Vec3d LensColorParams::applyInverse(const cv::Vec3d& c, double r) const
{
    if (exposureModel == 1)
        return gammaInverse(removeGains(c) / vignettingAt(r));
    return removeGains(c) / (vignettingAt(r) * exposure);
}

cv::Vec3d LensColorParams::applyForwardPoly(const cv::Vec3d& c, double r, double x, double y) const
{
    return applyGains(exposureAt(x, y) * c * vignettingAt(r));
}

cv::Vec3d LensColorParams::applyInversePoly(const cv::Vec3d& c, double r, double x, double y) const
{
    return removeGains(c) / (exposureAt(x, y) * vignettingAt(r));
}

double LensColorParams::forwardGray(double v, double r) const
{
    return v * exposure * vignettingAt(r);
}

double LensColorParams::inverseGray(double v, double r) const
{
    return v / (vignettingAt(r) * exposure);
}

}  // namespace color_correction
}  // namespace tarsin
