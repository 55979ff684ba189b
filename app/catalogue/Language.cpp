/*
 * Picks the language for a run and translates the catalogue's Chinese texts into English. The
 * choice goes in order: the command line, then the settings file's stored code, then the locale
 * names read from the environment in gettext's order. SetTextLanguage stores the result in an
 * atomic global, and every one-argument CatalogueText call reads it. English lookups use a map
 * built on first use from the generated table; a text with no entry comes back unchanged.
 */
#include "catalogue/Language.h"

#include "FFmpeg/TrackChoice.h"
#include "catalogue/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace vm {

namespace {

// Chinese until SetTextLanguage runs; being atomic, a read from another thread always gets a whole
// value.
std::atomic<TLanguage> gTextLanguage {TLanguage::lgChinese};

bool StartsWith(std::string_view text, std::string_view start)
{
    // substr clamps to the text's length, so a shorter text just compares unequal: "zh" against
    // "zh_" compares "zh" with "zh_".
    return text.substr(0, start.size()) == start;
}

// One language name's verdict: Chinese, English, or none (a language without a translation).
std::optional<TLanguage> LanguageOfName(std::string_view name)
{
    // Each prefix ends in a separator, so "zh_CN.UTF-8" matches but a name like "zhx" does not.
    if (name == "zh" || StartsWith(name, "zh_") || StartsWith(name, "zh-")
        || StartsWith(name, "zh.")) {
        return TLanguage::lgChinese;
    }
    if (name == "C" || name == "POSIX" || StartsWith(name, "C.") || name == "en"
        || StartsWith(name, "en_") || StartsWith(name, "en-") || StartsWith(name, "en.")) {
        return TLanguage::lgEnglish;
    }
    return std::nullopt;
}

std::string Variable(const char *name)
{
    const char *value = std::getenv(name);
    // An unset variable and an empty one both give "".
    return value ? value : "";
}

struct TEnglishText
{
    const char *Chinese;
    const char *English;
};

// The catalogue's English, generated from the translation file.
const TEnglishText kCatalogueEnglish[] = {
#include "CatalogueEnglish.inc"
};

} // namespace

std::optional<TLanguage> ParseLanguage(std::string_view code)
{
    if (code == "zh") {
        return TLanguage::lgChinese;
    }
    if (code == "en") {
        return TLanguage::lgEnglish;
    }
    return std::nullopt;
}

const char *LanguageCode(TLanguage language)
{
    return language == TLanguage::lgChinese ? "zh" : "en";
}

TLanguage LanguageOfLocales(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        // The first name with a verdict wins: {"de", "en_US", "zh_CN"} passes over "de" and gives
        // English.
        if (const auto language = LanguageOfName(name)) {
            return *language;
        }
    }
    return TLanguage::lgEnglish;
}

std::vector<std::string> EnvironmentLocales()
{
    std::string locale = Variable("LC_ALL");
    if (locale.empty()) {
        locale = Variable("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = Variable("LANG");
    }
    std::vector<std::string> names;
    // gettext ignores LANGUAGE under the C locale.
    const bool plain = locale.empty() || locale == "C" || locale == "POSIX";
    const std::string list = Variable("LANGUAGE");
    // find returns npos on the last item, hence the min. Empty items from "::" are skipped. For
    // example, "zh_CN:en" gives "zh_CN" then "en".
    for (std::size_t start = 0; !plain && start < list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) {
            names.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    // The locale always comes last, as "C" when none is set, so the list is never empty.
    names.push_back(locale.empty() ? "C" : locale);
    return names;
}

TLanguage ChooseLanguage(const std::string &settingsPath, std::optional<TLanguage> commandLine,
    const std::vector<std::string> &locales)
{
    if (commandLine) {
        return *commandLine;
    }
    // A stored text other than "zh" or "en" falls through to the locale names.
    if (const auto stored = ParseLanguage(IniRead(settingsPath, kLanguageSection, kLanguageKey))) {
        return *stored;
    }
    return LanguageOfLocales(locales);
}

void SetTextLanguage(TLanguage language)
{
    gTextLanguage = language;
    // "自动（界面语言优先）" picks the sound track in the language the user reads.
    SetInterfaceLanguages({language == TLanguage::lgChinese ? "chi" : "eng"});
}

TLanguage TextLanguage()
{
    return gTextLanguage;
}

const char *CatalogueText(const char *chinese)
{
    return CatalogueText(chinese, TextLanguage());
}

std::string CatalogueText(const char *pattern, const std::string &argument)
{
    std::string text = CatalogueText(pattern);
    // Only the first "%1" is replaced: "%1声道" with "4" gives "4声道".
    if (const auto at = text.find("%1"); at != std::string::npos) {
        text.replace(at, 2, argument);
    }
    return text;
}

const char *CatalogueText(const char *chinese, TLanguage language)
{
    if (language == TLanguage::lgChinese) {
        return chinese;
    }
    // Built once, on the first English lookup. The keys view the table's literals, and emplace
    // keeps the first of any duplicate Chinese key.
    static const std::unordered_map<std::string_view, const char *> kEnglish = [] {
        std::unordered_map<std::string_view, const char *> english;
        for (const TEnglishText &text : kCatalogueEnglish) {
            english.emplace(text.Chinese, text.English);
        }
        return english;
    }();
    const auto found = kEnglish.find(chinese);
    return found == kEnglish.end() ? chinese : found->second;
}

} // namespace vm
