// The options window's "音轨：" and "字幕：" lists: their entries from the source's tracks and
// the output's container, each with the value it gives the output record (AudioTracks,
// Subtitles). No toolkit.
#pragma once

#include "AVProbe.h"
#include "catalogue/Language.h"

#include <string>
#include <vector>

namespace vm {

inline constexpr char kAutoAudioText[] = QT_TRANSLATE_NOOP("Catalogue", "自动（界面语言优先）");
inline constexpr char kAllAudioText[] = QT_TRANSLATE_NOOP("Catalogue", "全部音轨");
inline constexpr char kAutoSubtitlesText[] = QT_TRANSLATE_NOOP("Catalogue", "自动");
inline constexpr char kNoSubtitlesText[] = QT_TRANSLATE_NOOP("Catalogue", "无");
inline constexpr char kBurnSubtitlesText[] = QT_TRANSLATE_NOOP("Catalogue", "烧录到画面");

struct TTrackListEntry
{
    std::string Text;
    std::string Value; // the record's value
};

// Whether an output of this extension (".mkv" ...) keeps several sound tracks.
bool HoldsSeveralAudioTracks(const std::string &outputExt);

// "自动（界面语言优先）" (""); each track as "N: language title (channels 声道)" ("#N") when the
// source has more than one; "全部音轨" ("all") where the container holds several.
std::vector<TTrackListEntry> AudioTrackList(
    const std::vector<TTrackEntry> &tracks, const std::string &outputExt);

// "自动" (""), "无" ("none"), each track kept as a subtitle track ("keep:#N"), then each text
// track burned in, "烧录到画面：…" ("burn:#N"). Bitmap tracks are not burned in.
std::vector<TTrackListEntry> SubtitleList(const std::vector<TTrackEntry> &tracks);

// The position of `value` in the entries, 0 (automatic) when it is not there.
int EntryOf(const std::vector<TTrackListEntry> &entries, const std::string &value);

} // namespace vm
