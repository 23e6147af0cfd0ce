#pragma once
// A sample series that reads like a const std::vector but copies in O(1): the
// metadata record travels by value into every render job, and an hour of gyro
// samples is tens of megabytes. Copies share one immutable vector; the first
// change made through a copy gives that copy its own vector (copy on write).

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tarsin {

template <typename T>
class SharedSeries {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SharedSeries() = default;
    SharedSeries(std::vector<T> values) { assign(std::move(values)); }
    SharedSeries(std::initializer_list<T> values) { assign(std::vector<T>(values)); }

    SharedSeries& operator=(std::vector<T> values)
    {
        assign(std::move(values));
        return *this;
    }

    // Read access, as on a const std::vector.
    operator const std::vector<T>&() const { return view(); }
    const std::vector<T>& vector() const { return view(); }
    size_type size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const T& operator[](size_type i) const { return view()[i]; }
    const T& at(size_type i) const { return view().at(i); }
    const T& front() const { return view().front(); }
    const T& back() const { return view().back(); }
    const T* data() const { return view().data(); }
    const_iterator begin() const { return view().begin(); }
    const_iterator end() const { return view().end(); }
    size_type capacity() const { return view().capacity(); }

    // Changes; each makes this copy's vector its own first.
    void push_back(const T& value) { edit().push_back(value); }
    void reserve(size_type n) { edit().reserve(n); }
    void resize(size_type n) { edit().resize(n); }
    void clear() { values_.reset(); }
    void assign(std::vector<T> values)
    {
        values_ =
            values.empty() && values.capacity() == 0 ? nullptr : std::make_shared<std::vector<T>>(std::move(values));
    }

    // The vector of this copy alone, for bulk changes. The reference is valid
    // until this series is next copied from, assigned or cleared.
    std::vector<T>& edit()
    {
        if (!values_) {
            values_ = std::make_shared<std::vector<T>>();
        } else if (values_.use_count() > 1) {
            values_ = std::make_shared<std::vector<T>>(*values_);
        } else {
            // The last other owner may have read the vector on another thread
            // just before letting go; order those reads before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *values_;
    }

    // True when both copies share one vector (nothing was copied).
    bool sharesStorageWith(const SharedSeries& other) const { return values_ != nullptr && values_ == other.values_; }

    friend bool operator==(const SharedSeries& a, const SharedSeries& b) { return a.view() == b.view(); }
    friend bool operator!=(const SharedSeries& a, const SharedSeries& b) { return !(a == b); }

private:
    const std::vector<T>& view() const
    {
        static const std::vector<T> none;
        return values_ ? *values_ : none;
    }

    std::shared_ptr<std::vector<T>> values_;
};

}  // namespace tarsin
