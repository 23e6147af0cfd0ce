#pragma once
// The state of a FramelessHelper: the event filter of the window and of its
// registered widgets, and the timer that follows the pointer over the border.

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>

class QTimer;
class QWidget;

class FramelessHelperPrivate : public QObject {
    Q_OBJECT

public:
    explicit FramelessHelperPrivate(QObject* window);

    bool eventFilter(QObject* object, QEvent* event) override;
    void updateButtons();
    // Sets `region` (and the window's cursor) for the pointer at globalPos.
    void updateRegion(const QPoint& globalPos);

    QWidget* maxButton = nullptr;
    QWidget* restoreButton = nullptr;
    QWidget* closeButton = nullptr;
    QWidget* minButton = nullptr;
    QList<QWidget*> dragWidgets;
    QList<QWidget*> resizeWidgets;
    QWidget* window = nullptr;
    QMargins edges{5, 5, 5, 5};
    bool maximized = false;
    // Where the pointer is: 0 inside; 1 left, 2 right, 3 top-left, 4 top-right,
    // 5 bottom-left, 6 bottom-right, 7 top, 8 bottom.
    int region = 0;
    int mode = 0;  // 1 resizing, 2 moving
    bool pressed = false;
    QTimer* timer = nullptr;
    QPoint dragOffset;

public slots:
    void checkPos();
    void resize(QPoint cursorPos);
};
