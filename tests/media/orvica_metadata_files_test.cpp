// The parser's entry points on real recordings made by the fixture generator:
// dual-fisheye MP4 files from the ffmpeg command line with the camera's
// metadata in a "udta" box or near the end, split recordings, a sparse file
// larger than 4 GiB, and JPEG photos.

#include "media/OrvicaMetadataParser.h"
#include "tools/RecordingFixtures.h"
#include "tests/support/GlogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace tarsin {
namespace {

namespace fs = std::filesystem;
namespace fx = fixtures;

class OrvicaRecordingFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::path(ORVICA_BINARY_DIR) / "tests" / "media" / ("orvica_recordings_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string path(const std::string& name) { return (dir_ / name).string(); }

    static fs::path dir_;
};

fs::path OrvicaRecordingFiles::dir_;

fx::RecordingPlan movingPlan()
{
    fx::RecordingPlan plan;
    plan.rotationRate = cv::Vec3d(0.2, -0.1, 0.05);
    plan.wobbleAmplitude = cv::Vec3d(0.3, 0.0, -0.2);
    plan.wobbleHz = 2.0;
    plan.acceleration = cv::Vec3d(0.5, -9.7, 1.0);
    return plan;
}

// One LSB of the sensor plus rounding of the generator's output.
constexpr double kGyroTolerance = 3e-4;
constexpr double kAccelTolerance = 6e-4;

void expectVecNear(const cv::Vec3d& actual, const cv::Vec3d& expected, double tolerance)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

void expectGyroMatchesGrid(const OrvicaMetadata& m, const fx::RecordingPlan& plan, size_t expectedCount)
{
    ASSERT_EQ(m.gyroTimes.size(), expectedCount);
    ASSERT_EQ(m.gyro.size(), expectedCount);
    ASSERT_EQ(m.accel.size(), expectedCount);
    const std::vector<fx::ImuSample> truth = fx::imuSamples(plan, 0, static_cast<int64_t>(expectedCount));
    for (size_t i = 0; i < expectedCount; ++i) {
        ASSERT_NEAR(m.gyroTimes[i], truth[i].timeMs / 1000.0, 1e-9) << "sample " << i;
        if (i > 0) {
            ASSERT_GT(m.gyroTimes[i], m.gyroTimes[i - 1]);
        }
        expectVecNear(m.gyro[i], truth[i].gyro, kGyroTolerance);
        expectVecNear(m.accel[i], truth[i].accel, kAccelTolerance);
    }
}

// The calibration records decode into the cameras the generator encoded.
void expectRigMatches(const OrvicaMetadata& m, const std::vector<RigCamera>& truth)
{
    ASSERT_EQ(m.rig.cameras.size(), truth.size());
    EXPECT_EQ(m.rig.count, static_cast<int>(truth.size()));
    for (size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "camera " << i);
        const RigCamera& got = m.rig.cameras[i];
        EXPECT_NEAR(got.fx, truth[i].fx, 1e-4);
        EXPECT_NEAR(got.cx, truth[i].cx, 1e-4);
        EXPECT_NEAR(got.cy, truth[i].cy, 1e-4);
        EXPECT_EQ(got.w, truth[i].w);
        EXPECT_EQ(got.h, truth[i].h);
        EXPECT_EQ(got.fov, std::trunc(truth[i].fov));
        EXPECT_LT(cv::norm(got.R - truth[i].R), 1e-6);
        EXPECT_LT(cv::norm(got.t - truth[i].t), 1e-6);
    }
}

TEST_F(OrvicaRecordingFiles, VideoMetadataWhereverTheCameraPutsIt)
{
    struct Case {
        const char* name;
        int mode;
        fx::Placement placement;
        double fps;
        bool udtaFound;
    };
    const Case cases[] = {
        {"360 in udta", 1, fx::Placement::UdtaBox, 30, true},
        {"180 near the end", 2, fx::Placement::TailBox, 30, false},
        {"udta after 100 boxes", 1, fx::Placement::ManyBoxes, 30, false},
        {"360 at 60 fps", 1, fx::Placement::UdtaBox, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::RecordingPlan plan = movingPlan();
        plan.mode = c.mode;
        plan.fps = c.fps;
        const std::string file = path(std::string(c.name) + ".mp4");
        ASSERT_EQ(fx::makeVideoRecording(file, plan, c.placement), "");

        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(!findMp4Box(in, "udta").empty(), c.udtaFound);

        // Without a "udta" box the tag is looked for in the first 50000 bytes
        // only, where these files hold the movie.
        OrvicaMetadata m;
        EXPECT_EQ(parseOrvicaFile(file, m, true), c.udtaFound ? c.mode : 0);
        EXPECT_EQ(m.tagFound, c.udtaFound);
        m.clear();
        ASSERT_TRUE(parseOrvicaVideo({file}, m, -1));
        EXPECT_TRUE(m.rigReady);
        EXPECT_TRUE(m.imuReady);
        EXPECT_FLOAT_EQ(m.fps, static_cast<float>(c.fps));
        EXPECT_NEAR(m.frameDuration, 1.0 / c.fps, 1e-7);
        EXPECT_DOUBLE_EQ(m.videoStartPts, plan.startMs / 1000.0);
        expectGyroMatchesGrid(m, plan, static_cast<size_t>(fx::samplesPerSegment(plan)));

        const size_t frames = static_cast<size_t>(std::lround(plan.durationSeconds * c.fps));
        ASSERT_EQ(m.shutterTimes.size(), frames);
        ASSERT_EQ(m.exposures.size(), frames);
        for (size_t i = 0; i < frames; ++i) {
            EXPECT_NEAR(m.shutterTimes[i], std::round(plan.startMs + i * 1000.0 / c.fps) / 1000.0, 1e-5);
            EXPECT_NEAR(m.exposures[i], plan.exposureSeconds, 4e-6);  // half a shutter unit
        }

        expectRigMatches(m, fx::defaultCameras(plan.width, plan.height));
    }
}

TEST_F(OrvicaRecordingFiles, WithoutTrailerNoGyroOrShutterIsParsed)
{
    fx::RecordingPlan plan = movingPlan();
    plan.trailer = false;
    const std::string file = path("no_trailer.mp4");
    ASSERT_EQ(fx::makeVideoRecording(file, plan), "");

    OrvicaMetadata m;
    EXPECT_FALSE(parseVideoSegment(file, m, -1));
    EXPECT_FALSE(m.imuReady);
    EXPECT_TRUE(m.rigReady);
    EXPECT_TRUE(m.gyro.empty());
    EXPECT_TRUE(m.gyroTimes.empty());
    EXPECT_TRUE(m.shutterTimes.empty());
    EXPECT_EQ(m.videoStartPts, 0.0);
}

TEST_F(OrvicaRecordingFiles, TrailerEdgesInARealFile)
{
    struct Case {
        const char* name;
        bool endKey;
        bool frameCount;
        bool frameCountAtVeryEnd;
    };
    const Case cases[] = {
        {"without end key", false, true, false},
        {"frame count key at the very end", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::RecordingPlan plan;
        plan.startMs = 12345;
        plan.trailerEndKey = c.endKey;
        plan.trailerFrameCount = c.frameCount;
        plan.frameCountAtVeryEnd = c.frameCountAtVeryEnd;
        const std::string file = path(std::string(c.name) + ".mp4");
        ASSERT_EQ(fx::makeVideoRecording(file, plan), "");
        OrvicaMetadata m;
        EXPECT_TRUE(parseVideoSegment(file, m, -1));
        EXPECT_DOUBLE_EQ(m.videoStartPts, 12.345);
    }
}

TEST_F(OrvicaRecordingFiles, SplitRecordingKeepsRepeatedSamplesOnce)
{
    fx::RecordingPlan plan = movingPlan();
    const std::vector<std::string> files{path("split_1.mp4"), path("split_2.mp4")};
    ASSERT_EQ(fx::makeSplitRecording(files, plan, 0.5), "");

    OrvicaMetadata m;
    ASSERT_TRUE(parseOrvicaVideo(files, m, -1));
    EXPECT_TRUE(m.rigReady);
    EXPECT_TRUE(m.imuReady);
    EXPECT_DOUBLE_EQ(m.videoStartPts, plan.startMs / 1000.0);
    expectGyroMatchesGrid(m, plan, 2 * static_cast<size_t>(fx::samplesPerSegment(plan)));

    const size_t frames = static_cast<size_t>(std::lround(plan.durationSeconds * plan.fps));
    ASSERT_EQ(m.shutterTimes.size(), 2 * frames);
    for (size_t i = 1; i < m.shutterTimes.size(); ++i)
        EXPECT_GT(m.shutterTimes[i], m.shutterTimes[i - 1]);

    // A later file that fails makes the whole parse fail; the first file's
    // findings stay.
    OrvicaMetadata broken;
    EXPECT_FALSE(parseOrvicaVideo({files[0], path("missing.mp4")}, broken, -1));
    EXPECT_TRUE(broken.rigReady);
    EXPECT_TRUE(broken.imuReady);
    EXPECT_EQ(broken.gyroTimes.size(), static_cast<size_t>(fx::samplesPerSegment(plan)));

    EXPECT_FALSE(parseOrvicaVideo({}, broken, -1));
}

TEST_F(OrvicaRecordingFiles, VideoWithoutMetadata)
{
    const std::string file = path("plain.mp4");
    ASSERT_EQ(fx::makeDualFisheyeVideo(file, fx::RecordingPlan()), "");
    OrvicaMetadata m;
    m.tagFound = true;
    EXPECT_EQ(parseOrvicaFile(file, m, true), 0);
    EXPECT_FALSE(m.tagFound);
    // One file: the result is true, the flags tell that nothing was found.
    EXPECT_TRUE(parseOrvicaVideo({file}, m, -1));
    EXPECT_FALSE(m.rigReady);
    EXPECT_FALSE(m.imuReady);
    EXPECT_EQ(parseOrvicaFile(path("missing.mp4"), m, true), 0);
    EXPECT_FALSE(parseOrvicaImage(path("missing.jpg"), m));
}

// An MP4 file of boxes only, no video stream: a one-second recording's
// metadata (30 frames, the first gyroSamples samples) and trailer.
void writeMetadataOnlyFile(const std::string& file, const fx::RecordingPlan& plan, int64_t gyroSamples)
{
    std::ofstream(file, std::ios::binary)
        << fx::mp4Box("ftyp", "isom") << fx::mp4Box("udta", fx::videoMetadata(plan, 0, gyroSamples, plan.startMs, 30))
        << fx::videoTrailer(plan, plan.startMs, plan.startMs + 1000, 30);
}

TEST_F(OrvicaRecordingFiles, ContainerWithoutFrameRateKeepsAFiniteFrameTime)
{
    // Boxes only, no video stream: the container reports no frame rate.
    fx::RecordingPlan plan;
    const std::string file = path("no_video.mp4");
    writeMetadataOnlyFile(file, plan, fx::samplesPerSegment(plan));

    OrvicaMetadata m;
    EXPECT_TRUE(parseVideoSegment(file, m, -1));
    EXPECT_FLOAT_EQ(m.fps, 29.97f);
    EXPECT_TRUE(std::isfinite(m.frameDuration));
    EXPECT_NEAR(m.frameDuration, 1 / 29.97, 1e-7);
    EXPECT_EQ(m.shutterTimes.size(), 30u);
}

TEST_F(OrvicaRecordingFiles, ImuReadyOnlyWithTimedGyroSamples)
{
    // A trailer alone is no gyro data: without two timed samples the stitcher
    // has nothing to stabilise with, and the record must say so.
    struct Case {
        const char* name;
        int64_t samples;
        std::vector<int> packageSizes;
        bool imuReady;
    };
    const Case cases[] = {
        {"no gyro package", 0, {100}, false},
        {"one package cannot be timed", 8, {96}, false},
        {"two packages", 16, {96}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::RecordingPlan plan = movingPlan();
        plan.packageSizes = c.packageSizes;
        const std::string file = path("gyro_" + std::to_string(c.samples) + ".mp4");
        writeMetadataOnlyFile(file, plan, c.samples);

        OrvicaMetadata m;
        EXPECT_EQ(parseVideoSegment(file, m, 30), c.imuReady);
        EXPECT_TRUE(m.rigReady);
        EXPECT_EQ(m.imuReady, c.imuReady);
        EXPECT_EQ(m.shutterTimes.size(), 30u);
        EXPECT_EQ(m.gyroTimes.size(), c.imuReady ? static_cast<size_t>(c.samples) : 0u);
        EXPECT_EQ(m.gyro.size(), m.gyroTimes.size());
    }
}

TEST_F(OrvicaRecordingFiles, UdtaAfterAnMdatLargerThan4GiB)
{
    fx::RecordingPlan plan = movingPlan();
    const uint64_t mdatBytes = (uint64_t(1) << 32) + 1234567;
    const std::string file = path("large.mp4");
    const std::string metadata = fx::videoMetadata(plan, 0, fx::samplesPerSegment(plan), plan.startMs, 30);
    ASSERT_EQ(fx::writeLargeMdatFile(file, mdatBytes, metadata,
                                     fx::videoTrailer(plan, plan.startMs, plan.startMs + 1000, 30)),
              "");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    ASSERT_GT(static_cast<uint64_t>(info.st_size), mdatBytes);
    EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, uint64_t(16) << 20) << "not a sparse file";

    std::ifstream in(file, std::ios::binary);
    const test_support::VerboseLog verbose(1);
    const test_support::GlogCapture said;
    const MetadataBytes payload = findMp4Box(in, "udta");
    const std::string printed = said.text();
    EXPECT_EQ(std::string(payload.begin(), payload.end()), metadata);
    // The mdat is skipped in seeks of at most 500 MiB: eight full steps and the rest.
    const uint64_t skipped = mdatBytes - 16;
    size_t fullSteps = 0;
    for (size_t at = printed.find("seek 524288000\n"); at != std::string::npos;
         at = printed.find("seek 524288000\n", at + 1))
        ++fullSteps;
    EXPECT_EQ(fullSteps, 8u);
    EXPECT_NE(printed.find("seek " + std::to_string(skipped - 8 * 524288000ull) + "\n"), std::string::npos);
    EXPECT_NE(printed.find("section <mdat> len = " + std::to_string(mdatBytes) + "\n"), std::string::npos);

    OrvicaMetadata m;
    EXPECT_EQ(parseOrvicaFile(file, m, true), 1);
    m.clear();
    EXPECT_TRUE(parseVideoSegment(file, m, 30));
    EXPECT_FLOAT_EQ(m.fps, 29.97f);  // a given rate leaves the record's rate alone
    expectGyroMatchesGrid(m, plan, static_cast<size_t>(fx::samplesPerSegment(plan)));
    fs::remove(file);
}

TEST_F(OrvicaRecordingFiles, PhotoImuRecordAndCalibration)
{
    struct Case {
        const char* name;
        int mode;
        bool hex;
    };
    const Case cases[] = {
        {"360 binary IMU", 1, false},
        {"180 hex IMU", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::RecordingPlan plan = movingPlan();
        plan.mode = c.mode;
        plan.imuHex = c.hex;
        const std::string file = path(std::string(c.name) + ".jpg");
        ASSERT_EQ(fx::makePhotoRecording(file, plan), "");

        OrvicaMetadata m;
        EXPECT_EQ(parseOrvicaFile(file, m, false), c.mode);
        EXPECT_TRUE(m.tagFound);
        m.clear();
        EXPECT_TRUE(parseOrvicaImage(file, m));
        EXPECT_TRUE(m.rigReady);
        EXPECT_TRUE(m.imuReady);
        EXPECT_TRUE(m.gyroTimes.empty());
        ASSERT_EQ(m.gyro.size(), 1u);
        ASSERT_EQ(m.accel.size(), 1u);
        expectVecNear(m.gyro[0], fx::gyroAt(plan, 0), kGyroTolerance);
        expectVecNear(m.accel[0], plan.acceleration, kAccelTolerance);
        expectRigMatches(m, fx::defaultCameras(plan.width, plan.height));
    }
}

TEST_F(OrvicaRecordingFiles, ModeFromTheProductTag)
{
    struct Case {
        const char* payload;
        int mode;
        bool tag;
    };
    const Case cases[] = {
        {"ORVICA MODE=2 MODE=1", 1, true},
        {"ORVICA MODE=2", 2, true},
        {"ORVICA MODE=3", 0, true},
        {"MODE=1", 0, false},
    };
    const std::string plain = path("tag.jpg");
    ASSERT_EQ(fx::makeDualFisheyePhoto(plain, fx::RecordingPlan()), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::string file = path("tag_case.jpg");
        fs::copy_file(plain, file, fs::copy_options::overwrite_existing);
        ASSERT_EQ(fx::insertJpegSegment(file, c.payload), "");
        OrvicaMetadata m;
        EXPECT_EQ(parseOrvicaFile(file, m, false), c.mode);
        EXPECT_EQ(m.tagFound, c.tag);
        // A photo has no "udta" box: the first 50000 bytes are searched.
        EXPECT_EQ(parseOrvicaFile(file, m, true), c.mode);
    }
}

}  // namespace
}  // namespace tarsin
