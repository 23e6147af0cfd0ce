// GoogleTest main of the editor window tests: the application on an X
// server of the test's own (GL needs one), the dialogs Qt's own (no platform file dialog), a
// private settings folder, and the program's names, which fix where the
// window keeps its settings.

#include "ShapeEngine/Engine.h"
#include "app/AppMetaTypes.h"
#include "tests/support/PrivateXServer.h"

#include <QApplication>
#include <QFile>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // gtest_discover_tests lists the tests without a display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const PrivateXServer xServer;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    registerAppMetaTypes();
    return RUN_ALL_TESTS();
}
