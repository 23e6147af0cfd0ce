// The capture camera on the simulated V4L2 back end: which format it asks
// for, the frame-time arithmetic, where its recording and graph description
// go, the bounded single-frame read, short frames, the AVI recording as
// ffprobe and ffmpeg read it, and its extension-unit controls.

#include <gtest/gtest.h>

#include "dshow_helper/AviRecorder.h"
#include "tests/support/GlogCapture.h"
#include "dshow_helper/CCameraDS.h"
#include "platform/SimulatedCamera.h"
#include "platform/VideoCapture.h"
#include "platform/XuControl.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tests/support/ProcessOutput.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

namespace fs = std::filesystem;
namespace sim = tarsin::platform::sim;
using tarsin::platform::VideoFormat;
using test_support::runProcess;

namespace {

// Each test gets its own temporary folder, named after the test, for recordings and graph files.
class CameraDSTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        folder = fs::temp_directory_path() /
                 ("camera-ds-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A folder left over from an earlier run of the same test is cleared before use.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        SimulatedDevicesTest::TearDown();
        fs::remove_all(folder);
    }

    // A capture device that is not the camera, listed at the next index.
    std::shared_ptr<sim::Camera> plugDevice(const std::string& name) { return sim::plugOtherDevice(name); }

    // Opens device `index` quietly with the given subtype choice and kind.
    bool open(CCameraDS& camera, int index, int width, int height, int fps, const std::string& kind = "",
              int audio = -1)
    {
        // The log written during the open is kept in `printed` for later checks.
        test_support::CapturedLog captured1;
        const bool opened = camera.OpenDevice(index, false, width, height, fps, kind, audio);
        printed = captured1.take();
        return opened;
    }

    static cv::Mat pattern(int width, int height, int seed)
    {
        // The blue channel ramps across x (at width 64, x = 63 gives 63*255/64 = 253), green ramps
        // down y, and red is fixed by the seed (seed 3 gives 69). Different seeds therefore give
        // frames that can be told apart.
        cv::Mat image(height, width, CV_8UC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((seed * 23) % 256));
        return image;
    }

    fs::path folder;
    std::string printed;
};

TEST_F(CameraDSTest, SubtypeChoiceFollowsTheKindTable)
{
    struct Case {
        std::string subtype, kind;
        bool mjpg;
    };
    // The subtypes "mjpg" and "mjpeg", both lower case, ask for MJPG with any kind. Otherwise
    // "default" never does, and the kinds "7394" and "Vorna" (matched exactly, case included) ask
    // for it. "MJPEG" in upper case and "vorna" in lower case fall through to YUYV.
    const Case cases[] = {
        {"mjpg", "HDMI", true},   {"mjpeg", "", true},         {"", "7394", true},         {"", "Vorna", true},
        {"other", "Vorna", true}, {"default", "Vorna", false}, {"default", "7394", false}, {"MJPEG", "HDMI", false},
        {"", "HDMI", false},      {"", "vorna", false},
    };
    auto device = plugDevice("HDMI Capture");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtype + " / " + c.kind);
        EXPECT_EQ(wantsMjpgSubtype(c.subtype, c.kind), c.mjpg);
        // The device reports YUYV before each open.
        sim::setCaptureFormats(device->device().uniqueName, {{640, 480, tarsin::platform::fourccYuyv, 333333},
                                                             {640, 480, tarsin::platform::fourccMjpg, 333333}});
        CCameraDS camera;
        camera.setVideoSubtype(c.subtype);
        ASSERT_TRUE(open(camera, 0, 640, 480, 30, c.kind));
        // formatsSet lists every format the camera asked the device for. back() is the one this
        // open asked for.
        const VideoFormat set = sim::formatsSet(device->device().uniqueName).back();
        EXPECT_EQ(set.pixelFormat, c.mjpg ? tarsin::platform::fourccMjpg : tarsin::platform::fourccYuyv);
        EXPECT_EQ(set.width, 640);
        EXPECT_EQ(set.height, 480);
    }
}

TEST_F(CameraDSTest, FrameRatesAndFrameTimesConvertByIntegerDivision)
{
    struct Case {
        int fps;
        int64_t interval;
        int back;
    };
    // The interval is 10,000,000 / fps, cut down to a whole number: 30 gives 333,333, and
    // 10,000,000 / 333,333 = 30.00003 reads back as 30. A value of 0 maps to 0 both ways, with no
    // division.
    const Case cases[] = {{30, 333333, 30}, {25, 400000, 25}, {60, 166666, 60}, {24, 416666, 24}, {0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(frameIntervalForFps(c.fps), c.interval) << c.fps;
        EXPECT_EQ(fpsForFrameInterval(c.interval), c.back) << c.interval;
    }
    // Through the device: 30 fps is set as 333,333 and read back as 30.
    auto device = plugDevice("HDMI Capture");
    CCameraDS camera;
    int width = 1920, height = 1080, fps = 30;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(camera.OpenDevice(0, false, width, height, fps, "", -1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sim::formatsSet(device->device().uniqueName).back().frameInterval, 333333);
    EXPECT_EQ(camera.fps(), 30);
    EXPECT_EQ(camera.width(), 1920);
    EXPECT_EQ(camera.height(), 1080);
    EXPECT_TRUE(camera.isOpened());
}

TEST_F(CameraDSTest, RecordFoldersSplitAtEverySemicolon)
{
    struct Case {
        std::string text;
        std::vector<std::string> folders;
    };
    // Every semicolon splits the text and empty pieces are kept, so "a;" gives "a" and "", and ";"
    // gives two empty folders. Only empty text gives an empty list.
    const Case cases[] = {
        {"", {}}, {"a", {"a"}}, {"a;b", {"a", "b"}}, {"a;;b", {"a", "", "b"}}, {"a;", {"a", ""}}, {";", {"", ""}},
    };
    CCameraDS camera;
    // The call before the loop shows that each SetRecordFolders replaces the list rather than
    // adding to it.
    camera.SetRecordFolders("x;y");
    for (const auto& c : cases) {
        camera.SetRecordFolders(c.text);
        EXPECT_EQ(camera.recordFolders(), c.folders) << c.text;
    }
}

TEST_F(CameraDSTest, RecordingOfDeviceThreeGoesToTheSecondFolderAndTheGraphToTheFirst)
{
    // Four devices are plugged so that index 3 exists.
    for (int i = 0; i < 4; ++i)
        plugDevice("HDMI Capture " + std::to_string(i));
    const fs::path first = folder / "first", second = folder / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    CCameraDS camera;
    camera.SetRecordFolders(first.string() + ";" + second.string());
    ASSERT_TRUE(open(camera, 3, 320, 240, 30));

    char id[9];
    // The graph id, written as 8 lower-case hex digits, names both the .avi recording and the .GRF
    // graph file.
    std::snprintf(id, sizeof id, "%08x", camera.graphId());
    EXPECT_EQ(camera.aviPath(), (second / ("TSCAPTURE_" + std::string(id) + ".avi")).string());
    EXPECT_EQ(camera.graphPath(), (first / ("TSCAPTURE_" + std::string(id) + ".GRF")).string());
    EXPECT_TRUE(
        std::regex_match(fs::path(camera.aviPath()).filename().string(), std::regex("TSCAPTURE_[0-9a-f]{8}\\.avi")));
    // Opening while recording writes the graph description to disk.
    EXPECT_TRUE(fs::exists(camera.graphPath()));
    EXPECT_NE(printed.find("output " + camera.aviPath() + "\n"), std::string::npos) << printed;
    // Registering the graph logs this line and gives a nonzero cookie, and Close sets the cookie
    // back to 0.
    EXPECT_NE(printed.find("AddToRot: FilterGraph " + std::string(id) + " pid "), std::string::npos) << printed;
    EXPECT_NE(camera.rotCookie(), 0u);
    camera.Close();
    EXPECT_EQ(camera.rotCookie(), 0u);
}

TEST_F(CameraDSTest, GraphIsDescribedOnlyWhenRecordingOrWhenTheCaptureCannotConnect)
{
    auto device = plugDevice("HDMI Capture");
    {
        CCameraDS camera;
        // With no record folders and a format the ring can take, the open writes no graph file and
        // registers nothing.
        ASSERT_TRUE(open(camera, 0, 320, 240, 30));
        EXPECT_TRUE(camera.graphPath().empty());
        EXPECT_EQ(camera.rotCookie(), 0u);
        EXPECT_EQ(printed.find("AddToRot"), std::string::npos);
    }
    // A device that only sends H.264 gives the frame ring nothing it can take.
    sim::setCaptureFormats(device->device().uniqueName, {{320, 240, tarsin::platform::fourccH264, 333333}});
    {
        CCameraDS camera;
        // A failed open still describes the graph, in the first record folder. The folder list
        // then gains the system temporary directory as a second entry.
        camera.SetRecordFolders(folder.string());
        ASSERT_FALSE(open(camera, 0, 320, 240, 30));
        EXPECT_FALSE(camera.isOpened());
        EXPECT_EQ(fs::path(camera.graphPath()).parent_path(), folder);
        EXPECT_TRUE(fs::exists(camera.graphPath()));
        ASSERT_EQ(camera.recordFolders().size(), 2u);
        EXPECT_EQ(camera.recordFolders()[1], fs::temp_directory_path().string());
    }
    {
        CCameraDS camera;
        // With no record folders, the failed open's graph file goes to the temporary directory. It
        // is deleted here because the fixture removes only its own folder.
        ASSERT_FALSE(open(camera, 0, 320, 240, 30));
        EXPECT_EQ(fs::path(camera.graphPath()).parent_path(), fs::temp_directory_path());
        EXPECT_TRUE(fs::exists(camera.graphPath()));
        fs::remove(camera.graphPath());
    }
}

TEST_F(CameraDSTest, RefusedFormatFailsTheOpen)
{
    auto device = plugDevice("HDMI Capture");
    sim::setCaptureFormats(device->device().uniqueName, {{640, 480, tarsin::platform::fourccYuyv, 333333}});
    CCameraDS camera;
    // The device offers only 640x480, so asking for 1920x1080 makes the format request fail, and
    // the refusal's error text reaches the log.
    EXPECT_FALSE(open(camera, 0, 1920, 1080, 30));
    EXPECT_NE(printed.find("Invalid argument\n"), std::string::npos) << printed;
    EXPECT_FALSE(camera.isOpened());
}

TEST_F(CameraDSTest, PropertyPagePathListsTheCapabilitiesAndReportsWhatTheDeviceTook)
{
    using tarsin::platform::fourccMjpg;
    using tarsin::platform::fourccYuyv;
    auto device = plugDevice("HDMI Capture");
    // The duplicated 1280x720 entry checks that each size and rate is listed once. Its interval,
    // 166,666, prints as 60.00 fps.
    sim::setCaptureFormats(device->device().uniqueName, {{640, 480, fourccYuyv, 333333},
                                                         {640, 480, fourccMjpg, 333333},
                                                         {1280, 720, fourccYuyv, 166666},
                                                         {1280, 720, fourccYuyv, 166666}});
    CCameraDS camera;
    camera.setVideoSubtype("mjpg");  // the page path keeps the subtype the device has
    int width = 640, height = 480, fps = 30;
    test_support::CapturedLog captured2;
    // Passing true takes the property-page path. It keeps the device's YUYV despite the "mjpg"
    // subtype and writes back the size and rate the device took.
    ASSERT_TRUE(camera.OpenDevice(0, true, width, height, fps, "7394", -1));
    const std::string out = captured2.take();
    EXPECT_NE(out.find("available input config:\n  640x480, fps 30.00\n  1280x720, fps 60.00\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("640x480, fps 30.00\n  640x480"), std::string::npos);  // each size and rate once
    const VideoFormat last = sim::formatsSet(device->device().uniqueName).back();
    EXPECT_EQ(last.pixelFormat, fourccYuyv);
    EXPECT_EQ(std::vector<int>({width, height, fps}), std::vector<int>({640, 480, 30}));
}

TEST_F(CameraDSTest, DeviceBuffersBecomeBgrOnlyWhenWhole)
{
    using namespace tarsin::platform;
    // A known 64x48 BGR image that each format's conversion is compared against.
    const cv::Mat image = pattern(64, 48, 3);
    // FFmpeg packs the YUYV buffer a V4L2 camera would send.
    const fs::path raw = folder / "image.bgr";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data), std::streamsize(image.total() * 3));
    }
    // FFmpeg turns the raw bgr24 file into yuyv422 on standard output, at 2 bytes a pixel: 64*48*2
    // = 6144.
    const std::string yuyvText = runProcess({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                                             "64x48", "-i", raw.string(), "-f", "rawvideo", "-pix_fmt", "yuyv422", "-"})
                                     .standardOutput;
    ASSERT_EQ(yuyvText.size(), size_t(64 * 48 * 2));
    // The Mat wraps the string's bytes without copying, so yuyvText must outlive it.
    const cv::Mat yuyv(48, 64, CV_8UC2, const_cast<char*>(yuyvText.data()));
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
    std::vector<uint8_t> jpeg;
    cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});

    struct Case {
        const char* name;
        uint32_t format;
        const uint8_t* data;
        size_t bytes;
        double minPsnr;  // 0: refused
    };
    // BGR and RGB must come back almost exactly, while the lossy YUYV and JPEG only need more than
    // 30 dB. One byte short of BGR (9215 of 9216), two short of YUYV (6142 of 6144) and H.264 are
    // all refused.
    const Case cases[] = {
        {"BGR3", fourccBgr24, image.data, image.total() * 3, 100},
        {"RGB3", fourccRgb24, rgb.data, rgb.total() * 3, 100},
        {"YUYV", fourccYuyv, yuyv.data, yuyv.total() * 2, 30},
        {"MJPG", fourccMjpg, jpeg.data(), jpeg.size(), 30},
        {"short BGR3", fourccBgr24, image.data, image.total() * 3 - 1, 0},
        {"short YUYV", fourccYuyv, yuyv.data, yuyv.total() * 2 - 2, 0},
        {"H264", fourccH264, jpeg.data(), jpeg.size(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat bgr;
        const bool converted = convertToBgr(c.format, 64, 48, c.data, c.bytes, bgr);
        EXPECT_EQ(converted, c.minPsnr > 0);
        if (converted && c.minPsnr > 0) {
            ASSERT_EQ(bgr.size(), image.size());
            EXPECT_GT(cv::PSNR(bgr, image), c.minPsnr);
        }
    }
}

TEST_F(CameraDSTest, BindFilterChecksTheIndex)
{
    plugDevice("HDMI Capture");
    // A negative index fails. Index 5, past the only device, returns true but leaves filter.video
    // unset.
    CaptureFilter filter;
    EXPECT_FALSE(CCameraDS::BindFilter(-1, filter, true));
    EXPECT_TRUE(CCameraDS::BindFilter(5, filter, true));
    EXPECT_FALSE(filter.video);
    EXPECT_TRUE(CCameraDS::BindFilter(0, filter, true));
    EXPECT_TRUE(filter.video);
    EXPECT_EQ(CCameraDS::CountDevices(), 1);
    // The 8-byte buffer holds 7 characters of "HDMI Capture" plus the terminator. Index 3 has no
    // device and returns true with the buffer unchanged.
    char name[8] = "unset";
    EXPECT_TRUE(CCameraDS::GetDeviceName(3, name, sizeof name));
    EXPECT_STREQ(name, "unset");
    EXPECT_TRUE(CCameraDS::GetDeviceName(0, name, sizeof name));
    EXPECT_STREQ(name, "HDMI Ca");  // cut to the buffer
}

TEST_F(CameraDSTest, QueryFrameReturnsTheNextWholeFrameAndGivesUpAfterItsBound)
{
    auto device = plugDevice("HDMI Capture");
    const std::string name = device->device().uniqueName;
    CCameraDS camera;
    ASSERT_TRUE(open(camera, 0, 64, 48, 30));
    const cv::Mat sent = pattern(64, 48, 1);

    std::vector<int> bounds;
    std::function<void()> deliver;
    // The wait is replaced by a hook that records each bound, may deliver a frame as if it came
    // during the wait, and then asks whether one arrived.
    camera.setFrameWait([&](const std::function<bool()>& arrived, int timeoutMs) {
        bounds.push_back(timeoutMs);
        if (deliver)
            deliver();
        return arrived();
    });

    deliver = [&] { EXPECT_TRUE(sim::deliverFrame(name, sent.data, sent.total() * 3, 0.0)); };
    cv::Mat got = camera.QueryFrame();
    ASSERT_EQ(got.size(), cv::Size(64, 48));
    EXPECT_EQ(cv::norm(got, sent, cv::NORM_INF), 0.0);  // top row first, nothing flipped
    // One BGR frame: 64*48*3 = 9216 bytes.
    EXPECT_EQ(camera.bufferSize(), 64 * 48 * 3);
    EXPECT_EQ(camera.callback().sampleCounter(), 1);

    // A short transfer is dropped whole: not stored, not handed out.
    deliver = [&] { sim::deliverFrame(name, sent.data, sent.total() * 3 - 1, 0.033); };
    // The short transfer leaves the sample counter at 1.
    EXPECT_TRUE(camera.QueryFrame().empty());
    EXPECT_EQ(camera.callback().sampleCounter(), 1);

    // No frame at all: the read ends at its bound instead of waiting for ever.
    deliver = nullptr;
    EXPECT_TRUE(camera.QueryFrame().empty());
    // Each of the three reads waited exactly once, always with queryFrameTimeoutMs.
    EXPECT_EQ(bounds, std::vector<int>(3, CCameraDS::queryFrameTimeoutMs));

    // The default wait also ends: a frame that is already there is returned at once.
    camera.setFrameWait(nullptr);
    const cv::Mat next = pattern(64, 48, 2);
    ASSERT_TRUE(sim::deliverFrame(name, next.data, next.total() * 3, 0.066));
    EXPECT_EQ(cv::norm(camera.QueryFrame(), next, cv::NORM_INF), 0.0);
    // A frame stored by another thread while the read waits for it ends the wait.
    const cv::Mat later = pattern(64, 48, 3);
    // The read may start before or after the frame is stored, and both orders must return it.
    // clone gives the future its own copy of the pixels.
    auto reading = std::async(std::launch::async, [&] { return camera.QueryFrame().clone(); });
    ASSERT_TRUE(sim::deliverFrame(name, later.data, later.total() * 3, 0.1));
    EXPECT_EQ(cv::norm(reading.get(), later, cv::NORM_INF), 0.0);
}

TEST_F(CameraDSTest, CloseTwiceLeavesTheCameraClosedAndReopenable)
{
    plugDevice("HDMI Capture");
    CCameraDS camera;
    camera.Close();  // never opened: nothing to release
    ASSERT_TRUE(open(camera, 0, 320, 240, 30));
    ASSERT_TRUE(camera.Run());
    // Closing a second time does nothing more; afterwards the size, buffer and graph are all
    // cleared.
    camera.Close();
    camera.Close();
    EXPECT_FALSE(camera.isOpened());
    EXPECT_FALSE(camera.hasGraph());
    EXPECT_EQ(camera.width(), 0);
    EXPECT_EQ(camera.bufferSize(), 0);
    EXPECT_TRUE(open(camera, 0, 320, 240, 30));
    EXPECT_TRUE(camera.Run());  // the device's stream was given back by the first close
}

// ffprobe's view of one stream: "key=value" lines.
std::string probeStream(const std::string& path, const std::string& stream)
{
    // -count_frames decodes the stream to fill nb_read_frames, and default=nw=1 prints bare
    // key=value lines.
    return runProcess({"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams", stream,
                       "-show_entries",
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels", "-of",
                       "default=nw=1", path})
        .standardOutput;
}

TEST_F(CameraDSTest, RecordingIsAnAviThatFfprobeReadsFrameForFrame)
{
    auto device = plugDevice("HDMI Capture");
    const std::string name = device->device().uniqueName;
    const std::string microphone = sim::plugAudioInput("Rig Microphone", "", 2, 48000);
    CCameraDS camera;
    camera.SetRecordFolders(folder.string());
    // The last argument, 0, picks audio input 0, the microphone just plugged.
    ASSERT_TRUE(open(camera, 0, 320, 240, 30, "", 0));
    ASSERT_TRUE(camera.Run());
    const int frames = 30;
    std::vector<cv::Mat> sent;
    // 48000 / 30 = 1600 sample frames, each 4 bytes, two 16-bit channels, to match the pcm_s16le
    // stream checked below.
    const std::vector<uint8_t> pcm(1600 * 4, 0);  // 1/30 s of stereo silence
    for (int i = 0; i < frames; ++i) {
        sent.push_back(pattern(320, 240, i));
        // The frame times i/30 s give the 30/1 rate that ffprobe reads back.
        ASSERT_TRUE(sim::deliverFrame(name, sent.back().data, sent.back().total() * 3, i / 30.0));
        ASSERT_TRUE(sim::deliverAudio(microphone, pcm, i / 30.0));
    }
    sim::deliverFrame(name, sent[0].data, 100, 1.0);  // a short transfer is not recorded
    // The path is taken before Close, which finishes the file.
    const std::string path = camera.aviPath();
    camera.Close();

    const std::string video = probeStream(path, "v:0");
    // The video is stored as MJPEG, so the decoded frame is compared by PSNR rather than exactly.
    EXPECT_NE(video.find("codec_name=mjpeg"), std::string::npos) << video;
    EXPECT_NE(video.find("width=320\nheight=240"), std::string::npos) << video;
    EXPECT_NE(video.find("r_frame_rate=30/1"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_frames=30"), std::string::npos) << video;
    const std::string audio = probeStream(path, "a:0");
    EXPECT_NE(audio.find("codec_name=pcm_s16le"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
    EXPECT_NE(audio.find("channels=2"), std::string::npos) << audio;

    // FFmpeg's own decode of frame 17 against what was sent.
    const auto raw = runProcess({"ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,17)", "-frames:v", "1",
                                 "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    // select=eq(n,17) picks the eighteenth frame. One 320x240 bgr24 frame is 230,400 bytes.
    ASSERT_EQ(raw.standardOutput.size(), size_t(320 * 240 * 3));
    const cv::Mat decoded(240, 320, CV_8UC3, const_cast<char*>(raw.standardOutput.data()));
    EXPECT_GT(cv::PSNR(decoded, sent[17]), 35.0);
}

TEST_F(CameraDSTest, RecorderCloseSaysWhetherTheFileWasFinished)
{
    // /dev/full takes the header into FFmpeg's buffer and refuses it on the flush.
    const cv::Mat frame = pattern(64, 48, 0);
    const struct {
        const char* name;
        std::string path;
        bool finished;
    } cases[] = {
        {"a folder with room", (folder / "take.avi").string(), true},
        {"a full disk", "/dev/full", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AviRecorder recorder;
        // The open succeeds even on /dev/full; only close finds out whether the file could be
        // finished.
        ASSERT_TRUE(recorder.open(c.path, 64, 48, 30));
        recorder.writeVideo(frame.data, 64, 48);
        EXPECT_EQ(recorder.close(), c.finished);
        EXPECT_FALSE(recorder.isOpen());
        EXPECT_TRUE(recorder.close());  // nothing open any more
    }
}

TEST_F(CameraDSTest, ExtensionUnitControlsReachTheBoundCamera)
{
    sim::CameraConfig config;
    // A 16-character calibration text and no microphone.
    config.friendlyName = "7394 Camera";
    config.calibrationData = "calibration 0123";
    config.microphone.clear();
    auto device = sim::plugCamera(config);
    CCameraDS camera;
    uint8_t byte = 0;
    // Before any camera is bound, XuGet returns 1.
    EXPECT_EQ(camera.XuGet(25, &byte, 1), 1);  // nothing bound yet
    ASSERT_TRUE(open(camera, 0, 320, 240, 30, "7394"));

    char buffer[256];
    uint8_t length = 0;
    test_support::CapturedLog captured3;
    // Returns 1, sets the length to 16 and leaves a terminated string in the buffer.
    EXPECT_EQ(camera.ReadCalibrationData(buffer, length), 1);
    EXPECT_EQ(length, 16);
    EXPECT_STREQ(buffer, "calibration 0123");
    EXPECT_EQ(camera.WriteText("hello", 5), 1);
    int a = 0, b = 0, c = 0;
    // The simulated unit answers 1, 2 and 3.
    camera.ReadParams3(a, b, c);
    camera.params3[0] = 7;
    // params3 is a public array; its first element reaches the first byte of the SET_PARAMS3
    // write.
    EXPECT_EQ(camera.WriteParams3(), 0);
    EXPECT_EQ(camera.ReadRtc(), 0);
    EXPECT_EQ(camera.WriteControl23(1), 0);
    EXPECT_EQ(camera.WriteMode(2), 0);
    const std::string out = captured3.take();

    EXPECT_EQ(device->writtenText(), "hello");
    EXPECT_EQ(device->lastWrite(XuControl::TEXT).size(), 256u);  // n + 4 bytes, padded by the unit
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(device->lastWrite(XuControl::SET_PARAMS3)[0], 7);
    // WriteMode(2) leaves 1 in the first byte of the last MODE write, while the device ends up in
    // mode 2.
    EXPECT_EQ(device->lastWrite(XuControl::MODE)[0], 1);
    EXPECT_EQ(device->mode(), 2);
    EXPECT_NE(out.find("calib data: calibration 0123\n"), std::string::npos) << out;
    EXPECT_NE(out.find("len = 5(5),Write: hello\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  RTC: 2026-01-01 00:00:00\n"), std::string::npos) << out;

    // The longest data the length byte can announce fits a 256-byte buffer.
    device->clearFaults();
    sim::unplugAll();
    // 255 is the largest length one byte can announce. The guard bytes after the 256-byte buffer
    // show that the data and its terminator fit inside it.
    config.calibrationData = std::string(255, 'x');
    config.uniqueName = "usb-long-calibration";
    // A new unique name makes the plugged camera a separate device.
    device = sim::plugCamera(config);
    CCameraDS longer;
    ASSERT_TRUE(open(longer, 0, 320, 240, 30, "7394"));
    struct {
        char buffer[256];
        char guard[8];
    } guarded;
    std::memset(guarded.guard, 0x5a, sizeof guarded.guard);
    testing::internal::CaptureStdout();
    EXPECT_EQ(longer.ReadCalibrationData(guarded.buffer, length), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(length, 255);
    EXPECT_EQ(std::string(guarded.buffer), std::string(255, 'x'));
    EXPECT_EQ(std::string(guarded.guard, 8), std::string(8, char(0x5a)));

    // The next 5 GET requests for the calibration length fail, so the read returns 0 and logs an
    // error line.
    device->failRequests(XuControl::CALIBRATION_LENGTH, sim::Request::Get, 5);
    test_support::CapturedLog captured4;
    EXPECT_EQ(longer.ReadCalibrationData(buffer, length), 0);
    EXPECT_NE(captured4.take().find("ERR: dshow_helper/CCameraDS -- "), std::string::npos);
}

}  // namespace
