#pragma once
// The local stand-in for the maker's update server (update_server.py) as the
// update check's tests start it: a table of cases, each answered under the
// first path segment of its address, and the requests it recorded.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

struct UpdateServerCase {
    const char* name;  // the case, first path segment
    int status;
    QByteArray body;
    const char* mode;  // "answer", "silent" (never answers), "partial" (half a body)
};

class UpdateServer {
public:
    // Writes the cases into `root` and starts the server on a free port.
    bool start(const QString& root, const QList<UpdateServerCase>& cases)
    {
        m_records = root + QStringLiteral("/records");
        QDir().mkpath(m_records);
        QJsonObject table;
        for (const UpdateServerCase& c : cases)
            table.insert(QLatin1String(c.name), QJsonObject{{"status", c.status},
                                                            {"body", QString::fromUtf8(c.body)},
                                                            {"mode", QLatin1String(c.mode)}});
        QFile file(root + QStringLiteral("/cases.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(table).toJson()) < 0)
            return false;
        file.close();
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({QStringLiteral(ORVICA_SOURCE_DIR "/tests/app/update_server.py"),
                                QStringLiteral("--cases"), file.fileName(), QStringLiteral("--record-dir"), m_records});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(30000))
            return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).toInt();
        return true;
    }
    ~UpdateServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // The base address that selects case `name`.
    QString base(const char* name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(name));
    }
    // The requests recorded for a case, oldest first.
    QList<QJsonObject> requests(const char* name) const
    {
        QList<QJsonObject> found;
        for (int n = 1; n < 1000; ++n) {
            QFile f(m_records + QStringLiteral("/%1-%2.json").arg(QLatin1String(name)).arg(n));
            if (f.open(QIODevice::ReadOnly))
                found << QJsonDocument::fromJson(f.readAll()).object();
        }
        return found;
    }

private:
    QProcess m_process;
    QString m_records;
    int m_port = 0;
};
