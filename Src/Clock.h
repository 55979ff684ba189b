// The monotonic clock the engine and the player time themselves by.
#pragma once

#include <chrono>
#include <cstdint>

namespace vm {

// Microseconds on a monotonic clock.
inline std::int64_t NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace vm
