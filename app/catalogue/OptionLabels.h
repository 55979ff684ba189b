// From the texts chosen in the options window to the values of TConversionSettings.
#pragma once

#include "catalogue/ConversionSettings.h"

#include <string>

namespace vm {

// The kind of catalogue entry the options window shows.
enum TEntryKind { ekVideo, ekMusic };

// What the options window keeps between opening and confirming.
struct TOptionsWindowState
{
    TEntryKind EntryKind = ekVideo; // ekMusic for an audio-only entry
    std::string PresetTarget; // "dvd", "svcd", "vcd" or ""
    std::string SourceSeconds; // the source's whole seconds, "" when unknown
    std::string OutputFolder;
};

// The choice on the screen when "确定" is pressed.
struct TOptionsChoice
{
    std::string VideoCodec, VideoBitrate, FrameSize, FrameRate, AudioCodec, AudioBitrate,
        SampleRate, Aspect, Volume, Channels;
    bool HFlip = false, VFlip = false, Negate = false;
    bool Clip = false;
    // Digits only; an empty field is set to "00" when the clip range is used.
    std::string StartHour, StartMin, StartSec, StopHour, StopMin, StopSec;
};

struct TOptionListSet;

// The choice the lists show (their selected entries); no filters, no clip range.
TOptionsChoice ChoiceOfLists(const TOptionListSet &lists);

// The opening steps: empties the filters, tag, container and norm, then names the output
// after the source and the entry of settings.FormatIndex, and notes its specials.
TOptionsWindowState PrepareOptionsWindow(
    TConversionSettings &settings, const std::string &outputFolder);

// Writes the choice into settings. Returns "" when the window may close, or the refusal to
// show (a clip range that does not fit the source); settings then keep no clip values.
std::string ApplyOptions(
    TConversionSettings &settings, TOptionsChoice &choice, const TOptionsWindowState &state);

// The volume value of a volume step label ("256" for an unknown label).
std::string VolumeOfLabel(const std::string &label);

} // namespace vm
