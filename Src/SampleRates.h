// Which sample-rate pairs are handed to the resampler.
#pragma once

#include <algorithm>

namespace vm {

// The resampler's filter grows with the ratio of the two rates, and a damaged header can claim
// any rate: beyond this ratio the filter tables take gigabytes and seconds to build. Real rates
// (8 kHz to 768 kHz) stay far inside it.
inline constexpr double kMaxResampleRatio = 256.0;

// Both rates positive and their ratio within kMaxResampleRatio.
inline bool ResamplableRates(int from, int to)
{
    if (from <= 0 || to <= 0) {
        return false;
    }
    return static_cast<double>(std::max(from, to)) / std::min(from, to) <= kMaxResampleRatio;
}

} // namespace vm
