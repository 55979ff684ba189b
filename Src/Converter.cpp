#include "Converter.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThread.h"
#include "OptionTranslation.h"

#include <stdexcept>

namespace vm {

// ---- TFFmpeg ----------------------------------------------------------------------------

TFFmpeg::TFFmpeg(int maxFiles)
    : TCustomFFmpeg(maxFiles),
      InputOptions(static_cast<std::size_t>(maxFiles)),
      OutputOptions(static_cast<std::size_t>(maxFiles)),
      probes_(static_cast<std::size_t>(maxFiles))
{
}

TFFmpeg::~TFFmpeg()
{
    // The probes look at this engine's input contexts: they go before the engine closes them.
    probes_.clear();
}

TAVProbe &TFFmpeg::InputProbe(int fileIndex)
{
    auto &probe = probes_.at(static_cast<std::size_t>(fileIndex));
    if (!probe) {
        probe = std::make_unique<TAVProbe>();
    }
    return *probe;
}

// ---- TFFmpegList -------------------------------------------------------------------------

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> engine)
{
    items_.push_back(std::move(engine));
    return Count() - 1;
}

TFFmpeg &TFFmpegList::Get(int index) const
{
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<std::size_t>(index)];
}

int TFFmpegList::IndexOf(const TCustomFFmpeg *engine) const
{
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<std::size_t>(i)].get() == engine) {
            return i;
        }
    }
    return -1;
}

void TFFmpegList::Delete(int index)
{
    Get(index);
    items_.erase(items_.begin() + index);
}

void TFFmpegList::Clear()
{
    items_.clear();
}

void TFFmpegList::PauseAll()
{
    for (auto &engine : items_) {
        engine->Pause();
    }
}

void TFFmpegList::ResumeAll()
{
    for (auto &engine : items_) {
        engine->Resume();
    }
}

void TFFmpegList::StopAll(bool wait)
{
    for (auto &engine : items_) {
        engine->StopOrNotify(wait);
    }
}

void TFFmpegList::SetPreviewFlag(std::uint8_t bit, bool on)
{
    for (auto &engine : items_) {
        const std::uint8_t flags = engine->PreviewFlags();
        engine->SetPreviewFlags(static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit));
    }
}

// ---- TCustomConverter -----------------------------------------------------------------------

TCustomConverter::TCustomConverter() = default;

TCustomConverter::~TCustomConverter()
{
    remainingCount_ = 0;
    Tasks.StopAll(true);
    {
        std::lock_guard<std::mutex> hold(hookLock_);
    }
    {
        std::lock_guard<std::mutex> hold(previewLock_);
    }
    {
        std::lock_guard<std::mutex> hold(progressLock_);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(terminateLock_);
    }
    std::vector<std::thread> deliveries;
    {
        std::lock_guard<std::mutex> guard(deliveryLock_);
        deliveries.swap(deliveries_);
    }
    for (std::thread &delivery : deliveries) {
        delivery.join();
    }
    Tasks.Clear();
}

bool TCustomConverter::LoadLibraries(const std::string &folder)
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    loader.SetLibraryPath(folder);
    const bool loaded = loader.LoadSet(kConverterLibraries);
    if (!loaded) {
        lastError_ = loader.LastError();
    }
    return loaded;
}

bool TCustomConverter::LibrariesLoaded() const
{
    return TFFmpegLoader::Instance().AllLoaded(kConverterLibraries);
}

void TCustomConverter::Guard(const char *operation) const
{
    if (working_) {
        throw EConverterError("Cannot " + std::string(operation) + " while working.");
    }
}

int TCustomConverter::AddTask(const std::string &fileName, TInputOptions *options)
{
    Guard("AddTask");
    auto engine = std::make_unique<TFFmpeg>(MaxFiles());
    try {
        engine->Reset();
        engine->SetVerbose("1");
        engine->SetPreviewFlags(
            static_cast<std::uint8_t>((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0)));
        engine->PreviewBitmapCallback
            = [this](TCustomFFmpeg &e, const TBitmap24 &bitmap, std::int64_t pts, int frame) {
                  PreviewDispatch(e, bitmap, pts, frame);
              };
        if (options) {
            ApplyInputOptions(*engine, *options, fileName);
            engine->InputOptions[0] = *options;
        }
        if (!engine->AddInputFile(fileName)) {
            lastError_ = engine->LastError();
            return -1;
        }
        engine->InputProbe(0).AttachContext(engine->InputContext(0));
    } catch (const std::exception &e) {
        lastError_ = e.what();
        return -1;
    }
    engine->ProgressCallback
        = [this](TCustomFFmpeg &e, int file, int frame, int fps, float q, float rate,
              std::int64_t size, std::int64_t timeUs, std::int64_t total) {
              ProgressDispatch(e, file, frame, fps, q, rate, size, timeUs, total);
          };
    engine->TerminateCallback = [this](TCustomFFmpeg &e) { TerminateDispatch(e); };
    return Tasks.Add(std::move(engine));
}

bool TCustomConverter::SetOutputFile(
    int taskIndex, const std::string &fileName, TOutputOptions *options)
{
    Guard("SetOutputFile");
    TFFmpeg &engine = Tasks.Get(taskIndex);
    const int position = engine.OutputFileCount();
    if (position >= MaxFiles()) {
        lastError_ = "max output files " + std::to_string(MaxFiles()) + " reached";
        return false;
    }
    try {
        int created;
        if (options) {
            engine.OutputOptions[static_cast<std::size_t>(position)] = *options;
            created = ApplyOutputOptions(engine, *options, fileName, [this, &engine] {
                engine.HookCallback = [this](TCustomFFmpeg &e, TBitmap24 &bitmap, bool &stop,
                                          bool &update, std::int64_t pts, int frame) {
                    HookDispatch(e, bitmap, stop, update, pts, frame);
                };
            });
            engine.OutputOptions[static_cast<std::size_t>(position)].FileName = options->FileName;
        } else {
            engine.OutputOptions[static_cast<std::size_t>(position)].Reset();
            created = engine.AddOutputFile(fileName, false);
        }
        if (created < 0) {
            lastError_ = engine.LastError();
            engine.OutputOptions[static_cast<std::size_t>(position)].Reset();
            return false;
        }
    } catch (const std::exception &e) {
        lastError_ = e.what();
        return false;
    }
    return true;
}

void TCustomConverter::RemoveTask(int taskIndex)
{
    Guard("RemoveTask");
    Tasks.Delete(taskIndex);
}

void TCustomConverter::ClearTasks()
{
    if (working_ && !allTerminated_) {
        throw EConverterError("Cannot ClearTasks while working.");
    }
    // Every task has reported its end: no worker touches the run state any more. (Destroying
    // the engines waits for their workers, so no lock may be held here.)
    Tasks.Clear();
    std::lock_guard<std::recursive_mutex> guard(terminateLock_);
    lastError_.clear();
    finishedCount_ = 0;
    nextTask_ = -1;
    remainingCount_ = 0;
    allTerminated_ = false;
    threadMode_ = false;
    working_ = false;
}

void TCustomConverter::StartTask(int threadCount)
{
    Guard("StartTask");
    {
        std::lock_guard<std::recursive_mutex> guard(terminateLock_);
        finishedCount_ = 0;
        nextTask_ = 0;
        remainingCount_ = TaskCount();
        allTerminated_ = false;
        threadMode_ = threadCount > 0;
        working_ = true;
    }
    while (true) {
        {
            std::lock_guard<std::recursive_mutex> guard(terminateLock_);
            if (remainingCount_ <= 0) {
                break;
            }
        }
        StartNext();
        if (threadMode_ && --threadCount <= 0) {
            break;
        }
    }
}

void TCustomConverter::StartNext()
{
    TFFmpeg *engine = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(terminateLock_);
        if (remainingCount_ <= 0) {
            return;
        }
        --remainingCount_;
        engine = &Tasks.Get(nextTask_++);
    }
    engine->ProgressInterval = static_cast<std::int64_t>(progressIntervalMs_) * 1000;
    if (threadMode_) {
        if (TConvertThread *thread = engine->Start(true, ThreadPriority)) {
            thread->Resume();
        }
    } else {
        engine->Start(false, ThreadPriority);
    }
}

void TCustomConverter::Stop(bool wait)
{
    {
        std::lock_guard<std::recursive_mutex> guard(terminateLock_);
        remainingCount_ = 0;
    }
    Tasks.StopAll(wait);
}

void TCustomConverter::Pause()
{
    Tasks.PauseAll();
}

void TCustomConverter::Resume()
{
    Tasks.ResumeAll();
}

AVFormatContext *TCustomConverter::InputFile(int taskIndex, int fileIndex) const
{
    return Tasks.Get(taskIndex).InputContext(fileIndex);
}

std::int64_t TCustomConverter::InputDuration(int taskIndex) const
{
    return InputFile(taskIndex, 0)->duration;
}

void TCustomConverter::SetPreview(bool on)
{
    preview_ = on;
    Tasks.SetPreviewFlag(1, on);
}

void TCustomConverter::SetPreviewBitmap(bool on)
{
    previewBitmap_ = on;
    Tasks.SetPreviewFlag(2, on);
}

// ---- events ---------------------------------------------------------------------------------

void TCustomConverter::HookDispatch(TCustomFFmpeg &engine, TBitmap24 &bitmap, bool &stopHook,
    bool &update, std::int64_t pts, int frameNumber)
{
    if (!OnCustomHook) {
        return;
    }
    std::lock_guard<std::mutex> guard(hookLock_);
    hookInfo_ = THookInfo {Tasks.IndexOf(&engine), &bitmap, frameNumber, pts, update, stopHook};
    OnCustomHook(*this, &hookInfo_);
    update = hookInfo_.Update;
    stopHook = hookInfo_.StopHook;
}

void TCustomConverter::PreviewDispatch(
    TCustomFFmpeg &engine, const TBitmap24 &bitmap, std::int64_t pts, int frameNumber)
{
    if (!OnPreviewBitmap) {
        return;
    }
    std::lock_guard<std::mutex> guard(previewLock_);
    previewInfo_ = TPreviewInfo {Tasks.IndexOf(&engine), &bitmap, frameNumber, pts};
    auto call = [this] { OnPreviewBitmap(*this, previewInfo_); };
    if (TriggerEventInMainThread) {
        RunInMainThread(call);
    } else {
        call();
    }
}

void TCustomConverter::ProgressDispatch(TCustomFFmpeg &engine, int fileIndex, int frameNumber,
    int fps, float quality, float bitRate, std::int64_t size, std::int64_t timeUs,
    std::int64_t total)
{
    if (!OnProgress) {
        return;
    }
    std::lock_guard<std::mutex> guard(progressLock_);
    progressInfo_ = TProgressInfo {
        Tasks.IndexOf(&engine), fileIndex, frameNumber, fps, quality, bitRate, size, timeUs, total};
    auto call = [this] { OnProgress(*this, &progressInfo_); };
    if (TriggerEventInMainThread) {
        RunInMainThread(call);
    } else {
        call();
    }
}

void TCustomConverter::Deliver(const TTerminateInfo &info)
{
    if (!OnTerminate) {
        return;
    }
    if (!threadMode_) {
        OnTerminate(*this, info);
        return;
    }
    // Its own thread with its own copy of the record.
    std::lock_guard<std::mutex> guard(deliveryLock_);
    deliveries_.emplace_back([this, copy = info, handler = OnTerminate] { handler(*this, copy); });
}

void TCustomConverter::TerminateDispatch(TCustomFFmpeg &engine)
{
    std::lock_guard<std::recursive_mutex> guard(terminateLock_);
    Deliver(TTerminateInfo {
        Tasks.IndexOf(&engine), engine.Finished.load(), engine.Failed.load(), engine.ErrorMessage});
    ++finishedCount_;
    if (remainingCount_ < 1) {
        if (finishedCount_ >= TaskCount() && !allTerminated_) {
            // Set first: a handler of the batch end may already clear the tasks.
            allTerminated_ = true;
            Deliver(TTerminateInfo {-1, true, false, ""});
        }
    } else if (threadMode_) {
        StartNext();
    }
}

} // namespace vm
