/*
 * Emulates a GPU runtime on the host. Pitched "device" buffers are aligned host allocations, and
 * each one is tracked by pointer in a map guarded by a mutex, so free() and liveAllocations() can
 * check them. A GL texture is registered into a GraphicsResource that holds an Array describing
 * its level-0 storage. The resource must be mapped before graphicsSubResourceGetMappedArray hands
 * that Array out. The array copies convert byte offsets and pitches into texels and run
 * glTexSubImage2D or glReadPixels on the calling thread's current context, saving and restoring
 * every piece of GL state they change.
 */
#include "platform/GpuInterop.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <glog/logging.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tarsin::gpu {

// Filled from the texture's level-0 storage by graphicsGLRegisterImage. The copies divide byte
// offsets, widths and pitches by bytesPerTexel to get texel counts.
struct Array {
    unsigned int texture = 0;
    int width = 0;  // texels
    int height = 0;
    int bytesPerTexel = 0;
    GLenum format = 0;  // upload pixel format matching the storage
};

// Owns its Array by value. The mapped flag is set and cleared only by the map and unmap calls, and
// only graphicsSubResourceGetMappedArray checks it.
struct GraphicsResource {
    Array array;
    bool mapped = false;
};

namespace {

// Guards g_allocations only; g_device is read and written without it.
std::mutex g_mutex;
std::unordered_map<void*, size_t> g_allocations;  // device pointer -> bytes
int g_device = 0;

// Null when the calling thread has no current context. Every GL-using call checks this and returns
// NoCurrentContext before issuing any GL command.
QOpenGLExtraFunctions* currentFunctions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->extraFunctions() : nullptr;
}

}  // namespace

const char* getErrorName(Error error)
{
    switch (error) {
    case Error::Success: return "gpuSuccess";
    case Error::InvalidValue: return "gpuErrorInvalidValue";
    case Error::MemoryAllocation: return "gpuErrorMemoryAllocation";
    case Error::InvalidDevice: return "gpuErrorInvalidDevice";
    case Error::InvalidResourceHandle: return "gpuErrorInvalidResourceHandle";
    case Error::NotMapped: return "gpuErrorNotMapped";
    case Error::AlreadyMapped: return "gpuErrorAlreadyMapped";
    case Error::NoCurrentContext: return "gpuErrorNoCurrentContext";
    }
    // Reached only for values outside the listed enumerators, such as an integer cast to Error.
    return "gpuErrorUnknown";
}

// Success returns true and logs nothing. Any other code logs a warning with the call site and the
// numeric value (InvalidDevice shows 101) and returns false, so GPU_CHECK can be used as a
// condition.
bool reportError(Error error, const char* file, int line)
{
    if (error == Error::Success)
        return true;
    LOG(WARNING) << "[CUDA error] " << file << ":" << line << ": '" << getErrorName(error) << " "
                 << static_cast<int>(error) << "' ";
    return false;
}

Error getDeviceCount(int* count)
{
    if (!count)
        return Error::InvalidValue;
    *count = 1;
    return Error::Success;
}

Error setDevice(int device)
{
    // Any index other than 0 is refused and g_device stays as it was.
    if (device != 0)
        return Error::InvalidDevice;
    g_device = device;
    return Error::Success;
}

Error getDevice(int* device)
{
    if (!device)
        return Error::InvalidValue;
    *device = g_device;
    return Error::Success;
}

Error mallocPitch(void** devicePtr, size_t* pitch, size_t width, size_t height)
{
    if (!devicePtr || !pitch || width == 0 || height == 0)
        return Error::InvalidValue;
    // Rounds the row width up to a multiple of 256 bytes: width 1000 gives pitch 1024, and width
    // 256 stays 256. Because of this, rowPitch * height is always a multiple of the 256 alignment,
    // which aligned_alloc requires.
    const size_t rowPitch = (width + 255) / 256 * 256;
    // Refuses a size whose product would overflow size_t before anything is allocated.
    if (height > SIZE_MAX / rowPitch)
        return Error::MemoryAllocation;
    void* memory = std::aligned_alloc(256, rowPitch * height);
    if (!memory)
        return Error::MemoryAllocation;
    // The lock is taken only around the map update; the allocation itself needs no shared state.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_allocations[memory] = rowPitch * height;
    *devicePtr = memory;
    *pitch = rowPitch;
    return Error::Success;
}

Error free(void* devicePtr)
{
    // Null is accepted as a no-op.
    if (!devicePtr)
        return Error::Success;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A pointer that mallocPitch did not return, or one already freed, is refused here and never
    // reaches std::free.
    if (g_allocations.erase(devicePtr) == 0)
        return Error::InvalidValue;
    std::free(devicePtr);
    return Error::Success;
}

size_t liveAllocations()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_allocations.size();
}

// Every CopyKind is a plain host memcpy; the kind is not read. A height of 0 copies nothing and
// succeeds. The width must fit both pitches: width 1000 with pitches of 1024 passes, width 1100
// fails.
Error memcpy2D(void* dst, size_t dstPitch, const void* src, size_t srcPitch, size_t width, size_t height, CopyKind)
{
    if (!dst || !src || width > dstPitch || width > srcPitch)
        return Error::InvalidValue;
    for (size_t row = 0; row < height; ++row)
        std::memcpy(static_cast<char*>(dst) + row * dstPitch, static_cast<const char*>(src) + row * srcPitch, width);
    return Error::Success;
}

Error graphicsGLRegisterImage(GraphicsResource** resource, unsigned int texture, unsigned int target,
                              unsigned int flags)
{
    if (!resource || texture == 0 || target != GL_TEXTURE_2D || flags != 0)
        return Error::InvalidValue;
    QOpenGLExtraFunctions* gl = currentFunctions();
    if (!gl)
        return Error::NoCurrentContext;
    // Binds the texture only to query it, then restores the caller's 2D binding so the call leaves
    // GL state unchanged.
    GLint previous = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLint internalFormat = 0, width = 0, height = 0;
    // Only level 0 is inspected, matching graphicsSubResourceGetMappedArray, which accepts mip
    // level 0 only.
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

    Array array;
    array.texture = texture;
    array.width = width;
    array.height = height;
    // Only these three 8-bit formats are accepted. Their format and bytesPerTexel pair with
    // GL_UNSIGNED_BYTE in the copies, so one texel is exactly bytesPerTexel bytes of a row.
    switch (internalFormat) {
    case GL_R8:
        array.bytesPerTexel = 1;
        array.format = GL_RED;
        break;
    case GL_RG8:
        array.bytesPerTexel = 2;
        array.format = GL_RG;
        break;
    case GL_RGBA8:
        array.bytesPerTexel = 4;
        array.format = GL_RGBA;
        break;
    default: return Error::InvalidValue;
    }
    // A texture without level-0 storage reports zero size and is refused. No resource is allocated
    // on any failure path.
    if (width <= 0 || height <= 0)
        return Error::InvalidValue;
    *resource = new GraphicsResource{array, false};
    return Error::Success;
}

Error graphicsUnregisterResource(GraphicsResource* resource)
{
    if (!resource)
        return Error::InvalidResourceHandle;
    // Only the wrapper is deleted; the GL texture stays the caller's and is not touched. A mapped
    // resource can be deleted too.
    delete resource;
    return Error::Success;
}

Error graphicsMapResources(int count, GraphicsResource** resources, void*)
{
    if (count <= 0 || !resources)
        return Error::InvalidValue;
    // Validates every handle before setting any flag, so a failing call leaves all resources as
    // they were. The stream argument is ignored.
    for (int k = 0; k < count; ++k) {
        if (!resources[k])
            return Error::InvalidResourceHandle;
        if (resources[k]->mapped)
            return Error::AlreadyMapped;
    }
    for (int k = 0; k < count; ++k)
        resources[k]->mapped = true;
    return Error::Success;
}

Error graphicsUnmapResources(int count, GraphicsResource** resources, void*)
{
    if (count <= 0 || !resources)
        return Error::InvalidValue;
    // Same all-or-nothing order as mapping: any null or unmapped entry fails the whole call with
    // no flag cleared.
    for (int k = 0; k < count; ++k) {
        if (!resources[k])
            return Error::InvalidResourceHandle;
        if (!resources[k]->mapped)
            return Error::NotMapped;
    }
    for (int k = 0; k < count; ++k)
        resources[k]->mapped = false;
    return Error::Success;
}

Error graphicsSubResourceGetMappedArray(Array** array, GraphicsResource* resource, unsigned int arrayIndex,
                                        unsigned int mipLevel)
{
    if (!array)
        return Error::InvalidValue;
    if (!resource)
        return Error::InvalidResourceHandle;
    if (!resource->mapped)
        return Error::NotMapped;
    if (arrayIndex != 0 || mipLevel != 0)
        return Error::InvalidValue;
    *array = &resource->array;
    return Error::Success;
}

namespace {

// Whole texels only, and never past the texture: GL would refuse it, a real
// device copy would touch a neighbour.
bool fitsArray(const Array& array, size_t wOffset, size_t hOffset, size_t width, size_t height, size_t pitch)
{
    // Worked example for RGBA8 (bpp 4) on a 100-texel-wide texture: wOffset 8 is texel 2, width 40
    // bytes is 10 texels, and 2 + 10 <= 100 passes. wOffset 6 fails because it splits a texel.
    const size_t bpp = static_cast<size_t>(array.bytesPerTexel);
    return width <= pitch && width % bpp == 0 && wOffset % bpp == 0 && pitch % bpp == 0 &&
           wOffset / bpp + width / bpp <= static_cast<size_t>(array.width) &&
           hOffset + height <= static_cast<size_t>(array.height);
}

}  // namespace

Error memcpy2DToArray(Array* dst, size_t wOffset, size_t hOffset, const void* src, size_t srcPitch, size_t width,
                      size_t height, CopyKind)
{
    // Validation runs before the zero-size shortcut, so even an empty copy needs whole-texel
    // offsets and pitch.
    if (!dst || !src || !fitsArray(*dst, wOffset, hOffset, width, height, srcPitch))
        return Error::InvalidValue;
    const size_t bpp = static_cast<size_t>(dst->bytesPerTexel);
    if (width == 0 || height == 0)
        return Error::Success;
    QOpenGLExtraFunctions* gl = currentFunctions();
    if (!gl)
        return Error::NoCurrentContext;
    // The defaults are overwritten by the queries below; they hold the values that get restored
    // after the upload.
    GLint previous = 0, alignment = 4, rowLength = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    gl->glBindTexture(GL_TEXTURE_2D, dst->texture);
    // Alignment 1 and a row length in texels make GL advance exactly srcPitch bytes per source
    // row. For example, srcPitch 1024 on RGBA8 gives a row length of 256. fitsArray guarantees
    // srcPitch divides evenly.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(srcPitch / bpp));
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(wOffset / bpp), static_cast<GLint>(hOffset),
                        static_cast<GLsizei>(width / bpp), static_cast<GLsizei>(height), dst->format, GL_UNSIGNED_BYTE,
                        src);
    // Restores the unpack state and the binding in reverse order, so later uploads by the caller
    // are unaffected.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return Error::Success;
}

Error memcpy2DFromArray(void* dst, size_t dstPitch, Array* src, size_t wOffset, size_t hOffset, size_t width,
                        size_t height, CopyKind)
{
    if (!dst || !src || !fitsArray(*src, wOffset, hOffset, width, height, dstPitch))
        return Error::InvalidValue;
    if (width == 0 || height == 0)
        return Error::Success;
    QOpenGLExtraFunctions* gl = currentFunctions();
    if (!gl)
        return Error::NoCurrentContext;
    const size_t bpp = static_cast<size_t>(src->bytesPerTexel);
    GLint previousFramebuffer = 0, alignment = 4, rowLength = 0;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousFramebuffer);
    gl->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    gl->glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    // A temporary read framebuffer with the texture as color attachment 0 is what lets
    // glReadPixels read from the texture.
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src->texture, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // When the framebuffer is incomplete nothing is read and dst is untouched; the call then
    // returns InvalidValue.
    if (complete) {
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dstPitch / bpp));
        gl->glReadPixels(static_cast<GLint>(wOffset / bpp), static_cast<GLint>(hOffset),
                         static_cast<GLsizei>(width / bpp), static_cast<GLsizei>(height), src->format, GL_UNSIGNED_BYTE,
                         dst);
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        gl->glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    }
    // Runs on both paths, so the caller's read framebuffer is rebound and the temporary one is
    // deleted even after a failure.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    gl->glDeleteFramebuffers(1, &framebuffer);
    return complete ? Error::Success : Error::InvalidValue;
}

}  // namespace tarsin::gpu
