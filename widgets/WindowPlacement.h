#pragma once
// Where a box opens that Qt does not place: over the middle of a window, as
// Qt opens a dialog that has a parent, or of the screen. Qt leaves a plain
// widget shown as a window at the screen's top-left corner and a dialog
// without a parent over the screen's middle. Header only: Crashvane, which
// links no library of the editor, places its window with it too.

#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace window_placement {

// Moves the top-level `box` over the middle of `window`'s window, or of the
// box's screen when `window` is null, kept within that screen.
inline void centreOn(QWidget* box, const QWidget* window)
{
    const QWidget* over = window ? window->window() : nullptr;
    const QScreen* screen = over ? over->screen() : box->screen();
    const QRect area = screen->availableGeometry();
    QRect placed(QPoint(), box->frameGeometry().size());
    placed.moveCenter(over ? over->frameGeometry().center() : area.center());
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    box->move(placed.topLeft());
}

}  // namespace window_placement
