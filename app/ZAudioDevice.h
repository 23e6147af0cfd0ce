#pragma once
// Plays 16-bit PCM through the sound card. The device is pulled by a
// QAudioOutput whenever the sound card needs data; the producer pushes blocks
// into its byte buffer with writePcm. The buffer is kept between fixed limits
// so that the heard sound lags the picture by at most about 0.7 s (48 kHz
// stereo): an underrun suspends the output until enough sound has gathered,
// and an overflow drops everything buffered rather than playing it late.
//
// The device and its output live on the thread that creates them; the output
// calls readData there, the producer may call writePcm from the same thread.

#include <QAudio>
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QMutex>

class QAudioOutput;

class ZAudioDevice : public QIODevice {
    Q_OBJECT
public:
    // Bytes buffered above which a push restarts the output with an empty buffer.
    static constexpr int kOverflowBytes = 0x20000;
    // Bytes a suspended output waits for before it resumes; an underrun
    // suspends it only while fewer than this are buffered.
    static constexpr int kResumeBytes = 0x10000;

    explicit ZAudioDevice(QObject* parent = nullptr);
    ~ZAudioDevice() override;

    // Sets the format (only 16-bit samples are played) and opens the system's
    // default output device. Succeeds at most once per device.
    bool init(int sampleSize, int channelCount, int sampleRate);
    // Chooses the device (the first available one when it cannot play the
    // format at all) and creates the output. False when there is no device.
    bool openDevice(const QAudioDeviceInfo& device);
    void createOutput();
    // Pushes PCM bytes; dropped while there is no output or it is stopped.
    void writePcm(const QByteArray& block);
    void resetOutput();
    void restart();  // starts a stopped output
    void stop();     // stops the output and empties the buffer
    void setVolume(int percent) { m_volume = percent; }

    // Scales byteCount / 2 signed 16-bit little-endian samples in place by
    // volume percent (truncating toward zero, clamped above 100). With
    // copySecondChannel every whole 4-byte stereo frame gets its second
    // sample copied over its first, so a sound recorded on the second channel
    // is heard on both.
    static void applyVolume(int volume, char* samples, int byteCount, bool copySecondChannel);

    bool isSequential() const override { return true; }

public slots:
    void notified();
    void stateChanged(QAudio::State state);

protected:
    // Hands on whole 16-bit samples only: never more than maxlen nor than
    // the bytes buffered, so an odd count is rounded down and the odd byte
    // waits for the rest of its sample.
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    void startOnThisDevice();  // output stopped: open, empty the buffer, start

    bool m_initialised = false;
    QByteArray m_buffer;
    QAudioFormat m_format;
    QAudioDeviceInfo m_deviceInfo;
    QAudioOutput* m_output = nullptr;
    int m_volume = 100;
    QMutex m_mutex;
};
