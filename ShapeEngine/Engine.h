#pragma once
// The GL stage engine base: render targets (`FrameBuffer`), uploads of host
// images and of GPU-interop device planes into textures, and read-backs.
// Every call runs on the thread whose context is current. Read-back rows
// are GL order: row 0 of an image is the bottom row of its target.

#include "platform/GpuInterop.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QSize>
#include <QSurfaceFormat>

#include <opencv2/core.hpp>

#include <string>

// GL_BGR and GL_CLAMP exist only in the compatibility profile; Qt's
// ES-flavoured headers may not name them.
#ifndef GL_BGR
#define GL_BGR 0x80E0
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP
#define GL_CLAMP 0x2900
#endif

// A render target as the engines pass it around. The fbo belongs to the
// engine that created it, never to a copy of the record.
struct FrameBuffer {
    QOpenGLFramebufferObject* fbo = nullptr;
    QSize size{0, 0};
    int internalFormat = 0;
    int format = 0;  // GL_RED, GL_BGR or GL_RGBA
    int type = 0;    // GL_UNSIGNED_BYTE or GL_FLOAT
};

// OpenGL 3.3 compatibility profile with the deprecated functions: without
// DeprecatedFunctions Qt on GLX hands out a core context, in which GL_BGR
// read-backs and the GL_CLAMP wrap mode are errors.
QSurfaceFormat engineSurfaceFormat();

class Engine {
public:
    explicit Engine(std::string name);
    ~Engine();

    // Binds the function table to the current context; call once it is current.
    void initializeEngineFunctions();

    bool bindFboTexture(const FrameBuffer& buffer);
    void bindFbo(const FrameBuffer& buffer, QSize viewport);
    bool bindTexture(QOpenGLTexture* texture);
    // Creates the target, or re-specifies its texture at a new size (same fbo
    // and texture name). Wrap: S repeats when repeatS, else GL_CLAMP; T clamps.
    // No GL call when the size is unchanged.
    void ensureFbo(FrameBuffer& buffer, int width, int height, int internalFormat, int format, int type, bool repeatS);
    void ensureFboSize(FrameBuffer& buffer, QSize size, int internalFormat, int format, int type, bool repeatS);
    // Uploads a host image (8UC1, 32FC1, 8UC2, 8UC3 BGR, 32FC4 BGRA) into
    // `texture`, created when null. Sizes are padded up to multiples of 4 by
    // stretching (bilinear), not by a border. True when the texture's storage
    // was allocated anew.
    bool uploadMat(const cv::Mat& image, QOpenGLTexture*& texture);
    // Copies one pitched device plane (GL_R8 or GL_RG8) into `texture` through
    // the GPU-interop layer; registers the texture whenever its storage is
    // allocated anew. True when it was.
    bool uploadCuda(const void* devicePtr, size_t pitch, int width, int height,
                    tarsin::gpu::GraphicsResource*& resource, QOpenGLTexture*& texture, int internalFormat);
    // The whole target, bottom row first; empty for a (format, type) outside
    // the table of supported read-backs or a missing fbo.
    cv::Mat readFbo(const FrameBuffer& buffer);
    // A W x 1.5H target packed by the I420 conversion, as one contiguous I420
    // picture (Y W x H, then U and V of W/2 x H/2 each). Empty unless the
    // target is GL_RED / GL_UNSIGNED_BYTE with even W and H divisible by 3.
    cv::Mat readFboI420(const FrameBuffer& buffer);

protected:
    QOpenGLFunctions m_gl;
    std::string m_name;
};
