#include "MainThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vm {
namespace {

// A queued call. A synchronous call lives on its caller's stack and is marked done; a posted
// call owns its function and is deleted once it has run.
struct TPendingCall
{
    const std::function<void()> *Call = nullptr;
    std::exception_ptr Error;
    bool Done = false; // guarded by TQueue::Lock
    std::function<void()> Owned; // a posted call's function (Call points at it)
    bool Posted = false;
};

struct TQueue
{
    std::mutex Lock;
    std::condition_variable MainWake; // the main thread: a call was queued, or a notify
    std::condition_variable CallerWake; // the callers: a call has run
    std::deque<TPendingCall *> Calls; // guarded by Lock
    std::thread::id MainId; // guarded by Lock
    bool Open = false; // guarded by Lock
    std::function<void()> Waker; // guarded by Lock
};

TQueue &Queue()
{
    static TQueue queue;
    return queue;
}

// Runs one call outside the lock and marks it done (a posted call is deleted instead).
void RunPending(TQueue &q, std::unique_lock<std::mutex> &held, TPendingCall *pending)
{
    held.unlock();
    try {
        (*pending->Call)();
    } catch (...) {
        pending->Error = std::current_exception();
    }
    if (pending->Posted) {
        delete pending;
        held.lock();
        return;
    }
    held.lock();
    pending->Done = true;
    q.CallerWake.notify_all();
}

// Queues a call for the main thread and wakes it (its waker runs without the lock, which
// the caller holds on entry and no longer holds on return).
void Enqueue(TQueue &q, std::unique_lock<std::mutex> &held, TPendingCall *pending)
{
    q.Calls.push_back(pending);
    std::function<void()> waker = q.Waker;
    q.MainWake.notify_all();
    held.unlock();
    if (waker) {
        waker();
    }
}

// True when a call belongs on the caller's own thread: no main thread is set, or the caller
// is the main thread. The lock is released then and kept otherwise.
bool RunsHere(TQueue &q, std::unique_lock<std::mutex> &held)
{
    if (q.Open && q.MainId != std::this_thread::get_id()) {
        return false;
    }
    held.unlock();
    return true;
}

} // namespace

void SetMainThread()
{
    TQueue &q = Queue();
    std::lock_guard<std::mutex> guard(q.Lock);
    q.MainId = std::this_thread::get_id();
    q.Open = true;
}

bool IsMainThread()
{
    TQueue &q = Queue();
    std::lock_guard<std::mutex> guard(q.Lock);
    return q.Open && q.MainId == std::this_thread::get_id();
}

void SetMainThreadWaker(std::function<void()> waker)
{
    TQueue &q = Queue();
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Waker = std::move(waker);
}

void RunInMainThread(const std::function<void()> &call)
{
    TQueue &q = Queue();
    std::unique_lock<std::mutex> held(q.Lock);
    if (RunsHere(q, held)) {
        call();
        return;
    }
    TPendingCall pending;
    pending.Call = &call;
    Enqueue(q, held, &pending);
    held.lock();
    while (!pending.Done) {
        q.CallerWake.wait(held);
    }
    held.unlock();
    if (pending.Error) {
        std::rethrow_exception(pending.Error);
    }
}

void PostToMainThread(std::function<void()> call)
{
    TQueue &q = Queue();
    std::unique_lock<std::mutex> held(q.Lock);
    if (RunsHere(q, held)) {
        call();
        return;
    }
    auto pending = std::make_unique<TPendingCall>();
    pending->Owned = std::move(call);
    pending->Call = &pending->Owned;
    pending->Posted = true;
    Enqueue(q, held, pending.release());
}

void LockInMainThread(std::mutex &mutex)
{
    if (!IsMainThread()) {
        mutex.lock();
        return;
    }
    // A std::mutex tells nobody when it is released, so the wait looks again every few
    // milliseconds; queued calls run as soon as they arrive.
    while (!WaitInMainThreadUntil([&mutex] { return mutex.try_lock(); },
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2))) { }
}

int ProcessMainThreadCalls()
{
    TQueue &q = Queue();
    std::unique_lock<std::mutex> held(q.Lock);
    int count = 0;
    while (!q.Calls.empty()) {
        TPendingCall *pending = q.Calls.front();
        q.Calls.pop_front();
        RunPending(q, held, pending);
        ++count;
    }
    return count;
}

namespace {

// Runs queued calls until done() holds, or until the deadline when there is one.
bool WaitRunningCalls(
    const std::function<bool()> &done, const std::chrono::steady_clock::time_point *deadline)
{
    TQueue &q = Queue();
    std::unique_lock<std::mutex> held(q.Lock);
    while (!done()) {
        if (!q.Calls.empty()) {
            TPendingCall *pending = q.Calls.front();
            q.Calls.pop_front();
            RunPending(q, held, pending);
            continue;
        }
        if (!deadline) {
            q.MainWake.wait(held);
        } else if (q.MainWake.wait_until(held, *deadline) == std::cv_status::timeout) {
            return done();
        }
    }
    return true;
}

} // namespace

void WaitInMainThread(const std::function<bool()> &done)
{
    WaitRunningCalls(done, nullptr);
}

bool WaitInMainThreadUntil(
    const std::function<bool()> &done, std::chrono::steady_clock::time_point deadline)
{
    return WaitRunningCalls(done, &deadline);
}

void NotifyMainThread()
{
    TQueue &q = Queue();
    std::lock_guard<std::mutex> guard(q.Lock);
    q.MainWake.notify_all();
}

void CloseMainThreadQueue()
{
    ProcessMainThreadCalls();
    TQueue &q = Queue();
    std::unique_lock<std::mutex> held(q.Lock);
    q.Open = false;
    // A call queued between the drain and the close still runs, here.
    while (!q.Calls.empty()) {
        TPendingCall *pending = q.Calls.front();
        q.Calls.pop_front();
        RunPending(q, held, pending);
    }
}

} // namespace vm
