// TCustomConverter / TConverter: the task list the windows and the command line convert with.
//
// A task is one engine (TFFmpeg) with one input file and one or more outputs. StartTask runs
// the list on the caller's thread (thread count 0) or with up to N tasks at once on worker
// threads, each task's end starting the next. Every task reports its end exactly once through
// OnTerminate, followed by one batch end with task index −1.
//
// Threads: every operation is called on the main thread. OnProgress and OnPreviewBitmap run on
// the main thread (through RunInMainThread) when TriggerEventInMainThread, else on the worker;
// OnCustomHook on the worker; OnTerminate in thread mode on a short-lived thread of its own,
// never the main thread; in a synchronous run everything runs on the caller of StartTask.
#pragma once

#include "AVProbe.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "OptionRecords.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vm {

// Operations called in the wrong state ("Cannot %s while working.").
class EConverterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The task engine: an engine with a probe and the stored option records of each file.
class TFFmpeg : public TCustomFFmpeg
{
public:
    explicit TFFmpeg(int maxFiles);
    ~TFFmpeg() override;

    TAVProbe &InputProbe(int fileIndex); // created on first use
    std::vector<TInputOptions> InputOptions; // [MaxFiles]
    std::vector<TOutputOptions> OutputOptions; // [MaxFiles]

private:
    std::vector<std::unique_ptr<TAVProbe>> probes_;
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
    void StopAll(bool wait);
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
};

struct TTerminateInfo
{
    int TaskIndex;
    bool Finished;
    bool Exception;
    std::string ExceptionMsg;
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

    // Returns the new task's index, or −1 with LastError.
    int AddTask(const std::string &fileName, TInputOptions *options = nullptr);
    bool SetOutputFile(
        int taskIndex, const std::string &fileName, TOutputOptions *options = nullptr);
    void RemoveTask(int taskIndex);
    void ClearTasks();
    // threadCount 0: every task on this thread, returning after the batch end.
    void StartTask(int threadCount);
    void Stop(bool wait);
    void Pause();
    void Resume();

    int TaskCount() const { return Tasks.Count(); }
    AVFormatContext *InputFile(int taskIndex, int fileIndex) const;
    std::int64_t InputDuration(int taskIndex) const;

    const std::string &LastError() const { return lastError_; }
    int MaxFiles() const { return 20; }
    bool Working() const { return working_; }
    bool AllTerminated() const { return allTerminated_; }

    bool Preview() const { return preview_; }
    void SetPreview(bool on);
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool on);
    int ProgressInterval() const { return progressIntervalMs_; }
    void SetProgressInterval(int ms) { progressIntervalMs_ = ms <= 100 ? 100 : ms; }
    TThreadPriority ThreadPriority = tpNormal;
    bool TriggerEventInMainThread = true;
    static std::string Version() { return "3.3"; }

    TCustomHookEvent OnCustomHook;
    TPreviewBitmapEvent OnPreviewBitmap;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

    TFFmpegList Tasks;
    TAVProbe Probe;

protected:
    void Guard(const char *operation) const;
    void StartNext();
    void HookDispatch(TCustomFFmpeg &engine, TBitmap24 &bitmap, bool &stopHook, bool &update,
        std::int64_t pts, int frameNumber);
    void PreviewDispatch(
        TCustomFFmpeg &engine, const TBitmap24 &bitmap, std::int64_t pts, int frameNumber);
    void ProgressDispatch(TCustomFFmpeg &engine, int fileIndex, int frameNumber, int fps,
        float quality, float bitRate, std::int64_t size, std::int64_t timeUs, std::int64_t total);
    void TerminateDispatch(TCustomFFmpeg &engine);
    void Deliver(const TTerminateInfo &info);

private:
    std::string lastError_;
    // Run state: written on the main thread by StartTask/ClearTasks and, during a run, under
    // terminateLock_ by the terminate path.
    int finishedCount_ = 0;
    int nextTask_ = -1;
    int remainingCount_ = 0;
    std::atomic<bool> allTerminated_ {false}; // read by the main thread while a run ends
    std::atomic<bool> threadMode_ {false};
    std::atomic<bool> working_ {false};
    bool preview_ = false;
    bool previewBitmap_ = false;
    int progressIntervalMs_ = 500;

    std::mutex hookLock_;
    std::mutex previewLock_;
    std::mutex progressLock_;
    std::recursive_mutex terminateLock_; // a failed start reports its end inside StartNext
    THookInfo hookInfo_ {}; // guarded by hookLock_
    TPreviewInfo previewInfo_ {}; // guarded by previewLock_
    TProgressInfo progressInfo_ {}; // guarded by progressLock_

    // The delivery threads of terminate notifications, joined when the component goes.
    std::mutex deliveryLock_;
    std::vector<std::thread> deliveries_; // guarded by deliveryLock_
};

class TConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
};

} // namespace vm
