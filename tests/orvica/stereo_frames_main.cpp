// Makes the inputs of the 180° tests once per build tree: a textured
// equirectangular scene and the side-by-side stereo frame the fixture
// generator draws of it (both forward lenses, ffmpeg's fisheye output).
// Every folder whose tests use them runs this set-up, and ctest runs in two
// folders may overlap: each file is written under a name of this process
// and renamed into place, so a test never reads one half written.

#include "tools/RecordingFixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// Moves a finished file to its name; false (said) when it cannot.
bool publish(const std::string& made, const std::string& path)
{
    std::error_code error;
    std::filesystem::rename(made, path, error);
    if (error)
        std::fprintf(stderr, "cannot rename %s to %s: %s\n", made.c_str(), path.c_str(), error.message().c_str());
    return !error;
}

}  // namespace

int main()
{
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/tests/orvica/stereo_frames";
    std::filesystem::create_directories(dir);
    // Blocks of 16 x 16 scene pixels, softened: detail the lenses resolve.
    cv::Mat noise(60, 120, CV_8UC3);
    cv::RNG rng(180);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::Mat scene;
    cv::resize(noise, scene, cv::Size(1920, 960), 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 3);
    const std::string ownName = "." + std::to_string(getpid());
    const std::string scenePath = dir + "/scene" + ownName + ".png";
    if (!cv::imwrite(scenePath, scene)) {
        std::fprintf(stderr, "cannot write %s\n", scenePath.c_str());
        return 1;
    }
    tarsin::fixtures::RecordingPlan plan;
    plan.mode = 2;
    plan.width = 1920;
    plan.height = 960;
    plan.scene = scenePath;
    // The stitcher's tests take the lens pictures as the calibration
    // describes them: lens 1 upright, not as the camera stores it.
    plan.lens1UpsideDown = false;
    const std::string stereoPath = dir + "/stereo" + ownName + ".jpg";
    if (std::string error = tarsin::fixtures::makeDualFisheyePhoto(stereoPath, plan); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return publish(scenePath, dir + "/scene.png") && publish(stereoPath, dir + "/stereo.jpg") ? 0 : 1;
}
