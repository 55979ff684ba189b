// From the option records to engine calls: the passes AddTask and SetOutputFile run.
#pragma once

#include "OptionRecords.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vm {

class TCustomFFmpeg;

using TOptionLines = std::vector<std::pair<std::string, std::string>>;

// The lines of an extra-options text: trimmed, line breaks and "<CRLF>" turned into LF; each
// line's name lower-cased (not trimmed), its value after the first "=" (empty without one).
TOptionLines ParseExtraOptions(const std::string &text);

// Every line to SetOption, except the stream adders, presets and filters; the codec names and
// "s" only when codecNames is set (the input side).
void ApplyExtraOptions(TCustomFFmpeg &engine, const std::string &text, bool codecNames);

// Before AddInputFile. Fills options.FileName with fileName when it is empty.
void ApplyInputOptions(TCustomFFmpeg &engine, TInputOptions &options, const std::string &fileName);

// Everything up to and including AddOutputFile, then the streams the extra text adds.
// Fills options.FileName when empty. `wireHook` is called when the record asks for the custom
// hook. Returns AddOutputFile's result (−1 on failure). Engine errors propagate.
int ApplyOutputOptions(TCustomFFmpeg &engine, TOutputOptions &options, const std::string &fileName,
    const std::function<void()> &wireHook);

// The prefix of the statistics files of a two-pass encoding of `output`: beside it.
std::string PassLogPrefix(const std::string &output);

// Seconds since 1970 UTC of a local date in days since 1899-12-30 (standard time offset).
std::int64_t UnixTimeOfLocalDays(double days);

} // namespace vm
