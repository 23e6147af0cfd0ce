// Qt's synchronisation made visible to ThreadSanitizer, for the -DORVICA_TSAN=ON
// build (cmake/OrvicaThreadSanitizer.cmake), which links this library into
// every program ahead of Qt.
//
// Debian's Qt is not instrumented. QMutex, QSemaphore and QThread::wait are
// futexes inside libQt5Core, QWaitCondition gives up and retakes its QMutex in
// there, and a queued call crosses threads through Qt's own event queue:
// without this library ThreadSanitizer sees none of it and reports every
// lock-protected or queued hand-over as a race.
//
// - Locks: the exported lock operations are interposed (this library comes
//   before libQt5Core in the lookup order); each wrapper calls the real one
//   found with dlvsym and, when our program called it, tells ThreadSanitizer
//   what happened. Qt's own locking stays unseen as a whole: calls inside
//   libQt5Core are bound locally, and seeing only the part that the other Qt
//   libraries make would report lock orders of Qt's internals.
// - Queued calls with a function object (QMetaObject::invokeMethod with a
//   lambda, blocking or not): the call is wrapped, so its start is ordered
//   after the caller's writes and the caller, when it waits, after its end.
// - Every other queued call (signals, through Qt's signal-spy hook on the
//   emitting thread; invokeMethod by name, postEvent and deleteLater from our
//   code) releases one shared clock, and the delivery of a queued call,
//   deferred delete or user event (Qt's event-notify hook on the receiving
//   thread) acquires it. Sound, but coarser than Qt: a delivery is ordered
//   after every earlier emission on any thread, so a race between two threads
//   that exchange signals in between can go unseen. Qt copies a signal's
//   arguments after the emission began; tests/tsan.supp says how that is
//   handled.
// - A QThread is ordered before whoever waits for it: it releases the clock
//   as Qt destroys its thread-local data, after the thread's deferred
//   deletes, and QThread::wait acquires it.
// - A function handed to a QThreadPool runs, and is destroyed, after every
//   call that started one before it (libQt5Gui converts and scales large
//   images in stripes on the global pool; a stripe's closure is made on the
//   caller's thread and freed on the pool's). Coarser than Qt, as above.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QThreadStorage>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>

#include <dlfcn.h>
#include <link.h>

// Qt's signal-spy hook: exported by libQt5Core, declared in a private header.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalOrMethodIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbacks);

namespace {

// The clock of the queued calls whose two ends cannot be paired.
char queuedCalls;
// The clock of the functions handed to a QThreadPool: the function's closure
// holds whatever could tell one start from another.
char poolTasks;

// The function of libQt5Core behind an interposed one. Member functions are
// called with the object as first argument.
template <typename F>
F qtFunction(const char* mangled)
{
    void* function = dlvsym(RTLD_NEXT, mangled, "Qt_5");
    if (!function) {
        std::fprintf(stderr, "tsan_qt: %s is not in libQt5Core\n", mangled);
        std::abort();
    }
    return reinterpret_cast<F>(function);
}

// The executable segments of the program itself (our code is linked into it
// statically), not of the libraries it loads.
struct ProgramCode {
    uintptr_t begin[4] = {};
    uintptr_t end[4] = {};
    int count = 0;

    bool contains(const void* pc) const
    {
        const auto address = reinterpret_cast<uintptr_t>(pc);
        for (int i = 0; i < count; ++i)
            if (address >= begin[i] && address < end[i])
                return true;
        return false;
    }
};

const ProgramCode& programCode()
{
    static const ProgramCode code = [] {
        ProgramCode found;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto* code = static_cast<ProgramCode*>(data);
                for (int i = 0; i < info->dlpi_phnum && code->count < 4; ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
                        code->begin[code->count] = info->dlpi_addr + segment.p_vaddr;
                        code->end[code->count] = code->begin[code->count] + segment.p_memsz;
                        ++code->count;
                    }
                }
                return 1;  // the program comes first; stop there
            },
            &found);
        return found;
    }();
    return code;
}

void afterLock(const void* caller, void* mutex, unsigned flags = 0)
{
    if (!programCode().contains(caller))
        return;
    __tsan_mutex_pre_lock(mutex, flags);
    __tsan_mutex_post_lock(mutex, flags, 0);
}

void beforeUnlock(const void* caller, void* mutex)
{
    if (!programCode().contains(caller))
        return;
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
}

// Released as its thread ends: Qt destroys a QThread's thread-local data
// after the thread's deferred deletes, just before waking QThread::wait.
struct ThreadEnd {
    ~ThreadEnd() { __tsan_release(&queuedCalls); }
};

QThreadStorage<ThreadEnd*>& threadEnds()
{
    static auto* storage = new QThreadStorage<ThreadEnd*>;  // outlives every thread
    return *storage;
}

void releaseQueuedCalls(QObject*, int, void**)
{
    __tsan_release(&queuedCalls);
}

bool acquireQueuedCalls(void** data)
{
    if (!threadEnds().hasLocalData())
        threadEnds().setLocalData(new ThreadEnd);
    const QEvent* event = static_cast<QEvent*>(data[1]);
    const QEvent::Type type = event->type();
    if (type == QEvent::MetaCall || type == QEvent::DeferredDelete || type >= QEvent::User)
        __tsan_acquire(&queuedCalls);
    return false;  // true would swallow the event
}

// A function object's queued call, observed at both ends.
class ObservedSlot : public QtPrivate::QSlotObjectBase {
public:
    explicit ObservedSlot(QSlotObjectBase* inner) : QSlotObjectBase(&impl), m_inner(inner) {}

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* slot = static_cast<ObservedSlot*>(self);
        switch (which) {
        case Destroy:
            // The last reference may be dropped inside Qt, unseen.
            __tsan_acquire(slot);
            slot->m_inner->destroyIfLastRef();
            delete slot;
            break;
        case Call:
            __tsan_acquire(slot);
            slot->m_inner->call(receiver, args);
            __tsan_release(slot);
            break;
        case Compare:
            if (ret)
                *ret = false;
            break;
        }
    }

    QSlotObjectBase* m_inner;
};

struct Setup {
    Setup()
    {
        static QSignalSpyCallbackSet callbacks = {releaseQueuedCalls, nullptr, nullptr, nullptr};
        qt_register_signal_spy_callbacks(&callbacks);
        QInternal::registerCallback(QInternal::EventNotifyCallback, acquireQueuedCalls);
    }
} setup;

}  // namespace

QMutex::~QMutex()
{
    static const auto real = qtFunction<void (*)(QMutex*)>("_ZN6QMutexD1Ev");
    __tsan_mutex_destroy(this, 0);
    real(this);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qtFunction<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    real(this);
    afterLock(__builtin_return_address(0), this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qtFunction<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        afterLock(__builtin_return_address(0), this, __tsan_mutex_try_lock);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto real = qtFunction<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    beforeUnlock(__builtin_return_address(0), this);
    real(this);
}

// The wait gives the mutex up and takes it again inside libQt5Core.
bool QWaitCondition::wait(QMutex* mutex, unsigned long time)
{
    static const auto real =
        qtFunction<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    beforeUnlock(__builtin_return_address(0), mutex);
    const bool woken = real(this, mutex, time);
    afterLock(__builtin_return_address(0), mutex);
    return woken;
}

bool QWaitCondition::wait(QMutex* mutex, QDeadlineTimer deadline)
{
    static const auto real = qtFunction<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    beforeUnlock(__builtin_return_address(0), mutex);
    const bool woken = real(this, mutex, deadline);
    afterLock(__builtin_return_address(0), mutex);
    return woken;
}

void QSemaphore::acquire(int n)
{
    static const auto real = qtFunction<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7acquireEi");
    real(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto real = qtFunction<bool (*)(QSemaphore*, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = real(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto real = qtFunction<bool (*)(QSemaphore*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = real(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

void QSemaphore::release(int n)
{
    static const auto real = qtFunction<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    real(this, n);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto real = qtFunction<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = real(this, deadline);
    if (finished)
        __tsan_acquire(&queuedCalls);
    return finished;
}

bool QThread::wait(unsigned long time)
{
    static const auto real = qtFunction<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool finished = real(this, time);
    if (finished)
        __tsan_acquire(&queuedCalls);
    return finished;
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto real = qtFunction<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto* observed = new ObservedSlot(slot);
    observed->ref();  // kept until the caller has seen the end of a call it waited for
    __tsan_release(observed);
    const bool invoked = real(object, observed, type, ret);
    __tsan_acquire(observed);
    __tsan_release(observed);  // for the thread that drops the last reference
    observed->destroyIfLastRef();
    return invoked;
}

bool QMetaObject::invokeMethod(QObject* object, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret,
                               QGenericArgument a0, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3,
                               QGenericArgument a4, QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                               QGenericArgument a8, QGenericArgument a9)
{
    static const auto real = qtFunction<bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument,
                                                 QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                                                 QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                                                 QGenericArgument, QGenericArgument)>(
        "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_"
        "S7_S7_S7_S7_S7_S7_S7_S7_");
    __tsan_release(&queuedCalls);
    const bool invoked = real(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    __tsan_acquire(&queuedCalls);
    return invoked;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const auto real =
        qtFunction<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(&queuedCalls);
    real(receiver, event, priority);
}

void QObject::deleteLater()
{
    static const auto real = qtFunction<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
    __tsan_release(&queuedCalls);
    real(this);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    static const auto real =
        qtFunction<void (*)(QThreadPool*, std::function<void()>, int)>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    std::function<void()> observed = [function = std::move(functionToRun)] {
        // Before anything of the closure is read.
        __tsan_acquire(&poolTasks);
        function();
    };
    __tsan_release(&poolTasks);  // after the closure was made
    real(this, std::move(observed), priority);
}
