// Runs the vidmarn-cli the tests were built with (VIDMARN_CLI).
#pragma once

#include "TestSupport.h"

#include <string>

namespace vm::test {

// vidmarn-cli with arguments (shell words); its output and errors, the exit code in *code.
inline std::string Cli(const std::string &arguments, int *code = nullptr)
{
    return RunCommand(std::string(VIDMARN_CLI) + " " + arguments + " 2>&1", code);
}

} // namespace vm::test
