// Live mode under load: the simulated camera's 1920 x 960 dual-fisheye
// stream stitched to 1920 x 960 and streamed into a private nginx, as the
// live window wires the services. Measured in one run:
//  - the live GL chain's own cost per frame (upload, YUV -> RGB, 360° stitch
//    into 3840 x 1920, display and output passes, I420 read-back), alone;
//  - the highest camera frame rate at which at most 1 % of the camera's
//    frames are dropped on their way to the writer (short trials), then a
//    long run there, with what the server recorded of what the writer took;
//  - the latency from a frame's SEI time (the camera stamps its sending
//    time) to its arrival at the server (a player on the server sees it;
//    flashes mark the frames), median and 95th percentile;
//  - the resident memory over the long run, each minute and at its peak.
// Run under X: bin/live_pipeline_bench [--minutes 5] [--trial-seconds 30] [--fps N]

#include "app/AppMetaTypes.h"
#include "app/RenderServiceLive.h"
#include "app/SourceReaderLive.h"
#include "app/WriterServiceLive.h"
#include "media/FFmpegReader.h"
#include "platform/SimulatedCamera.h"
#include "ShapeEngine/Engine.h"
#include "tests/media/LocalRtmpServer.h"
#include "tests/support/ProcessOutput.h"
#include "tools/RecordingFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace sim = tarsin::platform::sim;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 960;
constexpr double kFlashEverySeconds = 2.0;

using Clock = std::chrono::steady_clock;

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Delivers queued signals until `done` holds or `seconds` pass; true when done.
// The thread sleeps between events: processEvents with a time limit never
// waits (it drops WaitForMoreEvents), and a loop of it would spin this thread
// on one of the two cores the run is pinned to, starving the render thread's
// rasterisers. The tick wakes the wait to look at `done` and the clock.
bool runUntil(const std::function<bool()>& done, double seconds)
{
    QTimer tick;
    tick.start(50);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

long residentKb(const char* field = "VmRSS:")
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

std::string workFolder()
{
    const std::string dir = fs::absolute("live_pipeline_bench").string();
    fs::create_directories(dir);
    return dir;
}

tarsin::fixtures::RecordingPlan cameraPlan(int fps)
{
    tarsin::fixtures::RecordingPlan plan;
    plan.width = kWidth;
    plan.height = kHeight;
    plan.fps = fps;
    plan.durationSeconds = 10.0;  // played in a loop; 5 flashes a play
    plan.lens1UpsideDown = true;  // as the camera stores it
    return plan;
}

// The camera's stream at `fps`, made once per rate.
std::string cameraClip(int fps)
{
    const std::string path = workFolder() + "/camera_" + std::to_string(fps) + "fps.nut";
    if (!fs::exists(path)) {
        tarsin::fixtures::LiveClipPlan live;
        live.flashEverySeconds = kFlashEverySeconds;
        live.gop = fps;
        const std::string error = tarsin::fixtures::makeLiveCameraClip(path + ".tmp.nut", cameraPlan(fps), live);
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make the camera's clip: %s\n", error.c_str());
            std::exit(1);
        }
        fs::rename(path + ".tmp.nut", path);
    }
    return path;
}

// A player on the server: the time each flash (a white picture after a
// darker one) arrives, on the steady clock.
class Player {
public:
    explicit Player(std::string url) : m_url(std::move(url)), m_thread([this] { run(); }) {}
    ~Player()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<int64_t> flashArrivals() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_flashes;
    }

private:
    static int interrupt(void* self) { return static_cast<Player*>(self)->m_stop.load() ? 1 : 0; }

    void run()
    {
        while (!m_stop) {
            AVFormatContext* input = avformat_alloc_context();
            input->interrupt_callback = {&Player::interrupt, this};
            AVDictionary* options = nullptr;
            av_dict_set(&options, "rtmp_live", "live", 0);
            const bool opened = avformat_open_input(&input, m_url.c_str(), nullptr, &options) >= 0 &&
                                avformat_find_stream_info(input, nullptr) >= 0;
            av_dict_free(&options);
            if (opened)
                play(input);
            avformat_close_input(&input);
            if (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stream is not up yet
        }
    }

    void play(AVFormatContext* input)
    {
        const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0)
            return;
        const AVCodec* codec = avcodec_find_decoder(input->streams[video]->codecpar->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, input->streams[video]->codecpar);
        decoder->thread_count = 1;  // no picture held back
        avcodec_open2(decoder, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool bright = false;
        while (!m_stop && av_read_frame(input, packet) >= 0) {
            const int64_t arrived = steadyMs();
            if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0) {
                    double sum = 0;
                    int count = 0;
                    for (int y = 0; y < frame->height; y += 16)
                        for (int x = 0; x < frame->width; x += 16, ++count)
                            sum += frame->data[0][y * frame->linesize[0] + x];
                    const bool now = count > 0 && sum / count > 200;
                    if (now && !bright) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_flashes.push_back(arrived);
                    }
                    bright = now;
                }
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }

    std::string m_url;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<int64_t> m_flashes;
    std::thread m_thread;
};

struct Result {
    int fps = 0;
    int sent = 0;          // camera frames the reader handed on in the measured window
    int recorded = 0;      // of those, the frames that reached the writer
    int written = 0;       // frames the writer took in the whole stream
    int serverFrames = 0;  // frames the server recorded in the whole stream
    double dropPercent = 0;
    // The camera frames that never reached the writer, and when each was
    // handed on (seconds into the measured window): drops in bursts point
    // at a stall, drops spread evenly at a rate the chain cannot keep.
    std::vector<std::pair<int, double>> dropped;
    std::vector<double> latencyMs;
    std::vector<long> residentKbByMinute;
    long peakResidentKb = 0;
};

// The three live services wired as the live window wires them.
class LiveServices {
public:
    LiveServices()
    {
        reader = new SourceReaderLive;
        reader->setRigWaitFunction([](int) {});
        readerThread.setObjectName("SourceReaderLive");
        reader->moveToThread(&readerThread);
        readerThread.start();
        render.liveMode = true;
        render.startWorker();
        QObject::connect(reader, &SourceReaderLive::updateStitcher, &render, &RenderServiceLive::updateStitcher);
        QObject::connect(&render, &RenderServiceLive::stitcherUpdated, reader, &SourceReaderLive::stitcherUpdated);
        QObject::connect(reader, &SourceReaderLive::previewFrame, &render, &RenderServiceLive::previewFrame);
        QObject::connect(reader, &SourceReaderLive::prepareOutput, &writer, &WriterServiceLive::prepareOutput);
        QObject::connect(reader, &SourceReaderLive::stitchFrame, &render, &RenderServiceLive::stitchFrame);
        QObject::connect(&writer, &WriterServiceLive::stitchingUpdated, reader, &SourceReaderLive::stitchingUpdated);
        QObject::connect(&render, &RenderServiceLive::writeFrame, &writer, &WriterServiceLive::writeFrame);
        QObject::connect(&render, &RenderServiceLive::encodeAudio, &writer, &WriterServiceLive::encodeAudio);
        QObject::connect(reader, &SourceReaderLive::fileOpenSuccess, &window,
                         [this](SourceInfo, int) { opened = true; });
        QObject::connect(reader, &SourceReaderLive::stitchFrame, &window, [this](QSharedPointer<RenderJob> job) {
            if (counting && job->frame && job->frame->mediaType == AVMEDIA_TYPE_VIDEO) {
                sentFrames.push_back(job->current_index);
                sentMs.push_back(steadyMs());
            }
        });
        QObject::connect(&render, &RenderServiceLive::writeFrame, &window, [this](QSharedPointer<RenderJob> job) {
            writtenFrames.insert(job->current_index);
            lastWritten = std::max(lastWritten, job->current_index);
        });
        QObject::connect(&writer, &WriterServiceLive::readyToStitch, &window, [this](ServiceName) {
            if (reader->workMode() != State::PREPARE_TO_STITCH || writer.workMode() != State::PREPARE_TO_STITCH)
                return;
            const pRenderJob job = request(State::STITCHING);
            post([=] { reader->startStitching(0, job); });
            render.startStitching(0, job);
        });
        QObject::connect(&writer, &WriterServiceLive::stitchingStopped, &window,
                         [this](ServiceName) { stopped = true; });
        QObject::connect(reader, &SourceReaderLive::serviceError, &window, [](ServiceName, int code, QString text) {
            std::fprintf(stderr, "reader error %d: %s\n", code, text.toUtf8().constData());
        });
        QObject::connect(&writer, &WriterServiceLive::serviceError, &window, [](ServiceName, int code, QString text) {
            std::fprintf(stderr, "writer error %d: %s\n", code, text.toUtf8().constData());
        });
    }
    ~LiveServices()
    {
        readerThread.quit();
        readerThread.wait();
        delete reader;
    }

    template <typename Call>
    void post(Call call)
    {
        QMetaObject::invokeMethod(reader, std::move(call), Qt::QueuedConnection);
    }

    static pRenderJob request(WorkMode mode)
    {
        RenderConfig config;
        config.render_mode = RenderConfig::RENDER_360;
        config.decode_yuv = true;
        config.readback_i420 = true;
        config.output_kind = RenderConfig::OUTPUT_VIDEO;
        config.output_width = kWidth;
        config.output_height = kHeight;
        return makeRenderJobWithRange(config, tarsin::OrvicaMetadata(), 0, INT_MAX, mode, false, false, false, false);
    }

    bool addCamera(const sim::Camera& camera)
    {
        std::vector<AudioDevice> audios;
        std::string serial, device;
        uint8_t mode = 0;
        if (!reader->getAudioDevices(audios, serial, device, mode))
            return false;
        const QString url = QString::fromStdString("video=" + device + ":audio=" + camera.microphoneUniqueName());
        post([=] { reader->liveAdded(url, 0, true, mode); });
        if (!runUntil([&] { return opened; }, 60))
            return false;
        const pRenderJob job = request(State::PREVIEW_CONTINUE);
        post([=] { reader->startContinuousPreview(0, job); });
        render.startContinuousPreview(0, job);
        return true;
    }

    void goLive(const std::string& url)
    {
        OutputInfo output;
        output.filePath = QString::fromStdString(url);
        output.outputType = 0;
        output.outputSize = QSize(kWidth, kHeight);
        output.bitRateMbps = 6;
        const pRenderJob job = request(State::PREPARE_TO_STITCH);
        post([=] { reader->prepareToStitch(0, job, output); });
        render.prepareToStitch(0, job, output);
    }

    void stop()
    {
        QMetaObject::invokeMethod(&writer, &WriterServiceLive::cancelStitching, Qt::QueuedConnection);
        post([this] { reader->cancelStitching(); });
        render.cancelStitching();
        runUntil([&] { return stopped; }, 60);
        post([this] { reader->cancelContinuousPreview(false); });
        render.cancelContinuousPreview(false);
        runUntil([&] { return reader->workMode() == State::PREVIEW; }, 60);
    }

    SourceReaderLive* reader;
    QThread readerThread;
    RenderServiceLive render;
    WriterServiceLive writer;
    QObject window;
    bool opened = false;
    bool stopped = false;
    // The camera's frames (by the reader's numbering) handed on while
    // counting, and every frame that reached the writer.
    bool counting = false;
    std::vector<int> sentFrames;
    std::vector<int64_t> sentMs;  // when each of sentFrames was handed on
    std::set<int> writtenFrames;
    int lastWritten = -1;
};

tarsin::OrvicaMetadata cameraMetadata()
{
    tarsin::OrvicaMetadata metadata;
    metadata.rigReady = true;
    metadata.rig.cameras = tarsin::fixtures::defaultCameras(kWidth, kHeight);
    metadata.rig.count = int32_t(metadata.rig.cameras.size());
    metadata.rig.cameras[1].flip = 1;
    return metadata;
}

// The GL chain alone: the camera's first picture drawn and read back as a
// streaming frame, with the worker's queue kept full; milliseconds a frame.
double chainCostMs(const std::string& clip)
{
    tarsin::ffmpeg::FFmpegReader decoder;
    decoder.state.yuvOutput = 1;
    tarsin::ffmpeg::pAVData picture;
    if (!decoder.open(clip, 0, false, false, -1) || !decoder.readVideoFrame(picture, true, false)) {
        std::fprintf(stderr, "cannot decode the camera's clip\n");
        std::exit(1);
    }
    RenderServiceLive render;
    render.liveMode = true;
    render.startWorker();
    render.updateStitcher(cameraMetadata(), 0);
    render.startStitching(0, LiveServices::request(State::STITCHING));
    int returned = 0;
    QObject counter;
    QObject::connect(&render, &RenderServiceLive::writeFrame, &counter, [&](QSharedPointer<RenderJob>) { ++returned; });
    constexpr int kWarmUp = 5, kFrames = 60;
    int appended = 0;
    const auto fill = [&](int upTo) {
        while (appended < upTo && appended - returned < RenderWorkerLive::kQueueLimit) {
            pRenderJob job = LiveServices::request(State::STITCHING);
            job->frame = picture;
            render.stitchFrame(job);
            ++appended;
        }
    };
    runUntil(
        [&] {
            fill(kWarmUp);
            return returned >= kWarmUp;
        },
        600);
    const auto start = Clock::now();
    runUntil(
        [&] {
            fill(kWarmUp + kFrames);
            return returned >= kWarmUp + kFrames;
        },
        1800);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
}

Result runLive(int fps, double seconds)
{
    Result result;
    result.fps = fps;
    const std::string clip = cameraClip(fps);
    const std::string folder = workFolder() + "/run_" + std::to_string(fps) + "fps";
    fs::remove_all(folder);
    fs::create_directories(folder);
    writer_test::LocalRtmpServer server(folder);
    if (!server.start()) {
        std::fprintf(stderr, "cannot start nginx\n");
        std::exit(1);
    }
    sim::CameraConfig config;
    config.lensCalibration = tarsin::fixtures::lensCalibrationText(tarsin::fixtures::defaultCameras(kWidth, kHeight));
    config.mediaPath = clip;
    config.realTime = true;
    config.loops = 0;
    const auto camera = sim::plugCamera(config);
    {
        LiveServices services;
        if (!services.addCamera(*camera)) {
            std::fprintf(stderr, "the camera did not open\n");
            std::exit(1);
        }
        runUntil([] { return false; }, 3.0);  // the preview settles
        const std::string key = "bench";
        Player player(server.url(key));
        services.goLive(server.url(key));
        runUntil([&] { return services.writer.workMode() == State::STITCHING; }, 60);
        runUntil([] { return false; }, 2.0);  // the stream settles
        services.counting = true;
        const auto start = Clock::now();
        int minute = 0;
        result.residentKbByMinute.push_back(residentKb());
        while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
            runUntil([] { return false; }, 1.0);
            result.peakResidentKb = std::max(result.peakResidentKb, residentKb());
            const int now = int(std::chrono::duration<double>(Clock::now() - start).count() / 60);
            if (now > minute) {
                minute = now;
                result.residentKbByMinute.push_back(residentKb());
            }
        }
        services.counting = false;
        // The frames still on their way get there (or are dropped) before the end.
        const int last = services.sentFrames.empty() ? -1 : services.sentFrames.back();
        runUntil([&] { return services.lastWritten > last; }, 60);
        services.stop();
        result.sent = int(services.sentFrames.size());
        result.recorded = int(std::count_if(services.sentFrames.begin(), services.sentFrames.end(),
                                            [&](int frame) { return services.writtenFrames.count(frame) > 0; }));
        result.written = int(services.writtenFrames.size());
        for (size_t k = 0; k < services.sentFrames.size(); ++k)
            if (services.writtenFrames.count(services.sentFrames[k]) == 0)
                result.dropped.emplace_back(services.sentFrames[k],
                                            double(services.sentMs[k] - services.sentMs.front()) / 1000.0);
        // Each flash's SEI time: the picture's sending time, stamped by the camera.
        const std::vector<sim::SentPicture> pictures = camera->sentPictures();
        const int clipFrames = int(std::lround(cameraPlan(fps).durationSeconds * fps));
        const int period = int(std::lround(kFlashEverySeconds * fps));
        std::vector<int64_t> flashSent;
        for (size_t k = 0; k < pictures.size(); ++k)
            if ((int(k) % clipFrames + period / 2) % period == 0)
                flashSent.push_back(pictures[k].steadyMs);
        for (int64_t arrived : player.flashArrivals()) {
            const auto sentBefore = std::upper_bound(flashSent.begin(), flashSent.end(), arrived);
            if (sentBefore != flashSent.begin())
                result.latencyMs.push_back(double(arrived - *(sentBefore - 1)));
        }
    }
    sim::unplug(camera);
    server.stop();
    const std::string counted =
        test_support::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                  "stream=nb_read_packets", "-of", "csv=p=0", server.recording("bench")})
            .standardOutput;
    result.serverFrames = std::atoi(counted.c_str());
    result.dropPercent = result.sent > 0 ? 100.0 * (result.sent - result.recorded) / result.sent : 100.0;
    return result;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv)
{
    double minutes = 5;
    double trialSeconds = 30;
    int fixedFps = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--minutes")
            minutes = std::atof(argv[i + 1]);
        else if (option == "--trial-seconds")
            trialSeconds = std::atof(argv[i + 1]);
        else if (option == "--fps")
            fixedFps = std::atoi(argv[i + 1]);
    }
    google::InitGoogleLogging(argv[0]);
    FLAGS_minloglevel = google::GLOG_WARNING;
    av_log_set_level(AV_LOG_ERROR);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("orvica_live_pipeline_bench");
    QStandardPaths::setTestModeEnabled(true);
    registerAppMetaTypes();
    sim::setExclusive(true);
    // The program's own output (the reader's and writer's trace lines) is
    // not what this run measures.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    freopen("/dev/null", "w", stdout);
    const auto say = [console](const std::string& text) { (void)!write(console, text.data(), text.size()); };
    char line[512];

    const double cost = chainCostMs(cameraClip(30));
    std::snprintf(line, sizeof line, "live GL chain alone: %.1f ms a frame (%.2f frames a second)\n", cost,
                  1000 / cost);
    say(line);

    int best = fixedFps;
    if (best <= 0) {
        // Trials from the rate the chain alone could keep up with.
        int fps = std::max(1, int(std::floor(0.9 * 1000 / cost)));
        bool lastOk = false;
        for (int step = 0; step < 8; ++step) {
            std::fflush(stdout);
            const Result trial = runLive(fps, trialSeconds);
            std::snprintf(line, sizeof line,
                          "trial %2d fps: %d of %d frames reached the writer (%.2f %% dropped); the server "
                          "recorded %d of %d\n",
                          fps, trial.recorded, trial.sent, trial.dropPercent, trial.serverFrames, trial.written);
            say(line);
            const bool ok = trial.dropPercent <= 1.0;
            if (ok)
                best = std::max(best, fps);
            if (step > 0 && ok != lastOk && best > 0)
                break;
            lastOk = ok;
            fps = ok ? fps + 1 : fps - 1;
            if (fps < 1)
                break;
        }
    }
    if (best <= 0) {
        say("no rate keeps the drops at 1 % or below\n");
        return 1;
    }
    std::snprintf(line, sizeof line, "long run: %.1f minutes at %d fps\n", minutes, best);
    say(line);
    const Result run = runLive(best, minutes * 60);
    std::snprintf(line, sizeof line,
                  "result: %d fps sustained (%.2f %% dropped: %d of %d frames reached the writer; the server "
                  "recorded %d of the %d it took); chain alone %.1f ms, so %.2f x 1/(chain cost)\n",
                  best, run.dropPercent, run.recorded, run.sent, run.serverFrames, run.written, cost,
                  best * cost / 1000);
    say(line);
    std::string drops = "dropped frames (camera frame @ seconds into the run):";
    for (const auto& [frame, at] : run.dropped)
        drops += " " + std::to_string(frame) + "@" + std::to_string(int(std::lround(at)));
    say(drops + "\n");
    std::snprintf(line, sizeof line, "latency SEI -> server: median %.0f ms, p95 %.0f ms over %zu flashes\n",
                  percentile(run.latencyMs, 0.5), percentile(run.latencyMs, 0.95), run.latencyMs.size());
    say(line);
    std::string memory = "resident memory by minute (kB):";
    for (long kb : run.residentKbByMinute)
        memory += " " + std::to_string(kb);
    std::snprintf(line, sizeof line, "; peak %ld kB\n", run.peakResidentKb);
    say(memory + line);
    return 0;
}
