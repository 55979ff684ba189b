// The looks a window can wear. A look is a palette: five are built into the program, the
// others are theme files in the folder "skins" beside the executable. One style-sheet
// template turns a palette into the window's Qt style sheet.
#pragma once

#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace vm {

struct TSkinEntry
{
    const char *Value; // the stored "skin/SetSkin" text
    const char *MenuText; // null: no menu entry, the value is only read
    const char *BuiltIn; // the built-in look's name, or null
    const char *ThemeFile; // the theme file's name in "skins", or null
};

// Every look, in menu order ("skin17" last, without an entry).
const std::vector<TSkinEntry> &SkinTable();

// The folder of the theme files: "skins" in the program's folder.
QString SkinsFolder();

// The style sheet of a stored value; nothing for a value outside the table (compared exactly)
// or a theme file that cannot be read.
std::optional<QString> SkinSheet(const QString &value);

// Reads "skin/SetSkin" from the settings file and gives the window that look; any other value
// leaves the window as it is. "skin2" and "skin3" also restore a minimised application window.
// True when a look was applied.
bool ApplySkin(QWidget *window, const QString &settingsPath);

// Gives the window the look of a value at once (a skin menu entry); theme-file looks restore a
// minimised application window.
bool ApplySkinValue(QWidget *window, const QString &value);

} // namespace vm
