/*
 * Formats a count of microseconds as hours, minutes, seconds and milliseconds through snprintf.
 */
#include "TimeText.h"

#include <cstdio>
#include <limits>

namespace vm {

std::string FormatDuration(std::int64_t durationUs)
{
    if (durationUs == std::numeric_limits<std::int64_t>::min()) {
        return "N/A";
    }
    const std::int64_t seconds = durationUs / 1000000;
    const long long hours = seconds / 3600;
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    // Example: 1234567 µs leaves 234567 µs after the whole seconds, giving 234 ms, so the text is
    // "00:00:01.234".
    const int millis = static_cast<int>(durationUs % 1000000 * 1000 / 1000000);
    char text[64];
    // A precision of .2 pads to at least two digits, so 5 hours prints as "05".
    std::snprintf(text, sizeof text, "%.2lld:%.2d:%.2d.%.3d", hours, minutes, secs, millis);
    return text;
}

} // namespace vm
