#pragma once
// The checks that guard the pages which need the graphics card: OpenGL for
// the editor, OpenGL and a GPU device for live mode. They judge what the
// driver really gives, not what the program asks for; the window shows the
// prompts when they fail. GUI thread only (a context and an offscreen surface
// are made there).

#include <QSurfaceFormat>

// The OpenGL context the driver creates for a requested format.
struct OpenGLSupport {
    bool created = false;  // a context was created and made current on a surface
    int majorVersion = 0;
    int minorVersion = 0;
    QSurfaceFormat::OpenGLContextProfile profile = QSurfaceFormat::NoProfile;

    // Profiles exist from OpenGL 3.2 on.
    bool hasProfiles() const;
    // What the render passes need: 3.3 or later with the compatibility
    // functions (a core context lacks them).
    bool meetsRenderNeeds() const;
};

// Creates a context of `requested` on an offscreen surface and reports what
// it is. Leaves the calling thread's current context as it found it.
OpenGLSupport probeOpenGL(const QSurfaceFormat& requested = QSurfaceFormat::defaultFormat());

// The editor's OpenGL check: probes the application's default format, logs
// what the driver gave and returns meetsRenderNeeds().
bool openGLUsable();

// Live mode's device check: asks the GPU interop layer for its devices and
// logs the answer; true with at least one device.
bool gpuDeviceUsable();
