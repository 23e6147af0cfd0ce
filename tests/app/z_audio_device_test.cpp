// The sound output on a private PulseAudio daemon with a null sink, started by
// this test program under its own runtime folder: the output's states and the
// device's buffer are driven through Qt Multimedia's PulseAudio backend, and
// what is played is recorded from the sink's monitor with parec.
#include "app/ZAudioDevice.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The backend learns of an underrun from the sound server's message, handled
// on its own PulseAudio thread; on a loaded machine that thread can take the
// message only after the backend has already written more sound into the
// stream. This test program stands in for libpulse's
// pa_stream_set_underflow_callback (it is linked with its symbols exported, so
// Qt's plugin binds to this one) to hold such a message back and hand it on
// when a test says, as that late thread would.
extern "C" {
struct pa_stream;
typedef void (*pa_stream_notify_cb_t)(pa_stream* stream, void* userdata);
void pa_stream_set_underflow_callback(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata);
}

namespace {

class LateUnderflow {
public:
    static LateUnderflow& instance()
    {
        static LateUnderflow late;
        return late;
    }

    // From now on the next underflow message is held, not handed on.
    void holdNext()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = true;
        m_held = nullptr;
    }
    bool isHeld()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held != nullptr;
    }
    // Hands the held message to the backend on the calling thread.
    void deliver()
    {
        pa_stream_notify_cb_t callback = nullptr;
        void* userdata = nullptr;
        pa_stream* stream = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_callbacks.find(m_held);
            if (it == m_callbacks.end())
                return;
            stream = m_held;
            callback = it->second.first;
            userdata = it->second.second;
            m_held = nullptr;
        }
        callback(stream, userdata);
    }

    void install(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata)
    {
        using Set = void (*)(pa_stream*, pa_stream_notify_cb_t, void*);
        static const auto set = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "pa_stream_set_underflow_callback"));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (callback) {
                m_callbacks[stream] = {callback, userdata};
            } else {
                m_callbacks.erase(stream);
                if (m_held == stream)
                    m_held = nullptr;
            }
        }
        set(stream, callback ? &LateUnderflow::underflow : nullptr, nullptr);
    }

private:
    // On the PulseAudio thread.
    static void underflow(pa_stream* stream, void*)
    {
        LateUnderflow& late = instance();
        pa_stream_notify_cb_t callback = nullptr;
        void* userdata = nullptr;
        {
            std::lock_guard<std::mutex> lock(late.m_mutex);
            if (late.m_holding) {
                late.m_holding = false;
                late.m_held = stream;
                return;
            }
            const auto it = late.m_callbacks.find(stream);
            if (it == late.m_callbacks.end())
                return;
            callback = it->second.first;
            userdata = it->second.second;
        }
        callback(stream, userdata);
    }

    std::mutex m_mutex;
    std::map<pa_stream*, std::pair<pa_stream_notify_cb_t, void*>> m_callbacks;
    bool m_holding = false;
    pa_stream* m_held = nullptr;
};

}  // namespace

extern "C" void pa_stream_set_underflow_callback(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata)
{
    LateUnderflow::instance().install(stream, callback, userdata);
}

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kHangGuardMs = 30000;
const char* const kSink = "orvica_test";

// Starts "pulseaudio" with a null sink and a private socket, and points every
// PulseAudio client of this process (Qt's backend, pactl, parec) at it. The
// daemon also ends by itself once no client has been connected for 10 s, so a
// test program that dies without its tear-down leaves no daemon behind.
//
// The sink never rewinds. A rewind renders again sound the sink had rendered
// ahead but not yet played, so that a stream's new sound (one resuming, or
// ending an underrun) comes at once: a sound card then plays the new sound
// whole, but the monitor has already handed parec the first rendering and
// leaves out as much of the start of the new sound. Without rewinds the
// monitor records what is played.
class PulseEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString root = m_dir.path();
        const QString socket = root + "/native";
        qputenv("XDG_RUNTIME_DIR", root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
        qputenv("PULSE_RUNTIME_PATH", (root + "/pulse").toLocal8Bit());
        qputenv("PULSE_STATE_PATH", (root + "/state").toLocal8Bit());
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=10", "-n", "--use-pid-file=no",
                                      "--realtime=no", "--log-target=stderr", "--log-level=error",
                                      QString("--load=module-null-sink sink_name=%1 rate=%2 channels=%3 "
                                              "format=s16le norewinds=1")
                                          .arg(kSink)
                                          .arg(kRate)
                                          .arg(kChannels),
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        ASSERT_TRUE(m_daemon.waitForStarted()) << "pulseaudio could not be started";
        // Ready once a client gets an answer; the limit only guards a hang.
        QElapsedTimer guard;
        guard.start();
        while (true) {
            ASSERT_EQ(m_daemon.state(), QProcess::Running) << "pulseaudio ended at start-up";
            QProcess info;
            info.start("pactl", {"info"});
            info.waitForFinished();
            if (info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
                break;
            ASSERT_LT(guard.elapsed(), kHangGuardMs) << "pulseaudio never answered";
            QTest::qWait(50);
        }
    }

    void TearDown() override
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

// Lets the tests call the pull side the output calls.
class PulledDevice : public ZAudioDevice {
public:
    using ZAudioDevice::readData;
};

QByteArray patternBytes(int count, int first = 0)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((first + i) & 0xff);
    return bytes;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.init(16, kChannels, kRate));
        m_output = m_device.findChild<QAudioOutput*>();
        ASSERT_NE(m_output, nullptr);
    }

    // PulseAudio reports an underrun once played sound has run out: the
    // output plays a little silence and the device then suspends it. The
    // silence is as many whole periods as the stream's buffer holds, so that
    // a late feed cannot refill the stream after the underrun and clear it
    // before the device sees it. What a late backend had not yet pulled at
    // the underrun is then taken out here: each test starts from a suspended
    // output and an empty buffer however slowly this thread runs.
    void startSuspended()
    {
        m_device.restart();
        ASSERT_NE(m_output->state(), QAudio::StoppedState);
        const int period = m_output->periodSize();
        ASSERT_GT(period, 0);
        m_device.writePcm(QByteArray(m_output->bufferSize() / period * period, '\0'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_output->state() == QAudio::SuspendedState; }, kHangGuardMs));
        std::vector<char> rest(ZAudioDevice::kOverflowBytes);
        m_device.readData(rest.data(), static_cast<qint64>(rest.size()));
    }

    PulledDevice m_device;
    QAudioOutput* m_output = nullptr;
};

}  // namespace

TEST(AudioVolume, ScalesClampsSilencesAndCopiesTheSecondChannel)
{
    struct Case {
        const char* what;
        int volume;
        bool copySecondChannel;
        std::vector<int16_t> in;
        std::vector<int16_t> out;
    };
    const std::vector<Case> cases = {
        {"half truncates toward zero", 50, false, {-3, 3, 0, -32768}, {-1, 1, 0, -16384}},
        {"double clamps", 200, false, {20000, -20000, 100, -100}, {32767, -32768, 200, -200}},
        {"full leaves samples", 100, false, {-32768, 32767, 5, -5}, {-32768, 32767, 5, -5}},
        {"silence", 0, true, {123, -456, 789, 1}, {0, 0, 0, 0}},
        {"copy after scaling", 50, true, {10, 100, -7, -30}, {50, 50, -15, -15}},
        {"copy only whole frames", 100, true, {1, 2, 3}, {2, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> samples = c.in;
        ZAudioDevice::applyVolume(c.volume, reinterpret_cast<char*>(samples.data()),
                                  static_cast<int>(samples.size() * 2), c.copySecondChannel);
        EXPECT_EQ(samples, c.out);
    }

    // An odd trailing byte is no sample: scaling leaves it, silence clears it.
    char bytes[3] = {0x10, 0x00, 0x7f};
    ZAudioDevice::applyVolume(50, bytes, 3, false);
    EXPECT_EQ(bytes[0], 0x08);
    EXPECT_EQ(bytes[2], 0x7f);
    ZAudioDevice::applyVolume(0, bytes, 3, false);
    EXPECT_EQ(bytes[2], 0);
}

TEST(AudioInit, OnlySixteenBitSamplesAndOnlyOnce)
{
    ZAudioDevice device;
    EXPECT_FALSE(device.init(24, kChannels, kRate));
    EXPECT_EQ(device.findChild<QAudioOutput*>(), nullptr);
    EXPECT_TRUE(device.init(16, kChannels, kRate));
    EXPECT_FALSE(device.init(16, kChannels, kRate));
}

TEST_F(AudioDeviceTest, StoppedOutputDropsPushes)
{
    // Before the first start, and after a stop that also empties the buffer.
    char data[64];
    m_device.writePcm(patternBytes(1000));
    EXPECT_EQ(m_device.readData(data, sizeof data), 0);

    startSuspended();
    m_device.writePcm(patternBytes(1000));
    m_device.stop();
    EXPECT_EQ(m_output->state(), QAudio::StoppedState);
    m_device.writePcm(patternBytes(1000));
    EXPECT_EQ(m_device.readData(data, sizeof data), 0);
}

TEST_F(AudioDeviceTest, ReadHandsOnWholeSamplesWithinBothLimits)
{
    // An odd count must never reach past maxlen nor past the buffered bytes:
    // the odd byte stays and is handed on with the rest of its sample.
    struct Case {
        int buffered;
        qint64 maxlen;
        qint64 expected;
    };
    const std::vector<Case> cases = {
        {1000, 4096, 1000}, {1001, 4096, 1000}, {2000, 999, 998}, {1, 4096, 0}, {1000, 1, 0}, {4096, 4096, 4096},
    };
    startSuspended();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buffered << " buffered, maxlen " << c.maxlen);
        const QByteArray pushed = patternBytes(c.buffered);
        m_device.writePcm(pushed);
        ASSERT_EQ(m_output->state(), QAudio::SuspendedState);

        std::vector<char> data(static_cast<size_t>(c.maxlen) + 1, '\x5a');
        ASSERT_EQ(m_device.readData(data.data(), c.maxlen), c.expected);
        EXPECT_EQ(QByteArray(data.data(), static_cast<int>(c.expected)), pushed.left(static_cast<int>(c.expected)));
        EXPECT_EQ(data[static_cast<size_t>(c.maxlen)], '\x5a') << "wrote past maxlen";

        // The rest comes out whole; a lone odd byte waits for its partner.
        const int rest = c.buffered - static_cast<int>(c.expected);
        std::vector<char> tail(static_cast<size_t>(rest) + 2);
        if (rest % 2 == 1) {
            ASSERT_EQ(m_device.readData(tail.data(), rest), rest - 1);
            EXPECT_EQ(QByteArray(tail.data(), rest - 1), pushed.mid(c.buffered - rest, rest - 1));
            m_device.writePcm(QByteArray(1, '\xee'));
            ASSERT_EQ(m_device.readData(tail.data(), 4096), 2);
            EXPECT_EQ(tail[0], pushed.at(c.buffered - 1));
            EXPECT_EQ(tail[1], '\xee');
        } else {
            ASSERT_EQ(m_device.readData(tail.data(), rest + 2), rest);
            EXPECT_EQ(QByteArray(tail.data(), rest), pushed.right(rest));
        }
    }
}

TEST_F(AudioDeviceTest, ReadScalesByTheVolume)
{
    startSuspended();
    m_device.setVolume(50);
    const std::vector<int16_t> samples = {1000, -1001, 32767, -3};
    m_device.writePcm(QByteArray(reinterpret_cast<const char*>(samples.data()), 8));
    std::vector<int16_t> read(4);
    ASSERT_EQ(m_device.readData(reinterpret_cast<char*>(read.data()), 8), 8);
    EXPECT_EQ(read, (std::vector<int16_t>{500, -500, 16383, -1}));
}

TEST_F(AudioDeviceTest, UnderrunSuspendsUntilEnoughSoundGathered)
{
    startSuspended();
    m_device.writePcm(QByteArray(1000, '\0'));
    EXPECT_EQ(m_output->state(), QAudio::SuspendedState);
    m_device.writePcm(QByteArray(ZAudioDevice::kResumeBytes - 1000 - 1, '\0'));
    EXPECT_EQ(m_output->state(), QAudio::SuspendedState);
    m_device.writePcm(QByteArray(1, '\0'));  // 65536 bytes now
    // It resumes once the server has played what the old stream gave it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_output->state() != QAudio::SuspendedState; }, kHangGuardMs));
    EXPECT_NE(m_output->state(), QAudio::StoppedState);
    // Once played out it underruns again and waits for the next 65536 bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_output->state() == QAudio::SuspendedState; }, kHangGuardMs));
}

TEST_F(AudioDeviceTest, OverflowRestartsTheOutputEmpty)
{
    startSuspended();
    m_device.writePcm(QByteArray(ZAudioDevice::kResumeBytes - 1, '\1'));
    ASSERT_EQ(m_output->state(), QAudio::SuspendedState);
    // Exactly at the limit nothing is dropped (and the output resumes) ...
    m_device.writePcm(QByteArray(ZAudioDevice::kOverflowBytes - (ZAudioDevice::kResumeBytes - 1), '\1'));
    std::vector<char> all(ZAudioDevice::kOverflowBytes + 2);
    EXPECT_EQ(m_device.readData(all.data(), static_cast<qint64>(all.size())), ZAudioDevice::kOverflowBytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_output->state() != QAudio::SuspendedState; }, kHangGuardMs));
    EXPECT_NE(m_output->state(), QAudio::StoppedState);
    m_device.stop();
    startSuspended();
    QSignalSpy states(m_output, &QAudioOutput::stateChanged);

    // ... one byte above it, everything buffered is dropped and the output
    // starts again.
    m_device.writePcm(QByteArray(ZAudioDevice::kResumeBytes - 1, '\1'));
    m_device.writePcm(QByteArray(ZAudioDevice::kOverflowBytes + 1 - (ZAudioDevice::kResumeBytes - 1), '\1'));
    EXPECT_TRUE(states.contains(QVariantList{QVariant::fromValue(QAudio::StoppedState)}));
    EXPECT_NE(m_output->state(), QAudio::StoppedState);
    char data[16];
    EXPECT_EQ(m_device.readData(data, sizeof data), 0);
}

// The sink's monitor recorded with parec, from the moment it delivers.
class MonitorRecording {
public:
    MonitorRecording()
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput,
                         [this] { m_recorded += m_parec.readAllStandardOutput(); });
        m_parec.start("parec", {QString("--device=%1.monitor").arg(kSink), "--raw", "--format=s16le",
                                QString("--rate=%1").arg(kRate), QString("--channels=%1").arg(kChannels)});
    }
    ~MonitorRecording()
    {
        m_parec.terminate();
        m_parec.waitForFinished();
    }
    // True once the monitor delivers (silence) to parec.
    bool waitRecording()
    {
        return m_parec.waitForStarted() && QTest::qWaitFor([&] { return !m_recorded.isEmpty(); }, kHangGuardMs);
    }
    // The recorded frames that are not silent, in order.
    const std::vector<int16_t>& sound()
    {
        for (; m_scanned + 4 <= m_recorded.size(); m_scanned += 4) {
            int16_t frame[2];
            std::memcpy(frame, m_recorded.constData() + m_scanned, 4);
            if (frame[0] != 0 || frame[1] != 0)
                m_sound.insert(m_sound.end(), frame, frame + 2);
        }
        return m_sound;
    }
    int recordedBytes() const { return m_recorded.size(); }

private:
    QProcess m_parec;
    QByteArray m_recorded;
    int m_scanned = 0;
    std::vector<int16_t> m_sound;
};

// Stereo frames firstFrame.. of a sound never silent, as the live reader
// passes them on (second channel copied over the first), and the samples
// heard of them at volume 50: right/2 on both channels.
struct LiveBlock {
    QByteArray bytes;
    std::vector<int16_t> heardAtHalf;
};

LiveBlock liveBlock(int firstFrame, int frames)
{
    std::vector<int16_t> block(static_cast<size_t>(frames) * 2);
    LiveBlock live;
    live.heardAtHalf.resize(block.size());
    for (int i = 0; i < frames; ++i) {
        const int16_t right = static_cast<int16_t>(1001 + ((firstFrame + i) * 37) % 20000);
        block[2 * i] = static_cast<int16_t>(-right);
        block[2 * i + 1] = right;
        live.heardAtHalf[2 * i] = live.heardAtHalf[2 * i + 1] = static_cast<int16_t>(right / 2);
    }
    live.bytes = QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<int>(block.size() * 2));
    ZAudioDevice::applyVolume(100, live.bytes.data(), live.bytes.size(), true);
    return live;
}

// Plays a block at volume 50 on a suspended output: true once the block has
// resumed it.
bool resumeWith(ZAudioDevice& device, QAudioOutput& output, const QByteArray& block)
{
    device.setVolume(50);
    device.writePcm(block);
    return QTest::qWaitFor([&] { return output.state() != QAudio::SuspendedState; }, kHangGuardMs);
}

// Waits until as much sound as expected has been heard and checks it is the
// expected sound in order. Whenever an underrun suspends the output, the
// silence that resumes it is pushed at once, as a live stream catching up
// after a stall would.
void expectHeardWhole(MonitorRecording& monitor, ZAudioDevice& device, QAudioOutput& output,
                      const std::vector<int16_t>& expected)
{
    bool pushed = false;
    const bool whole = QTest::qWaitFor(
        [&] {
            const bool suspended = output.state() == QAudio::SuspendedState;
            if (suspended && !pushed)
                device.writePcm(QByteArray(ZAudioDevice::kResumeBytes, '\0'));
            pushed = suspended;
            return monitor.sound().size() >= expected.size();
        },
        kHangGuardMs);
    const std::vector<int16_t>& heard = monitor.sound();
    ASSERT_TRUE(whole) << "recorded " << monitor.recordedBytes() << " bytes, " << heard.size() / 2 << " of the sound's "
                       << expected.size() / 2 << " frames";
    const auto differ = std::mismatch(heard.begin(), heard.end(), expected.begin(), expected.end());
    EXPECT_TRUE(differ.first == heard.end() && differ.second == expected.end())
        << "heard sample " << (differ.first - heard.begin()) << " differs from the sound's";
}

TEST_F(AudioDeviceTest, PlayedSoundReachesTheSinkWholeScaledOnBothChannels)
{
    // A block played at volume 50 must be heard whole, in order. The block
    // resumes the output; the silence behind it is at least the stream's
    // start level, so the block's last frames are played even when a late
    // feed lets the stream run dry before them (PulseAudio then waits for
    // that level again). A feed late enough for the device to see the
    // underrun suspends the output with the rest of the block buffered, by
    // design, until more sound has gathered: the test then pushes silence.
    startSuspended();
    const int silenceBytes = m_output->bufferSize();  // known once started
    ASSERT_GT(silenceBytes, 0);
    const int frames = (ZAudioDevice::kOverflowBytes - silenceBytes) / 4;
    ASSERT_GE(frames * 4, ZAudioDevice::kResumeBytes);
    const LiveBlock block = liveBlock(0, frames);

    MonitorRecording monitor;
    ASSERT_TRUE(monitor.waitRecording());
    ASSERT_TRUE(resumeWith(m_device, *m_output, block.bytes));
    m_device.writePcm(QByteArray(silenceBytes, '\0'));
    expectHeardWhole(monitor, m_device, *m_output, block.heardAtHalf);
}

TEST_F(AudioDeviceTest, AnUnderrunLosesNoneOfTheSoundBeforeIt)
{
    // The stream runs dry after a block; the server still plays the block's
    // last frames after it reports the underrun. Sound that resumes the
    // output at once (a live stream catching up) must not cut them off.
    startSuspended();
    const LiveBlock block = liveBlock(0, ZAudioDevice::kResumeBytes / 4);
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.waitRecording());
    ASSERT_TRUE(resumeWith(m_device, *m_output, block.bytes));
    expectHeardWhole(monitor, m_device, *m_output, block.heardAtHalf);
}

TEST_F(AudioDeviceTest, AnUnderrunLearntAfterTheNextFeedLosesNoSound)
{
    // The stream runs dry after a first block; the backend writes the start
    // of the next block into it before it learns of that underrun. The
    // underrun is then stale: the stream holds sound, which must be heard
    // before the rest, however the output handles it.
    startSuspended();
    const int period = m_output->periodSize();
    ASSERT_GT(period, 0);
    const int firstFrames = ZAudioDevice::kResumeBytes / 4;
    const LiveBlock first = liveBlock(0, firstFrames);
    // Less than the stream's start level: the stream holds it, not playing.
    const LiveBlock next = liveBlock(firstFrames, 2 * period / 4);
    std::vector<int16_t> expected = first.heardAtHalf;
    expected.insert(expected.end(), next.heardAtHalf.begin(), next.heardAtHalf.end());

    MonitorRecording monitor;
    ASSERT_TRUE(monitor.waitRecording());
    LateUnderflow::instance().holdNext();
    ASSERT_TRUE(resumeWith(m_device, *m_output, first.bytes));
    ASSERT_TRUE(QTest::qWaitFor([] { return LateUnderflow::instance().isHeld(); }, kHangGuardMs))
        << "the first block never ran out";
    m_device.writePcm(next.bytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_output->bufferSize() - m_output->bytesFree() > 0; }, kHangGuardMs))
        << "the next block never reached the stream";
    LateUnderflow::instance().deliver();
    m_device.writePcm(QByteArray(ZAudioDevice::kResumeBytes, '\0'));
    expectHeardWhole(monitor, m_device, *m_output, expected);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PulseEnvironment);
    return RUN_ALL_TESTS();
}
