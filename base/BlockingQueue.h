#pragma once
// A queue between threads: producers append under a lock, a consumer waits on
// a condition until an item arrives, so an idle worker costs nothing and a new
// item wakes it at once. With a capacity, push blocks while the queue is full
// (back-pressure on the producer). close() ends every wait: pushes are refused
// and pops hand out what is left, then report the end.
//
// Items taken with pop are "in flight" until the consumer calls done(); a
// caller that must know the consumer has finished everything (not only taken
// it) waits with waitUntilDrained.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace tarsin {

template <typename T>
class BlockingQueue {
public:
    static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

    explicit BlockingQueue(size_t capacity = kUnbounded) : m_capacity(capacity == 0 ? 1 : capacity) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Appends, waiting while the queue is full; false (item dropped) when the
    // queue is or gets closed, or its waiting pushes are refused.
    bool push(T item)
    {
        return pushUnless(std::move(item), [] { return false; });
    }

    // As push, but also gives up (false, item dropped) once `giveUp`, called
    // under the lock, says so: a producer's own reason to stop waiting, such
    // as a cancel. Whoever changes what giveUp reads calls wakeProducers.
    template <typename GiveUp>
    bool pushUnless(T item, GiveUp giveUp)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_refusing)
            return false;
        const uint64_t refusals = m_refusals;
        m_notFull.wait(lock,
                       [&] { return m_closed || m_refusals != refusals || giveUp() || m_items.size() < m_capacity; });
        if (m_closed || m_refusals != refusals || giveUp())
            return false;
        m_items.push_back(std::move(item));
        ++m_pushes;
        m_notEmpty.notify_one();
        return true;
    }

    // Wakes the producers waiting in pushUnless to ask their giveUp again.
    void wakeProducers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notFull.notify_all();
    }

    // Refuses the pushes that wait for room (push, pushUnless) until
    // acceptPushes, and ends the waits of those blocked now, while the
    // consumer goes on and pushNow and pushIf still append: a consumer that
    // can take no more (a failure, the end of its run) releases its producer
    // without ending itself.
    void refusePushes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refusing = true;
        ++m_refusals;
        m_notFull.notify_all();
    }

    void acceptPushes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refusing = false;
    }

    // Appends whatever the fill (end markers, items that must never wait);
    // false when closed.
    bool pushNow(T item)
    {
        return pushIf(std::move(item), [](const std::deque<T>&) { return true; });
    }

    // Appends whatever the capacity when `accept`, called under the lock with
    // the queued items (oldest first), says so: a producer's drop rule that
    // depends on what still waits. False when refused or closed.
    template <typename Accept>
    bool pushIf(T item, Accept accept)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed || !accept(std::as_const(m_items)))
            return false;
        m_items.push_back(std::move(item));
        ++m_pushes;
        m_notEmpty.notify_one();
        return true;
    }

    // Waits for an item; empty once the queue is closed and drained.
    std::optional<T> pop()
    {
        return popWith([](std::deque<T>& items) {
            T item = std::move(items.front());
            items.pop_front();
            return std::optional<T>(std::move(item));
        });
    }

    // As pop, but lets `take` choose what to hand out (and drop) while the
    // lock is held; `take` sees a non-empty deque and may return nothing, which
    // makes the wait go on.
    template <typename Take>
    std::optional<T> popWith(Take take)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // After a refusal only a new push can change take's answer.
        std::optional<uint64_t> refusedAt;
        for (;;) {
            m_notEmpty.wait(lock,
                            [&] { return m_closed || (!m_items.empty() && (!refusedAt || *refusedAt != m_pushes)); });
            if (m_items.empty() || (m_closed && refusedAt && *refusedAt == m_pushes))
                return std::nullopt;
            std::optional<T> item = take(m_items);
            m_notFull.notify_all();
            if (item) {
                ++m_inFlight;
                return item;
            }
            refusedAt = m_pushes;
            if (m_items.empty() && m_inFlight == 0)
                m_drained.notify_all();
        }
    }

    // Waits at most `timeout` for an item; empty on time-out or at the end.
    template <typename Rep, typename Period>
    std::optional<T> popFor(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_notEmpty.wait_for(lock, timeout, [&] { return m_closed || !m_items.empty(); }) || m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        ++m_inFlight;
        m_notFull.notify_all();
        return item;
    }

    // The consumer has finished an item it popped.
    void done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inFlight > 0)
            --m_inFlight;
        if (m_inFlight == 0 && m_items.empty())
            m_drained.notify_all();
    }

    // Waits until nothing is queued and every popped item is done; false when
    // `timeout` passed first.
    template <typename Rep, typename Period>
    bool waitUntilDrained(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_drained.wait_for(lock, timeout, [&] { return m_items.empty() && m_inFlight == 0; });
    }

    // Drops every queued item (not those in flight); returns how many.
    size_t clear()
    {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropped.swap(m_items);
            m_notFull.notify_all();
            if (m_inFlight == 0)
                m_drained.notify_all();
        }
        return dropped.size();  // items are destroyed outside the lock
    }

    // Drops the queued items `drop` picks (not those in flight); returns how many.
    template <typename Drop>
    size_t removeIf(Drop drop)
    {
        std::deque<T> kept;
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (T& item : m_items)
                (drop(static_cast<const T&>(item)) ? dropped : kept).push_back(std::move(item));
            m_items.swap(kept);
            m_notFull.notify_all();
            if (m_items.empty() && m_inFlight == 0)
                m_drained.notify_all();
        }
        return dropped.size();  // destroyed outside the lock
    }

    // Refuses further pushes and wakes every waiting producer and consumer.
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

    void reopen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = false;
    }

    bool closed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

    // Nothing queued and nothing in flight.
    bool idle() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.empty() && m_inFlight == 0;
    }

    size_t capacity() const { return m_capacity; }

private:
    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::condition_variable m_drained;
    std::deque<T> m_items;
    size_t m_inFlight = 0;
    uint64_t m_pushes = 0;
    uint64_t m_refusals = 0;  // refusePushes calls: a wait that saw one change ends
    bool m_refusing = false;
    bool m_closed = false;
};

}  // namespace tarsin
