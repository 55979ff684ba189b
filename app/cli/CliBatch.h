// One run of vidmarn-cli: listing, the media report, or a batch of conversions that goes
// through the same add steps as the main window.
#pragma once

#include "cli/CliArguments.h"

#include <iosfwd>
#include <string>

namespace vm::cli {

// Exit codes.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Ended at once by a second interrupt, or by a batch that did not stop in time.
inline constexpr int kExitInterrupted = 130;

// Runs what the arguments ask for; programFolder is the folder of the executable.
int RunCli(const TArguments &arguments, const std::string &programFolder, std::ostream &out,
    std::ostream &err);

} // namespace vm::cli
