// RunInMainThread: synchronous calls from any thread onto the user-interface ("main") thread,
// without any dependency on a windowing toolkit.
//
// The main thread marks itself with SetMainThread(). Other threads queue calls with
// RunInMainThread() and block until the main thread has run them. The main thread runs queued
// calls from its event loop (the application installs a waker that makes the loop call
// ProcessMainThreadCalls()) and while it waits in WaitInMainThread(), so that a worker which
// reports to the main thread can never deadlock a main thread that waits for that worker.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace vm {

// Marks the calling thread as the main thread and opens the queue.
void SetMainThread();
bool IsMainThread();

// Called on the queuing thread each time a call is queued; it must only signal the main
// thread's event loop (for example post an event). An empty function removes the waker.
void SetMainThreadWaker(std::function<void()> waker);

// Runs `call` on the main thread and returns once it has run; an exception it throws is
// rethrown in the caller. On the main thread itself, before SetMainThread() and after
// CloseMainThreadQueue(), the call runs directly on the calling thread.
void RunInMainThread(const std::function<void()> &call);

// Queues `call` for the main thread and returns at once, never waiting for the main thread: for
// callers that may hold a lock the main thread can wait on (log lines, the audio callback).
// Posted and synchronous calls run in the order they were queued. An exception a posted call
// throws is caught and dropped, as there is no caller left to receive it. On the main thread
// itself, before SetMainThread() and after CloseMainThreadQueue(), the call runs directly.
void PostToMainThread(std::function<void()> call);

// Takes `mutex`. On the main thread it runs queued calls while the mutex is held elsewhere, so
// that a thread holding it while it waits for the main thread can always go on; on any other
// thread it is a plain lock.
void LockInMainThread(std::mutex &mutex);

// A scoped lock that takes its mutex with LockInMainThread.
class TMainThreadLockGuard
{
public:
    explicit TMainThreadLockGuard(std::mutex &mutex) : mutex_(mutex) { LockInMainThread(mutex); }
    ~TMainThreadLockGuard() { mutex_.unlock(); }
    TMainThreadLockGuard(const TMainThreadLockGuard &) = delete;
    TMainThreadLockGuard &operator=(const TMainThreadLockGuard &) = delete;

private:
    std::mutex &mutex_;
};

// Main thread: runs every call queued so far. Returns how many ran.
int ProcessMainThreadCalls();

// Main thread: blocks until `done()` returns true, running queued calls meanwhile. `done` is
// evaluated with the queue's lock held and must not call back into this module; the thread
// that changes what it reads calls NotifyMainThread() afterwards.
void WaitInMainThread(const std::function<bool()> &done);

// Main thread: like WaitInMainThread, but gives up at the deadline. Returns done().
bool WaitInMainThreadUntil(
    const std::function<bool()> &done, std::chrono::steady_clock::time_point deadline);

// Any thread: makes WaitInMainThread() evaluate its condition again.
void NotifyMainThread();

// Main thread, at shutdown: runs what is queued, then lets every later call run directly on
// its own thread.
void CloseMainThreadQueue();

} // namespace vm
