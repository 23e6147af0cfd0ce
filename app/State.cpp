/*
 * Gives a service's State its logged mode changes and its request gate. Every method reads the
 * mode afresh from the atomic, so each check sees the last stored mode, and log lines take their
 * mode names from Qt's meta-enum.
 */
#include "app/State.h"

#include "base/PerFrameLog.h"

#include <QMetaEnum>

#include <glog/logging.h>

State::State(QObject* parent) : QObject(parent) {}

std::string State::currentWorkModeName() const
{
    return workModeName(workMode());
}

bool State::admits(std::initializer_list<WorkMode> allowed, const char* what, Refusal refusal) const
{
    const WorkMode mode = workMode();
    // An empty allowed list admits nothing, so such a call is always refused and logged.
    for (WorkMode taken : allowed) {
        if (mode == taken)
            return true;
    }
    if (refusal == Refusal::LosesWork)
        LOG(WARNING) << "state = " << workModeName(mode) << ", " << what << " ignored";
    else
        LOG(INFO) << "state = " << workModeName(mode) << ", " << what << " ignored";
    return false;
}

void State::changeWorkMode(WorkMode mode)
{
    // A stitching job sets its mode again for every frame: only a change is
    // worth a line at the default level.
    if (mode == workMode())
        VLOG(tarsin::kPerFrameLogLevel) << workModeName(workMode()) << " -> " << workModeName(mode);
    else
        LOG(INFO) << workModeName(workMode()) << " -> " << workModeName(mode);
    setWorkMode(mode);
}

void State::endLiveStitching(const std::function<void()>& cleanUp)
{
    LOG(INFO) << "cancelStitching";
    // The mode is read before either branch overwrites it; both branches end in PREVIEW_CONTINUE,
    // and cleanUp runs after the change, so it already sees that mode.
    if (workMode() == CANCEL_STITCHING) {
        changeWorkMode(PREVIEW_CONTINUE);
        LOG(INFO) << "stitching canceled from state CANCEL_STITCHING";
    } else {
        changeWorkMode(PREVIEW_CONTINUE);
        cleanUp();
        LOG(INFO) << "stitching canceled from state STITCHING";
    }
}

std::string workModeName(int mode)
{
    const char* key = QMetaEnum::fromType<State::WorkMode>().valueToKey(mode);
    return key ? std::string(key) : std::string();
}
