/*
 * Chooses the language the windows speak, installs the program's and Qt's translators for it, and
 * translates catalogue texts under one context. gShownLanguage records the language installed
 * last. TakeLanguageArgument removes the --lang forms from the argument list before the rest of
 * the program reads it.
 */
#include "Translation.h"

#include "ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <vector>

namespace vm {

namespace {
TLanguage gShownLanguage = TLanguage::lgChinese; // main thread only
}

// Collects the locale's user-interface languages in preference order as std::string and passes
// them, with the settings path and the command-line choice, to ChooseLanguage.
TLanguage WindowLanguage(const QString &settingsPath, std::optional<TLanguage> commandLine)
{
    std::vector<std::string> locales;
    for (const QString &name : QLocale().uiLanguages()) {
        locales.push_back(name.toStdString());
    }
    return ChooseLanguage(settingsPath.toStdString(), commandLine, locales);
}

void InstallTranslations(TLanguage language, QTranslator &program, QTranslator &qt)
{
    // Both translators are removed first, so a second call replaces the previous language rather
    // than stacking on it; for Chinese the program translator stays out.
    QCoreApplication::removeTranslator(&program);
    QCoreApplication::removeTranslator(&qt);
    gShownLanguage = language;
    SetTextLanguage(language);
    const bool chinese = language == TLanguage::lgChinese;
    if (!chinese) {
        const QString folder = QDir(DataFolder()).filePath(QStringLiteral("translations"));
        if (program.load(QStringLiteral("vidmarn_en"), folder)) {
            QCoreApplication::installTranslator(&program);
        } else {
            qWarning("Vidmarn: the English translation vidmarn_en.qm is missing in %s",
                qPrintable(folder));
        }
    }
    // Qt's dialogs and buttons in the same language; Chinese in the simplified script the
    // program's texts are written in.
    const QString qtName = chinese ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_en");
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt.load(qtName, qtFolder)) {
        QCoreApplication::installTranslator(&qt);
    } else {
        qWarning("Vidmarn: Qt's translation %s is missing in %s", qPrintable(qtName),
            qPrintable(qtFolder));
    }
}

TLanguage ShownLanguage()
{
    return gShownLanguage;
}

QString Shown(const char *designed)
{
    // Looks the text up under kCatalogueContext; a text with no translation comes back unchanged.
    return QCoreApplication::translate(kCatalogueContext, designed);
}

QString Shown(const std::string &designed)
{
    return Shown(designed.c_str());
}

std::optional<TLanguage> TakeLanguageArgument(QStringList &arguments)
{
    std::optional<TLanguage> language;
    // Starts after the program name. i is not advanced after a removal, because the next argument
    // shifts into place: ["prog","--lang","en","x"] becomes ["prog","x"] with value "en". A
    // trailing "--lang" removes only itself and gives an empty value. Each occurrence replaces the
    // result, so the last one wins, and an unknown last value leaves none.
    for (int i = 1; i < arguments.size();) {
        QString value;
        if (arguments[i] == QLatin1String("--lang")) {
            value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            arguments.remove(i, std::min<qsizetype>(2, arguments.size() - i));
        } else if (arguments[i].startsWith(QLatin1String("--lang="))) {
            // Skips the seven characters of "--lang=".
            value = arguments[i].mid(7);
            arguments.remove(i);
        } else {
            ++i;
            continue;
        }
        language = ParseLanguage(value.toStdString());
        if (!language) {
            qWarning("vidmarn: --lang takes en or zh, not \"%s\"", qPrintable(value));
        }
    }
    return language;
}

} // namespace vm
