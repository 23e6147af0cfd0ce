#include "camera/rig_conversions.h"

#include "camera/Datum.h"
#include "camera/Projector.h"
#include "camera/parameter_helpers.h"
#include "camera/rotation.h"
#include "base/angles.h"

#include <cmath>

namespace tarsin {

void toCameraParameter(const RigCamera& camera, CameraParameter& parameter)
{
    parameter.set_width(camera.w);
    parameter.set_height(camera.h);
    parameter.set_focal(static_cast<float>(camera.fx));
    parameter.set_alpha(static_cast<float>(camera.fy / camera.fx));
    parameter.set_skew(static_cast<float>(camera.skew));
    parameter.set_fov(static_cast<float>(camera.fov));
    parameter.clear_principal();
    parameter.add_principal(static_cast<float>(camera.cx));
    parameter.add_principal(static_cast<float>(camera.cy));
    parameter.set_lens_type(CameraParameter::FTHETA);
    parameter.set_distortion_type(CameraParameter::THETA_DISTORTION);
    parameter.clear_distortion();
    for (int i = 0; i < 4; ++i)
        parameter.add_distortion(static_cast<float>(camera.D[i]));
    parameter.clear_rotation();
    appendMat33(parameter.mutable_rotation(), camera.R);
    parameter.clear_translation();
    for (int i = 0; i < 3; ++i)
        parameter.add_translation(static_cast<float>(camera.t[i]));
    parameter.set_lens_flip(static_cast<CameraParameter::LensFlip>(camera.flip));
}

void fromCameraParameter(const CameraParameter& parameter, RigCamera& camera)
{
    camera.w = parameter.width();
    camera.h = parameter.height();
    cv::Matx33d K = cv::Matx33d::zeros();
    K(0, 0) = parameter.focal();
    K(1, 1) = parameter.alpha() > 0 ? parameter.alpha() * parameter.focal() : parameter.focal();
    K(0, 1) = parameter.skew();
    const std::vector<float> principal =
        repeatedToVectorWithDefaults(parameter.principal(), {parameter.width() * 0.5f, parameter.height() * 0.5f});
    K(0, 2) = principal[0];
    K(1, 2) = principal[1];
    const std::vector<float> d = repeatedToVectorWithDefaults(parameter.distortion(), {0, 0, 0, 0});
    camera.setIntrinsics(K, cv::Vec4d(d[0], d[1], d[2], d[3]));
    camera.fov = parameter.fov() > 0 ? parameter.fov() : 220.0;
    const std::vector<float> r = repeatedToVectorWithDefaults(parameter.rotation(), {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const std::vector<float> t = repeatedToVectorWithDefaults(parameter.translation(), {0, 0, 0});
    camera.setExtrinsics(cv::Matx33d(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]),
                         cv::Vec3d(t[0], t[1], t[2]));
    camera.flip = parameter.lens_flip();
}

void toRigParameter(const Rig& rig, RigParameter& parameter)
{
    parameter.set_info(rig.info);
    parameter.clear_camera();
    for (const RigCamera& camera : rig.cameras)
        toCameraParameter(camera, *parameter.add_camera());
    const cv::Mat r =
        rotationFromRollPitchYaw(static_cast<float>(rig.rig_rotation[0]), static_cast<float>(rig.rig_rotation[1]),
                                 static_cast<float>(rig.rig_rotation[2]));
    parameter.clear_rotation();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            parameter.add_rotation(r.at<float>(i, j));
    parameter.clear_translation();
    for (int i = 0; i < 3; ++i)
        parameter.add_translation(0.0f);
}

void fromRigParameter(const RigParameter& parameter, Rig& rig)
{
    rig.info = parameter.info();
    rig.count = parameter.camera_size();
    rig.cameras.clear();
    for (const CameraParameter& entry : parameter.camera()) {
        RigCamera camera;
        fromCameraParameter(entry, camera);
        rig.cameras.push_back(camera);
    }
    // R = Ry(yaw) Rx(pitch) Rz(roll): its middle row is (cos p sin r,
    // cos p cos r, -sin p), and (R02, R22) = cos p (sin y, cos y).
    if (parameter.rotation_size() == 9) {
        const auto& m = parameter.rotation();
        const double pitch = std::asin(std::max(-1.0, std::min(1.0, -static_cast<double>(m[5]))));
        const double roll = std::atan2(m[3], m[4]);
        const double yaw = std::atan2(m[2], m[8]);
        rig.rig_rotation = cv::Vec3d(roll, pitch, yaw);
    } else {
        rig.rig_rotation = cv::Vec3d(0, 0, 0);
    }
}

ObservationParameter cameraObservationParameter(const CameraParameter& parameter, float normDistance)
{
    ObservationParameter observation;
    observation.set_observation_type(ObservationParameter::CAMERA);
    CameraParameter* c = observation.mutable_camera_parameter();
    *c = parameter;
    c->set_norm_distance(normDistance > 0 ? normDistance : -1.0f);
    return observation;
}

ObservationParameter cameraObservation(const RigCamera& camera, float normDistance)
{
    CameraParameter parameter;
    toCameraParameter(camera, parameter);
    return cameraObservationParameter(parameter, normDistance);
}

bool RigCamera::rescale(int newWidth, int newHeight, std::string tag)
{
    if (tag != "vorna" && tag != "qez")
        tag = (newWidth == 1728 || newWidth == 4608) ? "vorna" : "qez";
    // A camera without a known size has nothing to scale from.
    if ((tag == "vorna" && h <= 0) || (tag == "qez" && w <= 0))
        return false;
    const double s = tag == "vorna" ? static_cast<double>(static_cast<float>(newHeight) / static_cast<float>(h))
                                    : static_cast<double>(static_cast<float>(newWidth) / static_cast<float>(w));
    fx = s * fx;
    fy = s * fy;
    K(0, 0) = fx;
    K(1, 1) = fy;
    const float newCx = newWidth * 0.5f + static_cast<float>((cx - w * 0.5f) * s);
    const float newCy = newHeight * 0.5f + static_cast<float>((cy - h * 0.5f) * s);
    cx = newCx;
    cy = newCy;
    K(0, 2) = cx;
    K(1, 2) = cy;
    w = newWidth;
    h = newHeight;
    return true;
}

bool RigCamera::rescaleToSize(cv::Size size, std::string tag)
{
    return rescale(size.width, size.height, tag);
}

float RigCamera::radiusAtAngle(float degrees) const
{
    return radiusProfile({degrees}).front();
}

std::vector<float> RigCamera::radiusProfile(const std::vector<float>& degrees) const
{
    const std::shared_ptr<Projector> projector = ProjectorCreator::create(cameraObservation(*this, -1));
    std::vector<float> radii;
    radii.reserve(degrees.size());
    for (float a : degrees) {
        float x = 1, y = 0, z = 0;
        if (a != 90.0f) {
            // a / 180 is rounded to float before pi multiplies it: the profile
            // keeps that rounding, so it is not degreesToRadians.
            const float tau = std::tan(static_cast<float>(static_cast<float>(a / 180) * kPi));
            const float n = std::sqrt(tau * tau + 1);
            x = tau / n;
            z = 1 / n;
            // Keeps the ray on the side of +x, so -30 measures the ray of 150.
            if (x < 0) {
                x = -x;
                z = -z;
            }
        }
        float u = 0, v = 0;
        if (projector)
            projector->rayToPixel(x, y, z, u, v);
        radii.push_back(static_cast<float>(std::sqrt((u - cx) * (u - cx) + (v - cy) * (v - cy))));
    }
    return radii;
}

bool Rig::rescaleTo(int newWidth, int newHeight, std::string tag)
{
    bool rescaled = false;
    for (RigCamera& camera : cameras)
        if (camera.w != newWidth || camera.h != newHeight)
            rescaled = camera.rescale(newWidth, newHeight, tag) || rescaled;
    return rescaled;
}

bool Rig::rescaleToSize(cv::Size size, std::string tag)
{
    return rescaleTo(size.width, size.height, tag);
}

bool Rig::rescaleToImages(std::vector<Datum>& images, std::string tag)
{
    bool rescaled = false;
    const size_t n = std::min(images.size(), cameras.size());
    for (size_t i = 0; i < n; ++i) {
        const cv::Size size = images[i].size();
        const cv::Mat& m = images[i].mat();
        RigCamera& camera = cameras[i];
        if (camera.w != m.cols || camera.h != m.rows)
            rescaled = camera.rescale(size.width, size.height, tag) || rescaled;
    }
    return rescaled;
}

void rescaleCameraParameter(CameraParameter& parameter, int newWidth, int newHeight, std::string tag)
{
    RigCamera camera;
    fromCameraParameter(parameter, camera);
    camera.rescale(newWidth, newHeight, tag);
    toCameraParameter(camera, parameter);
}

void rescaleCameraParameterToSize(CameraParameter& parameter, cv::Size size, std::string tag)
{
    rescaleCameraParameter(parameter, size.width, size.height, tag);
}

void resizeCameraParameter(CameraParameter& parameter, cv::Size size)
{
    const int W = parameter.width(), H = parameter.height();
    if (W <= 0 || H <= 0)
        return;
    const std::vector<float> p = repeatedToVectorWithDefaults(parameter.principal(), {W * 0.5f, H * 0.5f});
    const float s = static_cast<float>(size.height) / static_cast<float>(H);
    parameter.set_width(size.width);
    parameter.set_height(size.height);
    parameter.set_focal(parameter.focal() * s);
    parameter.clear_principal();
    parameter.add_principal(size.width / 2 + s * (p[0] - W / 2));
    parameter.add_principal(size.height / 2 + s * (p[1] - H / 2));
}

void resizeRigParameter(RigParameter& parameter, cv::Size size)
{
    for (CameraParameter& camera : *parameter.mutable_camera())
        resizeCameraParameter(camera, size);
}

}  // namespace tarsin
