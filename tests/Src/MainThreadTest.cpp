#include "MainThread.h"
#include "FFmpegLogger/TFFLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vm {
namespace {

// Marks the test's thread as the main thread for one test and closes the queue afterwards.
class MainThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMainThread(); }
    void TearDown() override { CloseMainThreadQueue(); }
};

TEST_F(MainThreadTest, WorkerCallsRunOnTheMainThreadWhileItWaits)
{
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> workerDone {false};
    std::thread worker([&] {
        RunInMainThread([&] { ranOn = std::this_thread::get_id(); });
        // The call has run by the time RunInMainThread returns.
        EXPECT_EQ(ranOn, mainId);
        workerDone = true;
        NotifyMainThread();
    });
    WaitInMainThread([&] { return workerDone.load(); });
    worker.join();
    EXPECT_EQ(ranOn, mainId);
}

TEST_F(MainThreadTest, ExceptionsReachTheCallingThread)
{
    std::atomic<bool> caught {false};
    std::atomic<bool> finished {false};
    std::thread worker([&] {
        try {
            RunInMainThread([] { throw std::runtime_error("on main"); });
        } catch (const std::runtime_error &e) {
            caught = std::string(e.what()) == "on main";
        }
        finished = true;
        NotifyMainThread();
    });
    WaitInMainThread([&] { return finished.load(); });
    worker.join();
    EXPECT_TRUE(caught);
}

TEST_F(MainThreadTest, WakerRunsForEachQueuedCallAndTheLoopDrains)
{
    // A stand-in for an event loop: the waker posts, the loop drains.
    std::mutex loopLock;
    std::condition_variable loopWake;
    int wakes = 0; // guarded by loopLock
    SetMainThreadWaker([&] {
        std::lock_guard<std::mutex> held(loopLock);
        ++wakes;
        loopWake.notify_all();
    });
    std::atomic<int> ran {0};
    std::thread worker([&] {
        RunInMainThread([&] { ++ran; });
        RunInMainThread([&] { ++ran; });
    });
    int processed = 0;
    while (processed < 2) {
        {
            std::unique_lock<std::mutex> held(loopLock);
            loopWake.wait(held, [&] { return wakes > processed; });
        }
        processed += ProcessMainThreadCalls();
    }
    worker.join();
    SetMainThreadWaker({});
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(wakes, 2);
}

TEST_F(MainThreadTest, OnTheMainThreadAndAfterClosingCallsRunDirectly)
{
    bool ran = false;
    RunInMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);

    CloseMainThreadQueue();
    std::thread::id ranOn;
    std::thread worker([&] { RunInMainThread([&] { ranOn = std::this_thread::get_id(); }); });
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerId);
}

TEST_F(MainThreadTest, LoggerDeliversOnTheMainThread)
{
    std::thread::id deliveredOn;
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetOnLog([&](const void *, std::uint32_t, TLogLevel, const std::string &) {
        deliveredOn = std::this_thread::get_id();
    });
    std::atomic<bool> done {false};
    std::thread worker([&] {
        FFLogger().ReportMessage(nullptr, llError, "from a worker");
        done = true;
        NotifyMainThread();
    });
    WaitInMainThread([&] { return done.load(); });
    worker.join();
    FFLogger().SetOnLog({});
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

} // namespace
} // namespace vm
