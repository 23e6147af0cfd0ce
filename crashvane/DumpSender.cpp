#include "crashvane/DumpSender.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include "platform/maker_server_address.h"
#include "platform/maker_servers.h"

namespace {

QString encodedValue(const QString& value)
{
    // Everything but the unreserved characters is escaped, so "&", "=", "#" and
    // "+" in the user's text cannot split or end the query.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QSettings crashvaneSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarsin"),
                     QStringLiteral("Crashvane"));
}

QUrl collectionServer()
{
    return maker_servers::serverAddress(crashvaneSettings(), maker_servers::kLogCollectionServerKey,
                                        maker_servers::kLogCollectionServer);
}

// The file name parameter of the form part. Quotes and line breaks would end
// the parameter or the header early; they are percent-encoded the way browsers
// encode form file names, every other byte is kept.
QByteArray quotedFileName(const QString& path)
{
    QByteArray name = path.toUtf8();
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + name + '"';
}

}  // namespace

DumpSender::DumpSender(QObject* parent) : QObject(parent), m_restartPath(argumentAt(7)), m_logPath(argumentAt(8)) {}

DumpSender::~DumpSender() = default;

QString DumpSender::argumentAt(int index)
{
    const QStringList arguments = QCoreApplication::arguments();
    return index >= 0 && index < arguments.size() ? arguments.at(index) : QString();
}

void DumpSender::setEmailAddress(const QString& email)
{
    m_email = email;
}

void DumpSender::setCommentText(const QString& comment)
{
    m_comment = comment;
}

void DumpSender::sendDump()
{
    upLoad();
}

void DumpSender::restartCrashedApplication()
{
    startRestartProgram();
    QCoreApplication::exit(0);
}

void DumpSender::restartCrashedApplicationAndSendDump()
{
    upLoad();
    startRestartProgram();
}

void DumpSender::startRestartProgram() const
{
    // The whole argument is the program's path: a path with blanks must not be
    // split into a program and arguments, and no shell ever sees it.
    if (m_restartPath.isEmpty())
        return;
    if (!QProcess::startDetached(m_restartPath, QStringList()))
        qWarning() << "could not restart" << m_restartPath;
}

QUrl DumpSender::collectUrl() const
{
    // On Linux the local 8-bit form of the version is UTF-8 already.
    QString version = argumentAt(4);
    version.remove(QLatin1Char('.'));

    QString query = QStringLiteral("title=OVSTUDIO&uuid=123456&version=") + encodedValue(version);
    if (!m_email.isEmpty())
        query += QStringLiteral("&email=") + encodedValue(m_email);
    if (!m_comment.isEmpty())
        query += QStringLiteral("&description=") + encodedValue(m_comment);

    QUrl url = maker_servers::serverEndpoint(collectionServer(), QStringLiteral("/log/v1/collect"));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

int DumpSender::uploadTimeoutMs()
{
    bool ok = false;
    const int seconds = crashvaneSettings().value(QStringLiteral("UploadTimeoutSeconds")).toInt(&ok);
    return (ok && seconds > 0 ? seconds : kDefaultUploadTimeoutSeconds) * 1000;
}

bool DumpSender::readLog(QByteArray* log) const
{
    QFile file(m_logPath);
    if (m_logPath.isEmpty() || !file.open(QIODevice::ReadOnly) || file.isSequential())
        return false;
    // Read at once, not streamed: the editor goes on logging into this file
    // while the report is sent, and a body that grows under the request would
    // no longer match the length it announced.
    const qint64 size = file.size();
    qint64 from = 0;
    if (size > kMaxUploadBytes) {
        from = size - kMaxUploadBytes;
        if (!file.seek(from))
            return false;
        // The first line of the window is most likely cut: it starts after
        // it, unless that line is all there is (a log ending in one long line).
        const qint64 lineEnd = file.peek(kMaxUploadBytes).indexOf('\n');
        if (lineEnd >= 0 && from + lineEnd + 1 < size)
            from += lineEnd + 1;
    }
    if (!file.seek(from))
        return false;
    *log = file.read(size - from);
    return log->size() == size - from;
}

void DumpSender::upLoad()
{
    // An empty form would be taken for a delivered report: without a log
    // nothing is sent and the form says why.
    QByteArray log;
    if (!readLog(&log)) {
        qWarning() << "log file not readable, no report sent:" << m_logPath;
        emit logUnreadable(m_logPath);
        return;
    }
    if (log.isEmpty()) {
        qWarning() << "log file empty, no report sent:" << m_logPath;
        emit logEmpty(m_logPath);
        return;
    }

    auto* manager = new QNetworkAccessManager(this);
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);

    QHttpPart part;
    // "txt" is what the collection server has always been sent, not a media type.
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("txt"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"file\"; filename=") + quotedFileName(m_logPath));
    part.setBody(log);
    multiPart->append(part);

    const QUrl url = collectUrl();
    qDebug() << "posting log to" << url.toString(QUrl::RemoveQuery);
    QNetworkRequest request(url);
    // A server that takes the request and never answers would keep the form
    // waiting for ever; a transfer without progress for this long fails.
    request.setTransferTimeout(uploadTimeoutMs());
    QNetworkReply* reply = manager->post(request, multiPart);
    multiPart->setParent(reply);

    connect(reply, &QNetworkReply::uploadProgress, this, &DumpSender::uploadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &DumpSender::upLoadError);
    connect(manager, &QNetworkAccessManager::finished, this, &DumpSender::finishedSlot);

    // The time-out above starts again with every byte, so an answer that
    // trickles in would be waited for without end: once the log is sent, or
    // the answer has begun, the whole answer gets the same time to arrive.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setInterval(uploadTimeoutMs());
    connect(deadline, &QTimer::timeout, reply, [reply] {
        qWarning() << "no whole answer in time";
        reply->abort();
    });
    const auto startDeadline = [deadline] {
        if (!deadline->isActive())
            deadline->start();
    };
    connect(reply, &QNetworkReply::metaDataChanged, deadline, startDeadline);
    connect(reply, &QNetworkReply::uploadProgress, deadline, [startDeadline](qint64 sent, qint64 total) {
        if (total > 0 && sent == total)
            startDeadline();
    });
}

void DumpSender::upLoadError(QNetworkReply::NetworkError code)
{
    qDebug() << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
}

void DumpSender::finishedSlot(QNetworkReply* reply)
{
    QNetworkAccessManager* manager = reply->manager();
    reply->deleteLater();
    manager->deleteLater();
    // Only a 2xx answer means the collector took the log: a redirect is not
    // followed and reports no error of its own, yet the log reached no one.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status / 100 != 2) {
        // The error's name, not its text: the text repeats the address, whose
        // query holds the user's e-mail address and comment.
        qWarning().noquote()
            << "upload failed:"
            << (reply->error() != QNetworkReply::NoError
                    ? QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()))
                    : QStringLiteral("HTTP status %1").arg(status));
        emit uploadFailed();
        return;
    }
    qDebug().noquote() << "receive " + QString::fromUtf8(reply->readAll());
    QCoreApplication::exit(0);
}
