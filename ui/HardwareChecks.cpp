/*
 * Each check asks the graphics layer whether its device is usable, runs the matching prompt when
 * it is not, and passes the answer through unchanged.
 */
#include "ui/HardwareChecks.h"

#include "app/GraphicsChecks.h"
#include "widgets/PromptWindow.h"

namespace {

bool passOrPrompt(bool passed, int promptType)
{
    if (!passed) {
        PromptWindow prompt(nullptr, promptType, QString(), 0);
        prompt.exec();
    }
    return passed;
}

}  // namespace

bool checkOpenGLVersion()
{
    return passOrPrompt(openGLUsable(), PromptNoOpenGL33);
}

bool checkCudaDevice()
{
    return passOrPrompt(gpuDeviceUsable(), PromptNoNvidia);
}
