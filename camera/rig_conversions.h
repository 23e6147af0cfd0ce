#pragma once
// Conversions between the rig calibration (RigCamera, Rig) and the parameter
// messages the projectors work on, the camera observation of a rig camera,
// and rescaling of camera parameter messages to another image size.

#include "camera/Rig.h"

#include "tarsin.pb.h"

#include <opencv2/core.hpp>

#include <string>

namespace tarsin {

// FTHETA with theta distortion; alpha = fy / fx; fov in degrees. norm_distance
// is left as it is.
void toCameraParameter(const RigCamera& camera, CameraParameter& parameter);
// A missing principal point is the image centre, a missing or non-positive fov
// 220 degrees, missing rotation entries the identity's, missing translation 0.
void fromCameraParameter(const CameraParameter& parameter, RigCamera& camera);
// The rig rotation (roll, pitch, yaw) becomes the message's nine rotation
// values; the translation is zero.
void toRigParameter(const Rig& rig, RigParameter& parameter);
// The rig rotation angles are recovered from the message's nine rotation
// values (zero when it holds another number of values).
void fromRigParameter(const RigParameter& parameter, Rig& rig);

// CAMERA observation of the parameter, norm_distance d when d > 0, else -1.
ObservationParameter cameraObservationParameter(const CameraParameter& parameter, float normDistance);
// The one way a rig camera becomes a projector.
ObservationParameter cameraObservation(const RigCamera& camera, float normDistance);

// Through a RigCamera: lens and distortion type become 0 and a fov of 0 or
// less 220.
void rescaleCameraParameter(CameraParameter& parameter, int newWidth, int newHeight, std::string tag);
void rescaleCameraParameterToSize(CameraParameter& parameter, cv::Size size, std::string tag);
// Directly on the message, scale by the height ratio; a message without a
// positive size is left alone.
void resizeCameraParameter(CameraParameter& parameter, cv::Size size);
void resizeRigParameter(RigParameter& parameter, cv::Size size);

}  // namespace tarsin
