/*
 * Holds the pieces every harness shares: a one-time load of the converter's FFmpeg libraries with
 * a logger handler that drops lines, a single engine reset before each input, a cursor that cuts
 * the input into bytes, numbers and lines, and temporary files named by tag and process id.
 * FreshEngine calls PrepareLibraries first, so the libraries are loaded before the static engine
 * is built. Every scratch path written goes into one static list, and those files are removed when
 * the process exits.
 */
#include "FuzzSupport.h"

#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace vm::fuzz {

void QuietLogger()
{
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetLogLevel(llError);
}

void PrepareLibraries()
{
    // The static initializer runs this lambda on the first call only. A load failure aborts, so no
    // input ever runs without the libraries.
    static const bool loaded = [] {
        TFFmpegLoader &loader = TFFmpegLoader::Instance();
        if (!loader.LoadSet(kConverterLibraries)) {
            std::fprintf(stderr, "fuzz: the FFmpeg libraries did not load: %s\n",
                loader.LastError().c_str());
            std::abort();
        }
        // The handler discards every line, so log output costs formatting only.
        FFLogger().SetOnLog([](const void *, std::uint32_t, TLogLevel, const std::string &) {});
        return true;
    }();
    (void)loaded;
    // Runs on every call, not only the first, so a level or setting a previous input changed is
    // put back each time.
    QuietLogger();
}

TCustomFFmpeg &FreshEngine()
{
    PrepareLibraries();
    // A single instance is built after the libraries are loaded and shared by all inputs. Reset
    // below clears the previous input's state.
    static TCustomFFmpeg engine(8);
    engine.Reset();
    return engine;
}

std::uint8_t TInputReader::Byte()
{
    // Past the end it returns 0 and does not advance, so reads on a used-up input never fail.
    return at_ < size_ ? data_[at_++] : 0;
}

std::size_t TInputReader::Pick(std::size_t count)
{
    if (count == 0) {
        return 0;
    }
    // For counts up to 256 one byte is used: count 3, byte 200 gives 200 % 3 = 2. Above 256 two
    // bytes form a 16-bit value: count 300, bytes 0x01 0x2D give 301 % 300 = 1.
    std::size_t value = Byte();
    if (count > 256) {
        value = value << 8 | Byte();
    }
    return value % count;
}

std::string TInputReader::Line()
{
    std::size_t end = at_;
    while (end < size_ && data_[end] != '\n') {
        ++end;
    }
    std::string line(reinterpret_cast<const char *>(data_) + at_, end - at_);
    // Steps over the LF so the next Line starts after it. For "ab\ncd" the first call returns "ab"
    // and leaves at_ at 3.
    at_ = end < size_ ? end + 1 : end;
    return line;
}

std::string TInputReader::Rest()
{
    std::string rest(reinterpret_cast<const char *>(data_) + at_, size_ - at_);
    at_ = size_;
    return rest;
}

std::vector<std::pair<std::string, std::string>> NameValueLines(
    const std::string &text, std::size_t limit)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::string::size_type at = 0;
    // A final LF yields no empty last pair, because at then equals the size. "a=b\nc" gives (a,b)
    // and (c,""), and an empty middle line gives ("","").
    while (at < text.size() && lines.size() < limit) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        // Splits at the first '=', so a value may itself contain '='.
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            lines.emplace_back(line, "");
        } else {
            lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
        at = end + 1;
    }
    return lines;
}

std::string ScratchFilePath(const std::string &tag)
{
    const char *tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    // The process id keeps parallel fuzzing processes apart, while one tag in one process always
    // maps to the same path.
    return folder + "/vidmarn-fuzz-" + tag + "-" + std::to_string(::getpid());
}

namespace {

// The scratch files this process wrote, removed when it ends.
struct TScratchFiles
{
    std::vector<std::string> Paths;
    ~TScratchFiles()
    {
        for (const std::string &path : Paths) {
            std::remove(path.c_str());
        }
    }
};

} // namespace

std::string WriteScratchFile(const std::string &tag, const std::uint8_t *data, std::size_t size)
{
    static TScratchFiles files;
    const std::string path = ScratchFilePath(tag);
    // Each path is recorded once, however often it is rewritten.
    if (std::find(files.Paths.begin(), files.Paths.end(), path) == files.Paths.end()) {
        files.Paths.push_back(path);
    }
    // trunc drops the previous input's bytes, and a failed open or write goes unreported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace vm::fuzz
