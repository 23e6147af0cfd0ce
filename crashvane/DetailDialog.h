#pragma once

#include <QDialog>

class QDialogButtonBox;
class QTextBrowser;

// The report details window: a read-only text above a Close button.
class DetailDialog : public QDialog {
    Q_OBJECT

public:
    explicit DetailDialog(QWidget* parent = nullptr);
    ~DetailDialog() override;

    // Shows `text` as plain text.
    void setText(const QString& text);

private:
    QTextBrowser* m_textBrowser;
    QDialogButtonBox* m_buttonBox;
};
