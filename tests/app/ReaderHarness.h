#pragma once
// Runs readers on threads of their own, as the source reader does, and
// collects what they report on the test's thread.

#include "app/AppMetaTypes.h"
#include "app/RenderJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace app_test {

inline QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        QCoreApplication* a = QCoreApplication::instance();
        if (!a)
            a = new QCoreApplication(argc, argv);
        registerAppMetaTypes();
        return a;
    }();
    return app;
}

// Delivers queued signals until `done` holds, asleep between events. The
// limit only guards against a hang (a test that waits there has failed); it
// says nothing about speed.
inline bool waitFor(const std::function<bool()>& done, int hangGuardMs = 120000)
{
    // processEvents with a time limit never sleeps; the tick wakes the
    // blocking form to look at `done` and the guard again.
    QTimer tick;
    tick.start(50);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > hangGuardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Video frames of a job list, as source frame numbers.
inline bool isVideo(const pRenderJob& job)
{
    return job && job->frame && job->frame->mediaType == 0;
}

}  // namespace app_test
