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
// sampler applying the wrap mode), 2 the 16 taps as texel fetches with the
// wrap modes given per draw (the passes' own programs are built for their
// texture's modes and cost less), 3 a 9-read bicubic (the kernel's two inner taps per axis
// folded into one filtered read), 4 a 4-read bicubic (all taps folded; not
// the Keys kernel, its negative lobes are lost). The 9- and 4-read ones are
// not used: their results differ from the 16 taps (PSNR printed at start).
// BM_FfmpegV360: ffmpeg -vf v360=dfisheye:e:interp=cubic on the raw I420
// frame, per frame (the difference of an 11-frame and a 1-frame run, so
// process start and probing do not count).
// Every benchmark reports load1, the machine's one-minute load average when
// it started: other work on the machine slows both sides.
//
// --floor-pairs=N [--floor-frames=F]: instead of the above, the chain's
// passes 1-4 against the floor, a minimal hand-written chain of the same
// passes (FloorChain below), in N interleaved pairs of F frames a side:
// per pass the median wall and CPU time of each and the median and range
// of the pairs' ratios. --dump-packed=FILE: instead, one frame of the chain
// and its packed I420 picture written raw to FILE, to compare chains.
//
// Run by hand under X: xvfb-run -a bin/shapeengine_bench. LP_NUM_THREADS
// sets llvmpipe's thread count (default: all cores).

#include "ShapeEngine/CvtColorEngine.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/Engine.h"
#include "ShapeEngine/StageSupport.h"
#include "ShapeEngine/Stitch360Engines.h"
#include "camera/ProjectionProjector.h"
#include "orvica/OrvicaStitcher.h"
#include "tools/RecordingFixtures.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
        m_planes = {m_i420.rowRange(0, kHeight), cv::Mat(kHeight / 2, kWidth / 2, CV_8UC1, m_i420.ptr(kHeight)),
                    cv::Mat(kHeight / 2, kWidth / 2, CV_8UC1, m_i420.ptr(kHeight) + kWidth * kHeight / 4)};
        m_rawPath = folder + "/frame.yuv";
        std::ofstream(m_rawPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_i420.data), static_cast<std::streamsize>(m_i420.total()));

        tarsin::Rig& rig = m_rig;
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
        const cv::Mat zero =
            cv::Mat::zeros(m_stitcher.equi_info_.bandHeight, m_stitcher.equi_info_.bandWidth, CV_32FC1);
        for (QOpenGLTexture*& flow : m_flows)
            uploadMat(zero, flow);
        for (int pass = 0; pass < kPasses; ++pass)
            run(pass);
        for (const char* body : kReferenceBodies) {
            auto* program = new QOpenGLShaderProgram(&m_parent);
            program->addShaderFromSourceCode(QOpenGLShader::Vertex, shapeengine::shaderSource("generic.vert"));
            program->addShaderFromSourceCode(
                QOpenGLShader::Fragment,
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
        std::printf(
            "reference reads against the 16 texel fetches: PSNR 16 filtered %.2f dB, 9 reads %.2f dB, "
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
        case 5: m_readBack = readFboI420(m_packed); break;
        }
        m_gl.glFinish();
    }

    const std::string& rawPath() const { return m_rawPath; }
    const std::vector<cv::Mat>& planes() const { return m_planes; }
    const tarsin::Rig& rig() const { return m_rig; }
    const tarsin::Projector& band() const { return *m_stitcher.equi_info_.bandProjector; }
    // The packed I420 picture, and its luma plane; first row first.
    cv::Mat packed() { return readFboI420(m_packed); }
    cv::Mat luma() { return packed().rowRange(0, kHeight).clone(); }

private:
    QObject m_parent;
    cv::Mat m_i420;
    std::vector<cv::Mat> m_planes;
    std::string m_rawPath;
    tarsin::Rig m_rig;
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

// The floor: the same passes written by hand as plainly as llvmpipe runs
// them fastest, each doing only its own work -- 8-bit RGBA targets, reads
// at texel centres as texel fetches with the edge handling written for the
// one wrap mode each input has, the grid's maths in a 640 x 320 pass (the
// same maths: it is the stitch's definition), and the I420 planes as a luma
// pass and one chroma pass writing U and V to two targets.
namespace floor_shaders {

const char* const kVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_texcoord;
out vec2 TexCoord;
void main()
{
    TexCoord = a_texcoord;
    gl_Position = vec4(a_position, 1.0);
})";

// Chroma upsampling as the accurate conversion does it (Keys cubic,
// a = -0.6, centre-sited, clamped): rows at full width into a float target,
// then columns where the picture is converted.
std::string chromaKernel()
{
    return shapeengine::shaderSources({"keys_cubic.glsl"}).toStdString() +
           "vec4 keys(float x) { return keysCubic(x, -0.6); }\n";
}

const char* const kChromaRows = R"(
out vec2 chroma;
uniform sampler2D planeU;
uniform sampler2D planeV;
void main()
{
    int n = textureSize(planeU, 0).x;
    float p = gl_FragCoord.x * 0.5 - 0.5;
    float f = floor(p);
    vec4 w = keys(p - f);
    ivec4 x = clamp(ivec4(int(f) - 1) + ivec4(0, 1, 2, 3), ivec4(0), ivec4(n - 1));
    int row = int(gl_FragCoord.y);
    chroma = vec2(dot(w, vec4(texelFetch(planeU, ivec2(x[0], row), 0).r, texelFetch(planeU, ivec2(x[1], row), 0).r,
                              texelFetch(planeU, ivec2(x[2], row), 0).r, texelFetch(planeU, ivec2(x[3], row), 0).r)),
                  dot(w, vec4(texelFetch(planeV, ivec2(x[0], row), 0).r, texelFetch(planeV, ivec2(x[1], row), 0).r,
                              texelFetch(planeV, ivec2(x[2], row), 0).r, texelFetch(planeV, ivec2(x[3], row), 0).r)));
})";

const char* const kConvert = R"(
out vec4 color;
uniform sampler2D planeY;
uniform sampler2D chromaRows;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    int n = textureSize(chromaRows, 0).y;
    float t = gl_FragCoord.y * 0.5 - 0.5;
    float f = floor(t);
    vec4 w = keys(t - f);
    ivec4 y = clamp(ivec4(int(f) - 1) + ivec4(0, 1, 2, 3), ivec4(0), ivec4(n - 1));
    vec2 c = w[0] * texelFetch(chromaRows, ivec2(p.x, y[0]), 0).rg + w[1] * texelFetch(chromaRows, ivec2(p.x, y[1]), 0).rg
           + w[2] * texelFetch(chromaRows, ivec2(p.x, y[2]), 0).rg + w[3] * texelFetch(chromaRows, ivec2(p.x, y[3]), 0).rg;
    float luma = (texelFetch(planeY, p, 0).r - 16.0 / 255.0) * (255.0 / 219.0);
    vec2 uv = (c - 128.0 / 255.0) * (255.0 / 224.0);
    color = vec4(luma + 1.402 * uv.y, luma - 0.344136 * uv.x - 0.714136 * uv.y, luma + 1.772 * uv.x, 1.0);
})";

// After the grid maths (stitch360_stabflow_vertex.glsl).
const char* const kMap = R"(
layout(location = 0) out vec4 positions;
layout(location = 1) out float lensWeight;
void main()
{
    vec2 position = floor(gl_FragCoord.xy) / vec2(639.0, 319.0) * 2.0 - 1.0;
    vec2 t0, t1;
    stitchVertex(position, t0, t1, lensWeight);
    positions = vec4(t0, t1);
})";

const char* const kTaps = R"(
// GL_CLAMP on an axis of n texels with a black border: a tap beyond the
// edge reads half the edge texel.
ivec4 clampTaps(int first, int n, inout vec4 w)
{
    ivec4 i = ivec4(first) + ivec4(0, 1, 2, 3);
    w *= 1.0 - 0.5 * (vec4(lessThan(i, ivec4(0))) + vec4(greaterThanEqual(i, ivec4(n))));
    return clamp(i, ivec4(0), ivec4(n - 1));
}
// GL_REPEAT; a tap is at most two texels beyond an edge.
ivec4 repeatTaps(int first, int n)
{
    ivec4 i = ivec4(first) + ivec4(0, 1, 2, 3);
    return i + n * (ivec4(lessThan(i, ivec4(0))) - ivec4(greaterThanEqual(i, ivec4(n))));
}
vec4 taps16(sampler2D tex, ivec4 x, ivec4 y, vec4 wx, vec4 wy)
{
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j)
        sum += wy[j] * (texelFetch(tex, ivec2(x[0], y[j]), 0) * wx[0] + texelFetch(tex, ivec2(x[1], y[j]), 0) * wx[1]
                        + texelFetch(tex, ivec2(x[2], y[j]), 0) * wx[2] + texelFetch(tex, ivec2(x[3], y[j]), 0) * wx[3]);
    return sum;
}
)";

// The stage's bicubic kernel (a = -0.75) and the tap helpers.
std::string cubic()
{
    return shapeengine::shaderSources({"keys_cubic.glsl"}).toStdString() +
           "vec4 cubic(float x) { return keysCubic(x, -0.75); }\n" + kTaps;
}

const char* const kSample = R"(
out vec4 color;
uniform sampler2D lenses;
uniform sampler2D vertexPositions;
uniform sampler2D vertexWeights;
uniform vec2 viewportSize;
uniform vec3 gain0;
uniform vec3 gain1;
vec4 lensBicubic(vec2 uv)
{
    ivec2 n = textureSize(lenses, 0);
    vec2 p = uv * vec2(n) - 0.5;
    vec2 f = fract(p);
    ivec2 first = ivec2(clamp(p - f, vec2(-65536.0), vec2(65536.0))) - 1;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    ivec4 x = clampTaps(first.x, n.x, wx);
    ivec4 y = clampTaps(first.y, n.y, wy);
    return taps16(lenses, x, y, wx, wy);
}
void main()
{
    vec2 grid = gl_FragCoord.xy / viewportSize * vec2(639.0, 319.0);
    ivec2 cell = clamp(ivec2(grid), ivec2(0), ivec2(638, 318));
    vec2 f = grid - vec2(cell);
    bool upper = f.x + f.y > 1.0;
    ivec2 corner = upper ? cell + 1 : cell;
    ivec2 alongX = upper ? cell + ivec2(0, 1) : cell + ivec2(1, 0);
    ivec2 alongY = upper ? cell + ivec2(1, 0) : cell + ivec2(0, 1);
    vec2 d = upper ? 1.0 - f : f;
    vec4 p0 = texelFetch(vertexPositions, corner, 0);
    vec4 positions = p0 + d.x * (texelFetch(vertexPositions, alongX, 0) - p0)
                   + d.y * (texelFetch(vertexPositions, alongY, 0) - p0);
    float w0 = texelFetch(vertexWeights, corner, 0).r;
    float weight = w0 + d.x * (texelFetch(vertexWeights, alongX, 0).r - w0)
                 + d.y * (texelFetch(vertexWeights, alongY, 0).r - w0);
    vec4 c0 = weight > 0.0 ? lensBicubic(positions.xy) : vec4(0.0);
    vec4 c1 = weight < 1.0 ? lensBicubic(positions.zw) : vec4(0.0);
    color = vec4(c0.rgb / gain0, c0.a) * weight + vec4(c1.rgb / gain1, c1.a) * (1.0 - weight);
})";

// The identity warp of the panorama (repeating across longitude).
const char* const kWarp = R"(
in vec2 TexCoord;
out vec4 color;
uniform sampler2D panorama;
void main()
{
    ivec2 n = textureSize(panorama, 0);
    vec2 p = TexCoord * vec2(n) - 0.5;
    vec2 f = fract(p);
    ivec2 first = ivec2(p - f) - 1;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    ivec4 y = clampTaps(first.y, n.y, wy);
    color = taps16(panorama, repeatTaps(first.x, n.x), y, wx, wy);
})";

const char* const kLuma = R"(#version 330 core
out float luma;
uniform sampler2D picture;
void main()
{
    vec3 c = texelFetch(picture, ivec2(gl_FragCoord.xy), 0).rgb;
    luma = dot(c, vec3(0.299, 0.587, 0.114) * (219.0 / 255.0)) + 16.0 / 255.0;
})";

const char* const kChroma = R"(#version 330 core
layout(location = 0) out float u;
layout(location = 1) out float v;
uniform sampler2D picture;
void main()
{
    ivec2 p = 2 * ivec2(gl_FragCoord.xy);
    vec3 c = 0.25 * (texelFetch(picture, p, 0).rgb + texelFetch(picture, p + ivec2(1, 0), 0).rgb
                     + texelFetch(picture, p + ivec2(0, 1), 0).rgb + texelFetch(picture, p + ivec2(1, 1), 0).rgb);
    float y = dot(c, vec3(0.299, 0.587, 0.114));
    u = (c.b - y) * (224.0 / 255.0 / 1.772) + 128.0 / 255.0;
    v = (c.r - y) * (224.0 / 255.0 / 1.402) + 128.0 / 255.0;
})";

}  // namespace floor_shaders

// The floor chain's GL objects, made once with the context current.
class FloorChain : protected QOpenGLExtraFunctions {
public:
    bool init(const std::vector<cv::Mat>& planes, tarsin::Rig rig, const tarsin::Projector& band)
    {
        initializeOpenGLFunctions();
        const QString maths = shapeengine::shaderSources({"stitch360_stabflow_vertex.glsl"});
        m_chromaRows =
            program(floor_shaders::chromaKernel() + floor_shaders::kChromaRows, {{"planeU", 1}, {"planeV", 2}});
        m_convert =
            program(floor_shaders::chromaKernel() + floor_shaders::kConvert, {{"planeY", 0}, {"chromaRows", 3}});
        m_map = program((maths + floor_shaders::kMap).toStdString(),
                        {{"texture_flowu", 1}, {"texture_flowv", 2}, {"texture_flowinvu", 3}, {"texture_flowinvv", 4}});
        m_sample = program(floor_shaders::cubic() + floor_shaders::kSample,
                           {{"lenses", 0}, {"vertexPositions", 5}, {"vertexWeights", 6}});
        m_warp = program(floor_shaders::cubic() + floor_shaders::kWarp, {{"panorama", 0}});
        m_luma = program(floor_shaders::kLuma, {{"picture", 0}});
        m_chroma = program(floor_shaders::kChroma, {{"picture", 0}});
        for (GLuint p : {m_chromaRows, m_convert, m_map, m_sample, m_warp, m_luma, m_chroma})
            if (!p)
                return false;

        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int k = 0; k < 3; ++k)
            m_planes[k] =
                texture(planes[k].cols, planes[k].rows, GL_R8, GL_RED, GL_UNSIGNED_BYTE, planes[k].data, GL_LINEAR);
        const cv::Mat zero = cv::Mat::zeros(band.height(), band.width(), CV_32FC1);
        for (GLuint& flow : m_flows)
            flow = texture(zero.cols, zero.rows, GL_R32F, GL_RED, GL_FLOAT, zero.data, GL_LINEAR);
        m_rows = texture(kWidth, kHeight / 2, GL_RG32F, GL_RG, GL_FLOAT, nullptr, GL_NEAREST);
        m_rgb = texture(kWidth, kHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
        m_positions = texture(640, 320, GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr, GL_NEAREST);
        m_weights = texture(640, 320, GL_R32F, GL_RED, GL_FLOAT, nullptr, GL_NEAREST);
        m_panorama = texture(kWidth, kHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
        m_output = texture(kWidth, kHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
        m_y = texture(kWidth, kHeight, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
        m_u = texture(kWidth / 2, kHeight / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
        m_v = texture(kWidth / 2, kHeight / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr, GL_NEAREST);
        m_rowsTarget = framebuffer({m_rows});
        m_rgbTarget = framebuffer({m_rgb});
        m_mapTarget = framebuffer({m_positions, m_weights});
        m_panoramaTarget = framebuffer({m_panorama});
        m_outputTarget = framebuffer({m_output});
        m_yTarget = framebuffer({m_y});
        m_uvTarget = framebuffer({m_u, m_v});

        const float quad[] = {1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0, 0, -1, 1, 0, 0, 1};
        const uint32_t order[] = {0, 1, 3, 1, 2, 3};
        glGenVertexArrays(1, &m_quad);
        glBindVertexArray(m_quad);
        GLuint buffers[2];
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof order, order, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        glBindVertexArray(0);

        // The lens calibration, as the stitch pass takes it.
        rig.rescaleToSize(cv::Size(3840, 1920), "dummy");
        glUseProgram(m_map);
        const auto matrix = [&](const char* name, const float* rowMajor) {
            glUniformMatrix3fv(glGetUniformLocation(m_map, name), 1, GL_TRUE, rowMajor);
        };
        const auto scalar = [&](const char* name, double value) {
            glUniform1f(glGetUniformLocation(m_map, name), static_cast<float>(value));
        };
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        matrix("stabR", identity);
        for (int k = 0; k < 2; ++k) {
            const tarsin::RigCamera& c = rig.cameras[static_cast<size_t>(k)];
            float R[9];
            for (int i = 0; i < 9; ++i)
                R[i] = static_cast<float>(c.R.val[i]);
            matrix(k == 0 ? "R0" : "R1", R);
            scalar(k == 0 ? "focal0_" : "focal1_", c.fx);
            scalar(k == 0 ? "cx0_" : "cx1_", c.cx);
            scalar(k == 0 ? "cy0_" : "cy1_", c.cy);
        }
        const float distortion[4] = {static_cast<float>(rig.cameras[1].D[0]), static_cast<float>(rig.cameras[1].D[1]),
                                     static_cast<float>(rig.cameras[1].D[2]), static_cast<float>(rig.cameras[1].D[3])};
        glUniform1fv(glGetUniformLocation(m_map, "distortion_"), 4, distortion);
        const std::vector<float> bandR = band.R();
        matrix("overlap_R_", bandR.data());
        scalar("overlap_width_", band.width());
        scalar("overlap_height_", band.height());
        const auto* projection = dynamic_cast<const tarsin::ProjectionProjector*>(&band);
        scalar("overlap_scale_x_", projection ? projection->focalX() : 0);
        scalar("overlap_scale_y_", projection ? projection->focalY() : 0);
        scalar("overlap_baseroi_x_", band.roi()[0]);
        scalar("overlap_baseroi_y_", band.roi()[1]);
        glUseProgram(m_sample);
        glUniform2f(glGetUniformLocation(m_sample, "viewportSize"), kWidth, kHeight);
        glUniform3f(glGetUniformLocation(m_sample, "gain0"), 1, 1, 1);
        glUniform3f(glGetUniformLocation(m_sample, "gain1"), 1, 1, 1);
        glUseProgram(0);
        return glGetError() == GL_NO_ERROR;
    }

    // Passes as the chain numbers them: 1 conversion, 2 stitch, 3 second
    // warp, 4 I420 packing; each finished with glFinish.
    void run(int pass)
    {
        glBindVertexArray(m_quad);
        switch (pass) {
        case 1:
            draw(m_rowsTarget, kWidth, kHeight / 2, m_chromaRows, {{1, m_planes[1]}, {2, m_planes[2]}});
            draw(m_rgbTarget, kWidth, kHeight, m_convert, {{0, m_planes[0]}, {3, m_rows}});
            break;
        case 2:
            draw(m_mapTarget, 640, 320, m_map, {{1, m_flows[0]}, {2, m_flows[1]}, {3, m_flows[2]}, {4, m_flows[3]}});
            draw(m_panoramaTarget, kWidth, kHeight, m_sample, {{0, m_rgb}, {5, m_positions}, {6, m_weights}});
            break;
        case 3: draw(m_outputTarget, kWidth, kHeight, m_warp, {{0, m_panorama}}); break;
        case 4:
            draw(m_yTarget, kWidth, kHeight, m_luma, {{0, m_output}});
            draw(m_uvTarget, kWidth / 2, kHeight / 2, m_chroma, {{0, m_output}});
            break;
        default: break;
        }
        glBindVertexArray(0);
        glFinish();
    }

    // The luma plane, first row first.
    cv::Mat luma()
    {
        cv::Mat y(kHeight, kWidth, CV_8UC1);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_yTarget);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RED, GL_UNSIGNED_BYTE, y.data);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return y;
    }

private:
    GLuint program(const std::string& fragment, std::initializer_list<std::pair<const char*, int>> samplers)
    {
        QOpenGLShaderProgram* p = new QOpenGLShaderProgram(&m_parent);
        if (!p->addShaderFromSourceCode(QOpenGLShader::Vertex, floor_shaders::kVertex) ||
            !p->addShaderFromSourceCode(QOpenGLShader::Fragment, QString::fromStdString(fragment)) || !p->link()) {
            std::fprintf(stderr, "floor program: %s\n", p->log().toStdString().c_str());
            return 0;
        }
        p->bind();
        for (const auto& [name, unit] : samplers)
            p->setUniformValue(name, unit);
        p->release();
        return p->programId();
    }

    GLuint texture(int w, int h, GLenum internal, GLenum format, GLenum type, const void* data, GLint filter)
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, data);
        glBindTexture(GL_TEXTURE_2D, 0);
        return t;
    }

    GLuint framebuffer(std::initializer_list<GLuint> textures)
    {
        GLuint f = 0;
        glGenFramebuffers(1, &f);
        glBindFramebuffer(GL_FRAMEBUFFER, f);
        std::vector<GLenum> buffers;
        for (GLuint t : textures) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(buffers.size());
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t, 0);
            buffers.push_back(attachment);
        }
        glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return f;
    }

    void draw(GLuint target, int w, int h, GLuint program, std::initializer_list<std::pair<int, GLuint>> inputs)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        glViewport(0, 0, w, h);
        for (const auto& [unit, t] : inputs) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, t);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(program);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        glUseProgram(0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }

    QObject m_parent;
    GLuint m_chromaRows = 0, m_convert = 0, m_map = 0, m_sample = 0, m_warp = 0, m_luma = 0, m_chroma = 0;
    GLuint m_planes[3] = {0, 0, 0};
    GLuint m_flows[4] = {0, 0, 0, 0};
    GLuint m_rows = 0, m_rgb = 0, m_positions = 0, m_weights = 0, m_panorama = 0, m_output = 0, m_y = 0, m_u = 0,
           m_v = 0;
    GLuint m_rowsTarget = 0, m_rgbTarget = 0, m_mapTarget = 0, m_panoramaTarget = 0, m_outputTarget = 0, m_yTarget = 0,
           m_uvTarget = 0;
    GLuint m_quad = 0;
};

// Seconds of wall and process CPU time (the rasteriser's threads included)
// spent in each pass, per frame; index 0 the whole chain.
struct PassSeconds {
    double wall[5] = {0, 0, 0, 0, 0};
    double cpu[5] = {0, 0, 0, 0, 0};
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

PassSeconds timeFrames(const std::function<void(int)>& run, int frames)
{
    PassSeconds s;
    for (int f = 0; f < frames; ++f) {
        for (int pass = 1; pass <= 4; ++pass) {
            const auto wall = Clock::now();
            const double cpu = cpuSeconds();
            run(pass);
            const double w = std::chrono::duration<double>(Clock::now() - wall).count() / frames;
            const double c = (cpuSeconds() - cpu) / frames;
            s.wall[pass] += w;
            s.cpu[pass] += c;
            s.wall[0] += w;
            s.cpu[0] += c;
        }
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Our chain against the floor in interleaved pairs (which goes first
// alternates), `frames` frames per side and pair; per pass the median time
// of each side and the median and range of the pairs' ratios.
void compareWithFloor(Chain& ours, FloorChain& floor, int pairs, int frames)
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("chain / floor: %d pairs of %d frames each, LP_NUM_THREADS=%s, load1 %.2f\n", pairs, frames,
                threads ? threads : "(all cores)", loadAverage());
    const std::function<void(int)> runOurs = [&](int pass) { ours.run(pass); };
    const std::function<void(int)> runFloor = [&](int pass) { floor.run(pass); };
    for (int pass = 1; pass <= 4; ++pass) {
        ours.run(pass);
        floor.run(pass);
    }
    std::vector<PassSeconds> o, f;
    for (int k = 0; k < pairs; ++k) {
        if (k % 2 == 0) {
            o.push_back(timeFrames(runOurs, frames));
            f.push_back(timeFrames(runFloor, frames));
        } else {
            f.push_back(timeFrames(runFloor, frames));
            o.push_back(timeFrames(runOurs, frames));
        }
    }
    const char* names[5] = {"whole chain", "conversion", "stitch", "second warp", "I420 packing"};
    std::printf("%-13s %26s %26s\n", "", "wall ms: ours floor ratio [range]", "CPU ms: ours floor ratio [range]");
    for (int pass : {1, 2, 3, 4, 0}) {
        std::vector<double> ow, fw, rw, oc, fc, rc;
        for (int k = 0; k < pairs; ++k) {
            ow.push_back(o[k].wall[pass] * 1e3);
            fw.push_back(f[k].wall[pass] * 1e3);
            rw.push_back(o[k].wall[pass] / f[k].wall[pass]);
            oc.push_back(o[k].cpu[pass] * 1e3);
            fc.push_back(f[k].cpu[pass] * 1e3);
            rc.push_back(o[k].cpu[pass] / f[k].cpu[pass]);
        }
        std::printf("%-13s %7.1f %7.1f %5.2f [%.2f-%.2f]  %7.1f %7.1f %5.2f [%.2f-%.2f]\n", names[pass], median(ow),
                    median(fw), median(rw), *std::min_element(rw.begin(), rw.end()),
                    *std::max_element(rw.begin(), rw.end()), median(oc), median(fc), median(rc),
                    *std::min_element(rc.begin(), rc.end()), *std::max_element(rc.begin(), rc.end()));
    }
    std::printf("same picture: luma planes of the two chains %.2f dB apart\n", cv::PSNR(ours.luma(), floor.luma()));
}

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
    const std::string error = tarsin::fixtures::runProgram({"ffmpeg",
                                                            "-nostdin",
                                                            "-hide_banner",
                                                            "-loglevel",
                                                            "error",
                                                            "-f",
                                                            "rawvideo",
                                                            "-pix_fmt",
                                                            "yuv420p",
                                                            "-s",
                                                            size,
                                                            "-stream_loop",
                                                            std::to_string(frames - 1),
                                                            "-i",
                                                            raw,
                                                            "-vf",
                                                            "v360=dfisheye:e:interp=cubic",
                                                            "-f",
                                                            "null",
                                                            "-"});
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
    int floorPairs = 0;
    int floorFrames = 3;
    std::string packedPath;
    for (int i = 1; i < argc; ++i) {
        std::sscanf(argv[i], "--floor-pairs=%d", &floorPairs);
        std::sscanf(argv[i], "--floor-frames=%d", &floorFrames);
        if (std::strncmp(argv[i], "--dump-packed=", 14) == 0)
            packedPath = argv[i] + 14;
    }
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
    if (!packedPath.empty()) {
        for (int pass = 0; pass < Chain::kPasses; ++pass)
            chain.run(pass);
        const cv::Mat packed = chain.packed();
        std::ofstream(packedPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data), static_cast<std::streamsize>(packed.total()));
        return 0;
    }
    if (floorPairs > 0) {
        FloorChain floor;
        if (!floor.init(chain.planes(), chain.rig(), chain.band())) {
            std::fprintf(stderr, "cannot set up the floor chain\n");
            return 1;
        }
        compareWithFloor(chain, floor, floorPairs, floorFrames);
        return 0;
    }
    g_chain = &chain;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_chain = nullptr;
    return 0;
}
