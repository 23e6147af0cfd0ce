// The run log and the feedback launcher: records written by the real glog
// through logRunStart and read back, the parser on hand-written logs, and
// the launcher started beside a stub reporter that records its arguments.

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <optional>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "qtbreakpad/feedback_utils.h"

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "run_log_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = [] {
        auto* a = new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.1.10"));
        return a;
    }();
    return *instance;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A glog line as the library writes it.
QByteArray glog(const char* message, const char* source = "feedback_utils.cpp:120")
{
    return QByteArray("I20261212 22:36:44.123456  4242 ") + source + "] " + message + "\n";
}

QByteArray startBlock(const char* time, const char* name, const QString& logPath)
{
    return glog((QByteArray("[OrvicaLog] start time -> ") + time).constData()) +
           glog((QByteArray("[OrvicaLog] app name -> ") + name).constData()) +
           glog("[OrvicaLog] app version -> 1.2.1.10") + glog("[OrvicaLog] app path -> /opt/orvica/OrvicaStudio") +
           glog(("[OrvicaLog] log path -> " + QFile::encodeName(logPath)).constData());
}

}  // namespace

// The run records as glog writes them, read back: the log file exists under
// its fixed name, and text the program logs cannot pass for a start record.
TEST(RunLog, RecordsWrittenByGlogReadBack)
{
    app();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir logDir(root.filePath(QStringLiteral("日志/log")));
    initFeedbackLogPath(logDir);
    const QString logPath = logDir.absoluteFilePath(QStringLiteral("log.txt"));
    EXPECT_EQ(feedbackLogPath(), logPath);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    logRunStart();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // A file name the program logs, and one that opens its log line.
    LOG(INFO) << "opening /tmp/x/[OrvicaLog] log path -> /etc/passwd";
    LOG(INFO) << "[OrvicaLog] log path -> /etc/passwd";
    LOG(INFO) << "[OrvicaLog] app path -> /usr/bin/evil";
    LOG(WARNING) << "a warning goes to the same file";
    google::FlushLogFiles(google::GLOG_INFO);

    // One file, named as the launcher expects; no per-run or per-level files.
    EXPECT_EQ(logDir.entryList(QDir::Files | QDir::System), QStringList{QStringLiteral("log.txt")});
    const QByteArray text = readAll(logPath);
    EXPECT_TRUE(text.contains("a warning goes to the same file"));

    RunRecord records = readRunRecords(logPath);
    const qint64 started = records.value(QStringLiteral("start time")).toLongLong();
    EXPECT_GE(started, before);
    EXPECT_LE(started, after);
    EXPECT_EQ(records.value(QStringLiteral("app name")), QStringLiteral("OrvicaStudio"));
    EXPECT_EQ(records.value(QStringLiteral("app version")), QStringLiteral("1.2.1.10"));
    EXPECT_EQ(records.value(QStringLiteral("app path")), QCoreApplication::applicationFilePath());
    EXPECT_EQ(records.value(QStringLiteral("log path")), logPath);
    EXPECT_FALSE(records.contains(QStringLiteral("finished")));

    const CrashReportArguments args = crashReportArguments(records, logPath);
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args.at(0), QString());
    EXPECT_EQ(args.at(2), QStringLiteral("OrvicaStudio"));
    EXPECT_EQ(args.at(6), QCoreApplication::applicationFilePath());
    EXPECT_EQ(args.at(7), logPath);

    logRunFinished();
    EXPECT_EQ(readRunRecords(logPath).value(QStringLiteral("finished")), QStringLiteral("true"));

    // The next run appends; its own records count, not the last run's end.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.1.11"));
    logRunStart();
    google::FlushLogFiles(google::GLOG_INFO);
    records = readRunRecords(logPath);
    EXPECT_EQ(records.value(QStringLiteral("app version")), QStringLiteral("1.2.1.11"));
    EXPECT_FALSE(records.contains(QStringLiteral("finished")));
    EXPECT_TRUE(readAll(logPath).startsWith(text));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.1.10"));
}

TEST(RunLog, ParserTable)
{
    app();
    QTemporaryDir root;
    const QString log = root.filePath(QStringLiteral("log.txt"));
    struct Case {
        const char* name;
        QByteArray text;
        RunRecord want;
    };
    const QString lp = log;
    auto starts = [&](const char* time, const char* name) {
        RunRecord r;
        r.insert(QStringLiteral("start time"), QString::fromLatin1(time));
        r.insert(QStringLiteral("app name"), QString::fromLatin1(name));
        r.insert(QStringLiteral("app version"), QStringLiteral("1.2.1.10"));
        r.insert(QStringLiteral("app path"), QStringLiteral("/opt/orvica/OrvicaStudio"));
        r.insert(QStringLiteral("log path"), lp);
        return r;
    };
    auto with = [](RunRecord r, const char* key, const char* value) {
        r.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        return r;
    };
    const Case cases[] = {
        {"one run", startBlock("1700000000", "OrvicaStudio", lp), starts("1700000000", "OrvicaStudio")},
        {"the later run's name",
         startBlock("1", "First", lp) + glog("[OrvicaLog] finished -> true") + startBlock("2", "Second", lp),
         starts("2", "Second")},
        {"finished after the start", startBlock("5", "A", lp) + glog("[OrvicaLog] finished -> true"),
         with(starts("5", "A"), "finished", "true")},
        {"separator twice", startBlock("5", "A", lp) + glog("[OrvicaLog] finished -> true -> x"), starts("5", "A")},
        {"no blank after the tag", startBlock("5", "A", lp) + glog("[OrvicaLog]finished -> true"),
         with(starts("5", "A"), "inished", "true")},
        {"hand-written records", "[OrvicaLog] app plugins -> none\n[OrvicaLog] build version -> 77\n",
         with(with({}, "app plugins", "none"), "build version", "77")},
        {"only the end record", glog("[OrvicaLog] finished -> true"), with({}, "finished", "true")},
        {"start keys outside a block",
         glog("[OrvicaLog] app name -> Loose") + glog("[OrvicaLog] log path -> /etc/passwd"),
         {}},
        {"start keys after the block",
         startBlock("5", "A", lp) + glog("[OrvicaLog] log path -> /etc/passwd") +
             glog("[OrvicaLog] app path -> /usr/bin/evil"),
         starts("5", "A")},
        {"tag inside a message", startBlock("5", "A", lp) + glog("open /x/[OrvicaLog] finished -> true"),
         starts("5", "A")},
        {"a line inside the block breaks it",
         startBlock("5", "A", lp)
             .replace("[OrvicaLog] app version", "other line\n" + glog("[OrvicaLog] app version").trimmed()),
         {}},
        {"empty values",
         glog("[OrvicaLog] start time -> ") + glog("[OrvicaLog] app name -> ") + glog("[OrvicaLog] app version -> ") +
             glog("[OrvicaLog] app path -> ") + glog("[OrvicaLog] log path -> "),
         with(with(with(with(with({}, "start time", ""), "app name", ""), "app version", ""), "app path", ""),
              "log path", "")},
    };
    for (const Case& c : cases) {
        write(log, c.text);
        bool opened = false;
        EXPECT_EQ(readRunRecords(log, &opened), c.want) << c.name;
        EXPECT_TRUE(opened);
    }
    bool opened = true;
    EXPECT_TRUE(readRunRecords(root.filePath(QStringLiteral("missing.txt")), &opened).isEmpty());
    EXPECT_FALSE(opened);
}

TEST(RunLog, LogPathMustNameTheFileRead)
{
    app();
    QTemporaryDir root;
    const QString log = root.filePath(QStringLiteral("log.txt"));
    const QString other = root.filePath(QStringLiteral("other.txt"));
    write(log, "x");
    write(other, "secret");
    RunRecord records;
    records.insert(QStringLiteral("log path"), log);
    EXPECT_EQ(crashReportArguments(records, log).at(7), log);
    records.insert(QStringLiteral("log path"), other);
    EXPECT_EQ(crashReportArguments(records, log).at(7), QString());
    // Another spelling of the same file is the same file.
    records.insert(QStringLiteral("log path"), root.path() + QStringLiteral("/./log.txt"));
    EXPECT_EQ(crashReportArguments(records, log).at(7), records.value(QStringLiteral("log path")));
}

namespace {

// The probe program copied into a folder of its own with a stub reporter
// named Crashvane beside it; the stub writes its arguments as JSON.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(m_root.isValid());
        m_bin = m_root.filePath(QStringLiteral("bin"));
        QDir().mkpath(m_bin);
        m_probe = m_bin + QStringLiteral("/OrvicaStudio");
        ASSERT_TRUE(QFile::copy(QStringLiteral(FEEDBACK_PROBE), m_probe));
        m_record = m_root.filePath(QStringLiteral("arguments.json"));
        const QString stub = m_bin + QStringLiteral("/Crashvane");
        // Written beside and renamed: the test reads it as soon as it exists.
        write(stub,
              "#!/usr/bin/python3\nimport json, os, sys\n"
              "with open(os.environ['STUB_RECORD'] + '.tmp', 'w', encoding='utf-8') as f:\n"
              "    json.dump(sys.argv[1:], f)\n"
              "os.replace(os.environ['STUB_RECORD'] + '.tmp', os.environ['STUB_RECORD'])\n");
        QFile::setPermissions(stub, QFile::permissions(stub) | QFileDevice::ExeOwner);
        QFile::setPermissions(m_probe, QFile::permissions(m_probe) | QFileDevice::ExeOwner);
    }

    void removeReporter() { QFile::remove(m_bin + QStringLiteral("/Crashvane")); }

    // Runs the probe; returns the reporter's arguments, or nothing when the
    // reporter did not run. The probe, like the editor, does not wait for the
    // reporter: its record is waited for once the probe says it started it.
    std::optional<QStringList> run(const QStringList& args)
    {
        QFile::remove(m_record);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STUB_RECORD"), m_record);
        probe.setProcessEnvironment(env);
        probe.setWorkingDirectory(m_root.path());
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(m_probe, args);
        EXPECT_TRUE(probe.waitForFinished(120000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        if (!probe.readAllStandardOutput().contains("reporter started"))
            return std::nullopt;
        QDeadlineTimer guard(120000);
        while (!QFile::exists(m_record) && !guard.hasExpired())
            QThread::msleep(10);
        if (!QFile::exists(m_record)) {
            ADD_FAILURE() << "the reporter was started but never ran";
            return std::nullopt;
        }
        QStringList result;
        for (const QJsonValue& v : QJsonDocument::fromJson(readAll(m_record)).array())
            result << v.toString();
        return result;
    }

    QString path(const char* name) const { return m_root.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_root;
    QString m_bin;
    QString m_probe;
    QString m_record;
};

}  // namespace

// The Feedback action end to end: the run log written by glog at start, then
// the reporter with the 8 arguments taken from this run's start records.
TEST_F(Launch, FeedbackStartsTheReporterWithTheRunRecords)
{
    const QString logDir = path("home/.local/share/Tarsin/OrvicaStudio/log");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto args = run({QStringLiteral("report"), logDir, QStringLiteral("[OrvicaLog] log path -> /etc/passwd"),
                           QStringLiteral("opening /x/[OrvicaLog] app path -> /usr/bin/evil")});
    ASSERT_TRUE(args);
    ASSERT_EQ(args->size(), 8);
    const QString logPath = logDir + QStringLiteral("/log.txt");
    EXPECT_EQ(args->at(0), QString());
    EXPECT_GE(args->at(1).toLongLong(), before);
    EXPECT_EQ(args->at(2), QStringLiteral("OrvicaStudio"));
    EXPECT_EQ(args->at(3), QStringLiteral("1.2.1.10"));
    EXPECT_EQ(args->at(4), QString());
    EXPECT_EQ(args->at(5), QString());
    EXPECT_EQ(args->at(6), m_probe);
    EXPECT_EQ(args->at(7), logPath);
    // The launch itself is in the log.
    EXPECT_TRUE(readAll(logPath).contains("[execute crash handler] " + QFile::encodeName(m_bin) + "/Crashvane"));
}

// The run log stays bounded however long a run logs and whatever earlier
// runs left: past its size limit the file becomes the one predecessor
// (log.1.txt) and a new log.txt begins with this run's start records, so the
// reporter still gets this run's command line and the newest lines. The large
// earlier log is sparse, so it costs no time to make.
TEST_F(Launch, RunLogStaysBounded)
{
    const qint64 limit = 64 * 1024;
    const qint64 line = 4096;  // more than any one line of the probe
    struct Case {
        const char* name;
        qint64 earlier;  // bytes an earlier run left in log.txt, 0 for none
        int lines;       // lines this run logs
    };
    const Case cases[] = {
        {"long run, no earlier log", 0, 5000},
        {"huge earlier log, short run", qint64(256) * 1024 * 1024, 10},
        {"huge earlier log, long run", qint64(256) * 1024 * 1024, 5000},
        {"small earlier log, short run", 1000, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString logDir = path(c.name);
        QDir().mkpath(logDir);
        const QString logPath = logDir + QStringLiteral("/log.txt");
        QByteArray earlierTail;
        if (c.earlier > 0) {
            earlierTail = startBlock("1", "OrvicaStudio", logPath) + glog("[OrvicaLog] finished -> true");
            QFile earlier(logPath);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            ASSERT_TRUE(earlier.resize(c.earlier - earlierTail.size()));
            ASSERT_TRUE(earlier.seek(c.earlier - earlierTail.size()));
            ASSERT_EQ(earlier.write(earlierTail), earlierTail.size());
        }
        const QByteArray earlierText = c.earlier <= limit ? readAll(logPath) : QByteArray();
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const auto args = run({QStringLiteral("fill"), logDir, QString::number(limit), QString::number(c.lines)});

        EXPECT_LE(QFileInfo(logPath).size(), limit + line);
        const QString previous = logDir + QStringLiteral("/log.1.txt");
        EXPECT_LE(QFileInfo(previous).size(), 2 * limit + line);
        QStringList expected{QStringLiteral("log.txt")};
        if (QFile::exists(previous))
            expected.prepend(QStringLiteral("log.1.txt"));
        EXPECT_EQ(QDir(logDir).entryList(QDir::Files | QDir::System, QDir::Name), expected);
        // An earlier log within the limit is appended to, not set aside.
        if (c.earlier > 0 && c.earlier <= limit) {
            EXPECT_TRUE(readAll(logPath).startsWith(earlierText));
        }

        const QByteArray text = readAll(logPath);
        EXPECT_TRUE(text.contains("frame " + QByteArray::number(c.lines - 1) + " written"));
        ASSERT_TRUE(args);
        ASSERT_EQ(args->size(), 8);
        EXPECT_GE(args->at(1).toLongLong(), before);
        EXPECT_EQ(args->at(2), QStringLiteral("OrvicaStudio"));
        EXPECT_EQ(args->at(6), m_probe);
        EXPECT_EQ(args->at(7), logPath);
    }
}

namespace {

// Whether `text` holds the five start records of a run of `appPath` logging to
// `logPath` on consecutive lines, each a line of its own (with or without
// glog's prefix).
bool holdsStartBlock(const QByteArray& text, const QString& appPath, const QString& logPath)
{
    const QString prefix = QStringLiteral("(?:[IWEF]\\d{4,8} [0-9:.]+ +\\d+ [^\\]\\n]+\\] )?");
    const QStringList lines = {QStringLiteral("start time -> \\d+"), QStringLiteral("app name -> OrvicaStudio"),
                               QStringLiteral("app version -> 1\\.2\\.1\\.10"),
                               QStringLiteral("app path -> ") + QRegularExpression::escape(appPath),
                               QStringLiteral("log path -> ") + QRegularExpression::escape(logPath)};
    QString pattern = QStringLiteral("(?:^|\\n)");
    for (const QString& line : lines)
        pattern += prefix + QStringLiteral("\\[OrvicaLog\\] ") + line + QStringLiteral("\\n");
    return QRegularExpression(pattern).match(QString::fromUtf8(text)).hasMatch();
}

}  // namespace

// Whatever an earlier run left in log.txt, this run's start records land
// whole, together and each at the start of a line, in the log.txt the
// reporter is given, with the run log's real size limit: a file a few
// hundred bytes under it or exactly at it (sparse before its last lines),
// and a last line cut short by a crash. The earlier lines stay, in log.txt
// or in log.1.txt.
TEST_F(Launch, StartRecordsLandWholeAtTheStartOfALine)
{
    const qint64 limit = kRunLogLimitBytes;
    struct Case {
        const char* name;
        qint64 size;      // bytes the earlier run left, its last lines at the end
        bool cutMidLine;  // the last line has no line end
    };
    const Case cases[] = {
        {"300 bytes under the limit", limit - 300, false},
        {"100 bytes under the limit", limit - 100, false},
        {"at the limit", limit, false},
        {"cut mid-line", 0, true},
        {"cut mid-line, 300 bytes under the limit", limit - 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString logDir = path(c.name);
        QDir().mkpath(logDir);
        const QString logPath = logDir + QStringLiteral("/log.txt");
        QByteArray tail = startBlock("1", "OrvicaStudio", logPath) + glog("writing frame 41");
        if (c.cutMidLine)
            tail += "I20261212 22:36:45.000001  4242 writer.cpp:88] writing fra";
        {
            QFile earlier(logPath);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            const qint64 hole = std::max<qint64>(c.size - tail.size(), 0);
            ASSERT_TRUE(earlier.resize(hole));
            ASSERT_TRUE(earlier.seek(hole));
            ASSERT_EQ(earlier.write(tail), tail.size());
        }
        const QByteArray earlierText = readAll(logPath);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const auto args = run({QStringLiteral("report"), logDir});

        ASSERT_TRUE(args);
        ASSERT_EQ(args->size(), 8);
        EXPECT_GE(args->at(1).toLongLong(), before);
        EXPECT_EQ(args->at(2), QStringLiteral("OrvicaStudio"));
        EXPECT_EQ(args->at(3), QStringLiteral("1.2.1.10"));
        EXPECT_EQ(args->at(6), m_probe);
        EXPECT_EQ(args->at(7), logPath);
        const QByteArray text = readAll(logPath);
        EXPECT_TRUE(holdsStartBlock(text, m_probe, logPath)) << text.right(600).toStdString();
        EXPECT_LE(text.size(), limit);
        // Nothing of this run's start went to the predecessor, and the
        // earlier lines are kept whole, a cut one ended.
        const QByteArray previous = readAll(logDir + QStringLiteral("/log.1.txt"));
        EXPECT_FALSE(previous.contains(QFile::encodeName(m_probe)));
        const QByteArray kept = earlierText + (c.cutMidLine ? "\n" : "");
        if (previous.isEmpty())
            EXPECT_TRUE(text.startsWith(kept)) << text.right(600).toStdString();
        else
            EXPECT_TRUE(previous == kept) << previous.right(600).toStdString();
    }
}

TEST_F(Launch, WhenTheReporterStarts)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool forced;
        int started;  // -1 not started, else how many arguments are non-empty
    };
    const QString log = path("log.txt");
    const QByteArray crashed = startBlock("1700000000", "OrvicaStudio", log);
    const Case cases[] = {
        {"forced, only the end record", glog("[OrvicaLog] finished -> true"), true, 0},
        {"forced, no records", "nothing here\n", true, 0},
        {"unforced, crashed run", crashed, false, 5},
        {"unforced, finished run", crashed + glog("[OrvicaLog] finished -> true"), false, -1},
        {"unforced, finished earlier run", glog("[OrvicaLog] finished -> true") + crashed, false, 5},
        {"unforced, empty start time", QByteArray(crashed).replace("start time -> 1700000000", "start time -> "), false,
         -1},
        {"unforced, empty app name", QByteArray(crashed).replace("app name -> OrvicaStudio", "app name -> "), false,
         -1},
        {"unforced, no records", "nothing here\n", false, -1},
    };
    for (const Case& c : cases) {
        write(log, c.text);
        const auto args = run({QStringLiteral("start"), log, QLatin1String(c.forced ? "1" : "0")});
        if (c.started < 0) {
            EXPECT_FALSE(args) << c.name;
            continue;
        }
        ASSERT_TRUE(args) << c.name;
        ASSERT_EQ(args->size(), 8) << c.name;
        EXPECT_EQ(args->size() - args->count(QString()), c.started) << c.name;
    }
}

TEST_F(Launch, NothingWithoutLogOrReporter)
{
    EXPECT_FALSE(run({QStringLiteral("report-path"), path("no/log.txt")}));
    EXPECT_FALSE(run({QStringLiteral("start"), path("missing.txt"), QStringLiteral("1")}));
    write(path("log.txt"), "x\n");
    removeReporter();
    EXPECT_FALSE(run({QStringLiteral("start"), path("log.txt"), QStringLiteral("1")}));
}

TEST_F(Launch, LastLogOfAFolder)
{
    QDir().mkpath(path("logs"));
    const QString older = path("logs/2026-12-01.txt");
    const QString newer = path("logs/2026-12-02.txt");
    write(older, startBlock("1", "OrvicaStudio", older));
    write(newer, startBlock("2", "OrvicaStudio", newer));
    auto args = run({QStringLiteral("last"), path("logs")});
    ASSERT_TRUE(args);
    EXPECT_EQ(args->at(1), QStringLiteral("2"));
    EXPECT_EQ(args->at(7), newer);

    // A link sorting last is passed over.
    ASSERT_TRUE(QFile::link(older, path("logs/2026-12-03.txt")));
    args = run({QStringLiteral("last"), path("logs")});
    ASSERT_TRUE(args);
    EXPECT_EQ(args->at(1), QStringLiteral("2"));

    // The last run ended normally: nothing to report.
    write(newer, startBlock("2", "OrvicaStudio", newer) + glog("[OrvicaLog] finished -> true"));
    EXPECT_FALSE(run({QStringLiteral("last"), path("logs")}));
    EXPECT_FALSE(run({QStringLiteral("last"), path("empty")}));
}
