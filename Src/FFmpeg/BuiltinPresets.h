// The built-in x264 presets, looked up by name (case-insensitive) by ApplyPreset.
#pragma once

#include <array>

namespace vm {

// A preset: its name and its option lines ("key=value"), separated by LF.
struct TOptionsPreset
{
    const char *Name;
    const char *Text;
};

inline constexpr int kBuiltinPresetCount = 36;
extern const std::array<TOptionsPreset, kBuiltinPresetCount> kBuiltinPresets;

} // namespace vm
