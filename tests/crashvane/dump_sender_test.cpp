// The log upload against a local collection server (collect_server.py), which
// parses every request with Python's own multipart reader and records it.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "crashvane/DumpSender.h"
#include "crashvane/MainWidget.h"
#include "platform/maker_servers.h"
#include "tests/crashvane/qtest_main.h"

namespace {

QString g_root;         // temporary folder of this run
QString g_logPath;      // argument 8: a path with a blank and Chinese letters
QString g_restartPath;  // argument 7: a program whose path holds blanks
// The exact bytes written to the log fixture in main; uploads are compared against them, and
// largeLogSendsItsLastLines writes them back after it replaces the log.
QByteArray g_logBytes;

using Pairs = QList<QPair<QString, QString>>;

// Runs the event loop until the sender ends it; a watchdog ends a hung upload.
int runUntilQuit()
{
    // The watchdog exits with 99, so a hung upload fails the tests' comparison with 0 instead of
    // blocking the run.
    QTimer watchdog;
    watchdog.callOnTimeout([] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    return QCoreApplication::exec();
}

// Crashvane's own settings; an invalid value removes the key.
void setSetting(const char* key, const QVariant& value)
{
    // Because main points XDG_CONFIG_HOME into the temporary folder, these settings live under
    // this run's folder.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarsin"),
                       QStringLiteral("Crashvane"));
    if (value.isValid())
        settings.setValue(QLatin1String(key), value);
    else
        settings.remove(QLatin1String(key));
}

// Sets the log-collection address that the sender reads.
void pointAt(const QString& server)
{
    setSetting(maker_servers::kLogCollectionServerKey, server);
}

}  // namespace

class DumpSenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Each request the server parses is written into this folder, where lastRequest reads it
        // back.
        m_records = g_root + "/records";
        QVERIFY(QDir().mkpath(m_records));
        m_server.setProgram(QStringLiteral("/usr/bin/python3"));
        m_server.setArguments({QStringLiteral(CRASHVANE_TEST_SOURCE_DIR "/collect_server.py"),
                               QStringLiteral("--record-dir"), m_records});
        // The server's error output is forwarded, while its standard output stays readable so the
        // port line below can be read.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        QVERIFY(m_server.waitForStarted());
        // The server has 30 s to print its first line, which must be "PORT " followed by the port
        // it listens on.
        QVERIFY(m_server.waitForReadyRead(30000));
        const QByteArray line = m_server.readLine().trimmed();
        QVERIFY2(line.startsWith("PORT "), line.constData());
        m_port = line.mid(5).toInt();
        // This server is the default for every test; tests that point elsewhere switch back to it
        // before they end.
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    }

    void cleanupTestCase()
    {
        m_server.kill();
        m_server.waitForFinished();
    }

    // Each row must reach the server decoded exactly as typed, including query delimiters, a hash,
    // blanks, CR LF, tabs, percent escapes and non-ASCII letters.
    void queryCarriesTheUsersTextWhole_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("comment");
        QTest::newRow("nothing typed") << ""
                                       << "";
        QTest::newRow("plain") << "me@example.org"
                               << "It stopped.";
        QTest::newRow("query delimiters") << "a+b&c=d@example.org"
                                          << "Export & stitch = crash #2, then 50% done; see ?x";
        QTest::newRow("hash in e-mail") << "x#y@example.org"
                                        << "after the hash";
        QTest::newRow("blanks, lines, Chinese") << "用户 名@例子.中国"
                                                << "第一行\r\n第二行\twith %41 and + signs";
        QTest::newRow("comment only") << ""
                                      << "only a comment";
    }

    void queryCarriesTheUsersTextWhole()
    {
        QFETCH(QString, email);
        QFETCH(QString, comment);
        DumpSender sender;
        sender.setEmailAddress(email);
        sender.setCommentText(comment);
        sender.sendDump();
        // 0 means the sender ended the event loop itself before the watchdog did.
        QCOMPARE(runUntilQuit(), 0);

        const QJsonObject request = lastRequest();
        QCOMPARE(request["path"].toString(), QStringLiteral("/log/v1/collect"));
        // The three fixed items come first in this order; an empty e-mail or comment must be left
        // out entirely, not sent with an empty value, and QCOMPARE of the lists also checks the
        // order.
        Pairs expected = {{"title", "OVSTUDIO"}, {"uuid", "123456"}, {"version", "12110"}};
        if (!email.isEmpty())
            expected.append({"email", email});
        if (!comment.isEmpty())
            expected.append({"description", comment});
        QCOMPARE(queryItems(request), expected);
    }

    void formHasTheLogAsItsOnlyPart()
    {
        DumpSender sender;
        sender.sendDump();
        QCOMPARE(runUntilQuit(), 0);

        const QJsonObject request = lastRequest();
        QVERIFY(request["content_type"].toString().startsWith(QStringLiteral("multipart/form-data;")));
        const QJsonArray parts = request["parts"].toArray();
        // The multipart form must contain exactly one part: the log, named "file", with the full
        // log path (blank and Chinese letters included) as its filename.
        QCOMPARE(parts.size(), 1);
        const QJsonObject part = parts.at(0).toObject();
        QCOMPARE(part["name"].toString(), QStringLiteral("file"));
        QCOMPARE(part["filename"].toString(), g_logPath);
        QCOMPARE(part["content_type"].toString(), QStringLiteral("txt"));
        // The body is compared byte for byte, so the CR LF and all 256 byte values must survive
        // the upload.
        QCOMPARE(QByteArray::fromHex(part["body_hex"].toString().toLatin1()), g_logBytes);
    }

    // The form carries the log as it was at Confirm, and of a log larger than
    // the bound only its last whole lines (the large file is sparse).
    void largeLogSendsItsLastLines()
    {
        const QByteArray lines = "I1212 10:00:00 frame 1 written\nI1212 10:00:00 frame 2 written\n";
        {
            QFile log(g_logPath);
            QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Resizing leaves a sparse run of NUL bytes 4 MiB longer than the upload bound,
            // followed by the two text lines.
            const qint64 hole = DumpSender::kMaxUploadBytes + 4 * 1024 * 1024;
            QVERIFY(log.resize(hole));
            QVERIFY(log.seek(hole));
            // The newline after the hole ends the NUL run as a line of its own, so the last whole
            // lines are exactly the two written ones.
            QVERIFY(log.write("\n" + lines) > 0);
        }
        DumpSender sender;
        sender.sendDump();
        const int status = runUntilQuit();
        // The original fixture is restored before any check below, so later tests see it whether
        // or not those checks pass.
        QFile log(g_logPath);
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(log.write(g_logBytes), qint64(g_logBytes.size()));
        log.close();

        QCOMPARE(status, 0);
        const QJsonArray parts = lastRequest()["parts"].toArray();
        QCOMPARE(parts.size(), 1);
        const QByteArray body = QByteArray::fromHex(parts.at(0).toObject()["body_hex"].toString().toLatin1());
        QVERIFY2(body.size() <= DumpSender::kMaxUploadBytes, QByteArray::number(body.size()));
        // Only the two text lines may be sent, with nothing of the NUL run.
        QCOMPARE(body, lines);
    }

    void progressReachesTheForm()
    {
        DumpSender sender;
        MainWidget window;
        connect(&sender, &DumpSender::uploadProgress, &window, &MainWidget::updateProgress);
        // What the form's bar holds right after each report.
        auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QList<QPair<int, int>> seen;
        // Because it is connected after updateProgress, this slot sees the bar as that slot left
        // it for the same report.
        connect(&sender, &DumpSender::uploadProgress, &window, [&](qlonglong, qlonglong) {
            seen.append({bar->value(), bar->maximum()});
        });
        sender.sendDump();
        QCOMPARE(runUntilQuit(), 0);

        // The whole form went out, the log plus the multipart framing, and the
        // bar followed it to the end. (The library reports 0 of 0 once it is done.)
        int completeAt = -1;
        // Finds the last report whose total is larger than the log alone, so it counts the form's
        // framing too, and that marks the bar as full.
        for (int i = 0; i < seen.size(); ++i)
            if (seen[i].second > g_logBytes.size() && seen[i].first == seen[i].second)
                completeAt = i;
        QVERIFY(completeAt >= 0);
        // Up to that report, the bar never shows more than its maximum.
        for (int i = 0; i < completeAt; ++i)
            QVERIFY(seen[i].first <= seen[i].second);
    }

    void failedUploadIsShownAndTheProgramStays_data()
    {
        QTest::addColumn<QString>("mode");
        // The silent server gets a 1-second timeout, so the test does not wait out the default
        // one.
        QTest::addColumn<int>("timeoutSeconds");  // 0: the default
        QTest::newRow("server answers 500") << "error" << 0;
        QTest::newRow("nothing listens") << "closed" << 0;
        QTest::newRow("server redirects") << "redirect" << 0;
        QTest::newRow("server never answers") << "silent" << 1;
    }

    void failedUploadIsShownAndTheProgramStays()
    {
        QFETCH(QString, mode);
        QFETCH(int, timeoutSeconds);
        // An invalid QVariant removes the key, which returns the sender to its default timeout.
        setSetting("UploadTimeoutSeconds", timeoutSeconds > 0 ? QVariant(timeoutSeconds) : QVariant());
        QProcess failing;
        int port = 0;
        if (mode == QLatin1String("closed")) {
            // The probe takes a free local port and closes when this block ends, which leaves a
            // port on which nothing listens.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        } else {
            failing.setProgram(QStringLiteral("/usr/bin/python3"));
            // A second server runs in the failing mode and records into its own subfolder, so the
            // default server's request count used by lastRequest is not disturbed.
            failing.setArguments({QStringLiteral(CRASHVANE_TEST_SOURCE_DIR "/collect_server.py"),
                                  QStringLiteral("--mode"), mode, QStringLiteral("--record-dir"),
                                  m_records + "/" + mode});
            QVERIFY(QDir().mkpath(m_records + "/" + mode));
            failing.start();
            QVERIFY(failing.waitForReadyRead(30000));
            // mid(5) skips the "PORT " prefix of the server's first line.
            port = failing.readLine().trimmed().mid(5).toInt();
        }
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(port));

        DumpSender sender;
        MainWidget window;
        // Confirm on the form starts the upload, and a failed upload in turn shows the form's
        // failure message.
        connect(&window, &MainWidget::sendDump, &sender, &DumpSender::sendDump);
        connect(&sender, &DumpSender::uploadFailed, &window, &MainWidget::showUploadFailed);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy failed(&sender, &DumpSender::uploadFailed);
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        auto* confirm = window.findChild<QPushButton*>(QStringLiteral("quitButton"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        // Confirm is disabled as soon as it is clicked.
        QVERIFY(!confirm->isEnabled());
        // Waits up to 60 s for exactly one failure report.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
        // After a failure the message is shown, Confirm can be used again, and the window stays
        // open instead of the program quitting.
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("uploadFailedLabel"))->isVisible());
        QVERIFY(confirm->isEnabled());
        QVERIFY(window.isVisible());
        QTest::qWait(50);  // let the message paint before the grab
        QVERIFY(window.screen()
                    ->grabWindow(window.winId())
                    .save(QStringLiteral(CRASHVANE_TEST_OUTPUT_DIR "/crashvane_form_upload_failed.png")));

        // Restores the default server and timeout for the later tests, then stops the failing
        // server.
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        setSetting("UploadTimeoutSeconds", QVariant());
        failing.kill();
        failing.waitForFinished();
    }

    void unusableServerSettingFallsBack_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        const QString fallback = QString::fromLatin1(maker_servers::kLogCollectionServer);
        // A setting with a path keeps that path and appends /log/v1/collect; a scheme other than
        // http(s), or a missing host, falls back to the built-in server.
        QTest::newRow("mirror with a path") << "https://mirror.example.org/orvica/"
                                            << "https://mirror.example.org/orvica/log/v1/collect";
        QTest::newRow("not a web address") << "file:///etc" << fallback + "/log/v1/collect";
        QTest::newRow("no host") << "http://" << fallback + "/log/v1/collect";
    }

    void unusableServerSettingFallsBack()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        pointAt(setting);
        // A temporary sender reads the setting; the default server is restored before the
        // comparison, so a failed comparison does not leave the bad setting behind.
        const QUrl url = DumpSender().collectUrl();
        pointAt(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        // RemoveQuery drops the query, so only the scheme, host and path are compared.
        QCOMPARE(url.toString(QUrl::RemoveQuery), expected);
    }

    // Last: it ends the (not running) event loop, like the program would.
    void restartRunsTheWholePathWithoutAShell()
    {
        // The restart script at g_restartPath writes its argument count into g_root/restarted; "0"
        // shows that the program ran from a path with blanks and was given no arguments.
        DumpSender sender;
        sender.restartCrashedApplication();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(g_root + "/restarted"), 30000);
        QFile marker(g_root + "/restarted");
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll().trimmed(), QByteArray("0"));  // started without arguments
    }

private:
    // The server names its records request-1.json, request-2.json and so on; exactly one new file
    // must exist since the last call, otherwise an empty object is returned and the caller's field
    // checks fail. m_seen advances only after that check succeeds.
    QJsonObject lastRequest()
    {
        const QStringList files = QDir(m_records).entryList({QStringLiteral("request-*.json")}, QDir::Files);
        if (files.size() != m_seen + 1) {
            qWarning() << "expected exactly one new request, records:" << files;
            return QJsonObject();
        }
        ++m_seen;
        QFile file(m_records + QStringLiteral("/request-%1.json").arg(m_seen));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Each query item is stored as a two-element array of name and value, and is rebuilt here in
    // the order received.
    static Pairs queryItems(const QJsonObject& request)
    {
        Pairs items;
        for (const QJsonValue& item : request["query_items"].toArray())
            items.append({item.toArray().at(0).toString(), item.toArray().at(1).toString()});
        return items;
    }

    QProcess m_server;
    QString m_records;
    int m_port = 0;
    // The number of the default server's requests already consumed by lastRequest.
    int m_seen = 0;
};

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    g_root = dir.path();
    // HOME and the configuration folder are moved into the temporary folder, so settings written
    // by the tests stay inside it.
    qputenv("HOME", QFile::encodeName(g_root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_root + "/config"));

    QDir().mkpath(g_root + "/日志 folder");
    g_logPath = g_root + "/日志 folder/log.txt";
    // Text lines, a CR LF pair and bytes that are not text: the body must be the file's bytes.
    g_logBytes = "I1212 10:00:00 [OrvicaLog] app name -> OrvicaStudio\nline two\r\n";
    // All 256 byte values, including NUL and the bytes that are not valid text, must survive the
    // upload.
    for (int i = 0; i < 256; ++i)
        g_logBytes.append(static_cast<char>(i));
    g_logBytes.append(QByteArray(200000, 'x'));
    QFile log(g_logPath);
    if (!log.open(QIODevice::WriteOnly) || log.write(g_logBytes) != g_logBytes.size())
        qFatal("cannot write the log fixture");
    log.close();

    QDir().mkpath(g_root + "/Orvica Studio");
    g_restartPath = g_root + "/Orvica Studio/restart me";
    QFile restart(g_restartPath);
    // The script writes $# into restarted, next to its own folder: the dirname of $0 is
    // g_root/Orvica Studio, so the file is g_root/restarted.
    if (!restart.open(QIODevice::WriteOnly) ||
        restart.write("#!/bin/sh\necho $# > \"$(dirname \"$0\")/../restarted\"\n") < 0)
        qFatal("cannot write the restart fixture");
    restart.close();
    // The script must be executable by its owner so the sender can run it directly.
    restart.setPermissions(restart.permissions() | QFile::ExeOwner);

    DumpSenderTest test;
    // The eight arguments follow g_root's comments: the restart program is the seventh in the list
    // and the log path the eighth.
    return execWithCommandLine(test, argc, argv,
                               {"", "1700000000", "OrvicaStudio", "1.2.1.10", "", "7", QFile::encodeName(g_restartPath),
                                QFile::encodeName(g_logPath)});
}

#include "dump_sender_test.moc"
