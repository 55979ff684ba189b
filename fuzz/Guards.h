// Option lines the option harnesses leave out: those whose effect reaches outside the process
// by design (loading a module, reading a named file).
#pragma once

#include <string>

namespace vm::fuzz {

// "vhook" loads the shared library it names; a preset name with a "/" (and any "fpre") is read
// as a file. Everything else is fed to the engine.
inline bool ReachesOutside(const std::string &name, const std::string &value)
{
    if (name == "vhook" || name == "fpre") {
        return true;
    }
    const bool preset = name == "apre" || name == "vpre" || name == "spre";
    return preset && value.find('/') != std::string::npos;
}

} // namespace vm::fuzz
