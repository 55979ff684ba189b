#include "cli/CliBatch.h"
#include "cli/ProgressView.h"

#include "Converter.h"
#include "FFmpegLogger/TFFLogger.h"
#include "ProgramVersion.h"
#include "TimeText.h"
#include "catalogue/AddFlow.h"
#include "catalogue/FormatCatalogue.h"
#include "catalogue/Language.h"
#include "catalogue/OptionLabels.h"
#include "catalogue/OptionLists.h"
#include "catalogue/SettingsFile.h"
#include "catalogue/SleepInhibitor.h"
#include "catalogue/SourceFiles.h"
#include "catalogue/TargetSize.h"
#include "catalogue/WatchFolder.h"
#include "catalogue/WatchSession.h"
#include "catalogue/WatchSettings.h"

#include "SafeFiles.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace vm::cli {

namespace {

class TUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The lists of the options window with the caption each shows, in window order.
struct TListRef
{
    const char *Option; // the command-line name
    const char *Caption; // the options window's caption
    TChoiceList TOptionListSet::*List;
};
const TListRef kLists[] = {
    {"video-codec", QT_TRANSLATE_NOOP("Catalogue", "视频编码器："), &TOptionListSet::VideoCodec},
    {"video-bitrate", QT_TRANSLATE_NOOP("Catalogue", "视频比特率："),
        &TOptionListSet::VideoBitrate},
    {"size", QT_TRANSLATE_NOOP("Catalogue", "视频分辨率："), &TOptionListSet::FrameSize},
    {"rate", QT_TRANSLATE_NOOP("Catalogue", "视频帧率："), &TOptionListSet::FrameRate},
    {"audio-codec", QT_TRANSLATE_NOOP("Catalogue", "音频编码器："), &TOptionListSet::AudioCodec},
    {"audio-bitrate", QT_TRANSLATE_NOOP("Catalogue", "音频比特率："),
        &TOptionListSet::AudioBitrate},
    {"sample-rate", QT_TRANSLATE_NOOP("Catalogue", "音频采样率："), &TOptionListSet::SampleRate},
    {"channels", QT_TRANSLATE_NOOP("Catalogue", "声道设置："), &TOptionListSet::Channels},
    {"aspect", QT_TRANSLATE_NOOP("Catalogue", "视频缩放模式："), &TOptionListSet::Aspect},
    {"volume", QT_TRANSLATE_NOOP("Catalogue", "音量调节："), &TOptionListSet::Volume},
};

// Selects the entry a pick names (its text or its 1-based position).
void ApplyPick(TChoiceList &list, const std::string &option, const std::string &pick, int format)
{
    for (std::size_t i = 0; i < list.Items.size(); ++i) {
        if (list.Items[i] == pick || CatalogueText(list.Items[i].c_str()) == pick
            || std::to_string(i + 1) == pick) {
            list.Selected = static_cast<int>(i);
            return;
        }
    }
    std::ostringstream valid;
    valid << "--" << option << " \"" << pick << "\": format " << format << " offers";
    for (std::size_t i = 0; i < list.Items.size(); ++i) {
        valid << (i ? ", " : " ") << i + 1 << ") " << CatalogueText(list.Items[i].c_str());
    }
    throw TUsageError(valid.str());
}

// The options window as the user would leave it: preselections, then the picks.
TOptionListSet ChosenLists(const TArguments &arguments)
{
    TOptionListSet lists = FillOptionLists(arguments.Format);
    for (const TListRef &ref : kLists) {
        const auto pick = arguments.Picks.find(ref.Option);
        if (pick == arguments.Picks.end()) {
            continue;
        }
        ApplyPick(lists.*(ref.List), ref.Option, pick->second, arguments.Format);
        if (ref.List == &TOptionListSet::VideoCodec) {
            UpdateForVideoCodec(arguments.Format, lists.VideoCodec.SelectedText(), lists);
        }
    }
    return lists;
}

TOptionsChoice ChoiceOf(const TOptionListSet &lists, const TArguments &arguments)
{
    if (arguments.Loudness != 0 && arguments.Picks.count("volume")) {
        throw TUsageError("--loudness sets the sound's level itself: it cannot be combined with "
                          "--volume");
    }
    TOptionsChoice c = ChoiceOfLists(lists);
    c.HFlip = arguments.HFlip;
    c.VFlip = arguments.VFlip;
    c.Negate = arguments.Negate;
    if (!arguments.Clip.empty()) {
        unsigned h1, m1, s1, h2, m2, s2;
        char tail = 0;
        if (std::sscanf(arguments.Clip.c_str(), "%2u:%2u:%2u-%2u:%2u:%2u%c", &h1, &m1, &s1, &h2,
                &m2, &s2, &tail)
            != 6) {
            throw TUsageError("--clip takes HH:MM:SS-HH:MM:SS, not \"" + arguments.Clip + "\"");
        }
        c.Clip = true;
        c.StartHour = std::to_string(h1);
        c.StartMin = std::to_string(m1);
        c.StartSec = std::to_string(s1);
        c.StopHour = std::to_string(h2);
        c.StopMin = std::to_string(m2);
        c.StopSec = std::to_string(s2);
    }
    return c;
}

TThreadPriority PriorityOf(const std::string &name)
{
    return name == "idle"  ? tpIdle
        : name == "lowest" ? tpLowest
        : name == "lower"  ? tpLower
                           : tpNormal;
}

int ListFormats(std::ostream &out)
{
    for (const TCatalogueTab &tab : CatalogueTabs()) {
        out << CatalogueText(tab.Caption) << "\n";
        for (const TCatalogueEntry *entry : EntriesOfTab(tab.Base)) {
            out << std::setw(5) << entry->FormatIndex << "  " << CatalogueText(entry->Name) << "  "
                << entry->Extension << "\n";
        }
    }
    return kExitConverted;
}

int ListOptions(int format, std::ostream &out)
{
    const TCatalogueEntry *entry = FindCatalogueEntry(format);
    if (!entry) {
        throw TUsageError(
            "format " + std::to_string(format) + " is not in the catalogue (see --list-formats)");
    }
    out << format << "  " << CatalogueText(entry->Name) << "\n";
    const TOptionListSet lists = FillOptionLists(format);
    for (const TListRef &ref : kLists) {
        const TChoiceList &list = lists.*(ref.List);
        out << CatalogueText(ref.Caption) << " (--" << ref.Option << ")\n";
        for (std::size_t i = 0; i < list.Items.size(); ++i) {
            out << (static_cast<int>(i) == list.Selected ? "  * " : "    ") << i + 1 << ") "
                << CatalogueText(list.Items[i].c_str()) << "\n";
        }
    }
    return kExitConverted;
}

int Info(TConverter &converter, const std::string &file, std::ostream &out, std::ostream &err)
{
    std::string text;
    const bool read = converter.InspectFile(file, [&](TCustomAVProbe &probe, bool loaded) {
        if (loaded) {
            text = probe.FileInfoText();
        } else {
            err << CatalogueText(kUnreadableSourceText) << file << "\n"
                << probe.LastError() << "\n";
        }
    });
    if (!read) {
        return kExitFailed;
    }
    std::string plain;
    for (char c : text) {
        if (c != '\r') {
            plain += c;
        }
    }
    out << plain;
    return kExitConverted;
}

// How long a batch may take to stop after an interrupt before the program ends at once.
constexpr int kStopGraceSeconds = 5;

// Blocks SIGINT, SIGTERM and SIGHUP in every thread and waits for them on one thread of its
// own. The first asks the batch to stop; a second, or a batch that has not ended within the
// grace (an input that blocks, such as a FIFO nobody writes), ends the program at once,
// removing the files its runs were writing.
class TSignalWatcher
{
public:
    explicit TSignalWatcher(std::function<void()> onSignal)
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR1); // ends the watcher itself
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this, onSignal] {
            int signal = 0;
            if (sigwait(&set_, &signal) != 0 || signal == SIGUSR1) {
                return;
            }
            onSignal();
            timespec grace {kStopGraceSeconds, 0};
            int next;
            while ((next = sigtimedwait(&set_, nullptr, &grace)) < 0 && errno == EINTR) { }
            if (next != SIGUSR1) {
                EndAtOnce();
            }
        });
    }
    ~TSignalWatcher()
    {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    [[noreturn]] static void EndAtOnce()
    {
        RemoveLivePrivateFiles();
        static const char text[] = "vidmarn-cli: interrupted\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(kExitInterrupted);
    }

    sigset_t set_;
    std::thread thread_;
};

enum class TFileEnd { Converted, Refused, Failed, Stopped };

// What the tasks of a batch came to, and the interruption, shared with the notification
// and signal threads.
struct TBatchState
{
    std::mutex Lock;
    std::condition_variable Changed;
    bool Interrupted = false; // guarded by Lock
    bool ChunkEnded = false; // the batch end of the running chunk, guarded by Lock
    int Notified = 0; // task ends of the running chunk, guarded by Lock
    // The chunk's tasks start in order, the first ones at once and each later one as an
    // earlier one ends: the next to start, guarded by Lock.
    std::size_t NextToStart = 0;
    // Told what each file of the running batch came to as it ends, by its place, with Lock
    // held: on the batch's thread for a file refused at its add, on a delivery thread for a
    // run. Guarded by Lock.
    std::function<void(std::size_t position, TFileEnd end, const std::string &reason)> OnFileEnd;
    // Told the output's name of each file whose task was made, on the batch's thread, before
    // any of the chunk's files runs. Guarded by Lock.
    std::function<void(std::size_t position, const std::string &output)> OnFileAdded;
    int Converted = 0; // guarded by Lock
    int Warned = 0; // converted with a warning, guarded by Lock
    std::vector<std::string> Failures; // guarded by Lock
    // Keeps the machine awake while files convert; the batch's thread only.
    TSleepInhibitor *Inhibitor = nullptr;
};

// Why a source cannot be read at all, with the system's reason; empty when it can be tried.
std::string UnreadableReason(const std::string &source)
{
    struct stat st
    {
    };
    if (::stat(source.c_str(), &st) == 0) {
        return {};
    }
    const int error = errno;
    if (error == ENOENT) {
        return CatalogueText(kMissingFileText) + source;
    }
    return "cannot read: " + source + ": " + std::strerror(error);
}

// An interrupt (a signal, a closed output): the running files stop, no more start.
void Interrupt(TBatchState &batch)
{
    std::lock_guard<std::mutex> guard(batch.Lock);
    batch.Interrupted = true;
    batch.Changed.notify_all();
}

bool WasInterrupted(TBatchState &batch)
{
    std::lock_guard<std::mutex> guard(batch.Lock);
    return batch.Interrupted;
}

// One file through the add steps, as the main window adds one: the task's number and its
// output's name, or -1 with the reason. A file found below a given folder goes into the same
// subfolder of the output folder, unless --flat; the folders made for it are added to `made`.
int AddFile(TConverter &converter, const TArguments &arguments, const TOptionListSet &lists,
    const std::string &folder, const TSourceFile &file, const TBatchSources &sources,
    std::set<std::string> &taken, std::vector<std::string> &made, std::string &outputName,
    std::string &reason)
{
    const std::string &source = file.Path;
    if (const std::string unreadable = UnreadableReason(source); !unreadable.empty()) {
        reason = unreadable;
        return -1;
    }
    if (TFileIdentity::Of(source).Stream
        && (arguments.Loudness != 0 || arguments.TargetSizeMb > 0)) {
        reason = source
            + ": a pipe or device can be read only once; --loudness and "
              "--target-size read the source twice";
        return -1;
    }
    TConversionSettings settings;
    settings.ResetSettings();
    settings.FormatIndex = arguments.Format;
    settings.SourceFile = source;
    TOptionsWindowState state
        = PrepareOptionsWindow(settings, TreeFolder(folder, arguments.Flat ? "" : file.Subfolder));
    TFileStreamInfo info;
    if (std::string error; !ProbeSource(converter, settings.SourceFile, error, &info)) {
        // The probe's reason names the file itself, mostly.
        reason = CatalogueText(kUnreadableSourceText)
            + (error.find(source) != std::string::npos ? error : source + ": " + error);
        return -1;
    }
    if (info.Duration >= 0) {
        state.SourceSeconds = std::to_string(info.Duration / 1000000);
    }
    TOptionsChoice choice = ChoiceOf(lists, arguments);
    if (const std::string refusal = ApplyOptions(settings, choice, state); !refusal.empty()) {
        throw TUsageError(refusal);
    }
    settings.Loudness = arguments.Loudness;
    settings.TargetSizeMb = arguments.TargetSizeMb;
    settings.AudioTracks = arguments.AudioTracks;
    settings.Subtitles = arguments.Subtitles;
    if (const std::string refusal = ApplyTargetSizeFor(settings, info.Duration); !refusal.empty()) {
        reason = source + ": " + refusal;
        return -1;
    }
    TInputOptions input = MakeInputRecord(settings.SourceFile);
    input.StartTime = settings.ClipStart * 1000;
    TOutputOptions output = MakeOutputRecord(settings, {}, true);
    const TAddResult added = AddConversionTask(
        converter, input, output,
        [&] { return ResolveOutputName(settings.OutputFile, arguments.Overwrite, taken, sources); },
        sources, folder);
    if (added.Failure == TAddFailure::SourceIsOutput) {
        reason = CatalogueText(kSourceIsOutputText) + added.OutputName + " (" + source + ")";
        return -1;
    }
    if (added.Failure == TAddFailure::AddTask) {
        reason = CatalogueText(kAddTaskFailedText) + added.Error;
        return -1;
    }
    if (added.Failure == TAddFailure::Output) {
        reason = CatalogueText(kOutputFailedText) + source + ": " + added.Error;
        return -1;
    }
    outputName = added.OutputName;
    taken.insert(outputName);
    made.insert(made.end(), added.MadeFolders.begin(), added.MadeFolders.end());
    return added.Task;
}

// Runs the converter's tasks to their batch end; positions[task] is the task's place in the
// whole batch. An interruption stops them.
void RunChunk(TConverter &converter, const TArguments &arguments, TProgressView &view,
    const std::vector<int> &positions, const std::vector<std::string> &sources, TBatchState &batch)
{
    {
        std::lock_guard<std::mutex> guard(batch.Lock);
        batch.ChunkEnded = false;
        batch.Notified = 0;
        batch.NextToStart
            = std::min(positions.size(), static_cast<std::size_t>(std::max(1, arguments.Parallel)));
        for (std::size_t i = 0; i < batch.NextToStart; ++i) {
            view.Started(positions[i]);
        }
    }
    converter.TriggerEventInMainThread = false;
    converter.ThreadPriority = PriorityOf(arguments.Priority);
    converter.OnProgress = [&view, &positions](TCustomConverter &, TProgressInfo *info) {
        TProgressInfo shown = *info;
        shown.TaskIndex = positions[static_cast<std::size_t>(info->TaskIndex)];
        view.Progress(shown);
    };
    converter.OnTerminate = [&](TCustomConverter &, const TTerminateInfo &info) {
        std::lock_guard<std::mutex> guard(batch.Lock);
        if (info.TaskIndex < 0) {
            batch.ChunkEnded = true;
            batch.Changed.notify_all();
            return;
        }
        ++batch.Notified;
        if (batch.NextToStart < positions.size()) {
            view.Started(positions[batch.NextToStart++]);
        }
        const int position = positions[static_cast<std::size_t>(info.TaskIndex)];
        if (info.Exception || !info.Finished) {
            batch.Failures.push_back(sources[static_cast<std::size_t>(position)] + ": "
                + (info.Exception ? info.ExceptionMsg : "stopped"));
            view.Ended(position,
                info.Exception ? QT_TRANSLATE_NOOP("Catalogue", "失败") : "stopped",
                info.Exception ? info.ExceptionMsg : "stopped", info.RunTimeUs);
            if (batch.OnFileEnd) {
                batch.OnFileEnd(static_cast<std::size_t>(position),
                    info.Exception ? TFileEnd::Failed : TFileEnd::Stopped, info.ExceptionMsg);
            }
        } else {
            ++batch.Converted;
            batch.Warned += info.Warning.empty() ? 0 : 1;
            view.Ended(
                position, QT_TRANSLATE_NOOP("Catalogue", "完成"), {}, info.RunTimeUs, info.Warning);
            if (batch.OnFileEnd) {
                batch.OnFileEnd(static_cast<std::size_t>(position), TFileEnd::Converted, {});
            }
        }
        batch.Changed.notify_all();
    };
    converter.StartTask(arguments.Parallel);
    bool stopped = false;
    const int tasks = converter.TaskCount();
    {
        // The batch end may arrive before the last task's own notification: wait for all.
        std::unique_lock<std::mutex> held(batch.Lock);
        auto allIn = [&] { return batch.ChunkEnded && batch.Notified == tasks; };
        while (!allIn()) {
            batch.Changed.wait(held, [&] { return allIn() || (batch.Interrupted && !stopped); });
            if (batch.Interrupted && !stopped) {
                stopped = true;
                held.unlock();
                converter.Stop(true);
                held.lock();
            }
        }
    }
    converter.OnProgress = nullptr;
    converter.OnTerminate = nullptr;
}

// The sources the arguments name: folders give their media files, subfolders included; a path
// that cannot be read stays and fails with its reason.
std::vector<TSourceFile> SourcesOf(const TArguments &arguments, std::ostream &err)
{
    std::vector<TSourceFile> sources;
    if (!arguments.RetryFailed.empty()) {
        std::ifstream lines(arguments.RetryFailed);
        if (!lines) {
            throw TUsageError("--retry-failed " + arguments.RetryFailed
                + ": cannot read: " + std::strerror(errno));
        }
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\"status\":\"failed\"") != std::string::npos) {
                if (const auto source = JsonStringField(line, "source")) {
                    sources.push_back({*source, JsonStringField(line, "subfolder").value_or("")});
                }
            }
        }
    }
    for (const std::string &path : arguments.Files) {
        std::vector<std::string> missing;
        const std::vector<TSourceFile> found = ExpandSourceTree({path}, missing);
        if (!missing.empty()) {
            sources.push_back({fs::absolute(path).lexically_normal().string(), {}});
        } else if (found.empty()) {
            err << path << ": no audio or video files in this folder\n";
        }
        sources.insert(sources.end(), found.begin(), found.end());
    }
    if (sources.empty() && arguments.Files.empty() && !arguments.RetryFailed.empty()) {
        err << arguments.RetryFailed << ": no failed files to convert again\n";
    } else if (sources.empty()) {
        throw TUsageError("nothing to convert: no audio or video files were given");
    }
    return sources;
}

std::vector<std::string> PathsOf(const std::vector<TSourceFile> &files)
{
    std::vector<std::string> paths;
    for (const TSourceFile &file : files) {
        paths.push_back(file.Path);
    }
    return paths;
}

// Converts the files a few at a time: only the tasks about to run exist, each keeping the
// input its add opened (no second opening), so memory and open files do not grow with the
// batch. Files refused at their add are counted in the result; every file's end goes to
// `batch` (and its OnFileEnd).
int ConvertSources(TConverter &converter, const TArguments &arguments, const TOptionListSet &lists,
    const std::string &folder, const std::vector<TSourceFile> &files, TBatchState &batch,
    TProgressView &view, std::ostream &err)
{
    const std::vector<std::string> sources = PathsOf(files);
    TBatchSources batchSources;
    for (const std::string &source : sources) {
        batchSources.Add(source);
    }
    const std::size_t ahead = static_cast<std::size_t>(std::max(8, 4 * arguments.Parallel));
    converter.SetOpenQueueLimit(static_cast<int>(ahead));
    std::optional<TSleepBlock> awake;
    if (batch.Inhibitor) {
        awake.emplace(*batch.Inhibitor);
    }
    int failed = 0;
    std::set<std::string> taken;
    for (std::size_t next = 0; next < sources.size() && !WasInterrupted(batch);) {
        std::vector<int> positions;
        std::vector<std::string> made; // the chunk's output folders
        for (; next < sources.size() && positions.size() < ahead && !WasInterrupted(batch);
             ++next) {
            std::string output;
            std::string reason;
            view.SetSubfolder(static_cast<int>(next), files[next].Subfolder);
            const int task = AddFile(converter, arguments, lists, folder, files[next], batchSources,
                taken, made, output, reason);
            if (task < 0) {
                err << reason << "\n";
                view.Ended(static_cast<int>(next), QT_TRANSLATE_NOOP("Catalogue", "失败"), reason);
                ++failed;
                std::lock_guard<std::mutex> guard(batch.Lock);
                if (batch.OnFileEnd) {
                    batch.OnFileEnd(next, TFileEnd::Refused, reason);
                }
            } else {
                view.SetOutput(static_cast<int>(next), output, converter.InputDuration(task));
                positions.push_back(static_cast<int>(next));
                std::lock_guard<std::mutex> guard(batch.Lock);
                if (batch.OnFileAdded) {
                    batch.OnFileAdded(next, output);
                }
            }
        }
        if (!positions.empty()) {
            RunChunk(converter, arguments, view, positions, sources, batch);
            converter.ClearTasks();
        }
        // A subfolder whose outputs all failed is not left empty; a later file's add makes it
        // again.
        RemoveMadeFolders(made);
    }
    return failed;
}

// Reports the batch's failures and its summary: the exit code.
int EndBatch(TBatchState &batch, int refused, TProgressView &view, std::ostream &err)
{
    std::lock_guard<std::mutex> guard(batch.Lock);
    for (const std::string &failure : batch.Failures) {
        err << "failed: " << failure << "\n";
    }
    const int failed = refused + static_cast<int>(batch.Failures.size());
    view.Summary(batch.Converted, failed, batch.Warned);
    return failed ? kExitFailed : kExitConverted;
}

int RunBatch(TConverter &converter, const TArguments &arguments, const TOptionListSet &lists,
    const std::string &folder, std::ostream &out, std::ostream &err)
{
    const std::vector<TSourceFile> sources = SourcesOf(arguments, err);
    TProgressView view(out, PathsOf(sources), arguments.Json);
    TBatchState batch;
    TSleepInhibitor inhibitor([&err](const std::string &line) { err << line << "\n"; });
    batch.Inhibitor = &inhibitor;
    TSignalWatcher watcher([&batch] { Interrupt(batch); });
    // A closed output (a pipe whose reader went away) stops the batch as an interrupt does.
    view.OnOutputClosed = [] { ::kill(::getpid(), SIGTERM); };
    const int refused
        = ConvertSources(converter, arguments, lists, folder, sources, batch, view, err);
    return EndBatch(batch, refused, view, err);
}

// One line about a watched file: JSON ({"watch":"found","source":…}) or text.
void WatchLine(std::ostream &out, bool json, const char *what, const std::string &file)
{
    if (json) {
        out << "{\"watch\":\"" << what << "\"," << JsonName("source", file) << "}\n";
    } else {
        out << what << ": " << file << "\n";
    }
    out << std::flush;
}

// What becomes of a watched source once converted: kept, moved into a folder, or trashed.
void AfterConverted(const std::string &after, const std::string &source, std::ostream &err)
{
    TAfterConvert action = TAfterConvert::Keep;
    std::string moveFolder;
    if (!ParseAfterConvert(after, action, moveFolder)) {
        return; // the arguments' check refused any other text
    }
    if (const std::string reason = ApplyAfterConvert(action, moveFolder, source); !reason.empty()) {
        err << reason << "\n";
    }
}

// Converts the ready files of one look at the watched folder and records what became of them.
void ConvertReady(TConverter &converter, const TArguments &arguments, const TOptionListSet &lists,
    const std::string &folder, const std::vector<TWatchedFile> &ready, TWatchLedger &ledger,
    TBatchState &batch, std::ostream &out, std::ostream &err)
{
    std::vector<TSourceFile> files;
    std::vector<std::string> sources;
    for (const TWatchedFile &file : ready) {
        files.push_back({file.Path, file.Subfolder});
        sources.push_back(file.Path);
        WatchLine(out, arguments.Json, "found", file.Path);
    }
    TProgressView view(out, sources, arguments.Json);
    view.OnOutputClosed = [] { ::kill(::getpid(), SIGTERM); };
    // Each file's outcome is kept as soon as it is known: a program killed in the middle of
    // the batch converts none of the finished files again.
    const auto onFileEnd = [&](std::size_t i, TFileEnd end, const std::string &reason) {
        switch (end) {
        case TFileEnd::Converted:
            ledger.Record(sources[i], ready[i].Stamp, TWatchOutcome::Converted);
            AfterConverted(arguments.After, sources[i], err);
            break;
        case TFileEnd::Refused:
            ledger.Record(sources[i], ready[i].Stamp,
                reason.rfind(CatalogueText(kUnreadableSourceText), 0) == 0 ? TWatchOutcome::Skipped
                                                                           : TWatchOutcome::Failed);
            break;
        case TFileEnd::Failed:
            ledger.Record(sources[i], ready[i].Stamp, TWatchOutcome::Failed);
            break;
        case TFileEnd::Stopped:
            break; // converted again at the next start
        }
    };
    // And its output's name before it runs: killed between the naming and that record, the
    // next start finds the output and converts the file no second time.
    const auto onFileAdded = [&](std::size_t i, const std::string &output) {
        ledger.RecordStarted(sources[i], ready[i].Stamp, output);
    };
    {
        std::lock_guard<std::mutex> guard(batch.Lock);
        batch.OnFileEnd = onFileEnd;
        batch.OnFileAdded = onFileAdded;
    }
    ConvertSources(converter, arguments, lists, folder, files, batch, view, err);
    std::lock_guard<std::mutex> guard(batch.Lock);
    batch.OnFileEnd = nullptr;
    batch.OnFileAdded = nullptr;
}

// --watch: converts the folder's files as they become ready, until interrupted (or, with
// --once, until what was ready is done).
int RunWatch(TConverter &converter, const TArguments &arguments, const TOptionListSet &lists,
    const std::string &folder, const std::string &ledgerPath, std::ostream &out, std::ostream &err)
{
    if (!fs::is_directory(arguments.Watch)) {
        throw TUsageError("--watch " + arguments.Watch + ": not a folder");
    }
    TWatchRules rules;
    rules.Folder = arguments.Watch;
    rules.Recursive = arguments.Recursive;
    rules.Settle = std::chrono::seconds(arguments.SettleSeconds);
    rules.Excluded = {folder};
    if (arguments.After.rfind("move:", 0) == 0) {
        rules.Excluded.push_back(arguments.After.substr(5));
    }
    TFolderWatcher watcher(rules);
    TWatchLedger ledger(ledgerPath);
    TBatchState batch;
    TSleepInhibitor inhibitor([&err](const std::string &line) { err << line << "\n"; });
    batch.Inhibitor = &inhibitor;
    TSignalWatcher signals([&batch] { Interrupt(batch); });
    std::set<std::string> reported; // waiting files already said
    while (!WasInterrupted(batch)) {
        std::vector<TWatchedFile> ready;
        for (TWatchedFile &file : watcher.TakeReady()) {
            bool resumed = false;
            if (const auto outcome = ledger.Find(file.Path, file.Stamp, &resumed)) {
                if (resumed) { // converted by a run that was killed before it said so
                    AfterConverted(arguments.After, file.Path, err);
                }
                if (*outcome != TWatchOutcome::Converted && reported.insert(file.Path).second) {
                    WatchLine(out, arguments.Json, "skipped", file.Path);
                }
            } else {
                ready.push_back(std::move(file));
            }
        }
        if (!ready.empty()) {
            ConvertReady(converter, arguments, lists, folder, ready, ledger, batch, out, err);
            continue;
        }
        const std::vector<std::string> waiting = watcher.Waiting();
        for (const std::string &file : waiting) {
            if (reported.insert(file).second) {
                WatchLine(out, arguments.Json, "waiting", file);
            }
        }
        if (arguments.Once) {
            break; // what is not ready waits for the next run
        }
        watcher.Wait(std::chrono::milliseconds(1000));
    }
    TProgressView summary(out, {}, arguments.Json);
    return EndBatch(batch, 0, summary, err);
}

} // namespace

int RunCli(const TArguments &arguments, const std::string &programFolder, std::ostream &out,
    std::ostream &err)
{
    // Messages, statuses and the catalogue's names in the user's language; the JSON lines
    // never change with it.
    SetTextLanguage(
        ChooseLanguage(SettingsFilePath(programFolder), std::nullopt, EnvironmentLocales()));
    try {
        if (arguments.Help) {
            out << UsageText();
            return kExitConverted;
        }
        if (arguments.Version) {
            out << "vidmarn-cli " << kProgramVersion << "\n";
            return kExitConverted;
        }
        if (arguments.ListFormats) {
            return ListFormats(out);
        }
        if (arguments.ListOptions) {
            return ListOptions(*arguments.ListOptions, out);
        }
        try {
            FFLogger().SetLogLevelText(arguments.LogLevel);
        } catch (const std::exception &) {
            throw TUsageError("--log-level \"" + arguments.LogLevel + "\" is not a level");
        }
        FFLogger().SetTriggerEventInMainThread(false);
        const TLogLevel shown = FFLogger().LogLevel();
        FFLogger().SetOnLog(
            [&err, shown](const void *, std::uint32_t, TLogLevel level, const std::string &line) {
                if (level > shown) {
                    return; // the engine's own verbose lines
                }
                static std::mutex printing;
                std::lock_guard<std::mutex> guard(printing);
                err << line << "\n";
            });

        TConverter converter;
        if (!converter.LibrariesLoaded()
            && !converter.LoadLibraries(LibraryFolderIn(programFolder))) {
            err << converter.LastError() << "\n";
            return kExitFailed;
        }
        if (!arguments.Info.empty()) {
            return Info(converter, arguments.Info, out, err);
        }
        if (!FindCatalogueEntry(arguments.Format)) {
            throw TUsageError("format " + std::to_string(arguments.Format)
                + " is not in the catalogue (see --list-formats)");
        }
        std::string folder = arguments.OutputFolder;
        if (folder.empty()) {
            folder = ReadOutputFolder(SettingsFilePath(programFolder));
        }
        std::error_code ignored;
        fs::create_directories(folder, ignored);

        if (!arguments.Watch.empty()) {
            const std::string ledger = WatchLedgerPath(SettingsFilePath(programFolder));
            return RunWatch(converter, arguments, ChosenLists(arguments), folder, ledger, out, err);
        }
        return RunBatch(converter, arguments, ChosenLists(arguments), folder, out, err);
    } catch (const TUsageError &e) {
        err << "vidmarn-cli: " << e.what() << "\n";
        return kExitUsage;
    }
}

} // namespace vm::cli
