#pragma once
// Style sheets and the frameless title bar shared by the program's dialogs:
// a dark, flat look with a 34-pixel title bar and a close button.

#include <QString>

class QLabel;
class QRect;
class QToolButton;
class QWidget;

namespace dialog_style {

// Push buttons of the dialogs: flat, outlined, lighter on hover; at least
// 70 px of text width, wider when a translation needs it.
extern const char kButton[];
// The same rules addressed to one button by its object name, so that a style
// sheet set on a parent does not reach the button's children.
QString buttonFor(const QString& objectName);
// The title bar's close button, drawn from the three top_shut images.
extern const char kCloseButton[];
// Labels of the dialogs' bodies.
extern const char kBodyLabels[];
extern const char kTitleBar[];

// The 34-pixel title bar: a widget named "widget" holding the title label at
// (10, 5) and the close tool button at `closeAt`.
struct TitleBar {
    QWidget* bar;
    QLabel* title;
    QToolButton* close;
};
TitleBar buildTitleBar(QWidget* parent, const QString& titleName, const QString& closeName, int closeX, int closeY,
                       int closeWidth, int closeHeight);

// The frame every small dialog starts from: a margin-less vertical layout
// named `layoutName` on `dialog` holding the title bar over a body widget
// named "widget_2" that carries `bodyStyle`.
struct Frame {
    QLabel* title;
    QToolButton* close;
    QWidget* body;
};
Frame buildFrame(QWidget* dialog, const QString& layoutName, const QString& titleName, const QString& closeName,
                 const QRect& closeAt, const QString& bodyStyle);

}  // namespace dialog_style
