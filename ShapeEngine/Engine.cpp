#include "ShapeEngine/Engine.h"

#include <QOpenGLContext>

#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

namespace gpu = tarsin::gpu;

QSurfaceFormat engineSurfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    return format;
}

Engine::Engine(std::string name) : m_name(std::move(name)) {}

Engine::~Engine()
{
    m_name.clear();
}

void Engine::initializeEngineFunctions()
{
    m_gl.initializeOpenGLFunctions();
}

bool Engine::bindFboTexture(const FrameBuffer& buffer)
{
    if (!buffer.fbo)
        return false;
    m_gl.glBindTexture(GL_TEXTURE_2D, buffer.fbo->texture());
    return true;
}

void Engine::bindFbo(const FrameBuffer& buffer, QSize viewport)
{
    if (!buffer.fbo)
        return;
    buffer.fbo->bind();
    m_gl.glViewport(0, 0, viewport.width(), viewport.height());
}

bool Engine::bindTexture(QOpenGLTexture* texture)
{
    if (!texture || !texture->isCreated())
        return false;
    texture->bind();
    return true;
}

void Engine::ensureFbo(FrameBuffer& buffer, int width, int height, int internalFormat, int format, int type,
                       bool repeatS)
{
    if (!buffer.fbo) {
        buffer.fbo = new QOpenGLFramebufferObject(width, height, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
        m_gl.glBindTexture(GL_TEXTURE_2D, buffer.fbo->texture());
        m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : GL_CLAMP);
        m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        m_gl.glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format),
                          static_cast<GLenum>(type), nullptr);
        buffer.internalFormat = internalFormat;
        buffer.format = format;
        buffer.type = type;
    } else if (buffer.size != QSize(width, height)) {
        m_gl.glBindTexture(GL_TEXTURE_2D, buffer.fbo->texture());
        m_gl.glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format),
                          static_cast<GLenum>(type), nullptr);
    }
    buffer.size = QSize(width, height);
}

void Engine::ensureFboSize(FrameBuffer& buffer, QSize size, int internalFormat, int format, int type, bool repeatS)
{
    ensureFbo(buffer, size.width(), size.height(), internalFormat, format, type, repeatS);
}

namespace {

struct UploadFormat {
    QOpenGLTexture::TextureFormat texture;
    QOpenGLTexture::PixelFormat pixel;
    QOpenGLTexture::PixelType type;
    bool upload;
};

UploadFormat uploadFormat(int matType)
{
    switch (matType) {
    case CV_8UC1: return {QOpenGLTexture::R8_UNorm, QOpenGLTexture::Red, QOpenGLTexture::UInt8, true};
    case CV_32FC1: return {QOpenGLTexture::R32F, QOpenGLTexture::Red, QOpenGLTexture::Float32, true};
    case CV_8UC2: return {QOpenGLTexture::RG8_UNorm, QOpenGLTexture::RG, QOpenGLTexture::UInt8, true};
    case CV_8UC3: return {QOpenGLTexture::RGB8_UNorm, QOpenGLTexture::BGR, QOpenGLTexture::UInt8, true};
    case CV_32FC4: return {QOpenGLTexture::RGBA32F, QOpenGLTexture::BGRA, QOpenGLTexture::Float32, true};
    default: return {QOpenGLTexture::RGB8_UNorm, QOpenGLTexture::BGR, QOpenGLTexture::UInt8, false};
    }
}

// Creates the texture when null; drops its storage when format or size
// differ. True when the storage has to be allocated anew.
bool prepareTexture(QOpenGLTexture*& texture, QOpenGLTexture::TextureFormat format, int width, int height)
{
    if (!texture) {
        texture = new QOpenGLTexture(QOpenGLTexture::Target2D);
        texture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    }
    bool fresh = false;
    if (texture->format() != format || texture->width() != width || texture->height() != height) {
        texture->destroy();
        fresh = true;
    }
    if (!texture->isCreated()) {
        texture->create();
        texture->setFormat(format);
        texture->setSize(width, height);
        texture->allocateStorage();
        texture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
        fresh = true;
    }
    return fresh;
}

}  // namespace

bool Engine::uploadMat(const cv::Mat& image, QOpenGLTexture*& texture)
{
    const int width = (image.cols + 3) / 4 * 4;
    const int height = (image.rows + 3) / 4 * 4;
    // A fresh header: resizing into one that shares a view's memory would
    // write the view in place and leave it non-continuous.
    cv::Mat padded;
    if (width != image.cols || height != image.rows || !image.isContinuous())
        cv::resize(image, padded, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    else
        padded = image;
    const UploadFormat f = uploadFormat(image.type());
    const bool fresh = prepareTexture(texture, f.texture, width, height);
    if (f.upload) {
        // Padded widths keep every row a multiple of 4 bytes, which the
        // default unpack alignment expects.
        m_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        texture->setData(0, f.pixel, f.type, padded.data);
    }
    return fresh;
}

bool Engine::uploadCuda(const void* devicePtr, size_t pitch, int width, int height, gpu::GraphicsResource*& resource,
                        QOpenGLTexture*& texture, int internalFormat)
{
    int bytesPerTexel = 0;
    QOpenGLTexture::TextureFormat format;
    if (internalFormat == GL_R8) {
        bytesPerTexel = 1;
        format = QOpenGLTexture::R8_UNorm;
    } else if (internalFormat == GL_RG8) {
        bytesPerTexel = 2;
        format = QOpenGLTexture::RG8_UNorm;
    } else {
        LOG(WARNING) << "[CUDA error] Dose not support this texture format. ";
        return false;
    }
    const bool fresh = prepareTexture(texture, format, width, height);
    // New storage is a new texture image: register it again.
    if (fresh) {
        if (resource)
            GPU_CHECK(gpu::graphicsUnregisterResource(resource));
        resource = nullptr;
        GPU_CHECK(gpu::graphicsGLRegisterImage(&resource, texture->textureId(), GL_TEXTURE_2D, 0));
    }
    gpu::Array* array = nullptr;
    GPU_CHECK(gpu::graphicsMapResources(1, &resource));
    GPU_CHECK(gpu::graphicsSubResourceGetMappedArray(&array, resource, 0, 0));
    GPU_CHECK(gpu::memcpy2DToArray(array, 0, 0, devicePtr, pitch, static_cast<size_t>(width) * bytesPerTexel,
                                   static_cast<size_t>(height), gpu::CopyKind::DeviceToDevice));
    GPU_CHECK(gpu::graphicsUnmapResources(1, &resource));
    return fresh;
}

cv::Mat Engine::readFbo(const FrameBuffer& buffer)
{
    if (!buffer.fbo)
        return {};
    int matType = -1;
    GLenum readFormat = 0;
    const bool bytes = buffer.type == GL_UNSIGNED_BYTE;
    if (!bytes && buffer.type != GL_FLOAT)
        return {};
    switch (buffer.format) {
    case GL_RED:
        matType = bytes ? CV_8UC1 : CV_32FC1;
        readFormat = GL_RED;
        break;
    case GL_RG:
        matType = bytes ? CV_8UC2 : CV_32FC2;
        readFormat = GL_RG;
        break;
    case GL_BGR:
        matType = bytes ? CV_8UC3 : CV_32FC3;
        readFormat = GL_BGR;
        break;
    case GL_RGBA:
        matType = bytes ? CV_8UC4 : CV_32FC4;
        readFormat = GL_BGRA;
        break;
    default: return {};
    }
    cv::Mat image(buffer.size.height(), buffer.size.width(), matType);
    bindFbo(buffer, buffer.size);
    bindFboTexture(buffer);
    // Rows of 1- and 3-byte pixels are not padded in the image: with the
    // default alignment of 4 GL would write past its end for widths whose
    // rows are not a multiple of 4 bytes.
    m_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl.glReadPixels(0, 0, buffer.size.width(), buffer.size.height(), readFormat, static_cast<GLenum>(buffer.type),
                      image.data);
    return image;
}

cv::Mat Engine::readFboI420(const FrameBuffer& buffer)
{
    const int width = buffer.size.width();
    const int height = buffer.size.height() * 2 / 3;
    if (!buffer.fbo || buffer.format != GL_RED || buffer.type != GL_UNSIGNED_BYTE || width % 2 != 0 ||
        buffer.size.height() % 3 != 0 || height % 2 != 0)
        return {};
    cv::Mat i420(height * 3 / 2, width, CV_8UC1);
    uchar* y = i420.data;
    uchar* u = y + static_cast<size_t>(width) * height;
    uchar* v = u + static_cast<size_t>(width / 2) * (height / 2);
    bindFbo(buffer, buffer.size);
    // The chroma rectangles are W/2 wide: with the default alignment of 4
    // their rows would be padded and run past the plane unless W/2 is a
    // multiple of 4.
    m_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl.glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, y);
    m_gl.glReadPixels(0, height, width / 2, height / 2, GL_RED, GL_UNSIGNED_BYTE, u);
    m_gl.glReadPixels(width / 2, height, width / 2, height / 2, GL_RED, GL_UNSIGNED_BYTE, v);
    return i420;
}
