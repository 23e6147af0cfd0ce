// Makes the recordings of AppMedia.h.

#include "AppMedia.h"
#include "camera/Rig.h"
#include "tools/RecordingFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <string>

namespace {

using tarsin::fixtures::RecordingPlan;

// Count of failed steps. Every step still runs after one fails, and main turns any count above
// zero into exit status 1.
int failures = 0;

// An empty error means the step succeeded. Any other text is printed to stderr after its label and
// counted as a failure.
void check(const std::string& what, const std::string& error)
{
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", what.c_str(), error.c_str());
        ++failures;
    }
}

// Creates every missing parent folder of the file, since the makers below are handed only file
// paths.
void makeFolderOf(const std::string& file)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath());
}

// Writes refined.xml beside the video. It holds the default cameras for the plan's size and lens,
// with the first camera's focal length set to kRefinedFx on both axes and its centre kept as it
// was.
void writeRefined(const std::string& video, const RecordingPlan& plan)
{
    tarsin::Rig rig;
    rig.cameras = tarsin::fixtures::defaultCameras(plan.width, plan.height, plan.lensFovDegrees);
    rig.count = int32_t(rig.cameras.size());
    rig.cameras[0].setFocalAndCenter(app_media::kRefinedFx, app_media::kRefinedFx, rig.cameras[0].cx,
                                     rig.cameras[0].cy);
    // The folder is turned into bytes with Qt's file-name encoding, so a folder name with
    // non-ASCII characters reaches saveXml as the file system spells it.
    const std::string path =
        QFile::encodeName(QFileInfo(QString::fromStdString(video)).absolutePath() + QStringLiteral("/refined.xml"))
            .toStdString();
    if (!rig.saveXml(path))
        check(path, "cannot write refined.xml");
}

}  // namespace

int main()
{
    // All recordings are 256x128 except the 4K one; every other field keeps RecordingPlan's
    // defaults.
    RecordingPlan plan;
    plan.width = 256;
    plan.height = 128;

    // Two segments of one recording with sound at 25 fps: the first lasts 4 s (100 frames), and
    // the second lasts 2 s (50 frames) with its start moved 4000 ms later so that it follows the
    // first.
    RecordingPlan split = plan;
    split.fps = 25;
    split.audio = true;
    split.durationSeconds = 4.0;
    makeFolderOf(app_media::splitFirst());
    check("first segment", tarsin::fixtures::makeVideoRecording(app_media::splitFirst(), split));
    split.durationSeconds = 2.0;
    split.startMs += 4000;
    check("second segment", tarsin::fixtures::makeVideoRecording(app_media::splitSecond(), split));

    RecordingPlan camera = plan;
    camera.durationSeconds = 0.4;
    // One 0.4 s clip per frame rate, for example 12 frames at 30 fps and 48 at 120.
    for (int fps : {30, 60, 100, 120}) {
        camera.fps = fps;
        makeFolderOf(app_media::cameraVideo(fps));
        check("camera video", tarsin::fixtures::makeVideoRecording(app_media::cameraVideo(fps), camera));
    }
    camera.fps = 30;
    // These two videos each get a refined.xml beside them as well.
    for (const std::string& video : {app_media::refinedVideo(), app_media::chineseVideo()}) {
        makeFolderOf(video);
        check(video, tarsin::fixtures::makeVideoRecording(video, camera));
        writeRefined(video, camera);
    }
    makeFolderOf(app_media::uncalibratedVideo());
    // Made by makeDualFisheyeVideo rather than makeVideoRecording, and given no refined.xml.
    check("plain video", tarsin::fixtures::makeDualFisheyeVideo(app_media::uncalibratedVideo(), camera));
    RecordingPlan twoLenses = camera;
    // Only the first two of the default cameras are kept.
    twoLenses.cameras = tarsin::fixtures::defaultCameras(camera.width, camera.height, camera.lensFovDegrees);
    twoLenses.cameras.resize(2);
    makeFolderOf(app_media::twoLensVideo());
    check("two-lens video", tarsin::fixtures::makeVideoRecording(app_media::twoLensVideo(), twoLenses));
    RecordingPlan fourK = camera;
    fourK.width = 3840;
    fourK.height = 1920;
    // 0.1 s at 30 fps keeps the 3840x1920 recording to 3 frames.
    fourK.durationSeconds = 0.1;
    makeFolderOf(app_media::fourKVideo());
    check("4K video", tarsin::fixtures::makeVideoRecording(app_media::fourKVideo(), fourK));
    makeFolderOf(app_media::plainPhoto());
    check("plain photo", tarsin::fixtures::makeDualFisheyePhoto(app_media::plainPhoto(), camera));
    // Made under an ASCII name and renamed by its bytes: Qt's names cannot
    // hold the Latin-1 byte.
    makeFolderOf(app_media::latin1NamedVideo());
    const std::string latin1Ascii = app_media::path("latin1/O360_cafe.mp4");
    check("latin-1 named video", tarsin::fixtures::makeVideoRecording(latin1Ascii, camera));
    // std::rename takes the target's bytes as they stand, with no QString in between. A failure is
    // counted like any other step.
    if (std::rename(latin1Ascii.c_str(), app_media::latin1NamedVideo().c_str()) != 0)
        check("latin-1 named video", "cannot rename to the Latin-1 name");
    makeFolderOf(app_media::photo());
    check("photo", tarsin::fixtures::makePhotoRecording(app_media::photo(), camera));
    return failures == 0 ? 0 : 1;
}
