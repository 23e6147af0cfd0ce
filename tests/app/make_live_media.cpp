// Makes the clips of LiveMedia.h. Every folder whose tests use them runs this
// set-up, and two of them may run at once: each file is made under a name of
// this process and renamed into place.

#include "LiveMedia.h"
#include "base/angles.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// A smooth equirectangular scene (2:1) whose every direction looks different:
// a stitched picture of it shows misplaced seams at once.
cv::Mat scene()
{
    cv::Mat image(512, 1024, CV_8UC3);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(128 + 100 * std::sin(x * 2 * tarsin::kPi / 1024 * 3)),
                          cv::saturate_cast<uchar>(128 + 100 * std::cos(y * tarsin::kPi / 512 * 2)),
                          cv::saturate_cast<uchar>(128 + 90 * std::sin((x + 2 * y) * 2 * tarsin::kPi / 1024)));
    return image;
}

// "<path>.<this process>.<extension>": a name no other set-up writes.
std::string ownName(const std::string& path, const std::string& extension)
{
    return path + "." + std::to_string(getpid()) + extension;
}

// Made beside its name and renamed into place: a test never sees half a file.
bool make(const std::string& target, const tarsin::fixtures::LiveClipPlan& live)
{
    if (std::filesystem::exists(target))
        return true;
    const std::string temporary = ownName(target, ".nut");
    const std::string error = tarsin::fixtures::makeLiveCameraClip(temporary, live_media::cameraPlan(), live);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), error.c_str());
        return false;
    }
    std::filesystem::rename(temporary, target);
    return true;
}

}  // namespace

int main()
{
    std::filesystem::create_directories(live_media::dir());
    const std::string scenePath = live_media::cameraPlan().scene;
    if (!std::filesystem::exists(scenePath)) {
        const std::string temporary = ownName(scenePath, ".png");
        if (!cv::imwrite(temporary, scene()))
            return 1;
        std::filesystem::rename(temporary, scenePath);
    }
    bool ok = make(live_media::cameraClip(), live_media::flashPlan());
    ok = make(live_media::quietClip(), tarsin::fixtures::LiveClipPlan()) && ok;
    return ok ? 0 : 1;
}
