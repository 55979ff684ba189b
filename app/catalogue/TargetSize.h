// Target file size: the video bit rate that makes an output of a given size, from the length
// converted, the sound's bit rate and the container's overhead. No toolkit needed.
#pragma once

#include "catalogue/ConversionSettings.h"
#include "catalogue/OptionLists.h"

#include <cstdint>
#include <string>

namespace vm {

// The part of a file its container takes beyond the coded streams (headers, index,
// interleaving), by output extension.
double ContainerOverhead(const std::string &extension);

// The lowest rate of a preset's video bit-rate list (bit/s); 0 when it has none.
std::int32_t LowestListedBitrate(const TChoiceList &videoBitrates);

// The length converted: the clip range when one is chosen, else the source's (µs; < 0 when
// unknown).
std::int64_t ConvertedLengthUs(const TConversionSettings &settings, std::int64_t sourceUs);

// Sets settings.VideoBitrate for an output of sizeMb megabytes (10^6 bytes) over lengthUs.
// Returns "" when it did, or the refusal: a disc or audio-only format, an unknown length, or
// a size that would need less than the lowest rate the preset lists (the refusal names the
// smallest size that works).
std::string ApplyTargetSize(TConversionSettings &settings, double sizeMb, std::int64_t lengthUs,
    const TOptionListSet &lists);

// The add step for one source: with settings.TargetSizeMb set, the video bit rate for the
// length converted from a source of sourceUs (the refusal as above); else nothing to do.
std::string ApplyTargetSizeFor(TConversionSettings &settings, std::int64_t sourceUs);

} // namespace vm
