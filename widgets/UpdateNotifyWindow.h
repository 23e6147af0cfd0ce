#pragma once
// Tells the user that a newer version exists, shows its release notes and
// offers to ignore it, to be reminded later or to open the download page.
// The caller runs exec() and reads `result`.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextEdit;

class UpdateNotifyWindow : public QDialog {
    Q_OBJECT

public:
    enum Result { Closed = 0, IgnoreUpdate = 1, UpdateLater = 2, UpdateNow = 3 };

    // `type` 2 offers all three answers, 3 only "Update Now"; any other type
    // leaves the form texts. `parent` is not used: the notice is a window of
    // its own.
    UpdateNotifyWindow(QWidget* parent, int type, QString version, QString notes);

    void setTitle(const QString& title);
    void setVersionText(const QString& text);
    // The most of the release notes shown, in characters.
    static constexpr int kMaxNotesChars = 4000;

    // The notes are shown as plain text: they come from the update server and
    // must not load images or links into the window. Notes longer than
    // kMaxNotesChars are cut (at a line end where one is near) and end in
    // "…": laying out a huge reply would hold the window for minutes.
    void setDescription(const QString& notes);
    void hideLaterButtons();

    // 0 (closed, also by Escape) or one of Result.
    int result = 0;

private slots:
    void on_pushButton_Ignore_clicked();
    void on_pushButton_Later_clicked();
    void on_pushButton_Update_clicked();
    void on_toolButtonClose_clicked();

private:
    void setupUi();
    void retranslateUi();

    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QTextEdit* m_notes = nullptr;
    QPushButton* m_ignore = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_update = nullptr;
};
