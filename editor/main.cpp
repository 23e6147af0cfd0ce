// OrvicaStudio: the editor program. No argument is read.

#include "base/allocator_arenas.h"
#include "editor/EditorApplication.h"
#include "editor/OrvicaStudio.h"
#include "qtbreakpad/feedback_utils.h"

#include <QSettings>

#include <glog/logging.h>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    limitAllocatorArenas();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    FLAGS_minloglevel = 0;
    auto app = std::make_unique<EditorApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    // The run log and a feedback report name it; About and the update check
    // read it from the settings.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.1.10"));
    auto settings = std::make_unique<QSettings>();
    settings->setValue(QStringLiteral("Version"), QCoreApplication::applicationVersion());
    auto logDir = std::make_unique<QDir>(createLogDir());
    std::printf("%s\n", logDir->absolutePath().toUtf8().constData());
    std::fflush(stdout);
    // The run log a feedback report carries: this run's records in log.txt.
    initFeedbackLogPath(*logDir);
    logRunStart();

    auto window = std::make_unique<OrvicaStudio>();
    window->show();
    const int result = app->exec();
    const bool failed = app->failed();
    if (failed)
        google::FlushLogFiles(google::GLOG_INFO);
    else
        logRunFinished();
    window.reset();
    logDir.reset();
    settings.reset();
    app.reset();
    return failed ? -1 : result;
}
