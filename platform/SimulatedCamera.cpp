/*
 * Simulates capture hardware for the rest of the platform layer, all held in one process-wide
 * Registry under a single mutex. The sim functions plug and unplug cameras and audio devices and
 * tell an optional listener. The detail functions let enumeration and opening code see what is
 * plugged. A Camera answers extension-unit requests from its config, records accepted writes and
 * can be made to fail chosen requests. A camera with a media file gets a MediaStream that serves
 * it over a Unix socket registered as a capture device. Audio reaches an opened
 * SimulatedAudioCapture through deliverAudio and the input's shared CaptureSink.
 */
#include "platform/SimulatedCamera.h"

#include "platform/CaptureInput.h"
#include "platform/SimulatedDevices.h"
#include "platform/XuControl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarsin::platform {
namespace {

// What a simulated input's running capture hands blocks to; guarded by its
// own mutex so that stop() waits for a delivery under way.
struct CaptureSink {
    // Held while deliverAudio calls the handler and while stop clears it, so stop returns only
    // after any delivery under way has finished.
    std::mutex mutex;
    AudioCapture::BlockHandler handler;
};

// The sink is a shared_ptr, so the registry entry, its copies and every capture opened on this
// input all reach the same sink.
struct SimulatedAudioInput {
    AudioInputDevice device;
    int channels = 2;
    int sampleRate = 48000;
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

// The mutex guards every field. nextId only ever increases, so a simulatedId is never reused after
// an unplug. The listener is copied out under the lock and called after it is released.
struct Registry {
    std::mutex mutex;
    bool exclusive = false;
    int nextId = 0;
    std::vector<std::shared_ptr<sim::Camera>> cameras;  // plugged, in plug order
    std::vector<SimulatedAudioInput> audioInputs;
    std::vector<std::string> audioOutputs;
    std::function<void(const VideoInputDevice&, bool)> listener;
};

Registry& registry()
{
    // A function-local static, built on first use, so it exists before any plug call needs it.
    static Registry instance;
    return instance;
}

class SimulatedCameraControl : public CameraControl {
public:
    explicit SimulatedCameraControl(std::shared_ptr<sim::Camera> camera) : m_camera(std::move(camera)) {}
    bool hasExtensionUnit() const override { return m_camera->config().extensionUnit; }

protected:
    // Without an extension unit this fails with -ENOTSUP before reaching the camera. Reads and
    // writes go straight to Camera::request.
    int controlLength(uint8_t selector, uint16_t& length) override
    {
        if (!hasExtensionUnit())
            return -ENOTSUP;
        return m_camera->controlLength(selector, length);
    }
    int readControl(uint8_t selector, uint8_t* data, uint16_t length) override
    {
        return m_camera->request(sim::Request::Get, selector, data, length);
    }
    int writeControl(uint8_t selector, const uint8_t* data, uint16_t length) override
    {
        // The Set path of Camera::request only reads from data, so the const_cast does not lead to
        // writes into the caller's buffer.
        return m_camera->request(sim::Request::Set, selector, const_cast<uint8_t*>(data), length);
    }

private:
    std::shared_ptr<sim::Camera> m_camera;
};

class SimulatedAudioCapture : public AudioCapture {
public:
    SimulatedAudioCapture(std::shared_ptr<CaptureSink> sink, int channels, int sampleRate) : m_sink(std::move(sink))
    {
        m_channels = channels;
        m_sampleRate = sampleRate;
    }
    ~SimulatedAudioCapture() override { stop(); }
    // Only one capture per input can run at a time: the call fails, leaving the sink untouched, if
    // another capture on the same input has a handler or if the new handler is empty.
    bool start(BlockHandler handler) override
    {
        std::lock_guard<std::mutex> lock(m_sink->mutex);
        if (m_sink->handler || !handler)
            return false;
        m_sink->handler = std::move(handler);
        m_running = true;
        return true;
    }
    void stop() override
    {
        // m_running is true only for the capture whose start succeeded. Because of this check,
        // stopping a capture that never started cannot clear another capture's handler.
        if (!m_running)
            return;
        std::lock_guard<std::mutex> lock(m_sink->mutex);
        m_sink->handler = nullptr;
        m_running = false;
    }

private:
    std::shared_ptr<CaptureSink> m_sink;
    bool m_running = false;
};

// Copies at most length bytes and adds no terminator. request zero-fills the buffer first, so
// "1$2$3$" in a 32-byte buffer becomes 6 characters followed by 26 zeros.
void putText(const std::string& text, uint8_t* data, uint16_t length)
{
    std::copy_n(text.begin(), std::min<size_t>(text.size(), length), data);
}

}  // namespace

namespace detail {

bool simulationExclusive()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().exclusive;
}

// Returned in plug order, as the registry keeps them.
std::vector<VideoInputDevice> simulatedVideoInputs()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::vector<VideoInputDevice> devices;
    for (const auto& camera : registry().cameras)
        devices.push_back(camera->device());
    return devices;
}

// Finds cameras that are still plugged only; unplug removes a camera from the list, so its id then
// yields null.
std::shared_ptr<sim::Camera> simulatedCamera(int simulatedId)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (const auto& camera : registry().cameras)
        if (camera->device().simulatedId == simulatedId)
            return camera;
    return nullptr;
}

std::unique_ptr<CameraControl> openSimulatedCameraControl(int simulatedId)
{
    auto camera = simulatedCamera(simulatedId);
    // A camera whose config says it cannot be opened behaves like an absent one and gives null.
    if (!camera || !camera->config().openable)
        return nullptr;
    return std::make_unique<SimulatedCameraControl>(std::move(camera));
}

std::vector<AudioInputDevice> simulatedAudioInputs()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::vector<AudioInputDevice> devices;
    for (const auto& input : registry().audioInputs)
        devices.push_back(input.device);
    return devices;
}

std::vector<std::string> simulatedAudioOutputs()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().audioOutputs;
}

std::unique_ptr<AudioCapture> openSimulatedAudioCapture(const std::string& uniqueName)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    // The first input with the name wins, and the capture shares that input's sink.
    for (const auto& input : registry().audioInputs)
        if (input.device.uniqueName == uniqueName)
            return std::make_unique<SimulatedAudioCapture>(input.sink, input.channels, input.sampleRate);
    return nullptr;
}

}  // namespace detail

namespace sim {

// Shared between a Camera and its MediaStream: the stream's thread appends pictures while
// Camera::sentPictures copies them under the same mutex.
struct SentLog {
    mutable std::mutex mutex;
    std::vector<SentPicture> pictures;
};

// Serves a media file over a Unix socket, one reader at a time: each gets the
// whole file, then the connection is held without data until the reader closes
// it or the stream is destroyed; or, for a live playback, each gets the clip
// played in real time and then the end of its input. A wake pipe interrupts
// every wait, so the destructor never hangs on a reader that stopped reading.
class MediaStream {
public:
    struct Live {
        bool enabled = false;
        int loops = 1;
        std::string microphone;  // unique name of the camera's microphone
        std::shared_ptr<SentLog> sent;
    };

    // The pid and the static counter make each socket path unique across processes and across
    // streams of one process. Any failure returns before the thread starts, so the destructor then
    // has nothing to join.
    MediaStream(std::string mediaPath, Live live) : m_mediaPath(std::move(mediaPath)), m_live(std::move(live))
    {
        static std::atomic<int> serial{0};
        m_socketPath = (std::filesystem::temp_directory_path() /
                        ("orvica-camera-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".sock"))
                           .string();
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_listen < 0 || m_socketPath.size() >= sizeof address.sun_path || ::pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        std::strcpy(address.sun_path, m_socketPath.c_str());
        ::unlink(m_socketPath.c_str());
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 4) != 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }

    ~MediaStream()
    {
        // The wake byte is never read, so the pipe stays readable. Every later wait and
        // stopRequested in the thread sees it and unwinds, and join cannot block on a stalled
        // reader.
        if (m_thread.joinable()) {
            const char byte = 1;
            (void)!::write(m_wake[1], &byte, 1);
            m_thread.join();
        }
        // Descriptors still at -1 from a failed construction are skipped.
        for (const int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
        ::unlink(m_socketPath.c_str());
    }

    // What FFmpeg opens.
    std::string url() const { return "unix:" + m_socketPath; }

    // The live playback stops after the picture under way.
    void endLive() { m_liveEnded = true; }

private:
    // Waits until fd has the event; false when the stream is being destroyed.
    bool waitFor(int fd, short events)
    {
        // Waits without a timeout on fd and the wake pipe together, retrying after EINTR. When
        // both are ready at once the wake wins and the result is false.
        pollfd fds[2] = {{fd, events, 0}, {m_wake[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0)
            if (errno != EINTR)
                return false;
        return !(fds[1].revents & POLLIN);
    }

    // Sends the file; false when the stream is being destroyed or the reader went away.
    bool sendFile(int connection)
    {
        // Sends in 64 KiB chunks; gcount covers the short final read. A file that cannot be opened
        // sends nothing and still counts as a success.
        std::ifstream in(m_mediaPath, std::ios::binary);
        std::vector<char> chunk(64 * 1024);
        while (in) {
            in.read(chunk.data(), std::streamsize(chunk.size()));
            if (!sendAll(connection, reinterpret_cast<const uint8_t*>(chunk.data()), size_t(in.gcount())))
                return false;
        }
        return true;
    }

    // Polls with a zero timeout, so it only checks and never blocks.
    bool stopRequested() const
    {
        pollfd wake = {m_wake[0], POLLIN, 0};
        return ::poll(&wake, 1, 0) > 0;
    }

    // Holds the connection until the reader closes it (true) or the stream is destroyed (false).
    bool holdOpen(int connection)
    {
        char byte;
        // Anything the reader sends is read and discarded. A zero-byte receive (an orderly close)
        // or a hard error counts as the reader leaving.
        while (waitFor(connection, POLLIN)) {
            const ssize_t received = ::recv(connection, &byte, 1, MSG_DONTWAIT);
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
        return false;
    }

    // Sends bytes, waiting while the connection is full; false when the
    // stream is being destroyed or the reader went away.
    bool sendAll(int connection, const uint8_t* at, size_t left)
    {
        while (left > 0) {
            if (!waitFor(connection, POLLOUT))
                return false;
            // MSG_NOSIGNAL turns a closed reader into an error instead of SIGPIPE. A partial send
            // advances the pointer and waits again for room.
            const ssize_t sent = ::send(connection, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (sent <= 0)
                return false;
            at += sent;
            left -= size_t(sent);
        }
        return true;
    }

    // Sleeps until the time unless the stream is being destroyed (false).
    bool waitUntil(std::chrono::steady_clock::time_point due)
    {
        for (;;) {
            const auto left = due - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return !stopRequested();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // The remaining time is split for ppoll: 1.5 s left becomes 1 s and 500000000 ns. A
            // timeout returns 0 and the loop recomputes, so a wake-up before the due time sleeps
            // again.
            const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
            pollfd wake = {m_wake[0], POLLIN, 0};
            // Wakes early only when the wake pipe becomes readable, which means the stream is
            // being destroyed.
            const int ready = ::ppoll(&wake, 1, &timeout, nullptr);
            if (ready > 0)
                return false;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    // Connects the clip player to this stream: pictures go to the socket through sendAll, and
    // sound goes to the camera's microphone only when one is plugged. Each sent picture is logged
    // with its counter and steady-clock time. serve treats a false result as the end of serving.
    bool playLive(int connection)
    {
        detail::LiveClipChannel channel;
        channel.waitUntil = [this](std::chrono::steady_clock::time_point due) { return waitUntil(due); };
        channel.send = [this, connection](const uint8_t* data, size_t bytes) {
            return sendAll(connection, data, bytes);
        };
        channel.sound = [this](const std::vector<uint8_t>& pcm, double seconds) {
            if (!m_live.microphone.empty())
                deliverAudio(m_live.microphone, pcm, seconds);
        };
        channel.sent = [this](uint32_t counter, int64_t steadyMs) {
            std::lock_guard<std::mutex> lock(m_live.sent->mutex);
            m_live.sent->pictures.push_back({counter, steadyMs});
        };
        channel.ended = [this] { return m_liveEnded.load(); };
        return detail::playLiveClip(m_mediaPath, m_live.loops, channel);
    }

    void serve()
    {
        // One reader at a time; the next accept happens only after the current connection closes.
        // A failed accept is retried.
        while (waitFor(m_listen, POLLIN)) {
            const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            bool readerLeft = false;
            if (m_live.enabled)
                readerLeft = playLive(connection);
            else
                readerLeft = sendFile(connection) ? holdOpen(connection) : !stopRequested();
            ::close(connection);
            if (!readerLeft)
                return;
        }
    }

    std::string m_mediaPath;
    Live m_live;
    std::atomic<bool> m_liveEnded{false};
    std::string m_socketPath;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

Camera::Camera(CameraConfig config) : m_config(std::move(config)), m_sent(std::make_shared<SentLog>()) {}

Camera::~Camera() = default;

// Sets or replaces the fault for this selector and request kind. times counts the failures left: 2
// fails twice and then succeeds, and a negative value fails every time.
void Camera::failRequests(uint8_t selector, Request kind, int error, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[{selector, int(kind)}] = {error, times};
}

void Camera::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

void Camera::setSerial(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.serial = serial;
}

void Camera::setLensCalibration(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.lensCalibration = text;
}

uint8_t Camera::mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config.mode;
}

int Camera::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int Camera::writeCount(uint8_t selector) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_writes.find(selector);
    // Only writes that request accepted are recorded, so refused and faulted writes are not
    // counted.
    return found == m_writes.end() ? 0 : int(found->second.size());
}

std::vector<uint8_t> Camera::lastWrite(uint8_t selector) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_writes.find(selector);
    // Empty when nothing was written to the selector.
    return found == m_writes.end() ? std::vector<uint8_t>() : found->second.back();
}

std::vector<std::vector<uint8_t>> Camera::writes(uint8_t selector) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_writes.find(selector);
    return found == m_writes.end() ? std::vector<std::vector<uint8_t>>() : found->second;
}

std::string Camera::writtenText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writtenText;
}

bool Camera::plugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

void Camera::endStream()
{
    // Nothing happens when the camera has no media stream, or after unplug has destroyed it.
    if (m_stream)
        m_stream->endLive();
}

std::vector<SentPicture> Camera::sentPictures() const
{
    std::lock_guard<std::mutex> lock(m_sent->mutex);
    return m_sent->pictures;
}

int Camera::controlLength(uint8_t selector, uint16_t& length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unplugged camera answers every query with -ENODEV.
    if (!m_plugged)
        return -ENODEV;
    using X = XuControl;
    // What the unit declares, which may be longer than what the program reads.
    switch (selector) {
    case X::STATUS:
    case X::POSITION: length = 1; break;
    case X::SET_CLOCK: length = X::clockRecordLength; break;
    case X::CLOCK:
    case X::PARAMS3:
    case X::SET_PARAMS3:
    case X::PARAMS4:
    case X::SET_PARAMS4: length = 32; break;
    case X::LENS_CALIBRATION: length = X::lensCalibrationLength; break;
    case X::CALIBRATION_LENGTH: length = 12; break;
    case X::CALIBRATION_DATA:
    case X::SERIAL: length = 256; break;
    case X::MODE:
    case X::SWITCH_MODE: length = X::paddedLength; break;
    default:
        // Generic commands: the packet is written to s | COMMAND, the reply read from s.
        length = (selector & X::COMMAND) ? 64 : 1;
    }
    return 0;
}

// Called with m_mutex held by request. It returns the stored errno negated, so failing with EIO
// yields -EIO, and it uses up one failure only when the count is positive.
int Camera::fault(Request kind, uint8_t selector)
{
    const auto found = m_faults.find({selector, int(kind)});
    if (found == m_faults.end() || found->second.second == 0)
        return 0;
    if (found->second.second > 0)
        --found->second.second;
    return -found->second.first;
}

int Camera::request(Request kind, uint8_t selector, uint8_t* data, uint16_t length)
{
    using X = XuControl;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged)
        return -ENODEV;
    // Counts every request on a plugged camera, faulted ones included.
    ++m_requests;
    if (const int error = fault(kind, selector))
        return error;
    if (kind == Request::Get) {
        // Zero-filling first means every reply is padded with zeros beyond what the case writes.
        std::fill_n(data, length, uint8_t(0));
        switch (selector) {
        case X::STATUS: data[0] = m_config.status; break;
        case X::CLOCK: putText(m_config.clock, data, length); break;
        case X::PARAMS3: putText("1$2$3$", data, length); break;
        case X::PARAMS4: putText("1$2$3$4$", data, length); break;
        case X::LENS_CALIBRATION: putText(m_config.lensCalibration, data, length); break;
        case X::CALIBRATION_LENGTH:
            // Capped at maxTextLength, the same limit CALIBRATION_DATA applies to the text it
            // returns, so the two agree.
            data[0] = uint8_t(std::min<size_t>(m_config.calibrationData.size(), X::maxTextLength));
            break;
        case X::CALIBRATION_DATA: putText(m_config.calibrationData.substr(0, X::maxTextLength), data, length); break;
        case X::SERIAL: putText(m_config.serial, data, length); break;
        case X::MODE: data[0] = m_config.mode; break;
        case X::POSITION: data[0] = m_config.position; break;
        default:
            // Selectors carrying the COMMAND bit only take packets and cannot be read.
            if (selector & X::COMMAND)
                return -EINVAL;
            // Reply to a generic command: the first payload byte it carried, plus one.
            const auto packets = m_writes.find(uint8_t(selector | X::COMMAND));
            // Uses the last packet written to the command selector: a packet whose byte 4 is 7
            // gives a reply of 8. With no packet written, the reply is 0.
            data[0] = packets == m_writes.end() ? 0 : uint8_t(packets->second.back()[4] + 1);
        }
        return 0;
    }
    switch (selector) {
    case X::STATUS:
    case X::CLOCK:
    case X::PARAMS3:
    case X::PARAMS4:
    case X::CALIBRATION_LENGTH:
    case X::POSITION: return -EINVAL;  // read-only
    // The first byte announces a length. A later TEXT write keeps the smaller of that length and
    // its own size: announcing 10 and then writing 64 bytes stores 10 characters.
    case X::LENS_CALIBRATION: m_announcedLength = data[0]; break;
    case X::TEXT:
        m_writtenText.assign(reinterpret_cast<const char*>(data), std::min<size_t>(m_announcedLength, length));
        break;
    case X::SWITCH_MODE:
        // Only modes 1 and 2 are accepted. A refused value leaves the mode unchanged and is not
        // recorded.
        if (data[0] != 1 && data[0] != 2)
            return -EINVAL;
        m_config.mode = data[0];
        break;
    default: break;
    }
    // Stores the full buffer of every accepted write for writes, lastWrite and the command
    // replies.
    m_writes[selector].emplace_back(data, data + length);
    return 0;
}

std::shared_ptr<Camera> plugCamera(CameraConfig config)
{
    auto camera = std::make_shared<Camera>(std::move(config));
    VideoInputDevice device;
    {
        // The id and any default name are assigned under the registry lock. For example, a camera
        // plugged as id 2 with no unique name becomes usb-sim-2.
        std::lock_guard<std::mutex> lock(registry().mutex);
        const int id = registry().nextId++;
        CameraConfig& c = camera->m_config;
        if (c.uniqueName.empty())
            c.uniqueName = "usb-sim-" + std::to_string(id);
        camera->m_device.friendlyName = c.friendlyName;
        camera->m_device.uniqueName = c.uniqueName;
        camera->m_device.vendorId = c.vendorId;
        camera->m_device.productId = c.productId;
        camera->m_device.simulatedId = id;
        camera->m_plugged = true;
        registry().cameras.push_back(camera);
        device = camera->m_device;
    }
    // The lock is released first because plugAudioInput takes the registry mutex itself, and
    // std::mutex cannot be locked twice by one thread.
    const CameraConfig& c = camera->config();
    if (!c.microphone.empty())
        camera->m_microphone = plugAudioInput(c.microphone + ", USB Audio", "sim:" + c.uniqueName + ",mic");
    if (!c.mediaPath.empty()) {
        MediaStream::Live live{c.realTime, c.loops, camera->m_microphone, camera->m_sent};
        camera->m_stream = std::make_unique<MediaStream>(c.mediaPath, live);
        // A real-time playback is always announced as "nut"; a plain file uses the configured
        // media format.
        addSimulatedCaptureDevice(c.uniqueName, camera->m_stream->url(), c.realTime ? "nut" : c.mediaFormat);
    }
    std::function<void(const VideoInputDevice&, bool)> listener;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        listener = registry().listener;
    }
    // The listener is called outside the lock, so it can call back into the registry.
    if (listener)
        listener(device, true);
    return camera;
}

std::shared_ptr<Camera> plugOtherDevice(const std::string& name, uint16_t vendorId, uint16_t productId)
{
    CameraConfig config;
    config.friendlyName = name;
    config.vendorId = vendorId;
    config.productId = productId;
    config.extensionUnit = false;
    // Plugs a device with no extension unit and no microphone.
    config.microphone.clear();
    return plugCamera(config);
}

void unplug(const std::shared_ptr<Camera>& camera)
{
    if (!camera)
        return;
    std::function<void(const VideoInputDevice&, bool)> listener;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto& cameras = registry().cameras;
        const auto found = std::find(cameras.begin(), cameras.end(), camera);
        // An unknown camera, or one already unplugged, is left alone, so a second unplug does
        // nothing and notifies no one.
        if (found == cameras.end())
            return;
        cameras.erase(found);
        listener = registry().listener;
    }
    {
        std::lock_guard<std::mutex> lock(camera->m_mutex);
        // From here on, control requests already holding the camera get -ENODEV.
        camera->m_plugged = false;
    }
    if (!camera->m_microphone.empty())
        unplugAudioInput(camera->m_microphone);
    if (camera->m_stream) {
        // The capture device is removed before its stream is destroyed, so it never points at a
        // socket that is gone.
        removeSimulatedCaptureDevice(camera->config().uniqueName);
        camera->m_stream.reset();  // a running read sees the end of its input
    }
    if (listener)
        listener(camera->device(), false);
}

void unplugAll()
{
    // The list is copied and the lock released because unplug locks the registry itself.
    std::vector<std::shared_ptr<Camera>> cameras;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        cameras = registry().cameras;
    }
    for (const auto& camera : cameras)
        unplug(camera);
    std::lock_guard<std::mutex> lock(registry().mutex);
    // This also drops audio inputs and outputs plugged directly rather than through a camera.
    registry().audioInputs.clear();
    registry().audioOutputs.clear();
}

void setDeviceListener(std::function<void(const VideoInputDevice& device, bool added)> listener)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().listener = std::move(listener);
}

void setExclusive(bool exclusive)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().exclusive = exclusive;
}

std::string plugAudioInput(const std::string& friendlyName, const std::string& uniqueName, int channels, int sampleRate)
{
    SimulatedAudioInput input;
    // Without a unique name, "sim:" plus the friendly name is used. Duplicate names are stored
    // without checking.
    input.device = {friendlyName, uniqueName.empty() ? "sim:" + friendlyName : uniqueName};
    input.channels = channels;
    input.sampleRate = sampleRate;
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().audioInputs.push_back(input);
    return input.device.uniqueName;
}

void unplugAudioInput(const std::string& uniqueName)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto& inputs = registry().audioInputs;
    // Removes every input with the name. Captures already opened keep their sink alive through the
    // shared_ptr, but deliverAudio no longer finds it.
    inputs.erase(
        std::remove_if(inputs.begin(), inputs.end(),
                       [&](const SimulatedAudioInput& input) { return input.device.uniqueName == uniqueName; }),
        inputs.end());
}

void plugAudioOutput(const std::string& friendlyName)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().audioOutputs.push_back(friendlyName);
}

bool deliverAudio(const std::string& uniqueName, const std::vector<uint8_t>& pcm, double streamSeconds)
{
    std::shared_ptr<CaptureSink> sink;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        // The loop does not stop at the first match, so with duplicate names the last matching
        // input's sink is used.
        for (const auto& input : registry().audioInputs)
            if (input.device.uniqueName == uniqueName)
                sink = input.sink;
    }
    // Returns false when no input has the name, or when no capture on it is running.
    if (!sink)
        return false;
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (!sink->handler)
        return false;
    // Called under the sink's mutex only, with the registry lock already released, so the handler
    // can call registry functions without deadlocking.
    sink->handler(streamSeconds, pcm.data(), pcm.size());
    return true;
}

}  // namespace sim
}  // namespace tarsin::platform
