#include "app/GraphicsChecks.h"

#include "platform/GpuInterop.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurface>

#include <glog/logging.h>

bool OpenGLSupport::hasProfiles() const
{
    return created && (majorVersion > 3 || (majorVersion == 3 && minorVersion >= 2));
}

bool OpenGLSupport::meetsRenderNeeds() const
{
    const bool version33 = majorVersion > 3 || (majorVersion == 3 && minorVersion >= 3);
    return created && version33 && profile != QSurfaceFormat::CoreProfile;
}

OpenGLSupport probeOpenGL(const QSurfaceFormat& requested)
{
    QPointer<QOpenGLContext> previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;

    OpenGLSupport support;
    {
        QOpenGLContext context;
        context.setFormat(requested);
        QOffscreenSurface surface;
        surface.setFormat(requested);
        surface.create();
        // The format of a created context is the driver's: with a driver that
        // offers only 2.1 a 3.3 request still succeeds, as a 2.1 context.
        if (context.create() && surface.isValid() && context.makeCurrent(&surface)) {
            const QSurfaceFormat given = context.format();
            support.created = true;
            support.majorVersion = given.majorVersion();
            support.minorVersion = given.minorVersion();
            support.profile = given.profile();
            context.doneCurrent();
        }
    }

    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    return support;
}

bool openGLUsable()
{
    const OpenGLSupport support = probeOpenGL();
    LOG(INFO) << "\n---------- OpenGL Has Profiles:" << (support.hasProfiles() ? 1 : 0) << "-----------\n\n";
    LOG(INFO) << "\n---------- OpenGL Version:" << support.majorVersion << "." << support.minorVersion
              << "-----------\n\n";
    if (!support.created)
        LOG(WARNING) << "no OpenGL context could be created";
    return support.meetsRenderNeeds();
}

bool gpuDeviceUsable()
{
    int count = 0;
    const tarsin::gpu::Error error = tarsin::gpu::getDeviceCount(&count);
    if (error != tarsin::gpu::Error::Success) {
        LOG(WARNING) << "cudaGetDeviceCount returned " << static_cast<int>(error) << "\n-> "
                     << tarsin::gpu::getErrorName(error);
        LOG(WARNING) << "Result = FAIL";
        return false;
    }
    if (count > 0) {
        LOG(INFO) << "Detected CUDA Capable device(s):" << count << ".";
        return true;
    }
    LOG(INFO) << "[CUDA error] There is no device supporting CUDA.";
    return false;
}
