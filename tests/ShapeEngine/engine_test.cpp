// The GL base and the simple stages, read back and compared with CPU
// references: render targets, uploads, read-backs of odd sizes, colour
// conversion and I420 packing, the mesh pass and the raw copy.

#include "ShapeEngine/CvtColorEngine.h"
#include "ShapeEngine/DisplayEngines.h"
#include "ShapeEngine/MeshEngine.h"

#include "gl_test_support.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/Bt601.h"

#include <opencv2/imgproc.hpp>

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <cstring>

using namespace shapeengine_test;

namespace {

// Float images get values in [-5, 5). Other depths get [0, 256), which for 8-bit covers every
// level. A fixed seed makes each case reproducible.
cv::Mat randomImage(int rows, int cols, int type, uint64_t seed)
{
    cv::Mat image(rows, cols, type);
    cv::RNG rng(seed);
    if (CV_MAT_DEPTH(type) == CV_32F)
        rng.fill(image, cv::RNG::UNIFORM, -5.0, 5.0);
    else
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Adds nothing to GlTest. engine, gl, parent, target, second, textures, upload and bindAndClear
// all come from that fixture.
class EngineTest : public GlTest {};

using ReadBackCase = std::tuple<int, int, int, int, int, int>;  // width, height, internal, format, type, mat

}  // namespace

// Every read-back format at widths whose rows are not a multiple of 4 bytes:
// the bytes GL wrote are exactly the bytes put in, nothing past the image.
TEST_F(EngineTest, ReadFboOfOddWidthsIsExact)
{
    // Some of these rows are not multiples of 4 bytes, for example 7 RGB8 texels make 21 bytes and
    // 5 R8 texels make 5. A 4-byte row alignment anywhere on the road would then shift or pad the
    // data.
    const ReadBackCase cases[] = {
        {5, 3, GL_R8, GL_RED, GL_UNSIGNED_BYTE, CV_8UC1},     {7, 2, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, CV_8UC3},
        {3, 5, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, CV_8UC4}, {5, 1, GL_R32F, GL_RED, GL_FLOAT, CV_32FC1},
        {3, 3, GL_RGB32F, GL_BGR, GL_FLOAT, CV_32FC3},        {1, 4, GL_RGBA32F, GL_RGBA, GL_FLOAT, CV_32FC4},
        {3, 2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, CV_8UC2},
    };
    for (const auto& [w, h, internal, format, type, matType] : cases) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " format " << format);
        FrameBuffer buffer;
        engine.ensureFbo(buffer, w, h, internal, format, type, false);
        // The seed differs per case: w × 131 + h + format.
        const cv::Mat expected = randomImage(h, w, matType, static_cast<uint64_t>(w * 131 + h + format));
        // GL's upload format of a BGRA read-back is BGRA.
        const GLenum uploadFormat = format == GL_RGBA ? GL_BGRA : static_cast<GLenum>(format);
        // With unpack alignment 1, GL reads the Mat's tightly packed rows as they are. Restoring
        // the default of 4 afterwards keeps later uploads in the state they expect.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The upload lands in the bound texture, which ensureFbo leaves as the new target's own.
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, uploadFormat, static_cast<GLenum>(type), expected.data);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const cv::Mat read = engine.readFbo(buffer);
        ASSERT_EQ(read.type(), matType);
        ASSERT_EQ(read.size(), expected.size());
        EXPECT_EQ(maxDiff(read, expected), 0.0);
        // Each case's framebuffer object is deleted here so that the loop does not keep every
        // target alive.
        delete buffer.fbo;
    }
    // GL_RGB with GL_RGB8 is not among the read-back formats above. readFbo returns an empty Mat
    // for it, as it does for a FrameBuffer that has no object.
    FrameBuffer unsupported;
    engine.ensureFbo(unsupported, 4, 4, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, false);
    EXPECT_TRUE(engine.readFbo(unsupported).empty());
    EXPECT_TRUE(engine.readFbo(FrameBuffer{}).empty());
    delete unsupported.fbo;
}

TEST_F(EngineTest, EnsureFboKeepsTheTargetAcrossResizes)
{
    // The last argument true is the case whose wrap modes are checked: REPEAT on S and GL_CLAMP on
    // T. They are read from the bound texture, which is the target's own right after ensureFbo.
    engine.ensureFbo(target, 8, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    ASSERT_NE(target.fbo, nullptr);
    QOpenGLFramebufferObject* fbo = target.fbo;
    const GLuint texture = fbo->texture();
    GLint wrapS = 0, wrapT = 0;
    gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    gl.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_CLAMP);  // the compatibility profile accepted it
    // Shows that setting the compatibility-only GL_CLAMP raised no GL error.
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Resizing to 6 x 3 must keep the same object and texture id and change only the recorded size
    // and the storage.
    engine.ensureFbo(target, 6, 3, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    EXPECT_EQ(target.fbo, fbo);
    EXPECT_EQ(target.fbo->texture(), texture);
    EXPECT_EQ(target.size, QSize(6, 3));
    const cv::Mat read = engine.readFbo(target);
    EXPECT_EQ(read.size(), cv::Size(6, 3));
    // Binding from an empty FrameBuffer or a null texture is refused with false.
    EXPECT_FALSE(engine.bindFboTexture(FrameBuffer{}));
    EXPECT_FALSE(engine.bindTexture(nullptr));
}

TEST_F(EngineTest, UploadMatPadsByStretchingAndReusesTheTexture)
{
    struct Case {
        int rows, cols, type;
        int texWidth, texHeight;
        QOpenGLTexture::TextureFormat format;
    };
    // The expected texture sizes round each dimension up to a multiple of 4: 1921 → 1924, 1081 →
    // 1084, 5 → 8, 3 → 4 and 6 → 8, while 4 and 8 stay. The format follows the Mat's depth and
    // channel count.
    const Case cases[] = {
        {1081, 1921, CV_8UC3, 1924, 1084, QOpenGLTexture::RGB8_UNorm},
        {3, 5, CV_8UC1, 8, 4, QOpenGLTexture::R8_UNorm},
        {4, 4, CV_32FC1, 4, 4, QOpenGLTexture::R32F},
        {2, 6, CV_8UC2, 8, 4, QOpenGLTexture::RG8_UNorm},
        {4, 8, CV_32FC4, 8, 4, QOpenGLTexture::RGBA32F},
    };
    for (const Case& c : cases) {
        QOpenGLTexture* texture = nullptr;
        const cv::Mat image = randomImage(c.rows, c.cols, c.type, 7);
        EXPECT_TRUE(engine.uploadMat(image, texture));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width(), c.texWidth);
        EXPECT_EQ(texture->height(), c.texHeight);
        EXPECT_EQ(texture->format(), c.format);
        EXPECT_FALSE(engine.uploadMat(image, texture)) << "same size and format: storage kept";
        textures.push_back(texture);
    }
    // A non-continuous view goes through the resize copy and arrives whole.
    const cv::Mat big = randomImage(8, 16, CV_8UC3, 9);
    // The 8 x 8 view of a 16-wide image has a row step of 48 bytes, so it is not continuous. Its
    // width is already a multiple of 4, so no padding gets in the way of the exact comparison.
    QOpenGLTexture* view = upload(big(cv::Rect(4, 0, 8, 8)));
    EXPECT_EQ(view->width(), 8);
    RawEngine raw("raw");
    raw.initGeometry(&parent, false);
    engine.ensureFbo(target, 8, 8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    bindAndClear(target);
    // ensureFbo leaves the target's texture bound: bind the input after it.
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(view);
    raw.draw();
    EXPECT_EQ(maxDiff(engine.readFbo(target), big(cv::Rect(4, 0, 8, 8))), 0.0);
}

// A device plane through the interop layer lands texel for texel; a
// same-size raw copy of it is exact; other formats are refused.
TEST_F(EngineTest, UploadCudaCopiesDevicePlanesAndRawCopyIsExact)
{
    namespace gpu = tarsin::gpu;
    // The test's device layer reports a single device, and setDevice(1) in
    // GpuInteropRefusesBadCopies relies on that.
    int devices = 0;
    ASSERT_EQ(gpu::getDeviceCount(&devices), gpu::Error::Success);
    EXPECT_EQ(devices, 1);

    struct Case {
        int width, height, internalFormat, matType;
    };
    for (const Case& c : {Case{12, 6, GL_R8, CV_8UC1}, Case{6, 3, GL_RG8, CV_8UC2}}) {
        const cv::Mat plane = randomImage(c.height, c.width, c.matType, 11);
        void* device = nullptr;
        size_t pitch = 0;
        // Both cases give 12-byte rows (12 × 1 and 6 × 2). mallocPitch may return a pitch larger
        // than that.
        const size_t rowBytes = c.width * plane.elemSize();
        ASSERT_EQ(gpu::mallocPitch(&device, &pitch, rowBytes, c.height), gpu::Error::Success);
        ASSERT_EQ(gpu::memcpy2D(device, pitch, plane.data, plane.step, rowBytes, c.height, gpu::CopyKind::HostToDevice),
                  gpu::Error::Success);
        gpu::GraphicsResource* resource = nullptr;
        QOpenGLTexture* texture = nullptr;
        // The first call creates the resource and texture. A repeat at the same size reports
        // false, as uploadMat does when it keeps the storage.
        EXPECT_TRUE(engine.uploadCuda(device, pitch, c.width, c.height, resource, texture, c.internalFormat));
        EXPECT_FALSE(engine.uploadCuda(device, pitch, c.width, c.height, resource, texture, c.internalFormat));
        EXPECT_NE(resource, nullptr);
        textures.push_back(texture);

        RawEngine raw("raw");
        raw.initGeometry(&parent, false);
        FrameBuffer copy;
        engine.ensureFbo(copy, c.width, c.height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
        bindAndClear(copy);
        gl.glActiveTexture(GL_TEXTURE0);
        engine.bindTexture(texture);
        raw.draw();
        const cv::Mat bgra = engine.readFbo(copy);
        std::vector<cv::Mat> channels;
        cv::split(bgra, channels);  // B, G, R, A: the plane's first channel is red, its second green
        // An R8 texel reads back as red alone, and an RG8 texel as red and green. These are
        // reassembled into the plane's own channel order.
        cv::Mat got = c.matType == CV_8UC1 ? channels[2] : cv::Mat();
        if (c.matType == CV_8UC2)
            cv::merge(std::vector<cv::Mat>{channels[2], channels[1]}, got);
        EXPECT_EQ(maxDiff(got, plane), 0.0) << "format " << c.internalFormat;
        // The resource is unregistered before the device memory behind it is freed.
        gpu::graphicsUnregisterResource(resource);
        gpu::free(device);
        delete copy.fbo;
    }
    gpu::GraphicsResource* resource = nullptr;
    QOpenGLTexture* texture = nullptr;
    // RGBA8 is refused with a logged message (captured at level 0), and the texture pointer is
    // left null.
    EXPECT_EQ(test_support::logOf(
                  [&] { EXPECT_FALSE(engine.uploadCuda(nullptr, 16, 4, 4, resource, texture, GL_RGBA8)); }, 0),
              "[CUDA error] Dose not support this texture format. \n");
    EXPECT_EQ(texture, nullptr);
}

// What a copy put into a registered texture comes back out of it, whole or
// in part, row for row into a pitched device buffer (the live read-back).
TEST_F(EngineTest, GpuInteropCopiesBackWhatItCopiedIn)
{
    namespace gpu = tarsin::gpu;
    // The count is taken before the loop so each pass can check that mallocPitch adds exactly one
    // live allocation and free brings the count back.
    const size_t before = gpu::liveAllocations();
    for (const auto& [internalFormat, type] : {std::pair{GL_R8, CV_8UC1}, std::pair{GL_RG8, CV_8UC2}}) {
        const cv::Mat plane = randomImage(6, 12, type, 5);
        QOpenGLTexture* texture = nullptr;
        // The texture starts as zeros, so whatever reads back nonzero can only have come from the
        // copy into the array.
        engine.uploadMat(cv::Mat::zeros(6, 12, type), texture);
        textures.push_back(texture);
        gpu::GraphicsResource* resource = nullptr;
        ASSERT_EQ(gpu::graphicsGLRegisterImage(&resource, texture->textureId(), GL_TEXTURE_2D, 0), gpu::Error::Success);
        // The resource must be mapped before its array can be fetched, as
        // GpuInteropRefusesBadCopies checks.
        ASSERT_EQ(gpu::graphicsMapResources(1, &resource), gpu::Error::Success);
        gpu::Array* array = nullptr;
        ASSERT_EQ(gpu::graphicsSubResourceGetMappedArray(&array, resource, 0, 0), gpu::Error::Success);
        const size_t rowBytes = plane.cols * plane.elemSize();
        ASSERT_EQ(gpu::memcpy2DToArray(array, 0, 0, plane.data, plane.step, rowBytes, plane.rows,
                                       gpu::CopyKind::HostToDevice),
                  gpu::Error::Success);
        void* device = nullptr;
        size_t pitch = 0;
        ASSERT_EQ(gpu::mallocPitch(&device, &pitch, rowBytes, plane.rows), gpu::Error::Success);
        EXPECT_EQ(gpu::liveAllocations(), before + 1);
        ASSERT_EQ(
            gpu::memcpy2DFromArray(device, pitch, array, 0, 0, rowBytes, plane.rows, gpu::CopyKind::DeviceToDevice),
            gpu::Error::Success);
        // The device buffer is read here through a Mat whose step is the pitch.
        EXPECT_EQ(maxDiff(cv::Mat(plane.rows, plane.cols, type, device, pitch), plane), 0.0);
        // Rows 2..4 of texels 3..10, to the buffer's start.
        const size_t bpp = plane.elemSize();
        // Offsets and widths across a row are in bytes and rows are counted as rows. For RG8, bpp
        // is 2, so the copy starts 6 bytes in and takes 16 bytes from each of rows 2, 3 and 4.
        ASSERT_EQ(gpu::memcpy2DFromArray(device, pitch, array, 3 * bpp, 2, 8 * bpp, 3, gpu::CopyKind::DeviceToDevice),
                  gpu::Error::Success);
        EXPECT_EQ(maxDiff(cv::Mat(3, 8, type, device, pitch), plane(cv::Rect(3, 2, 8, 3))), 0.0);
        // The resource is unmapped before it is unregistered.
        gpu::graphicsUnmapResources(1, &resource);
        gpu::graphicsUnregisterResource(resource);
        EXPECT_EQ(gpu::free(device), gpu::Error::Success);
        EXPECT_EQ(gpu::liveAllocations(), before);
    }
}

// Types 1-3 against BT.601 on full-size planes (the formula, not the chroma
// filter, is what differs between them), read back as floats: the GPU's
// matrix and offsets are the standard's to float precision.
TEST_F(EngineTest, YuvToRgbConversionsAreBt601)
{
    // The planes are full size, so each pixel has its own chroma and no chroma filtering enters
    // the comparison.
    const int w = 16, h = 8;
    const cv::Mat y = randomImage(h, w, CV_8UC1, 1);
    const cv::Mat u = randomImage(h, w, CV_8UC1, 2);
    const cv::Mat v = randomImage(h, w, CV_8UC1, 3);
    cv::Mat uv;
    // Type 3 takes U and V interleaved in one plane on unit 1. Types 1 and 2 take them as separate
    // planes on units 1 and 2.
    cv::merge(std::vector<cv::Mat>{u, v}, uv);
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        CvtColorEngine cvt("cvtcolor");
        cvt.initGeometry(&parent, type);
        // A float target keeps the shader's output unrounded, so the comparison below measures the
        // matrix itself.
        engine.ensureFbo(target, w, h, GL_RGBA32F, GL_RGBA, GL_FLOAT, false);
        bindAndClear(target);
        std::vector<QOpenGLTexture*> inputs = {upload(y)};
        if (type == 3) {
            inputs.push_back(upload(uv));
        } else {
            inputs.push_back(upload(u));
            inputs.push_back(upload(v));
        }
        for (size_t unit = 0; unit < inputs.size(); ++unit) {
            gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            engine.bindTexture(inputs[unit]);
        }
        gl.glActiveTexture(GL_TEXTURE0);
        cvt.draw();
        const cv::Mat bgra = engine.readFbo(target);
        double worst = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const cv::Vec3d rgb = test_support::bt601::yuvToRgb(
                    y.at<uchar>(r, c) / 255.0, u.at<uchar>(r, c) / 255.0, v.at<uchar>(r, c) / 255.0, type != 2);
                const cv::Vec4f got = bgra.at<cv::Vec4f>(r, c);
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(got[2 - k] - rgb[k]) * 255);
            }
        // Levels; float rounding is about 1e-4 of a level.
        EXPECT_LE(worst, 0.002);
    }
}

// Black, white and grey of both ranges. Chroma at 128 is no colour: read
// as 0.5, it would tint every grey by about a level of blue and red.
TEST_F(EngineTest, ConversionEdgeValues)
{
    struct Case {
        int type;
        double y;
        cv::Vec3d rgb;
    };
    // Mid-grey in video range: (128 - 16) / 219 ≈ 0.5114.
    const double grey = (128 - 16) / 219.0;
    const Case cases[] = {{1, 16 / 255.0, {0, 0, 0}},
                          {1, 235 / 255.0, {1, 1, 1}},
                          {1, 128 / 255.0, {grey, grey, grey}},
                          {2, 0, {0, 0, 0}},
                          {2, 1, {1, 1, 1}},
                          {2, 128 / 255.0, {128 / 255.0, 128 / 255.0, 128 / 255.0}}};
    for (const Case& c : cases) {
        CvtColorEngine cvt("cvtcolor");
        cvt.initGeometry(&parent, c.type);
        engine.ensureFbo(target, 4, 4, GL_RGBA32F, GL_RGBA, GL_FLOAT, false);
        bindAndClear(target);
        const cv::Mat y(4, 4, CV_32FC1, cv::Scalar(c.y));
        // Chroma of 128 levels, named zero here because it means no colour.
        const cv::Mat zero(4, 4, CV_8UC1, cv::Scalar(128));
        QOpenGLTexture* planes[] = {upload(y), upload(zero), upload(zero)};
        for (int unit = 0; unit < 3; ++unit) {
            gl.glActiveTexture(GL_TEXTURE0 + unit);
            engine.bindTexture(planes[unit]);
        }
        gl.glActiveTexture(GL_TEXTURE0);
        cvt.draw();
        // An interior texel, away from any edge sampling.
        const cv::Vec4f got = engine.readFbo(target).at<cv::Vec4f>(1, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[2 - k], c.rgb[k], 1e-5) << "type " << c.type << " y " << c.y;
    }
}

// CPU reference of the packing (BT.601 video range, in levels): luma per
// pixel, chroma of each 2x2 block's mean colour (what the linear sampler
// reads at the block's centre).
void i420Reference(const cv::Mat& bgr, cv::Mat& y, cv::Mat& u, cv::Mat& v)
{
    cv::Mat f;
    bgr.convertTo(f, CV_64FC3, 1 / 255.0);
    y.create(bgr.size(), CV_64F);
    const auto yuv = [](const cv::Vec3d& bgrPixel) {
        return test_support::bt601::rgbToYuv({bgrPixel[2], bgrPixel[1], bgrPixel[0]}) * 255;
    };
    for (int r = 0; r < bgr.rows; ++r)
        for (int c = 0; c < bgr.cols; ++c)
            y.at<double>(r, c) = yuv(f.at<cv::Vec3d>(r, c))[0];
    cv::Mat mean;
    // INTER_AREA halving averages each 2 x 2 block, which matches the linear sampler read at the
    // block centre.
    cv::resize(f, mean, bgr.size() / 2, 0, 0, cv::INTER_AREA);
    u.create(mean.size(), CV_64F);
    v.create(mean.size(), CV_64F);
    for (int r = 0; r < mean.rows; ++r)
        for (int c = 0; c < mean.cols; ++c) {
            const cv::Vec3d p = yuv(mean.at<cv::Vec3d>(r, c));
            u.at<double>(r, c) = p[1];
            v.at<double>(r, c) = p[2];
        }
}

// A 4x4 picture packs into a 4x6 target; wider pictures whose chroma rows
// are not a multiple of 4 bytes read back into exact I420 planes.
TEST_F(EngineTest, I420PackingAndReadBack)
{
    // The chroma rows are 2, 6 and 10 bytes wide, and 6 and 10 are not multiples of 4.
    for (const cv::Size size : {cv::Size(4, 4), cv::Size(12, 4), cv::Size(20, 8)}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const cv::Mat picture = randomImage(size.height, size.width, CV_8UC3, size.width);
        CvtColorEngine pack("cvtcolor");
        pack.initGeometry(&parent, 4);
        // One R8 target holds luma in rows 0..h-1. Below it, U sits in the left half and V in the
        // right half of rows h..3h/2-1.
        engine.ensureFbo(target, size.width, size.height * 3 / 2, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
        bindAndClear(target);
        gl.glActiveTexture(GL_TEXTURE0);
        engine.bindTexture(upload(picture));
        pack.draw();
        cv::Mat y, u, v;
        i420Reference(picture, y, u, v);

        const cv::Mat packed = engine.readFbo(target);
        ASSERT_EQ(packed.size(), cv::Size(size.width, size.height * 3 / 2));
        cv::Mat packedY, packedU, packedV;
        packed.rowRange(0, size.height).convertTo(packedY, CV_64F);
        packed(cv::Rect(0, size.height, size.width / 2, size.height / 2)).convertTo(packedU, CV_64F);
        packed(cv::Rect(size.width / 2, size.height, size.width / 2, size.height / 2)).convertTo(packedV, CV_64F);
        // Luma within 0.51 means only rounding. Chroma gets a whole level because the sampler's
        // block mean is rounded before conversion.
        EXPECT_LE(maxDiff(packedY, y), 0.51);
        EXPECT_LE(maxDiff(packedU, u), 1.0);
        EXPECT_LE(maxDiff(packedV, v), 1.0);

        const cv::Mat i420 = engine.readFboI420(target);
        // readFboI420 lays the planes end to end. For 12 x 4 the area is 48 and a quarter is 12,
        // so U occupies bytes 48..59 and V bytes 60..71.
        ASSERT_EQ(i420.total(), size.area() * 3 / 2);
        const uchar* p = i420.data;
        const int quarter = size.area() / 4;
        EXPECT_EQ(std::memcmp(p, packed.data, size.area()), 0);
        EXPECT_EQ(maxDiff(cv::Mat(size.height / 2, size.width / 2, CV_8U, const_cast<uchar*>(p) + size.area()),
                          packed(cv::Rect(0, size.height, size.width / 2, size.height / 2))),
                  0.0);
        EXPECT_EQ(
            maxDiff(cv::Mat(size.height / 2, size.width / 2, CV_8U, const_cast<uchar*>(p) + size.area() + quarter),
                    packed(cv::Rect(size.width / 2, size.height, size.width / 2, size.height / 2))),
            0.0);
    }
}

// A picture of another size than the luma plane is read through the
// sampler: 8x8 into a 4x6 target, each luma sample the mean of a 2x2 block,
// each chroma sample the mean of the middle 2x2 of a 4x4 block.
TEST_F(EngineTest, I420PackingOfAPictureOfAnotherSize)
{
    const cv::Mat picture = randomImage(8, 8, CV_8UC3, 9);
    CvtColorEngine pack("cvtcolor");
    pack.initGeometry(&parent, 4);
    // Rows 0..3 hold luma. Rows 4 and 5 hold U in columns 0-1 and V in columns 2-3.
    engine.ensureFbo(target, 4, 6, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
    bindAndClear(target);
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(upload(picture));
    pack.draw();
    const cv::Mat packed = engine.readFbo(target);
    const auto yuvOfMean = [&](cv::Rect block) {
        const cv::Scalar bgr = cv::mean(picture(block)) / 255.0;
        return test_support::bt601::rgbToYuv({bgr[2], bgr[1], bgr[0]}) * 255;
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(packed.at<uchar>(r, c), yuvOfMean(cv::Rect(2 * c, 2 * r, 2, 2))[0], 1.0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // An 8 x 8 picture behind 2 x 2 chroma samples puts each sample at the centre of a 4 x
            // 4 block. There the bilinear read averages texels 4c+1..4c+2 and 4r+1..4r+2.
            const cv::Vec3d yuv = yuvOfMean(cv::Rect(4 * c + 1, 4 * r + 1, 2, 2));
            EXPECT_NEAR(packed.at<uchar>(4 + r, c), yuv[1], 1.0);
            EXPECT_NEAR(packed.at<uchar>(4 + r, 2 + c), yuv[2], 1.0);
        }
}

TEST_F(EngineTest, LumaAndChromaPlanes)
{
    const cv::Mat picture = randomImage(4, 8, CV_8UC3, 5);
    cv::Mat y, u, v;
    i420Reference(picture, y, u, v);
    CvtColorEngine luma("cvtcolor");
    // Type 5 writes luma alone, one R8 sample per pixel, at the picture's size.
    luma.initGeometry(&parent, 5);
    engine.ensureFbo(target, 8, 4, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false);
    bindAndClear(target);
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(upload(picture));
    luma.draw();
    cv::Mat got;
    engine.readFbo(target).convertTo(got, CV_64F);
    EXPECT_LE(maxDiff(got, y), 0.51);

    CvtColorEngine chroma("cvtcolor");
    chroma.initGeometry(&parent, 6);
    // Type 6 writes half-size chroma into an RGBA target: U in red and V in green.
    engine.ensureFbo(second, 4, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
    bindAndClear(second);
    gl.glActiveTexture(GL_TEXTURE0);
    // textures.back() is taken to be the picture uploaded just above.
    engine.bindTexture(textures.back());
    chroma.draw();
    const cv::Mat bgra = engine.readFbo(second);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            // The read-back is BGRA, so index 2 (red) is U and index 1 (green) is V.
            EXPECT_NEAR(bgra.at<cv::Vec4b>(r, c)[2], u.at<double>(r, c), 1.0);
            EXPECT_NEAR(bgra.at<cv::Vec4b>(r, c)[1], v.at<double>(r, c), 1.0);
        }
}

// Unknown types copy bicubically, which at texel centres is exact; the
// first type given keeps its program.
TEST_F(EngineTest, OtherTypesCopyAndTheFirstProgramStays)
{
    const cv::Mat picture = randomImage(4, 8, CV_8UC3, 6);
    // Types 0 and 7 lie outside the conversions 1-6 exercised above.
    for (int type : {0, 7}) {
        CvtColorEngine copy("cvtcolor");
        copy.initGeometry(&parent, type);
        copy.initGeometry(&parent, 1);  // keeps the copy program
        engine.ensureFbo(target, 8, 4, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
        bindAndClear(target);
        gl.glActiveTexture(GL_TEXTURE0);
        engine.bindTexture(upload(picture));
        copy.draw();
        // At a texel centre the bicubic weights are (0, 1, 0, 0), because w0 and w2 both vanish at
        // x = 0. The copy is therefore exact.
        EXPECT_EQ(maxDiff(engine.readFbo(target), picture), 0.0) << type;
    }
}

TEST_F(EngineTest, MeshPassCopiesAndAnEmptyMeshDrawsNothing)
{
    const cv::Mat picture = randomImage(8, 12, CV_8UC3, 8);
    Mesh quad;
    quad.vertices = shapeengine::quadVertices();
    for (uint32_t i : shapeengine::quadIndices())
        quad.indices.push_back(static_cast<int32_t>(i));
    MeshEngine mesh("display180");
    mesh.initGeometry(&parent, quad);
    engine.ensureFbo(target, 12, 8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    bindAndClear(target);
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(upload(picture));
    // The quad covers the whole target, so the mesh pass must reproduce the picture texel for
    // texel.
    mesh.draw(1.0f);
    EXPECT_EQ(maxDiff(engine.readFbo(target), picture), 0.0);

    mesh.initGeometry(&parent, Mesh{});
    bindAndClear(target);
    mesh.draw(1.0f);
    // reshape(1) lets countNonZero, which takes one channel, see every channel's bytes.
    EXPECT_EQ(cv::countNonZero(engine.readFbo(target).reshape(1)), 0);
}

// Bicubic upscaling by 4 against OpenCV's INTER_CUBIC (edge taps clamped in
// both: ClampToEdge here, replicated border there), within one level.
TEST_F(EngineTest, BicubicUpscaleMatchesOpenCv)
{
    const cv::Mat small = randomImage(8, 16, CV_8UC3, 10);
    QOpenGLTexture* texture = upload(small);
    // ClampToEdge matches the replicated border of INTER_CUBIC. Both use the cubic coefficient
    // -0.75, as the referee shader below also does.
    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
    RawEngine raw("raw");
    raw.initGeometry(&parent, false);
    engine.ensureFbo(target, 64, 32, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    bindAndClear(target);
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(texture);
    raw.draw();
    cv::Mat expected;
    cv::resize(small, expected, cv::Size(64, 32), 0, 0, cv::INTER_CUBIC);
    EXPECT_LE(maxDiff(engine.readFbo(target), expected), 1.0);
}

// The bicubic prelude reads texels directly and applies the wrap mode
// itself; GL's own sampler is the referee: the same 16 taps as filtered
// reads at texel centres, on a quad whose coordinates reach a third of the
// texture beyond every edge, for each wrap mode (border colour set).
TEST_F(EngineTest, BicubicEdgeTapsFollowTheWrapModeAsTheSamplerDoes)
{
    // The referee takes the 16 taps at the centres of texels p-1..p+2 through GL's own filtered
    // reads. Coordinates past an edge therefore go through the texture's real wrap mode. The
    // fourth weight is 1 minus the other three, so the weights sum to one.
    static const char* kSamplerBicubic = R"(#version 330 core
in vec2 TexCoord;
out vec4 color;
uniform sampler2D texture0;
vec4 cubic(float x)
{
    const float A = -0.75;
    float w0 = ((A * (x + 1.0) - 5.0 * A) * (x + 1.0) + 8.0 * A) * (x + 1.0) - 4.0 * A;
    float w1 = ((A + 2.0) * x - (A + 3.0)) * x * x + 1.0;
    float w2 = ((A + 2.0) * (1.0 - x) - (A + 3.0)) * (1.0 - x) * (1.0 - x) + 1.0;
    return vec4(w0, w1, w2, 1.0 - w0 - w1 - w2);
}
void main()
{
    vec2 size = vec2(textureSize(texture0, 0));
    vec2 p = TexCoord * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = cubic(f.x);
    vec4 wy = cubic(f.y);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += texture(texture0, (p + vec2(float(i) - 0.5, float(j) - 0.5)) / size) * wx[i] * wy[j];
    color = sum;
}
)";
    const cv::Mat small = randomImage(8, 12, CV_8UC3, 14);
    Mesh wide;
    // Five floats per vertex: x, y, z, then texture u, v. Corners at ±1 carry coordinates from
    // -0.33 to 1.33, reaching a third beyond each edge.
    wide.vertices = {1,  1,  0, 1.33f,  1.33f,  1,  -1, 0, 1.33f,  -0.33f,
                     -1, -1, 0, -0.33f, -0.33f, -1, 1,  0, -0.33f, 1.33f};
    // Two triangles sharing vertices 1 and 3 make the quad.
    wide.indices = {0, 1, 3, 1, 2, 3};
    MeshEngine mesh("wrap");
    mesh.initGeometry(&parent, wide);
    auto* referee = new QOpenGLShaderProgram(&parent);
    ASSERT_TRUE(referee->addShaderFromSourceCode(QOpenGLShader::Vertex, shapeengine::shaderSource("generic.vert")));
    ASSERT_TRUE(referee->addShaderFromSourceCode(QOpenGLShader::Fragment, kSamplerBicubic));
    ASSERT_TRUE(referee->link());
    // A 61 x 43 target over a 12 x 8 texture puts most samples between texels, where the wrap
    // handling of edge taps matters.
    engine.ensureFbo(target, 61, 43, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false);
    const GLint clamp = 0x2900;          // GL_CLAMP
    const GLint clampToBorder = 0x812D;  // GL_CLAMP_TO_BORDER
    // Every one of the five modes appears on S. All but mirrored repeat also appear on T.
    const std::vector<std::pair<GLint, GLint>> modes = {{GL_REPEAT, GL_REPEAT},
                                                        {GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE},
                                                        {GL_CLAMP_TO_EDGE, clamp},
                                                        {clamp, clampToBorder},
                                                        {clampToBorder, GL_REPEAT}};
    // A border colour distinct from the black clear makes border taps show in the output.
    const GLfloat border[4] = {0.25f, 0.5f, 1.0f, 0.75f};
    for (const auto& [wrapS, wrapT] : modes) {
        SCOPED_TRACE(testing::Message() << std::hex << wrapS << " " << wrapT);
        // A fresh texture per mode keeps one mode's parameters from carrying into the next.
        QOpenGLTexture* texture = upload(small);
        gl.glActiveTexture(GL_TEXTURE0);
        engine.bindTexture(texture);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
        gl.glTexParameterfv(GL_TEXTURE_2D, 0x1004, border);  // GL_TEXTURE_BORDER_COLOR
        bindAndClear(target);
        // The same mesh is drawn with the referee program in place of its own.
        mesh.draw(1.0f, referee);
        // The read-back leaves the target's own texture bound.
        const cv::Mat expected = engine.readFbo(target);
        bindAndClear(target);
        // The texture is rebound because the read-back left the target's texture bound.
        engine.bindTexture(texture);
        mesh.draw(1.0f);
        // Both are rounded to 8 bits, so one level of difference is allowed.
        EXPECT_LE(maxDiff(engine.readFbo(target), expected), 1.0);
    }
}

// The flipped quad shows the texture's first row at the top of the target.
TEST_F(EngineTest, RawFlipPutsTheFirstRowOnTop)
{
    const cv::Mat picture = randomImage(4, 8, CV_8UC3, 12);
    RawEngine raw("display");
    // true selects the flipped quad.
    raw.initGeometry(&parent, true);
    engine.ensureFbo(target, 8, 4, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false);
    bindAndClear(target);
    gl.glActiveTexture(GL_TEXTURE0);
    engine.bindTexture(upload(picture));
    raw.draw();
    cv::Mat flipped;
    cv::flip(picture, flipped, 0);
    EXPECT_EQ(maxDiff(engine.readFbo(target), flipped), 0.0);
}

// The interop layer refuses what a device copy would do wrong: copies past
// the registered texture or of partial texels, double maps, unknown memory.
TEST_F(EngineTest, GpuInteropRefusesBadCopies)
{
    namespace gpu = tarsin::gpu;
    QOpenGLTexture* texture = nullptr;
    // 8 x 4 RG8 texels give 16-byte rows. In the cases below, widths and x offsets are bytes while
    // heights and y offsets are rows.
    engine.uploadMat(cv::Mat::zeros(4, 8, CV_8UC2), texture);
    textures.push_back(texture);
    gpu::GraphicsResource* resource = nullptr;
    ASSERT_EQ(gpu::graphicsGLRegisterImage(&resource, texture->textureId(), GL_TEXTURE_2D, 0), gpu::Error::Success);
    gpu::Array* array = nullptr;
    // Before mapping there is no array to hand out.
    EXPECT_EQ(gpu::graphicsSubResourceGetMappedArray(&array, resource, 0, 0), gpu::Error::NotMapped);
    ASSERT_EQ(gpu::graphicsMapResources(1, &resource), gpu::Error::Success);
    EXPECT_EQ(gpu::graphicsMapResources(1, &resource), gpu::Error::AlreadyMapped);
    ASSERT_EQ(gpu::graphicsSubResourceGetMappedArray(&array, resource, 0, 0), gpu::Error::Success);
    // A 64-byte pitch source is wide enough for every case's rows.
    std::vector<uchar> source(64 * 8, 7);
    struct Case {
        size_t wOffset, hOffset, width, height;
        gpu::Error expected;
    };
    // For example, {2, 1, 14, 3} starts at texel 1 of row 1 and takes 7 texels from each of the
    // last 3 rows. 18 bytes would be 9 texels of an 8-texel row.
    const Case cases[] = {
        {0, 0, 16, 4, gpu::Error::Success},       // the whole 8 x 4 RG8 texture
        {2, 1, 14, 3, gpu::Error::Success},       // the rest from texel (1, 1)
        {0, 0, 18, 4, gpu::Error::InvalidValue},  // one texel too wide
        {0, 1, 16, 4, gpu::Error::InvalidValue},  // one row too many
        {1, 0, 4, 1, gpu::Error::InvalidValue},   // half a texel in
        {0, 0, 3, 1, gpu::Error::InvalidValue},   // a texel and a half
    };
    std::vector<uchar> back(64 * 8, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(gpu::memcpy2DToArray(array, c.wOffset, c.hOffset, source.data(), 64, c.width, c.height,
                                       gpu::CopyKind::HostToDevice),
                  c.expected)
            << c.wOffset << "," << c.hOffset << " " << c.width << "x" << c.height;
        // Copies out of the array are held to the same bounds and whole-texel rules as copies in.
        EXPECT_EQ(gpu::memcpy2DFromArray(back.data(), 64, array, c.wOffset, c.hOffset, c.width, c.height,
                                         gpu::CopyKind::DeviceToDevice),
                  c.expected)
            << "back " << c.wOffset << "," << c.hOffset << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(gpu::graphicsUnmapResources(1, &resource), gpu::Error::Success);
    // A second unmap finds nothing mapped.
    EXPECT_EQ(gpu::graphicsUnmapResources(1, &resource), gpu::Error::NotMapped);
    EXPECT_EQ(gpu::graphicsUnregisterResource(resource), gpu::Error::Success);

    int local = 0;
    // Memory that did not come from mallocPitch is refused, and the refusal leaves the live count
    // at zero.
    EXPECT_EQ(gpu::free(&local), gpu::Error::InvalidValue);
    EXPECT_EQ(gpu::liveAllocations(), 0u);
    // Device 1 does not exist in a one-device layer, while device 0 does.
    EXPECT_EQ(gpu::setDevice(1), gpu::Error::InvalidDevice);
    EXPECT_EQ(gpu::setDevice(0), gpu::Error::Success);
    EXPECT_STREQ(gpu::getErrorName(gpu::Error::InvalidValue), "gpuErrorInvalidValue");
}
