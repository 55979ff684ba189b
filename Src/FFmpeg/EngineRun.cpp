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

// ---- events and the pause gate ------------------------------------------------------------

void TEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = true;
    }
    changed_.notify_all();
    NotifyMainThread();
}

void TEvent::Reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return signalled_;
}

void TEvent::Wait() const
{
    if (IsMainThread()) {
        WaitInMainThread([this] { return IsSet(); });
        return;
    }
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [this] { return signalled_; });
}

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
    opened_.wait(held, [this] { return !closed_; });
}

void TRgbConversion::Reset()
{
    if (ToRgb) {
        ff::sws_freeContext(ToRgb);
        ToRgb = nullptr;
    }
    if (FromRgb) {
        ff::sws_freeContext(FromRgb);
        FromRgb = nullptr;
    }
    Bitmap = TBitmap24 {};
}

// ---- the worker thread ----------------------------------------------------------------------

TConvertThread::TConvertThread(TCustomFFmpeg &engine, TThreadPriority priority) : engine_(engine)
{
    thread_ = std::thread([this, priority] {
        ApplyPriority(priority);
        engine_.RunEvent.Reset();
        engine_.gate_.Pass(); // created suspended
        engine_.Execute();
        engine_.RunEvent.Set();
    });
}

TConvertThread::~TConvertThread()
{
    if (thread_.joinable()) {
        if (IsCurrent()) {
            thread_.detach(); // destroyed from its own terminate notification
        } else {
            thread_.join();
        }
    }
}

// ---- life cycle -----------------------------------------------------------------------------

TConvertThread *TCustomFFmpeg::Start(bool inThread, TThreadPriority priority)
{
    if (Running || Terminated) {
        return nullptr;
    }
    const char *missing = OutputFiles.empty() ? "At least one output file must be specified"
        : InputFiles.empty()                  ? "At least one input file must be specified"
                                              : nullptr;
    if (missing) {
        Cleanup();
        Log(llQuiet, missing);
        Failed = true;
        ErrorMessage = missing;
        DoTerminate();
        return nullptr;
    }
    Running = true;
    StopRequested = false;
    Finished = false;
    Terminated = false;
    if (!inThread) {
        Execute();
        return nullptr;
    }
    thread_.reset(); // a finished earlier run's thread
    RunEvent.Reset();
    gate_.Close();
    thread_ = std::make_unique<TConvertThread>(*this, priority);
    return thread_.get();
}

void TCustomFFmpeg::Stop(bool wait)
{
    StopRequested = true;
    if (!thread_) {
        return;
    }
    gate_.Open();
    if (wait && !thread_->IsCurrent()) {
        RunEvent.Wait();
    }
}

void TCustomFFmpeg::StopOrNotify(bool wait)
{
    if (Running) {
        Stop(wait);
        return;
    }
    if (Terminated) {
        return;
    }
    if (terminateThread_.joinable()) {
        terminateThread_.join();
    }
    TerminateEvent.Reset();
    terminateThread_ = std::thread([this] {
        DoTerminate();
        TerminateEvent.Set();
    });
    if (wait) {
        TerminateEvent.Wait();
    }
}

void TCustomFFmpeg::Pause()
{
    if (thread_ && Running) {
        gate_.Close();
    }
}

void TCustomFFmpeg::Resume()
{
    gate_.Open();
}

void TCustomFFmpeg::Execute()
{
    Finished = false;
    auto guarded = [this](auto step) {
        try {
            step();
        } catch (const std::exception &e) {
            Log(llQuiet, e.what());
            Failed = true;
            ErrorMessage = e.what();
        }
    };
    guarded([this] { Transcode(); });
    guarded([this] { CloseCodecs(); });
    guarded([this] { Cleanup(); });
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
    Running = false;
    Terminated = true;
    if (TerminateCallback) {
        TerminateCallback(*this);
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
