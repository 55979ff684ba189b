/*
 * Keeps the program's INI settings file and writes state files so that a reader never sees half a
 * file. Each read opens the file afresh through ReadLines and scans it line by line for a section
 * header and then a key. Each change takes a TStateFileLock, reads the whole file again, edits the
 * lines and hands the new text to WriteFileAtomically. WriteFileAtomically writes a temporary
 * file, syncs it, and renames it over the target. The folder helpers on top fall back to defaults,
 * create them and store them back when no usable value is stored.
 */
#include "catalogue/SettingsFile.h"

#include "SafeFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vm {

namespace {

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    // An unset or empty HOME both fall back to "/tmp".
    return home && *home ? home : "/tmp";
}

// The file's lines without line ends and without a leading byte-order mark; false when the
// file cannot be opened for reading.
bool ReadLines(const std::string &path, std::vector<std::string> &lines)
{
    // A missing file fails here, so IniLookup can tell a missing file apart from a missing
    // section.
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Every carriage return at the end goes: a line reads the same after a write stored it
        // without them.
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The mark is dropped only from the first line read, so "[Section]" right after it still
        // parses as a header.
        if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);
        }
        lines.push_back(line);
    }
    // Reaching the end sets only fail and eof, so a complete read returns true; only a stream
    // error returns false.
    return !in.bad();
}

// The success flag is dropped, so a missing file reads as no lines and a writer starts from an
// empty file.
std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    ReadLines(path, lines);
    return lines;
}

std::string Trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // For example, "  a b \t" gives first 2 and last 4, so substr(2, 3) yields "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameName(const std::string &a, const std::string &b)
{
    // Equal lengths come first, so comparing that many bytes without regard to case settles
    // equality; "output" matches "Output", but "Out" does not match "Output".
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A section header "[name]" (blanks around it and the name allowed).
bool IsSectionLine(const std::string &line)
{
    const std::string t = Trimmed(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

bool IsSection(const std::string &line, const std::string &section)
{
    const std::string t = Trimmed(line);
    // The name is trimmed again inside the brackets, so "[ Output ]" matches "output".
    return IsSectionLine(line) && SameName(Trimmed(t.substr(1, t.size() - 2)), section);
}

// "key = value": the value (trimmed) when the line sets that key.
bool KeyValue(const std::string &line, const std::string &key, std::string *value)
{
    const auto equals = line.find('=');
    // Only the first '=' splits the line, so a value may itself contain '='; a line without one
    // never sets a key.
    if (equals == std::string::npos || !SameName(Trimmed(line.substr(0, equals)), key)) {
        return false;
    }
    if (value) {
        *value = Trimmed(line.substr(equals + 1));
    }
    return true;
}

} // namespace

std::string ExecutableFolder()
{
    char self[4096] = {};
    // readlink writes no terminator, so the string is built from the returned byte count.
    const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return size > 0
        ? fs::path(std::string(self, static_cast<std::size_t>(size))).parent_path().string()
        : ".";
}

std::string LibraryFolderIn(const std::string &programFolder)
{
    return programFolder + "/LibAV";
}

std::string SettingsFilePath(const std::string &programFolder)
{
    // An installed program (bin/ beside share/vidmarn) keeps its settings in the user's
    // configuration folder, also when run by root; a build tree keeps them beside itself.
    const bool installed = ::access((programFolder + "/../share/vidmarn").c_str(), F_OK) == 0
        && ::access((programFolder + "/skins").c_str(), F_OK) != 0;
    // A build tree whose folder cannot be written also falls through to the configuration folder.
    if (!installed && ::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder + "/system.ini";
    }
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && *config ? config : HomeFolder() + "/.config";
    return base + "/Vidmarn/system.ini";
}

namespace {

// The file a state file's name stands for: a link's target, so a write keeps the link.
bool StateTarget(const std::string &path, fs::path &target)
{
    std::error_code error;
    target = path;
    // A missing path is not a link, so it is used as given and a first write creates it.
    if (fs::is_symlink(path, error)) {
        target = fs::weakly_canonical(path, error);
        return !error;
    }
    return true;
}

} // namespace

TIniLookup IniLookup(
    const std::string &path, const std::string &section, const std::string &key, std::string &value)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
        return TIniLookup::Unreadable;
    }
    bool inSection = false;
    bool sectionFound = false;
    // The scan goes on after the first matching block, so a section that appears twice is searched
    // in each of its blocks.
    for (const std::string &line : lines) {
        if (IsSectionLine(line)) {
            inSection = IsSection(line, section);
            sectionFound = sectionFound || inSection;
        } else if (inSection && KeyValue(line, key, &value)) {
            return TIniLookup::Found;
        }
    }
    // NoKey means some block of the section was seen and none of them set the key.
    return sectionFound ? TIniLookup::NoKey : TIniLookup::NoSection;
}

std::string IniRead(const std::string &path, const std::string &section, const std::string &key)
{
    std::string value;
    // A stored value that is itself "Error" cannot be told apart from a missing one.
    return IniLookup(path, section, key, value) == TIniLookup::Found ? value : "Error";
}

bool IniWrite(const std::string &path, const std::string &section, const std::string &key,
    const std::string &value)
{
    // Another program may change other keys meanwhile: read, change and write as one step.
    const TStateFileLock lock(path);
    std::vector<std::string> lines = ReadLines(path);
    bool inSection = false;
    bool written = false;
    std::size_t sectionEnd = lines.size();
    bool sectionFound = false;
    // The scan stops at the header that follows the first matching block, so only that block is
    // edited; when a key appears twice there, only its first line is replaced.
    for (std::size_t i = 0; i < lines.size() && !written; ++i) {
        if (IsSectionLine(lines[i])) {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = IsSection(lines[i], section);
            sectionFound = sectionFound || inSection;
        } else if (inSection && KeyValue(lines[i], key, nullptr)) {
            // The line is rebuilt with the caller's spelling of the key and without blanks around
            // '='.
            lines[i] = key + "=" + value;
            written = true;
        }
    }
    if (!written) {
        if (sectionFound) {
            // sectionEnd is the next header, or the end of the file, so the new key goes last in
            // the section. Blank lines at the section's end stay before it.
            lines.insert(
                lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), key + "=" + value);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(key + "=" + value);
        }
    }
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    // Every line gets "\n", so carriage returns or a missing final line end in the old file are
    // normalised.
    return WriteFileAtomically(path, text);
}

TIniKeys IniReadSection(const std::string &path, const std::string &section)
{
    TIniKeys keys;
    bool inSection = false;
    // Unlike IniLookup, every block of the section contributes, and repeated keys are all kept in
    // order.
    for (const std::string &line : ReadLines(path)) {
        if (IsSectionLine(line)) {
            inSection = IsSection(line, section);
        } else if (const auto equals = line.find('='); inSection && equals != std::string::npos) {
            keys.emplace_back(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
        }
    }
    return keys;
}

bool IniWriteSection(const std::string &path, const std::string &section, const TIniKeys &keys)
{
    const TStateFileLock lock(path);
    std::string text;
    bool inSection = false;
    for (const std::string &line : ReadLines(path)) {
        if (IsSectionLine(line)) {
            // The header line itself falls inside the skipped range, so each block of the section
            // is dropped whole, headers included.
            inSection = IsSection(line, section);
        }
        if (!inSection) {
            text += line + "\n";
        }
    }
    if (!keys.empty()) {
        // The section is written again at the end of the file, whatever its old position was.
        text += "[" + section + "]\n";
        for (const auto &[key, value] : keys) {
            text += key + "=" + value + "\n";
        }
    }
    return WriteFileAtomically(path, text);
}

TStateFileLock::TStateFileLock(const std::string &path)
{
    std::error_code ignored;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        // The folder must exist before the lock file beside the state file can be created.
        fs::create_directories(folder, ignored);
    }
    // The mode 0666 is further narrowed by the process umask.
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        return;
    }
    // A signal during the wait retries; any other failure leaves the object unlocked, and Held
    // then returns false.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    // No writer of this file runs now: a temporary file nobody holds is the leftover of one
    // that was killed before its rename.
    fs::path target;
    // Stale files are looked for beside the link's target, because that is where
    // WriteFileAtomically puts its temporary files.
    if (StateTarget(path, target)) {
        RemoveStalePrivateFiles(target.string(), kStateFileSuffix);
    }
}

TStateFileLock::~TStateFileLock()
{
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
    }
}

bool WriteFileAtomically(const std::string &path, const std::string &text)
{
    fs::path target;
    if (!StateTarget(path, target)) {
        return false;
    }
    std::error_code error;
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, error);
    }
    std::unique_ptr<TPrivateFile> temporary;
    try {
        // A failure to create the temporary file arrives as an exception and becomes a false
        // return.
        temporary = std::make_unique<TPrivateFile>(target.string(), kStateFileSuffix);
    } catch (const std::system_error &) {
        return false;
    }
    // O_NOFOLLOW makes the open fail when a link stands under the temporary name, rather than
    // writing through it.
    const int fd = ::open(temporary->Name().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        // An interrupted write retries. A zero or failed write stops the loop, and the length
        // check below then reports the failure.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the name does.
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The old file is replaced only after the full text has been written and synced and the
    // descriptor has closed without error.
    if (!complete || !closed || std::rename(temporary->Name().c_str(), target.c_str()) != 0) {
        return false; // the temporary file goes with its owner
    }
    // Keep is reached only after a successful rename; every earlier return leaves the temporary
    // file to its owner.
    temporary->Keep();
    const int dir
        = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the rename itself
        ::close(dir);
    }
    return true;
}

std::string DefaultOutputFolder()
{
    return HomeFolder() + "/Video_Directory";
}

namespace {

// A folder setting: a stored value other than empty and "Error" is used (and created with its
// parents); otherwise the default folder is created, stored and used.
std::string ReadFolderKey(const std::string &settingsPath, const char *section, const char *key,
    const std::string &defaultFolder)
{
    std::error_code ignored;
    const std::string value = IniRead(settingsPath, section, key);
    // A stored folder is created but not written back. For example, a missing file reads "Error",
    // so the default is created and then stored by IniWrite.
    if (!value.empty() && value != "Error") {
        fs::create_directories(value, ignored);
        return value;
    }
    fs::create_directories(defaultFolder, ignored);
    IniWrite(settingsPath, section, key, defaultFolder);
    return defaultFolder;
}

// Stores a folder setting when the folder exists.
void WriteFolderKey(const std::string &settingsPath, const char *section, const char *key,
    const std::string &folder)
{
    std::error_code ignored;
    // A folder that does not exist, or cannot be checked, is silently not stored.
    if (fs::is_directory(folder, ignored)) {
        IniWrite(settingsPath, section, key, folder);
    }
}

} // namespace

std::string ReadOutputFolder(const std::string &settingsPath)
{
    return ReadFolderKey(settingsPath, "OutPath", "OutPath", DefaultOutputFolder());
}

void WriteOutputFolder(const std::string &settingsPath, const std::string &folder)
{
    WriteFolderKey(settingsPath, "OutPath", "OutPath", folder);
}

bool ReadKeepFolderTree(const std::string &settingsPath)
{
    // Only exactly "0" turns the option off. A missing file or key ("Error") and any other text,
    // such as "false", read as on.
    return IniRead(settingsPath, "Output", "KeepFolderTree") != "0";
}

void WriteKeepFolderTree(const std::string &settingsPath, bool keep)
{
    IniWrite(settingsPath, "Output", "KeepFolderTree", keep ? "1" : "0");
}

std::string DefaultSnapshotFolder()
{
    return DefaultOutputFolder() + "/快照";
}

std::string ResolveSnapshotFolder(const std::string &settingsPath)
{
    return ReadFolderKey(settingsPath, "SnapShot", "Dir", DefaultSnapshotFolder());
}

void WriteSnapshotFolder(const std::string &settingsPath, const std::string &folder)
{
    WriteFolderKey(settingsPath, "SnapShot", "Dir", folder);
}

std::string ReadSnapshotType(const std::string &settingsPath)
{
    const std::string value = IniRead(settingsPath, "SnapShot", "Picture");
    for (const char *type : {"BMP", "JPG", "GIF", "PNG"}) {
        // The comparison is exact, so "png" is not accepted; it falls through and is replaced by
        // "BMP".
        if (value == type) {
            return value;
        }
    }
    // A missing file or value, "Error" and any other text: "BMP", stored.
    IniWrite(settingsPath, "SnapShot", "Picture", "BMP");
    return "BMP";
}

void WriteSnapshotType(const std::string &settingsPath, const std::string &type)
{
    IniWrite(settingsPath, "SnapShot", "Picture", type);
}

} // namespace vm
