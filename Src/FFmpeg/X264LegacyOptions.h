// Option names the libx264 wrapper of older FFmpeg generations took, translated to the current
// wrapper's options with the same effect. One table; see docs/X264-PRESETS.md.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm {

using TOptionPairs = std::vector<std::pair<std::string, std::string>>;

// The current options for a legacy name and value, in order; nullopt for a name that needs no
// translation. An empty list means the setting is already libx264's default.
std::optional<TOptionPairs> TranslateLegacyX264Option(
    const std::string &name, const std::string &value);

} // namespace vm
