// TEventSlot: a published event handler (OnProgress, OnState, ...) that one thread may set or
// clear while another thread calls it.
#pragma once

#include <mutex>
#include <utility>

namespace vm {

// One event handler that may be replaced from one thread while another calls it: callers take
// a copy (Get) and call that. Assigning a handler or nullptr replaces it.
template<class F> class TEventSlot
{
public:
    TEventSlot() = default;
    TEventSlot(const TEventSlot &) = delete;
    TEventSlot &operator=(const TEventSlot &) = delete;
    TEventSlot &operator=(F handler)
    {
        F old;
        {
            std::lock_guard<std::mutex> guard(lock_);
            old = std::exchange(handler_, std::move(handler));
        }
        return *this; // the old handler goes outside the lock
    }
    explicit operator bool() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<bool>(handler_);
    }
    F Get() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return handler_;
    }

private:
    mutable std::mutex lock_;
    F handler_; // guarded by lock_
};

} // namespace vm
