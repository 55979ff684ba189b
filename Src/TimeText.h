// Durations as text.
#pragma once

#include <cstdint>
#include <string>

namespace vm {

// "HH:MM:SS.mmm" of a time in microseconds (hours not wrapped at 24, every division
// truncating), or "N/A" for FFmpeg's no-value marker (AV_NOPTS_VALUE).
std::string FormatDuration(std::int64_t durationUs);

} // namespace vm
