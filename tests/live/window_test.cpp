// The live window as a user meets it, with the simulated camera, a private
// nginx and Mesa under the suite's Xvfb: plugging the camera shows the
// stitched picture; Live streams it (nginx records what arrives) with a bit
// rate and a running time shown; a file as the address records it; pulling
// the cable mid-stream prompts, resets the window and leaves the file whole;
// plugging again brings the picture back; 360°/180° rebuilds the source.
// The faults: a camera that never opens is tried again with growing waits
// and the user is told once; device names stay right and the program's
// locale codec is left alone; the stream key reaches no log, wherever in
// the address it was put; Live refuses an address that is neither an RTMP
// stream nor the full path of a video file; a camera whose calibration
// cannot be read keeps the last good one and the user is told; a server
// that never answers or stops reading leaves the window responsive and is
// reported; a recording never replaces a file, one cut off before its first
// picture leaves none, and one whose file cannot be written says so.
// Screenshots of each state in both languages go to screenshots/ here.

#include "app/LiveServiceError.h"
#include "app/SourceReaderLive.h"
#include "app/WriterServiceLive.h"
#include "live/OrvicaLive.h"
#include "live/StreamSettings.h"
#include "qtbreakpad/feedback_utils.h"
#include "tests/app/LiveHarness.h"
#include "tests/app/LiveMedia.h"
#include "tests/live/LiveCameraTestSupport.h"
#include "tests/live/LiveFormTestSupport.h"
#include "tests/media/LocalRtmpServer.h"
#include "tests/media/WriterTestTools.h"
#include "tests/platform/SimulatedDevicesTest.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/UnwritableFolder.h"
#include "views/RenderEngineLive.h"
#include "views/WriterWidgetLive.h"
#include "widgets/PromptWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
namespace sim = tarsin::platform::sim;
using app_test::waitFor;
using writer_test::LocalRtmpServer;

namespace {

// --- the stream settings as text

TEST(StreamSettings, StreamUrlJoinsAddressAndKey)
{
    struct Case {
        const char *service, *key, *url;
    };
    const Case cases[] = {
        {"rtmp://h/live", "key", "rtmp://h/live/key"},
        {"rtmp://h/live///", "///key", "rtmp://h/live/key"},
        {"rtmp://h/live//", "", "rtmp://h/live"},
        {"rtmp://h/live/", "///", "rtmp://h/live"},
        {"/tmp/out.mp4", "", "/tmp/out.mp4"},
        // a paste brings blanks and line ends around what was copied
        {" rtmp://h/live/ ", " key\n", "rtmp://h/live/key"},
        {"\trtmp://h/live\r\n", "", "rtmp://h/live"},
        {"rtmp://h/live", "my key", "rtmp://h/live/my key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::streamUrl(QString::fromUtf8(c.service), QString::fromUtf8(c.key)), QString::fromUtf8(c.url))
            << c.service << " + " << c.key;
}

// A stream needs an RTMP server; a recording a path the user plainly meant.
// Anything else (a key or a host pasted without the scheme, another scheme,
// a relative path) would be written as files under the working directory.
TEST(StreamSettings, LiveAddressIsAStreamOrAVideoFile)
{
    using live::LiveAddress;
    struct Case {
        const char* url;
        LiveAddress kind;
    };
    const Case cases[] = {
        {"rtmp://h/live/key", LiveAddress::Stream},
        {"RTMP://h/live/key", LiveAddress::Stream},
        {"rtmps://h:443/live/key?token=t", LiveAddress::Stream},
        {"rtmp://h/live", LiveAddress::Stream},
        {"rtmp://h/live/my key", LiveAddress::HasBlank},
        {"rtmp://h/live/key\tmore", LiveAddress::HasBlank},
        {"rtmp://", LiveAddress::Refused},
        {"rtmp:///live/key", LiveAddress::Refused},
        {"http://h/live/key", LiveAddress::Refused},
        {"file:///tmp/out.mp4", LiveAddress::Refused},
        {"a.rtmp.example.com/live2/abcd-1234", LiveAddress::Refused},
        {"abcd-1234", LiveAddress::Refused},
        {"rtmp:/h/live/key", LiveAddress::Refused},
        {"rec.mp4", LiveAddress::Refused},
        {"videos/rec.mp4", LiveAddress::Refused},
        {"/tmp/rec", LiveAddress::Refused},
        {"/tmp/rec.txt", LiveAddress::Refused},
        {"/tmp/rec.mp4/", LiveAddress::Refused},
        {"/tmp/.mp4", LiveAddress::Refused},
        {"", LiveAddress::Refused},
        {"/tmp/rec.mp4", LiveAddress::File},
        {"/tmp/my recordings/rec.MOV", LiveAddress::File},
        {"/tmp/rec.mkv", LiveAddress::File},
        {"/tmp/rec.flv", LiveAddress::File},
        {"/tmp/rec.ts", LiveAddress::File},
        {"/tmp/录像.mp4", LiveAddress::File},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::checkLiveAddress(QString::fromUtf8(c.url)), c.kind) << c.url;
}

// What may be logged or shown of an address: never a key, a password or a
// query, wherever the user put them.
TEST(StreamSettings, AddressForLogHidesKeysAndPasswords)
{
    struct Case {
        const char *url, *key, *shown;
    };
    const Case cases[] = {
        {"rtmp://h/live/s3cret", "", "rtmp://h/live/***"},
        {"rtmp://h:1935/live/s3cret?token=t0k", "", "rtmp://h:1935/live/***?***"},
        {"rtmp://h/live?key=s3cret", "", "rtmp://h/***?***"},
        {"rtmp://user:pa55@h/live", "", "rtmp://***@h/***"},
        {"rtmp://user:pa55@h/live/s3cret", "", "rtmp://***@h/live/***"},
        {"rtmp://user:pa/55@h/live/s3cret", "", "rtmp://***"},
        {"http://user:pa55@h/a/s3cret", "", "http://***@h/a/***"},
        {"rtmp://h/live/my s3cret", "", "rtmp://h/live/***"},
        {"rtmp://h", "", "rtmp://h"},
        {"rtmp://h:1935/s3cret", "s3cret", "rtmp://h:1935/***"},
        {"rtmp://h/s3/cret", " /s3/cret ", "rtmp://h/***"},
        {"a.rtmp.example.com/live2/s3cret", "", "a.rtmp.example.com/live2/***"},
        {"a.rtmp.example.com/s3cret", "s3cret", "a.rtmp.example.com/***"},
        {"user:pa55@host/live/s3cret", "", "***@host/live/***"},
        {"user:pa/55@host/live", "", "***"},
        {"s3cret", "", "***"},
        {"s3cret?x=pa55", "", "***?***"},
        {"/tmp/rec.mp4", "", "/tmp/rec.mp4"},
        {"/tmp/my recordings/rec.mov", "", "/tmp/my recordings/rec.mov"},
        {"/tmp/s3cret.mp4", "s3cret.mp4", "/tmp/***"},
        {"/tmp/videos/s3cret.mp4", "s3cret.mp4", "/tmp/videos/***"},
        {"/tmp/videos/k3ydir/s3cret.mp4", "k3ydir/s3cret.mp4", "/tmp/videos/***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::addressForLog(QString::fromUtf8(c.url), QString::fromUtf8(c.key)).toStdString(), c.shown)
            << c.url << " + " << c.key;
}

TEST(StreamSettings, OutputSizeFallsBackWhenANumberIsBad)
{
    struct Case {
        const char* text;
        QSize size;
    };
    const Case cases[] = {
        {"3840x1920", QSize(3840, 1920)}, {"1920x960", QSize(1920, 960)}, {"3840xabc", QSize(3840, 1920)},
        {"abcx960", QSize(3840, 1920)},   {"x", QSize(3840, 1920)},       {"3840", QSize()},
        {"3840x1920x2", QSize()},         {"3840X1920", QSize()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live::outputSizeFromText(QString::fromUtf8(c.text)), c.size) << c.text;
}

TEST(StreamSettings, StatusFigures)
{
    const std::pair<int, const char*> rates[] = {{9999, "10.00"}, {10000, "10.0"}, {99999, "100.0"},
                                                 {100000, "100"}, {4000, "4.00"},  {0, "0.00"}};
    for (const auto& [kbps, text] : rates)
        EXPECT_EQ(live::bitRateText(kbps), QString::fromUtf8(text)) << kbps;
    const std::pair<qint64, const char*> times[] = {
        {0, "00:00:00"}, {999, "00:00:00"}, {61000, "00:01:01"}, {3600000, "01:00:00"}, {360000000, "100:00:00"}};
    for (const auto& [ms, text] : times)
        EXPECT_EQ(live::runningTimeText(ms), QString::fromUtf8(text)) << ms;
}

// --- the window

// Answers the prompts the window opens while the test waits (from inside
// the prompt's own event loop, once it is on screen), photographing each.
class Prompts : public QObject {
public:
    Prompts() { qApp->installEventFilter(this); }
    ~Prompts() override { qApp->removeEventFilter(this); }
    QStringList seen;  // their messages, in order
    QString shotName;  // the screenshot of the next prompt

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* prompt = qobject_cast<PromptWindow*>(watched);
        if (event->type() != QEvent::Show || !prompt)
            return false;
        const auto* label = prompt->findChild<QLabel*>(QStringLiteral("LabInfo"));
        seen << (label ? label->text() : QString());
        QTimer::singleShot(0, prompt, [this, prompt] {
            // A loaded X server may take its time; answered all the same.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(prompt, 60000));
            QApplication::processEvents();
            if (!shotName.isEmpty()) {
                QDir().mkpath(QStringLiteral(WIDGETS_TEST_OUTPUT_DIR "/screenshots"));
                prompt->grab().save(
                    QStringLiteral(WIDGETS_TEST_OUTPUT_DIR "/screenshots/live_window_%1_en.png").arg(shotName));
                shotName.clear();
            }
            QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("pushButton_YES")), Qt::LeftButton);
        });
        return false;
    }
};

class LiveWindowTest : public sim::SimulatedDevicesTest {
protected:
    void SetUp() override
    {
        sim::SimulatedDevicesTest::SetUp();
        folder =
            fs::absolute("live_window/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
        fs::remove_all(folder);
        fs::create_directories(folder);
        data = std::make_unique<app_test::PrivateDataFolder>();
        window = std::make_unique<OrvicaLive>();
        window->reader()->setRigWaitFunction([](int) {});
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitFor([&] { return window->renderer()->service()->worker() != nullptr; }));
    }

    void TearDown() override
    {
        window.reset();
        data.reset();
        sim::SimulatedDevicesTest::TearDown();
        // Every line the test logged, the window's end included: no secret
        // the test typed reaches the log that a feedback report uploads.
        for (const std::string& secret : secrets)
            for (const std::string& line : wholeLog.lines())
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    const Ui::OrvicaLiveClass& ui() const { return window->form(); }

    sim::CameraConfig cameraConfig() const { return live_test::streamingCamera(); }

    std::shared_ptr<sim::Camera> plugAndWaitForPicture(sim::CameraConfig config)
    {
        return live_test::plugAndWaitForPicture(*window, std::move(config));
    }

    // Not black: the stitched camera picture is on the screen.
    double shownBrightness() const
    {
        const QImage shown = window->renderer()->grabFramebuffer();
        double sum = 0;
        for (int y = 0; y < shown.height(); y += 8)
            for (int x = 0; x < shown.width(); x += 8)
                sum += qGray(shown.pixel(x, y));
        return sum / ((shown.height() / 8 + 1) * (shown.width() / 8 + 1));
    }

    void type(QLineEdit* edit, const QString& text) { live_test::typeInto(edit, text); }

    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Streaming: the status shows a bit rate and a running time.
    bool streamingShown() const
    {
        return window->uiState() == 2 && ui().labbitrate->isVisible() && ui().labbitrate->text().toDouble() > 0 &&
               ui().labLiveTime->text() != QStringLiteral("00:00:00");
    }

    // The window in both languages, as PNGs named after the state.
    void screenshots(const QString& state, QWidget* widget = nullptr)
    {
        QDir().mkpath(QStringLiteral(WIDGETS_TEST_OUTPUT_DIR "/screenshots"));
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            live_test::Catalogue catalogue(language);
            EXPECT_TRUE(catalogue.loaded()) << language.toStdString();
            window->retranslate();
            QApplication::processEvents();
            const QString path =
                QStringLiteral(WIDGETS_TEST_OUTPUT_DIR "/screenshots/live_window_%1_%2.png").arg(state, language);
            EXPECT_TRUE((widget ? widget : window.get())->grab().save(path)) << path.toStdString();
        }
        window->retranslate();
    }

    // The text of a prompt kind with its error code, as the window shows it.
    static QString promptText(int type, int code = 0)
    {
        return PromptWindow(nullptr, type, QString(), code).findChild<QLabel*>(QStringLiteral("LabInfo"))->text();
    }

    // The address and key typed, then Live clicked.
    void goLive(const std::string& url, const std::string& key = std::string())
    {
        type(ui().lineEdit_OutputFile, QString::fromStdString(url));
        type(ui().lineEdit_Key, QString::fromStdString(key));
        click(ui().toolButton_livedefault);
    }

    // The writer has opened or closed everything asked of it.
    bool writerSettled() const { return window->writer()->service()->outputsSettled(); }

    std::string folder;
    std::unique_ptr<app_test::PrivateDataFolder> data;
    std::unique_ptr<OrvicaLive> window;
    Prompts prompts;
    // Keys, tokens and passwords the test types; checked against the whole
    // log of the test when it ends.
    std::vector<std::string> secrets;
    test_support::GlogCapture wholeLog;
};

// A timer of the window's event loop: `tick` runs at each of its turns,
// which come only while the loop is free.
class Heartbeat {
public:
    explicit Heartbeat(std::function<void()> tick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

// No camera: nothing to connect, the settings usable.
TEST_F(LiveWindowTest, OpensWithoutACamera)
{
    EXPECT_EQ(window->workMode(), State::PREVIEW);
    EXPECT_FALSE(window->liveSourceActive());
    EXPECT_FALSE(ui().rb_Connect->isEnabled());
    EXPECT_TRUE(ui().lineEdit_OutputFile->isEnabled());
    EXPECT_TRUE(ui().toolButton_livedefault->isVisible());
    EXPECT_FALSE(ui().labbitrate->isVisible());
    screenshots(QStringLiteral("no_camera"));
}

// Plug, stream to nginx with the status shown, stop; the key in no log.
TEST_F(LiveWindowTest, StreamsThePluggedCameraToAServer)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    const std::string key = "k3yLiveWindowSecret";
    secrets.push_back(key);
    test_support::GlogCapture log;
    testing::internal::CaptureStderr();

    const auto camera = plugAndWaitForPicture(cameraConfig());
    EXPECT_GT(shownBrightness(), 20);
    screenshots(QStringLiteral("preview"));

    std::string base = server.url(key);
    base.resize(base.size() - key.size());
    type(ui().lineEdit_OutputFile, QString::fromStdString(base));
    type(ui().lineEdit_Key, QString::fromStdString(key));
    EXPECT_EQ(window->streamUrl().toStdString(), server.url(key));
    EXPECT_NE(ui().lineEdit_Key->displayText().toStdString(), key) << "the key shown in clear";
    click(ui().toolButton_livedefault);
    EXPECT_EQ(window->uiState(), 1);
    EXPECT_FALSE(ui().lineEdit_Key->isEnabled());
    ASSERT_TRUE(waitFor([&] { return streamingShown(); }, 300000)) << "no bit rate and running time";
    EXPECT_TRUE(ui().toolButton_livestop->isVisible());
    screenshots(QStringLiteral("streaming"));

    click(ui().toolButton_livestop);
    EXPECT_EQ(window->uiState(), 3);
    ASSERT_TRUE(waitFor([&] { return window->uiState() == 0 && writerSettled(); }));
    EXPECT_EQ(window->workMode(), State::PREVIEW_CONTINUE);
    EXPECT_FALSE(ui().labbitrate->isVisible());
    server.stop();
    const std::string errorOutput = testing::internal::GetCapturedStderr();

    const std::string recording = server.recording(key);
    ASSERT_TRUE(fs::exists(recording));
    EXPECT_EQ(writer_test::probeStream(recording, "v:0")["codec_name"], "h264");
    EXPECT_EQ(writer_test::probeStream(recording, "v:0")["width"], "3840");
    EXPECT_EQ(writer_test::decodeErrors(recording), "");
    EXPECT_EQ(errorOutput.find(key), std::string::npos) << "the stream key on stderr";
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(key), std::string::npos) << line;
}

// A file as the address records; pulling the cable mid-recording prompts,
// resets the window and leaves a whole file; plugging again shows the
// picture again.
TEST_F(LiveWindowTest, RecordsAndSurvivesTheCablePulled)
{
    auto camera = plugAndWaitForPicture(cameraConfig());
    const std::string file = folder + "/recording.mp4";
    {
        // A small picture keeps the software encoder up with the camera.
        ui().comboBoxResolution->setCurrentText(QStringLiteral("1920x960"));
        type(ui().lineEdit_OutputFile, QString::fromStdString(file));
        type(ui().lineEdit_Key, QString());
    }
    click(ui().toolButton_livedefault);
    // A file has no encoder figures: the window is live at its first picture.
    ASSERT_TRUE(waitFor([&] { return window->uiState() == 2; }, 300000));
    EXPECT_TRUE(ui().toolButton_livestop->isVisible());
    EXPECT_FALSE(ui().labbitrate->isVisible());
    ASSERT_TRUE(waitFor([&] { return fs::exists(file) && fs::file_size(file) > 100000; }, 300000));
    screenshots(QStringLiteral("recording"));

    prompts.shotName = QStringLiteral("disconnected_prompt");
    sim::unplug(camera);
    ASSERT_TRUE(waitFor([&] {
        return window->uiState() == 0 && !window->liveSourceActive() && window->workMode() == State::PREVIEW &&
               window->reader()->workMode() == State::PREVIEW && writerSettled();
    }));
    EXPECT_FALSE(ui().rb_Connect->isEnabled());
    EXPECT_FALSE(ui().labbitrate->isVisible());
    ASSERT_EQ(prompts.seen.size(), 1) << prompts.seen.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(prompts.seen[0], PromptWindow(nullptr, PromptCameraDisconnected, QString(), 0)
                                   .findChild<QLabel*>(QStringLiteral("LabInfo"))
                                   ->text());
    screenshots(QStringLiteral("disconnected"));
    EXPECT_EQ(writer_test::decodeErrors(file), "");
    EXPECT_EQ(writer_test::probeStream(file, "v:0")["width"], "1920");

    camera = plugAndWaitForPicture(cameraConfig());
    EXPECT_GT(shownBrightness(), 20);
}

// A key pasted into the address field, with a token in the query and a
// user and password before the server: the stream reaches the server under
// its key, and none of the three secrets reaches a log line or the output.
TEST_F(LiveWindowTest, SecretsInTheAddressReachNoLog)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    const std::string key = "pastedK3yInAddress";
    const std::string token = "t0kenInTheQuery";
    const std::string password = "pa55InTheAddress";
    secrets = {key, token, password};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();

    const auto camera = plugAndWaitForPicture(cameraConfig());
    ui().comboBoxResolution->setCurrentText(QStringLiteral("1920x960"));
    std::string address = server.url(key) + "?token=" + token;
    address.insert(address.find("127.0.0.1"), "orvica:" + password + "@");
    type(ui().lineEdit_OutputFile, QString::fromStdString(address));
    type(ui().lineEdit_Key, QString());
    click(ui().toolButton_livedefault);
    const bool streamed = waitFor([&] { return streamingShown(); }, 300000);
    if (window->uiState() != 0) {
        click(ui().toolButton_livestop);
        EXPECT_TRUE(waitFor([&] { return window->uiState() == 0 && writerSettled(); }));
    }
    server.stop();
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(streamed) << "no bit rate and running time";
    EXPECT_TRUE(fs::exists(server.recording(key)));
    // The log lines are checked when the test ends.
    for (const std::string& secret : secrets)
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in the output";
}

// What the user typed as a key or a password, in every shape of address:
// no line of the run log (the one Feedback uploads) and nothing on standard
// error (FFmpeg's own lines included) holds it or a part of it, whether Live
// streams, records (under the next free name, or the cleaned path, too),
// cannot connect, cannot make the file or refuses the address.
struct AddressShape {
    const char* name;
    std::string address;  // "{server}": the local server's host and port; "{folder}": the test's folder
    std::string key;      // typed into the key field
    std::vector<std::string> secrets;
    enum Outcome { Streams, Records, CannotConnect, Refused, NotWritable } outcome;
    std::vector<std::string> taken = {};  // files made in {folder} before Live
};

void PrintTo(const AddressShape& shape, std::ostream* out)
{
    *out << shape.name;
}

const AddressShape kAddressShapes[] = {
    {"NoSchemeNoApplication", "a.rtmp.example.com", "N0SchemeK3y", {"N0SchemeK3y"}, AddressShape::Refused},
    {"NoSchemeWithPassword",
     "orvica:Pw0rdN0Scheme@{server}/live",
     "N0SchemePwK3y",
     {"Pw0rdN0Scheme", "N0SchemePwK3y"},
     AddressShape::Refused},
    {"ServerAndPortOnly", "rtmp://{server}", "H0stOnlyK3y", {"H0stOnlyK3y"}, AddressShape::CannotConnect},
    {"ApplicationAndKey", "rtmp://{server}/live", "Pl4inK3y", {"Pl4inK3y"}, AddressShape::Streams},
    {"KeyPastedWithoutApplication", "rtmp://{server}/P4stedK3y", "", {"P4stedK3y"}, AddressShape::CannotConnect},
    {"PasswordWithSlash",
     "rtmp://orvica:Pa55Sl/ashW0rd@{server}/live",
     "Sl4shPwK3y",
     {"Pa55Sl", "ashW0rd", "Sl4shPwK3y"},
     AddressShape::CannotConnect},
    {"PasswordWithAt",
     "rtmp://orvica:P4ssAt@W0rdAt@{server}/live",
     "AtPwK3y",
     {"P4ssAt", "W0rdAt", "AtPwK3y"},
     AddressShape::Streams},
    {"KeyWithOddCharacters",
     "rtmp://{server}",
     "0ddPart/K3yPart@x?t=T0kPart#F4ag",
     {"0ddPart", "K3yPart", "T0kPart", "F4ag"},
     AddressShape::CannotConnect},
    {"KeyWithABlank", "rtmp://{server}/live", "Bl4nk K3yHalf", {"Bl4nk", "K3yHalf"}, AddressShape::Refused},
    {"KeyMakingARecordingName", "{folder}", "F1leK3y.mp4", {"F1leK3y"}, AddressShape::Records},
    // The recording takes the next free name, "T4kenK3y (1).mp4".
    {"KeyNamingATakenRecording", "{folder}", "T4kenK3y.mp4", {"T4kenK3y"}, AddressShape::Records, {"T4kenK3y.mp4"}},
    // Longer than a file name may be (255 bytes): no file can be made.
    {"KeyTooLongForAFileName",
     "{folder}",
     "L0ngK3y" + std::string(250, 'x') + ".mp4",
     {"L0ngK3y"},
     AddressShape::NotWritable},
    // The path written is the cleaned one, "{folder}/D0tK3y.mp4".
    {"KeyWithDotDotInItsPath", "{folder}", "Sub0fK3y/../D0tK3y.mp4", {"Sub0fK3y", "D0tK3y"}, AddressShape::Records},
};

class LiveWindowSecretTest : public LiveWindowTest, public testing::WithParamInterface<AddressShape> {};

INSTANTIATE_TEST_SUITE_P(Shapes, LiveWindowSecretTest, testing::ValuesIn(kAddressShapes),
                         [](const testing::TestParamInfo<AddressShape>& info) { return info.param.name; });

TEST_P(LiveWindowSecretTest, KeysAndPasswordsReachNoLog)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    const AddressShape& shape = GetParam();
    LocalRtmpServer server(folder + "/server");
    ASSERT_TRUE(server.start());
    const QString logs = QString::fromStdString(folder + "/logs");
    initFeedbackLogPath(QDir(logs));
    secrets = shape.secrets;
    testing::internal::CaptureStderr();

    const auto camera = plugAndWaitForPicture(cameraConfig());
    // A small picture keeps the software encoder up with the camera.
    ui().comboBoxResolution->setCurrentText(QStringLiteral("1920x960"));
    QString address = QString::fromStdString(shape.address);
    address.replace(QStringLiteral("{server}"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    address.replace(QStringLiteral("{folder}"), QString::fromStdString(folder));
    for (const std::string& name : shape.taken)
        ASSERT_TRUE(std::ofstream(folder + "/" + name)) << name;
    goLive(address.toStdString(), shape.key);
    switch (shape.outcome) {
    case AddressShape::Streams:
        EXPECT_TRUE(waitFor([&] { return streamingShown(); }, 300000)) << "no bit rate and running time";
        break;
    case AddressShape::Records:
        EXPECT_TRUE(waitFor([&] { return window->uiState() == 2; }, 300000)) << "not recording";
        break;
    case AddressShape::CannotConnect:
    case AddressShape::Refused:
        EXPECT_TRUE(waitFor([&] { return !prompts.seen.isEmpty(); }, 300000)) << "nothing told";
        break;
    case AddressShape::NotWritable:
        EXPECT_TRUE(waitFor([&] { return !prompts.seen.isEmpty(); }, 300000)) << "nothing told";
        EXPECT_TRUE(prompts.seen.join(QLatin1Char('|')).contains(QStringLiteral("cannot be written")))
            << prompts.seen.join(QLatin1Char('|')).toStdString();
        break;
    }
    if (window->uiState() == 2)
        click(ui().toolButton_livestop);
    EXPECT_TRUE(waitFor([&] { return window->uiState() == 0 && writerSettled(); }));
    // The window's end (the camera and the writer let go) is logged too.
    window.reset();
    server.stop();
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    std::ifstream file((logs + QStringLiteral("/log.txt")).toStdString());
    const std::string runLog{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(runLog.find("***"), std::string::npos) << "no address logged, masked:\n" << runLog;
    // No writer opens for an address refused or a file that cannot be made.
    if (shape.outcome != AddressShape::Refused && shape.outcome != AddressShape::NotWritable) {
        EXPECT_NE(errorOutput.find("Output #0"), std::string::npos) << "FFmpeg's lines not seen:\n" << errorOutput;
    }
    for (const std::string& secret : secrets) {
        EXPECT_EQ(runLog.find(secret), std::string::npos) << secret << " in the run log:\n" << runLog;
        EXPECT_EQ(errorOutput.find(secret), std::string::npos) << secret << " on standard error:\n" << errorOutput;
    }
}

// Live with an address that is neither an RTMP stream nor the full path of a
// video file is refused with a prompt naming what is expected: nothing is
// written under the working directory, nothing reaches the server, the
// window stays ready. A key with a blank would reach the server cut at the
// blank: refused too. The pasted keys reach no log.
TEST_F(LiveWindowTest, RefusesAddressesThatAreNotAStreamOrAVideoFile)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder + "/server");
    ASSERT_TRUE(server.start());
    const QString workingDir = QDir::currentPath();
    const QString work = QString::fromStdString(folder + "/work");
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir::setCurrent(work));
    struct RestoreDir {
        QString dir;
        ~RestoreDir() { QDir::setCurrent(dir); }
    } restore{workingDir};

    secrets.push_back("abcd");
    const auto camera = plugAndWaitForPicture(cameraConfig());
    std::string base = server.url("x");
    base.pop_back();
    struct Case {
        std::string address, key;
        bool blank;  // refused for a blank in the key
    };
    const Case cases[] = {
        {"a.rtmp.example.com/live2/abcd-1234", "", false},
        {"abcd-1234", "", false},
        {"127.0.0.1:" + std::to_string(server.port()) + "/live", "abcd-1234", false},
        {"http://127.0.0.1:9/live/abcd-1234", "", false},
        {"rec.mp4", "", false},
        {folder + "/work/abcd-1234", "", false},
        {base, "abcd 1234", true},
        {base + "abcd 1234", "", true},
    };
    prompts.shotName = QStringLiteral("address_refused_prompt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " + " + c.key);
        prompts.seen.clear();
        type(ui().lineEdit_OutputFile, QString::fromStdString(c.address));
        type(ui().lineEdit_Key, QString::fromStdString(c.key));
        click(ui().toolButton_livedefault);
        ASSERT_EQ(window->uiState(), 0) << "Live went on";
        ASSERT_EQ(prompts.seen.size(), 1);
        const QString& said = prompts.seen[0];
        if (c.blank) {
            EXPECT_TRUE(said.contains(QStringLiteral("space"))) << said.toStdString();
        } else {
            EXPECT_TRUE(said.contains(QStringLiteral("rtmp://"))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral(".mp4"))) << said.toStdString();
        }
        EXPECT_EQ(window->workMode(), State::PREVIEW_CONTINUE);
        EXPECT_TRUE(ui().lineEdit_OutputFile->isEnabled());
        EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
    server.stop();
    EXPECT_FALSE(fs::exists(server.recording("abcd")));
}

// A camera whose calibration cannot be read (garbage from its extension
// unit): a calibration read before from a camera stays and the picture is
// stitched with it; the user is told the camera's calibration could not be
// read, once per plug, whether an earlier one was there or not.
TEST_F(LiveWindowTest, AnUnreadableCalibrationKeepsTheLastGoodOne)
{
    const std::string path = SourceReaderLive::refinedXmlPath();
    const auto text = [](const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    sim::CameraConfig config = cameraConfig();
    config.lensCalibration = "1\x13\x88garbage\xfe,2,3zz\x01\x7f";
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "a calibration read before" : "none read before");
        QFile::remove(QString::fromStdString(path));
        if (earlier)
            SourceReaderLive::saveRefinedXml(live_media::calibrationText());
        const std::string before = text(path);
        ASSERT_EQ(before.empty(), !earlier);
        prompts.seen.clear();
        prompts.shotName =
            earlier ? QStringLiteral("calibration_kept_prompt") : QStringLiteral("calibration_unreadable_prompt");
        auto camera = plugAndWaitForPicture(config);
        const QString told = QStringLiteral("calibration could not be read");
        ASSERT_TRUE(waitFor([&] { return !prompts.seen.filter(told).isEmpty(); }))
            << prompts.seen.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(prompts.seen.filter(told).size(), 1);
        EXPECT_EQ(prompts.seen.filter(told)[0].contains(QStringLiteral("last calibration")), earlier)
            << prompts.seen.filter(told)[0].toStdString();
        EXPECT_EQ(text(path), before) << "the calibration file was replaced";
        if (earlier) {
            EXPECT_GT(shownBrightness(), 20);
        }
        // Another probe of the same camera (the refresh button) tells no more.
        QSignalSpy pictures(window->renderer(), &RenderEngineLive::previewUpdated);
        click(ui().toolButtonconnect_Refresh);
        ASSERT_TRUE(waitFor([&] { return !pictures.isEmpty(); }));
        EXPECT_EQ(prompts.seen.filter(told).size(), 1);
        sim::unplug(camera);
        ASSERT_TRUE(waitFor([&] {
            return !window->liveSourceActive() && window->workMode() == State::PREVIEW &&
                   window->reader()->workMode() == State::PREVIEW;
        }));
    }
}

// A server that accepts the connection and never answers: the window goes on
// while the writer waits for it (its event loop turns, the preview runs),
// and the user is told that the stream could not be started; the window is
// ready for another try.
TEST_F(LiveWindowTest, AServerThatNeverAnswersLeavesTheWindowResponsive)
{
    const auto camera = plugAndWaitForPicture(cameraConfig());
    writer_test::SilentServer server;
    ASSERT_TRUE(server.start());
    int ticksWhileHeld = 0;
    const Heartbeat heartbeat([&] {
        if (server.holding())
            ++ticksWhileHeld;
    });
    secrets.push_back("k3ySilent");
    std::string base = server.url("k3ySilent");
    base.resize(base.size() - std::string("k3ySilent").size());
    goLive(base, "k3ySilent");
    ASSERT_TRUE(waitFor([&] { return !prompts.seen.isEmpty(); })) << "the failed connection was never reported";
    EXPECT_GT(ticksWhileHeld, 0) << "the window waited on the connection";
    EXPECT_EQ(prompts.seen[0], promptText(PromptStreamConnectFailed));
    ASSERT_TRUE(waitFor([&] { return window->uiState() == 0 && writerSettled(); }));
    EXPECT_TRUE(ui().toolButton_livedefault->isVisible());
    EXPECT_TRUE(server.clientHungUp()) << "the writer waited until the server gave up";
}

// A server that stops reading mid-stream (its process stopped): the window
// goes on, tells the user that the stream broke and returns to the preview,
// ready for another stream.
TEST_F(LiveWindowTest, AServerThatStopsReadingIsReportedAsABrokenStream)
{
    if (!LocalRtmpServer::available())
        GTEST_SKIP() << "nginx RTMP module not installed";
    LocalRtmpServer server(folder);
    ASSERT_TRUE(server.start());
    const auto camera = plugAndWaitForPicture(cameraConfig());
    secrets.push_back("k3yStalled");
    std::string base = server.url("k3yStalled");
    base.resize(base.size() - std::string("k3yStalled").size());
    goLive(base, "k3yStalled");
    ASSERT_TRUE(waitFor([&] { return streamingShown(); }, 300000)) << "no bit rate and running time";
    server.signal(SIGSTOP);
    int ticksWhileStalled = 0;
    const Heartbeat heartbeat([&] {
        if (prompts.seen.isEmpty())
            ++ticksWhileStalled;
    });
    ASSERT_TRUE(waitFor([&] { return !prompts.seen.isEmpty(); }, 300000)) << "the stalled server was never reported";
    EXPECT_GT(ticksWhileStalled, 0);
    EXPECT_EQ(prompts.seen[0], promptText(PromptStreamBroken, 2008));
    ASSERT_TRUE(waitFor([&] { return window->uiState() == 0 && writerSettled(); }));
    EXPECT_EQ(window->workMode(), State::PREVIEW_CONTINUE);
    EXPECT_FALSE(ui().labbitrate->isVisible());
    EXPECT_TRUE(waitFor([&] { return app_test::threadsNamed("rtmp sender") == 0; }));
    server.stop();
}

// A recording that cannot be written, as a folder of that name exists or as
// no file can be made in its folder: the user is told so in either language
// (not that a server cannot be reached), nothing is left behind, and the
// window is ready for another try.
enum class UnwritableRecording { AFolderOfThatName, AFolderNoFileCanBeMadeIn };

class LiveWindowRecordingTest : public LiveWindowTest, public testing::WithParamInterface<UnwritableRecording> {};

INSTANTIATE_TEST_SUITE_P(Cases, LiveWindowRecordingTest,
                         testing::Values(UnwritableRecording::AFolderOfThatName,
                                         UnwritableRecording::AFolderNoFileCanBeMadeIn),
                         [](const testing::TestParamInfo<UnwritableRecording>& info) {
                             return info.param == UnwritableRecording::AFolderOfThatName ? "AFolderOfThatName"
                                                                                         : "AFolderNoFileCanBeMadeIn";
                         });

TEST_P(LiveWindowRecordingTest, ARecordingThatCannotBeWrittenIsToldSo)
{
    std::string recording = folder + "/rec.mp4";
    std::unique_ptr<test_support::UnwritableFolder> locked;
    if (GetParam() == UnwritableRecording::AFolderOfThatName) {
        fs::create_directories(recording);
    } else {
        locked = std::make_unique<test_support::UnwritableFolder>();
        if (!locked->made())
            GTEST_SKIP() << "no folder can be made unwritable here";
        recording = locked->path() + "/rec.mp4";
    }
    const fs::path parent = fs::path(recording).parent_path();
    const auto entries = [&] { return std::distance(fs::directory_iterator(parent), fs::directory_iterator()); };
    const auto before = entries();
    const auto camera = plugAndWaitForPicture(cameraConfig());
    const struct {
        const char *language, *told;
    } languages[] = {
        {"en", "The recording file cannot be written. Enter the full path of a file in a folder you can write to."},
        {"zh", "无法写入录制文件。请输入可写入的文件夹中文件的完整路径。"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        live_test::Catalogue catalogue(QLatin1String(l.language));
        ASSERT_TRUE(catalogue.loaded());
        window->retranslate();
        prompts.seen.clear();
        if (QLatin1String(l.language) == QLatin1String("en"))
            prompts.shotName = QStringLiteral("recording_not_writable_prompt");
        goLive(recording);
        ASSERT_TRUE(waitFor([&] { return !prompts.seen.isEmpty(); })) << "nothing told";
        EXPECT_EQ(prompts.seen[0].toStdString(), l.told);
        // Back to the preview, ready for another try.
        ASSERT_TRUE(waitFor([&] {
            return window->uiState() == 0 && writerSettled() && window->workMode() == State::PREVIEW_CONTINUE;
        }));
        EXPECT_TRUE(ui().toolButton_livedefault->isVisible());
        EXPECT_EQ(entries(), before) << "something was made beside the recording";
    }
    window->retranslate();
}

// Live into the name of an earlier recording records beside it: the first
// recording stays whole, the second takes the next free name.
TEST_F(LiveWindowTest, RecordingAgainKeepsTheEarlierRecording)
{
    const auto camera = plugAndWaitForPicture(cameraConfig());
    // A small picture keeps the software encoder up with the camera.
    ui().comboBoxResolution->setCurrentText(QStringLiteral("1920x960"));
    const std::string file = folder + "/rec.mp4";
    const std::string second = folder + "/rec (1).mp4";
    std::string firstBytes;
    for (const std::string& written : {file, second}) {
        SCOPED_TRACE(written);
        goLive(file);
        ASSERT_TRUE(waitFor([&] { return window->uiState() == 2; }, 300000));
        ASSERT_TRUE(waitFor([&] { return fs::exists(written) && fs::file_size(written) > 100000; }, 300000));
        click(ui().toolButton_livestop);
        ASSERT_TRUE(waitFor([&] { return window->uiState() == 0 && writerSettled(); }));
        EXPECT_EQ(writer_test::decodeErrors(written), "");
        if (firstBytes.empty()) {
            std::ifstream in(file, std::ios::binary);
            firstBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    std::ifstream in(file, std::ios::binary);
    const std::string nowBytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(nowBytes == firstBytes) << "the first recording was replaced";
    EXPECT_TRUE(prompts.seen.isEmpty()) << prompts.seen.join(QStringLiteral(" | ")).toStdString();
}

// The camera pulled right after Live while recording into a file: the user
// is told, and a recording stays only with pictures in it (no header-only
// file without a stream).
TEST_F(LiveWindowTest, TheCablePulledRightAfterLiveLeavesNoEmptyRecording)
{
    auto camera = plugAndWaitForPicture(cameraConfig());
    const std::string file = folder + "/pulled.mp4";
    goLive(file);
    sim::unplug(camera);
    ASSERT_TRUE(waitFor([&] { return window->uiState() == 0 && !window->liveSourceActive() && writerSettled(); }));
    ASSERT_TRUE(waitFor([&] { return !prompts.seen.isEmpty(); }));
    EXPECT_EQ(prompts.seen[0], promptText(PromptCameraDisconnected));
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().string();
        EXPECT_NE(writer_test::probeStream(name, "v:0")["codec_name"], "")
            << name << " has no picture stream (" << fs::file_size(name) << " bytes)";
    }
}

// 360° to 180° and back: the source is opened again and the preview is
// rendered in the chosen mode with its resolution list.
TEST_F(LiveWindowTest, SwitchingTheModeRebuildsSourceAndPreview)
{
    const auto camera = plugAndWaitForPicture(cameraConfig());
    for (const bool to180 : {true, false}) {
        QSignalSpy pictures(window->renderer(), &RenderEngineLive::previewUpdated);
        QSignalSpy stops(window->reader(), &SourceReaderLive::continuousPreviewStopped);
        click(to180 ? ui().radioButton_mode180 : ui().radioButton_mode360);
        ASSERT_TRUE(waitFor([&] { return !stops.isEmpty() && !pictures.isEmpty(); }));
        ASSERT_TRUE(waitFor([&] {
            const auto shown = window->renderer()->service()->lastShownJob();
            return shown && shown->config.render_mode == (to180 ? RenderConfig::RENDER_180 : RenderConfig::RENDER_360);
        }));
        EXPECT_EQ(window->workMode(), State::PREVIEW_CONTINUE);
        // 180° mono gives one eye per picture half; stereo needs the 360° sizes.
        const bool mono180 = to180 && ui().comboBox_Mode->currentIndex() == 0;
        EXPECT_EQ(ui().comboBoxResolution->currentText(),
                  mono180 ? QStringLiteral("1920x1920") : QStringLiteral("3840x1920"));
        EXPECT_EQ(ui().comboBox_Mode->isEnabled(), to180);
        if (to180)
            screenshots(QStringLiteral("preview_180"));
    }
}

// A camera whose picture never opens is tried again, each wait longer than
// the last, and the user is told once; the window stays usable.
TEST_F(LiveWindowTest, ACameraThatNeverOpensBacksOffAndTellsOnce)
{
    sim::CameraConfig config = cameraConfig();
    config.mediaPath.clear();  // listed, probed, but no picture ever opens
    QSignalSpy retries(window.get(), &OrvicaLive::cameraOpenRetryScheduled);
    prompts.shotName = QStringLiteral("cannot_open_prompt");
    const auto camera = sim::plugCamera(config);
    ASSERT_TRUE(waitFor([&] { return retries.size() >= 3; }, 300000));
    for (int i = 1; i < retries.size(); ++i)
        EXPECT_GT(retries[i][0].toInt(), retries[i - 1][0].toInt());
    EXPECT_EQ(prompts.seen.size(), 1) << "told more than once";
    screenshots(QStringLiteral("cannot_open"));
    EXPECT_TRUE(ui().toolButtonconnect_Refresh->isEnabled());
}

// Device names reach the list as they are; the program's codec for local
// text is left as it was.
TEST_F(LiveWindowTest, AudioDeviceNamesKeepTheirCharacters)
{
    QTextCodec* const codec = QTextCodec::codecForLocale();
    const QString name = QStringLiteral("麦克风 Ünïcode");
    sim::plugAudioInput(name.toStdString());
    const auto camera = plugAndWaitForPicture(cameraConfig());
    QStringList items;
    for (int i = 0; i < ui().comboBoxAudio->count(); ++i)
        items << ui().comboBoxAudio->itemText(i);
    EXPECT_TRUE(items.contains(name)) << items.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QTextCodec::codecForLocale(), codec);
}

// Each code a live service can report, as the window decodes it outside a
// stream's start: the camera gone and a running output broken are told to
// the user with their prompt; every other code is only logged.
TEST_F(LiveWindowTest, EachServiceErrorGivesItsPrompt)
{
    using namespace LiveServiceError;
    struct Case {
        ServiceName service;
        Code code;
        QString prompt;  // empty: no prompt
    };
    const Case cases[] = {
        {ServiceName::SOURCE_READER, ReaderNotReady, {}},
        {ServiceName::SOURCE_READER, NoVideoStream, {}},
        {ServiceName::SOURCE_READER, CameraDisconnected, promptText(PromptCameraDisconnected)},
        {ServiceName::SOURCE_READER, ReadCancelled, {}},
        {ServiceName::WRITER, OutputFolderFailed, {}},
        {ServiceName::WRITER, OutputTypeNotHandled, {}},
        {ServiceName::WRITER, WriterOpenFailed, {}},
        {ServiceName::WRITER, WriterOutputFailed, {}},
        {ServiceName::WRITER, WriterSetUpCrashed, {}},
        {ServiceName::WRITER, VideoEncodeFailed, promptText(PromptStreamBroken, 2006)},
        {ServiceName::WRITER, AudioEncodeFailed, promptText(PromptStreamBroken, 2007)},
        {ServiceName::WRITER, StreamBroken, promptText(PromptStreamBroken, 2008)},
        {ServiceName::WRITER, HardwareEncoderNeedsReboot, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        prompts.seen.clear();
        window->serviceError(c.service, c.code, QString());
        EXPECT_EQ(prompts.seen, c.prompt.isEmpty() ? QStringList() : QStringList{c.prompt});
        EXPECT_EQ(window->workMode(), State::PREVIEW);
        EXPECT_EQ(window->uiState(), 0);
    }
}

}  // namespace
