/*
 * Draws dual-fisheye frames of a rig that turns as the plan's gyro says, and hands them to ffmpeg.
 * orientationAt integrates the gyro rate into a rotation. For each output pixel, renderMovingFrame
 * asks a lens projector for the pixel's ray, rotates it by the orientation at that row's time and
 * looks it up in the equirectangular scene, giving one remap table per frame. makeMovingPicture
 * renders every frame to PNG files in a temporary directory, encodes them, then deletes the
 * directory.
 */
#include "tools/RenderedMotion.h"

#include "base/angles.h"
#include "camera/Projector.h"
#include "camera/rig_conversions.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace tarsin::fixtures {

namespace {

// Rodrigues' formula: a rotation of |r| radians about r/|r|; a near-zero vector returns identity
// so k is never divided by zero.
cv::Matx33d rodrigues(const cv::Vec3d& r)
{
    const double theta = cv::norm(r);
    if (theta < 1e-300)
        return cv::Matx33d::eye();
    const cv::Vec3d k = r / theta;
    const cv::Matx33d K(0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0);
    return cv::Matx33d::eye() + std::sin(theta) * K + (1 - std::cos(theta)) * K * K;
}

// Compares the cross product to the lengths' product, so a zero vector counts as parallel to
// anything: a plan without wobble takes the closed form.
bool parallel(const cv::Vec3d& a, const cv::Vec3d& b)
{
    return cv::norm(a.cross(b)) <= 1e-12 * (cv::norm(a) * cv::norm(b));
}

}  // namespace

cv::Matx33d orientationAt(const RecordingPlan& plan, double t)
{
    const double w = 2 * kPi * plan.wobbleHz;
    if (parallel(plan.rotationRate, plan.wobbleAmplitude)) {
        // About one fixed axis the rotations commute: the angle is the
        // integral of the rate.
        const cv::Vec3d angle = plan.rotationRate * t + plan.wobbleAmplitude * ((1 - std::cos(w * t)) / w);
        return rodrigues(angle);
    }
    // Otherwise small midpoint steps, right-multiplied (body-frame rates).
    const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(t) / 1e-5)));
    const double h = t / steps;
    cv::Matx33d C = cv::Matx33d::eye();
    for (int i = 0; i < steps; ++i)
        C = C * rodrigues(gyroAt(plan, (i + 0.5) * h) * h);
    return C;
}

double frameTimeOf(const RecordingPlan& plan, int frame)
{
    // Times count from the first gyro sample, so lead 0.2 s at 30 fps puts frame 3 at 0.3 s.
    return plan.gyroLeadSeconds + frame / plan.fps;
}

cv::Point2d scenePixel(const cv::Vec3d& d, cv::Size scene)
{
    // Longitude 0 (looking along +z) falls on the scene's middle column, latitude grows downward
    // with y; d = (0,0,1) on 512x256 gives (255.5, 127.5).
    const double n = cv::norm(d);
    const double lon = std::atan2(d[0], d[2]);
    const double lat = std::asin(std::max(-1.0, std::min(1.0, d[1] / n)));
    return {(lon / (2 * kPi) + 0.5) * scene.width - 0.5, (lat / kPi + 0.5) * scene.height - 0.5};
}

cv::Mat renderMovingFrame(const cv::Mat& scene, const RecordingPlan& plan, double time, double readoutSeconds)
{
    const std::vector<RigCamera> cameras =
        plan.cameras.empty() ? defaultCameras(plan.width, plan.height, plan.lensFovDegrees) : plan.cameras;
    // Left half is lens 1; the right half is lens 2 in mode 2, else lens 0, so cameras must hold
    // those indices.
    const int right = plan.mode == 2 ? 2 : 0;
    const std::shared_ptr<Projector> left = ProjectorCreator::create(cameraObservation(cameras[1], -1));
    const std::shared_ptr<Projector> other = ProjectorCreator::create(cameraObservation(cameras[right], -1));
    // Pixels left at (-1,-1) lie outside the scene and come out as the border colour.
    cv::Mat map(plan.height, plan.width, CV_32FC2, cv::Scalar(-1, -1));
    for (int y = 0; y < plan.height; ++y) {
        // Rows centred on time: with height 128 and readout 0.01 s, row 0 is about 0.005 s
        // earlier.
        const double rowTime = time + ((y + 0.5) / plan.height - 0.5) * readoutSeconds;
        const cv::Matx33d C = orientationAt(plan, rowTime);
        auto* out = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < plan.width; ++x) {
            // Calibrations use whole-frame pixels, so x goes to the projector unchanged.
            const Projector& lens = x < plan.width / 2 ? *left : *other;
            float X, Y, Z;
            if (!lens.ready() || !lens.pixelToWorld(static_cast<float>(x), static_cast<float>(y), X, Y, Z))
                continue;
            const cv::Point2d p = scenePixel(C * cv::Vec3d(X, Y, Z), scene.size());
            out[x] = cv::Vec2f(static_cast<float>(p.x), static_cast<float>(p.y));
        }
    }
    cv::Mat frame;
    cv::remap(scene, frame, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    if (plan.lens1UpsideDown) {
        cv::Mat left = frame.colRange(0, plan.width / 2);
        cv::flip(left, left, 0);
    }
    return frame;
}

std::string makeMovingPicture(const std::string& path, const RecordingPlan& plan, bool photo)
{
    const cv::Mat scene = cv::imread(plan.scene, cv::IMREAD_COLOR);
    if (scene.empty())
        return "a moving picture needs a still scene image: cannot read '" + plan.scene + "'";
    namespace fs = std::filesystem;
    std::error_code ec;
    // Process id and path hash keep concurrent runs apart.
    const fs::path dir = fs::temp_directory_path(ec) / ("orvica_moving_" + std::to_string(::getpid()) + "_" +
                                                        std::to_string(std::hash<std::string>{}(path)));
    fs::remove_all(dir, ec);
    if (!fs::create_directories(dir, ec))
        return "cannot make " + dir.string();
    // One second at 30 fps gives 30 frames; at least one.
    const int frames = photo ? 1 : std::max(1, static_cast<int>(std::lround(plan.durationSeconds * plan.fps)));
    std::string error;
    for (int i = 0; i < frames && error.empty(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", i);
        const cv::Mat frame = renderMovingFrame(scene, plan, frameTimeOf(plan, i), plan.readoutSeconds);
        if (!cv::imwrite((dir / name).string(), frame))
            error = "cannot write " + (dir / name).string();
    }
    if (error.empty()) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.6g", plan.fps);
        std::vector<std::string> args{"ffmpeg", "-nostdin",   "-hide_banner", "-loglevel", "error",
                                      "-y",     "-framerate", rate,           "-i",        (dir / "%06d.png").string()};
        // Lossless: the tests compare these pixels with frames drawn in-process.
        for (const char* a :
             photo ? std::vector<const char*>{"-frames:v", "1", "-c:v", "mjpeg", "-q:v", "2", "-f", "image2", "-update",
                                              "1"}
                   : std::vector<const char*>{"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-f", "mp4"})
            args.emplace_back(a);
        args.push_back(path);
        error = runProgram(args);
    }
    // Removed on success and failure alike; the returned text is empty only if every step
    // succeeded.
    fs::remove_all(dir, ec);
    return error;
}

}  // namespace tarsin::fixtures
