// Makes the inputs of the export tests once per build tree: a 360° camera
// recording of ffmpeg's moving test pattern, a generated equirectangular
// picture and a short recording of it, a short one with sound, a short 180°
// stereo one, and a recording without calibration.
// Lens 1 is stored upside down, as the camera writes it (the generator's
// default).

#include "ExportMedia.h"
#include "tools/RecordingFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main()
{
    using tarsin::fixtures::RecordingPlan;
    std::filesystem::create_directories(export_media::dir());
    int failures = 0;
    const auto check = [&](const std::string& what, const std::string& error) {
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", what.c_str(), error.c_str());
            ++failures;
        }
    };

    RecordingPlan plan;
    plan.width = export_media::kFrameWidth;
    plan.height = export_media::kFrameHeight;
    plan.durationSeconds = export_media::kFrames / 30.0;
    plan.fps = 30;
    check("pattern", tarsin::fixtures::makeVideoRecording(export_media::pattern(), plan));

    // A detailed picture to stand for a photograph: ffmpeg's Mandelbrot set.
    const std::string scene = export_media::scene();
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
        "\"mandelbrot=size=1920x960:end_pts=1:outer=normalized_iteration_count\" "
        "-frames:v 1 \"" +
        scene + "\"";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scene: ffmpeg failed\n");
        ++failures;
    }
    RecordingPlan still = plan;
    still.scene = scene;
    still.durationSeconds = 5 / 30.0;
    check("scene recording", tarsin::fixtures::makeVideoRecording(export_media::sceneRecording(), still));

    RecordingPlan sound = plan;
    sound.durationSeconds = 10 / 30.0;
    sound.audio = true;
    check("with audio", tarsin::fixtures::makeVideoRecording(export_media::withAudio(), sound));
    RecordingPlan stereo = sound;
    stereo.audio = false;
    stereo.mode = 2;
    check("180 stereo", tarsin::fixtures::makeVideoRecording(export_media::stereo180(), stereo));

    RecordingPlan bare = plan;
    bare.durationSeconds = 3 / 30.0;
    check("uncalibrated", tarsin::fixtures::makeDualFisheyeVideo(export_media::uncalibrated(), bare));
    return failures == 0 ? 0 : 1;
}
