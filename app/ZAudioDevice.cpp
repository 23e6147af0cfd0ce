/*
 * A pull-mode sound sink built on QAudioOutput. init fixes a signed 16-bit little-endian PCM
 * format, and openDevice picks a device that can play it; createOutput then builds the output that
 * reads from this device. Producers append blocks with writePcm under m_mutex, and readData drains
 * whole samples from the front and scales them by m_volume. On an underrun the output is
 * suspended, and writePcm resumes it once enough sound has gathered. Every path that clears the
 * buffer stops the output first and closes the device afterwards.
 */
#include "app/ZAudioDevice.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstdint>
#include <cstring>

ZAudioDevice::ZAudioDevice(QObject* parent) : QIODevice(parent)
{
    qRegisterMetaType<QAudio::State>("QAudio::State");
}

ZAudioDevice::~ZAudioDevice()
{
    // The output is stopped and deleted while the buffer and the mutex still
    // exist: a feed already queued in the backend must not pull from a half
    // destroyed device when the output is deleted as a child later.
    stop();
    delete m_output;
}

bool ZAudioDevice::init(int sampleSize, int channelCount, int sampleRate)
{
    // A second init, or any sample size other than 16, returns false and leaves the format
    // untouched.
    if (m_initialised || sampleSize != 16)
        return false;
    m_format.setSampleSize(16);
    m_format.setChannelCount(channelCount);
    m_format.setSampleRate(sampleRate);
    m_format.setCodec("audio/pcm");
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    m_format.setSampleType(QAudioFormat::SignedInt);
    // The flag is set only when a device was opened, so a failed init can be called again.
    m_initialised = openDevice(QAudioDeviceInfo::defaultOutputDevice());
    return m_initialised;
}

bool ZAudioDevice::openDevice(const QAudioDeviceInfo& device)
{
    QAudioDeviceInfo chosen = device;
    qDebug() << "Audio Device Name:" << chosen.deviceName();
    // An empty name is taken as no device; both that case and an unsupported format fall back to
    // the first listed output.
    if (chosen.deviceName().isEmpty() || !chosen.isFormatSupported(m_format)) {
        qDebug() << "Format not supported!";
        const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
        qDebug() << "availableDevices number:" << devices.size();
        for (const QAudioDeviceInfo& available : devices)
            qDebug() << "available device:" << available.deviceName();
        if (devices.isEmpty())
            return false;
        chosen = devices.first();
        qDebug() << "Rechoice Audio Device Name:" << chosen.deviceName();
    }
    // Even the fallback may not play the format, so m_format is replaced by its nearest one. Later
    // outputs are built with that format.
    if (!chosen.isFormatSupported(m_format))
        m_format = chosen.nearestFormat(m_format);
    m_deviceInfo = chosen;
    createOutput();
    return true;
}

void ZAudioDevice::startOnThisDevice()
{
    // The output is stopped and does not read: the buffer needs no lock here.
    open(QIODevice::ReadOnly);
    m_buffer.clear();
    m_output->start(this);
}

void ZAudioDevice::createOutput()
{
    // Suspended and idle count as playing too; only a device that was not stopped is started again
    // on the new output.
    const bool wasPlaying = m_output && m_output->state() != QAudio::StoppedState;
    if (wasPlaying) {
        m_output->stop();
        {
            QMutexLocker lock(&m_mutex);
            m_buffer.clear();
        }
        close();
    }
    delete m_output;
    m_output = new QAudioOutput(m_deviceInfo, m_format, this);
    connect(m_output, &QAudioOutput::notify, this, &ZAudioDevice::notified);
    connect(m_output, &QAudioOutput::stateChanged, this, &ZAudioDevice::stateChanged);
    // The check keeps startOnThisDevice's precondition that the output is stopped.
    if (wasPlaying && m_output->state() == QAudio::StoppedState)
        startOnThisDevice();
}

void ZAudioDevice::writePcm(const QByteArray& block)
{
    if (!m_output || m_output->state() == QAudio::StoppedState)
        return;
    int buffered = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_buffer.append(block);
        buffered = m_buffer.size();
    }
    // At 48 kHz stereo (192000 bytes/s), 0x20000 bytes is about 0.68 s. The block just appended is
    // dropped with the rest, because resetOutput empties the buffer.
    if (buffered > kOverflowBytes)
        resetOutput();
    // The state is read after a possible reset. At this rate 0x10000 bytes is about 0.34 s of
    // sound.
    if (m_output->state() == QAudio::SuspendedState && buffered >= kResumeBytes) {
        qDebug() << "Resuming...";
        m_output->resume();
    }
}

void ZAudioDevice::resetOutput()
{
    if (m_output->state() != QAudio::StoppedState) {
        m_output->stop();
        {
            QMutexLocker lock(&m_mutex);
            m_buffer.clear();
        }
        close();
    }
    m_output->reset();
    if (m_output->state() == QAudio::StoppedState)
        startOnThisDevice();
}

void ZAudioDevice::restart()
{
    if (m_output && m_output->state() == QAudio::StoppedState)
        startOnThisDevice();
}

void ZAudioDevice::stop()
{
    if (!m_output || m_output->state() == QAudio::StoppedState)
        return;
    m_output->stop();
    {
        QMutexLocker lock(&m_mutex);
        m_buffer.clear();
    }
    close();
}

void ZAudioDevice::applyVolume(int volume, char* samples, int byteCount, bool copySecondChannel)
{
    if (byteCount <= 0)
        return;
    if (volume == 0) {
        std::memset(samples, 0, static_cast<size_t>(byteCount));
        return;
    }
    // Samples are copied through memcpy: a block handed in need not be
    // aligned for int16_t.
    const int sampleCount = byteCount / 2;
    if (volume != 100) {
        for (int i = 0; i < sampleCount; ++i) {
            int16_t sample;
            std::memcpy(&sample, samples + 2 * i, 2);
            // The product is computed in int, so it cannot overflow. Volume 150 turns 30000 into
            // 45000, clamped to 32767; volume 50 turns -3 into -1.
            const int scaled = std::clamp(sample * volume / 100, -32768, 32767);
            sample = static_cast<int16_t>(scaled);
            std::memcpy(samples + 2 * i, &sample, 2);
        }
    }
    if (copySecondChannel && byteCount >= 4) {
        const int frameCount = byteCount / 4;
        for (int i = 0; i < frameCount; ++i)
            std::memcpy(samples + 4 * i, samples + 4 * i + 2, 2);
    }
}

qint64 ZAudioDevice::readData(char* data, qint64 maxlen)
{
    QMutexLocker lock(&m_mutex);
    qint64 n = std::min<qint64>(m_buffer.size(), maxlen);
    // Clearing the low bit keeps whole samples: with 7 bytes buffered and maxlen 100, 6 are handed
    // out.
    n &= ~qint64(1);
    if (n > 0) {
        std::memcpy(data, m_buffer.constData(), static_cast<size_t>(n));
        // The volume is applied to the copy as it is read, so a change reaches sound that is
        // already buffered.
        applyVolume(m_volume, data, static_cast<int>(n), false);
        m_buffer.remove(0, static_cast<int>(n));
    }
    return std::max<qint64>(n, 0);
}

qint64 ZAudioDevice::writeData(const char*, qint64 len)
{
    // Sound arrives only through writePcm.
    return len;
}

void ZAudioDevice::notified() {}

void ZAudioDevice::stateChanged(QAudio::State state)
{
    // Only an underrun that left the output idle counts. The check against kResumeBytes matches
    // the resume condition in writePcm.
    if (state != QAudio::IdleState || m_output->error() != QAudio::UnderrunError)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_buffer.size() < kResumeBytes)
        m_output->suspend();
}
