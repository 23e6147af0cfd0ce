// GoogleTest main of the tests that show the preview widget: a QApplication on
// the xcb platform (an Xvfb of the test's own; the offscreen platform has no GL) whose
// default surface format is the render engine's.

#include "ShapeEngine/Engine.h"
#include "app/AppMetaTypes.h"
#include "platform/PrivateXServer.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // gtest_discover_tests lists the tests without a display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const PrivateXServer xServer;
    if (!xServer.started())
        std::fprintf(stderr, "Xvfb did not start; the tests use DISPLAY as it is\n");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QApplication app(argc, argv);
    registerAppMetaTypes();
    return RUN_ALL_TESTS();
}
