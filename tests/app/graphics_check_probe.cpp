// Runs the graphics checks as the editor does, on whatever display and
// driver its environment gives, and prints what they found on one line:
//   created <0|1> version <major>.<minor> profile <none|core|compatibility> opengl <0|1> gpu <0|1>

#include "ShapeEngine/Engine.h"
#include "app/GraphicsChecks.h"

#include <QGuiApplication>
#include <QSurfaceFormat>

#include <cstdio>

int main(int argc, char** argv)
{
    // The window makes the render format the default before anything else.
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    const OpenGLSupport support = probeOpenGL();
    const char* profile = support.profile == QSurfaceFormat::CoreProfile            ? "core"
                          : support.profile == QSurfaceFormat::CompatibilityProfile ? "compatibility"
                                                                                    : "none";
    const bool opengl = openGLUsable();
    const bool gpu = gpuDeviceUsable();
    std::printf("created %d version %d.%d profile %s opengl %d gpu %d\n", support.created ? 1 : 0, support.majorVersion,
                support.minorVersion, profile, opengl ? 1 : 0, gpu ? 1 : 0);
    return 0;
}
