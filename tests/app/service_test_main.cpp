// GoogleTest main of the service tests: a QGuiApplication and no widget. The
// offscreen platform gives the render worker its own GL context through the
// suite's X display (Xvfb); the default surface format is the engines'.

#include "ShapeEngine/Engine.h"
#include "app/AppMetaTypes.h"

#include <QGuiApplication>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // gtest_discover_tests lists the tests without a display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    registerAppMetaTypes();
    return RUN_ALL_TESTS();
}
