#include "ui/UpdateNotices.h"

#include "widgets/PromptWindow.h"
#include "widgets/UpdateNotifyWindow.h"
#include "widgets/WindowPlacement.h"

#include <QCoreApplication>

void showUpdateNotice(QWidget* window, UpdateCheck& check, const UpdateAnswer& answer)
{
    using Notice = UpdateAnswer::Notice;
    switch (answer.notice) {
    case Notice::None: return;
    case Notice::Offer:
    case Notice::OfferManual: {
        // Type 2 offers Ignore and Later beside Update Now; type 3 only Update Now.
        UpdateNotifyWindow notice(window, answer.notice == Notice::Offer ? 2 : 3, answer.versionName,
                                  answer.description);
        // The notice has no parent, so Qt would open it over the screen's middle.
        window_placement::centreOn(&notice, window);
        notice.exec();
        if (answer.notice == Notice::Offer && notice.result == UpdateNotifyWindow::IgnoreUpdate)
            check.ignoreVersion(answer);
        return;
    }
    case Notice::UpToDate: {
        PromptWindow prompt(window, PromptUpToDate, QString(), 0);
        prompt.exec();
        return;
    }
    case Notice::Failed: {
        // The reason stays in the log: it is a network detail, not something
        // the user can act on beyond trying again.
        PromptWindow prompt(
            window, PromptText,
            QCoreApplication::translate("UpdateNotices", "Could not reach the update server. Please try again later."),
            0);
        prompt.exec();
        return;
    }
    }
}
