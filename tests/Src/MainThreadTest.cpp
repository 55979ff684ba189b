#include "MainThread.h"
#include "AVProbe.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "ManualEvent.h"
#include "PictureFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

// The event the engine and the player wait on: a main thread waiting on it (with and without a
// timeout) runs the calls of the worker that will set it; a worker's wait ends on Set, a timed
// one also at its timeout while the event stays reset.
TEST_F(MainThreadTest, ManualEventWaitsKeepTheMainThreadServing)
{
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed wait" : "untimed wait");
        TManualEvent event(false);
        std::atomic<int> calls {0};
        std::thread worker([&] {
            RunInMainThread([&] { ++calls; });
            event.Set();
        });
        if (timed) {
            EXPECT_TRUE(event.Wait(std::chrono::seconds(30)));
        } else {
            event.Wait();
        }
        worker.join();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(event.IsSet()) << "manual reset: stays set";
        EXPECT_TRUE(event.Wait(std::chrono::milliseconds(0)));
    }

    TManualEvent reset(true);
    reset.Reset();
    std::atomic<bool> timedOut {false};
    std::thread waiter([&] { timedOut = !reset.Wait(std::chrono::milliseconds(20)); });
    waiter.join();
    EXPECT_TRUE(timedOut) << "a reset event is not signalled";
    std::thread sleeper([&] { reset.Wait(); });
    reset.Set();
    sleeper.join();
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
    bool delivered = false; // main thread only
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetOnLog([&](const void *, std::uint32_t, TLogLevel, const std::string &) {
        deliveredOn = std::this_thread::get_id();
        delivered = true;
    });
    std::thread worker([] { FFLogger().ReportMessage(nullptr, llError, "from a worker"); });
    worker.join(); // the line is queued: the worker never waits for this thread
    WaitInMainThread([&] { return delivered; });
    FFLogger().SetOnLog({});
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST_F(MainThreadTest, PostedCallsKeepTheirOrderAndRunAfterTheHandlerIsCleared)
{
    std::vector<int> order; // main thread only
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            PostToMainThread([&order, i] { order.push_back(i); });
        }
        RunInMainThread([&order] { order.push_back(3); });
        PostToMainThread([] { throw std::runtime_error("dropped"); });
        PostToMainThread([&order] { order.push_back(4); });
    });
    WaitInMainThread([&] { return order.size() == 5; });
    worker.join();
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4}));

    // A line queued before the handler is cleared on the main thread is not delivered.
    int calls = 0;
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetOnLog(
        [&](const void *, std::uint32_t, TLogLevel, const std::string &) { ++calls; });
    std::thread reporter([] { FFLogger().ReportMessage(nullptr, llError, "late"); });
    reporter.join();
    FFLogger().SetOnLog({});
    EXPECT_EQ(ProcessMainThreadCalls(), 1);
    EXPECT_EQ(calls, 0);
}

// A worker logs at every level while it holds the codec lock; the main thread meanwhile probes
// files and writes GIF snapshots, both of which take that lock.
TEST_F(MainThreadTest, CodecLockOnTheMainThreadWhileAWorkerLogsHoldingIt)
{
    test::LoadConverterLibraries();
    test::TWatchdog watchdog(std::chrono::seconds(60));
    std::atomic<int> delivered {0};
    std::atomic<bool> offMain {false};
    FFLogger().SetLogLevel(llDebug);
    FFLogger().SetTriggerEventInMainThread(true);
    FFLogger().SetOnLog([&](const void *, std::uint32_t, TLogLevel, const std::string &) {
        offMain = offMain || !IsMainThread();
        ++delivered;
    });
    constexpr int kRounds = 200;
    std::atomic<int> rounds {0};
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            std::lock_guard<std::mutex> codecs(TFFmpegLoader::Instance().CodecLock());
            for (int level = AV_LOG_QUIET; level <= AV_LOG_DEBUG; level += 8) {
                ff::av_log(nullptr, level, "ffmpeg line %d\n", level);
            }
            for (int level = llQuiet; level <= llDebug; ++level) {
                FFLogger().ReportMessage(nullptr, static_cast<TLogLevel>(level), "own line");
            }
            ++rounds;
        }
        NotifyMainThread();
    });
    TBitmap24 picture;
    picture.Resize(32, 16);
    const std::string gif = test::ScratchDir() + "/snapshot.gif";
    int probes = 0;
    while (rounds < kRounds || probes < 3) {
        TAVProbe probe;
        EXPECT_TRUE(probe.LoadFile(test::MediaPath("sample.avi"))) << probe.LastError();
        EXPECT_TRUE(SaveBitmapAsGif(picture, gif));
        ++probes;
    }
    worker.join();
    ProcessMainThreadCalls();
    FFLogger().SetOnLog({});
    FFLogger().SetLogLevel(llInfo);
    EXPECT_FALSE(offMain);
    // Seven FFmpeg levels from panic to debug and eight own levels per round, besides what the
    // probes logged themselves.
    EXPECT_GE(delivered, kRounds * 15);
}

} // namespace
} // namespace vm
