#pragma once
// A push button that only the mouse can press: Space, Return and Enter do
// nothing, so a key held during an export cannot cancel or dismiss it.

#include <QPushButton>

class MyPushButton : public QPushButton {
    Q_OBJECT

public:
    explicit MyPushButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
