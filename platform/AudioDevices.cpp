/*
 * Lists ALSA capture and playback devices and runs each opened capture on a thread of its own,
 * behind the AudioCapture interface. Listing and opening ask the simulated devices first, and
 * forEachPcm walks the cards and PCM devices for both lists. openAudioCapture configures the PCM
 * and hands it to AlsaCapture, which owns it from then on. start prepares the device and launches
 * run, which reads 10 ms blocks until stop sets the flag and joins the thread.
 */
#include "platform/AudioDevices.h"

#include "platform/SimulatedDevices.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>

namespace tarsin::platform {
namespace {

// One PCM device per card and device number that offers the stream direction.
template <typename Visit>
void forEachPcm(snd_pcm_stream_t stream, Visit visit)
{
    // snd_card_next turns -1 into the first card number and sets -1 after the last card, which
    // ends the loop.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* control = nullptr;
        const std::string controlName = "hw:" + std::to_string(card);
        if (snd_ctl_open(&control, controlName.c_str(), 0) < 0)
            continue;
        snd_ctl_card_info_t* cardInfo = nullptr;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(control, cardInfo) == 0) {
            snd_pcm_info_t* pcmInfo = nullptr;
            snd_pcm_info_alloca(&pcmInfo);
            int device = -1;
            while (snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
                snd_pcm_info_set_device(pcmInfo, unsigned(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, stream);
                // A failing query, such as for a direction the device does not offer, skips that
                // device.
                if (snd_ctl_pcm_info(control, pcmInfo) < 0)
                    continue;
                visit(std::string(snd_ctl_card_info_get_name(cardInfo)) + ", " + snd_pcm_info_get_name(pcmInfo),
                      // By card id, not number, so the name survives other cards coming and going.
                      "plughw:CARD=" + std::string(snd_ctl_card_info_get_id(cardInfo)) +
                          ",DEV=" + std::to_string(device));
            }
        }
        // Reached for every card whose control opened, whether or not its info could be read.
        snd_ctl_close(control);
    }
}

class AlsaCapture : public AudioCapture {
public:
    explicit AlsaCapture(snd_pcm_t* pcm, int channels, int sampleRate) : m_pcm(pcm)
    {
        m_channels = channels;
        m_sampleRate = sampleRate;
    }
    ~AlsaCapture() override
    {
        // Stopping first ensures the thread no longer reads from the handle being closed.
        stop();
        snd_pcm_close(m_pcm);
    }

    bool start(BlockHandler handler) override
    {
        // An empty handler or a running thread refuses the start; a stopped capture can start
        // again because stop joins its thread.
        if (m_thread.joinable() || !handler)
            return false;
        if (snd_pcm_prepare(m_pcm) < 0 || snd_pcm_start(m_pcm) < 0)
            return false;
        // Reset before the thread exists, so a previous stop() does not end the new run at once.
        m_stop = false;
        m_thread = std::thread([this, handler = std::move(handler)] { run(handler); });
        return true;
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        // Dropping after the join discards buffered frames without racing a read in run; start
        // prepares the device again.
        snd_pcm_drop(m_pcm);
    }

private:
    void run(const BlockHandler& handler)
    {
        // At 48000 Hz this is 480 frames; with two channels of 2 bytes each, a block is 1920
        // bytes.
        const snd_pcm_uframes_t blockFrames = snd_pcm_uframes_t(m_sampleRate / 100);  // 10 ms blocks
        const size_t frameBytes = size_t(m_channels) * 2;
        std::vector<uint8_t> block(blockFrames * frameBytes);
        uint64_t framesRead = 0;
        while (!m_stop) {
            // The wait is bounded so that stop() is noticed while the device is silent.
            if (snd_pcm_wait(m_pcm, 100) == 0)
                continue;
            snd_pcm_sframes_t frames = snd_pcm_readi(m_pcm, block.data(), blockFrames);
            // The PCM was opened non-blocking, so a read without data returns -EAGAIN instead of
            // waiting.
            if (frames == -EAGAIN)
                continue;
            if (frames < 0) {
                // Recovery silently re-prepares the device after an overrun or a suspend. When it
                // fails, the thread ends and no more blocks arrive, while stop() can still join
                // it.
                if (snd_pcm_recover(m_pcm, int(frames), 1) < 0)
                    break;  // the device is gone
                continue;
            }
            // A short read passes only the frames it read. The timestamp counts the frames
            // delivered so far, so after 100 blocks of 480 frames the next block starts at 1.0 s.
            handler(double(framesRead) / m_sampleRate, block.data(), size_t(frames) * frameBytes);
            framesRead += uint64_t(frames);
        }
    }

    snd_pcm_t* m_pcm;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace

std::vector<AudioInputDevice> listAudioInputs()
{
    std::vector<AudioInputDevice> devices = detail::simulatedAudioInputs();
    // In exclusive simulation the ALSA cards are not enumerated at all.
    if (detail::simulationExclusive())
        return devices;
    forEachPcm(SND_PCM_STREAM_CAPTURE, [&devices](std::string friendlyName, std::string uniqueName) {
        devices.push_back({std::move(friendlyName), std::move(uniqueName)});
    });
    return devices;
}

std::vector<std::string> listAudioOutputs()
{
    std::vector<std::string> names = detail::simulatedAudioOutputs();
    if (detail::simulationExclusive())
        return names;
    forEachPcm(SND_PCM_STREAM_PLAYBACK,
               [&names](std::string friendlyName, const std::string&) { names.push_back(std::move(friendlyName)); });
    return names;
}

std::unique_ptr<AudioCapture> openAudioCapture(const std::string& uniqueName)
{
    if (auto simulated = detail::openSimulatedAudioCapture(uniqueName))
        return simulated;
    snd_pcm_t* pcm = nullptr;
    // The non-blocking open keeps a busy device from stalling the caller and lets run poll with
    // snd_pcm_wait.
    if (snd_pcm_open(&pcm, uniqueName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    // Stereo 48 kHz as the camera records; a mono-only device is taken as it is.
    constexpr unsigned kRate = 48000;
    constexpr unsigned kLatencyUs = 100000;
    for (const unsigned channels : {2u, 1u}) {
        // soft_resample = 1 lets ALSA convert when the hardware rate differs, and 100 ms is the
        // requested latency. On success the capture takes over the handle and closes it when
        // destroyed.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, kRate, 1,
                               kLatencyUs) == 0)
            return std::make_unique<AlsaCapture>(pcm, int(channels), int(kRate));
    }
    // Neither two channels nor one could be set, so the handle is closed here.
    snd_pcm_close(pcm);
    return nullptr;
}

}  // namespace tarsin::platform
