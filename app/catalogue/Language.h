// The language the program speaks: Chinese, the language its texts are written in, or English,
// their first translation and the fallback for every other locale. No toolkit needed: the
// windows and the command line choose by the same rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Marks a text of a table for translation without Qt: lupdate collects it under its context,
// and the windows translate it when they show it. Expands to the text itself, as Qt's does.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace vm {

enum class TLanguage { lgChinese, lgEnglish };

// The context of every text the catalogue, its option lists and the add path show.
inline constexpr char kCatalogueContext[] = "Catalogue";

// The settings file's choice: [Language] Language=zh|en.
inline constexpr char kLanguageSection[] = "Language";
inline constexpr char kLanguageKey[] = "Language";

// "zh" or "en" (as stored, or given with --lang); nothing for any other text.
std::optional<TLanguage> ParseLanguage(std::string_view code);
// "zh" or "en".
const char *LanguageCode(TLanguage language);

// The language of the user's locale names, most wanted first ("zh_CN.UTF-8", "zh-TW", "de",
// "C"): the first Chinese one means Chinese, the first English one, C or POSIX means English;
// other languages have no translation of their own and are passed over. None of them: English.
TLanguage LanguageOfLocales(const std::vector<std::string> &names);

// The locale names of the environment in the order gettext reads them: LANGUAGE's list (used
// only when the locale is not C or POSIX), then the first set of LC_ALL, LC_MESSAGES and LANG.
std::vector<std::string> EnvironmentLocales();

// The language for this run: the command line's choice for this run, else the settings file's
// [Language] when it names one, else the locale names.
TLanguage ChooseLanguage(const std::string &settingsPath, std::optional<TLanguage> commandLine,
    const std::vector<std::string> &locales);

// The language of the messages the catalogue makes (the add path's, the target size's, the media
// information's): set once at start, before any worker runs; Chinese until then.
void SetTextLanguage(TLanguage language);
TLanguage TextLanguage();

// The English of a catalogue text (context "Catalogue"), taken from the English translation at
// build time, for messages and for programs without Qt; the text itself when it has none or
// when the language is Chinese.
const char *CatalogueText(const char *chinese, TLanguage language);
const char *CatalogueText(const char *chinese); // in TextLanguage()
// `pattern` in TextLanguage() with its "%1" replaced by `argument`.
std::string CatalogueText(const char *pattern, const std::string &argument);

} // namespace vm
