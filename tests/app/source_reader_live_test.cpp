// The live reader service on its own thread, as the live window drives it,
// against the simulated camera: the camera probe and the live calibration
// file, a live source opened in three steps, frames routed by the work mode
// through preview, preparing, streaming and cancelling, the volume on the
// sound, and the camera pulled out during a read.

#include "app/ReaderLive.h"
#include "LiveHarness.h"
#include "LiveMedia.h"
#include "camera/Rig.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tests/support/GlogCapture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>

namespace sim = tarsin::platform::sim;
using app_test::waitFor;

namespace {

class SourceReaderLiveTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        sim::SimulatedDevicesTest::SetUp();
        app_test::application();
        folder = std::make_unique<app_test::PrivateDataFolder>();
        reader = std::make_unique<app_test::ReaderService>();
        SourceReaderLive* s = reader->service;
        QObject::connect(s, &SourceReaderLive::updateStitcher, &context,
                         [this](tarsin::OrvicaMetadata m, int index) { stitcherRequests.emplace_back(m, index); });
        QObject::connect(s, &SourceReaderLive::fileOpenSuccess, &context,
                         [this](SourceInfo info, int) { opened.push_back(info); });
        QObject::connect(s, &SourceReaderLive::fileOpenFailure, &context, [this](QString, int) { ++openFailures; });
        QObject::connect(s, &SourceReaderLive::previewFrame, &context,
                         [this](QSharedPointer<RenderJob> job) { previews.push_back(job); });
        QObject::connect(s, &SourceReaderLive::stitchFrame, &context,
                         [this](QSharedPointer<RenderJob> job) { streamed.push_back(job); });
        QObject::connect(s, &SourceReaderLive::prepareOutput, &context,
                         [this](OutputInfo info) { outputs.push_back(info); });
        QObject::connect(s, &SourceReaderLive::serviceError, &context,
                         [this](ServiceName, int code, QString) { errors.push_back(code); });
        QObject::connect(s, &SourceReaderLive::continuousPreviewStopped, &context,
                         [this](ServiceName, bool) { ++previewStops; });
        QObject::connect(s, &SourceReaderLive::stitchingStopped, &context, [this](ServiceName) { ++streamStops; });
        QObject::connect(s, &SourceReaderLive::stitchCancelling, &context, [this](ServiceName) { ++cancelling; });
        QObject::connect(s, &SourceReaderLive::AudioListenSetup, &context, [this](int rate, int channels, int bits) {
            sound = {rate, channels, bits};
        });
    }

    void TearDown() override
    {
        reader.reset();
        folder.reset();
        sim::SimulatedDevicesTest::TearDown();
    }

    std::shared_ptr<sim::Camera> plugCamera(int loops)
    {
        sim::CameraConfig config;
        config.lensCalibration = live_media::calibrationText();
        config.mediaPath = live_media::cameraClip();
        config.realTime = true;
        config.loops = loops;
        return sim::plugCamera(config);
    }

    // The camera probed and added as source 0, its stitcher "set up", as the
    // live window does it; true once the source opened.
    bool addCamera(const std::shared_ptr<sim::Camera>& camera)
    {
        std::vector<AudioDevice> audios;
        std::string serial, device;
        uint8_t mode = 0;
        if (!reader->service->getAudioDevices(audios, serial, device, mode))
            return false;
        const QString url = QString::fromStdString("video=" + device + ":audio=" + camera->microphoneUniqueName());
        reader->post([this, url, mode] { reader->service->liveAdded(url, 0, true, mode); });
        if (!waitFor([&] { return !stitcherRequests.empty(); }))
            return false;
        reader->post([this] { reader->service->stitcherUpdated(0); });
        return waitFor([&] { return !opened.empty(); });
    }

    static pRenderJob liveJob(WorkMode mode)
    {
        RenderConfig config;
        config.decode_yuv = true;
        return makeRenderJobWithRange(config, tarsin::OrvicaMetadata(), 0, INT_MAX, mode, false, false, false, false);
    }

    bool waitForMode(WorkMode mode)
    {
        return waitFor([&] { return reader->service->workMode() == mode; });
    }

    static int videoCount(const std::vector<pRenderJob>& jobs)
    {
        return int(std::count_if(jobs.begin(), jobs.end(), app_test::isVideo));
    }

    std::unique_ptr<app_test::PrivateDataFolder> folder;
    std::unique_ptr<app_test::ReaderService> reader;
    QObject context;
    std::vector<std::pair<tarsin::OrvicaMetadata, int>> stitcherRequests;
    std::vector<SourceInfo> opened;
    int openFailures = 0;
    std::vector<pRenderJob> previews;
    std::vector<pRenderJob> streamed;
    std::vector<OutputInfo> outputs;
    std::vector<int> errors;
    int previewStops = 0;
    int streamStops = 0;
    int cancelling = 0;
    std::tuple<int, int, int> sound{0, 0, 0};
};

}  // namespace

// The probe reads the camera and writes its calibration as the live
// refined.xml; a text that does not give three lenses writes nothing.
TEST_F(SourceReaderLiveTest, ProbeWritesTheLiveCalibration)
{
    const auto camera = plugCamera(1);
    std::vector<AudioDevice> audios;
    std::string serial, device;
    uint8_t mode = 0;
    ASSERT_TRUE(reader->service->getAudioDevices(audios, serial, device, mode));
    EXPECT_EQ(serial, "ORV000000001");
    EXPECT_EQ(device, camera->device().uniqueName);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(audios.size(), 1u);
    EXPECT_EQ(audios[0].name, "Orvica Audio");
    EXPECT_EQ(audios[0].uniqueName, camera->microphoneUniqueName());

    tarsin::Rig rig;
    ASSERT_TRUE(rig.loadXml(SourceReaderLive::refinedXmlPath()));
    const tarsin::fixtures::RecordingPlan plan = live_media::cameraPlan();
    const auto expected = tarsin::fixtures::defaultCameras(plan.width, plan.height, plan.lensFovDegrees);
    ASSERT_EQ(rig.cameras.size(), 3u);
    EXPECT_EQ(rig.count, 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(rig.cameras[i].fx, expected[i].fx, 1e-3) << i;
        EXPECT_NEAR(rig.cameras[i].cx, expected[i].cx, 1e-3) << i;
    }

    // Texts that give no three lenses replace nothing: the last good
    // calibration stays, byte for byte.
    const auto text = [] {
        QFile file(QString::fromStdString(SourceReaderLive::refinedXmlPath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray good = text();
    ASSERT_FALSE(good.isEmpty());
    const std::string records = live_media::calibrationText();
    const std::string first = records.substr(0, records.find(','));
    const std::string garbage[] = {
        "",
        "1abc,2def",
        "1abc,2def,3ghi",
        first + "," + first,
        first + "," + first + ",3" + std::string(226, 'f'),
        std::string("\x13\x88\xfe\x01,,\x7f"),
    };
    for (const std::string& calibration : garbage) {
        EXPECT_FALSE(SourceReaderLive::saveRefinedXml(calibration)) << calibration;
        EXPECT_EQ(text(), good) << calibration;
    }
}

// A camera whose calibration cannot be read: the probe keeps the last good
// calibration file and says so; without an earlier one it says that none
// is kept.
TEST_F(SourceReaderLiveTest, ProbeOfAnUnreadableCalibrationKeepsTheLastGoodOne)
{
    std::vector<bool> reports;
    QObject::connect(reader->service, &SourceReaderLive::calibrationUnreadable, &context,
                     [&](bool kept) { reports.push_back(kept); });
    std::vector<AudioDevice> audios;
    std::string serial, device;
    uint8_t mode = 0;
    ASSERT_TRUE(reader->service->getAudioDevices(audios, serial, device, mode));
    EXPECT_TRUE(reports.empty()) << "no camera, nothing to read";

    sim::CameraConfig config;
    config.lensCalibration = "1\x13\x88garbage\xfe,2,3zz";
    config.mediaPath = live_media::cameraClip();
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier calibration" : "none before");
        const std::string path = SourceReaderLive::refinedXmlPath();
        QFile::remove(QString::fromStdString(path));
        if (earlier) {
            ASSERT_TRUE(SourceReaderLive::saveRefinedXml(live_media::calibrationText()));
        }
        reports.clear();
        const auto camera = sim::plugCamera(config);
        ASSERT_TRUE(reader->service->getAudioDevices(audios, serial, device, mode));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], earlier);
        tarsin::Rig rig;
        EXPECT_EQ(rig.loadXml(path), earlier);
        if (earlier) {
            EXPECT_EQ(rig.cameras.size(), 3u);
        }
        sim::unplug(camera);
    }
}

// liveAdded opens the camera, loads the live calibration (lens 1 flipped,
// sized to the picture) and asks for the stitcher; only the render side's
// answer makes the source open. Readers exist for every index up to the one
// named.
TEST_F(SourceReaderLiveTest, ALiveSourceOpensInThreeSteps)
{
    const auto camera = plugCamera(0);
    ASSERT_TRUE(addCamera(camera));
    ASSERT_EQ(stitcherRequests.size(), 1u);
    const tarsin::OrvicaMetadata& metadata = stitcherRequests[0].first;
    EXPECT_TRUE(metadata.rigReady);
    ASSERT_EQ(metadata.rig.cameras.size(), 3u);
    EXPECT_EQ(metadata.rig.cameras[1].flip, 1);
    EXPECT_EQ(metadata.rig.cameras[0].w, 640);
    EXPECT_EQ(metadata.rig.cameras[0].h, 320);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].index, 0);
    EXPECT_EQ(opened[0].mediaType, 2);
    EXPECT_EQ(opened[0].cameraMode, 1);
    EXPECT_TRUE(opened[0].metadata.rigReady);
    EXPECT_EQ(sound, std::make_tuple(48000, 2, 16));

    // A source index that was never added: its reader is made and reports nothing opened.
    reader->post([this] { reader->service->stitcherUpdated(2); });
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].index, -1);
    EXPECT_TRUE(opened[1].filePath.isEmpty());
    EXPECT_EQ(reader->service->readerCount(), 3);

    reader->post([this] { reader->service->liveAdded("video=No Such Camera", 1, true, 1); });
    ASSERT_TRUE(waitFor([&] { return openFailures == 1; }));
}

// Frames follow the service's work mode: preview, dropped while the output is
// prepared, streaming, preview again while a stream is cancelled; a stream
// cannot start unprepared.
TEST_F(SourceReaderLiveTest, FramesAreRoutedByTheWorkMode)
{
    const auto camera = plugCamera(0);
    ASSERT_TRUE(addCamera(camera));
    SourceReaderLive* s = reader->service;

    test_support::GlogCapture gate;
    reader->post([=] { s->startStitching(0, liveJob(State::STITCHING)); });
    reader->post([=] { s->startContinuousPreview(0, liveJob(State::PREVIEW_CONTINUE)); });
    ASSERT_TRUE(waitForMode(State::PREVIEW_CONTINUE));  // the stitch job was ignored on the way
    EXPECT_EQ(gate.count("state = PREVIEW, stitch job ignored"), 1);
    ASSERT_TRUE(waitFor([&] { return videoCount(previews) >= 5; }));
    EXPECT_TRUE(streamed.empty());

    OutputInfo output;
    output.outputType = 0;
    reader->post([=] { s->prepareToStitch(0, liveJob(State::PREPARE_TO_STITCH), output); });
    ASSERT_TRUE(waitFor([&] { return outputs.size() == 1; }));
    EXPECT_EQ(s->workMode(), State::PREPARE_TO_STITCH);
    EXPECT_TRUE(outputs[0].videoStream);
    ASSERT_TRUE(outputs[0].audioStream);
    EXPECT_EQ(outputs[0].audioStream->sampleRate, 48000.0f);
    EXPECT_EQ(outputs[0].hardwareMode, 0);  // no decoder hardware here

    test_support::GlogCapture log;
    ASSERT_TRUE(waitFor([&] { return log.count("PREPARE_TO_STITCH, preview frame ignored") >= 3; }));
    reader->post([=] { s->startStitching(0, liveJob(State::STITCHING)); });
    ASSERT_TRUE(waitFor([&] { return videoCount(streamed) >= 5; }));
    for (const pRenderJob& job : streamed)
        EXPECT_EQ(job->work_mode, State::STITCHING);
    // A stream's frames write no line each at the default level.
    EXPECT_EQ(log.count("frame ready from #"), 0);
    EXPECT_EQ(log.count(" render frame at "), 0);

    reader->post([=] { s->cancelReaderStitching(); });
    ASSERT_TRUE(waitFor([&] { return cancelling == 1; }));
    EXPECT_EQ(s->workMode(), State::CANCEL_STITCHING);
    const int previewsBefore = videoCount(previews);
    ASSERT_TRUE(waitFor([&] { return videoCount(previews) > previewsBefore; }));
    reader->post([=] { s->cancelStitching(); });
    ASSERT_TRUE(waitFor([&] { return streamStops == 1; }));
    EXPECT_EQ(s->workMode(), State::PREVIEW_CONTINUE);

    // Stopping the preview stops the read: cancelled (1004), then stopped.
    reader->post([=] { s->cancelContinuousPreview(false); });
    ASSERT_TRUE(waitFor([&] { return previewStops == 1; }));
    EXPECT_EQ(s->workMode(), State::PREVIEW);
    ASSERT_TRUE(waitFor([&] { return errors == std::vector<int>{1004}; }));

    // An image output is prepared without looking at the reader.
    OutputInfo image;
    image.outputType = 1;
    reader->post([=] { s->prepareToStitch(0, liveJob(State::PREPARE_TO_STITCH), image); });
    ASSERT_TRUE(waitFor([&] { return outputs.size() == 2; }));
    EXPECT_FALSE(outputs[1].videoStream);
}

// The volume scales the sound in place: 0 silences it.
TEST_F(SourceReaderLiveTest, TheVolumeAppliesToTheSound)
{
    const auto camera = plugCamera(0);
    ASSERT_TRUE(addCamera(camera));
    SourceReaderLive* s = reader->service;
    reader->post([=] { s->setVolume(0); });
    reader->post([=] { s->startContinuousPreview(0, liveJob(State::PREVIEW_CONTINUE)); });
    // Through a beep (every second): 1.5 s of sound.
    const auto soundBlocks = [&] { return int(previews.size()) - videoCount(previews); };
    ASSERT_TRUE(waitFor([&] { return soundBlocks() >= 70; }));
    int blocks = 0;
    for (const pRenderJob& job : previews) {
        if (job->frame->mediaType != AVMEDIA_TYPE_AUDIO)
            continue;
        ++blocks;
        const cv::Mat samples(1, job->frame->packet->size, CV_8UC1, job->frame->packet->data);
        EXPECT_EQ(cv::countNonZero(samples), 0);
    }
    EXPECT_GE(blocks, 70);
    reader->post([=] { s->cancelContinuousPreview(false); });
    ASSERT_TRUE(waitFor([&] { return previewStops == 1; }));
}

// Pulling the camera out ends the read with 1003; the preview stops.
TEST_F(SourceReaderLiveTest, UnpluggingTheCameraEndsTheRead)
{
    const auto camera = plugCamera(0);
    ASSERT_TRUE(addCamera(camera));
    SourceReaderLive* s = reader->service;
    reader->post([=] { s->startContinuousPreview(0, liveJob(State::PREVIEW_CONTINUE)); });
    ASSERT_TRUE(waitFor([&] { return videoCount(previews) >= 5; }));
    sim::unplug(camera);
    ASSERT_TRUE(waitFor([&] { return previewStops == 1; }));
    EXPECT_EQ(errors, std::vector<int>{1003});
    EXPECT_EQ(s->workMode(), State::PREVIEW);
}
