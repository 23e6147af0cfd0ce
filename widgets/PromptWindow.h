#pragma once
// The modal message box through which errors, notices and one question reach
// the user. The caller names a message kind, runs exec() and then reads
// `result` (never exec()'s return value).

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Message kinds; any other value leaves the form as built.
enum PromptType {
    PromptNameInUse = 1,
    PromptNoOpenGL33 = 2,
    PromptFileExists = 3,  // text: the existing source's name
    PromptForeignFile = 4,
    PromptFileCorrupted = 5,
    PromptBadExtension = 6,
    PromptText = 7,  // text: shown as it is
    PromptSelectFile = 8,
    PromptEncoderError = 9,  // code: the encoder's error number
    PromptConfirm = 10,      // text: the question; the only kind with a Cancel button
    PromptSelectFileAgain = 11,
    PromptCameraDisconnected = 12,
    PromptStreamBroken = 13,  // code: the stream's error number
    PromptStopLiveFirst = 14,
    PromptStreamConnectFailed = 15,
    PromptUpToDate = 16,
    PromptNoNvidia = 17,
};

enum PromptResult {
    PromptAccepted = 1,  // "Confirm"
    PromptRejected = 3,  // "Cancel", the title bar's close button, Escape
};

class PromptWindow : public QDialog {
    Q_OBJECT

public:
    PromptWindow(QWidget* parent, int type, QString text, int code);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    void setYesButtonText(const QString& text);
    void setNoButtonText(const QString& text);
    // Shows the ok icon (or the fail icon) alone.
    void setResultIcon(bool ok);

    // 0 while open; then PromptAccepted or PromptRejected.
    int result = 0;

public slots:
    // Escape and a close request from the window system end here: both count
    // as a refusal, so that a question is never taken as confirmed.
    void reject() override;

private slots:
    void on_pushButton_YES_clicked();
    void on_toolButtonClose_clicked();
    void on_pushButton_NO_clicked();

private:
    void setupUi();
    void retranslateUi();
    void showOnlyIcon(QLabel* icon);

    int m_type;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    QLabel* m_failIcon = nullptr;
    QLabel* m_okIcon = nullptr;
    QLabel* m_tipIcon = nullptr;
};
