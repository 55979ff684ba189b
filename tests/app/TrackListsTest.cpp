// The options window's sound and subtitle lists, from a source's tracks.
#include "catalogue/TrackLists.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

// Joins each entry's text and value with " = ", so one comparison checks both the label and the
// stored value, e.g. "2: jpn (6 声道) = #2".
std::vector<std::string> Texts(const std::vector<TTrackListEntry> &entries)
{
    std::vector<std::string> texts;
    for (const TTrackListEntry &entry : entries) {
        texts.push_back(entry.Text + " = " + entry.Value);
    }
    return texts;
}

// Fields go by position; the expected lists show the first becoming "#n" and the fifth the channel
// count.
const std::vector<TTrackEntry> kSound = {{1, "eng", "English stereo", "aac", 2, false},
    {2, "jpn", "", "ac3", 6, false}, {3, "", "", "aac", 1, false}};
const std::vector<TTrackEntry> kSubtitles
    = {{4, "chi", "中文", "subrip", -1, false}, {5, "eng", "", "dvd_subtitle", -1, true}};

TEST(TrackLists, SoundTracksByLanguageTitleAndChannels)
{
    // The upper-case ".MKV" still gets the "all" entry, so the extension is matched regardless of
    // case.
    EXPECT_EQ(Texts(AudioTrackList(kSound, ".MKV")),
        (std::vector<std::string> {"自动（界面语言优先） = ", "1: eng English stereo (2 声道) = #1",
            "2: jpn (6 声道) = #2", "3: 未知语言 (1 声道) = #3", "全部音轨 = all"}));
    // For AVI the list ends at the last track, with no "all" entry.
    EXPECT_EQ(AudioTrackList(kSound, ".avi").back().Value, "#3") << "AVI holds one track";
    EXPECT_EQ(Texts(AudioTrackList({kSound[0]}, ".mp4")),
        (std::vector<std::string> {"自动（界面语言优先） = "}))
        << "one track: nothing to choose";
    // With no tracks, only the automatic entry remains.
    EXPECT_EQ(AudioTrackList({}, ".mp4").size(), 1u);
    for (const char *ext : {".mkv", ".mp4", ".mov", ".ts", ".webm"}) {
        EXPECT_TRUE(HoldsSeveralAudioTracks(ext)) << ext;
    }
    for (const char *ext : {".avi", ".mpg", ".flv", ".mp3", ".3gp", ""}) {
        EXPECT_FALSE(HoldsSeveralAudioTracks(ext)) << ext;
    }
}

TEST(TrackLists, SubtitlesKeptOrBurnedInTextOnly)
{
    // Only the subrip track gets a burn entry; the dvd_subtitle track can only be kept.
    EXPECT_EQ(Texts(SubtitleList(kSubtitles)),
        (std::vector<std::string> {"自动 = ", "无 = none", "1: chi 中文 (subrip) = keep:#1",
            "2: eng (dvd_subtitle) = keep:#2", "烧录到画面：1: chi 中文 = burn:#1"}));
    EXPECT_EQ(Texts(SubtitleList({})), (std::vector<std::string> {"自动 = ", "无 = none"}));
    const std::vector<TTrackListEntry> entries = SubtitleList(kSubtitles);
    // EntryOf gives the index in the list: "burn:#1" is fifth (4), "none" second (1).
    EXPECT_EQ(EntryOf(entries, "burn:#1"), 4);
    EXPECT_EQ(EntryOf(entries, "none"), 1);
    EXPECT_EQ(EntryOf(entries, "burn:#9"), 0) << "a value the list lacks: automatic";
}

} // namespace
} // namespace vm
