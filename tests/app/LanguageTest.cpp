// The language rule shared by the windows and the command line, and the catalogue's English.
#include "catalogue/Language.h"
#include "TestSupport.h"
#include "catalogue/FormatCatalogue.h"
#include "catalogue/OptionLists.h"
#include "catalogue/SettingsFile.h"
#include "catalogue/TrackLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vm {
namespace {

using test::HasCjk;

// Feeds LanguageOfLocales lists of locale names in the user's order and expects Chinese only when
// the first name with a translation is Chinese. An empty list and the C and POSIX names give
// English, and names that merely start like Chinese, such as "zu_ZA" or "zhx", must not count.
TEST(Language, LocaleNamesInTheUsersOrder)
{
    const struct
    {
        std::vector<std::string> Names;
        TLanguage Expected;
    } kCases[] = {
        {{"zh_CN.UTF-8"}, TLanguage::lgChinese},
        {{"zh_TW.UTF-8"}, TLanguage::lgChinese},
        {{"zh-Hant-TW", "zh-TW"}, TLanguage::lgChinese},
        {{"zh"}, TLanguage::lgChinese},
        {{"en_US.UTF-8"}, TLanguage::lgEnglish},
        {{"de_DE.UTF-8"}, TLanguage::lgEnglish},
        {{"fr-FR", "fr"}, TLanguage::lgEnglish},
        {{"C"}, TLanguage::lgEnglish},
        {{"C.UTF-8"}, TLanguage::lgEnglish},
        {{"POSIX"}, TLanguage::lgEnglish},
        {{}, TLanguage::lgEnglish},
        // The first language with a translation (or the designed one) wins; others pass.
        {{"zh_CN", "en"}, TLanguage::lgChinese},
        {{"en_GB", "zh_CN"}, TLanguage::lgEnglish},
        {{"de_DE", "zh_CN"}, TLanguage::lgChinese},
        {{"ja_JP.UTF-8", "de"}, TLanguage::lgEnglish},
        // Look-alikes that are not Chinese.
        {{"zu_ZA.UTF-8"}, TLanguage::lgEnglish},
        {{"zhx"}, TLanguage::lgEnglish},
    };
    // The names are joined with ":" only to label a failing case; for example, {"de_DE", "zh_CN"}
    // prints as "de_DE:zh_CN:".
    for (const auto &c : kCases) {
        std::string names;
        for (const std::string &name : c.Names) {
            names += name + ":";
        }
        EXPECT_EQ(LanguageOfLocales(c.Names), c.Expected) << names;
    }
}

// Sets the four variables gettext reads and expects EnvironmentLocales to order them: LANGUAGE's
// colon list first, then LC_ALL, LC_MESSAGES and LANG. A LANGUAGE list without a translated entry
// falls back to the locale, and under LANG=C the list is ignored.
TEST(Language, EnvironmentInGettextsOrder)
{
    const struct
    {
        const char *Language, *All, *Messages, *Lang;
        TLanguage Expected;
    } kCases[] = {
        {"", "", "", "zh_CN.UTF-8", TLanguage::lgChinese},
        {"", "", "", "de_DE.UTF-8", TLanguage::lgEnglish},
        {"", "", "", "", TLanguage::lgEnglish}, // nothing set: C
        {"", "en_US.UTF-8", "", "zh_CN.UTF-8", TLanguage::lgEnglish}, // LC_ALL first
        {"", "", "zh_TW.UTF-8", "en_US.UTF-8", TLanguage::lgChinese}, // then LC_MESSAGES
        {"zh_CN:en", "", "", "de_DE.UTF-8", TLanguage::lgChinese}, // LANGUAGE's list first
        {"de:fr", "", "", "zh_CN.UTF-8", TLanguage::lgChinese}, // no translation: the locale
        {"en", "", "", "zh_CN.UTF-8", TLanguage::lgEnglish},
        {"zh_CN", "", "", "C", TLanguage::lgEnglish}, // gettext: LANGUAGE means nothing under C
    };
    for (const auto &c : kCases) {
        const std::pair<const char *, const char *> variables[] = {{"LANGUAGE", c.Language},
            {"LC_ALL", c.All}, {"LC_MESSAGES", c.Messages}, {"LANG", c.Lang}};
        // Each case overwrites all four variables, empty strings included, so nothing from the
        // previous case or the runner's environment leaks in. The values stay set after the test
        // ends.
        for (const auto &[name, value] : variables) {
            ::setenv(name, value, 1);
        }
        EXPECT_EQ(LanguageOfLocales(EnvironmentLocales()), c.Expected)
            << "LANGUAGE=" << c.Language << " LC_ALL=" << c.All << " LC_MESSAGES=" << c.Messages
            << " LANG=" << c.Lang;
    }
}

// Expects ChooseLanguage to prefer the explicit argument, then the stored "zh" or "en" in the
// settings file, then the locales. An unknown stored value such as "klingon" counts as no setting.
TEST(Language, CommandLineThenSettingThenLocale)
{
    const char *root = std::getenv("VIDMARN_TEST_SCRATCH");
    const std::filesystem::path dir
        = std::filesystem::path(root ? root : "/tmp") / "Language.CommandLineThenSettingThenLocale";
    // Removing what an earlier run left lets the first two calls see no settings file, so they
    // fall through to the locale.
    std::filesystem::remove_all(dir);
    const std::string settings = (dir / "system.ini").string();
    const std::vector<std::string> chinese {"zh_CN.UTF-8"}, german {"de_DE.UTF-8"};

    EXPECT_EQ(ChooseLanguage(settings, std::nullopt, chinese), TLanguage::lgChinese);
    EXPECT_EQ(ChooseLanguage(settings, std::nullopt, german), TLanguage::lgEnglish);
    // ASSERT stops the test if the value cannot be written, since every expectation after it
    // depends on the stored value.
    ASSERT_TRUE(IniWrite(settings, kLanguageSection, kLanguageKey, "zh"));
    EXPECT_EQ(ChooseLanguage(settings, std::nullopt, german), TLanguage::lgChinese);
    EXPECT_EQ(ChooseLanguage(settings, TLanguage::lgEnglish, chinese), TLanguage::lgEnglish);
    ASSERT_TRUE(IniWrite(settings, kLanguageSection, kLanguageKey, "en"));
    EXPECT_EQ(ChooseLanguage(settings, std::nullopt, chinese), TLanguage::lgEnglish);
    EXPECT_EQ(ChooseLanguage(settings, TLanguage::lgChinese, german), TLanguage::lgChinese);
    // A value the program does not know leaves the choice to the locale.
    ASSERT_TRUE(IniWrite(settings, kLanguageSection, kLanguageKey, "klingon"));
    EXPECT_EQ(ChooseLanguage(settings, std::nullopt, chinese), TLanguage::lgChinese);

    // Only the exact lower-case codes parse; "EN" and the empty string give nullopt.
    EXPECT_EQ(ParseLanguage("zh"), TLanguage::lgChinese);
    EXPECT_EQ(ParseLanguage("en"), TLanguage::lgEnglish);
    EXPECT_EQ(ParseLanguage("EN"), std::nullopt);
    EXPECT_EQ(ParseLanguage(""), std::nullopt);
    std::filesystem::remove_all(dir);
}

// Every text of the catalogue a user sees has its English, in the table the command line uses:
// a Chinese entry added without its marker or its translation shows here.
TEST(Language, EveryCatalogueTextHasItsEnglish)
{
    // Keyed by the Chinese text, so a string used by many entries is reported once, with the first
    // place it was met, because emplace keeps an existing key.
    std::map<std::string, std::string> untranslated;
    const auto check = [&](const std::string &chinese, const std::string &where) {
        const std::string english = CatalogueText(chinese.c_str(), TLanguage::lgEnglish);
        // An unknown text comes back unchanged, as the last check shows, so a missing translation
        // surfaces here as English that still holds Chinese.
        if (HasCjk(english)) {
            untranslated.emplace(chinese, where);
        }
        // Under Chinese every lookup must return the designed text untouched.
        EXPECT_EQ(CatalogueText(chinese.c_str(), TLanguage::lgChinese), chinese);
    };
    for (const TCatalogueTab &tab : CatalogueTabs()) {
        check(tab.Caption, "tab");
    }
    for (const TCatalogueEntry &entry : CatalogueEntries()) {
        check(entry.Name, "entry " + std::to_string(entry.FormatIndex));
        // All ten option lists of each format are filled and checked, because their items are
        // shown through the same catalogue lookup.
        const TOptionListSet lists = FillOptionLists(entry.FormatIndex);
        for (const TChoiceList *list : {&lists.VideoCodec, &lists.VideoBitrate, &lists.FrameSize,
                 &lists.FrameRate, &lists.AudioCodec, &lists.AudioBitrate, &lists.SampleRate,
                 &lists.Aspect, &lists.Volume, &lists.Channels}) {
            for (const std::string &item : list->Items) {
                check(item, "lists of " + std::to_string(entry.FormatIndex));
            }
        }
    }
    for (const TLoudnessChoice &choice : kLoudnessChoices) {
        check(choice.Text, "loudness");
    }
    // Failures are reported only after every check, one per text, so a single run names every gap.
    for (const auto &[chinese, where] : untranslated) {
        ADD_FAILURE() << "no English for \"" << chinese << "\" (" << where << ")";
    }
    // A text outside the catalogue is returned as given.
    EXPECT_STREQ(
        CatalogueText("Not in the catalogue", TLanguage::lgEnglish), "Not in the catalogue");
}

// Three tracks cover a tagged and titled AC-3 track, an untagged six-channel AAC track and a
// SubRip subtitle with -1 channels. The list functions take no language argument, so the
// expectations show they read the language set by SetTextLanguage.
TEST(Language, TrackListsInTheTextLanguage)
{
    const std::vector<TTrackEntry> tracks = {{1, "eng", "Commentary", "ac3", 2, false},
        {2, "", "", "aac", 6, false}, {3, "chi", "", "subrip", -1, false}};
    SetTextLanguage(TLanguage::lgEnglish);
    std::vector<TTrackListEntry> entries = AudioTrackList(tracks, ".mkv");
    const std::vector<TTrackListEntry> subtitles = SubtitleList(tracks);
    entries.insert(entries.end(), subtitles.begin(), subtitles.end());
    for (const TTrackListEntry &entry : entries) {
        // Under English no entry may hold a Chinese character, whatever the track's tags.
        EXPECT_FALSE(HasCjk(entry.Text)) << entry.Text;
    }
    SetTextLanguage(TLanguage::lgChinese);
    // Under Chinese the last audio entry is the all-tracks choice, and the untagged track shows
    // the unknown-language wording with its six channels.
    EXPECT_EQ(AudioTrackList(tracks, ".mkv").back().Text, "全部音轨");
    EXPECT_EQ(SubtitleList(tracks).back().Text, "烧录到画面：3: chi");
    EXPECT_EQ(AudioTrackList(tracks, ".mkv")[2].Text, "2: 未知语言 (6 声道)");
}

TEST(Language, MessagesInTheTextLanguage)
{
    SetTextLanguage(TLanguage::lgEnglish);
    // The "%1" is filled after the lookup: "%1声道" with "3" becomes "3 channels" under English and
    // "3声道" under Chinese. QT_TRANSLATE_NOOP only marks the text and passes it through unchanged.
    EXPECT_EQ(CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "%1声道"), "3"), "3 channels");
    EXPECT_STREQ(CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "立体声")), "Stereo");
    SetTextLanguage(TLanguage::lgChinese);
    EXPECT_EQ(CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "%1声道"), "3"), "3声道");
    EXPECT_STREQ(CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "立体声")), "立体声");
}

} // namespace
} // namespace vm
