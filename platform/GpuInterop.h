#pragma once
// The GPU interop layer: device count and selection, pitched device memory,
// GL textures registered for copies, and 2D copies into and out of them. The
// shape follows the CUDA runtime calls its callers were written against. This
// host implementation has one device whose "device memory" is host memory; a
// copy into a registered texture goes through glTexSubImage2D, a copy out of
// one through glReadPixels, on the context that is current on the calling
// thread.

#include <cstddef>

namespace tarsin::gpu {

enum class Error {
    Success = 0,
    InvalidValue = 1,
    MemoryAllocation = 2,
    InvalidDevice = 101,
    InvalidResourceHandle = 400,
    NotMapped = 211,
    AlreadyMapped = 208,
    NoCurrentContext = 219,
};

enum class CopyKind { HostToHost, HostToDevice, DeviceToHost, DeviceToDevice };

// A GL texture registered for copies; opaque to callers.
struct GraphicsResource;
// The level of a mapped resource that 2D copies write into; opaque to callers.
struct Array;

// Name of an error code ("cudaSuccess"-style: "gpuSuccess", "gpuErrorInvalidValue", ...).
const char* getErrorName(Error error);

// A failed call prints "[CUDA error] <file>:<line>: '<name> <code>' " to
// standard output and the work goes on; true when the call succeeded.
bool reportError(Error error, const char* file, int line);
#define GPU_CHECK(call) ::tarsin::gpu::reportError((call), __FILE__, __LINE__)

Error getDeviceCount(int* count);
Error setDevice(int device);
Error getDevice(int* device);

// width in bytes; *pitch receives the row stride in bytes (a multiple of 256).
Error mallocPitch(void** devicePtr, size_t* pitch, size_t width, size_t height);
Error free(void* devicePtr);
// Device buffers allocated and not freed (for checks that nothing leaks).
size_t liveAllocations();
// Row-by-row copy of width bytes x height rows between two pitched buffers.
Error memcpy2D(void* dst, size_t dstPitch, const void* src, size_t srcPitch, size_t width, size_t height,
               CopyKind kind);

// Registers a GL_TEXTURE_2D of the current context (GL_R8, GL_RG8 or GL_RGBA8
// storage of 8-bit texels). flags must be 0.
Error graphicsGLRegisterImage(GraphicsResource** resource, unsigned int texture, unsigned int target,
                              unsigned int flags);
Error graphicsUnregisterResource(GraphicsResource* resource);
Error graphicsMapResources(int count, GraphicsResource** resources, void* stream = nullptr);
Error graphicsUnmapResources(int count, GraphicsResource** resources, void* stream = nullptr);
Error graphicsSubResourceGetMappedArray(Array** array, GraphicsResource* resource, unsigned int arrayIndex,
                                        unsigned int mipLevel);
// Copies width bytes x height rows from src into the array at (wOffset bytes, hOffset rows).
Error memcpy2DToArray(Array* dst, size_t wOffset, size_t hOffset, const void* src, size_t srcPitch, size_t width,
                      size_t height, CopyKind kind);
// Copies width bytes x height rows of the array from (wOffset bytes, hOffset
// rows) into dst. Rows come in the texture's own order (row 0 is GL's bottom).
Error memcpy2DFromArray(void* dst, size_t dstPitch, Array* src, size_t wOffset, size_t hOffset, size_t width,
                        size_t height, CopyKind kind);

}  // namespace tarsin::gpu
