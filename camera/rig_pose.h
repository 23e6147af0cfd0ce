#pragma once
// Pose tools for calibration: even lens placement on a ring, the rotation that
// levels the ring, and a panorama view midway between two cameras. A lens maps
// a rig point p to R p + t; its centre is -R^T t.

#include "camera/Rig.h"

#include "tarsin.pb.h"

#include <opencv2/core.hpp>

namespace tarsin {

// Keeps every lens rotation and places the centres evenly on the circle that
// camera 0's centre describes about the fitted ring normal (or the vertical
// axis, with camera 0 moved into the plane y = 0).
void regularizeRingPositions(Rig& rig, bool useVerticalAxis);
// Rotation about z that turns the ring normal onto +y. Identity for fewer
// than two cameras or when the first two centres and the mean are collinear.
cv::Matx33d ringLevelRotation(const Rig& rig);
// As ringLevelRotation, with the normal flipped to point up (false when it had
// to be flipped); collinear centres give the identity and true.
bool ringLevelRotationUp(const Rig& rig, cv::Matx33d& rotation);
// An observation of the given type; an equirectangular one (full sphere of
// width x height) is turned by the rotation nearest to the mean of the two
// cameras' rotations.
ObservationParameter midwayObservation(const CameraParameter& a, const CameraParameter& b, int width, int height,
                                       int observationType);

}  // namespace tarsin
