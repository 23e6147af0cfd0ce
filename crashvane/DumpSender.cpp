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

#include "platform/maker_server_address.h"
#include "platform/maker_servers.h"

namespace {

QString encodedValue(const QString& value) {
  // Everything but the unreserved characters is escaped, so "&", "=", "#" and
  // "+" in the user's text cannot split or end the query.
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl collectionServer() {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Tarsin"), QStringLiteral("Crashvane"));
  return maker_servers::serverAddress(settings, maker_servers::kLogCollectionServerKey,
                                      maker_servers::kLogCollectionServer);
}

// The file name parameter of the form part. Quotes and line breaks would end
// the parameter or the header early; they are percent-encoded the way browsers
// encode form file names, every other byte is kept.
QByteArray quotedFileName(const QString& path) {
  QByteArray name = path.toUtf8();
  name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return '"' + name + '"';
}

}  // namespace

DumpSender::DumpSender(QObject* parent)
    : QObject(parent), m_restartPath(argumentAt(7)), m_logPath(argumentAt(8)) {}

DumpSender::~DumpSender() = default;

QString DumpSender::argumentAt(int index) {
  const QStringList arguments = QCoreApplication::arguments();
  return index >= 0 && index < arguments.size() ? arguments.at(index) : QString();
}

void DumpSender::setEmailAddress(const QString& email) { m_email = email; }

void DumpSender::setCommentText(const QString& comment) { m_comment = comment; }

void DumpSender::sendDump() { upLoad(); }

void DumpSender::restartCrashedApplication() {
  startRestartProgram();
  QCoreApplication::exit(0);
}

void DumpSender::restartCrashedApplicationAndSendDump() {
  upLoad();
  startRestartProgram();
}

void DumpSender::startRestartProgram() const {
  // The whole argument is the program's path: a path with blanks must not be
  // split into a program and arguments, and no shell ever sees it.
  if (m_restartPath.isEmpty())
    return;
  if (!QProcess::startDetached(m_restartPath, QStringList()))
    qWarning() << "could not restart" << m_restartPath;
}

QUrl DumpSender::collectUrl() const {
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

void DumpSender::upLoad() {
  auto* manager = new QNetworkAccessManager(this);
  auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);

  QHttpPart part;
  // "txt" is what the collection server has always been sent, not a media type.
  part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("txt"));
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QByteArray("form-data; name=\"file\"; filename=") + quotedFileName(m_logPath));
  // The log is streamed from disk while the request is sent.
  auto* logFile = new QFile(m_logPath, multiPart);
  if (logFile->open(QIODevice::ReadOnly)) {
    part.setBodyDevice(logFile);
  } else {
    qWarning() << "log file not readable, sending an empty one:" << m_logPath;
    part.setBody(QByteArray());
  }
  multiPart->append(part);

  const QUrl url = collectUrl();
  qDebug() << "posting log to" << url.toString(QUrl::RemoveQuery);
  QNetworkReply* reply = manager->post(QNetworkRequest(url), multiPart);
  multiPart->setParent(reply);

  connect(reply, &QNetworkReply::uploadProgress, this, &DumpSender::uploadProgress);
  connect(reply, &QNetworkReply::errorOccurred, this, &DumpSender::upLoadError);
  connect(manager, &QNetworkAccessManager::finished, this, &DumpSender::finishedSlot);
}

void DumpSender::upLoadError(QNetworkReply::NetworkError code) {
  qDebug() << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
}

void DumpSender::finishedSlot(QNetworkReply* reply) {
  QNetworkAccessManager* manager = reply->manager();
  reply->deleteLater();
  manager->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    emit uploadFailed();
    return;
  }
  qDebug().noquote() << "receive " + QString::fromUtf8(reply->readAll());
  QCoreApplication::exit(0);
}
