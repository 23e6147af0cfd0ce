#pragma once
// The link from the editor to its feedback reporter, Crashvane: the run log
// and its run records ("[OrvicaLog] key -> value" lines), and the launcher
// that starts the reporter with the 8-argument command line built from them.
// Everything here runs on the GUI thread.

#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>

// Key to value, from the run records of one log file.
using RunRecord = QMap<QString, QString>;
// The reporter's positional arguments: dump path (always empty), start
// time, application name, version, plug-ins, build version, program path,
// log path.
using CrashReportArguments = QStringList;

// Sends glog's lines (INFO and above) to "log.txt" in logDir, appending to
// what earlier runs left there, and makes that file the run log. Called once
// at program start with the per-user log folder, followed by logRunStart();
// without it glog writes no file and Feedback has no log to send. The folder
// is created when missing. The file stays within the size limit: a line that
// would pass it first makes the file "log.1.txt" (replacing an older one) and
// a new "log.txt" that begins with this run's start records.
void initFeedbackLogPath(const QDir& logDir);
// The run log's size limit: about 5000 exported frames' worth of lines.
inline constexpr qint64 kRunLogLimitBytes = 10 * 1024 * 1024;
// Replaces the limit (in bytes, at least 4096); set before initFeedbackLogPath.
void setRunLogLimit(qint64 bytes);
void setFeedbackLogPath(const QString& path);
QString feedbackLogPath();

// The run records of a log file. Only the last run counts: its start records
// (the five lines logRunStart writes, one after the other, each opening its
// log line) and the records written after them; start keys outside that block
// are ignored, so text the program merely logged cannot stand in for them.
// opened (optional) tells whether the file could be read.
RunRecord readRunRecords(const QString& logPath, bool* opened = nullptr);
// The command line for the records of logPath. The "log path" argument is
// kept only when it names logPath itself.
CrashReportArguments crashReportArguments(const RunRecord& records, const QString& logPath);

// Crashvane beside the running program.
QString crashReporterPath();

// What the Feedback action came to.
enum class FeedbackLaunch {
    Started,
    LogUnreadable,  // the run log could not be read: there is nothing to report
    NotStarted,     // the reporter could not be started
};
// The Feedback action: flushes the log and starts the reporter, forced, for
// the run log.
FeedbackLaunch reportCurrentLog();
// Starts the reporter for logPath and returns at once; the reporter runs on
// its own. Unless forced, only for a run that has start records and did not
// finish. Does nothing (false) when the file cannot be read or the reporter
// cannot be started.
bool startCrashReporter(QString logPath, bool forced);
// The start records of this run, and the record of its normal end. The start
// records are logged as one message: they land together, each on a line of
// its own, in one file.
void logRunStart();
void logRunFinished();
// Starts the reporter, unforced, for the last file (in name order) of folder.
// True when it was started.
bool checkLastLog(const QDir& folder);
