// Watch folders without Qt, for the command line and the window: which files of a folder are
// ready to convert (their copy has ended), and a ledger of what became of each file, so an
// unchanged file is converted once across restarts and a changed one again.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vm {

// A file as it is on disk: what tells a changed file from the one seen before.
struct TFileStamp
{
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    bool operator==(const TFileStamp &) const = default;
};

enum class TWatchOutcome {
    Converted, // its output passed the check
    Failed, // the conversion failed: not tried again until the file changes
    Skipped, // not a media file: not probed again until it changes
    Started // its conversion began: settled by Find once the program starts again
};

// What became of the watched files, kept in a file beside the settings. Each change is a
// read–modify–write under an advisory lock on "<file>.lock", written beside and renamed, so
// two programs that share it lose no entry.
class TWatchLedger
{
public:
    explicit TWatchLedger(std::string path);

    // The outcome recorded for the file as it is now; none when it was never handled or it
    // changed since. A conversion that began and whose end was never recorded (the program
    // was killed) is settled here: converted when its output is there, written since it began
    // (an output is named only once it passed the check), which is recorded now and said
    // through `resumed` (the caller owes the file its after-conversion step); else none, to
    // be converted again. Never Started.
    std::optional<TWatchOutcome> Find(
        const std::string &file, const TFileStamp &stamp, bool *resumed = nullptr);
    // False when the ledger cannot be written.
    bool Record(const std::string &file, const TFileStamp &stamp, TWatchOutcome outcome);
    // Before a file's conversion begins: the output it is named, so that a program killed
    // between the output's naming and the record of its end converts it no second time.
    bool RecordStarted(const std::string &file, const TFileStamp &stamp, const std::string &output);

private:
    struct TEntry
    {
        TFileStamp Stamp;
        TWatchOutcome Outcome;
        std::string Output; // Started: the output's name
        std::int64_t StartedNs = 0; // Started: when (wall clock)
    };
    std::map<std::string, TEntry> Read() const;
    bool Write(const std::string &file, const TEntry &entry);

    std::string path_;
};

struct TWatchRules
{
    std::string Folder;
    bool Recursive = false;
    // A file is ready when its size and modification time have not changed for this long.
    std::chrono::seconds Settle {10};
    // Folders never looked into (the output folder, when it lies inside the watched one).
    std::vector<std::string> Excluded;
};

struct TWatchedFile
{
    std::string Path;
    TFileStamp Stamp;
    // The folder of Path relative to the watched folder; empty for a file lying in it.
    std::string Subfolder;
};

// True for a name a watch folder never converts: dot files, downloads and copies in progress
// ("*.part", "*.crdownload", "*.!qB", "*.tmp"), unpacking folders ("_UNPACK_*"), and files
// that are not of a supported media type. `relative` is the path below the watched folder.
bool IgnoredByWatch(const std::string &relative);

// Finds the files of a watched folder and tells when each is ready. inotify (close-write,
// moved-to, created folders) wakes it; a full scan at the start and every minute finds what
// inotify does not report (files added while the program was closed, network file systems).
class TFolderWatcher
{
public:
    explicit TFolderWatcher(TWatchRules rules);
    ~TFolderWatcher();
    TFolderWatcher(const TFolderWatcher &) = delete;
    TFolderWatcher &operator=(const TFolderWatcher &) = delete;

    // Waits at most `timeout` for a change in the folder, then looks at it again.
    void Wait(std::chrono::milliseconds timeout);
    // Takes inotify's news without waiting and looks at the folder again when there were any
    // (twice a second at most: news within half a second of the last look wait for the next
    // call). For a caller with its own event loop, which calls it every second or so.
    void Look();
    // Looks at every file now.
    void Scan();
    // The files unchanged for the settle time, in name order, taken out of the watch list (a
    // file that changes later is found again).
    std::vector<TWatchedFile> TakeReady();
    // Files seen that are not ready yet.
    std::vector<std::string> Waiting() const;

private:
    struct TSeen
    {
        TFileStamp Stamp;
        std::chrono::steady_clock::time_point Since; // unchanged since
        bool Taken = false; // handed out as it is now
    };
    void AddWatches(const std::string &folder);
    bool Excluded(const std::string &path) const;

    TWatchRules rules_;
    std::vector<std::string> excluded_; // canonical
    int inotify_ = -1;
    std::map<std::string, TSeen> seen_;
    std::chrono::steady_clock::time_point lastScan_;
};

// Moves a file to the user's trash as desktops do (the freedesktop layout: the file under
// Trash/files, its original place and date under Trash/info), so a file manager can restore
// it; false with errno when it cannot.
bool MoveToTrash(const std::string &file);

} // namespace vm
