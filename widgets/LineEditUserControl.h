#pragma once
// A line edit that reports Return/Enter as enterDown() and selects its whole
// text when it gets the focus, so a click into it replaces the value.

#include <QLineEdit>

class LineEditUserControl : public QLineEdit {
    Q_OBJECT

public:
    explicit LineEditUserControl(QWidget* parent = nullptr);

signals:
    void enterDown();

public slots:
    // Connected to returnPressed(); losing the focus emits nothing.
    void lostfocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
};
