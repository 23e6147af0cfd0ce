#include "camera/EquirectangularProjector.h"

#include "camera/rotation.h"
#include "base/angles.h"

#include <cmath>
#include <cstdint>

namespace tarsin {

namespace {

const float kHalfPi = 1.5707964f;

}  // namespace

std::vector<float> EquirectangularProjector::columnRangeDefault() const
{
    return horizontal_ ? std::vector<float>{-180, 180} : std::vector<float>{0, 180};
}

std::vector<float> EquirectangularProjector::rowRangeDefault() const
{
    return horizontal_ ? std::vector<float>{0, 180} : std::vector<float>{-180, 180};
}

float EquirectangularProjector::columnCentre() const
{
    return horizontal_ ? 0.0f : kHalfPi;
}

float EquirectangularProjector::rowCentre() const
{
    return horizontal_ ? kHalfPi : 0.0f;
}

void EquirectangularProjector::updateFullRange()
{
    const int px = truncToInt(kPi * focalX_);
    const int py = truncToInt(kPi * focalY_);
    if (horizontal_)
        fullRange_ = {truncToInt(-kPi * focalX_), 0, px, py};
    else
        fullRange_ = {0, truncToInt(-kPi * focalY_), px, py};
}

bool EquirectangularProjector::rayToPixel(float x, float y, float z, float& u, float& v) const
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0) || !mapsPixels())
        return false;
    // The polar angle pi - acos(c), c being the cosine to +y, written as an
    // arc tangent: acos loses most of its precision next to the poles.
    if (horizontal_) {
        u = std::atan2(x, z) * focalX_;
        v = std::atan2(std::sqrt(x * x + z * z), -y) * focalY_;
    } else {
        v = std::atan2(y, z) * focalY_;
        u = std::atan2(std::sqrt(y * y + z * z), -x) * focalX_;
    }
    return edgeToCentre(u, v);
}

bool EquirectangularProjector::pixelToRay(float u, float v, float& x, float& y, float& z) const
{
    float a, b;
    if (!pixelToAxes(u, v, a, b))
        return false;
    if (horizontal_) {
        x = std::sin(a) * std::sin(b);
        y = -std::cos(b);
        z = std::cos(a) * std::sin(b);
    } else {
        x = -std::cos(a);
        y = std::sin(b) * std::sin(a);
        z = std::cos(b) * std::sin(a);
    }
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

void EquirectangularProjector::setRoi(std::vector<int> roi)
{
    // A region that is empty or too large to hold is ignored.
    if (!regionFits(roi) || !(focalX_ > 0) || !(focalY_ > 0))
        return;
    roi_ = roi;
    width_ = roi[2] - roi[0];
    height_ = roi[3] - roi[1];
    horizontalRange_ = {roi[0] / focalX_, roi[2] / focalX_};
    verticalRange_ = {roi[1] / focalY_, roi[3] / focalY_};
    updateParameter();
}

ObservationParameter recenterEquirectangular(const ObservationParameter& observation, int c0, int c1)
{
    ObservationParameter result;
    if (observation.observation_type() != ObservationParameter::EQUIRECTANGULAR)
        return result;
    const std::shared_ptr<Projector> made = ProjectorCreator::create(observation);
    auto projector = std::static_pointer_cast<EquirectangularProjector>(made);
    if (!projector || !projector->ready())
        return result;

    // 64-bit: the band's columns come from the caller.
    int64_t first = c0, last = c1;
    if (last < first)
        last += projector->width_;
    const std::vector<int> roi = projector->roi_;
    const int64_t g = (first + last) / 2 + roi[0];
    const int64_t newX0 = first + roi[0] - g, newX1 = last + roi[0] - g;
    if (newX0 < -kMaxRegionCoordinate || newX1 > kMaxRegionCoordinate ||
        !regionFits({static_cast<int>(newX0), roi[1], static_cast<int>(newX1), roi[3]}))
        return result;
    const float yaw = -(static_cast<float>(g) / projector->focalX_ -
                        (projector->horizontalRange_[0] + projector->horizontalRange_[1]) * 0.5f);
    const cv::Mat m = rotationFromRollPitchYaw(0, 0, yaw);
    const std::vector<float>& r = projector->transform_.rotation_;
    std::vector<float> rotated(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotated[i * 3 + j] = m.at<float>(i, 0) * r[j] + m.at<float>(i, 1) * r[3 + j] + m.at<float>(i, 2) * r[6 + j];
    projector->transform_.rotation_ = rotated;
    projector->setRoi({static_cast<int>(newX0), roi[1], static_cast<int>(newX1), roi[3]});

    result.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
    *result.mutable_equirectangular_parameter() = projector->parameter().equirectangular_parameter();
    return result;
}

}  // namespace tarsin
