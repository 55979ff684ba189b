/*
 * Runs a batch of conversion tasks, each a TFFmpeg engine holding its source, its option sets, the
 * recipes of its outputs and probes on its inputs. AddTask and SetOutputFile build a task's setup
 * and record a recipe for each output, so a setup released to limit open files can be rebuilt
 * later. StartTask starts the tasks on the caller's thread or on workers, and StartNext hands them
 * out in order under terminateLock_. Each run's end comes back through TerminateDispatch, which
 * marks the task's slot in runs_, queues or returns terminate notices including one batch end, and
 * chains the next task. activeRuns_ under runsLock_ counts live runs so that WaitForRuns and the
 * destructor can wait for them to end. A file checked with InspectFile can be handed to AddTask so
 * that it is not opened twice.
 */
#include "Converter.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "MainThread.h"
#include "OptionTranslation.h"

#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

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
    // at throws std::out_of_range for an index outside the file limit; the probe is created on
    // first use.
    auto &probe = probes_.at(static_cast<std::size_t>(fileIndex));
    if (!probe) {
        probe = std::make_unique<TAVProbe>();
    }
    return *probe;
}

void TFFmpeg::DetachProbes()
{
    for (auto &probe : probes_) {
        if (probe) {
            // These probes only borrowed the engine's input contexts, so CloseFile forgets them
            // without closing anything.
            probe->CloseFile();
        }
    }
}

void TFFmpeg::ReleaseSetup()
{
    // Probes are detached before Cleanup frees the inputs they look at; released_ then makes
    // PrepareRun rebuild the setup.
    DetachProbes();
    Cleanup();
    released_ = true;
}

void TFFmpeg::BeginSetup()
{
    // Starts a fresh setup at verbosity 1, the level AddTask gives new engines.
    ResetSetup();
    SetVerbose("1");
}

void TFFmpeg::PrepareRun()
{
    // Releasing the setup consumed a pipe or device source, so it cannot be opened again for a
    // rebuild.
    if (released_ && SourceIsStream) {
        throw std::runtime_error(SourceName + ": a pipe or device can be read only once");
    }
    // With no Rebuild callback, or when it fails, the run ends with the engine's last error.
    if (released_ && (!Rebuild || !Rebuild(*this))) {
        throw std::runtime_error(LastError());
    }
    for (const TOutputRecipe &output : Outputs) {
        // Each output set to pass 2 gets its first pass here, before the main run; once a stop is
        // requested, the remaining first passes are skipped.
        if (output.HasOptions && OutputOptions[output.Position].Pass == 2 && !StopRequested()) {
            ReservePassLog(output);
            RunFirstPass(output);
        }
    }
}

// The statistics of a two-pass output go beside it under a private name of this run: two
// runs of the same output never share them, and a long output name stays within the limit.
void TFFmpeg::ReservePassLog(const TOutputRecipe &output)
{
    // Leftover statistics files of earlier runs beside this output are removed before a new
    // private name is reserved.
    RemoveStalePrivateFiles(output.FileName, kPassLogSuffix);
    try {
        passLog_ = std::make_unique<TPrivateFile>(output.FileName, kPassLogSuffix, kPassLogRoom);
    } catch (const std::system_error &e) {
        // The system error's message is kept in the runtime_error, so the caller sees why the file
        // could not be made.
        throw std::runtime_error(output.FileName
            + ": cannot write the statistics of the first pass beside it (" + e.code().message()
            + ")");
    }
    // The main run, the second pass, reads its statistics under the same name.
    SetOption("passlogfile", passLog_->Name());
}

void TFFmpeg::RunFirstPass(const TOutputRecipe &output)
{
    // A separate engine with the same file limit runs the first pass and is destroyed when this
    // returns.
    TCustomFFmpeg first(MaxFiles());
    first.Reset();
    if (SourceHasOptions) {
        // A copy of the stored input options is applied, leaving InputOptions[0] as it was.
        TInputOptions input = InputOptions[0];
        ApplyInputOptions(first, input, SourceName);
    }
    if (!first.AddInputFile(SourceName)) {
        throw std::runtime_error(first.LastError());
    }
    // A copy of the output's options turned into pass 1: video only, loudness zeroed, no custom
    // hook, and written to the null muxer, so the pass only produces statistics.
    TOutputOptions options = OutputOptions[output.Position];
    options.Pass = 1;
    options.DisableAudio = true;
    options.DisableSubtitle = true;
    options.Loudness = 0;
    options.CustomHook = false;
    options.FileFormat = "null";
    options.FileName = "/dev/null";
    // The empty callable means no hook-setting step is passed for this pass.
    if (ApplyOutputOptions(first, options, options.FileName, {}) < 0) {
        throw std::runtime_error(first.LastError());
    }
    // Read when the pass runs: the statistics go beside the real output.
    first.SetOption("passlogfile", passLog_->Name());
    // The first pass runs on this run's thread: its progress is this run's, and a pause or a
    // stop of this run holds or ends it there.
    std::int64_t lastReport = 0;
    // Progress comes every 100000 µs, a tenth of a second.
    first.ProgressIntervalUs = 100000;
    first.ProgressCallback = [this, &lastReport](TCustomFFmpeg &pass, int, int, int, float, float,
                                 std::int64_t, std::int64_t timeUs, std::int64_t total) {
        // The total falls back to the source duration when the pass reports none; a false from
        // PassStep stops the pass.
        if (!PassStep(timeUs, total > 0 ? total : SourceDuration, lastReport)) {
            pass.Stop(false);
        }
    };
    // The first-pass flag is set only for the span of the synchronous Start.
    SetFirstPass(true);
    first.Start(false);
    SetFirstPass(false);
    // A failure that comes with a requested stop is not reported; any other failure ends the run
    // with the pass's message.
    if (first.Failed() && !StopRequested()) {
        throw std::runtime_error("First pass: " + first.ErrorMessage());
    }
}

void TFFmpeg::FinishRun()
{
    if (!passLog_) {
        return;
    }
    const std::string prefix = passLog_->Name();
    // Statistics file names are derived per stream from the prefix, and MaxFiles × 4 stream
    // numbers are tried; a name that does not exist only makes remove fail.
    for (int stream = 0; stream < MaxFiles() * 4; ++stream) {
        for (const std::string &file : PassLogFiles(prefix, stream)) {
            std::remove(file.c_str());
        }
    }
    // After the reset a second FinishRun returns at once.
    passLog_.reset();
}

// ---- TFFmpegList -------------------------------------------------------------------------

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> engine)
{
    items_.push_back(std::move(engine));
    // The new engine's index is its position at the end of the list.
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
    // Engines are compared by address; the result is −1 for an engine not in this list.
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<std::size_t>(i)].get() == engine) {
            return i;
        }
    }
    return -1;
}

void TFFmpegList::Delete(int index)
{
    // Get checks the index and throws out_of_range before anything is erased.
    Get(index);
    // Erasing destroys the engine and shifts every later task down by one index.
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

void TFFmpegList::SetPreviewFlag(std::uint8_t bit, bool on)
{
    for (auto &engine : items_) {
        // Each engine's other preview bits are kept: with flags 3, clearing bit value 1 leaves 2.
        const std::uint8_t flags = engine->PreviewFlags();
        engine->SetPreviewFlags(static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit));
    }
}

// ---- TCustomConverter -----------------------------------------------------------------------

TCustomConverter::TCustomConverter() = default;

TCustomConverter::~TCustomConverter()
{
    // Tasks that never ran end silently and no batch end follows: the batch is abandoned. Runs
    // that started are stopped and report their end as usual.
    std::vector<TFFmpeg *> started;
    {
        // closing_ keeps EndTaskLocked from adding a batch end, and a remainingCount_ of 0 stops
        // any chained StartNext.
        std::lock_guard<std::mutex> guard(terminateLock_);
        closing_ = true;
        remainingCount_ = 0;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            if (runs_[i] == TTaskRun::Waiting) {
                runs_[i] = TTaskRun::Ended;
            } else if (runs_[i] == TTaskRun::Started) {
                // Started engines are collected under the lock and stopped after it is released,
                // because their end reports take the same lock.
                started.push_back(&tasks_.Get(static_cast<int>(i)));
            }
        }
    }
    for (TFFmpeg *engine : started) {
        engine->Stop(false);
    }
    // Waits until every started run has called RunEnded, then drains and ends the delivery thread
    // before the engines are destroyed.
    WaitForRuns();
    StopDeliveryThread();
    tasks_.Clear();
    if (inspected_.File && !ff::avformat_close_input) {
        // The libraries are gone: nothing can close the file any more.
        static_cast<void>(inspected_.File.release());
    }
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
    // While working_ is set, calls that change tasks throw with the operation named, e.g. "Cannot
    // AddTask while working.".
    if (working_) {
        throw EConverterError("Cannot " + std::string(operation) + " while working.");
    }
}

int TCustomConverter::AddTask(const std::string &fileName, TInputOptions *options)
{
    Guard("AddTask");
    // May release the newest queued task's setup first, keeping the number of open setups under
    // openQueueLimit_.
    ReleaseQueuedFiles();
    auto engine = std::make_unique<TFFmpeg>(MaxFiles());
    engine->SourceName = fileName;
    engine->SourceHasOptions = options != nullptr;
    // A pipe or device source is never released, since it could not be opened again.
    engine->SourceIsStream = TFileIdentity::Of(fileName).Stream;
    if (options) {
        // Slot 0 holds the input options of the task's single source.
        engine->InputOptions[0] = *options;
    }
    try {
        engine->Reset();
        engine->SetVerbose("1");
        // Value 1 stands for the preview and value 2 for the preview bitmap, the same values
        // SetPreview and SetPreviewBitmap set.
        engine->SetPreviewFlags(
            static_cast<std::uint8_t>((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0)));
        engine->PreviewBitmapCallback
            = [this](TCustomFFmpeg &e, const TBitmap24 &bitmap, std::int64_t pts, int frame) {
                  PreviewDispatch(e, bitmap, pts, frame);
              };
        // A file just inspected is not opened and read a second time.
        if (!OpenSource(*engine, true, TakeInspectedFile(fileName))) {
            // On an open failure the engine is never added and is destroyed on return, so the task
            // count is unchanged.
            lastError_ = engine->LastError();
            return -1;
        }
        if (options) {
            options->FileName = engine->InputOptions[0].FileName;
        }
        // The container duration, used as the first pass's progress total when the pass reports
        // none.
        engine->SourceDuration = engine->InputContext(0)->duration;
    } catch (const std::exception &e) {
        // Exceptions thrown during setup become a −1 return with their message in lastError_.
        lastError_ = e.what();
        return -1;
    }
    // Progress and end callbacks are installed only after the open succeeded; each routes through
    // this converter, which turns the engine into its task index.
    engine->ProgressCallback
        = [this](TCustomFFmpeg &e, int file, int frame, int fps, float q, float rate,
              std::int64_t size, std::int64_t timeUs, std::int64_t total) {
              ProgressDispatch(e, file, frame, fps, q, rate, size, timeUs, total);
          };
    engine->TerminateCallback = [this](TCustomFFmpeg &e) { TerminateDispatch(e); };
    // Runs on the task's worker when it starts: nothing of the component's state is written.
    engine->Rebuild = [this](TFFmpeg &e) { return RebuildSetup(e, false); };
    // Returns the new task's index.
    return tasks_.Add(std::move(engine));
}

bool TCustomConverter::OpenSource(TFFmpeg &engine, bool attachProbe, TInputContextPtr opened)
{
    if (engine.SourceHasOptions) {
        ApplyInputOptions(engine, engine.InputOptions[0], engine.SourceName);
    }
    if (!engine.AddInputFile(engine.SourceName, std::move(opened))) {
        return false;
    }
    if (attachProbe) {
        // The task's probe borrows the engine's first input context, so DetachProbes must run
        // before that context is closed.
        engine.InputProbe(0).AttachContext(engine.InputContext(0));
    }
    return true;
}

bool TCustomConverter::AddOutput(TFFmpeg &engine, const TOutputRecipe &output)
{
    if (!output.HasOptions) {
        // An output without options is added plainly; a negative result means failure.
        return engine.AddOutputFile(output.FileName, false) >= 0;
    }
    TOutputOptions &options = engine.OutputOptions[output.Position];
    // The last argument installs the engine's HookCallback whenever ApplyOutputOptions calls it.
    return ApplyOutputOptions(engine, options, output.FileName, [this, &engine] {
        engine.HookCallback = [this](TCustomFFmpeg &e, TBitmap24 &bitmap, bool &stop, bool &update,
                                  std::int64_t pts,
                                  int frame) { HookDispatch(e, bitmap, stop, update, pts, frame); };
    }) >= 0;
}

bool TCustomConverter::RebuildSetup(TFFmpeg &engine, bool attachProbe)
{
    // Rebuilds from the stored recipe: the source with its options, then every output in the order
    // it was added.
    engine.BeginSetup();
    if (!OpenSource(engine, attachProbe)) {
        return false;
    }
    for (const TOutputRecipe &output : engine.Outputs) {
        if (!AddOutput(engine, output)) {
            return false;
        }
    }
    engine.EndSetup();
    return true;
}

void TCustomConverter::ReleaseQueuedFiles()
{
    // Counts tasks whose setup is still open. At or above the limit only the newest task is
    // released, so each AddTask releases at most one.
    int open = 0;
    for (int i = 0; i < tasks_.Count(); ++i) {
        open += tasks_.Get(i).SetupReleased() ? 0 : 1;
    }
    if (open >= openQueueLimit_ && tasks_.Count() > 0) {
        TFFmpeg &newest = tasks_.Get(tasks_.Count() - 1);
        // A stream source is never released, since it could not be opened again.
        if (!newest.SetupReleased() && !newest.SourceIsStream) {
            newest.ReleaseSetup();
        }
    }
}

bool TCustomConverter::SetOutputFile(
    int taskIndex, const std::string &fileName, TOutputOptions *options)
{
    Guard("SetOutputFile");
    TFFmpeg &engine = tasks_.Get(taskIndex);
    try {
        // A released setup is rebuilt, with its probe attached, before another output is added.
        if (engine.SetupReleased() && !RebuildSetup(engine, true)) {
            lastError_ = engine.LastError();
            return false;
        }
        const int position = engine.OutputFileCount();
        // Outputs take positions 0 to MaxFiles−1 in the option table.
        if (position >= MaxFiles()) {
            lastError_ = "max output files " + std::to_string(MaxFiles()) + " reached";
            return false;
        }
        const TOutputRecipe output {
            fileName, options != nullptr, static_cast<std::size_t>(position)};
        TOutputOptions &stored = engine.OutputOptions[output.Position];
        if (options) {
            stored = *options;
        } else {
            // Without options the slot is reset, so no leftover values apply to this output.
            stored.Reset();
        }
        if (!AddOutput(engine, output)) {
            lastError_ = engine.LastError();
            // On failure the slot is reset again and no recipe is stored, so a later rebuild does
            // not repeat this output.
            stored.Reset();
            return false;
        }
        if (options) {
            options->FileName = stored.FileName;
        }
        // The recipe is recorded only after the output was added; RebuildSetup and PrepareRun read
        // it.
        engine.Outputs.push_back(output);
    } catch (const std::exception &e) {
        lastError_ = e.what();
        return false;
    }
    return true;
}

void TCustomConverter::RemoveTask(int taskIndex)
{
    Guard("RemoveTask");
    tasks_.Delete(taskIndex);
}

void TCustomConverter::ClearTasks()
{
    // During work this is allowed only once the batch end has been reached.
    if (working_ && !allTerminated_) {
        throw EConverterError("Cannot ClearTasks while working.");
    }
    // Every task has reported its end: no worker starts anything any more. (Destroying the
    // engines waits for their workers, so no lock may be held here.)
    DropInspectedFile();
    tasks_.Clear();
    std::lock_guard<std::mutex> guard(terminateLock_);
    lastError_.clear();
    runs_.clear();
    finishedCount_ = 0;
    nextTask_ = -1;
    remainingCount_ = 0;
    allTerminated_ = false;
    threadMode_ = false;
    // With working_ false, Guard lets changes through again.
    working_ = false;
}

void TCustomConverter::StartTask(int threadCount)
{
    Guard("StartTask");
    // A file kept for AddTask is dropped, since no task can be added while working.
    DropInspectedFile();
    if (threadCount > 0) {
        // In thread mode the delivery thread must exist before any run can end and queue a notice.
        EnsureDeliveryThread();
    }
    {
        std::lock_guard<std::mutex> guard(terminateLock_);
        // Every task starts as Waiting; with 3 tasks, remainingCount_ is 3 and nextTask_ is 0.
        runs_.assign(static_cast<std::size_t>(TaskCount()), TTaskRun::Waiting);
        finishedCount_ = 0;
        nextTask_ = 0;
        remainingCount_ = TaskCount();
        allTerminated_ = false;
        threadMode_ = threadCount > 0;
        working_ = true;
    }
    // In synchronous mode this loops until no task remains, each StartNext running a whole task.
    // Thread mode starts at most threadCount tasks here and lets each end start the next, so
    // threadCount 2 with 5 tasks starts tasks 0 and 1.
    while (true) {
        {
            std::lock_guard<std::mutex> guard(terminateLock_);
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
        std::lock_guard<std::mutex> guard(terminateLock_);
        if (remainingCount_ <= 0) {
            return;
        }
        // A task is claimed under the lock, so each task is taken once even when ends on several
        // workers chain StartNext at the same time.
        --remainingCount_;
        const int index = nextTask_++;
        runs_[static_cast<std::size_t>(index)] = TTaskRun::Started;
        engine = &tasks_.Get(index);
        // runsLock_ is taken inside terminateLock_, so the run is counted before it can end.
        std::lock_guard<std::mutex> counting(runsLock_);
        ++activeRuns_;
    }
    // The run closes the input the probe looks at.
    engine->DetachProbes();
    // Milliseconds to microseconds: 500 gives 500000.
    engine->ProgressIntervalUs = static_cast<std::int64_t>(progressIntervalMs_) * 1000;
    if (threadMode_) {
        // The worker is resumed only when Start returns one.
        if (TConvertThread *thread = engine->Start(true, ThreadPriority)) {
            thread->Resume();
        }
    } else {
        // Runs the whole task on the caller's thread before returning.
        engine->Start(false, ThreadPriority);
    }
}

std::vector<TFFmpeg *> TCustomConverter::EndWaitingTasks()
{
    std::vector<TFFmpeg *> started;
    std::vector<TTerminateInfo> direct;
    {
        std::lock_guard<std::mutex> guard(terminateLock_);
        // No further task is started after this.
        remainingCount_ = 0;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            if (runs_[i] == TTaskRun::Waiting) {
                runs_[i] = TTaskRun::Ended;
                // Tasks that never started end as neither finished nor failed, and each one counts
                // toward the batch end.
                EndTaskLocked(TTerminateInfo {static_cast<int>(i), false, false, "", 0}, direct);
            } else if (runs_[i] == TTaskRun::Started) {
                started.push_back(&tasks_.Get(static_cast<int>(i)));
            }
        }
    }
    // In synchronous mode the notices are delivered after the lock is released, so a handler can
    // call methods that take terminateLock_.
    for (const TTerminateInfo &info : direct) {
        Deliver(info);
    }
    return started;
}

void TCustomConverter::StopAfterRunning()
{
    // Running tasks go on; the list of started engines is not used here.
    EndWaitingTasks();
}

void TCustomConverter::Stop(bool wait)
{
    const std::vector<TFFmpeg *> started = EndWaitingTasks();
    for (TFFmpeg *engine : started) {
        engine->Stop(wait && threadMode_);
    }
    // A synchronous run is the caller's own: it ends after this returns.
    if (wait && threadMode_) {
        WaitForRuns();
    }
}

void TCustomConverter::Pause()
{
    tasks_.PauseAll();
}

void TCustomConverter::Resume()
{
    tasks_.ResumeAll();
}

TTaskInput TCustomConverter::InputFile(int taskIndex, int fileIndex) const
{
    const TFFmpeg &engine = tasks_.Get(taskIndex);
    TTaskInput input;
    // A run frees its task's input only after StartNext marked the task started under this
    // lock: while it is held, a waiting task's file stays open.
    std::lock_guard<std::mutex> guard(terminateLock_);
    const auto index = static_cast<std::size_t>(taskIndex);
    // Only tasks that have not started, or tasks outside any started batch, report their input; a
    // running or ended task, or a bad file index, gives the empty record with Open false.
    if ((index < runs_.size() && runs_[index] != TTaskRun::Waiting) || fileIndex < 0
        || fileIndex >= engine.InputFileCount()) {
        return input;
    }
    const AVFormatContext *context = engine.InputContext(fileIndex);
    if (!context) {
        return input;
    }
    input.Open = true;
    // The values are copied out while the lock keeps the context open.
    input.FileName = context->url ? context->url : "";
    input.FormatName = context->iformat && context->iformat->name ? context->iformat->name : "";
    input.StartTime = context->start_time;
    input.Duration = context->duration;
    input.BitRate = context->bit_rate;
    input.StreamCount = static_cast<int>(context->nb_streams);
    const AVDictionaryEntry *tag = nullptr;
    while ((tag = ff::av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        // Metadata is copied in dictionary order, and a null value becomes empty.
        input.Metadata.emplace_back(tag->key, tag->value ? tag->value : "");
    }
    return input;
}

std::int64_t TCustomConverter::InputDuration(int taskIndex) const
{
    return tasks_.Get(taskIndex).SourceDuration;
}

bool TCustomConverter::TaskFinished(int taskIndex) const
{
    return tasks_.Get(taskIndex).Finished();
}

bool TCustomConverter::InspectFile(const std::string &fileName,
    const std::function<void(TCustomAVProbe &, bool)> &look, bool keepForAdd)
{
    // Any previously kept file is closed first, so at most one inspected file is held.
    DropInspectedFile();
    // The identity is taken before loading; if the file changes afterwards, the comparison in
    // TakeInspectedFile no longer matches.
    const TFileIdentity identity = TFileIdentity::Of(fileName);
    const bool read = probe_.LoadFile(fileName);
    // The callback sees the probe whether or not the load worked, and read tells which.
    look(probe_, read);
    if (read && keepForAdd && identity.Known) {
        // Only a readable file whose identity is known is kept, and TakeFile leaves the probe
        // without a file of its own.
        inspected_ = {fileName, identity, probe_.TakeFile()};
    }
    // The probe is closed in every case; a kept file no longer belongs to it.
    probe_.CloseFile();
    return read;
}

// The file the add flow's check kept, if it is this file and the file on disk has not been
// replaced or changed since; the kept file is closed either way.
TInputContextPtr TCustomConverter::TakeInspectedFile(const std::string &fileName)
{
    // Moving out and clearing inspected_ means a second call for the same name gets null.
    TInspectedFile kept = std::move(inspected_);
    inspected_ = {};
    if (kept.File && kept.Name == fileName && kept.Identity == TFileIdentity::Of(fileName)) {
        return std::move(kept.File);
    }
    return nullptr;
}

void TCustomConverter::DropInspectedFile()
{
    inspected_ = {};
}

void TCustomConverter::SetPreview(bool on)
{
    preview_ = on;
    // Also updates every existing task; new tasks read preview_ in AddTask.
    tasks_.SetPreviewFlag(1, on);
}

void TCustomConverter::SetPreviewBitmap(bool on)
{
    previewBitmap_ = on;
    tasks_.SetPreviewFlag(2, on);
}

// ---- events ---------------------------------------------------------------------------------

void TCustomConverter::HookDispatch(TCustomFFmpeg &engine, TBitmap24 &bitmap, bool &stopHook,
    bool &update, std::int64_t pts, int frameNumber)
{
    // The handler is read once; with no handler, the flags stay as the engine passed them.
    const TCustomHookEvent handler = OnCustomHook.Get();
    if (!handler) {
        return;
    }
    std::lock_guard<std::mutex> guard(hookLock_);
    // One shared record is used under hookLock_. The handler gets its address and may change
    // Update and StopHook, which are copied back to the engine's flags.
    hookInfo_ = THookInfo {tasks_.IndexOf(&engine), &bitmap, frameNumber, pts, update, stopHook};
    handler(*this, &hookInfo_);
    update = hookInfo_.Update;
    stopHook = hookInfo_.StopHook;
}

// On the main thread the handler is read when the call runs there, and the record is the
// call's own: the main thread runs one call at a time, and no worker holds a lock while it
// waits for it. On the worker the lock serialises the handlers and guards the one record.
void TCustomConverter::PreviewDispatch(
    TCustomFFmpeg &engine, const TBitmap24 &bitmap, std::int64_t pts, int frameNumber)
{
    if (!OnPreviewBitmap) {
        return;
    }
    const TPreviewInfo info {tasks_.IndexOf(&engine), &bitmap, frameNumber, pts};
    if (TriggerEventInMainThread) {
        RunInMainThread([this, &info] {
            if (const TPreviewBitmapEvent handler = OnPreviewBitmap.Get()) {
                handler(*this, info);
            }
        });
        return;
    }
    std::lock_guard<std::mutex> guard(previewLock_);
    previewInfo_ = info;
    if (const TPreviewBitmapEvent handler = OnPreviewBitmap.Get()) {
        handler(*this, previewInfo_);
    }
}

void TCustomConverter::ProgressDispatch(TCustomFFmpeg &engine, int fileIndex, int frameNumber,
    int fps, float quality, float bitRate, std::int64_t size, std::int64_t timeUs,
    std::int64_t total)
{
    if (!OnProgress) {
        return;
    }
    // The loudness-measuring and first-pass states are read from the engine at the moment of the
    // report.
    TProgressInfo info {tasks_.IndexOf(&engine), fileIndex, frameNumber, fps, quality, bitRate,
        size, timeUs, total, engine.MeasuringLoudness(), engine.InFirstPass()};
    if (TriggerEventInMainThread) {
        RunInMainThread([this, &info] {
            if (const TProgressEvent handler = OnProgress.Get()) {
                handler(*this, &info);
            }
        });
        return;
    }
    std::lock_guard<std::mutex> guard(progressLock_);
    progressInfo_ = info;
    if (const TProgressEvent handler = OnProgress.Get()) {
        handler(*this, &progressInfo_);
    }
}

void TCustomConverter::TerminateDispatch(TCustomFFmpeg &engine)
{
    std::vector<TTerminateInfo> direct;
    bool startNext = false;
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(terminateLock_);
        const int index = tasks_.IndexOf(&engine);
        const auto slot = static_cast<std::size_t>(index);
        // Only a run marked Started is counted, so a second end report, or one from an engine not
        // in the list, changes nothing and leaves activeRuns_ alone.
        started = index >= 0 && slot < runs_.size() && runs_[slot] == TTaskRun::Started;
        if (started) {
            runs_[slot] = TTaskRun::Ended;
            EndTaskLocked(TTerminateInfo {index, engine.Finished(), engine.Failed(),
                              engine.ErrorMessage(), engine.RunTimeUs(), engine.Warning()},
                direct);
            // Chaining happens only in thread mode; in synchronous mode the loop in StartTask
            // starts the next task itself.
            startNext = remainingCount_ > 0 && threadMode_;
        }
    }
    for (const TTerminateInfo &info : direct) {
        Deliver(info);
    }
    if (startNext) {
        StartNext();
    }
    if (started) {
        RunEnded(); // the last thing: the component may go once no run is active
    }
}

void TCustomConverter::EndTaskLocked(
    const TTerminateInfo &info, std::vector<TTerminateInfo> &direct)
{
    // Each end gives its own notice, plus the batch end (task −1, finished) when it is the last
    // one.
    std::vector<TTerminateInfo> notices {info};
    ++finishedCount_;
    // The batch end needs no task left to start and as many ends as tasks: with 3 tasks the third
    // end makes finishedCount_ 3 and adds it. allTerminated_ limits it to once, and closing_
    // suppresses it.
    if (remainingCount_ < 1 && finishedCount_ >= TaskCount() && !allTerminated_ && !closing_) {
        // Set first: a handler of the batch end may already clear the tasks.
        allTerminated_ = true;
        notices.push_back(TTerminateInfo {-1, true, false, "", 0});
    }
    if (!threadMode_) {
        // In synchronous mode the notices go back to the caller, which delivers them after the
        // lock is released.
        direct.insert(direct.end(), notices.begin(), notices.end());
        return;
    }
    // Queued while the terminate lock is held, so the notices keep the order of the ends.
    {
        std::lock_guard<std::mutex> guard(deliveryLock_);
        for (const TTerminateInfo &notice : notices) {
            deliveries_.push_back(notice);
            // undelivered_ counts notices that are queued or being delivered, for the drain in
            // StopDeliveryThread.
            ++undelivered_;
        }
    }
    deliveryWake_.notify_all();
}

void TCustomConverter::Deliver(const TTerminateInfo &info)
{
    // The handler is read for each notice, so a handler changed in the meantime takes effect for
    // the next one.
    if (const TTerminateEvent handler = OnTerminate.Get()) {
        handler(*this, info);
    }
}

void TCustomConverter::EnsureDeliveryThread()
{
    if (!deliveryThread_.joinable()) {
        deliveryThread_ = std::thread([this] { DeliveryLoop(); });
    }
}

void TCustomConverter::DeliveryLoop()
{
    // The queue lock stays held except while a notice is being delivered.
    std::unique_lock<std::mutex> held(deliveryLock_);
    while (true) {
        deliveryWake_.wait(held, [this] { return deliveryQuit_ || !deliveries_.empty(); });
        // The loop wakes with an empty queue only when quitting, so every queued notice is
        // delivered before the thread returns.
        if (deliveries_.empty()) {
            return;
        }
        const TTerminateInfo info = deliveries_.front();
        deliveries_.pop_front();
        // Unlocked so that EndTaskLocked can queue more notices while the handler runs.
        held.unlock();
        try {
            Deliver(info);
        } catch (const std::exception &e) {
            // An exception from a handler is logged, and the loop goes on with the next notice.
            FFLogger().ReportMessage(this, llError, std::string("OnTerminate: ") + e.what());
        } catch (...) {
            FFLogger().ReportMessage(this, llError, "OnTerminate: unknown exception");
        }
        held.lock();
        // Decremented only after delivery, so a drain wait ends only once the handler has
        // returned.
        --undelivered_;
        held.unlock();
        NotifyMainThread(); // never with a lock held that the main thread's wait takes
        held.lock();
    }
}

void TCustomConverter::StopDeliveryThread()
{
    if (!deliveryThread_.joinable()) {
        return;
    }
    // A handler may hop to the main thread: wait for the queue to drain with the main thread's
    // calls running, then let the thread go.
    const auto drained = [this] {
        std::lock_guard<std::mutex> guard(deliveryLock_);
        return undelivered_ == 0;
    };
    // Off the main thread the drain is not waited for; the loop still empties the queue before it
    // returns, and join waits for that.
    if (IsMainThread()) {
        WaitInMainThread(drained);
    }
    {
        std::lock_guard<std::mutex> guard(deliveryLock_);
        deliveryQuit_ = true;
    }
    deliveryWake_.notify_all();
    deliveryThread_.join();
}

void TCustomConverter::RunEnded()
{
    {
        std::lock_guard<std::mutex> guard(runsLock_);
        // Decremented and signalled under runsLock_, so a waiter's predicate cannot miss the
        // change.
        --activeRuns_;
        runsChanged_.notify_all();
    }
    // Also wakes waits on the main thread, which do not use runsChanged_.
    NotifyMainThread();
}

void TCustomConverter::WaitForRuns()
{
    const auto none = [this] {
        std::lock_guard<std::mutex> guard(runsLock_);
        return activeRuns_ == 0;
    };
    // The main thread keeps running its queued calls while it waits, since ending runs may post to
    // it.
    if (IsMainThread()) {
        WaitInMainThread(none);
        return;
    }
    std::unique_lock<std::mutex> held(runsLock_);
    runsChanged_.wait(held, [this] { return activeRuns_ == 0; });
}

} // namespace vm
