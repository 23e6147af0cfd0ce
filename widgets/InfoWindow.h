#pragma once
// The confirmation asked before sources or render-queue tasks are deleted.
// The caller runs exec() and proceeds only when `result` is 1.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class InfoWindow : public QDialog {
    Q_OBJECT

public:
    enum Kind { DeleteSources = 1, DeleteTask = 2 };

    InfoWindow(QWidget* parent, int kind);

    void setText(const QString& text);

    // 3 until answered (Escape leaves it there, which callers take as No);
    // 1 for Yes; 2 for No or the title bar's close button.
    int result = 3;

private slots:
    void on_pushButton_YES_clicked();
    void on_pushButton_NO_clicked();
    void on_toolButton_clicked();

private:
    void setupUi();
    void retranslateUi();

    int m_kind;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
};
