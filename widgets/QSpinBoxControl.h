#pragma once
// An integer spin box that lets a number outside its range be typed or
// pasted and bounds it when the input is finished (250 in 0..100 becomes 100).

#include <QSpinBox>

class QSpinBoxControl : public QSpinBox {
    Q_OBJECT

public:
    explicit QSpinBoxControl(QWidget* parent = nullptr);

    // Intermediate for a number outside the range, so that it can be typed.
    QValidator::State validate(QString& text, int& pos) const override;
    // Bounds a number to the range; anything else gets the ordinary fixup.
    void fixup(QString& input) const override;
};
