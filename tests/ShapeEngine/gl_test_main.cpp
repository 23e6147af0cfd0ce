// GoogleTest main of the GL tests: a QGuiApplication on the xcb platform (the
// suite's Xvfb; the offscreen platform has no GL) and one offscreen surface
// with a current OpenGL 3.3 compatibility context for every test.

#include "gl_test_support.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {
QOffscreenSurface* g_surface = nullptr;
QOpenGLContext* g_context = nullptr;
}  // namespace

namespace shapeengine_test {

bool makeContextCurrent()
{
    return g_context && g_context->makeCurrent(g_surface);
}

QOpenGLContext* context()
{
    return g_context;
}

}  // namespace shapeengine_test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // gtest_discover_tests lists the tests without a display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QGuiApplication app(argc, argv);
    g_surface = new QOffscreenSurface();
    g_surface->setFormat(engineSurfaceFormat());
    g_surface->create();
    g_context = new QOpenGLContext();
    g_context->setFormat(engineSurfaceFormat());
    if (!g_context->create() || !g_context->makeCurrent(g_surface)) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    g_context->doneCurrent();
    delete g_context;
    delete g_surface;
    return result;
}
