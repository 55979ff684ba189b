/*
 * Turns the "audiotracks" and "subtitles" choice texts into a mode and a list of preferences, and
 * picks a track from such a list. SplitPreferences checks the comma-separated lists for both
 * parsers. PickTrack then tests each preference against the tracks in turn, comparing languages
 * through SameLanguage and CanonicalLanguage, which map each spelling in kLanguages to its first
 * entry. The interface's language list is shared by the whole process and guarded by a mutex.
 * While that list is empty, the locale variables are read again on each call.
 */
#include "FFmpeg/TrackChoice.h"

#include "FFmpegErrors.h"
#include "TextFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace vm {

namespace {

// ISO 639-2/B, then the other spellings of the same language (639-1, 639-2/T, and the
// Chinese script tags players write).
const std::vector<std::vector<std::string>> kLanguages = {
    {"chi", "zh", "zho", "chs", "cht", "cmn"},
    {"eng", "en"},
    {"jpn", "ja"},
    {"kor", "ko"},
    {"fre", "fr", "fra"},
    {"ger", "de", "deu"},
    {"spa", "es"},
    {"ita", "it"},
    {"rus", "ru"},
    {"por", "pt"},
    {"dut", "nl", "nld"},
    {"ara", "ar"},
    {"hin", "hi"},
    {"tha", "th"},
    {"vie", "vi"},
    {"swe", "sv"},
    {"pol", "pl"},
    {"tur", "tr"},
    {"cze", "cs", "ces"},
    {"gre", "el", "ell"},
    {"per", "fa", "fas"},
    {"heb", "he"},
    {"ind", "id"},
    {"may", "ms", "msa"},
    {"rum", "ro", "ron"},
    {"ukr", "uk"},
    {"yue"},
};

// Each byte passes through unsigned char, so bytes above 127 never reach tolower as negative
// values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every comma splits, and each item is trimmed. An empty item, as in "eng,,jpn" or "eng,", throws,
// naming `option`. Language items are kept as written.
TTrackPreferences SplitPreferences(const std::string &text, const char *option)
{
    TTrackPreferences preferences;
    std::size_t begin = 0;
    while (true) {
        // Without a further comma, end is npos and substr takes the rest of the text.
        const std::size_t end = text.find(',', begin);
        const std::string item = Trim(text.substr(begin, end - begin));
        if (item.empty()) {
            throw FFmpegException(
                std::string("An empty track preference in ") + option + " \"" + text + "\"");
        }
        if (item[0] == '#') {
            char *stop = nullptr;
            const long n = std::strtol(item.c_str() + 1, &stop, 10);
            // The text after '#' must parse wholly as a base-10 number from 1 to 1000; "#", "#0",
            // "#2a" and "#1001" all throw.
            if (item.size() == 1 || *stop != '\0' || n < 1 || n > 1000) {
                throw FFmpegException(std::string("The track \"") + item + "\" in " + option
                    + " is not \"#\" and a number from 1");
            }
        }
        preferences.push_back(item);
        if (end == std::string::npos) {
            return preferences;
        }
        begin = end + 1;
    }
}

// Serialises InterfaceLanguages and SetInterfaceLanguages across threads.
std::mutex interfaceLock;
TTrackPreferences interfaceLanguages; // guarded by interfaceLock; empty: from the locale

// The first non-empty variable decides, in the order LC_ALL, LC_MESSAGES, LANG. LANG=en_US.UTF-8
// canonicalises to "eng" and gives {"eng"}, while any other value (say "C") gives {"chi"}. A set
// LC_ALL hides an English LANG.
TTrackPreferences LocaleLanguages()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value) {
            return CanonicalLanguage(value) == "eng" ? TTrackPreferences {"eng"}
                                                     : TTrackPreferences {"chi"};
        }
    }
    return {"chi"};
}

} // namespace

// "en_US.UTF-8" is cut at '_' to "en" and gives "eng", and "zh-CN" gives "chi". An unknown "xx-YY"
// stays "xx".
std::string CanonicalLanguage(const std::string &tag)
{
    std::string code = Lower(Trim(tag));
    code = code.substr(0, code.find_first_of("-_.@"));
    for (const auto &spellings : kLanguages) {
        if (std::find(spellings.begin(), spellings.end(), code) != spellings.end()) {
            return spellings.front();
        }
    }
    return code;
}

bool SameLanguage(const std::string &a, const std::string &b)
{
    const std::string left = CanonicalLanguage(a);
    // Only a's form is tested for empty or "und", but b's must equal it, so an empty or "und" tag
    // never matches anything.
    return !left.empty() && left != "und" && left == CanonicalLanguage(b);
}

TAudioTrackChoice ParseAudioTracks(const std::string &text)
{
    const std::string trimmed = Trim(text);
    // A blank text or "auto" in any letter case gives the default choice: atDesigned with no
    // preferences.
    if (trimmed.empty() || Lower(trimmed) == "auto") {
        return {};
    }
    if (Lower(trimmed) == "all") {
        return {atAll, {}};
    }
    return {atPreferred, SplitPreferences(trimmed, "audiotracks")};
}

TSubtitleChoice ParseSubtitles(const std::string &text)
{
    const std::string trimmed = Trim(text);
    const std::size_t colon = trimmed.find(':');
    // The mode is the lowered text before the first colon. ":eng" has an empty mode, which means
    // auto, so it throws below, and "keep:" throws as an empty preference.
    const std::string mode = Lower(trimmed.substr(0, colon));
    TSubtitleChoice choice;
    if (mode.empty() || mode == "auto") {
        choice.Mode = smAuto;
    } else if (mode == "none") {
        choice.Mode = smNone;
    } else if (mode == "keep") {
        choice.Mode = smKeep;
    } else if (mode == "burn") {
        choice.Mode = smBurn;
    } else {
        throw FFmpegException("Unknown subtitle choice \"" + text
            + "\" (auto, none, keep[:LANGUAGES] or burn[:LANGUAGES])");
    }
    if (colon != std::string::npos) {
        if (choice.Mode != smKeep && choice.Mode != smBurn) {
            throw FFmpegException("Only keep and burn take languages: \"" + text + "\"");
        }
        // For example, "KEEP:eng,jpn" gives smKeep with {"eng", "jpn"}.
        choice.Preferences = SplitPreferences(trimmed.substr(colon + 1), "subtitles");
    }
    return choice;
}

// Preferences form the outer loop, so their order beats the track order: tracks [jpn, eng] with
// {"eng", "jpn"} give 1. Each preference must be non-empty, as SplitPreferences ensures.
int PickTrack(const std::vector<TTrackInfo> &tracks, const TTrackPreferences &preferences)
{
    for (const std::string &preference : preferences) {
        if (preference[0] == '#') {
            const int n = std::atoi(preference.c_str() + 1);
            // "#N" counts across the whole list, and an N past its end is skipped rather than
            // treated as an error.
            if (n >= 1 && n <= static_cast<int>(tracks.size())) {
                return n - 1;
            }
            continue;
        }
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (SameLanguage(tracks[i].Language, preference)) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

TTrackPreferences InterfaceLanguages()
{
    std::lock_guard<std::mutex> guard(interfaceLock);
    // A copy is returned. While nothing is stored, the locale is read on every call, and storing
    // an empty list returns to the locale.
    return interfaceLanguages.empty() ? LocaleLanguages() : interfaceLanguages;
}

void SetInterfaceLanguages(const TTrackPreferences &languages)
{
    std::lock_guard<std::mutex> guard(interfaceLock);
    interfaceLanguages = languages;
}

} // namespace vm
