// The GPU 360 chain per pass at 3840 x 1920 on whatever OpenGL the display
// gives (Mesa's llvmpipe under Xvfb here: no machine of ours has a GPU), and
// ffmpeg's v360 dual-fisheye to equirectangular conversion of the same frame
// in the same run.
//
// BM_Pass/<n>: one pass, finished with glFinish: 0 upload of the decoded
// I420 planes, 1 conversion to RGB, 2 the flow-stabilised stitch, 3 the
// second warp (the bicubic copy to the output target), 4 I420 packing,
// 5 read-back of the packed planes.
// BM_Chain: all six per frame; frames_per_second is the chain's rate.
// BM_Reference/<n>: what llvmpipe costs per read here, each a 3840 x 1920
// target filled from a 2x upscale of the stitched panorama: 0 one filtered
// read, 1 the 16 taps of the bicubic as filtered reads at texel centres (the
// sampler applying the wrap mode), 2 the 16 taps as texel fetches (what the
// passes use), 3 a 9-read bicubic (the kernel's two inner taps per axis
// folded into one filtered read), 4 a 4-read bicubic (all taps folded; not
// the Keys kernel, its negative lobes are lost). The 9- and 4-read ones are
// not used: their results differ from the 16 taps (PSNR printed at start).
// BM_FfmpegV360: ffmpeg -vf v360=dfisheye:e:interp=cubic on the raw I420
// frame, per frame (the difference of an 11-frame and a 1-frame run, so
// process start and probing do not count).
// Every benchmark reports load1, the machine's one-minute load average when
// it started: other work on the machine slows both sides.
//
// Run by hand under X: xvfb-run -a bin/shapeengine_bench. LP_NUM_THREADS
// sets llvmpipe's thread count (default: all cores).

#include "ShapeEngine/CvtColorEngine.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/Engine.h"
#include "ShapeEngine/StageSupport.h"
#include "ShapeEngine/Stitch360Engines.h"
#include "orvica/OrvicaStitcher.h"
#include "tools/RecordingFixtures.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 3840;
constexpr int kHeight = 1920;

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// Reference fragment programs of BM_Reference (after the bicubic prelude).
const char* const kReferenceBodies[] = {
    "void main() { color = texture(texture0, TexCoord); }",
    R"(void main()
{
    vec2 size = vec2(textureSize(texture0, 0));
    vec2 p = TexCoord * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; ++i)
            row += texture(texture0, (p + vec2(float(i) - 0.5, float(j) - 0.5)) / size) * wx[i];
        sum += row * wy[j];
    })"
    "\n    color = sum;\n}",
    "void main() { color = textureBicubic(texture0, TexCoord); }",
    R"(void main()
{
    vec2 size = vec2(textureSize(texture0, 0));
    vec2 p = TexCoord * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    vec2 inner = vec2(wx.y + wx.z, wy.y + wy.z);
    vec2 t0 = (p - 0.5) / size;
    vec2 t3 = (p + 2.5) / size;
    vec2 t12 = (p + 0.5 + vec2(wx.z, wy.z) / inner) / size;
    vec4 r0 = texture(texture0, vec2(t0.x, t0.y)) * wx.x + texture(texture0, vec2(t12.x, t0.y)) * inner.x
            + texture(texture0, vec2(t3.x, t0.y)) * wx.w;
    vec4 r1 = texture(texture0, vec2(t0.x, t12.y)) * wx.x + texture(texture0, vec2(t12.x, t12.y)) * inner.x
            + texture(texture0, vec2(t3.x, t12.y)) * wx.w;
    vec4 r3 = texture(texture0, vec2(t0.x, t3.y)) * wx.x + texture(texture0, vec2(t12.x, t3.y)) * inner.x
            + texture(texture0, vec2(t3.x, t3.y)) * wx.w;
    color = r0 * wy.x + r1 * inner.y + r3 * wy.w;
})",
    R"(void main()
{
    vec2 size = vec2(textureSize(texture0, 0));
    vec2 p = TexCoord * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    vec2 s0 = vec2(wx.x + wx.y, wy.x + wy.y);
    vec2 s1 = vec2(wx.z + wx.w, wy.z + wy.w);
    vec2 o0 = (p - 0.5 + vec2(wx.y, wy.y) / s0) / size;
    vec2 o1 = (p + 1.5 + vec2(wx.w, wy.w) / s1) / size;
    color = (texture(texture0, o0) * s0.x + texture(texture0, vec2(o1.x, o0.y)) * s1.x) * s0.y
          + (texture(texture0, vec2(o0.x, o1.y)) * s0.x + texture(texture0, o1) * s1.x) * s1.y;
})",
};
constexpr int kReferences = 5;

// The chain's engines and targets, made once with the context current.
class Chain : public Engine {
public:
    Chain() : Engine("bench") {}

    bool init(const std::string& folder)
    {
        initializeEngineFunctions();
        tarsin::fixtures::RecordingPlan plan;
        plan.width = kWidth;
        plan.height = kHeight;
        const std::string framePath = folder + "/frame.png";
        if (!tarsin::fixtures::makeDualFisheyePhoto(framePath, plan).empty())
            return false;
        const cv::Mat frame = cv::imread(framePath, cv::IMREAD_COLOR);
        if (frame.size() != cv::Size(kWidth, kHeight))
            return false;
        cv::cvtColor(frame, m_i420, cv::COLOR_BGR2YUV_I420);
        m_planes = {m_i420.rowRange(0, kHeight),
                    cv::Mat(kHeight / 2, kWidth / 2, CV_8UC1, m_i420.ptr(kHeight)),
                    cv::Mat(kHeight / 2, kWidth / 2, CV_8UC1, m_i420.ptr(kHeight) + kWidth * kHeight / 4)};
        m_rawPath = folder + "/frame.yuv";
        std::ofstream(m_rawPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_i420.data), static_cast<std::streamsize>(m_i420.total()));

        tarsin::Rig rig;
        rig.cameras = tarsin::fixtures::defaultCameras(kWidth, kHeight);
        rig.count = static_cast<int32_t>(rig.cameras.size());
        if (!m_stitcher.init360(rig, kWidth, kHeight))
            return false;

        m_convert = std::make_unique<CvtColorEngine>("cvtcolor");
        m_convert->initGeometry(&m_parent, 1);
        m_stitch = std::make_unique<Stitch360StabFlowEngine>("Stitch360StabFlow");
        m_stitch->initGeometry(&m_parent);
        m_stitch->setStitcherParameters(rig, m_stitcher.equi_info_.bandProjector);
        m_copy = std::make_unique<RawEngine>("raw");
        m_copy->initGeometry(&m_parent, false);
        m_pack = std::make_unique<CvtColorEngine>("cvtcolor");
        m_pack->initGeometry(&m_parent, 4);
        ensureFbo(m_rgb, kWidth, kHeight, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
        ensureFbo(m_panorama, kWidth, kHeight, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true);
        ensureFbo(m_output, kWidth, kHeight, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true);
        ensureFbo(m_packed, kWidth, kHeight * 3 / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
        const cv::Mat zero = cv::Mat::zeros(m_stitcher.equi_info_.bandHeight, m_stitcher.equi_info_.bandWidth, CV_32FC1);
        for (QOpenGLTexture*& flow : m_flows)
            uploadMat(zero, flow);
        for (int pass = 0; pass < kPasses; ++pass)
            run(pass);
        for (const char* body : kReferenceBodies) {
            auto* program = new QOpenGLShaderProgram(&m_parent);
            program->addShaderFromSourceCode(QOpenGLShader::Vertex, shapeengine::shaderSource("generic.vert"));
            program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                             shapeengine::shaderSource("copy.frag", true)
                                                 .replace("void main()\n{\n    color = textureBicubic(texture0, TexCoord);\n}", body));
            if (!program->link())
                return false;
            program->bind();
            program->setUniformValue("texture0", 0);
            program->release();
            m_references.push_back(program);
        }
        std::vector<cv::Mat> outputs;
        for (int k = 0; k < kReferences; ++k) {
            reference(k);
            outputs.push_back(readFbo(m_output));
        }
        std::printf("reference reads against the 16 texel fetches: PSNR 16 filtered %.2f dB, 9 reads %.2f dB, "
                    "4 reads %.2f dB\n",
                    cv::PSNR(outputs[1], outputs[2]), cv::PSNR(outputs[3], outputs[2]), cv::PSNR(outputs[4], outputs[2]));
        return true;
    }

    // The panorama's lower-left quarter stretched twice over the output, so
    // that the reads fall between texels as in a warp.
    void reference(int k)
    {
        bindFbo(m_output, m_output.size * 2);
        bindFboTexture(m_panorama);
        m_copy->draw(m_references[static_cast<size_t>(k)]);
        m_gl.glFinish();
    }

    static constexpr int kPasses = 6;

    void run(int pass)
    {
        switch (pass) {
        case 0:
            for (int k = 0; k < 3; ++k)
                uploadMat(m_planes[k], m_planeTextures[k]);
            break;
        case 1:
            bindFbo(m_rgb, m_rgb.size);
            for (int k = 0; k < 3; ++k) {
                m_gl.glActiveTexture(GL_TEXTURE0 + k);
                bindTexture(m_planeTextures[k]);
            }
            m_gl.glActiveTexture(GL_TEXTURE0);
            m_convert->draw();
            break;
        case 2:
            bindFbo(m_panorama, m_panorama.size);
            for (int k = 0; k < 4; ++k) {
                m_gl.glActiveTexture(GL_TEXTURE1 + k);
                bindTexture(m_flows[k]);
            }
            m_gl.glActiveTexture(GL_TEXTURE0);
            bindFboTexture(m_rgb);
            m_stitch->draw(cv::Matx33d::eye(), {});
            break;
        case 3:
            bindFbo(m_output, m_output.size);
            bindFboTexture(m_panorama);
            m_copy->draw();
            break;
        case 4:
            bindFbo(m_packed, m_packed.size);
            bindFboTexture(m_output);
            m_pack->draw();
            break;
        case 5:
            m_readBack = readFboI420(m_packed);
            break;
        }
        m_gl.glFinish();
    }

    const std::string& rawPath() const { return m_rawPath; }

private:
    QObject m_parent;
    cv::Mat m_i420;
    std::vector<cv::Mat> m_planes;
    std::string m_rawPath;
    OrvicaStitcher m_stitcher;
    std::unique_ptr<CvtColorEngine> m_convert;
    std::unique_ptr<Stitch360StabFlowEngine> m_stitch;
    std::unique_ptr<RawEngine> m_copy;
    std::unique_ptr<CvtColorEngine> m_pack;
    FrameBuffer m_rgb, m_panorama, m_output, m_packed;
    QOpenGLTexture* m_planeTextures[3] = {nullptr, nullptr, nullptr};
    QOpenGLTexture* m_flows[4] = {nullptr, nullptr, nullptr, nullptr};
    cv::Mat m_readBack;
    std::vector<QOpenGLShaderProgram*> m_references;
};

Chain* g_chain = nullptr;

void BM_Pass(benchmark::State& state)
{
    const int pass = static_cast<int>(state.range(0));
    state.counters["load1"] = loadAverage();
    for (auto _ : state)
        g_chain->run(pass);
}
BENCHMARK(BM_Pass)->DenseRange(0, Chain::kPasses - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Chain(benchmark::State& state)
{
    state.counters["load1"] = loadAverage();
    for (auto _ : state)
        for (int pass = 0; pass < Chain::kPasses; ++pass)
            g_chain->run(pass);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Reference(benchmark::State& state)
{
    const int k = static_cast<int>(state.range(0));
    state.counters["load1"] = loadAverage();
    for (auto _ : state)
        g_chain->reference(k);
}
BENCHMARK(BM_Reference)->DenseRange(0, kReferences - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double ffmpegSeconds(const std::string& raw, int frames)
{
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const auto start = Clock::now();
    const std::string error = tarsin::fixtures::runProgram(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
         "-s", size, "-stream_loop", std::to_string(frames - 1), "-i", raw, "-vf", "v360=dfisheye:e:interp=cubic",
         "-f", "null", "-"});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return error.empty() ? seconds : -1;
}

void BM_FfmpegV360(benchmark::State& state)
{
    state.counters["load1"] = loadAverage();
    for (auto _ : state) {
        const double one = ffmpegSeconds(g_chain->rawPath(), 1);
        const double eleven = ffmpegSeconds(g_chain->rawPath(), 11);
        if (one < 0 || eleven < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime((eleven - one) / 10);
    }
}
BENCHMARK(BM_FfmpegV360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The passes' per-draw INFO lines would land on the terminal between
    // the results; the measurement is of the GL work.
    FLAGS_minloglevel = google::GLOG_WARNING;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.setFormat(engineSurfaceFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(engineSurfaceFormat());
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "no OpenGL context (run under X, e.g. xvfb-run)\n");
        return 1;
    }
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
    const auto folder = std::filesystem::temp_directory_path() / "orvica_shapeengine_bench";
    std::filesystem::create_directories(folder);
    Chain chain;
    if (!chain.init(folder.string())) {
        std::fprintf(stderr, "cannot set up the chain\n");
        return 1;
    }
    g_chain = &chain;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_chain = nullptr;
    return 0;
}
