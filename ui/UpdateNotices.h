#pragma once
// What the editor window shows for an answer of the update check: the offer
// (with Ignore at start-up, which the check then remembers), "up to date", or
// that the check could not be made. Modal, on the GUI thread; the window
// connects UpdateCheck::answered to this.

#include "app/UpdateCheck.h"

class QWidget;

// Shows the dialog of answer.notice with `window` as parent and returns once
// the user has closed it; nothing for Notice::None.
void showUpdateNotice(QWidget* window, UpdateCheck& check, const UpdateAnswer& answer);
