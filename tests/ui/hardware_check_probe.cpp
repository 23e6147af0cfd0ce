// Runs the editor's hardware checks as its window does before a page opens,
// on whatever display and driver its environment gives; every prompt is
// confirmed as the user would. Prints one line:
//   page <editor|live> opens <0|1> prompts <n>: <text>|<text>...
// Argument: "editor" (the OpenGL check) or "live" (OpenGL, then the device).

#include "ShapeEngine/Engine.h"
#include "tests/ui/dialog_answerer.h"
#include "ui/HardwareChecks.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>

int main(int argc, char** argv)
{
    // The window makes the render format the default before anything else.
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QApplication app(argc, argv);
    const bool live = app.arguments().value(1) == QLatin1String("live");
    DialogAnswerer answerer("PromptWindow", "LabInfo", "pushButton_YES");
    const bool opens = live ? checkOpenGLVersion() && checkCudaDevice() : checkOpenGLVersion();
    std::printf("page %s opens %d prompts %d: %s\n", live ? "live" : "editor", opens ? 1 : 0,
                int(answerer.texts.size()), answerer.texts.join(QLatin1Char('|')).toUtf8().constData());
    return 0;
}
