#include "camera/CameraProjector.h"

#include "camera/parameter_helpers.h"
#include "base/angles.h"

namespace tarsin {

bool CameraProjector::init(const ObservationParameter& observation)
{
    if (observation.observation_type() != ObservationParameter::CAMERA)
        return false;
    ready_ = false;
    if (&observation == &parameter_) {
        // Re-initialising from the projector's own record, which is cleared below.
        const ObservationParameter copy = observation;
        return init(copy);
    }
    parameter_.Clear();
    parameter_.set_observation_type(ObservationParameter::CAMERA);
    *parameter_.mutable_camera_parameter() = observation.camera_parameter();
    const CameraParameter& c = parameter_.camera_parameter();
    width_ = c.width();
    height_ = c.height();

    const std::vector<float> principal = repeatedToVector(c.principal());
    const std::vector<float> distortion = repeatedToVectorWithDefaults(c.distortion(), {0, 0, 0, 0});
    const std::vector<float> rotation = repeatedToVectorWithDefaults(c.rotation(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    std::vector<float> translation = repeatedToVectorWithDefaults(c.translation(), {0, 0, 0});
    if (c.norm_distance() > 0) {
        for (float& value : translation)
            value /= c.norm_distance();
    } else if (c.norm_distance() < 0) {
        translation.assign(3, 0.0f);
    }
    const float fov = c.fov() > 0 ? static_cast<float>(degreesToRadians(c.fov())) : -1.0f;
    if (!model_.init(c.width(), c.height(), c.focal(), principal, c.lens_type(), c.lens_flip(), c.distortion_type(),
                     distortion, rotation, translation, c.skew(), fov))
        return false;
    // An image larger than any lens makes is refused rather than risk
    // tables whose size overflows.
    if (!regionFits({0, 0, width_, height_}))
        return false;
    roi_ = {0, 0, width_, height_};
    fullRange_ = {0, 0, 0, 0};
    ready_ = true;
    return true;
}

bool CameraProjector::worldToPixel(float x, float y, float z, float& u, float& v) const
{
    const bool seen = model_.project(x, y, z, u, v) && ready_;
    u -= 0.5f;
    v -= 0.5f;
    return seen;
}

bool CameraProjector::rayToPixel(float x, float y, float z, float& u, float& v) const
{
    const bool seen = model_.projectLocal(x, y, z, u, v) && ready_;
    u -= 0.5f;
    v -= 0.5f;
    return seen;
}

bool CameraProjector::pixelToWorld(float u, float v, float& x, float& y, float& z) const
{
    if (!pixelToRay(u, v, x, y, z))
        return false;
    model_.toWorld(x, y, z);
    return true;
}

bool CameraProjector::pixelToRay(float u, float v, float& x, float& y, float& z) const
{
    return ready_ && model_.unprojectLocal(u + 0.5f, v + 0.5f, x, y, z);
}

}  // namespace tarsin
