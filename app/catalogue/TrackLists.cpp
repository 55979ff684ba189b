/*
 * Builds the entries of the audio-track and subtitle choice lists from probed tracks. Each entry
 * pairs the text shown with the value stored in the output record. Values number tracks from 1
 * ("#2", "keep:#2", "burn:#2"). EntryOf maps a stored value back to a list position and falls back
 * to the first, automatic entry when the value is no longer there.
 */
#include "catalogue/TrackLists.h"

#include "catalogue/Language.h"

#include <algorithm>
#include <cctype>

namespace vm {

namespace {

std::string Lower(std::string text)
{
    // Each byte goes through unsigned char first, so bytes above 127 never reach tolower as
    // negative values.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "N: language title", the parts the track has; "未知语言" without a language. The texts are
// in the language the program shows; the entries' values are the stored choice.
std::string Describe(std::size_t position, const TTrackEntry &track)
{
    // Positions are 0-based but shown from 1, and "und" counts as unknown, like an empty language.
    // Example: the second track with language "eng" and title "Commentary" gives "2: eng
    // Commentary".
    std::string text = std::to_string(position + 1) + ": "
        + (track.Language.empty() || track.Language == "und"
                ? std::string(CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "未知语言")))
                : track.Language);
    if (!track.Title.empty()) {
        text += " " + track.Title;
    }
    return text;
}

} // namespace

bool HoldsSeveralAudioTracks(const std::string &outputExt)
{
    static const char *const kExtensions[] = {".mkv", ".webm", ".mp4", ".m4v", ".mov", ".ts"};
    // The extension is lowered first, so ".MKV" matches ".mkv".
    const std::string ext = Lower(outputExt);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
        [&ext](const char *known) { return ext == known; });
}

std::vector<TTrackListEntry> AudioTrackList(
    const std::vector<TTrackEntry> &tracks, const std::string &outputExt)
{
    std::vector<TTrackListEntry> entries = {{CatalogueText(kAutoAudioText), ""}};
    // With one track or none there is nothing to choose, so only the automatic entry is offered.
    if (tracks.size() > 1) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            std::string text = Describe(i, tracks[i]);
            if (tracks[i].Channels > 0) {
                text += CatalogueText(QT_TRANSLATE_NOOP("Catalogue", " (%1 声道)"),
                    std::to_string(tracks[i].Channels));
            }
            entries.push_back({text, "#" + std::to_string(i + 1)});
        }
        // "all" is offered only when there are several tracks and the container can carry them.
        if (HoldsSeveralAudioTracks(outputExt)) {
            entries.push_back({CatalogueText(kAllAudioText), "all"});
        }
    }
    return entries;
}

std::vector<TTrackListEntry> SubtitleList(const std::vector<TTrackEntry> &tracks)
{
    std::vector<TTrackListEntry> entries
        = {{CatalogueText(kAutoSubtitlesText), ""}, {CatalogueText(kNoSubtitlesText), "none"}};
    // Keep entries for every track come before any burn entry. With automatic at 0 and none at 1,
    // "keep:#N" always sits at position N+1, whichever tracks are bitmaps.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        entries.push_back({Describe(i, tracks[i]) + " (" + tracks[i].CodecName + ")",
            "keep:#" + std::to_string(i + 1)});
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i].Bitmap) {
            entries.push_back({CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "烧录到画面：%1"),
                                   Describe(i, tracks[i])),
                "burn:#" + std::to_string(i + 1)});
        }
    }
    return entries;
}

int EntryOf(const std::vector<TTrackListEntry> &entries, const std::string &value)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The first match wins, and 0 is the automatic entry in both lists.
        if (entries[i].Value == value) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

} // namespace vm
