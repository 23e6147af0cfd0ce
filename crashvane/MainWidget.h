#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class DetailDialog;
namespace Ui {
class MainWidget;
}

// Crashvane's report window: a dark frameless form in which the user may type
// an e-mail address and a comment, choose whether OrvicaStudio's log is sent,
// look at the report details and confirm. It sends nothing itself; its
// signals drive the upload service.
class MainWidget : public QWidget {
    Q_OBJECT

public:
    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    // Upload progress in bytes; it feeds the form's (hidden) progress bar.
    void updateProgress(qlonglong bytesSent, qlonglong bytesTotal);
    // The upload did not reach the server: say so and let the user confirm
    // again or close the window.
    void showUploadFailed();
    // There is no log to send: say so; the user may close the window, or clear
    // "Send Error Report" and confirm.
    void showLogUnreadable();
    // The log is empty, so nothing was sent: say so; the same ways on as for
    // an unreadable log.
    void showLogEmpty();

    // The most of the log's end that Details shows, in bytes of the file.
    static constexpr qint64 kLogTailBytes = 64 * 1024;

    static QString argumentAt(int index);
    // The whole lines in the last kLogTailBytes of a text file, read line by
    // line and joined with nothing between them; empty when the file does not
    // open. A log of any size gives a short text.
    static QString readLogFile(const QString& path);
    // The first family of the font file, added to the application's fonts on the
    // first call only; later calls return that family whatever their path.
    static QString loadApplicationFontFamily(const QString& path);

signals:
    void restartCrashedApplication();
    void sendDump();
    void restartCrashedApplicationAndSendDump();
    void emailAdressChanged(QString email);
    void commentChanged(QString comment);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onRestartButtonClicked();
    void onQuitButtonClicked();
    void onCommentTextChanged();
    void showDetails();
    QString detailsText() const;
    void setApplicationFont();

    Ui::MainWidget* ui;
    QPointer<DetailDialog> m_detailDialog;
    bool m_commentEdited;
};
