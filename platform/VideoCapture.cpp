/*
 * Opens a listed video device for capture, either as a simulated device whose state lives in a
 * process-wide map keyed by unique name, or as a V4L2 node streamed through memory-mapped buffers.
 * Either way the format is set before start, since setFormat refuses with -EBUSY while frames
 * flow, and frames go to the handler until stop. The V4L2 capture runs a thread of its own that
 * polls the device and a wake pipe, converts each dequeued buffer through convertToBgr and queues
 * it again. Simulated frames arrive from sim::deliverFrame on the caller's thread, under the same
 * mutex stop takes.
 */
#include "platform/VideoCapture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tarsin::platform {
namespace {

// ---------------------------------------------------------------- simulated

struct SimulatedCaptureState {
    // setFormat accepts a format when width, height and pixel format match an entry; the frame
    // interval is not compared.
    std::vector<VideoFormat> offered;  // empty: any size in a convertible format
    // The default interval is 10000000 / 30 in integer division, 333333 units per frame.
    VideoFormat current{1920, 1080, fourccYuyv, frameIntervalUnitsPerSecond / 30};
    // Each format setFormat accepted, appended in order; sim::formatsSet returns it.
    std::vector<VideoFormat> history;
    VideoCapture::FrameHandler handler;  // set while a capture runs
};

// Shared by every SimulatedVideoCapture and by the sim functions; a state is created the first
// time its name is looked up.
struct SimulatedCaptures {
    std::mutex mutex;  // held during a delivery, so stop() waits for it
    std::map<std::string, SimulatedCaptureState> states;
};

// A function-local static, built on first use, so it exists whenever a capture or a test first
// touches it.
SimulatedCaptures& simulated()
{
    static SimulatedCaptures instance;
    return instance;
}

// Holds only a name and whether it started, and reaches the shared state under the mutex. Two
// captures of one name share one state, so the second start fails while the first runs.
class SimulatedVideoCapture : public VideoCapture {
public:
    explicit SimulatedVideoCapture(std::string name) : m_name(std::move(name)) {}
    ~SimulatedVideoCapture() override { stop(); }

    std::vector<VideoFormat> formats() override
    {
        std::lock_guard<std::mutex> lock(simulated().mutex);
        return state().offered;
    }
    bool getFormat(VideoFormat& format) override
    {
        std::lock_guard<std::mutex> lock(simulated().mutex);
        format = state().current;
        return true;
    }
    int setFormat(const VideoFormat& format) override
    {
        std::lock_guard<std::mutex> lock(simulated().mutex);
        SimulatedCaptureState& s = state();
        // A running capture keeps its format, because deliverFrame takes each frame's size from
        // current.
        if (s.handler)
            return -EBUSY;
        if (format.width <= 0 || format.height <= 0 || format.frameInterval < 0)
            return -EINVAL;
        // With no list, any positive size passes when its pixel format converts; with a list, 1280
        // x 720 MJPG is refused when only 1920 x 1080 MJPG is listed.
        const bool offered = s.offered.empty()
                                 ? convertiblePixelFormat(format.pixelFormat)
                                 : std::any_of(s.offered.begin(), s.offered.end(), [&](const VideoFormat& f) {
                                       return f.width == format.width && f.height == format.height &&
                                              f.pixelFormat == format.pixelFormat;
                                   });
        if (!offered)
            return -EINVAL;
        s.current = format;
        s.history.push_back(format);
        return 0;
    }
    bool canConvert() override
    {
        std::lock_guard<std::mutex> lock(simulated().mutex);
        return convertiblePixelFormat(state().current.pixelFormat);
    }
    bool start(FrameHandler handler) override
    {
        std::lock_guard<std::mutex> lock(simulated().mutex);
        SimulatedCaptureState& s = state();
        // One handler per name; an empty handler or an unconvertible current format refuses the
        // start.
        if (s.handler || !handler || !convertiblePixelFormat(s.current.pixelFormat))
            return false;
        s.handler = std::move(handler);
        m_running = true;
        return true;
    }
    void stop() override
    {
        // A capture that never started leaves the handler alone, since it may belong to another
        // capture of the same name.
        if (!m_running)
            return;
        std::lock_guard<std::mutex> lock(simulated().mutex);
        state().handler = nullptr;
        m_running = false;
    }

private:
    // operator[] inserts a default state for a new name, so this lookup always yields a state.
    SimulatedCaptureState& state() { return simulated().states[m_name]; }

    std::string m_name;
    bool m_running = false;
};

// ---------------------------------------------------------------- V4L2

int xioctl(int fd, unsigned long request, void* argument)
{
    // Retries a call a signal interrupted; the result is 0 or the negative errno, which the
    // capture methods pass on.
    int result;
    do
        result = ::ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result < 0 ? -errno : 0;
}

int64_t intervalUnits(const v4l2_fract& interval)
{
    // Multiplies before dividing to keep precision: 1/30 s gives 10000000 * 1 / 30 = 333333. A
    // zero denominator gives 0, meaning unknown.
    return interval.denominator ? frameIntervalUnitsPerSecond * interval.numerator / interval.denominator : 0;
}

}  // namespace

namespace {

// The frame size a JPEG's header announces, read from its first start-of-frame
// segment without decoding anything: SOI, then marker segments (FF xx, a
// big-endian length that counts itself) up to the first SOFn, whose payload
// is precision (1 byte), height (2), width (2). False when the buffer is not a
// JPEG or ends before that segment.
bool jpegFrameSize(const uint8_t* data, size_t bytes, int& width, int& height)
{
    // SOI is FF D8; four bytes leave room for one marker and its length after it.
    if (bytes < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t i = 2;
    // Each pass needs the marker and its two length bytes inside the buffer.
    while (i + 4 <= bytes) {
        if (data[i] != 0xFF)
            return false;
        const uint8_t marker = data[i + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length: TEM, RSTn
            i += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)  // SOI, EOI, SOS before any frame
            return false;
        // The length counts its own two bytes, so a value below 2 cannot be a segment.
        const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
        if (length < 2)
            return false;
        // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Seven is the least length that holds height and width (2 length + 1 precision + 2 +
            // 2); i + 9 <= bytes keeps data[i + 8] inside the buffer.
            if (length < 7 || i + 9 > bytes)
                return false;
            height = data[i + 5] << 8 | data[i + 6];
            width = data[i + 7] << 8 | data[i + 8];
            return true;
        }
        // Skips the two marker bytes and the segment: an APP0 of length 16 at i = 2 moves i to 20.
        i += 2 + length;
    }
    return false;
}

bool convert(uint32_t pixelFormat, int width, int height, const uint8_t* data, size_t bytes, cv::Mat& bgr)
{
    // Taken in size_t, so 65535 * 65535 does not overflow int before the comparisons below.
    const size_t pixels = size_t(width) * size_t(height);
    switch (pixelFormat) {
    case fourccYuyv:
        if (bytes < pixels * 2)
            return false;
        // The Mat wraps the device buffer without copying; cvtColor writes a new image into bgr.
        cv::cvtColor(cv::Mat(height, width, CV_8UC2, const_cast<uint8_t*>(data)), bgr, cv::COLOR_YUV2BGR_YUYV);
        return true;
    case fourccBgr24:
    case fourccRgb24:
        if (bytes < pixels * 3)
            return false;
        if (pixelFormat == fourccRgb24)
            cv::cvtColor(cv::Mat(height, width, CV_8UC3, const_cast<uint8_t*>(data)), bgr, cv::COLOR_RGB2BGR);
        else
            bgr = cv::Mat(height, width, CV_8UC3, const_cast<uint8_t*>(data));  // already BGR: no copy per frame
        return true;
    case fourccMjpg: {
        // The header's size is compared first: a few hundred bytes can announce
        // a picture of gigabytes, which the decoder would otherwise allocate
        // and fill before the size could be compared.
        int jpegWidth = 0, jpegHeight = 0;
        // bytes must also fit an int, the column count of the one-row Mat imdecode reads.
        if (!jpegFrameSize(data, bytes, jpegWidth, jpegHeight) || jpegWidth != width || jpegHeight != height ||
            bytes > size_t(std::numeric_limits<int>::max()))
            return false;
        bgr = cv::imdecode(cv::Mat(1, int(bytes), CV_8UC1, const_cast<uint8_t*>(data)), cv::IMREAD_COLOR);
        // The decoded image is checked again against the size asked for.
        return !bgr.empty() && bgr.cols == width && bgr.rows == height;
    }
    default: return false;
    }
}

}  // namespace

bool convertToBgr(uint32_t pixelFormat, int width, int height, const uint8_t* data, size_t bytes, cv::Mat& bgr) noexcept
{
    // The capture loop calls this for every buffer a device sends: nothing a
    // device sends may end that loop, so what OpenCV throws (a decoder
    // refusing a header, an allocation failing) is a buffer that cannot be
    // converted.
    try {
        // A null buffer or a non-positive size goes straight to the failure path below.
        if (data && width > 0 && height > 0 && convert(pixelFormat, width, height, data, bytes, bgr))
            return true;
    } catch (...) {
    }
    // Every failure, returned or thrown, leaves bgr empty, so no earlier image remains in it.
    bgr.release();
    return false;
}

namespace {

// Owns the descriptor openVideoCapture opened and closes it after stopping. Buffers, wake pipe and
// handler exist only between a successful start and stop.
class V4l2VideoCapture : public VideoCapture {
public:
    explicit V4l2VideoCapture(int fd) : m_fd(fd) {}
    ~V4l2VideoCapture() override
    {
        stop();
        ::close(m_fd);
    }

    std::vector<VideoFormat> formats() override
    {
        std::vector<VideoFormat> list;
        v4l2_fmtdesc description{};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Each of the three nested enumerations counts its index up from 0 until a call fails.
        // Only discrete sizes and intervals are listed, so sizes a device offers as a stepwise
        // range do not appear.
        for (; xioctl(m_fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
            v4l2_frmsizeenum size{};
            size.pixel_format = description.pixelformat;
            for (; xioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
                if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                    break;  // stepwise ranges are not listed size by size
                v4l2_frmivalenum interval{};
                interval.pixel_format = description.pixelformat;
                interval.width = size.discrete.width;
                interval.height = size.discrete.height;
                for (; xioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
                    if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                        break;
                    list.push_back({int(size.discrete.width), int(size.discrete.height), description.pixelformat,
                                    intervalUnits(interval.discrete)});
                }
            }
        }
        return list;
    }

    bool getFormat(VideoFormat& format) override
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_G_FMT, &f) != 0)
            return false;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.width = int(f.fmt.pix.width);
        format.height = int(f.fmt.pix.height);
        format.pixelFormat = f.fmt.pix.pixelformat;
        // A driver without G_PARM still reports its format, with the interval 0 for unknown.
        format.frameInterval =
            xioctl(m_fd, VIDIOC_G_PARM, &parm) == 0 ? intervalUnits(parm.parm.capture.timeperframe) : 0;
        return true;
    }

    int setFormat(const VideoFormat& format) override
    {
        if (m_thread.joinable())
            return -EBUSY;
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Starting from the current format keeps the fields not set here as the driver reported
        // them.
        if (const int error = xioctl(m_fd, VIDIOC_G_FMT, &f))
            return error;
        f.fmt.pix.width = uint32_t(format.width);
        f.fmt.pix.height = uint32_t(format.height);
        f.fmt.pix.pixelformat = format.pixelFormat;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (const int error = xioctl(m_fd, VIDIOC_S_FMT, &f))
            return error;
        // The driver answers with the nearest format it has; anything else is a refusal.
        if (int(f.fmt.pix.width) != format.width || int(f.fmt.pix.height) != format.height ||
            f.fmt.pix.pixelformat != format.pixelFormat)
            return -EINVAL;
        if (format.frameInterval > 0) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // timeperframe is frameInterval / 10000000 seconds: 333333/10000000 for 30 fps.
            parm.parm.capture.timeperframe = {uint32_t(format.frameInterval), uint32_t(frameIntervalUnitsPerSecond)};
            xioctl(m_fd, VIDIOC_S_PARM, &parm);  // drivers without rate control keep their own
        }
        return 0;
    }

    bool canConvert() override
    {
        VideoFormat format;
        return getFormat(format) && convertiblePixelFormat(format.pixelFormat);
    }

    bool start(FrameHandler handler) override
    {
        // The format is read once into m_format; the loop converts every buffer with the size and
        // pixel format read at start.
        if (m_thread.joinable() || !handler || !getFormat(m_format) || !convertiblePixelFormat(m_format.pixelFormat))
            return false;
        v4l2_requestbuffers request{};
        // The driver may grant another count; the loop maps as many buffers as it returned.
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
            return false;
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return releaseBuffers(), false;
            // Mapped at the offset QUERYBUF reported, then queued so the driver can fill it once
            // streaming starts.
            void* memory = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (memory == MAP_FAILED)
                return releaseBuffers(), false;
            m_buffers.push_back({memory, buffer.length});
            if (xioctl(m_fd, VIDIOC_QBUF, &buffer) != 0)
                return releaseBuffers(), false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The pipe lets stop wake the thread out of its blocking poll.
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            return releaseBuffers(), false;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
            closeWake();
            return releaseBuffers(), false;
        }
        m_handler = std::move(handler);
        // Started last, once every resource the loop reads exists.
        m_thread = std::thread([this] { loop(); });
        return true;
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        // A byte on the pipe ends the loop and join waits for a handler call under way; only then
        // are streaming stopped and the buffers unmapped, since the loop reads them.
        const char byte = 1;
        (void)!::write(m_wake[1], &byte, 1);
        m_thread.join();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        closeWake();
        releaseBuffers();
        m_handler = nullptr;
    }

private:
    // One mapped buffer, stored at the driver's buffer index.
    struct Mapping {
        void* memory;
        size_t length;
    };

    void loop()
    {
        // streamSeconds counts from the thread's start on a monotonic clock.
        const auto start = std::chrono::steady_clock::now();
        cv::Mat bgr;
        for (;;) {
            // No timeout: only a frame, a wake byte or an error ends the wait.
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The pipe is checked before the device, so stop takes effect even while a frame is
            // ready.
            if (fds[1].revents & POLLIN)
                return;
            if (fds[0].revents & (POLLERR | POLLHUP))
                return;  // the device went away
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            // A failing DQBUF, such as EAGAIN on the non-blocking descriptor, goes back to poll.
            if (xioctl(m_fd, VIDIOC_DQBUF, &buffer) != 0)
                continue;
            const Mapping& mapping = m_buffers[buffer.index];
            // bytesused is clamped to the mapping, so conversion never reads past it; a short
            // buffer then fails the size checks in convertToBgr.
            const size_t used = std::min<size_t>(buffer.bytesused, mapping.length);
            if (!(buffer.flags & V4L2_BUF_FLAG_ERROR) &&
                convertToBgr(m_format.pixelFormat, m_format.width, m_format.height,
                             static_cast<const uint8_t*>(mapping.memory), used, bgr)) {
                VideoFrame frame;
                // frame.data points into bgr, which is reused for the next buffer, so it stays
                // valid only during the handler call.
                frame.data = bgr.data;
                frame.bytes = bgr.total() * bgr.elemSize();
                frame.width = bgr.cols;
                frame.height = bgr.rows;
                frame.streamSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                m_handler(frame);
            }
            // Queued again whether or not it was delivered, so the driver keeps all its buffers.
            xioctl(m_fd, VIDIOC_QBUF, &buffer);
        }
    }

    void releaseBuffers()
    {
        for (const Mapping& mapping : m_buffers)
            ::munmap(mapping.memory, mapping.length);
        m_buffers.clear();
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // A count of 0 frees the driver's buffers.
        xioctl(m_fd, VIDIOC_REQBUFS, &request);
    }

    void closeWake()
    {
        // Each end is closed once and set to -1, so a second call does nothing.
        for (int& fd : m_wake)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    }

    int m_fd;
    int m_wake[2] = {-1, -1};
    VideoFormat m_format;
    std::vector<Mapping> m_buffers;
    FrameHandler m_handler;
    std::thread m_thread;
};

}  // namespace

bool convertiblePixelFormat(uint32_t pixelFormat)
{
    // The four formats convert handles; H264 is not among them.
    return pixelFormat == fourccYuyv || pixelFormat == fourccMjpg || pixelFormat == fourccBgr24 ||
           pixelFormat == fourccRgb24;
}

std::unique_ptr<VideoCapture> openVideoCapture(const VideoInputDevice& device)
{
    // A simulated device opens nothing; its capture is found by unique name.
    if (device.simulatedId >= 0)
        return std::make_unique<SimulatedVideoCapture>(device.uniqueName);
    if (device.node.empty())
        return nullptr;
    // Non-blocking, so DQBUF returns at once; the loop does its waiting in poll.
    const int fd = ::open(device.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<V4l2VideoCapture>(fd);
}

namespace sim {

void setCaptureFormats(const std::string& uniqueName, const std::vector<VideoFormat>& formats)
{
    std::lock_guard<std::mutex> lock(simulated().mutex);
    SimulatedCaptureState& state = simulated().states[uniqueName];
    state.offered = formats;
    // The first listed format becomes current without being added to history.
    if (!formats.empty())
        state.current = formats.front();
}

std::vector<VideoFormat> formatsSet(const std::string& uniqueName)
{
    std::lock_guard<std::mutex> lock(simulated().mutex);
    // operator[] creates an empty state for an unknown name, so this returns an empty list.
    return simulated().states[uniqueName].history;
}

bool deliverFrame(const std::string& uniqueName, const uint8_t* data, size_t bytes, double streamSeconds)
{
    // The handler runs with this mutex held; it is not recursive, so the handler must not call the
    // same capture's methods.
    std::lock_guard<std::mutex> lock(simulated().mutex);
    const auto found = simulated().states.find(uniqueName);
    if (found == simulated().states.end() || !found->second.handler)
        return false;
    VideoFrame frame;
    // The caller's bytes reach the handler unconverted; width and height come from the current
    // format.
    frame.data = data;
    frame.bytes = bytes;
    frame.width = found->second.current.width;
    frame.height = found->second.current.height;
    frame.streamSeconds = streamSeconds;
    found->second.handler(frame);
    return true;
}

void resetCaptures()
{
    std::lock_guard<std::mutex> lock(simulated().mutex);
    // Erases only states with no handler: a capture still running keeps its state and handler.
    for (auto it = simulated().states.begin(); it != simulated().states.end();)
        it = it->second.handler ? std::next(it) : simulated().states.erase(it);
}

}  // namespace sim
}  // namespace tarsin::platform
