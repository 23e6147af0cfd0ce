#pragma once
// A counting semaphore whose waits the waiter can give up: acquireUnless
// waits for a unit until one is free or the waiter's own reason to stop (a
// cancel, a quit) holds. Whoever changes what that reason reads calls
// wakeWaiters, so that a waiter asks again at once instead of at the next
// release.

#include <condition_variable>
#include <mutex>

namespace tarsin {

class Semaphore {
public:
    explicit Semaphore(int units) : m_available(units) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes a unit, waiting while none is free; false (nothing taken) once
    // `giveUp`, asked under the lock, says so.
    template <typename GiveUp>
    bool acquireUnless(GiveUp giveUp)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [&] { return m_available > 0 || giveUp(); });
        if (giveUp())
            return false;
        --m_available;
        return true;
    }

    // Wakes every waiter: one woken alone might be giving up, and the unit
    // would then wait for the next release.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_available;
        }
        m_freed.notify_all();
    }

    // Wakes every waiter to ask its giveUp again.
    void wakeWaiters()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_freed.notify_all();
    }

    int available() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_available;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_available;
};

}  // namespace tarsin
