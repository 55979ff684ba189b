// Which sound and subtitle tracks of the sources an output keeps: the choice texts of the
// options "audiotracks" and "subtitles", language tags compared across their spellings, and the
// pick of a track by a list of preferences. No FFmpeg objects: plain values.
#pragma once

#include <string>
#include <vector>

namespace vm {

// The one spelling of a language tag: ISO 639-2/B for the languages it knows in their 639-1,
// 639-2/T and B forms ("zh", "zho", "chi", "zh-CN" all give "chi"), else the tag lower-cased
// without its region.
std::string CanonicalLanguage(const std::string &tag);
bool SameLanguage(const std::string &a, const std::string &b);

// A preference: a language tag, or "#N", the N-th track of its kind (1-based) in the sources.
using TTrackPreferences = std::vector<std::string>;

// "audiotracks": "" the designed choice (the richest track), "all" every track where the
// container holds several, else preferences separated by ",": the first track that matches the
// earliest preference; none matching: the designed choice.
enum TAudioTrackMode { atDesigned, atAll, atPreferred };
struct TAudioTrackChoice
{
    TAudioTrackMode Mode = atDesigned;
    TTrackPreferences Preferences;
};
// Throws FFmpegException for an empty preference or a "#N" that is not a number from 1.
TAudioTrackChoice ParseAudioTracks(const std::string &text);

// "subtitles": "" automatic (each track kept in the output where its container holds that
// kind of subtitle, text or bitmap), "none", "keep" (as automatic; "keep:PREFS" the one track
// the preferences pick), "burn" (the first track drawn into the picture; "burn:PREFS" the
// one the preferences pick).
enum TSubtitleMode { smAuto, smNone, smKeep, smBurn };
struct TSubtitleChoice
{
    TSubtitleMode Mode = smAuto;
    TTrackPreferences Preferences; // empty: every track (keep), the first (burn)
};
// Throws FFmpegException for an unknown mode or a bad preference list.
TSubtitleChoice ParseSubtitles(const std::string &text);

// A track of the sources, in the order of the input files and their streams.
struct TTrackInfo
{
    int File = -1;
    int Stream = -1;
    std::string Language;
};

// The position in `tracks` of the first track that matches the earliest preference that
// matches any; -1 when none does.
int PickTrack(const std::vector<TTrackInfo> &tracks, const TTrackPreferences &preferences);

// The languages of the interface's own tracks, first choice first: Chinese ("chi") unless the
// process's locale (LC_ALL, LC_MESSAGES, LANG) names English ("eng"). SetInterfaceLanguages
// replaces them (SetTextLanguage sets the language the program shows).
TTrackPreferences InterfaceLanguages();
void SetInterfaceLanguages(const TTrackPreferences &languages);

} // namespace vm
