/*
 * Creates hidden private files beside a target with O_EXCL and holds an flock on each one while
 * its TPrivateFile lives. A process-wide set of live names lets RemoveLivePrivateFiles unlink them
 * at once. RemoveStalePrivateFiles uses the same lock to tell the leftovers of killed runs, whose
 * files no process locks, from files still in use. The remaining helpers build names from the last
 * '/' and '.' of a path and rename without replacing a file.
 */
#include "SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

namespace vm {

namespace {

// The private files this process holds, for RemoveLivePrivateFiles.
struct TLiveFiles
{
    std::mutex Lock;
    std::set<std::string> Names; // guarded by Lock
};

TLiveFiles &LiveFiles()
{
    // Never deleted, so a TPrivateFile destroyed during static destruction still finds a valid
    // set.
    static TLiveFiles *files = new TLiveFiles; // lives until the process ends
    return *files;
}

std::string FolderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    // Examples: "a.mp4" gives ".", "/a.mp4" gives "/", and "x/y/a.mp4" gives "x/y".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string &folder, const std::string &file)
{
    // Avoids "//file" when the folder is the root.
    return folder == "/" ? "/" + file : folder + "/" + file;
}

// ".<name>." cut to leave room for the random part, the suffix and `room`.
std::string PrivatePrefix(const std::string &beside, std::size_t spare)
{
    // The 2 covers the leading and trailing dots; with ".part" and no room, spare is 11 and the
    // budget is 242. When spare leaves nothing, the budget falls to 1.
    const std::size_t budget = kMaxNameBytes > spare + 2 ? kMaxNameBytes - spare - 2 : 1;
    return "." + CutUtf8(FileOf(beside), budget) + ".";
}

constexpr std::size_t kRandomChars = 6;

std::string RandomChars()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each thread seeds its own generator, so no generator state is shared between threads.
    thread_local std::mt19937 generator {std::random_device {}()};
    // sizeof counts the terminating NUL, so the indices run from 0 to 61 over the 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string chars;
    for (std::size_t i = 0; i < kRandomChars; ++i) {
        chars += alphabet[pick(generator)];
    }
    return chars;
}

// True when no process holds the file: it was left by a run that was killed.
bool Abandoned(const std::string &path)
{
    // With O_NOFOLLOW, a symbolic link under a matching name makes open fail, so the link counts
    // as not abandoned and is kept.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // A living owner holds LOCK_EX on its own descriptor, so this non-blocking attempt fails;
    // success means no one holds the file. Closing the descriptor drops this probe's lock at once.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

TFileIdentity TFileIdentity::Of(const std::string &path)
{
    struct stat st
    {
    };
    TFileIdentity identity;
    // When stat fails, every field stays false or zero.
    if (::stat(path.c_str(), &st) != 0) {
        return identity;
    }
    identity.Known = true;
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    identity.Inode = static_cast<std::uint64_t>(st.st_ino);
    if (S_ISREG(st.st_mode)) {
        identity.Size = static_cast<std::int64_t>(st.st_size);
        // Example: 2 s and 5 ns give 2000000005.
        identity.ModifiedNs
            = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // A directory is Known but carries neither a size nor the Stream flag.
        identity.Stream = true;
    }
    return identity;
}

std::string CutUtf8(const std::string &name, std::size_t bytes)
{
    if (name.size() <= bytes) {
        return name;
    }
    // name[bytes] is the first byte dropped; if it is a continuation byte, the character straddles
    // the cut and is dropped whole. Example: "aé" (61 C3 A9) cut to 2 bytes: name[2] is A9, so end
    // becomes 1 and the result is "a".
    std::size_t end = bytes;
    // Back over continuation bytes (10xxxxxx) to the start of the character that is cut.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

TPrivateFile::TPrivateFile(const std::string &beside, const std::string &suffix, std::size_t room)
{
    // `room` is reserved so that derived names "<private>-…" still fit within kMaxNameBytes.
    const std::string prefix
        = Join(FolderOf(beside), PrivatePrefix(beside, kRandomChars + suffix.size() + room));
    // O_EXCL makes creation fail rather than open an existing file. EEXIST means another random
    // name is tried, up to 100 times; any other error is thrown at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + RandomChars() + suffix;
        // 0666: the final file gets the user's usual permissions (the umask applies).
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            name_ = candidate;
            break;
        }
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), candidate);
        }
    }
    // Reached only when all 100 names already existed.
    if (fd_ < 0) {
        throw std::system_error(EEXIST, std::generic_category(), prefix);
    }
    ::flock(fd_, LOCK_EX);
    // Listed so that RemoveLivePrivateFiles can unlink it if the program must end at once.
    std::lock_guard<std::mutex> guard(LiveFiles().Lock);
    LiveFiles().Names.insert(name_);
}

TPrivateFile::~TPrivateFile()
{
    {
        // Unlisted under the lock before the unlink, so RemoveLivePrivateFiles does not see a name
        // that is being removed.
        std::lock_guard<std::mutex> guard(LiveFiles().Lock);
        LiveFiles().Names.erase(name_);
    }
    // After Keep() the name no longer refers to this file, so nothing is unlinked. Closing the
    // descriptor releases the flock.
    if (!keep_) {
        ::unlink(name_.c_str());
    }
    ::close(fd_);
}

void TPrivateFile::Keep()
{
    keep_ = true;
}

void RemoveStalePrivateFiles(const std::string &beside, const std::string &suffix)
{
    const std::string folder = FolderOf(beside);
    const std::string file = FileOf(beside);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    std::set<std::string> stale;
    std::set<std::string> entries;
    // Only hidden names longer than "." are collected; the snapshot is taken before anything is
    // unlinked.
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 1 && name[0] == '.') {
            entries.insert(name);
        }
    }
    ::closedir(dir);
    for (const std::string &name : entries) {
        // Every prefix length the name may have been cut to ends in ".<random><suffix>".
        const std::size_t tail = 1 + kRandomChars + suffix.size();
        if (name.size() <= tail + 1
            || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0
            || name[name.size() - tail] != '.') {
            continue;
        }
        const std::string cut = name.substr(1, name.size() - tail - 1);
        // The cut must equal `file` or a UTF-8-safe cut of it, so names made by PrivatePrefix with
        // any budget match.
        if (cut.empty() || file.compare(0, cut.size(), cut) != 0
            || (cut.size() < file.size() && CutUtf8(file, cut.size()) != cut)) {
            continue;
        }
        if (Abandoned(Join(folder, name))) {
            stale.insert(name);
        }
    }
    for (const std::string &name : stale) {
        ::unlink(Join(folder, name).c_str());
        for (const std::string &other : entries) {
            // Comparing the name with "-" appended removes only the files derived from this stale
            // file.
            if (other.size() > name.size() && other.compare(0, name.size() + 1, name + "-") == 0) {
                ::unlink(Join(folder, other).c_str());
            }
        }
    }
}

void RemoveLivePrivateFiles()
{
    // The lock is held while unlinking, so no TPrivateFile is listed or unlisted meanwhile.
    std::lock_guard<std::mutex> guard(LiveFiles().Lock);
    for (const std::string &name : LiveFiles().Names) {
        ::unlink(name.c_str());
    }
}

bool RenameNoReplace(const std::string &from, const std::string &to)
{
#ifdef SYS_renameat2
    constexpr unsigned kNoReplace = 1; // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) {
        return true;
    }
    // EINVAL means the file system rejects the flag and ENOSYS means the kernel lacks the call;
    // both fall back to the link below. Other errors, EEXIST among them, return false.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // A file system without it: a hard link fails on an existing name, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

std::string ExtensionOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension; ".hidden"
    // yields ".hidden" as a whole.
    return dot == std::string::npos || (slash != std::string::npos && dot < slash)
        ? ""
        : path.substr(dot);
}

std::string StoppedOutputName(const std::string &output)
{
    constexpr char kStopped[] = ".stopped";
    const std::string extension = ExtensionOf(output);
    const std::string file = FileOf(output);
    const std::string stem = file.substr(0, file.size() - extension.size());
    // Example: "clip.mp4" becomes "clip.stopped.mp4"; room (8 plus the extension) is reserved
    // before the stem is cut.
    const std::size_t room = sizeof kStopped - 1 + extension.size();
    return Join(FolderOf(output),
        CutUtf8(stem, kMaxNameBytes > room ? kMaxNameBytes - room : 1) + kStopped + extension);
}

std::string FirstFreeName(
    const std::string &name, const std::function<bool(const std::string &)> &free)
{
    if (free(name)) {
        return name;
    }
    const std::string extension = ExtensionOf(name);
    const std::string stem = name.substr(0, name.size() - extension.size());
    // The loop stops only when `free` accepts a name. Example: "a.mp4" is tried as "a(New_1).mp4",
    // then "a(New_2).mp4", and so on.
    for (int n = 1;; ++n) {
        const std::string candidate = stem + "(New_" + std::to_string(n) + ")" + extension;
        if (free(candidate)) {
            return candidate;
        }
    }
}

} // namespace vm
