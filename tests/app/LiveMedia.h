#pragma once
// The simulated camera's clips for the live tests, made once per build tree
// by the live_media fixture (make_live_media.cpp), and what the camera says
// about itself.

#include "tools/RecordingFixtures.h"

#include <string>

namespace live_media {

inline std::string dir()
{
    return std::string(ORVICA_BINARY_DIR) + "/test-media/live";
}

// The camera's picture: a 360° dual-fisheye frame of 640 x 320 at 30 fps
// seeing one still scene, lens 1 stored upside down as the camera stores it.
inline tarsin::fixtures::RecordingPlan cameraPlan()
{
    tarsin::fixtures::RecordingPlan plan;
    plan.width = 640;
    plan.height = 320;
    plan.fps = 30;
    plan.durationSeconds = 3.0;
    plan.lens1UpsideDown = true;
    plan.scene = dir() + "/scene.png";
    return plan;
}

// Every second from 0.5 s on, one white picture and a 1 kHz beep starting
// at the same instant; a key frame every 30 pictures.
inline tarsin::fixtures::LiveClipPlan flashPlan()
{
    tarsin::fixtures::LiveClipPlan live;
    live.flashEverySeconds = 1.0;
    return live;
}

// 3 s of the camera's live stream (picture and sound), flashing and beeping.
inline std::string cameraClip()
{
    return dir() + "/camera.nut";
}
// The same without flashes or beeps (silence).
inline std::string quietClip()
{
    return dir() + "/camera_quiet.nut";
}

// The lens calibration the camera's extension unit answers.
inline std::string calibrationText()
{
    const tarsin::fixtures::RecordingPlan plan = cameraPlan();
    return tarsin::fixtures::lensCalibrationText(
        tarsin::fixtures::defaultCameras(plan.width, plan.height, plan.lensFovDegrees));
}

}  // namespace live_media
