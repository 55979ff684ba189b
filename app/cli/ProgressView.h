// vidmarn-cli's view of a batch: each file's progress, speed and time left, the whole batch's
// position and time left, as live lines on a terminal, plain lines elsewhere, or JSON lines.
//
// Threads: Progress and Ended are called by the converter's threads, the rest by the batch's
// thread; every member is guarded by lock_.
#pragma once

#include "Converter.h"
#include "catalogue/BatchTimes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vm::cli {

// Text of a JSON string, quotes included. Bytes that are not UTF-8 are kept losslessly as
// lone low surrogates: byte 0xXY becomes "\udcXY".
std::string JsonText(const std::string &text);
// `"key":"text"`, plus `"key_bytes":"<base64 of the bytes>"` when the name is not UTF-8.
std::string JsonName(const char *key, const std::string &name);
bool ValidUtf8(const std::string &text);
// The text of a string field of one of our JSON lines (escapes undone, "\udcXY" back to byte
// 0xXY; `<key>_bytes` preferred when there), or none.
std::optional<std::string> JsonStringField(const std::string &line, const std::string &key);

class TProgressView
{
public:
    using TClock = std::chrono::steady_clock;

    // json: a JSON line per progress step and per end instead of text.
    TProgressView(std::ostream &out, std::vector<std::string> names, bool json);

    // The file's run starts now.
    void Started(int task);
    void Progress(const TProgressInfo &info);
    // The file's output and the length of its source (0 when unknown), known once it is added.
    void SetOutput(int task, const std::string &output, std::int64_t sourceUs);
    // Where the file lay below a folder given (TSourceFile::Subfolder): the JSON end line
    // names it, so that a retry puts the output where the first run would have.
    void SetSubfolder(int task, const std::string &subfolder);
    // The end of a file: "完成", "失败" or "stopped", with the reason of a failure, the
    // length of its run and what a converted file did not do as asked.
    void Ended(int task, const std::string &word, const std::string &error = {},
        std::int64_t runTimeUs = 0, const std::string &warning = {});
    // `warned`: the converted files that came with a warning.
    void Summary(int converted, int failed, int warned = 0);

    // Called once, under the view's lock, when a write to the output fails (a closed pipe or
    // terminal): the batch should stop. Set before the batch starts.
    std::function<void()> OnOutputClosed;

private:
    struct TState
    {
        TClock::time_point ShownAt;
        int Fps = -1;
        std::string Word;
        std::string Warning;
        // In the loudness measuring pass: how far it has read (its own progress, not the
        // conversion's).
        bool Measuring = false;
        bool FirstPass = false; // the pass is the first of two encoding passes
        std::int64_t MeasuredUs = 0;
        std::int64_t MeasureTotalUs = 0;
    };

    std::string FileLine(std::size_t task) const;
    std::string BatchLine() const;
    void ShowProgress(int task);
    void ShowEnd(int task);
    void RedrawLive();
    void ClearLive();
    void JsonProgress(int task);
    void NoteClosedOutput();

    std::ostream &out_;
    const std::vector<std::string> names_;
    const bool json_;
    const bool terminal_;
    mutable std::mutex lock_;
    TBatchTimes times_; // guarded by lock_
    std::vector<std::string> outputs_; // guarded by lock_
    std::vector<std::string> subfolders_; // guarded by lock_
    std::vector<TState> states_; // guarded by lock_
    TClock::time_point lastDraw_; // guarded by lock_
    TClock::time_point lastBatchLine_; // guarded by lock_
    int drawn_ = 0; // live lines on the terminal, guarded by lock_
    bool closed_ = false; // guarded by lock_
};

} // namespace vm::cli
