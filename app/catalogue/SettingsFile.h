// "system.ini": the program's few persistent settings, in INI form. Every read names "Error"
// as its default; the file is opened for each single read or write, and each write changes
// one key under the settings' lock (TStateFileLock), so programs sharing the file keep each
// other's keys. No toolkit needed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vm {

// The folder of the running executable ("." when it cannot be read). The windows and the
// command line find their libraries and settings from it.
std::string ExecutableFolder();
// The FFmpeg library folder "LibAV" in a program folder (searched before the system's).
std::string LibraryFolderIn(const std::string &programFolder);

// "system.ini" beside the program when its folder is writable, else in
// $XDG_CONFIG_HOME/Vidmarn/ (default ~/.config/Vidmarn/).
std::string SettingsFilePath(const std::string &programFolder);

// Section and key names match without regard to case and blanks around names and values are
// dropped; a byte-order mark at the start of the file is skipped.
enum class TIniLookup {
    Found,
    NoKey, // the section is there, the key is not
    NoSection,
    Unreadable // the file is missing or cannot be read
};
TIniLookup IniLookup(const std::string &path, const std::string &section, const std::string &key,
    std::string &value);
// The value of section/key, or "Error" when the file, section or key is missing.
std::string IniRead(const std::string &path, const std::string &section, const std::string &key);
// Stores section/key=value, keeping every other line; creates the file (and its folder).
bool IniWrite(const std::string &path, const std::string &section, const std::string &key,
    const std::string &value);

// The keys of a section, in file order (blanks around names and values dropped); none when the
// file or the section is missing.
using TIniKeys = std::vector<std::pair<std::string, std::string>>;
TIniKeys IniReadSection(const std::string &path, const std::string &section);
// Replaces a section's keys as a whole, under the settings' lock, keeping every other line; no
// keys removes the section. Creates the file (and its folder).
bool IniWriteSection(const std::string &path, const std::string &section, const TIniKeys &keys);

// Writes text to a new file of this writer's own beside the file (".<name>.XXXXXX.tmp", created
// exclusively), flushes it to the disk and renames it over the old file: a reader finds the old
// text or the new one, never a part, also after a crash or a power cut, and two writers never
// share a temporary file. A writer of a file others may write too holds its TStateFileLock
// around the call. A link is followed. Creates the folder. False when it cannot be written
// (the old file stays).
bool WriteFileAtomically(const std::string &path, const std::string &text);

// The suffix of the temporary files WriteFileAtomically makes.
inline constexpr char kStateFileSuffix[] = ".tmp";

// An exclusive advisory lock (flock) on "<path>.lock", a file beside a state file that is never
// renamed, held while the object lives: writers of the same state file in any process take it
// around their read, change and write, so none loses another's change. The kernel drops it
// when the process ends. Readers need none (the file is replaced whole). Taking it removes the
// temporary files of writers that were killed. Creates the folder; when the lock file cannot
// be made the writer goes on unlocked.
class TStateFileLock
{
public:
    explicit TStateFileLock(const std::string &path);
    ~TStateFileLock();
    TStateFileLock(const TStateFileLock &) = delete;
    TStateFileLock &operator=(const TStateFileLock &) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The default output folder: ~/Video_Directory.
std::string DefaultOutputFolder();

// OutPath/OutPath, created when missing; "Error", empty or unreadable values are replaced by
// the default, which is written back.
std::string ReadOutputFolder(const std::string &settingsPath);
// Stores the folder when it exists.
void WriteOutputFolder(const std::string &settingsPath, const std::string &folder);

// Output/KeepFolderTree: whether the files found below an added folder go into the same
// subfolders of the output folder. On unless the stored value is "0".
bool ReadKeepFolderTree(const std::string &settingsPath);
void WriteKeepFolderTree(const std::string &settingsPath, bool keep);

// The default snapshot folder: ~/Video_Directory/快照.
std::string DefaultSnapshotFolder();
// SnapShot/Dir, created with its parents; a missing file or value, "Error" or empty: the
// default folder, created and stored.
std::string ResolveSnapshotFolder(const std::string &settingsPath);
// Stores the snapshot folder when it exists.
void WriteSnapshotFolder(const std::string &settingsPath, const std::string &folder);
// SnapShot/Picture: "BMP", "JPG", "GIF" or "PNG". A missing file or value, "Error", an empty
// or any other text reads as "BMP", which is then stored.
std::string ReadSnapshotType(const std::string &settingsPath);
void WriteSnapshotType(const std::string &settingsPath, const std::string &type);

} // namespace vm
