/*
 * Lets out-of-range numbers stand while typing and bounds them in fixup, parsing and printing in
 * the display base.
 */
#include "widgets/QSpinBoxControl.h"

QSpinBoxControl::QSpinBoxControl(QWidget* parent) : QSpinBox(parent) {}

QValidator::State QSpinBoxControl::validate(QString& text, int& pos) const
{
    bool ok = false;
    const int number = text.toInt(&ok, displayIntegerBase());
    if (!ok)
        return QSpinBox::validate(text, pos);  // prefix, suffix, a lone sign...
    return (number < minimum() || number > maximum()) ? QValidator::Intermediate : QValidator::Acceptable;
}

void QSpinBoxControl::fixup(QString& input) const
{
    bool ok = false;
    const int number = input.toInt(&ok, displayIntegerBase());
    if (!ok) {
        QSpinBox::fixup(input);
        return;
    }
    // Example: "-5" with a minimum of 0 was Intermediate in validate and becomes "0" here.
    input = QString::number(qBound(minimum(), number, maximum()), displayIntegerBase());
}
