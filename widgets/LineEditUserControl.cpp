#include "widgets/LineEditUserControl.h"

#include <QTimer>

LineEditUserControl::LineEditUserControl(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::returnPressed, this, &LineEditUserControl::lostfocus);
}

void LineEditUserControl::lostfocus()
{
    emit enterDown();
}

void LineEditUserControl::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the mouse press that brought the focus has placed the cursor.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}
