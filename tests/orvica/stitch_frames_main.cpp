// Makes the frames of the stitch tests once per build tree: a textured
// equirectangular scene, the dual-fisheye frame the camera's three-lens rig
// would record of it (drawn by ffmpeg's v360 through the fixture generator),
// and ffmpeg's own equirectangular conversion of that frame, the referee of
// the CPU stitch. Every folder whose tests use them runs this set-up, and
// ctest runs in two folders may overlap: each file is written under a name
// of this process and renamed into place, so a test never reads one half
// written.
//
// usage: orvica_stitch_frames OUTDIR

#include "tools/RecordingFixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Moves finished files (made, final name) to their names; false (said) when
// one cannot be.
bool publish(const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [made, path] : files) {
        std::error_code error;
        std::filesystem::rename(made, path, error);
        if (error) {
            std::fprintf(stderr, "cannot rename %s to %s: %s\n", made.c_str(), path.c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

// Width x height of the frame, the scene and the stitched output.
constexpr int kWidth = 1920;
constexpr int kHeight = 960;

// Random discs and bars of many colours, slightly blurred: texture everywhere
// for the flow, flat patches for the colour samples, and no detail finer than
// the lenses can hold.
cv::Mat makeScene()
{
    cv::Mat scene(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHeight; ++y)
        scene.row(y).setTo(cv::Scalar(70 + 60 * y / kHeight, 110, 150 - 50 * y / kHeight));
    cv::RNG rng(20261212);
    for (int k = 0; k < 2500; ++k) {
        const cv::Point centre(rng.uniform(0, kWidth), rng.uniform(0, kHeight));
        const cv::Scalar colour(rng.uniform(30, 230), rng.uniform(30, 230), rng.uniform(30, 230));
        const cv::Point size(rng.uniform(6, 50), rng.uniform(3, 20));
        const int radius = rng.uniform(4, 36);
        // Drawn a turn to either side as well, so the scene has no edge
        // where longitude -180 meets +180.
        for (const int turn : {-kWidth, 0, kWidth}) {
            const cv::Point at = centre + cv::Point(turn, 0);
            if (k % 3 == 0)
                cv::rectangle(scene, at, at + size, colour, cv::FILLED, cv::LINE_AA);
            else
                cv::circle(scene, at, radius, colour, cv::FILLED, cv::LINE_AA);
        }
    }
    // Blurred across the wrap too.
    cv::Mat wide;
    cv::copyMakeBorder(scene, wide, 0, 0, 16, 16, cv::BORDER_WRAP);
    cv::GaussianBlur(wide, wide, cv::Size(0, 0), 1.2);
    wide(cv::Rect(16, 0, kWidth, kHeight)).copyTo(scene);
    return scene;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvica_stitch_frames OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    // "<dir>/<stem>.<this process>.png", renamed to "<dir>/<stem>.png" at the end.
    const std::string ownName = "." + std::to_string(getpid()) + ".png";
    std::vector<std::pair<std::string, std::string>> made;
    const auto file = [&](const std::string& stem) {
        made.emplace_back(dir + "/" + stem + ownName, dir + "/" + stem + ".png");
        return made.back().first;
    };
    const std::string scenePath = file("scene");
    if (!cv::imwrite(scenePath, makeScene())) {
        std::fprintf(stderr, "cannot write %s\n", scenePath.c_str());
        return 1;
    }

    tarsin::fixtures::RecordingPlan plan;
    plan.mode = 1;
    plan.width = kWidth;
    plan.height = kHeight;
    plan.scene = scenePath;
    // The stitcher's tests take the lens pictures as the calibration
    // describes them: lens 1 upright, not as the camera stores it.
    plan.lens1UpsideDown = false;
    // PNG: the tests measure the stitch, not a codec.
    const std::string framePath = file("frame");
    if (std::string error = tarsin::fixtures::makeDualFisheyePhoto(framePath, plan); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // ffmpeg's conversion, told the lenses' 200 degrees and the half turn
    // with which the fixture put the backward lens on the right.
    const std::string size = ":w=" + std::to_string(kWidth) + ":h=" + std::to_string(kHeight);
    const std::string v360 = "v360=dfisheye:e:interp=cubic:ih_fov=200:iv_fov=200:yaw=180" + size;
    // The bare command, which takes the lenses for 180-degree fisheyes.
    const std::string bare = "v360=dfisheye:e:interp=cubic" + size;
    for (const auto& [filter, stem] : {std::pair{v360, "v360"}, std::pair{bare, "v360_bare"}}) {
        const std::string output = file(stem);
        const std::string error =
            tarsin::fixtures::runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                          framePath, "-vf", filter, "-frames:v", "1", output});
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return publish(made) ? 0 : 1;
}
