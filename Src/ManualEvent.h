// A manual-reset event: it stays set until reset, and every waiter sees it. A wait on the main
// thread keeps running the calls other threads queue for it (RunInMainThread), so a thread
// that reports to the main thread before it sets the event cannot deadlock the waiter.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vm {

class TManualEvent
{
public:
    explicit TManualEvent(bool initiallySet) : set_(initiallySet) { }
    TManualEvent(const TManualEvent &) = delete;
    TManualEvent &operator=(const TManualEvent &) = delete;

    void Set();
    void Reset();
    bool IsSet() const { return set_.load(); }
    // Waits until the event is set.
    void Wait();
    // True when the event was set within the timeout.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::atomic<bool> set_; // written with lock_ held, so that no waiter misses a Set
    std::mutex lock_; // guards the waits on changed_
    std::condition_variable changed_;
};

} // namespace vm
