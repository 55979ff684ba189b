// Shared helpers of the library's tests: test media, scratch folders, the ffprobe oracle and a
// capture of the logger's lines.
#pragma once

#include "FFmpegLogger/TFFLogger.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::test {

// Waits until `condition` holds, looking every few milliseconds, for at most `limit` (below the
// test's timeout, so that a wait that never ends fails the test with its message). True when
// the condition held.
bool WaitUntil(const std::function<bool()> &condition,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

// A file made by the media fixture (tests/media/make_media.sh).
std::string MediaPath(const std::string &name);
// True when the UTF-8 text holds a CJK ideograph or a full-width sign (U+3000–U+9FFF, U+FF00–
// U+FFEF).
bool HasCjk(const std::string &text);

// An empty folder for the running test case, made anew each time.
std::string ScratchDir();

// Runs a shell command and returns its standard output; the exit code goes to *exitCode.
std::string RunCommand(const std::string &command, int *exitCode = nullptr);

// ffprobe's value of one entry, e.g. Probe(file, "format=duration").
std::string Probe(
    const std::string &file, const std::string &entries, const std::string &streams = {});

// The first sound stream's integrated loudness (LUFS) and true peak (dBTP), measured by the
// ffmpeg CLI's ebur128 filter; Report is what it printed.
struct TLoudnessReading
{
    double Integrated = 0;
    double Peak = 0;
    std::string Report;
};
TLoudnessReading MeasureLoudness(const std::string &file);

// The number of video frames ffprobe counts in a file.
int VideoFramesOf(const std::string &file);

// Loads the converter's libraries from the system or fails the test.
void LoadConverterLibraries();

void CopyFile(const std::string &from, const std::string &to);

// The private files an output is being written under (".<name>.<random>.part" beside it).
std::vector<std::string> PartFilesOf(const std::string &output);
// The first of them, or "" when there is none.
std::string PartFileOf(const std::string &output);

// A Matroska file with a DVD subtitle stream: one white 64 × 32 box at (100, 100) for the
// first 10 s, on a 320 × 240 picture (the ffmpeg program cannot make bitmaps from text).
bool WriteBoxSubtitle(const std::string &path);

// Aborts the test program when it is still alive at the deadline, so that a deadlock fails
// fast with a message instead of running into the test's time-out.
class TWatchdog
{
public:
    explicit TWatchdog(std::chrono::seconds limit);
    ~TWatchdog();
    TWatchdog(const TWatchdog &) = delete;
    TWatchdog &operator=(const TWatchdog &) = delete;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false; // guarded by lock_
    std::thread thread_;
};

// Collects every line the global logger delivers, on the reporting thread.
class TLogCapture
{
public:
    struct TLine
    {
        const void *Sender;
        std::uint32_t ThreadId;
        TLogLevel Level;
        std::string Text;
    };

    TLogCapture();
    ~TLogCapture();
    std::vector<TLine> Lines() const;
    std::vector<std::string> Texts() const;
    bool Contains(const std::string &text) const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<TLine> lines_; // guarded by lock_
};

} // namespace vm::test
