/*
 * Implements the manual-reset event with a condition variable for other threads and the
 * main-thread queue's wait for the main thread.
 */
#include "ManualEvent.h"

#include "MainThread.h"

namespace vm {

void TManualEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
    // The main thread waits on the queue's wake, not on changed_, so without this notify it could
    // sleep without rechecking set_.
    NotifyMainThread();
}

void TManualEvent::Reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    set_ = false;
}

void TManualEvent::Wait()
{
    if (IsMainThread()) {
        WaitInMainThread([this] { return set_.load(); });
        return;
    }
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [this] { return set_.load(); });
}

bool TManualEvent::Wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (IsMainThread()) {
        return WaitInMainThreadUntil([this] { return set_.load(); }, deadline);
    }
    std::unique_lock<std::mutex> held(lock_);
    return changed_.wait_until(held, deadline, [this] { return set_.load(); });
}

} // namespace vm
