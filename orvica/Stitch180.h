#pragma once
// The view templates of the 180° stereo mode. Every template is expressed in
// the baseline frame of the rig's eye cameras 1 and 2 (baselineFrame180);
// sizes are the given pixels.

#include "camera/Rig.h"

#include "tarsin.pb.h"

#include <opencv2/core.hpp>

namespace tarsin {

// Rows b, u, w of the baseline frame: b along the baseline, u = b x z
// normalised, w = b x u -- with u and w both negated when w would point away
// from the eyes' optical axes (eyes looking along +z). A baseline along z
// leaves u free: it is then taken perpendicular to y; a zero baseline gives
// the identity.
cv::Matx33d baselineFrame180(const Rig& rig);

// Square per-eye equirectangular view for depth: vertical, 180° high.
ObservationParameter makeDepthView180(const Rig& rig, int width, int height);
// Cylindrical output, 80° wide.
ObservationParameter makeCylindricalView180(const Rig& rig, int width, int height);
// Rectilinear output, 90° wide.
ObservationParameter makeRectilinearView180(const Rig& rig, int width, int height);
// Equirectangular 180° output: [-90, 90] x [0, 180] degrees.
ObservationParameter makeEquirectView180(const Rig& rig, int width, int height);

// The output projections of the 180° mode, numbered as render jobs name them.
enum class Output180 { Cylindrical = 1, Rectilinear = 2, Equirect = 3 };

// The concrete view of one output from its template: rotation
// V(yaw, pitch) x template rotation x R (R the frame's stabilisation
// rotation; V the identity for Equirect), and the size and angle ranges of an
// output of width x height narrowed by fovAdjust degrees. Cylindrical and
// rectilinear views are computed at width / (16 / 9) x height, their width
// scaled by the output's aspect; Equirect stays within [-90, 90] x [0, 180].
ObservationParameter outputView180(const ObservationParameter& templateView, Output180 kind, const cv::Matx33d& R,
                                   int width, int height, double yaw, double pitch, float fovAdjust);

}  // namespace tarsin
