// The ten option lists of the options window for each catalogue entry, with their preselected
// entries, and the changes a video encoder pick makes to them.
#pragma once

#include "catalogue/Language.h"

#include <string>
#include <vector>

namespace vm {

using TTextList = std::vector<std::string>;

struct TChoiceList
{
    TTextList Items;
    int Selected = -1; // 0-based, −1 for none
    const std::string &SelectedText() const;
};

// The lists in the order they are filled.
struct TOptionListSet
{
    TChoiceList VideoCodec, VideoBitrate, FrameSize, FrameRate, AudioCodec, AudioBitrate,
        SampleRate, Aspect, Volume, Channels;
};

// The volume steps, from "无声音" to "音量增加7倍".
const TTextList &VolumeSteps();

// The loudness normalisation choices of the options window: text and target (LUFS; 0 for
// none, the first and preselected entry).
struct TLoudnessChoice
{
    const char *Text;
    int Lufs;
};
inline constexpr TLoudnessChoice kLoudnessChoices[] = {
    {QT_TRANSLATE_NOOP("Catalogue", "不调整"), 0},
    {QT_TRANSLATE_NOOP("Catalogue", "-23 LUFS（广播电视）"), -23},
    {QT_TRANSLATE_NOOP("Catalogue", "-16 LUFS（手机、流媒体）"), -16},
    {QT_TRANSLATE_NOOP("Catalogue", "-14 LUFS（音乐平台）"), -14},
};

// The lists of an entry; every list empty for a number that names no entry.
TOptionListSet FillOptionLists(int formatIndex);

// Which lists an encoder pick refilled.
struct TRefilledLists
{
    bool VideoBitrate = false;
    bool FrameSize = false;
};

// The bit-rate or frame-size list after the user picked `videoCodecLabel` (entries 1–3 and
// 100–101 change; the others keep their lists). Says which lists it refilled.
TRefilledLists UpdateForVideoCodec(
    int formatIndex, const std::string &videoCodecLabel, TOptionListSet &lists);

} // namespace vm
