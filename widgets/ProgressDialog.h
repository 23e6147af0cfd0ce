#pragma once
// The modal progress dialog of a single export. The editor window drives it
// through its slots; it cannot be closed from the keyboard or by the window
// system, and its end states are left only through the OK button.

#include <QDialog>
#include <QString>

#include "widgets/ProgressStatistics.h"

class MyPushButton;
class QLabel;
class QProgressBar;

class ProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // Applies the form texts again after a language switch.
    void retranslate();

signals:
    // Every click of Cancel; the dialog stays open.
    void canceled();

public slots:
    // Back to the running look with the bar at `progress` (0 to 100).
    void setValue(int progress);
    void setLabelText(QString text);
    // `sec`: estimated time left in seconds (<= 0 hides the row); `fps`: the
    // current frame rate.
    void setStatistics(double sec, double fps);
    void setCancelButtonText(QString text);
    void setStateOK();
    void setStateFail();
    // The end of a run the user cancelled: the OK button, no state image.
    void setStateCanceled();
    void showorhide_time_fps(bool value);
    void on_pushButton_Cancel_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    void setEndState(const char* imageStyle, const QString& buttonText);

    QLabel* m_title = nullptr;
    QProgressBar* m_bar = nullptr;
    ProgressStatistics m_statistics;
    QLabel* m_stateImage = nullptr;
    MyPushButton* m_ok = nullptr;
    MyPushButton* m_cancel = nullptr;
};
