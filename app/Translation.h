// The windows' language: which one this run speaks, its translators, and the catalogue's texts
// as shown.
#pragma once

#include "catalogue/Language.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

class QCoreApplication;
class QTranslator;

namespace vm {

// The language a window program speaks: `commandLine` (--lang), else the settings file's
// [Language], else the first Chinese or English of QLocale's user-interface languages.
TLanguage WindowLanguage(const QString &settingsPath, std::optional<TLanguage> commandLine);

// Loads the program's translation (none for Chinese: its texts are Chinese) and Qt's own for
// the language into `program` and `qt` and installs them; a missing file is logged and the
// texts stay as written. Main thread, before the windows are made.
void InstallTranslations(TLanguage language, QTranslator &program, QTranslator &qt);
// The language InstallTranslations installed last (Chinese before any).
TLanguage ShownLanguage();

// A catalogue text (a preset, an option list's entry, a status or a message of the add path)
// as the windows show it: translated, while the designed Chinese stays the stored value.
QString Shown(const std::string &designed);
QString Shown(const char *designed);

// Takes "--lang en|zh" and "--lang=en|zh" out of the program's arguments. A missing or unknown
// value leaves the choice to the settings and the locale, with a warning.
std::optional<TLanguage> TakeLanguageArgument(QStringList &arguments);

} // namespace vm
