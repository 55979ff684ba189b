// The engine's run life cycle: Start, the worker thread, Stop, pause, and the terminate
// notification.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vm {

namespace {

std::mutex gPreviewerFactoryLock;
TPreviewerFactory gPreviewerFactory; // guarded by gPreviewerFactoryLock

// The nice value of a priority; idle is the idle scheduling class instead.
void ApplyPriority(TThreadPriority priority)
{
    static const int kNice[] = {19, 19, 10, 0, -5, -10, -15};
    const pid_t tid = ::gettid();
    if (priority == tpIdle) {
        sched_param parameters {};
        ::sched_setscheduler(tid, SCHED_IDLE, &parameters);
        return;
    }
    // Raising the priority needs a privilege; without it the thread keeps the normal one.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[priority]);
}

} // namespace

void SetPreviewerFactory(TPreviewerFactory factory)
{
    std::lock_guard<std::mutex> guard(gPreviewerFactoryLock);
    gPreviewerFactory = std::move(factory);
}

std::unique_ptr<TPreviewer> MakePreviewer()
{
    std::lock_guard<std::mutex> guard(gPreviewerFactoryLock);
    return gPreviewerFactory ? gPreviewerFactory() : nullptr;
}

// ---- the pause gate ------------------------------------------------------------------------

void TPauseGate::Close()
{
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
}

void TPauseGate::Open()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = false;
    }
    opened_.notify_all();
}

bool TPauseGate::IsClosed() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return closed_;
}

void TPauseGate::Pass() const
{
    std::unique_lock<std::mutex> held(lock_);
    if (!closed_) {
        return;
    }
    ++waiting_;
    held_.notify_all();
    opened_.wait(held, [this] { return !closed_; });
    --waiting_;
}

bool TPauseGate::WaitHeld(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> held(lock_);
    return held_.wait_for(held, limit, [this] { return closed_ && waiting_ > 0; });
}

// ---- the worker thread ----------------------------------------------------------------------

TConvertThread::TConvertThread(TCustomFFmpeg &engine, TThreadPriority priority)
    : engine_(engine), abandoned_(std::make_shared<std::atomic<bool>>(false))
{
    // The body reaches the engine through a reference of its own and the abandoned flag
    // through a shared copy: after an engine destroyed from its own terminate notification it
    // touches neither the engine nor this object.
    thread_ = std::thread([&engine, priority, abandoned = abandoned_] {
        ApplyPriority(priority);
        engine.gate_.Pass(); // created suspended
        engine.Execute();
        if (!abandoned->load()) {
            engine.state_.RunEvent.Set();
        }
    });
}

TConvertThread::~TConvertThread()
{
    if (!thread_.joinable()) {
        return;
    }
    if (IsCurrent()) {
        // Destroyed from its own terminate notification: nothing is left for the body to do,
        // and it must not signal an engine that is going away.
        abandoned_->store(true);
        thread_.detach();
    } else {
        thread_.join();
    }
}

// ---- life cycle -----------------------------------------------------------------------------

TConvertThread *TCustomFFmpeg::Start(bool inThread, TThreadPriority priority)
{
    const char *missing = SetupDeferred() ? nullptr
        : job_.OutputFiles.empty()        ? "At least one output file must be specified"
        : job_.InputFiles.empty()         ? "At least one input file must be specified"
                                          : nullptr;
    std::unique_ptr<TConvertThread> earlier; // an earlier run's thread, joined unlocked
    {
        std::lock_guard<std::mutex> guard(runLock_);
        if (state_.Running || state_.Terminated || endClaimed_) {
            return nullptr;
        }
        endClaimed_ = true;
        if (!missing && !state_.StopRequested) {
            state_.Running = true;
            state_.Finished = false;
            state_.Terminated = false;
            if (inThread) {
                earlier = std::move(thread_);
                state_.RunEvent.Reset();
                gate_.Close();
                thread_ = std::make_unique<TConvertThread>(*this, priority);
                return thread_.get();
            }
        }
    }
    if (!missing && !state_.StopRequested) {
        Execute();
        return nullptr;
    }
    // Ends without running: nothing to convert, or stopped before it could start.
    Cleanup();
    if (missing) {
        Log(llQuiet, missing);
        state_.Failed = true;
        state_.ErrorMessage = missing;
    }
    state_.Finished = false;
    DoTerminate();
    return nullptr;
}

void TCustomFFmpeg::Stop(bool wait)
{
    bool ownThread = false;
    {
        std::lock_guard<std::mutex> guard(runLock_);
        state_.StopRequested = true;
        if (!thread_) {
            return;
        }
        ownThread = thread_->IsCurrent();
        gate_.Open();
    }
    if (wait && !ownThread) {
        state_.RunEvent.Wait();
    }
}

void TCustomFFmpeg::StopOrNotify(bool wait)
{
    bool notify = false;
    {
        std::lock_guard<std::mutex> guard(runLock_);
        if (!endClaimed_) {
            // Neither run nor notified since the last Reset: this call reports the end, and
            // a later Start does nothing.
            endClaimed_ = true;
            notify = true;
            state_.TerminateEvent.Reset();
        }
    }
    if (!notify) {
        Stop(wait);
        return;
    }
    if (terminateThread_.joinable()) {
        terminateThread_.join();
    }
    terminateThread_ = std::thread([this] {
        DoTerminate();
        state_.TerminateEvent.Set();
    });
    if (wait) {
        state_.TerminateEvent.Wait();
    }
}

void TCustomFFmpeg::Pause()
{
    std::lock_guard<std::mutex> guard(runLock_);
    // Remembered for a run that has not started yet, so that it starts held.
    pauseRequested_ = true;
    if (thread_ && state_.Running && !state_.StopRequested) {
        gate_.Close();
    }
}

void TCustomFFmpeg::Resume()
{
    std::lock_guard<std::mutex> guard(runLock_);
    pauseRequested_ = false;
    gate_.Open();
}

void TCustomFFmpeg::ReleaseStart()
{
    std::lock_guard<std::mutex> guard(runLock_);
    if (!pauseRequested_ || state_.StopRequested) {
        gate_.Open();
    }
}

void TCustomFFmpeg::Execute()
{
    const std::int64_t started = NowUs();
    state_.Finished = false;
    auto guarded = [this](auto step) {
        try {
            step();
        } catch (const std::exception &e) {
            Log(llQuiet, e.what());
            state_.Failed = true;
            state_.ErrorMessage = e.what();
        }
    };
    guarded([this] {
        PrepareRun();
        Transcode();
    });
    guarded([this] { CloseCodecs(); });
    guarded([this] { Cleanup(); });
    guarded([this] { FinishRun(); });
    state_.RunTimeUs = NowUs() - started;
    guarded([this] { DoTerminate(); });
}

void TCustomFFmpeg::CloseCodecs()
{
    std::lock_guard<std::mutex> codecLock(TFFmpegLoader::Instance().CodecLock());
    for (AVCodecContext *encoder : openedEncoders_) {
        ff::avcodec_close(encoder);
    }
    openedEncoders_.clear();
    for (AVCodecContext *decoder : openedDecoders_) {
        ff::avcodec_close(decoder);
    }
    openedDecoders_.clear();
}

void TCustomFFmpeg::DoTerminate()
{
    state_.Running = false;
    state_.Terminated = true;
    // A copy: the notification may destroy this engine, and with it the member.
    const TTerminateCallback callback = TerminateCallback;
    if (callback) {
        callback(*this);
    }
}

std::mutex &PreviewLock()
{
    static std::mutex lock;
    return lock;
}

void TCustomFFmpeg::SetPreviewFlags(std::uint8_t flags)
{
    std::unique_ptr<TPreviewer> closing;
    {
        std::lock_guard<std::mutex> guard(PreviewLock());
        if ((previewFlags_ & 1) && !(flags & 1)) {
            closing = std::move(previewer_);
        }
        previewFlags_ = flags;
    }
}

std::uint8_t TCustomFFmpeg::PreviewFlags() const
{
    std::lock_guard<std::mutex> guard(PreviewLock());
    return previewFlags_;
}

} // namespace vm
