// TCustomConverter / TConverter: the task list the windows and the command line convert with.
//
// A task is one engine (TFFmpeg) with one input file and one or more outputs. StartTask runs
// the list on the caller's thread (thread count 0) or with up to N tasks at once on worker
// threads, each task's end starting the next. Every task reports its end exactly once through
// OnTerminate, followed by one batch end with task index −1.
//
// Threads: every operation is called on the main thread. OnProgress and OnPreviewBitmap run on
// the main thread (through RunInMainThread) when TriggerEventInMainThread, else on the worker;
// OnCustomHook on the worker; OnTerminate in thread mode on the component's one delivery
// thread, never the main thread, one notice after the other in the order the ends happened, so
// the batch end always comes after the handler of every task's end has returned; in a
// synchronous run everything runs on the caller of StartTask.
//
// Handlers may be set or cleared at any time, also during a run: a handler that runs on the
// main thread is read there when it runs, one that runs elsewhere is copied under the slot's
// lock first, so a cleared handler is never called empty.
#pragma once

#include "AVProbe.h"
#include "EventSlot.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "OptionRecords.h"
#include "SafeFiles.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vm {

// Operations called in the wrong state ("Cannot %s while working.").
class EConverterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One output of a task as it was set: rebuilt from this when the task's files are reopened.
struct TOutputRecipe
{
    std::string FileName;
    bool HasOptions = false; // OutputOptions[Position] applies
    std::size_t Position = 0;
};

// The task engine: an engine with a probe and the stored option records of each file.
//
// A queued task need not hold its files: once its set-up has been checked it can be released
// (input closed, outputs' set-up dropped) and is rebuilt from its recipe (the source, the
// option records and the outputs) as the first step of its run, on the run's thread.
class TFFmpeg : public TCustomFFmpeg
{
public:
    explicit TFFmpeg(int maxFiles);
    ~TFFmpeg() override;

    TAVProbe &InputProbe(int fileIndex); // created on first use
    // Detaches every probe from its input: a run closes the inputs when it ends.
    void DetachProbes();
    // Closes the input and drops the outputs' set-up; the recipe stays.
    void ReleaseSetup();
    bool SetupReleased() const { return released_; }
    // A fresh set-up (Cleanup, defaults, option contexts) for the recipe to be applied to.
    void BeginSetup();
    void EndSetup() { released_ = false; }

    std::int64_t SourceDuration = 0; // the first input's duration when it was added
    std::vector<TInputOptions> InputOptions; // [MaxFiles]
    std::vector<TOutputOptions> OutputOptions; // [MaxFiles]
    // The recipe. Written by the main thread while no batch runs; read by the run.
    std::string SourceName;
    bool SourceHasOptions = false; // InputOptions[0] applies
    // The source is a pipe, FIFO or device: it is read once, so its opened input is never
    // released and rebuilt.
    bool SourceIsStream = false;
    std::vector<TOutputRecipe> Outputs;
    // Rebuilds a released set-up from the recipe: false with LastError. Set by the component.
    std::function<bool(TFFmpeg &)> Rebuild;

protected:
    // Rebuilds a released set-up, then runs the first pass of every two-pass output.
    void PrepareRun() override;
    // Removes the statistics of the two-pass outputs.
    void FinishRun() override;
    // A task without outputs has nothing to rebuild: Start reports it as it is.
    bool SetupDeferred() const override { return released_ && !Outputs.empty(); }

private:
    // The first pass of an output: video only, to no file, its statistics beside the output.
    void RunFirstPass(const TOutputRecipe &output);
    void ReservePassLog(const TOutputRecipe &output);

    // The suffix of the statistics' private name, and the room left for the names the
    // encoders derive from it ("-<stream>.log.mbtree.temp").
    static constexpr char kPassLogSuffix[] = ".pass";
    static constexpr std::size_t kPassLogRoom = 24;
    // The run's statistics name, held from the first pass to the end of the run.
    std::unique_ptr<TPrivateFile> passLog_;

    std::vector<std::unique_ptr<TAVProbe>> probes_;
    // Written by the main thread while queued and by the run as it starts; read by Start.
    std::atomic<bool> released_ {false};
};

// Owns its engines; the broadcasts act on every one.
class TFFmpegList
{
public:
    int Add(std::unique_ptr<TFFmpeg> engine);
    TFFmpeg &Get(int index) const; // throws std::out_of_range for a bad index
    int IndexOf(const TCustomFFmpeg *engine) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Delete(int index);
    void Clear();
    void PauseAll();
    void ResumeAll();
    void SetPreviewFlag(std::uint8_t bit, bool on);

private:
    std::vector<std::unique_ptr<TFFmpeg>> items_;
};

struct THookInfo
{
    int TaskIndex;
    TBitmap24 *Bitmap;
    int FrameNumber;
    std::int64_t PTS;
    bool Update;
    bool StopHook;
};

struct TPreviewInfo
{
    int TaskIndex;
    const TBitmap24 *Bitmap;
    int FrameNumber;
    std::int64_t PTS;
};

struct TProgressInfo
{
    int TaskIndex;
    int FileIndex;
    int FrameNumber;
    int FPS;
    float Quality;
    float BitRate;
    std::int64_t CurrentSize;
    std::int64_t CurrentDuration;
    std::int64_t TotalDuration;
    // The task measures its source's loudness, or encodes the first of two passes, before
    // converting: CurrentDuration is the position of that pass.
    bool MeasuringLoudness = false;
    bool FirstPass = false;
};

struct TTerminateInfo
{
    int TaskIndex;
    bool Finished;
    bool Exception;
    std::string ExceptionMsg;
    std::int64_t RunTimeUs; // how long the task's run took; 0 when it never ran
    std::string Warning = {}; // what a finished run did not do as asked; empty when all went well
};

// A task's input file as it is while the task waits for its run: values copied from the open
// file, never the file itself (a run takes the file over and closes it).
struct TTaskInput
{
    bool Open = false; // false once the task's run has taken the file, or while it is released
    std::string FileName;
    std::string FormatName; // the demuxer's short name
    std::int64_t StartTime = 0; // AV_TIME_BASE units; AV_NOPTS_VALUE when unknown
    std::int64_t Duration = 0; // AV_TIME_BASE units; AV_NOPTS_VALUE when unknown
    std::int64_t BitRate = 0;
    int StreamCount = 0;
    std::vector<std::pair<std::string, std::string>> Metadata; // the file's tags, in its order
};

class TCustomConverter;
using TCustomHookEvent = std::function<void(TCustomConverter &sender, THookInfo *info)>;
using TPreviewBitmapEvent = std::function<void(TCustomConverter &sender, const TPreviewInfo &info)>;
using TProgressEvent = std::function<void(TCustomConverter &sender, TProgressInfo *info)>;
using TTerminateEvent = std::function<void(TCustomConverter &sender, const TTerminateInfo &info)>;

class TCustomConverter
{
public:
    TCustomConverter();
    virtual ~TCustomConverter();
    TCustomConverter(const TCustomConverter &) = delete;
    TCustomConverter &operator=(const TCustomConverter &) = delete;

    bool LoadLibraries(const std::string &folder);
    bool LibrariesLoaded() const;

    // Returns the new task's index, or −1 with LastError. At most OpenQueueLimit queued tasks
    // keep their files open (the first ones and the newest): adding one releases the files of
    // the one before it beyond that (see TFFmpeg).
    int AddTask(const std::string &fileName, TInputOptions *options = nullptr);
    bool SetOutputFile(
        int taskIndex, const std::string &fileName, TOutputOptions *options = nullptr);
    void RemoveTask(int taskIndex);
    void ClearTasks();
    // threadCount 0: every task on this thread, returning after the batch end.
    void StartTask(int threadCount);
    // Ends the batch: no further task starts, tasks that never ran report their end at once,
    // running ones are asked to end. With wait (in thread mode) it returns once every run has
    // reported its end; on the main thread queued RunInMainThread calls run meanwhile. Does
    // nothing outside a batch and is harmless a second time.
    void Stop(bool wait);
    // Lets the running tasks finish and starts no more: the waiting ones end as not run (their
    // notices and then the batch end follow as for Stop).
    void StopAfterRunning();
    void Pause();
    void Resume();

    int TaskCount() const { return tasks_.Count(); }
    // The task's input file while the task waits; an empty record (Open false) for a file
    // index it does not have and once its run has taken the input over (a run closes it). The
    // values are copied under the terminate lock, so a run that starts meanwhile waits for them.
    TTaskInput InputFile(int taskIndex, int fileIndex) const;
    // The first input's duration as it was when the task was added.
    std::int64_t InputDuration(int taskIndex) const;
    // Whether the task's last run converted to the end (false before it ran).
    bool TaskFinished(int taskIndex) const;
    // A look at one file with the component's probe: opens it, hands the probe to `look` and
    // closes the file again. `look` runs also when the file cannot be read (`read` false): the
    // probe then holds no file and its LastError says why. Returns `read`. Raises
    // FFmpegException when a library the probe needs is not loaded. With `keepForAdd` (the
    // add flow's check) the file stays open for the AddTask that follows: it takes the file
    // instead of opening and reading it again, if the file on disk is still the one read.
    // Any other call, a ClearTasks or a StartTask closes it.
    bool InspectFile(const std::string &fileName,
        const std::function<void(TCustomAVProbe &probe, bool read)> &look, bool keepForAdd = false);

    const std::string &LastError() const { return lastError_; }
    int MaxFiles() const { return 20; }
    bool Working() const { return working_; }
    bool AllTerminated() const { return allTerminated_; }

    bool Preview() const { return preview_; }
    void SetPreview(bool on);
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool on);
    // How many queued tasks keep their files open between adding and running (at least 1,
    // the task being added).
    int OpenQueueLimit() const { return openQueueLimit_; }
    void SetOpenQueueLimit(int count) { openQueueLimit_ = count < 1 ? 1 : count; }
    int ProgressIntervalMs() const { return progressIntervalMs_; }
    void SetProgressIntervalMs(int ms) { progressIntervalMs_ = ms <= 100 ? 100 : ms; }
    // Read by the worker that starts the next task and by the dispatches: atomics.
    std::atomic<TThreadPriority> ThreadPriority {tpNormal};
    std::atomic<bool> TriggerEventInMainThread {true};
    static std::string Version() { return "3.3"; }

    TEventSlot<TCustomHookEvent> OnCustomHook;
    TEventSlot<TPreviewBitmapEvent> OnPreviewBitmap;
    TEventSlot<TProgressEvent> OnProgress;
    TEventSlot<TTerminateEvent> OnTerminate;

protected:
    void Guard(const char *operation) const;
    // The steps of adding: the task's input and one output from its recipe, and the whole
    // recipe again for a released task (attachProbe: on the main thread, not in a run).
    bool OpenSource(TFFmpeg &engine, bool attachProbe, TInputContextPtr opened = nullptr);
    bool AddOutput(TFFmpeg &engine, const TOutputRecipe &output);
    bool RebuildSetup(TFFmpeg &engine, bool attachProbe);
    // Releases the newest task's files when more queued tasks than OpenQueueLimit hold theirs.
    void ReleaseQueuedFiles();
    void StartNext();
    // Ends the tasks that have not started (their notices delivered) and starts no more: the
    // started tasks, which go on.
    std::vector<TFFmpeg *> EndWaitingTasks();
    void HookDispatch(TCustomFFmpeg &engine, TBitmap24 &bitmap, bool &stopHook, bool &update,
        std::int64_t pts, int frameNumber);
    void PreviewDispatch(
        TCustomFFmpeg &engine, const TBitmap24 &bitmap, std::int64_t pts, int frameNumber);
    void ProgressDispatch(TCustomFFmpeg &engine, int fileIndex, int frameNumber, int fps,
        float quality, float bitRate, std::int64_t size, std::int64_t timeUs, std::int64_t total);
    void TerminateDispatch(TCustomFFmpeg &engine);

private:
    friend struct TConverterTestAccess; // the tests' look at a task's engine

    // Where each task of the batch is: waiting to start, started (its end will be reported by
    // its run), or ended (its end has been reported, or will never be, when destroyed).
    enum class TTaskRun : std::uint8_t { Waiting, Started, Ended };

    // Counts one task's end; under terminateLock_. Queues its notice (thread mode) or adds it
    // to `direct`, followed by the batch end when it was the last one.
    void EndTaskLocked(const TTerminateInfo &info, std::vector<TTerminateInfo> &direct);
    void Deliver(const TTerminateInfo &info);
    void EnsureDeliveryThread();
    void DeliveryLoop();
    void StopDeliveryThread();
    // One run fewer; wakes whoever waits for the runs to end.
    void RunEnded();
    // Blocks until no run is active (on the main thread running queued calls meanwhile).
    void WaitForRuns();

    TFFmpegList tasks_;
    TAVProbe probe_; // InspectFile's
    // The file the add flow's check read, kept open for the AddTask that follows (main thread).
    struct TInspectedFile
    {
        std::string Name;
        TFileIdentity Identity; // what the file on disk was when it was read
        TInputContextPtr File;
    };
    TInspectedFile inspected_;
    TInputContextPtr TakeInspectedFile(const std::string &fileName);
    void DropInspectedFile();
    std::string lastError_;
    std::atomic<bool> allTerminated_ {false}; // read by the main thread while a run ends
    std::atomic<bool> threadMode_ {false};
    std::atomic<bool> working_ {false};
    bool preview_ = false;
    bool previewBitmap_ = false;
    std::atomic<int> progressIntervalMs_ {500};
    int openQueueLimit_ = 4;

    std::mutex hookLock_;
    std::mutex progressLock_;
    std::mutex previewLock_;
    THookInfo hookInfo_ {}; // guarded by hookLock_
    TPreviewInfo previewInfo_ {}; // guarded by previewLock_ (worker-thread delivery)
    TProgressInfo progressInfo_ {}; // guarded by progressLock_ (worker-thread delivery)

    // Run state. The terminate lock makes a task's end, the batch-end decision and the choice
    // of the next task one step; nothing is called out while it is held.
    mutable std::mutex terminateLock_;
    std::vector<TTaskRun> runs_; // guarded by terminateLock_; one per task during a batch
    int finishedCount_ = 0; // guarded by terminateLock_
    int nextTask_ = -1; // guarded by terminateLock_
    int remainingCount_ = 0; // guarded by terminateLock_
    bool closing_ = false; // guarded by terminateLock_: the destructor runs

    // Runs started and not yet through their TerminateDispatch.
    std::mutex runsLock_;
    std::condition_variable runsChanged_;
    int activeRuns_ = 0; // guarded by runsLock_

    // The delivery thread of OnTerminate in thread mode and its queue.
    std::mutex deliveryLock_;
    std::condition_variable deliveryWake_;
    std::deque<TTerminateInfo> deliveries_; // guarded by deliveryLock_
    int undelivered_ = 0; // queued or being delivered; guarded by deliveryLock_
    bool deliveryQuit_ = false; // guarded by deliveryLock_
    std::thread deliveryThread_; // started and joined on the main thread
};

class TConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
};

} // namespace vm
