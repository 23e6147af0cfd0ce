#pragma once
// The live window's look: the editor's window sheet, and a sheet on each
// styled control, by object name. Images live under
// ":/OrvicaStudio/ImageResource/".

class QWidget;

namespace live_style {

// Gives `window` the window sheet and every styled object under it its own.
void apply(QWidget* window);

}  // namespace live_style
