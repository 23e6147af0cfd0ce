#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

// Crashvane's upload service: posts OrvicaStudio's log file, with the version
// and the user's optional e-mail address and comment, to the maker's
// log-collection endpoint as one multipart form, and ends the program once the
// server has accepted it with a 2xx answer. Anything else (an error, a
// redirect, no answer within the time-out, no log to send) leaves the program
// running so that the form can tell the user.
class DumpSender : public QObject {
    Q_OBJECT

public:
    // A transfer that makes no progress for this long is given up, and so is
    // an answer that is not whole this long after the log was sent; the
    // setting "UploadTimeoutSeconds" of Crashvane's settings replaces it.
    static constexpr int kDefaultUploadTimeoutSeconds = 30;

    // The most of the log's end that is sent, in bytes. The editor keeps its
    // run log well below this; an older, larger log sends its last lines.
    static constexpr qint64 kMaxUploadBytes = 16 * 1024 * 1024;

    explicit DumpSender(QObject* parent = nullptr);
    ~DumpSender() override;

    void setEmailAddress(const QString& email);
    void setCommentText(const QString& comment);

    void sendDump();
    void restartCrashedApplication();
    void restartCrashedApplicationAndSendDump();
    void upLoad();

    // The address of one upload: the collection server (compiled-in, or the
    // override in Crashvane's settings), the path and the query keys title,
    // uuid, version, email, description in that order, each value
    // percent-encoded so that the user's text arrives whole.
    QUrl collectUrl() const;

    // Entry `index` of the program's command line, empty when there is none.
    static QString argumentAt(int index);

signals:
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    // The transfer ended without the server accepting the log.
    void uploadFailed();
    // Nothing was sent: the log file named on the command line cannot be read.
    void logUnreadable(QString path);
    // Nothing was sent: the log file is empty.
    void logEmpty(QString path);

private slots:
    void upLoadError(QNetworkReply::NetworkError code);
    void finishedSlot(QNetworkReply* reply);

private:
    void startRestartProgram() const;
    static int uploadTimeoutMs();
    // The log as it is now, at most its last kMaxUploadBytes; false when it
    // cannot be read.
    bool readLog(QByteArray* log) const;

    QString m_restartPath;
    QString m_logPath;
    QString m_email;
    QString m_comment;
};
