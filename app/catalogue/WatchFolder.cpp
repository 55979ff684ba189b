/*
 * Watches one folder for media files that have stopped changing and records what became of each.
 * TFolderWatcher keeps a map of files with their size and modification stamp. It refreshes the map
 * by scanning after inotify events (Wait, Look), or every minute when TakeReady is called.
 * TakeReady hands each file out once it has been quiet for the settle time, and again only if its
 * stamp changes. TWatchLedger keeps a text file of outcomes per path under an advisory lock, so
 * the conversion of an unchanged file is not repeated. MoveToTrash puts a file in the user's
 * freedesktop-style Trash folder.
 */
#include "catalogue/WatchFolder.h"

#include "catalogue/SettingsFile.h"
#include "catalogue/SourceFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace vm {

namespace {

// When the last scan is at least this old, TakeReady scans again. This catches changes that no
// event reported, or that happened while inotify was unavailable.
constexpr auto kRescanEvery = std::chrono::seconds(60);
// The shortest gap allowed between scans set off by events.
constexpr auto kLookGap = std::chrono::milliseconds(500);

const char *OutcomeWord(TWatchOutcome outcome)
{
    switch (outcome) {
    case TWatchOutcome::Converted:
        return "converted";
    case TWatchOutcome::Failed:
        return "failed";
    case TWatchOutcome::Started:
        return "started";
    default:
        return "skipped";
    }
}

// Inverse of OutcomeWord. An unknown word gives nullopt, and Read then skips that line.
std::optional<TWatchOutcome> OutcomeOf(const std::string &word)
{
    for (const TWatchOutcome outcome : {TWatchOutcome::Converted, TWatchOutcome::Failed,
             TWatchOutcome::Skipped, TWatchOutcome::Started}) {
        if (word == OutcomeWord(outcome)) {
            return outcome;
        }
    }
    return std::nullopt;
}

// Holds an advisory lock on a file beside the ledger for one read–modify–write.
class TLedgerLock
{
public:
    // The lock lives on "<ledger>.lock" and is released when the descriptor is closed in the
    // destructor. Copying is deleted so that descriptor is closed only once.
    explicit TLedgerLock(const std::string &path)
        : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~TLedgerLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TLedgerLock(const TLedgerLock &) = delete;
    TLedgerLock &operator=(const TLedgerLock &) = delete;

private:
    int fd_;
};

// Returns nullopt for a missing or non-regular file. Example: a modification time of 5 s and 250
// ns gives 5000000250.
std::optional<TFileStamp> StampOf(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return TFileStamp {static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Resolves symlinks in the part of the path that exists, so rules_.Folder and the excluded folders
// are spelled the way Scan's walk spells paths below them. On error it falls back to a lexical
// cleanup.
std::string Canonical(const std::string &path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

// A prefix match counts only at a '/' boundary: "/a/b" is below "/a", but "/ab" is not.
bool Below(const std::string &path, const std::string &folder)
{
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
            && path[folder.size()] == '/');
}

// Percent-encodes each byte except letters, digits and "/-_.~", in upper-case hex; a space becomes
// "%20". The result is the trashinfo Path= value.
std::string UrlPath(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// The byte values of a name that may hold any byte but a newline, as "%XX" where need be, so
// the name has no tab; and back.
std::string Escaped(const std::string &name)
{
    std::string text;
    for (const char c : name) {
        // Only '%' and tab are encoded, so a ledger field read up to a tab ends in the right
        // place. Example: "a\tb%" becomes "a%09b%25", and Unescaped reverses it.
        if (c == '%' || c == '\t') {
            text += c == '%' ? "%25" : "%09";
        } else {
            text += c;
        }
    }
    return text;
}

std::string Unescaped(const std::string &text)
{
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only a '%' followed by two hex digits; any other '%' is kept as it is.
        if (text[i] == '%' && i + 2 < text.size()
            && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            name += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            name += text[i];
        }
    }
    return name;
}

// Wall-clock nanoseconds, on the same scale as the ModifiedNs values from StampOf.
std::int64_t WallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Hidden folders and files, and the folders unpackers fill.
bool IgnoredFolderName(const std::string &name)
{
    // An empty name is never ignored. ".cache" and "_UNPACK_x" are.
    return !name.empty() && (name[0] == '.' || name.rfind("_UNPACK_", 0) == 0);
}

} // namespace

// ---- the ledger -----------------------------------------------------------------------------

TWatchLedger::TWatchLedger(std::string path) : path_(std::move(path)) { }

// One line per file: "<outcome>\t<size>\t<modified ns>\t<path>"; a conversion that began
// has "started\t<size>\t<modified ns>\t<began ns>\t<output, escaped>\t<path>".
std::map<std::string, TWatchLedger::TEntry> TWatchLedger::Read() const
{
    // A missing ledger gives an empty map. Entries are keyed by path, so a later line for the same
    // path replaces an earlier one. The header line starts with "#", so reading Size fails and the
    // line is skipped. The path is read with getline to the end of the line, so spaces in it
    // survive.
    std::map<std::string, TEntry> entries;
    std::ifstream file(path_);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string word, output, name;
        TEntry entry;
        if (!(fields >> word >> entry.Stamp.Size >> entry.Stamp.ModifiedNs)) {
            continue; // the header, or a damaged line
        }
        const auto outcome = OutcomeOf(word);
        // Exactly one tab has to follow the modification time.
        if (!outcome || fields.get() != '\t') {
            continue;
        }
        if (outcome == TWatchOutcome::Started
            && !(fields >> entry.StartedNs && fields.get() == '\t'
                && std::getline(fields, output, '\t'))) {
            continue;
        }
        if (!std::getline(fields, name)) {
            continue;
        }
        entry.Outcome = *outcome;
        entry.Output = Unescaped(output);
        entries[name] = entry;
    }
    return entries;
}

std::optional<TWatchOutcome> TWatchLedger::Find(
    const std::string &file, const TFileStamp &stamp, bool *resumed)
{
    // The ledger is read again from disk on every call, so outcomes written by another process are
    // seen.
    const auto entries = Read();
    const auto found = entries.find(file);
    if (found == entries.end() || !(found->second.Stamp == stamp)) {
        return std::nullopt;
    }
    const TEntry &entry = found->second;
    if (entry.Outcome != TWatchOutcome::Started) {
        return entry.Outcome;
    }
    // The conversion counts as finished when its output exists with a modification time no earlier
    // than StartedNs. Find then rewrites the entry as Converted and sets *resumed.
    const auto output = StampOf(entry.Output);
    if (!output || output->ModifiedNs < entry.StartedNs) {
        return std::nullopt; // ended before its output was named: converted again
    }
    Record(file, stamp, TWatchOutcome::Converted);
    if (resumed) {
        *resumed = true;
    }
    return TWatchOutcome::Converted;
}

// Output and StartedNs keep their defaults, so a finished entry is written as a plain four-field
// line.
bool TWatchLedger::Record(const std::string &file, const TFileStamp &stamp, TWatchOutcome outcome)
{
    TEntry entry;
    entry.Stamp = stamp;
    entry.Outcome = outcome;
    return Write(file, entry);
}

bool TWatchLedger::RecordStarted(
    const std::string &file, const TFileStamp &stamp, const std::string &output)
{
    // A second early: file systems that keep coarse times stamp the output no earlier.
    return Write(file, TEntry {stamp, TWatchOutcome::Started, output, WallNs() - 1000000000});
}

// The lock spans read, change and write, so two processes recording at once do not drop each
// other's entries. The whole file is rewritten in path order, the order of std::map.
bool TWatchLedger::Write(const std::string &file, const TEntry &changed)
{
    const TLedgerLock lock(path_);
    auto entries = Read();
    entries[file] = changed;
    std::string text = "# Vidmarn watch folders: outcome, size, modification time (ns), file\n";
    for (const auto &[name, entry] : entries) {
        text += std::string(OutcomeWord(entry.Outcome)) + "\t" + std::to_string(entry.Stamp.Size)
            + "\t" + std::to_string(entry.Stamp.ModifiedNs) + "\t";
        if (entry.Outcome == TWatchOutcome::Started) {
            text += std::to_string(entry.StartedNs) + "\t" + Escaped(entry.Output) + "\t";
        }
        text += name + "\n";
    }
    return WriteFileAtomically(path_, text);
}

// ---- finding ready files ----------------------------------------------------------------------

bool IgnoredByWatch(const std::string &relative)
{
    // A path is ignored when any part of it is hidden or an unpacker's folder, or when it ends in
    // a partial-download suffix (matched case-sensitively). A newline also excludes it, because it
    // could not be kept on one ledger line, and so does an unsupported extension. Example:
    // "a/.tmp/x.mkv" and "x.mkv.part" are both ignored.
    std::istringstream parts(relative);
    for (std::string part; std::getline(parts, part, '/');) {
        if (IgnoredFolderName(part)) {
            return true;
        }
    }
    for (const char *suffix : {".part", ".crdownload", ".!qB", ".tmp"}) {
        const std::size_t length = std::char_traits<char>::length(suffix);
        if (relative.size() >= length
            && relative.compare(relative.size() - length, length, suffix) == 0) {
            return true;
        }
    }
    return relative.find('\n') != std::string::npos || !IsSupportedSource(relative);
}

TFolderWatcher::TFolderWatcher(TWatchRules rules)
    : rules_(std::move(rules)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    rules_.Folder = Canonical(rules_.Folder);
    for (const std::string &folder : rules_.Excluded) {
        excluded_.push_back(Canonical(folder));
    }
    // Only the root is watched here. In recursive mode, Scan adds watches for subfolders; its
    // first run also sets lastScan_ and fills seen_.
    AddWatches(rules_.Folder);
    Scan();
}

TFolderWatcher::~TFolderWatcher()
{
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

void TFolderWatcher::AddWatches(const std::string &folder)
{
    // Excluded folders get no watch. inotify_add_watch on a path already watched updates that
    // watch, so repeated scans do not pile up watches.
    if (inotify_ < 0 || Excluded(folder)) {
        return;
    }
    ::inotify_add_watch(inotify_, folder.c_str(),
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY | IN_ONLYDIR);
}

bool TFolderWatcher::Excluded(const std::string &path) const
{
    return std::any_of(excluded_.begin(), excluded_.end(),
        [&path](const std::string &folder) { return Below(path, folder); });
}

// Blocks for up to timeout. When an event arrives it holds off until kLookGap has passed since the
// last scan, discards all queued events and scans, since the scan itself decides what changed.
void TFolderWatcher::Wait(std::chrono::milliseconds timeout)
{
    if (inotify_ < 0) {
        std::this_thread::sleep_for(timeout); // the minute's rescan finds what changed
        return;
    }
    pollfd waiting {inotify_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) {
        return; // nothing changed: the settle times are counted from what was seen
    }
    // A file being copied reports every write: the folder is looked at twice a second at
    // most, its events taken after that pause.
    const auto since = std::chrono::steady_clock::now() - lastScan_;
    if (since < kLookGap) {
        std::this_thread::sleep_for(kLookGap - since);
    }
    char events[16384];
    // The descriptor is non-blocking, so read returns −1 once the queue is empty, which ends the
    // loop.
    while (::read(inotify_, events, sizeof events) > 0) { }
    Scan(); // what inotify said, and new subfolders
}

// A non-blocking version of Wait for callers that are busy converting. It does nothing within
// kLookGap of the last scan.
void TFolderWatcher::Look()
{
    if (inotify_ < 0 || std::chrono::steady_clock::now() - lastScan_ < kLookGap) {
        return; // the minute's rescan (TakeReady) finds what changed
    }
    pollfd waiting {inotify_, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) {
        return;
    }
    char events[16384];
    while (::read(inotify_, events, sizeof events) > 0) { }
    Scan();
}

// Rebuilds seen_ from disk. A file with an unchanged stamp keeps its entry, including Since and
// Taken, so a taken file is not offered again. A new or changed file starts over with Since = now
// and Taken false. Files that are gone drop out.
void TFolderWatcher::Scan()
{
    const auto now = std::chrono::steady_clock::now();
    lastScan_ = now;
    std::map<std::string, TSeen> found;
    std::error_code error;
    const auto visit = [&](const fs::directory_entry &entry) {
        const std::string path = entry.path().string();
        // Relies on each path the walk yields starting with rules_.Folder followed by '/'.
        const std::string relative = path.substr(rules_.Folder.size() + 1);
        if (IgnoredByWatch(relative) || Excluded(path)) {
            return;
        }
        const auto stamp = StampOf(path);
        if (!stamp) {
            return;
        }
        const auto earlier = seen_.find(path);
        found[path] = earlier != seen_.end() && earlier->second.Stamp == *stamp
            ? earlier->second
            : TSeen {*stamp, now, false};
    };
    const auto options = fs::directory_options::skip_permission_denied;
    if (rules_.Recursive) {
        for (fs::recursive_directory_iterator it(rules_.Folder, options, error), end;
             !error && it != end; it.increment(error)) {
            const std::string path = it->path().string();
            if (it->is_directory(error)) {
                if (Excluded(path) || IgnoredFolderName(it->path().filename().string())) {
                    // Excluded, hidden and unpacker folders are not entered at all. Every other
                    // folder is given a watch, so events from subfolders created later also
                    // arrive.
                    it.disable_recursion_pending();
                } else {
                    AddWatches(path);
                }
            } else {
                visit(*it);
            }
        }
    } else {
        // Without recursion only the top level is listed, and no subfolder is watched.
        for (const auto &entry : fs::directory_iterator(rules_.Folder, options, error)) {
            if (!entry.is_directory(error)) {
                visit(entry);
            }
        }
    }
    seen_ = std::move(found);
}

// Each file is checked against disk again, because the map may be old. Example with a 30 s settle
// time: a file first seen at t = 0 and left unchanged is ready at t ≥ 30 s, while one last written
// two hours before the program started is ready on the first call. Taken marks a file as handed
// out.
std::vector<TWatchedFile> TFolderWatcher::TakeReady()
{
    if (std::chrono::steady_clock::now() - lastScan_ >= kRescanEvery) {
        Scan();
    }
    const auto now = std::chrono::steady_clock::now();
    const auto wallNow = std::chrono::system_clock::now().time_since_epoch();
    const auto settle = std::chrono::duration_cast<std::chrono::nanoseconds>(rules_.Settle);
    std::vector<TWatchedFile> ready;
    for (auto &[path, seen] : seen_) {
        if (seen.Taken) {
            continue;
        }
        // What the last look saw may be old (a caller that converted meanwhile looked at
        // nothing): a file that changed since starts its settle time again now.
        const auto stamp = StampOf(path);
        if (!stamp || !(*stamp == seen.Stamp)) {
            if (stamp) {
                seen = TSeen {*stamp, now, false};
            }
            continue;
        }
        // Unchanged for the settle time: seen so that long, or last written that long ago (a
        // file that was there before the program started).
        const bool quiet = now - seen.Since >= rules_.Settle
            || wallNow - std::chrono::nanoseconds(seen.Stamp.ModifiedNs) >= settle;
        if (!seen.Taken && quiet) {
            seen.Taken = true;
            ready.push_back(TWatchedFile {path, seen.Stamp, SubfolderBelow(rules_.Folder, path)});
        }
    }
    return ready;
}

// The paths seen but not yet handed out, in path order.
std::vector<std::string> TFolderWatcher::Waiting() const
{
    std::vector<std::string> waiting;
    for (const auto &[path, seen] : seen_) {
        if (!seen.Taken) {
            waiting.push_back(path);
        }
    }
    return waiting;
}

// ---- the trash ------------------------------------------------------------------------------

bool MoveToTrash(const std::string &file)
{
    // The trash is $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash when that variable is unset
    // or empty. Errors from create_directories are ignored here; a failure shows up when the info
    // file cannot be opened.
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    const std::string trash
        = (data && *data ? std::string(data) : std::string(home ? home : "") + "/.local/share")
        + "/Trash";
    std::error_code error;
    fs::create_directories(trash + "/files", error);
    fs::create_directories(trash + "/info", error);
    const std::string name = fs::path(file).filename().string();
    const std::string absolute = Canonical(file);
    // Names are tried in the order "x.mkv", "x.mkv.2", "x.mkv.3" and so on. A name already taken
    // moves on to the next, and any other open error gives false.
    for (int n = 1; n < 10000; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        // The info file claims the name; it is created new, so two programs never share it.
        const std::string info = trash + "/info/" + entry + ".trashinfo";
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        ::localtime_r(&now, &local);
        // DeletionDate is local time without a zone.
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string text
            = "[Trash Info]\nPath=" + UrlPath(absolute) + "\nDeletionDate=" + date + "\n";
        const bool written
            = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        // If the write or the rename fails (for example EXDEV across file systems), the claimed
        // info file is removed. errno is then restored, so the caller sees why the move failed.
        if (!written || std::rename(file.c_str(), (trash + "/files/" + entry).c_str()) != 0) {
            const int reason = errno;
            ::unlink(info.c_str());
            errno = reason;
            return false;
        }
        return true;
    }
    // Reached only when names up to ".9999" are all taken.
    errno = EEXIST;
    return false;
}

} // namespace vm
