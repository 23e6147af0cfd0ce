/*
 * Drives one V4L2 video input through the platform layer. OpenDevice binds the device and its
 * extension-unit control and settles a format; when record folders are set, it also prepares an
 * AVI recording with an optional sound input. Run starts the capture, and each frame then flows
 * through onFrame to the recorder, to the ring callback and into a single-slot buffer that
 * QueryFrame waits on by serial number. A text description of the capture goes to a .GRF file, and
 * its name stays in a process-wide table until Close. The remaining methods read and write camera
 * settings as extension-unit controls through XuTool; SetRecordFolders must come before
 * OpenDevice, and Close undoes the rest.
 */
#include "dshow_helper/CCameraDS.h"

#include "base/PerFrameLog.h"

#include "XuTool/XuTool.h"
#include "base/atomic_file.h"
#include "platform/camera_identity.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <unistd.h>

namespace platform = tarsin::platform;

namespace {

const char kSource[] = "dshow_helper/CCameraDS";
// This value is positive, so callers that test a result with < 0 do not count a missing control as
// a failure.
constexpr int32_t kFalse = 1;
constexpr int32_t kFail = int32_t(0x80004005u);

void logError(int line)
{
    LOG(WARNING) << tarsin::formatLogLine("ERR: %s -- %d\n", kSource, line);
}

// The running graphs of this process, by registration cookie.
struct RunningGraphs {
    std::mutex mutex;
    // Cookies start at 1, so 0 in m_rotCookie marks a camera that is not registered.
    uint32_t nextCookie = 1;
    std::map<uint32_t, std::string> names;
};

RunningGraphs& runningGraphs()
{
    // A function-local static, built on first use and shared by every CCameraDS in the process.
    static RunningGraphs table;
    return table;
}

// Where a graph that could not be connected is described when no record
// folder was given (the system's temporary folder).
std::string fallbackFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    // Falls back to /tmp when the system gives no temporary folder.
    return error ? std::string("/tmp") : folder.string();
}

std::string fourccText(uint32_t code)
{
    std::string text(4, ' ');
    // The lowest byte becomes the first character: 0x64636261 reads "abcd".
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((code >> (8 * i)) & 0xff);
    return text;
}

}  // namespace

bool wantsMjpgSubtype(const std::string& videoSubtype, const std::string& deviceKind)
{
    // Example: "mjpg" selects MJPG for any kind, an empty subtype does so only for the two named
    // kinds, and "default" never does.
    if (videoSubtype == "mjpeg" || videoSubtype == "mjpg")
        return true;
    return videoSubtype != "default" && (deviceKind == "Vorna" || deviceKind == "7394");
}

int64_t frameIntervalForFps(int fps)
{
    // Both conversions use integer division and give 0 for any input that is not positive. A rate
    // taken back from an interval can come out higher than the rate that made it, never lower.
    return fps > 0 ? platform::frameIntervalUnitsPerSecond / fps : 0;
}

int fpsForFrameInterval(int64_t frameInterval)
{
    return frameInterval > 0 ? int(platform::frameIntervalUnitsPerSecond / frameInterval) : 0;
}

std::string captureFileName(const std::string& folder, uint32_t graphId, const char* extension)
{
    char name[32];
    // Example: folder "/rec", graph 0x1a2b and ".avi" give "/rec/TSCAPTURE_00001a2b.avi". With a
    // four-character extension the name is 22 characters, within the 32-byte buffer.
    std::snprintf(name, sizeof name, "TSCAPTURE_%08x%s", graphId, extension);
    return folder + "/" + name;
}

CCameraDS::CCameraDS()
{
    // Frames arrive top row first from the capture layer.
    m_callback.setVerticalFlip(false);
}

CCameraDS::~CCameraDS()
{
    Close();
}

int CCameraDS::CountDevices()
{
    return int(platform::listVideoInputs().size());
}

bool CCameraDS::GetDeviceName(int index, char* buffer, int size)
{
    const auto devices = platform::listVideoInputs();
    // An index past the list, or a buffer that cannot be used, leaves the buffer untouched.
    if (index < 0 || size_t(index) >= devices.size() || !buffer || size <= 0)
        return true;
    const std::string& name = devices[size_t(index)].friendlyName;
    // Copies at most size - 1 bytes and then terminates, so a long name is cut rather than
    // overrun.
    const size_t length = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return true;
}

bool CCameraDS::BindFilter(int index, CaptureFilter& out, bool video)
{
    if (index < 0)
        return false;
    if (video) {
        const auto devices = platform::listVideoInputs();
        if (size_t(index) >= devices.size())
            return true;
        // The device record is kept for the graph description. The capture and the extension-unit
        // control are opened separately, and either may come back null.
        out.device = devices[size_t(index)];
        out.video = platform::openVideoCapture(out.device);
        out.control = platform::openCameraControl(out.device, platform::cameraXuPropertySet);
    } else {
        const auto inputs = platform::listAudioInputs();
        if (size_t(index) >= inputs.size())
            return true;
        // Sound inputs are addressed by their unique name.
        out.audio = platform::openAudioCapture(inputs[size_t(index)].uniqueName);
    }
    return true;
}

bool CCameraDS::OpenDevice(int deviceIndex, bool showPropertyPage, int& width, int& height, int& fps,
                           std::string deviceKind, int audioDeviceIndex)
{
    // Each call enumerates anew, so deviceIndex refers to the devices present now.
    BindFilter(deviceIndex, m_filter, true);
    if (!m_filter.video)
        return false;  // nothing at that position: no capture to build
    // The capture object's address, cut to 32 bits, serves as the id in the AVI, .GRF and table
    // names of this open.
    m_graphId = uint32_t(reinterpret_cast<uintptr_t>(m_filter.video.get()));

    if (showPropertyPage) {
        // On this path width, height and fps come back as the device ended up, and the result of
        // the interactive choice is not checked.
        chooseFormatInteractively(width, height, fps);
    } else if (!chooseFormat(deviceKind, width, height, fps)) {
        return false;
    }

    // The recording branch: the device's frames also go to an AVI file, with
    // the sound of the audio input when one is bound.
    m_aviPath.clear();
    if (!m_recordFolders.empty()) {
        if (audioDeviceIndex >= 0)
            BindFilter(audioDeviceIndex, m_audioFilter, false);
        // Folders are dealt out by device index: with "a;b", device 3 records into b.
        const std::string& folder = m_recordFolders[size_t(deviceIndex) % m_recordFolders.size()];
        m_aviPath = captureFileName(folder, m_graphId, ".avi");
        LOG(INFO) << tarsin::formatLogLine("output %s\n", m_aviPath.c_str());
        // The recorder is only created here; Run opens it once the connected size and rate are
        // known.
        m_recorder = std::make_unique<AviRecorder>();
    }

    platform::VideoFormat connected;
    // A format the device cannot convert, or one without a frame interval, ends the open; the
    // graph is still described so it can be diagnosed.
    if (!m_filter.video->canConvert() || !m_filter.video->getFormat(connected) || connected.frameInterval <= 0) {
        // saveGraph writes to the first folder, so the fallback added here is used only when no
        // record folder was set. It stays in the list afterwards.
        m_recordFolders.push_back(fallbackFolder());
        saveGraph();
        return false;
    }
    m_width = connected.width;
    m_height = connected.height;
    // The connected format, not the one asked for, sets the size every frame must have in onFrame
    // and QueryFrame.
    m_fps = fpsForFrameInterval(connected.frameInterval);
    m_opened = true;
    // The ring starts empty and learns the frame size and camera number before any frame can
    // arrive, because the capture has not been started yet.
    m_callback.reset();
    m_callback.setFrameSize(m_width, m_height);
    m_callback.setCameraIndex(deviceIndex);
    // Without record folders, a good open makes no .GRF file and no table entry.
    if (!m_recordFolders.empty())
        saveGraph();
    return true;
}

bool CCameraDS::OpenDefault(int deviceIndex, bool showPropertyPage)
{
    int width = defaultWidth;
    int height = defaultHeight;
    int fps = defaultFps;
    return OpenDevice(deviceIndex, showPropertyPage, width, height, fps, std::string(), -1);
}

bool CCameraDS::chooseFormat(const std::string& deviceKind, int& width, int& height, int& fps)
{
    // The current format is the base, so fields this function does not set keep the device's
    // values.
    if (!m_filter.video->getFormat(m_streamFormat))
        return false;
    platform::VideoFormat format = m_streamFormat;
    format.width = width;
    format.height = height;
    if (fps > 0)
        format.frameInterval = frameIntervalForFps(fps);
    if (wantsMjpgSubtype(m_videoSubtype, deviceKind))
        format.pixelFormat = platform::fourccMjpg;
    // setFormat returns 0 or a negative errno, which strerror turns into text for the log. The
    // caller's width, height and fps are left as given.
    if (const int error = m_filter.video->setFormat(format)) {
        LOG(WARNING) << tarsin::formatLogLine("%s\n", std::strerror(-error));
        return false;
    }
    return true;
}

bool CCameraDS::chooseFormatInteractively(int& width, int& height, int& fps)
{
    // Listing applies every format in turn, so the device is set again below.
    ListStreamCaps();
    platform::VideoFormat format;
    if (m_filter.video->getFormat(format)) {
        format.width = width;
        format.height = height;
        if (fps > 0)
            format.frameInterval = frameIntervalForFps(fps);
        m_filter.video->setFormat(format);
    }
    // V4L2 devices have no property page of their own; what the device ended
    // with goes back to the caller, as the user's choice would.
    if (m_filter.video->getFormat(format)) {
        width = format.width;
        height = format.height;
        fps = fpsForFrameInterval(format.frameInterval);
    }
    return true;
}

void CCameraDS::ListStreamCaps()
{
    LOG(INFO) << tarsin::formatLogLine("available input config:\n");
    if (!m_filter.video)
        return;
    std::set<std::tuple<int, int, float>> printed;
    for (const platform::VideoFormat& format : m_filter.video->formats()) {
        // Each format is tried on the device, and only those it accepts are listed; the set drops
        // repeats of the same size and rate.
        if (m_filter.video->setFormat(format) != 0)
            continue;
        const float rate = float(fpsForFrameInterval(format.frameInterval));
        if (printed.insert({format.width, format.height, rate}).second)
            LOG(INFO) << tarsin::formatLogLine("  %dx%d, fps %.2f\n", format.width, format.height, double(rate));
    }
}

void CCameraDS::saveGraph()
{
    uint32_t cookie = 0;
    // Each call takes a new cookie, which is also kept in m_rotCookie so Close can remove the
    // entry.
    AddToRot(cookie);
    m_graphPath = captureFileName(m_recordFolders.front(), m_graphId, ".GRF");
    SaveGraphFile(m_graphPath);
}

int32_t CCameraDS::AddToRot(uint32_t& cookie)
{
    char name[64];
    // Example: graph 0x1a2b in process 1234 gives "FilterGraph 00001a2b pid 000004d2", 33
    // characters, within 64.
    std::snprintf(name, sizeof name, "FilterGraph %08x pid %08x", m_graphId, unsigned(::getpid()));
    LOG(INFO) << tarsin::formatLogLine("AddToRot: %s\n", name);
    RunningGraphs& table = runningGraphs();
    std::lock_guard<std::mutex> lock(table.mutex);
    cookie = table.nextCookie++;
    table.names[cookie] = name;
    m_rotCookie = cookie;
    return 0;
}

int32_t CCameraDS::SaveGraphFile(const std::string& path)
{
    char name[64];
    std::snprintf(name, sizeof name, "FilterGraph %08x pid %08x", m_graphId, unsigned(::getpid()));
    std::ostringstream out;
    out << name << "\n";
    // The file is plain text: the graph name, the device, the connected format when it can be
    // read, the grabber, and the recording target.
    out << "capture: " << m_filter.device.friendlyName << " (" << m_filter.device.uniqueName << ")\n";
    platform::VideoFormat format;
    if (m_filter.video && m_filter.video->getFormat(format))
        out << "format: " << format.width << "x" << format.height << " " << fourccText(format.pixelFormat)
            << " interval " << format.frameInterval << "\n";
    out << "grabber: BGR24 -> frame ring\n";
    if (!m_aviPath.empty())
        out << "record: " << m_aviPath << (m_audioFilter.audio ? " with audio\n" : "\n");
    // A failed write (full disk) keeps the graph file of the last run whole.
    return tarsin::writeFileAtomically(path, out.str()) ? 0 : kFail;
}

bool CCameraDS::Run()
{
    if (!m_filter.video)
        return false;
    if (m_running)
        return true;
    // The recorder is opened on the first Run, at the connected size and a rate of at least 1.
    // When that fails only a warning is left; frames still reach the ring, and writeVideo refuses
    // them.
    if (m_recorder && !m_recorder->isOpen()) {
        const int channels = m_audioFilter.audio ? m_audioFilter.audio->channels() : 0;
        const int rate = m_audioFilter.audio ? m_audioFilter.audio->sampleRate() : 0;
        if (!m_recorder->open(m_aviPath, m_width, m_height, std::max(m_fps, 1), channels, rate))
            LOG(WARNING) << tarsin::formatLogLine("can not record to %s\n", m_aviPath.c_str());
    }
    m_running = m_filter.video->start([this](const platform::VideoFrame& frame) { onFrame(frame); });
    // Sound is captured only to be recorded, so it starts only once video runs and the file is
    // open.
    if (m_running && m_audioFilter.audio && m_recorder && m_recorder->isOpen())
        m_audioFilter.audio->start([this](double, const uint8_t* data, size_t bytes) { onAudio(data, bytes); });
    return m_running;
}

void CCameraDS::onFrame(const platform::VideoFrame& frame)
{
    // Only whole frames of the connected size go on: a short transfer would be
    // read past its end by everything downstream.
    const size_t expected = size_t(m_width) * size_t(m_height) * 3;
    if (!frame.data || frame.width != m_width || frame.height != m_height || frame.bytes < expected)
        return;
    // The recorder has its own lock, so writing outside m_bufferMutex does not hold up a waiting
    // QueryFrame.
    if (m_recorder)
        m_recorder->writeVideo(frame.data, frame.width, frame.height);
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    // Only the expected bytes are kept, so a larger transfer is cut to one frame; the serial tells
    // QueryFrame that a new frame is here.
    m_currentBuffer.assign(frame.data, frame.data + expected);
    ++m_currentSerial;
    m_callback.BufferCB(frame.streamSeconds, m_currentBuffer.data(), long(expected));
    m_frameArrived.notify_all();
}

void CCameraDS::onAudio(const uint8_t* data, size_t bytes)
{
    if (m_recorder)
        m_recorder->writeAudio(data, bytes);
}

void CCameraDS::setFrameWait(FrameWait wait)
{
    m_wait = std::move(wait);
}

cv::Mat CCameraDS::QueryFrame()
{
    // Run returns at once when the capture already runs, so the first QueryFrame is what starts
    // it.
    if (!Run())
        return cv::Mat();
    std::unique_lock<std::mutex> lock(m_bufferMutex);
    // A frame counts as new only when its serial is past the last one returned. So each frame is
    // handed out at most once, and of several that arrived between calls only the newest.
    const auto arrived = [this] { return m_currentSerial > m_returnedSerial; };  // under m_bufferMutex
    bool ready = false;
    if (m_wait) {
        // The custom wait polls the check, which takes m_bufferMutex itself; holding the lock
        // across it would lock that mutex twice on this thread.
        lock.unlock();
        ready = m_wait(
            [&] {
                std::lock_guard<std::mutex> check(m_bufferMutex);
                return arrived();
            },
            queryFrameTimeoutMs);
        lock.lock();
    } else {
        // The capture thread wakes this wait with every frame it stores.
        ready = m_frameArrived.wait_for(lock, std::chrono::milliseconds(queryFrameTimeoutMs), arrived);
    }
    // A timed-out wait leaves m_returnedSerial as it was.
    if (!ready)
        return cv::Mat();
    const size_t expected = size_t(m_width) * size_t(m_height) * 3;
    // The buffer can differ from the connected size, for example after Close has cleared it.
    if (m_currentBuffer.size() != expected)
        return cv::Mat();
    // m_frame is reallocated only when the size changes; otherwise every call copies into the same
    // pixels.
    if (int(m_currentBuffer.size()) != m_bufferSize || m_frame.rows != m_height || m_frame.cols != m_width) {
        m_bufferSize = int(m_currentBuffer.size());
        m_frame.create(m_height, m_width, CV_8UC3);
    }
    std::memcpy(m_frame.data, m_currentBuffer.data(), expected);
    m_returnedSerial = m_currentSerial;
    // The returned Mat shares m_frame's pixels, so the next QueryFrame overwrites what the caller
    // holds; a caller that keeps frames must clone them.
    return m_frame;
}

void CCameraDS::Close()
{
    // Sound stops first, then video. Once both have stopped no callback writes into the recorder,
    // and only then is it finished.
    if (m_audioFilter.audio)
        m_audioFilter.audio->stop();
    if (m_filter.video)
        m_filter.video->stop();  // returns once no frame is being handed over
    m_running = false;
    // Removes this camera's table entry, if saveGraph made one.
    if (m_rotCookie != 0) {
        RunningGraphs& table = runningGraphs();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.names.erase(m_rotCookie);
        m_rotCookie = 0;
    }
    if (m_recorder && !m_recorder->close())
        LOG(WARNING) << tarsin::formatLogLine("can not finish recording %s\n", m_aviPath.c_str());
    m_recorder.reset();
    // Replacing the filters destroys their captures and the control.
    m_audioFilter = CaptureFilter();
    m_filter = CaptureFilter();
    m_opened = false;
    m_width = 0;
    m_height = 0;
    m_bufferSize = 0;
    // The buffer is cleared under its lock, and the serials go back to 0 so a later open starts
    // fresh.
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_currentBuffer.clear();
    m_currentSerial = m_returnedSerial = 0;
}

void CCameraDS::ReleaseGraph()
{
    Close();
}

void CCameraDS::SetRecordFolders(const std::string& folders)
{
    // Splitting on ';' keeps empty pieces: "a;;b" gives a, an empty folder and b, and a trailing
    // ';' adds an empty last one. An empty string leaves no folder, which turns recording off.
    m_recordFolders.clear();
    if (folders.empty())
        return;
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(';', start);
        m_recordFolders.push_back(folders.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

int32_t CCameraDS::XuGet(int selector, uint8_t* buffer, int length)
{
    if (!m_filter.control)
        return kFalse;
    // The selector is cut to its low byte.
    return XuTool::get(m_filter.control.get(), uint8_t(selector), buffer, length);
}

int32_t CCameraDS::XuSet(int selector, const uint8_t* buffer, int length)
{
    if (!m_filter.control)
        return kFalse;
    return XuTool::set(m_filter.control.get(), uint8_t(selector), buffer, length);
}

uint8_t CCameraDS::ReadCalibrationHeader()
{
    uint8_t reply[12] = {};
    // The reply is 12 bytes; its second byte is returned, or 0 when the read fails.
    if (XuGet(XuControl::CALIBRATION_LENGTH, reply, sizeof reply) < 0) {
        logError(__LINE__);
        return 0;
    }
    return reply[1];
}

int CCameraDS::ReadCalibrationData(char* buffer, uint8_t& length)
{
    if (!buffer) {
        logError(__LINE__);
        return 0;
    }
    uint8_t header[12] = {};
    if (XuGet(XuControl::CALIBRATION_LENGTH, header, sizeof header) < 0) {
        logError(__LINE__);
        return 0;
    }
    // header[0] gives n; length is set even when the data read then fails.
    length = header[0];
    // The control sends n + 4 bytes; only the n data bytes and a terminator
    // reach the caller, so 256 bytes always hold them.
    uint8_t reply[255 + 4] = {};
    if (XuGet(XuControl::CALIBRATION_DATA, reply, length + 4) < 0) {
        logError(__LINE__);
        return 0;
    }
    std::memcpy(buffer, reply, length);
    buffer[length] = '\0';
    LOG(INFO) << tarsin::formatLogLine("calib data: %s\n", buffer);
    return 1;
}

namespace {

// Splits a '$'-ended field list of a 32-byte reply into up to `count` integers.
void parseParams(const uint8_t* reply, int* values, int count)
{
    // The reply is read up to its first zero byte, or 32 bytes at most.
    const std::string text(reinterpret_cast<const char*>(reply), strnlen(reinterpret_cast<const char*>(reply), 32));
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        // Example: "12$-3$7$" yields 12, -3 and 7. A field without a closing '$' stops the parse,
        // and the values not reached keep what they held.
        const size_t end = text.find('$', start);
        if (end == std::string::npos)
            return;
        values[i] = std::atoi(text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

}  // namespace

void CCameraDS::ReadParams3(int& a, int& b, int& c)
{
    uint8_t reply[32] = {};
    if (XuGet(XuControl::PARAMS3, reply, sizeof reply) < 0)
        return;
    // The values start as the caller's, so fields the reply lacks, and the whole set after a
    // failed read, leave the arguments unchanged.
    int values[3] = {a, b, c};
    parseParams(reply, values, 3);
    std::tie(a, b, c) = std::tie(values[0], values[1], values[2]);
}

void CCameraDS::ReadParams4(int& a, int& b, int& c, int& d)
{
    uint8_t reply[32] = {};
    if (XuGet(XuControl::PARAMS4, reply, sizeof reply) < 0)
        return;
    int values[4] = {a, b, c, d};
    parseParams(reply, values, 4);
    std::tie(a, b, c, d) = std::tie(values[0], values[1], values[2], values[3]);
}

int32_t CCameraDS::WriteParams3()
{
    // The control is 32 bytes; what follows the block is zero.
    uint8_t block[32] = {};
    // params3 must be no larger than 32 bytes to fit the block.
    std::memcpy(block, params3, sizeof params3);
    return XuSet(XuControl::SET_PARAMS3, block, sizeof block);
}

int32_t CCameraDS::WriteParams4()
{
    uint8_t block[32] = {};
    std::memcpy(block, params4, sizeof params4);
    return XuSet(XuControl::SET_PARAMS4, block, sizeof block);
}

int32_t CCameraDS::ReadRtc()
{
    uint8_t text[XuControl::clockTextLength + 1] = {};
    // The buffer is one byte longer than the read, so the text stays terminated even when the
    // camera fills every byte. The log line is written whatever the result.
    const int32_t result = XuGet(XuControl::CLOCK, text, XuControl::clockTextLength);
    LOG(INFO) << tarsin::formatLogLine("  RTC: %s\n", reinterpret_cast<const char*>(text));
    return result;
}

int CCameraDS::WriteRtc()
{
    // The camera sets its clock from the rig's recorder; the host time is only read.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return 0;
}

int CCameraDS::WriteText(const char* text, int length)
{
    // length runs from 0 to maxTextLength; the result is 1 when sent and 0 when refused or failed.
    if (!text || length < 0 || length > XuControl::maxTextLength) {
        logError(__LINE__);
        return 0;
    }
    // The length goes out first, in the low byte of a zero-padded block; the text follows in a
    // second control.
    const uint8_t announce[XuControl::paddedLength] = {uint8_t(length), 0, 0, 0, 0};
    if (XuSet(XuControl::LENS_CALIBRATION, announce, sizeof announce) < 0) {
        logError(__LINE__);
        return 0;
    }
    // n + 4 bytes go out; the four after the text are zeros, not whatever follows it.
    std::vector<uint8_t> payload(size_t(length) + 4, 0);
    std::memcpy(payload.data(), text, size_t(length));
    if (XuSet(XuControl::TEXT, payload.data(), int(payload.size())) < 0) {
        logError(__LINE__);
        return 0;
    }
    // The count in parentheses stops at the first zero byte within length.
    LOG(INFO) << tarsin::formatLogLine("len = %d(%d),Write: %s\n", length, int(strnlen(text, size_t(length))),
                                       std::string(text, size_t(length)).c_str());
    return 1;
}

int CCameraDS::WriteControl23(int value)
{
    // value is cut to its low byte. A failed set is only logged, and 0 comes back either way.
    const uint8_t padded[XuControl::paddedLength] = {uint8_t(value), 0, 0, 0, 0};
    if (XuSet(XuControl::MODE, padded, sizeof padded) < 0)
        logError(__LINE__);
    return 0;
}

int CCameraDS::WriteMode(int value)
{
    // Same layout and result as WriteControl23, sent to another control.
    const uint8_t padded[XuControl::paddedLength] = {uint8_t(value), 0, 0, 0, 0};
    if (XuSet(XuControl::SWITCH_MODE, padded, sizeof padded) < 0)
        logError(__LINE__);
    return 0;
}
