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

// The name itself, or, unless overwrite, the first "name(New_n).ext" (n = 1, 2, ...) that is
// neither a file on disk nor among `taken` (the outputs of the other listed tasks).
std::string ResolveOutputName(
    const std::string &name, bool overwrite, const std::set<std::string> &taken = {});

// Multiple-file adds: folder + "/" + the source's name with the extension of outputFile.
std::string MultipleOutputName(
    const std::string &outputFolder, const std::string &sourceFile, const std::string &outputFile);

// The output record of an add: the settings mapped onto the record's fields, with the encoder
// rule and, for a single-file add, the clip rule.
TOutputOptions MakeOutputRecord(
    const TConversionSettings &settings, const std::string &outputName, bool singleFlow);

} // namespace vm
