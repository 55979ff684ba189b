// The steps of adding a file that do not need a window: the task's option records from the
// conversion settings, and the output name with the "(New_n)" rule. Shared by the main window
// and the command line.
#pragma once

#include "OptionRecords.h"
#include "catalogue/ConversionSettings.h"

#include <set>
#include <string>

namespace vm {

// A fresh input record for a source; a ".dat" file (any case) is read as "mpeg".
TInputOptions MakeInputRecord(const std::string &sourceFile);

// The name itself, or the first "name(New_n).ext" (n = 1, 2, ...) that is not among `taken`
// (the outputs of the other listed tasks) and, unless overwrite, not a file on disk.
std::string ResolveOutputName(
    const std::string &name, bool overwrite, const std::set<std::string> &taken = {});

// The output name of a stored task at a batch start: its file name in outputFolder. A name
// with "(New_" in its file name is cut there (the extension kept) and numbered again as above;
// a plain name is kept unless it is among `taken`.
std::string RebuildOutputName(const std::string &outputFolder, const std::string &storedName,
    bool overwrite, const std::set<std::string> &taken);

// Multiple-file adds: folder + "/" + the source's name with the extension of outputFile.
std::string MultipleOutputName(
    const std::string &outputFolder, const std::string &sourceFile, const std::string &outputFile);

// The output record of an add: the settings mapped onto the record's fields, with the encoder
// rule and, for a single-file add, the clip rule.
TOutputOptions MakeOutputRecord(
    const TConversionSettings &settings, const std::string &outputName, bool singleFlow);

} // namespace vm
