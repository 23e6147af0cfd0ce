#include "qtbreakpad/feedback_utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <glog/logging.h>

#include "qtbreakpad/RunLogFile.h"

namespace {

const QString kTag = QStringLiteral("[OrvicaLog]");
const QString kSeparator = QStringLiteral(" -> ");

// The keys logRunStart writes, in its order.
const QStringList& startKeys()
{
    static const QStringList keys = {QStringLiteral("start time"), QStringLiteral("app name"),
                                     QStringLiteral("app version"), QStringLiteral("app path"),
                                     QStringLiteral("log path")};
    return keys;
}

qint64& runLogLimit()
{
    static qint64 limit = kRunLogLimitBytes;
    return limit;
}

// Never destroyed: glog may still log from other threads while the program
// ends.
RunLogFile& runLogFile()
{
    static auto* file = new RunLogFile;
    return *file;
}

QString& logPathStore()
{
    static QString path = QStringLiteral("log.txt");
    return path;
}

// glog's prefix: severity, date, time, thread and source line, e.g.
// "I20261212 22:36:44.123456  4242 feedback_utils.cpp:120] ".
const QRegularExpression& glogPrefix()
{
    static const QRegularExpression prefix(
        QStringLiteral("^[IWEF]\\d{4,8} \\d\\d:\\d\\d:\\d\\d\\.\\d{6} +\\d+ [^ \\]]+:\\d+\\] "));
    return prefix;
}

struct Record {
    QString key;
    QString value;
    bool own = false;     // the tag opens the logged message
    bool record = false;  // false: a line that breaks a start block
};

// One line's record, read as the reporter has always read them: the text
// from one blank after the tag, split at every " -> ", exactly two parts.
bool parseLine(const QString& line, Record* record)
{
    const int tag = line.indexOf(kTag);
    if (tag < 0)
        return false;
    const QStringList parts = line.mid(tag + kTag.size() + 1).split(kSeparator);
    if (parts.size() != 2)
        return false;
    record->record = true;
    record->key = parts.at(0);
    record->value = parts.at(1);
    if (tag == 0) {
        record->own = true;
    } else {
        const QRegularExpressionMatch match = glogPrefix().match(line);
        record->own = match.hasMatch() && match.capturedLength() == tag;
    }
    return true;
}

// Values go out in the local 8-bit file-name form, as every file name the
// program logs.
std::string recordText(const QString& key, const QString& value)
{
    return "[OrvicaLog] " + key.toStdString() + " -> " + QFile::encodeName(value).toStdString();
}

}  // namespace

void initFeedbackLogPath(const QDir& logDir)
{
    logDir.mkpath(QStringLiteral("."));
    const QString path = logDir.absoluteFilePath(QStringLiteral("log.txt"));
    setFeedbackLogPath(path);

    if (!google::IsGoogleLoggingInitialized()) {
        static const std::string name = QCoreApplication::applicationName().toStdString();
        google::InitGoogleLogging(name.c_str());
    }
    // One file of a fixed name that every run appends to: the reporter is
    // pointed at it, and the records of each run follow its start records.
    // glog's own files are off; the bounded run log takes every line.
    for (const google::LogSeverity severity :
         {google::GLOG_INFO, google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
        google::SetLogDestination(severity, "");
    static bool added = false;
    if (!runLogFile().open(QFile::encodeName(path).toStdString(), runLogLimit()))
        qWarning() << "the run log cannot be written:" << path;
    if (!added) {
        google::AddLogSink(&runLogFile());
        added = true;
    }
}

void setRunLogLimit(qint64 bytes)
{
    runLogLimit() = qMax<qint64>(bytes, 4096);
}

void setFeedbackLogPath(const QString& path)
{
    logPathStore() = path;
}

QString feedbackLogPath()
{
    return logPathStore();
}

RunRecord readRunRecords(const QString& logPath, bool* opened)
{
    QFile file(logPath);
    const bool ok = file.open(QIODevice::ReadOnly);
    if (opened)
        *opened = ok;
    if (!ok)
        return {};

    QList<Record> records;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        Record record;
        if (parseLine(line, &record))
            records.append(record);
        else if (!records.isEmpty() && records.last().record)
            records.append(Record{});  // any other line breaks a start block
    }

    // The last run's start block: the five start records on consecutive lines.
    const QStringList& keys = startKeys();
    int start = -1;
    for (int i = records.size() - keys.size(); i >= 0 && start < 0; --i) {
        bool block = true;
        for (int k = 0; k < keys.size() && block; ++k)
            block = records.at(i + k).own && records.at(i + k).key == keys.at(k);
        if (block)
            start = i;
    }

    RunRecord result;
    const int from = start < 0 ? 0 : start + keys.size();
    if (start >= 0)
        for (int k = 0; k < keys.size(); ++k)
            result.insert(keys.at(k), records.at(start + k).value);
    for (int i = from; i < records.size(); ++i) {
        const Record& r = records.at(i);
        if (r.record && r.own && !keys.contains(r.key))
            result.insert(r.key, r.value);
    }
    return result;
}

CrashReportArguments crashReportArguments(const RunRecord& records, const QString& logPath)
{
    QString recordedLog = records.value(QStringLiteral("log path"));
    const QString recorded = QFileInfo(recordedLog).canonicalFilePath();
    if (recorded.isEmpty() || recorded != QFileInfo(logPath).canonicalFilePath()) {
        if (!recordedLog.isEmpty())
            LOG(WARNING) << "the run log names another file; the report carries no log";
        recordedLog.clear();
    }
    return {QString(),
            records.value(QStringLiteral("start time")),
            records.value(QStringLiteral("app name")),
            records.value(QStringLiteral("app version")),
            records.value(QStringLiteral("app plugins")),
            records.value(QStringLiteral("build version")),
            records.value(QStringLiteral("app path")),
            recordedLog};
}

QString crashReporterPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Crashvane");
}

namespace {

FeedbackLaunch launchReporter(const QString& logPath, bool forced)
{
    bool opened = false;
    const RunRecord records = readRunRecords(logPath, &opened);
    if (!opened)
        return FeedbackLaunch::LogUnreadable;
    if (!forced) {
        if (records.value(QStringLiteral("start time")).isEmpty() ||
            records.value(QStringLiteral("app name")).isEmpty())
            return FeedbackLaunch::NotStarted;
        if (records.value(QStringLiteral("finished")) == QLatin1String("true"))
            return FeedbackLaunch::NotStarted;
    }

    const CrashReportArguments arguments = crashReportArguments(records, logPath);
    const QString reporter = crashReporterPath();
    LOG(WARNING) << "[execute crash handler] " << reporter.toStdString();
    LOG(WARNING) << arguments.join(QStringLiteral(", ")).toStdString();
    google::FlushLogFiles(google::GLOG_INFO);

    // An argument list, never a shell: the values come from a file. Started
    // on its own: the editor stays usable while the report window is open,
    // and the reporter outlives an editor that is closed first.
    if (!QProcess::startDetached(reporter, arguments)) {
        LOG(WARNING) << "the crash reporter did not start: " << reporter.toStdString();
        return FeedbackLaunch::NotStarted;
    }
    return FeedbackLaunch::Started;
}

}  // namespace

FeedbackLaunch reportCurrentLog()
{
    qDebug() << "current log: " << feedbackLogPath();
    google::FlushLogFiles(google::GLOG_INFO);
    return launchReporter(feedbackLogPath(), true);
}

bool startCrashReporter(QString logPath, bool forced)
{
    return launchReporter(logPath, forced) == FeedbackLaunch::Started;
}

void logRunStart()
{
    qDebug() << "log to " << feedbackLogPath();
    const QList<QPair<QString, QString>> records = {
        {QStringLiteral("start time"), QString::number(QDateTime::currentSecsSinceEpoch())},
        {QStringLiteral("app name"), QCoreApplication::applicationName()},
        {QStringLiteral("app version"), QCoreApplication::applicationVersion()},
        {QStringLiteral("app path"), QCoreApplication::applicationFilePath()},
        {QStringLiteral("log path"), feedbackLogPath()},
    };
    std::string preamble;
    for (const auto& record : records)
        preamble += recordText(record.first, record.second) + '\n';
    // One message, so that no other line comes between the records and a
    // full run log is replaced before them, not among them; each record
    // begins a line, where the reporter looks for them.
    LOG(INFO) << preamble.substr(0, preamble.size() - 1);
    // The same records open every file that replaces a full run log, so the
    // reporter finds this run's start in the file it is given.
    runLogFile().setPreamble(preamble);
}

void logRunFinished()
{
    LOG(INFO) << recordText(QStringLiteral("finished"), QStringLiteral("true"));
    google::FlushLogFiles(google::GLOG_INFO);
}

bool checkLastLog(const QDir& folder)
{
    const QStringList names = folder.entryList({QStringLiteral("*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    if (names.isEmpty())
        return false;
    const QString last = names.last();
    qDebug() << "last log: " << last;
    google::FlushLogFiles(google::GLOG_INFO);
    return startCrashReporter(folder.filePath(last), false);
}
