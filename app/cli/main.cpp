// vidmarn-cli: converts files with the catalogue's presets from the command line.
#include "cli/CliArguments.h"
#include "cli/CliBatch.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "ProcessLimits.h"

#include <unistd.h>

#include <filesystem>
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
    vm::TFFmpegLoader::Instance(); // the floating-point environment FFmpeg expects
    vm::RaiseOpenFileLimit();
    vm::LimitAllocationArenas();
    char self[4096] = {};
    const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string programFolder = size > 0
        ? std::filesystem::path(std::string(self, static_cast<std::size_t>(size)))
              .parent_path()
              .string()
        : ".";
    return vm::cli::RunCli(arguments, programFolder, std::cout, std::cerr);
}
