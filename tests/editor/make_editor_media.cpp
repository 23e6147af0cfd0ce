// Makes the recordings of EditorMedia.h once per build tree: camera-like
// videos (360°, 360° at the camera's 3840x1920 with sound, 180° stereo, 360°
// and 180° of a shaking rig, 180° of a scene that shows up and left, 360° and
// 180° at high frame rates) and 360° and 180° photos, each with the lens
// calibration embedded and the videos with a refined.xml beside them; and the
// files a user might pick by mistake.
// Lens 1 is stored upside down, as the camera writes it.

#include "EditorMedia.h"
#include "camera/Rig.h"
#include "tools/RecordingFixtures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int failures = 0;

void check(const std::string& what, const std::string& error)
{
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", what.c_str(), error.c_str());
        ++failures;
    }
}

std::string folderOf(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::filesystem::create_directories(folder);
    return folder.string();
}

void writeRefined(const std::string& video, const tarsin::fixtures::RecordingPlan& plan, size_t lenses = 3)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(plan.width, plan.height, plan.lensFovDegrees);
    rig.cameras.resize(lenses, rig.cameras.back());
    rig.count = static_cast<int32_t>(rig.cameras.size());
    const std::string path = folderOf(video) + "/refined.xml";
    if (!rig.saveXml(path))
        check(path, "cannot write refined.xml");
}

}  // namespace

int main()
{
    using tarsin::fixtures::RecordingPlan;
    RecordingPlan plan;
    plan.width = editor_media::kWidth;
    plan.height = editor_media::kHeight;
    plan.fps = 30;
    plan.durationSeconds = editor_media::kFrames / 30.0;
    plan.lens1UpsideDown = true;

    folderOf(editor_media::video360());
    check("360", tarsin::fixtures::makeVideoRecording(editor_media::video360(), plan));
    writeRefined(editor_media::video360(), plan);

    RecordingPlan large = plan;
    large.width = 3840;
    large.height = 1920;
    large.durationSeconds = editor_media::kFourKFrames / 30.0;
    large.audio = true;
    folderOf(editor_media::video4k());
    check("4k", tarsin::fixtures::makeVideoRecording(editor_media::video4k(), large));
    writeRefined(editor_media::video4k(), large);

    RecordingPlan stereo = plan;
    stereo.mode = 2;
    stereo.durationSeconds = 10 / 30.0;
    folderOf(editor_media::video180());
    check("180", tarsin::fixtures::makeVideoRecording(editor_media::video180(), stereo));
    writeRefined(editor_media::video180(), stereo);

    RecordingPlan shaking = plan;
    shaking.durationSeconds = editor_media::kShakingFrames / 30.0;
    shaking.rotationRate = cv::Vec3d(0.2, 0.1, 0);  // rad/s
    shaking.wobbleAmplitude = cv::Vec3d(0.8, 0.5, 0.3);
    shaking.wobbleHz = 3;
    folderOf(editor_media::video360Shaking());
    check("shake360", tarsin::fixtures::makeVideoRecording(editor_media::video360Shaking(), shaking));
    writeRefined(editor_media::video360Shaking(), shaking);
    shaking.mode = 2;
    folderOf(editor_media::video180Shaking());
    check("shake180", tarsin::fixtures::makeVideoRecording(editor_media::video180Shaking(), shaking));
    writeRefined(editor_media::video180Shaking(), shaking);

    {
        // Equirectangular: column x at longitude x / 1920 * 360 - 180 (0 straight
        // ahead), row y at elevation 90 - y / 960 * 180.
        cv::Mat scene(960, 1920, CV_8UC3, cv::Scalar(128, 128, 128));
        const int band = 960 * 10 / 180;
        scene(cv::Rect(0, 0, 1920, 480 - band)).setTo(cv::Scalar(0, 0, 255));
        scene(cv::Rect(0, 480 + band, 1920, 480 - band)).setTo(cv::Scalar(255, 0, 0));
        scene(cv::Rect(0, 480 - band, 960, 2 * band)).setTo(cv::Scalar(0, 255, 0));
        const std::string dir = folderOf(editor_media::video180Orientation());
        RecordingPlan oriented = stereo;
        oriented.durationSeconds = 3 / 30.0;
        oriented.scene = dir + "/scene.png";
        if (!cv::imwrite(oriented.scene, scene))
            check("orient180", "cannot write the scene");
        check("orient180", tarsin::fixtures::makeVideoRecording(editor_media::video180Orientation(), oriented));
        writeRefined(editor_media::video180Orientation(), oriented);
    }

    folderOf(editor_media::photo360());
    check("photo", tarsin::fixtures::makePhotoRecording(editor_media::photo360(), plan));

    RecordingPlan stereoPhoto = plan;
    stereoPhoto.mode = 2;
    folderOf(editor_media::photo180());
    check("photo180", tarsin::fixtures::makePhotoRecording(editor_media::photo180(), stereoPhoto));

    RecordingPlan fast = plan;
    fast.fps = 120;
    fast.durationSeconds = 12 / 120.0;
    folderOf(editor_media::video360Fast());
    check("fast360", tarsin::fixtures::makeVideoRecording(editor_media::video360Fast(), fast));
    writeRefined(editor_media::video360Fast(), fast);
    fast.mode = 2;
    fast.fps = 100;
    fast.durationSeconds = 12 / 100.0;
    folderOf(editor_media::video180Fast());
    check("fast180", tarsin::fixtures::makeVideoRecording(editor_media::video180Fast(), fast));
    writeRefined(editor_media::video180Fast(), fast);

    // Two scenes of the same texture: in lens 2's a block in the middle lies
    // 3° further left, as a thing about a metre away seen 64 mm to the right.
    {
        cv::Mat noise(60, 120, CV_8UC3);
        cv::RNG rng(180);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
        cv::Mat far;
        cv::resize(noise, far, cv::Size(1920, 960), 0, 0, cv::INTER_NEAREST);
        cv::GaussianBlur(far, far, cv::Size(0, 0), 3);
        cv::Mat right = far.clone();
        const cv::Rect block(960 - 160, 480 - 120, 320, 240);  // 60° x 45° round the view's centre
        far(block).copyTo(right(block - cv::Point(16, 0)));
        const std::string dir = folderOf(editor_media::photo180Depth());
        RecordingPlan depth = plan;
        depth.mode = 2;
        depth.width = 1920;
        depth.height = 960;
        depth.scene = dir + "/scene_left.png";
        depth.rightScene = dir + "/scene_right.png";
        if (!cv::imwrite(depth.scene, far) || !cv::imwrite(depth.rightScene, right))
            check("depth180", "cannot write the scenes");
        check("depth180", tarsin::fixtures::makePhotoRecording(editor_media::photo180Depth(), depth));
    }

    folderOf(editor_media::garbage());
    std::ofstream(editor_media::garbage()) << "not a video, only text under a video's name\n";
    std::ofstream(editor_media::textFile()) << "notes\n";
    RecordingPlan bare = plan;
    bare.durationSeconds = 3 / 30.0;
    check("uncalibrated", tarsin::fixtures::makeDualFisheyeVideo(editor_media::uncalibrated(), bare));
    check("plain photo", tarsin::fixtures::makeDualFisheyePhoto(editor_media::plainPhoto(), bare));
    folderOf(editor_media::refusedCalibration());
    check("refused", tarsin::fixtures::makeVideoRecording(editor_media::refusedCalibration(), bare));
    writeRefined(editor_media::refusedCalibration(), bare, 2);
    std::filesystem::remove(editor_media::missing());
    return failures == 0 ? 0 : 1;
}
