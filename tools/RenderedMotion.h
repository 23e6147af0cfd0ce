#pragma once
// Pictures of a turning camera, drawn row by row: the rig follows the plan's
// gyro motion (body-frame rates, integrated exactly), and every pixel row of
// a frame sees the scene at its own exposure time, as a rolling-shutter
// sensor reads it. A readout of 0 draws a global-shutter frame of the same
// instant. The lenses are drawn through the camera's own projector, so the
// pictures agree with the calibration to the pixel.
//
// Scene: an equirectangular image; direction (x right, y down, z forward)
// lies at column (atan2(x, z) / 2 pi + 0.5) W - 0.5 and row
// (asin(y) / pi + 0.5) H - 0.5 -- ffmpeg's v360 convention.

#include "tools/RecordingFixtures.h"

#include <opencv2/core.hpp>

#include <string>

namespace tarsin::fixtures {

// Orientation of the rig t seconds after the first gyro sample, relative to
// the rig at that sample: a rig direction d points along C d in the world.
// dC/dt = C [w]x with w = gyroAt(plan, t).
cv::Matx33d orientationAt(const RecordingPlan& plan, double t);

// Seconds after the first gyro sample at which frame i is taken.
double frameTimeOf(const RecordingPlan& plan, int frame);

// Scene pixel (pixel centres on integers) of a world direction.
cv::Point2d scenePixel(const cv::Vec3d& direction, cv::Size scene);

// The whole side-by-side frame (plan.width x plan.height, 8-bit BGR) at
// time seconds after the first gyro sample: lens 1 in the left half, lens 0
// (mode 1) or lens 2 (mode 2) in the right half, as `cameras` calibrate them
// (empty: defaultCameras), lens 1 then stored upside down when
// plan.lens1UpsideDown. Row y of the upright lens pictures is exposed at
// time + ((y + 0.5) / height - 0.5) x readoutSeconds. Pixels outside a lens's
// field of view are black.
cv::Mat renderMovingFrame(const cv::Mat& scene, const RecordingPlan& plan, double time, double readoutSeconds);

// The picture of a recording with plan.renderMotion: frame i drawn by
// renderMovingFrame at frameTimeOf(plan, i) with plan.readoutSeconds from the
// still image plan.scene, encoded losslessly (H.264 RGB, quantiser 0) into an
// MP4, or one frame as a JPEG for a photo. Empty text on success.
std::string makeMovingPicture(const std::string& path, const RecordingPlan& plan, bool photo);

}  // namespace tarsin::fixtures
