// TFFLogger: the program's single log sink.
//
// It receives FFmpeg's own log output (through the callback InstallCallback() puts into
// libavutil) and the messages the program's components report themselves, and hands both out
// as whole lines through OnLog. It also owns FFmpeg's log threshold and keeps it at
// (LogLevel - 1) * 8.
//
// There is one logger per process: FFLogger() returns it, creating it on first use; creating
// a second one throws std::logic_error("Allow creating only one instance of TFFLogger.").
// Every method may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vm {

enum TLogLevel : int {
    llQuiet = 0,
    llPanic,
    llFatal,
    llError,
    llWarning,
    llInfo,
    llVerbose,
    llDebug
};

// FFmpeg's threshold for a level: (level - 1) * 8.
constexpr int FFmpegLevelOf(TLogLevel level)
{
    return (static_cast<int>(level) - 1) * 8;
}

// The level of an FFmpeg level number: <= -8 quiet, >= 48 debug, else n / 8 + 1.
constexpr TLogLevel LogLevelOfFFmpeg(int ffmpegLevel)
{
    if (ffmpegLevel <= -8) {
        return llQuiet;
    }
    if (ffmpegLevel >= 48) {
        return llDebug;
    }
    return static_cast<TLogLevel>(ffmpegLevel / 8 + 1);
}

// The record behind one delivered line.
struct TLogInfo
{
    const void *Sender;
    std::uint32_t ThreadID;
    TLogLevel LogLevel;
    std::string LogMsg;
};

using TLogEvent = std::function<void(
    const void *sender, std::uint32_t threadId, TLogLevel logLevel, const std::string &logMsg)>;

// The id the logger reports for the calling thread (the kernel's thread id).
std::uint32_t CurrentThreadId();

class TFFLogger
{
public:
    TFFLogger();
    ~TFFLogger();
    TFFLogger(const TFFLogger &) = delete;
    TFFLogger &operator=(const TFFLogger &) = delete;

    TLogLevel LogLevel() const;
    // Stores the level and applies it to FFmpeg when it differs from the current one.
    void SetLogLevel(TLogLevel level);
    // "quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug" (any case) or
    // a decimal FFmpeg level; throws EConvertError (a std::invalid_argument) for any
    // other text.
    void SetLogLevelText(const std::string &text);
    // Passes (LogLevel - 1) * 8 to FFmpeg when libavutil is loaded.
    void ApplyLevel();

    bool TriggerEventInMainThread() const;
    void SetTriggerEventInMainThread(bool value);
    void SetOnLog(TLogEvent handler);

    // A component's own message: delivered when OnLog is set and level <= LogLevel, or when
    // the level is llVerbose and LogLevel is not llQuiet. An exception thrown by the handler
    // reaches the caller when the handler runs on the caller's thread.
    //
    // With TriggerEventInMainThread, a line from another thread is queued for the main thread
    // (PostToMainThread) and the reporter goes on at once: a thread that logs while it holds a
    // lock never waits for the main thread. Lines of one thread keep their order.
    void ReportMessage(const void *sender, TLogLevel level, const std::string &text);
    void ReportFormat(const void *sender, TLogLevel level, const char *format, ...)
        __attribute__((format(printf, 4, 5)));

    // Installs the FFmpeg log callback and applies the level. Called by the loader each time
    // libavutil has been loaded.
    static void InstallCallback();

    // FFmpeg's log callback (public for tests; FFmpeg calls it on any thread).
    static void FFmpegCallback(void *context, int level, const char *format, va_list args);

    // The FFmpeg threshold last given to FFmpeg (initially 32).
    static int FFmpegThreshold();

private:
    void Deliver(
        const void *sender, std::uint32_t threadId, TLogLevel level, const std::string &text);
    static void Dispatch(const TLogEvent &handler, bool inMainThread, const TLogInfo &info);

    mutable std::mutex lock_;
    TLogLevel logLevel_; // guarded by lock_
    bool triggerEventInMainThread_ = true; // guarded by lock_
    TLogEvent onLog_; // guarded by lock_
};

// While it lives, every message FFmpeg logs for one object (a codec context), whatever the log
// level, also goes to `watch`, on the thread that logs it (which may hold FFmpeg's locks:
// `watch` must be quick and take no lock of its own callers).
class TLogWatch
{
public:
    TLogWatch(const void *context, std::function<void(const std::string &message)> watch);
    ~TLogWatch();
    TLogWatch(const TLogWatch &) = delete;
    TLogWatch &operator=(const TLogWatch &) = delete;

private:
    const void *context_;
};

// The global logger, created on first use.
TFFLogger &FFLogger();

} // namespace vm
