/*
 * Routes FFmpeg's log output and the engine's own reports to the one handler set with SetOnLog.
 * FFmpegCallback, installed into avutil by InstallCallback, filters messages by the threshold in
 * gThreshold, joins each thread's fragments into whole lines, and hands each line to Dispatch.
 * Dispatch calls the handler at once or posts it to the main thread. ReportMessage and
 * ReportFormat pass the engine's own messages through Deliver to Dispatch in the same way. A
 * single TFFLogger is registered in gLogger and created on demand by FFLogger(), while TLogWatch
 * lets code see every FFmpeg message for one context object, whatever the threshold.
 */
#include "FFmpegLogger/TFFLogger.h"

#include "FFmpegErrors.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "MainThread.h"
#include "TextFormat.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vm {
namespace {

// FFmpeg's threshold: the value last passed to av_log_set_level.
std::atomic<int> gThreshold {32};

// The global logger; the pointer is guarded by gLoggerLock.
std::mutex gLoggerLock;
// Set by the constructor and cleared by the destructor; constructing a second logger while it is
// set throws.
TFFLogger *gLogger = nullptr;
std::unique_ptr<TFFLogger> gOwnedLogger; // the logger FFLogger() created, guarded by gLoggerLock

// The pending partial line of every thread that has sent FFmpeg output.
struct TLogItem
{
    std::uint32_t ThreadId;
    std::string Pending;
};

struct TLogList
{
    std::mutex Lock;
    std::list<TLogItem> Items; // guarded by Lock; newest threads at the front
};

TLogList &LogList()
{
    static TLogList list;
    return list;
}

// Appends one FFmpeg message to the calling thread's pending text and cuts off every complete
// line. A prefix is used only when the pending text was empty.
std::vector<std::string> AssembleLines(
    std::uint32_t threadId, const std::string &prefix, const char *message)
{
    TLogList &list = LogList();
    std::lock_guard<std::mutex> guard(list.Lock);
    auto item = std::find_if(list.Items.begin(), list.Items.end(),
        [threadId](const TLogItem &i) { return i.ThreadId == threadId; });
    if (item == list.Items.end()) {
        list.Items.push_front(TLogItem {threadId, {}});
        item = list.Items.begin();
    }
    // Only the start of a line gets the prefix. With prefix "[p]", message "x" and then "y\nz"
    // give first no lines, then the line "[p]xy" with "z" left pending. A message "a\nb\n" on an
    // empty pending text gives "[p]a" and an unprefixed "b".
    if (item->Pending.empty()) {
        item->Pending = prefix;
    }
    item->Pending += message;
    std::vector<std::string> lines;
    std::string::size_type lf;
    while ((lf = item->Pending.find('\n')) != std::string::npos) {
        lines.push_back(item->Pending.substr(0, lf));
        item->Pending.erase(0, lf + 1);
    }
    return lines;
}

std::string ContextPrefix(void *context)
{
    if (!context) {
        return {};
    }
    // This follows FFmpeg's logging convention: a non-null context points at a struct whose first
    // member is an AVClass pointer. A missing item_name prints "NULL".
    const AVClass *avClass = *static_cast<const AVClass **>(context);
    const char *name = "NULL";
    if (avClass && avClass->item_name) {
        name = avClass->item_name(context);
    }
    char prefix[256];
    std::snprintf(prefix, sizeof prefix, "[%s @ %08" PRIXPTR "]", name,
        reinterpret_cast<std::uintptr_t>(context));
    return prefix;
}

} // namespace

std::uint32_t CurrentThreadId()
{
    return static_cast<std::uint32_t>(::gettid());
}

TFFLogger::TFFLogger() : logLevel_(LogLevelOfFFmpeg(gThreshold.load()))
{
    std::lock_guard<std::mutex> guard(gLoggerLock);
    if (gLogger) {
        throw std::logic_error("Allow creating only one instance of TFFLogger.");
    }
    gLogger = this;
}

TFFLogger::~TFFLogger()
{
    std::lock_guard<std::mutex> guard(gLoggerLock);
    if (gLogger == this) {
        gLogger = nullptr;
    }
}

TFFLogger &FFLogger()
{
    static std::mutex createLock; // one creator at a time
    std::lock_guard<std::mutex> creating(createLock);
    {
        std::lock_guard<std::mutex> guard(gLoggerLock);
        if (gLogger) {
            return *gLogger;
        }
    }
    // gLoggerLock must be free here because the constructor takes it. gOwnedLogger then keeps the
    // created logger alive until static destruction. A logger constructed elsewhere is returned as
    // it is and never owned.
    auto created = std::make_unique<TFFLogger>(); // registers itself as gLogger
    TFFLogger &logger = *created;
    std::lock_guard<std::mutex> guard(gLoggerLock);
    gOwnedLogger = std::move(created);
    return logger;
}

TLogLevel TFFLogger::LogLevel() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return logLevel_;
}

void TFFLogger::SetLogLevel(TLogLevel level)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (level == logLevel_) {
            return;
        }
        logLevel_ = level;
    }
    // ApplyLevel runs outside lock_ because it calls LogLevel(), which takes the same
    // non-recursive mutex. An unchanged level returns early without touching FFmpeg.
    ApplyLevel();
}

void TFFLogger::SetLogLevelText(const std::string &text)
{
    static const struct
    {
        const char *Name;
        int Level;
    } kNames[] = {{"quiet", -8}, {"panic", 0}, {"fatal", 8}, {"error", 16}, {"warning", 24},
        {"info", 32}, {"verbose", 40}, {"debug", 48}};
    // Names compare case-insensitively, so "Warning" matches 24. Anything else must be a whole
    // decimal integer with at most one leading '+': "+40" gives 40, while "", " 32", "32x" and a
    // value out of int's range throw EConvertError.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto &entry : kNames) {
        if (lower == entry.Name) {
            SetLogLevel(LogLevelOfFFmpeg(entry.Level));
            return;
        }
    }
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    int value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || error != std::errc() || end != last) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    SetLogLevel(LogLevelOfFFmpeg(value));
}

void TFFLogger::ApplyLevel()
{
    // While avutil is unloaded the pointer is empty and nothing is applied; logLevel_ keeps the
    // level, and InstallCallback applies it after the next load. gThreshold changes only here, so
    // the callback's filter matches what FFmpeg was given.
    if (!ff::av_log_set_level) {
        return;
    }
    const int threshold = FFmpegLevelOf(LogLevel());
    gThreshold.store(threshold);
    ff::av_log_set_level(threshold);
}

bool TFFLogger::TriggerEventInMainThread() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return triggerEventInMainThread_;
}

void TFFLogger::SetTriggerEventInMainThread(bool value)
{
    std::lock_guard<std::mutex> guard(lock_);
    triggerEventInMainThread_ = value;
}

void TFFLogger::SetOnLog(TLogEvent handler)
{
    std::lock_guard<std::mutex> guard(lock_);
    onLog_ = std::move(handler);
}

void TFFLogger::ReportMessage(const void *sender, TLogLevel level, const std::string &text)
{
    const TLogLevel current = LogLevel();
    // A message passes when its level compares at most the current level; llVerbose passes at
    // every level except llQuiet.
    if (level <= current || (level == llVerbose && current != llQuiet)) {
        Deliver(sender, CurrentThreadId(), level, text);
    }
}

void TFFLogger::ReportFormat(const void *sender, TLogLevel level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    ReportMessage(sender, level, text);
}

void TFFLogger::Deliver(
    const void *sender, std::uint32_t threadId, TLogLevel level, const std::string &text)
{
    TLogEvent handler;
    bool inMainThread;
    {
        // The handler and flag are copied under lock_ and called without it, so a handler may call
        // SetOnLog or other locked members without deadlocking.
        std::lock_guard<std::mutex> guard(lock_);
        handler = onLog_;
        inMainThread = triggerEventInMainThread_;
    }
    Dispatch(handler, inMainThread, TLogInfo {sender, threadId, level, text});
}

void TFFLogger::Dispatch(const TLogEvent &handler, bool inMainThread, const TLogInfo &info)
{
    if (!handler) {
        return;
    }
    if (!inMainThread) {
        handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
        return;
    }
    // Queued, never waited for: the reporting thread may hold a lock (the codec lock) that the
    // main thread is waiting to take. The handler is read again when the line runs on the main
    // thread, so a handler cleared there is never called afterwards.
    PostToMainThread([info] {
        // info was captured by value, so the posted task owns its text after the reporter returns.
        // gLoggerLock is taken before the logger's lock_, the same order FFmpegCallback uses.
        TLogEvent current;
        {
            std::lock_guard<std::mutex> guard(gLoggerLock);
            if (gLogger) {
                std::lock_guard<std::mutex> loggerGuard(gLogger->lock_);
                current = gLogger->onLog_;
            }
        }
        if (current) {
            current(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
        }
    });
}

void TFFLogger::InstallCallback()
{
    if (!ff::av_log_set_callback || !ff::av_log_set_level) {
        return;
    }
    ff::av_log_set_callback(&TFFLogger::FFmpegCallback);
    // Runs on every avutil load, from AfterLoad, and creates the logger through FFLogger() if none
    // exists yet.
    FFLogger().ApplyLevel();
}

int TFFLogger::FFmpegThreshold()
{
    return gThreshold.load();
}

namespace {

// The objects watched by TLogWatch, guarded by gWatchLock; gWatchCount lets the callback skip
// the lock when nothing is watched.
std::mutex gWatchLock;
std::map<const void *, std::function<void(const std::string &)>> gWatches;
std::atomic<int> gWatchCount {0};

void TellWatch(void *context, const char *format, va_list args)
{
    std::lock_guard<std::mutex> guard(gWatchLock);
    const auto found = gWatches.find(context);
    if (found == gWatches.end()) {
        return;
    }
    // gWatchLock stays held while the watch runs, so a watch must not create or destroy a
    // TLogWatch. Messages longer than 2047 characters are cut.
    char message[2048] = {};
    std::vsnprintf(message, sizeof message, format, args);
    found->second(message);
}

} // namespace

TLogWatch::TLogWatch(const void *context, std::function<void(const std::string &)> watch)
    : context_(context)
{
    std::lock_guard<std::mutex> guard(gWatchLock);
    // One watch per context: a second TLogWatch on the same context replaces the first, and
    // destroying either one removes the entry.
    gWatches[context_] = std::move(watch);
    gWatchCount = static_cast<int>(gWatches.size());
}

TLogWatch::~TLogWatch()
{
    std::lock_guard<std::mutex> guard(gWatchLock);
    gWatches.erase(context_);
    gWatchCount = static_cast<int>(gWatches.size());
}

void TFFLogger::FFmpegCallback(void *context, int level, const char *format, va_list args)
{
    if (gWatchCount.load() > 0) {
        va_list copy;
        // args is read twice, by the watch and by the formatting below, so the watch gets its own
        // copy.
        va_copy(copy, args);
        TellWatch(context, format, copy);
        va_end(copy);
    }
    // Watches see every message; the rest pass only at or below the threshold, so at 32 a message
    // of level 40 ("verbose") is dropped.
    if (level > gThreshold.load()) {
        return;
    }
    char message[2048] = {};
    std::vsnprintf(message, sizeof message, format, args);
    const std::uint32_t threadId = CurrentThreadId();
    const std::vector<std::string> lines = AssembleLines(threadId, ContextPrefix(context), message);
    if (lines.empty()) {
        return;
    }
    // Copy what the delivery needs while the global logger cannot go away.
    std::unique_lock<std::mutex> held(gLoggerLock);
    TFFLogger *logger = gLogger;
    TLogEvent handler;
    // With no logger the handler stays empty and Dispatch returns at once. The sender passed on is
    // the logger, not FFmpeg's context.
    bool inMainThread = true;
    if (logger) {
        std::lock_guard<std::mutex> guard(logger->lock_);
        handler = logger->onLog_;
        inMainThread = logger->triggerEventInMainThread_;
    }
    held.unlock();
    const TLogLevel mapped = LogLevelOfFFmpeg(level);
    for (const std::string &line : lines) {
        // FFmpeg called us from C: nothing may propagate out of here.
        try {
            Dispatch(handler, inMainThread, TLogInfo {logger, threadId, mapped, line});
        } catch (...) {
        }
    }
}

} // namespace vm
