#include "editor/EditorApplication.h"

#include <QStandardPaths>

#include <glog/logging.h>

#include <exception>
#include <string>

EditorApplication::EditorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool EditorApplication::notify(QObject* receiver, QEvent* event)
{
    // A copy: the exception and the text its what() points to end with the catch block.
    std::string what = "unknown exception";
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    LOG(ERROR) << "exception in the event loop: " << what;
    m_failed = true;
    // Every running event loop, a dialog's too, returns.
    exit(-1);
    return false;
}

QDir createLogDir()
{
    QDir dir(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("log")));
    dir.mkpath(QStringLiteral("."));
    return dir;
}
