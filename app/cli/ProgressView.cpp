/*
 * Turns a batch's conversion events into output: per-file progress, each file's end and a closing
 * summary. On a terminal these are redrawn live lines, elsewhere throttled plain lines, or one
 * JSON object per line. Progress and Ended come from converter threads, and every public method
 * takes lock_ before touching the per-task vectors and the TBatchTimes clock, so the private
 * drawing helpers always run under that lock. On a terminal, ClearLive erases the drawn_ live
 * lines before anything else is printed, so ended-file lines scroll above the live block. The JSON
 * helpers keep names that are not UTF-8 without loss, and JsonStringField reads them back.
 */
#include "cli/ProgressView.h"

#include "TimeText.h"
#include "catalogue/Language.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace fs = std::filesystem;

namespace vm::cli {

namespace {

// Plain lines (not a terminal) and the batch's line come this often at most.
constexpr auto kPlainLineEvery = std::chrono::seconds(5);
// A terminal's live lines are redrawn this often at most.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Takes seconds, passes microseconds to FormatDuration and keeps only the first eight characters
// of its text; negative values clamp to zero.
std::string Clock(double seconds)
{
    return FormatDuration(static_cast<std::int64_t>(std::max(0.0, seconds) * 1e6)).substr(0, 8);
}

// Always prints exactly `digits` decimals, e.g. Fixed(2.5, 2) gives "2.50" and Fixed(1.234567, 3)
// gives "1.235".
std::string Fixed(double value, int digits)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(digits) << value;
    return text.str();
}

} // namespace

// The length of the valid UTF-8 character at text[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when the byte there does not start one.
std::size_t Utf8Length(const std::string &text, std::size_t i)
{
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    // Continuation bytes 0x80..0xBF give 0, as do 0xC0 and 0xC1, which can only begin overlong
    // two-byte forms, and 0xF5 and up, which would pass U+10FFFF; e.g. 0xE4 gives 3.
    const std::size_t length = c < 0x80 ? 1
        : c >= 0xC2 && c < 0xE0         ? 2
        : c >= 0xE0 && c < 0xF0         ? 3
        : c >= 0xF0 && c < 0xF5         ? 4
                                        : 0;
    // A character cut off by the end of the string counts as invalid.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The second byte narrows some lead bytes: after E0 it must be A0 or more, after ED below A0
    // (D800..DFFF are surrogates), after F0 at least 90, after F4 below 90. For one-byte
    // characters none of these leads match, so the test never fires.
    const unsigned second = byte(i + 1);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0)
        || (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90)) {
        return 0; // overlong, a surrogate, or past U+10FFFF
    }
    return length;
}

// Walks whole characters; an empty string is valid.
bool ValidUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Standard base64: each three bytes become four digits, and a short tail is padded with '=', so
// one 0xFF byte gives "/w==".
std::string Base64(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        // A missing second or third byte turns its digit into '='.
        text += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return text;
}

std::string JsonText(const std::string &text)
{
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        char escaped[8];
        if (length == 0) {
            // A byte that is not UTF-8: a lone low surrogate carries it (U+DC80..U+DCFF).
            std::snprintf(escaped, sizeof escaped, "\\u%04x", 0xDC00 + c);
            quoted += escaped;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted.append(text, i, length);
        }
        i += length;
    }
    return quoted + "\"";
}

namespace {

// Collects six bits per digit and emits a byte whenever eight are ready. Only the low bits of
// group are read, so bits shifted out of it do no harm.
std::string FromBase64(const std::string &text)
{
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr would find the terminating zero for a '\0' character, so that character is
        // rejected before the search.
        const char *at = c ? std::strchr(digits, c) : nullptr;
        if (!at) {
            break; // '=' or the end
        }
        group = (group << 6) | static_cast<std::uint32_t>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Encodes a code point as one to four UTF-8 bytes, picking the length from its size.
void AppendUtf8(std::string &text, std::uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The JSON string that starts after `at` (its opening quote), escapes undone.
std::optional<std::string> JsonStringAt(const std::string &line, std::size_t at)
{
    // Reads up to the next unescaped quote and returns nothing when the line ends before one.
    std::string text;
    for (std::size_t i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            return text;
        }
        // Ordinary characters, and a backslash that is the line's last character, are copied as
        // they are.
        if (c != '\\' || i + 1 >= line.size()) {
            text += c;
            continue;
        }
        const char escaped = line[++i];
        if (escaped == 'u' && i + 4 < line.size()) {
            std::uint32_t code
                = static_cast<std::uint32_t>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (code >= 0xDC80 && code <= 0xDCFF) {
                text += static_cast<char>(code - 0xDC00); // a byte that was not UTF-8
            } else if (code >= 0xD800 && code < 0xDC00 && i + 6 < line.size() && line[i + 1] == '\\'
                && line[i + 2] == 'u') {
                const auto low
                    = static_cast<std::uint32_t>(std::stoul(line.substr(i + 3, 4), nullptr, 16));
                AppendUtf8(text, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                i += 6;
            } else {
                AppendUtf8(text, code);
            }
        } else {
            // Apart from n, t and r, an escaped character such as a quote, backslash or slash
            // stands for itself.
            text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> JsonStringField(const std::string &line, const std::string &key)
{
    // The offset skips `"` + key + `_bytes":"`, which is key.size() + 10 characters; the plain
    // field below skips `"` + key + `":"`, key.size() + 4.
    if (const auto bytes = line.find("\"" + key + "_bytes\":\""); bytes != std::string::npos) {
        if (const auto text = JsonStringAt(line, bytes + key.size() + 10)) {
            return FromBase64(*text);
        }
    }
    const auto found = line.find("\"" + key + "\":\"");
    return found == std::string::npos ? std::nullopt : JsonStringAt(line, found + key.size() + 4);
}

std::string JsonName(const char *key, const std::string &name)
{
    std::string field = std::string("\"") + key + "\":" + JsonText(name);
    if (!ValidUtf8(name)) {
        field += std::string(",\"") + key + "_bytes\":\"" + Base64(name) + "\"";
    }
    return field;
}

// Terminal mode depends on the process's standard output being a tty, whichever stream out_ is,
// and is always off for JSON. Every per-task vector has one slot per name.
TProgressView::TProgressView(std::ostream &out, std::vector<std::string> names, bool json)
    : out_(out),
      names_(std::move(names)),
      json_(json),
      terminal_(!json && ::isatty(STDOUT_FILENO) != 0),
      times_(names_.size()),
      outputs_(names_.size()),
      subfolders_(names_.size()),
      states_(names_.size())
{
}

void TProgressView::Started(int task)
{
    std::lock_guard<std::mutex> guard(lock_);
    times_.Started(static_cast<std::size_t>(task));
}

void TProgressView::Progress(const TProgressInfo &info)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A task index outside the names is ignored.
    if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(states_.size())) {
        return;
    }
    TState &state = states_[static_cast<std::size_t>(info.TaskIndex)];
    // Loudness measuring and a first encoding pass track their own position in the state and leave
    // times_ alone, so the conversion's done time, speed and ETA stay unchanged. Without a total
    // in the info, the source length known to times_ serves.
    state.Measuring = info.MeasuringLoudness || info.FirstPass;
    state.FirstPass = info.FirstPass;
    if (state.Measuring) {
        state.MeasuredUs = info.CurrentDuration;
        state.MeasureTotalUs = info.TotalDuration > 0
            ? info.TotalDuration
            : times_.TotalUs(static_cast<std::size_t>(info.TaskIndex));
    } else {
        times_.Progress(
            static_cast<std::size_t>(info.TaskIndex), info.CurrentDuration, info.TotalDuration);
        state.Fps = info.FPS;
    }
    if (json_) {
        JsonProgress(info.TaskIndex);
    } else {
        ShowProgress(info.TaskIndex);
    }
    // Checked after each write, so a closed pipe is noticed at the next progress step or end.
    NoteClosedOutput();
}

void TProgressView::SetOutput(int task, const std::string &output, std::int64_t sourceUs)
{
    std::lock_guard<std::mutex> guard(lock_);
    outputs_[static_cast<std::size_t>(task)] = output;
    times_.SetSource(static_cast<std::size_t>(task), sourceUs);
}

void TProgressView::SetSubfolder(int task, const std::string &subfolder)
{
    std::lock_guard<std::mutex> guard(lock_);
    subfolders_[static_cast<std::size_t>(task)] = subfolder;
}

void TProgressView::Ended(int task, const std::string &word, const std::string &error,
    std::int64_t runTimeUs, const std::string &warning)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto index = static_cast<std::size_t>(task);
    states_[index].Word = word;
    states_[index].Warning = warning;
    times_.Ended(index);
    if (json_) {
        // Any word other than the two checked here is reported as "stopped".
        const char *status = word == "完成" ? "converted" : word == "失败" ? "failed" : "stopped";
        // Subfolder and warning appear only when non-empty; a run of 1234567 us shows as
        // "seconds":1.235.
        out_ << "{" << JsonName("source", names_[index]) << ","
             << JsonName("output", outputs_[index])
             << (subfolders_[index].empty() ? "" : "," + JsonName("subfolder", subfolders_[index]))
             << ",\"status\":\"" << status << "\",\"error\":" << JsonText(error)
             << (warning.empty() ? "" : ",\"warning\":" + JsonText(warning))
             << ",\"seconds\":" << Fixed(static_cast<double>(runTimeUs) / 1e6, 3) << "}\n"
             << std::flush;
    } else {
        ShowEnd(task);
    }
    NoteClosedOutput();
}

void TProgressView::NoteClosedOutput()
{
    // The stream tests false once a write has failed; closed_ keeps the callback to one call while
    // later writes keep failing.
    if (!out_ && !closed_) {
        closed_ = true;
        if (OnOutputClosed) {
            OnOutputClosed();
        }
    }
}

void TProgressView::Summary(int converted, int failed, int warned)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The live lines are erased first so the summary does not land among them, e.g. "converted 3
    // (1 with warnings), failed 0, total time 12.4 s".
    ClearLive();
    if (json_) {
        out_ << "{\"converted\":" << converted << ",\"failed\":" << failed
             << ",\"warnings\":" << warned << ",\"seconds\":" << Fixed(times_.ElapsedSeconds(), 1)
             << "}\n";
    } else {
        out_ << "converted " << converted
             << (warned ? " (" + std::to_string(warned) + " with warnings)" : std::string())
             << ", failed " << failed << ", total time " << Fixed(times_.ElapsedSeconds(), 1)
             << " s\n";
    }
    out_ << std::flush;
}

std::string TProgressView::FileLine(std::size_t task) const
{
    const TState &s = states_[task];
    std::ostringstream line;
    // Tasks are numbered from 1 and shown by file name only.
    line << "[" << task + 1 << "] " << fs::path(names_[task]).filename().string() << "  ";
    if (!s.Word.empty()) {
        line << CatalogueText(s.Word.c_str());
        if (!s.Warning.empty()) {
            line << "  warning: " << s.Warning;
        }
        return line.str();
    }
    // The measuring percent is capped at 100, and with no known total it is left out.
    if (s.Measuring) {
        line << (s.FirstPass ? "first pass" : "measuring loudness");
        if (s.MeasureTotalUs > 0) {
            line << "  "
                 << Fixed(std::min(
                              100.0, 100.0 * static_cast<double>(s.MeasuredUs) / s.MeasureTotalUs),
                        1)
                 << "%";
        }
        return line.str();
    }
    const std::int64_t done = times_.DoneUs(task), total = times_.TotalUs(task);
    if (total > 0) {
        // Capped at 100, so 90 s done of a 60 s source shows 100.0%.
        line << Fixed(std::min(100.0, 100.0 * static_cast<double>(done) / total), 1) << "%  ";
    }
    line << Clock(static_cast<double>(done) / 1e6);
    // Fps starts at -1 and is printed only after a progress step has reported a value.
    if (s.Fps >= 0) {
        line << "  " << s.Fps << " fps";
    }
    line << "  " << Fixed(times_.Speed(task), 2) << "x";
    if (const double left = times_.FileLeftSeconds(task); left >= 0) {
        line << "  ETA " << Clock(left);
    }
    return line.str();
}

std::string TProgressView::BatchLine() const
{
    const TBatchTimes::TPosition position = times_.Position();
    // Reads e.g. "batch 2/5" plus elapsed time and, when known, the batch's ETA.
    std::string line = "batch " + std::to_string(position.Ended) + "/"
        + std::to_string(position.Files) + "  " + Clock(times_.ElapsedSeconds());
    if (position.LeftSeconds >= 0) {
        line += "  ETA " + Clock(position.LeftSeconds);
    }
    return line;
}

// A terminal shows the running files and the batch on live lines at the bottom; elsewhere a
// running file gets a plain line every few seconds.
void TProgressView::ShowProgress(int task)
{
    const auto now = TClock::now();
    if (terminal_) {
        // lastDraw_ is shared by all tasks, so the live block is redrawn at most every 250 ms
        // however many threads report.
        if (now - lastDraw_ >= kRedrawEvery) {
            RedrawLive();
        }
        return;
    }
    TState &state = states_[static_cast<std::size_t>(task)];
    // Plain lines are throttled per task through its own ShownAt.
    if (now - state.ShownAt > kPlainLineEvery) {
        state.ShownAt = now;
        out_ << FileLine(static_cast<std::size_t>(task)) << "\n" << std::flush;
    }
}

// An ended file gets a line of its own above the live lines; elsewhere the batch's line
// follows it every few seconds and at the last file.
void TProgressView::ShowEnd(int task)
{
    ClearLive();
    out_ << FileLine(static_cast<std::size_t>(task)) << "\n";
    if (terminal_) {
        RedrawLive();
        return;
    }
    const auto now = TClock::now();
    // The batch line also follows the last file's end, so a finished batch always shows its final
    // count.
    if (now - lastBatchLine_ > kPlainLineEvery
        || times_.Position().Ended == static_cast<int>(states_.size())) {
        lastBatchLine_ = now;
        out_ << BatchLine() << "\n";
    }
    out_ << std::flush;
}

void TProgressView::RedrawLive()
{
    ClearLive();
    // Only files that have started and not ended get a live line; each printed line is counted in
    // drawn_ so the next ClearLive moves up exactly that far.
    for (std::size_t i = 0; i < states_.size(); ++i) {
        if (times_.IsStarted(i) && !times_.IsEnded(i)) {
            out_ << FileLine(i) << "\n";
            ++drawn_;
        }
    }
    out_ << BatchLine() << "\n" << std::flush;
    ++drawn_;
    lastDraw_ = TClock::now();
}

void TProgressView::ClearLive()
{
    if (terminal_ && drawn_ > 0) {
        // ESC[nA moves the cursor up n lines and ESC[J erases from there to the end of the screen.
        out_ << "\x1b[" << drawn_ << "A\x1b[J";
    }
    drawn_ = 0;
}

void TProgressView::JsonProgress(int task)
{
    const auto index = static_cast<std::size_t>(task);
    const std::int64_t done = times_.DoneUs(index), total = times_.TotalUs(index);
    const double left = times_.FileLeftSeconds(index);
    const TBatchTimes::TPosition position = times_.Position();
    // Measuring lines carry only the source and that pass's percent, or null when its total is
    // unknown.
    if (states_[index].Measuring) { // the first pass: "measuring" instead of the conversion's
        const TState &s = states_[index];
        out_ << "{" << JsonName("source", names_[index])
             << (s.FirstPass ? ",\"first_pass\":" : ",\"measuring\":")
             << (s.MeasureTotalUs > 0 ? Fixed(
                     std::min(100.0, 100.0 * static_cast<double>(s.MeasuredUs) / s.MeasureTotalUs),
                     1)
                                      : "null")
             << "}\n"
             << std::flush;
        return;
    }
    // Progress and ETA are null while the source length or time left is unknown; done and the
    // batch position are always present.
    out_ << "{" << JsonName("source", names_[index]) << ",\"progress\":"
         << (total > 0 ? Fixed(std::min(100.0, 100.0 * static_cast<double>(done) / total), 1)
                       : "null")
         << ",\"done\":" << Fixed(static_cast<double>(done) / 1e6, 2)
         << ",\"speed\":" << Fixed(times_.Speed(index), 2)
         << ",\"eta\":" << (left >= 0 ? Fixed(left, 1) : "null")
         << ",\"batch_ended\":" << position.Ended << ",\"batch_files\":" << position.Files
         << ",\"batch_eta\":"
         << (position.LeftSeconds >= 0 ? Fixed(position.LeftSeconds, 1) : "null") << "}\n"
         << std::flush;
}

} // namespace vm::cli
