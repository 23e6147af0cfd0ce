#pragma once
// The modal progress dialog of a batch run of render-queue items: a bar for
// the current item, one for the whole batch, and a second page for the
// canceling and end states. Like ProgressDialog it cannot be closed from the
// keyboard or by the window system.

#include <QDialog>
#include <QString>

#include "widgets/ProgressStatistics.h"

class MyPushButton;
class QLabel;
class QProgressBar;
class QStackedWidget;

class ProgressDialogBatchRender : public QDialog {
    Q_OBJECT

public:
    explicit ProgressDialogBatchRender(QWidget* parent = nullptr);

    // Applies the form texts again after a language switch.
    void retranslate(int language);

signals:
    void canceled();

public slots:
    void setlabel_promptText(QString text);
    void setCancelButtonText(QString text);
    // The "%d/%d" counter under the item bar.
    void setlabel_progressText(QString text);
    // Back to the running page; the Cancel button reads "Cancel" again.
    void setSingleProgress(int progress);
    // Back to the running page; the Cancel button keeps its text.
    void setTotalProgress(int progress);
    void setStatistics(double sec, double fps);
    void showorhide_time_fps(bool value);
    void setStateOK();
    void setStateFail();
    // The end of a run the user cancelled: the OK button, no state image.
    void setStateCanceled();
    void setTaskname(QString taskname);
    void on_pushButton_Cancel_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    void showRunning();
    void setEndState(const char* imageStyle, const QString& buttonText);

    QStackedWidget* m_pages = nullptr;
    QLabel* m_name = nullptr;
    QProgressBar* m_itemBar = nullptr;
    ProgressStatistics m_statistics;
    QLabel* m_totalLabel = nullptr;
    QLabel* m_counter = nullptr;
    QProgressBar* m_totalBar = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_stateImage = nullptr;
    MyPushButton* m_ok = nullptr;
    MyPushButton* m_cancel = nullptr;
};
