// A stand-in for the editor program around the feedback launcher: it sets
// up the run log as the program does at start and then runs one launcher
// operation, so tests can start it beside a reporter of their choice.
//
//   feedback_probe report <log folder> [<text to log>...]
//       initFeedbackLogPath, logRunStart, logs the texts, reportCurrentLog
//   feedback_probe report-path <log file>
//       setFeedbackLogPath, reportCurrentLog (no logging set up)
//   feedback_probe fill <log folder> <size limit in bytes> <lines>
//       as report, with the run log's size limit set and <lines> numbered
//       lines logged in between
//   feedback_probe start <log file> <forced 0|1>
//   feedback_probe last <folder>
// "reporter started" on standard output says that the reporter was started;
// the probe does not wait for it.

#include <QCoreApplication>

#include <cstdio>

#include <glog/logging.h>

#include "qtbreakpad/feedback_utils.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.1.10"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    bool started = false;
    if (mode == QLatin1String("report")) {
        initFeedbackLogPath(QDir(args.at(2)));
        logRunStart();
        for (int i = 3; i < args.size(); ++i)
            LOG(INFO) << args.at(i).toStdString();
        started = reportCurrentLog() == FeedbackLaunch::Started;
    } else if (mode == QLatin1String("fill") && args.size() == 5) {
        setRunLogLimit(args.at(3).toLongLong());
        initFeedbackLogPath(QDir(args.at(2)));
        logRunStart();
        const int lines = args.at(4).toInt();
        for (int i = 0; i < lines; ++i)
            LOG(INFO) << "frame " << i << " written, encoder queue 3, writer queue 2, 41.7 ms";
        started = reportCurrentLog() == FeedbackLaunch::Started;
    } else if (mode == QLatin1String("report-path")) {
        setFeedbackLogPath(args.at(2));
        started = reportCurrentLog() == FeedbackLaunch::Started;
    } else if (mode == QLatin1String("start") && args.size() == 4) {
        started = startCrashReporter(args.at(2), args.at(3) == QLatin1String("1"));
    } else if (mode == QLatin1String("last")) {
        started = checkLastLog(QDir(args.at(2)));
    } else {
        return 2;
    }
    if (started)
        std::puts("reporter started");
    return 0;
}
