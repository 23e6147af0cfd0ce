#pragma once
// The work mode of a service (what it is doing now) and which service reports.
// Each service owns one State and changes its mode on its own thread; the
// editor window reads the modes of all services from the GUI thread, so the
// mode is an atomic int.

#include <QMetaType>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>

class State : public QObject {
    Q_OBJECT
public:
    enum WorkMode {
        PREVIEW = 0,
        PREVIEW_CONTINUE = 1,
        PREPARE_TO_STITCH = 2,
        STITCHING = 3,
        CANCEL_STITCHING = 4,
    };
    Q_ENUM(WorkMode)

    explicit State(QObject* parent = nullptr);

    WorkMode workMode() const { return static_cast<WorkMode>(m_workMode.load()); }
    void setWorkMode(WorkMode mode) { m_workMode.store(mode); }
    // setWorkMode with the log line "<old> -> <new>".
    void changeWorkMode(WorkMode mode);
    // The end of a live service's stitch, back to the continuous preview,
    // with its "cancelStitching" log lines: `cleanUp` runs unless the
    // service already cleaned up on its way to CANCEL_STITCHING.
    void endLiveStitching(const std::function<void()>& cleanUp);
    // The current mode's name for "state = " log lines.
    std::string currentWorkModeName() const;
    // The one gate of every service: whether a request is taken in the
    // current mode. A refused request is logged as "state = <mode>, <what>
    // ignored", as a warning when the caller loses work by it (a frame of a
    // stitch), at INFO when refusing is routine (a preview in the wrong mode).
    enum class Refusal { Routine, LosesWork };
    bool admits(std::initializer_list<WorkMode> allowed, const char* what, Refusal refusal = Refusal::Routine) const;

    // Held by owners around changes that must go together with the mode.
    QMutex mutex;

private:
    std::atomic<int> m_workMode{PREVIEW};
};

using WorkMode = State::WorkMode;

// "PREVIEW", "PREVIEW_CONTINUE", "PREPARE_TO_STITCH", "STITCHING" or
// "CANCEL_STITCHING"; empty text for a value outside the enumeration.
std::string workModeName(int mode);

// Which service a report comes from.
enum class ServiceName : int {
    SOURCE_READER = 0,
    RENDER_ENGINE = 1,
    WRITER = 2,
};

Q_DECLARE_METATYPE(ServiceName)
