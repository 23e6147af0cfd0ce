#pragma once
// The editor window's dark, flat look: one sheet on the window, whose rules
// reach every descendant, and a sheet on each styled control. Colours and
// state images are the window's own; images live under
// ":/OrvicaStudio/ImageResource/".

#include <QString>

class QWidget;

namespace editor_style {

// The window sheet: title bar, labels, group boxes and the source column.
QString windowSheet();

// Gives every styled object under `window` its own sheet, by object name.
void apply(QWidget* window);

}  // namespace editor_style
