// GoogleTest main of the editor window tests: the application on an X
// server of the test's own (GL needs one), the dialogs Qt's own (no platform
// file dialog), a private settings folder, and the program's names, which
// fix where the window keeps its settings.

#include "tests/editor/WindowProcess.h"
#include "platform/PrivateXServer.h"

#include <QApplication>
#include <QTemporaryDir>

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
    QTemporaryDir home;
    prepareWindowProcess(home);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    nameWindowProcess();
    return RUN_ALL_TESTS();
}
