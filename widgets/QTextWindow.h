#pragma once
// A toast: a small borderless, modal panel with one line of text. The editor
// shows one while a depth calculation runs and another, which hides itself,
// after an item was added to the render queue.

#include <QDialog>
#include <QTimer>

class QLabel;

class QTextWindow : public QDialog {
    Q_OBJECT

public:
    explicit QTextWindow(QWidget* parent = nullptr);

    // Sets the text only; the caller shows and hides the window.
    void showCalculatingDepth();
    // Sets the text and (re)starts the 750 ms after which the window hides;
    // the caller shows it right after.
    void showAddSuccessfully();
    // The single-shot timer that hides the "Add Successfully" toast.
    const QTimer& hideTimer() const { return m_timer; }
    // Shows its text again in the language now installed.
    void retranslate();

public slots:
    void changeTimeout();

private:
    void setupUi();
    void retranslateUi();

    QTimer m_timer;
    QLabel* m_text = nullptr;
    const char* m_message = QT_TR_NOOP("None");  // source text of what m_text shows
};
