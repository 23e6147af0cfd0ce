#pragma once
// The start of a process that shows the editor window (the window tests'
// main, the window probe, editor_bench): a private home for its settings and
// data, the X display (GL needs it), the render engine's surface
// format, and the program's names, which fix where the window keeps its
// settings.

#include "ShapeEngine/Engine.h"
#include "app/AppMetaTypes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSurfaceFormat>
#include <QTemporaryDir>

// Before the QApplication; `home` outlives it.
inline void prepareWindowProcess(const QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat::setDefaultFormat(engineSurfaceFormat());
}

// After the QApplication.
inline void nameWindowProcess()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    registerAppMetaTypes();
}
