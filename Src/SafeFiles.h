// Files the converter writes beside a user's files without ever harming them: what a file on
// disk is (to tell a source from an output), private temporary files created new and held
// while in use, renames that do not replace a file that appeared meanwhile, and the names
// a stopped output is kept under.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vm {

// What a path is on disk. Regular files carry their size and modification time, so a replaced
// or rewritten file differs; a pipe, FIFO or device carries only its device and inode (its
// time stamps move as it is read) and is a stream: it can be read once.
struct TFileIdentity
{
    bool Known = false;
    bool Stream = false; // a pipe, FIFO, socket or device: not a seekable file
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = 0, ModifiedNs = 0;
    bool operator==(const TFileIdentity &) const = default;
    // The same file, whatever its size or time stamps now.
    bool SameFile(const TFileIdentity &other) const
    {
        return Known && other.Known && Device == other.Device && Inode == other.Inode;
    }
    // Follows links; unknown when the path does not exist or cannot be read.
    static TFileIdentity Of(const std::string &path);
};

// The longest file name (one path component) the converter makes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// `name` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string &name, std::size_t bytes);

// A file this process created new (never an existing one) beside another, under a hidden
// unique name: "<folder>/.<name>.<6 random characters><suffix>", the name cut so that the
// whole stays within kMaxNameBytes with `room` bytes to spare for names derived from it. It
// is held (locked) while the object lives, so another run can tell it from the leftover of a
// killed one, and listed for RemoveLivePrivateFiles. The destructor releases it and removes
// it unless Keep() was called (after it was renamed).
class TPrivateFile
{
public:
    // Throws std::system_error with the system's reason when it cannot be created.
    TPrivateFile(const std::string &beside, const std::string &suffix, std::size_t room = 0);
    ~TPrivateFile();
    TPrivateFile(const TPrivateFile &) = delete;
    TPrivateFile &operator=(const TPrivateFile &) = delete;

    const std::string &Name() const { return name_; }
    // The file no longer exists under its name (renamed, or removed by its owner).
    void Keep();

private:
    std::string name_;
    int fd_ = -1;
    bool keep_ = false;
};

// Removes the private files of `beside` with this suffix (and the files named after them,
// "<private>-…") that no run holds: the leftovers of runs that were killed.
void RemoveStalePrivateFiles(const std::string &beside, const std::string &suffix);

// Removes every private file of this process that is still listed: for a program that must
// end at once (a second interrupt, a run that does not stop) and leaves no half files.
void RemoveLivePrivateFiles();

// Renames `from` to `to` only if `to` does not exist (atomically where the file system can);
// false with errno set (EEXIST when `to` exists).
bool RenameNoReplace(const std::string &from, const std::string &to);

// The name a stopped output is kept under: "<folder>/<stem>.stopped<extension>".
std::string StoppedOutputName(const std::string &output);

// The name itself when it is free, else the first "<stem>(New_n)<extension>" that is.
std::string FirstFreeName(
    const std::string &name, const std::function<bool(const std::string &)> &free);

// The extension of a path's file name, dot included ("" when it has none).
std::string ExtensionOf(const std::string &path);

} // namespace vm
