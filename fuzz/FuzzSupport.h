// Shared pieces of the fuzz harnesses: the libraries loaded once, a quiet logger, a reader
// that cuts a fuzz input into fields, and scratch files for entry points that take names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vm {
class TCustomFFmpeg;
}

namespace vm::fuzz {

// Loads the converter's FFmpeg libraries once per process and quietens the logger: lines are
// formatted and dropped on the reporting thread. Aborts when the libraries cannot be loaded.
void PrepareLibraries();

// Puts the logger back to its quiet state (a harness may have changed the level).
void QuietLogger();

// One engine per process, reset before each input.
TCustomFFmpeg &FreshEngine();

// Cuts an input into pieces: bytes, small numbers and text fields.
class TInputReader
{
public:
    TInputReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) { }
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte();
    // A number in 0..count-1 (0 when count is 0 or the input is used up).
    std::size_t Pick(std::size_t count);
    // The text up to the next LF (not included), or the rest.
    std::string Line();
    std::string Rest();

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The lines of a text as "name=value" pairs (value empty without "="), at most `limit` pairs.
std::vector<std::pair<std::string, std::string>> NameValueLines(
    const std::string &text, std::size_t limit);

// A file of this process in the temporary folder that holds the given bytes; the same path is
// reused by every call of the same harness.
std::string WriteScratchFile(const std::string &tag, const std::uint8_t *data, std::size_t size);
// The path WriteScratchFile would use, without writing.
std::string ScratchFilePath(const std::string &tag);

} // namespace vm::fuzz
