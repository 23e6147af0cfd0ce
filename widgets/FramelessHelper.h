#pragma once
// Makes a top-level window frameless and lets the user resize it by dragging
// its border (5 pixels by default), with the matching resize cursor while the
// pointer rests on the border. Registered widgets can also move the window
// (drag widgets) or resize it (resize widgets), and title-bar buttons can be
// wired to close, maximize, minimize and restore it.

#include <QMargins>
#include <QObject>

class FramelessHelperPrivate;
class QWidget;

class FramelessHelper : public QObject {
    Q_OBJECT

public:
    // window: the top-level widget to manage; it becomes this helper's parent.
    explicit FramelessHelper(QObject* window);

    void addDragWidget(QWidget* widget);
    void addResizeWidget(QWidget* widget);
    void setCloseButton(QWidget* button, bool alsoResize);
    void setMaximizeButton(QWidget* button, bool alsoResize);
    void setMinimizeButton(QWidget* button, bool alsoResize);
    void setRestoreButton(QWidget* button, bool alsoResize);
    void setEdgeMargins(const QMargins& margins);
    void setEdgeMargins(int width);

private:
    FramelessHelperPrivate* m_d;
};
