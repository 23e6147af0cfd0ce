#include "widgets/MyPushButton.h"

#include <QKeyEvent>

MyPushButton::MyPushButton(QWidget* parent) : QPushButton(parent) {}

void MyPushButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();  // swallowed: the dialog's default-button handling never sees it
        return;
    default: QPushButton::keyPressEvent(event);
    }
}
