// vidmarn-cli: converts files with the catalogue's presets from the command line.
#include "cli/CliArguments.h"
#include "cli/CliBatch.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "ProcessLimits.h"
#include "catalogue/SettingsFile.h"

#include <signal.h>

#include <iostream>
#include <stdexcept>

int main(int argc, char **argv)
{
    vm::cli::TArguments arguments;
    try {
        arguments = vm::cli::ParseArguments(argc, argv);
    } catch (const std::invalid_argument &e) {
        std::cerr << "vidmarn-cli: " << e.what() << "\n\n" << vm::cli::UsageText();
        return vm::cli::kExitUsage;
    }
    // A closed output pipe shows as a failed write (EPIPE), which stops the batch cleanly.
    ::signal(SIGPIPE, SIG_IGN);
    vm::TFFmpegLoader::Instance(); // the floating-point environment FFmpeg expects
    vm::RaiseOpenFileLimit();
    vm::LimitAllocationArenas();
    return vm::cli::RunCli(arguments, vm::ExecutableFolder(), std::cout, std::cerr);
}
