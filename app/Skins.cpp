/*
 * Turns a stored skin value into a Qt style sheet and puts it on a window. A value is looked up
 * exactly in SkinTable. Its entry names either a palette built into this file or a theme file in
 * SkinsFolder. Either palette text goes through ParsePalette. SheetOfPalette then checks all
 * eleven keys and fills them into the one shared template, so a palette that leaves out a key or
 * gives a bad colour yields no sheet. Apply joins these steps for both public entry points, which
 * differ only in when a minimised main window is first restored.
 */
#include "Skins.h"

#include "ProgramFolders.h"
#include "catalogue/SettingsFile.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMap>
#include <QTextStream>
#include <QWidget>

namespace vm {

namespace {

using TPalette = QMap<QString, QString>;

// The keys of a palette; a theme file must give each of them.
const char *const kPaletteKeys[] = {"window", "text", "base", "bar", "bartext", "button",
    "buttontext", "highlight", "highlighttext", "border", "radius"};

// Pairs a name, matched against TSkinEntry::BuiltIn with qstrcmp, with palette text that is parsed
// exactly like a theme file's.
struct TBuiltInLook
{
    const char *Name;
    const char *Palette; // the same "key=value" lines as a theme file
};

// Each look here gives all eleven keys, with hex colours and a radius within 20, so each one
// passes SheetOfPalette.
const TBuiltInLook kBuiltInLooks[] = {
    {"WinXP",
        "window=#ece9d8\ntext=#000000\nbase=#ffffff\nbar=#245edb\nbartext=#ffffff\n"
        "button=#f4f3ee\nbuttontext=#000000\nhighlight=#316ac5\nhighlighttext=#ffffff\n"
        "border=#7f9db9\nradius=3"},
    {"Protein",
        "window=#f4f4f4\ntext=#202020\nbase=#ffffff\nbar=#9aa4ad\nbartext=#101010\n"
        "button=#e6e6e6\nbuttontext=#202020\nhighlight=#6d8fb3\nhighlighttext=#ffffff\n"
        "border=#a0a0a0\nradius=8"},
    {"DeepBlue",
        "window=#1d3557\ntext=#f1f4f8\nbase=#14263f\nbar=#0f1f36\nbartext=#dfe8f5\n"
        "button=#2b4c7e\nbuttontext=#ffffff\nhighlight=#4f8fe6\nhighlighttext=#ffffff\n"
        "border=#40659a\nradius=3"},
    {"BlueGlass",
        "window=#cfe3f7\ntext=#0d2a4a\nbase=#f3f9ff\nbar=#7fb2e5\nbartext=#08223f\n"
        "button=#e5f1fc\nbuttontext=#0d2a4a\nhighlight=#3d8ad6\nhighlighttext=#ffffff\n"
        "border=#79a6d2\nradius=6"},
    {"MacOS",
        "window=#ececec\ntext=#1d1d1f\nbase=#ffffff\nbar=#d6d6d6\nbartext=#1d1d1f\n"
        "button=#fafafa\nbuttontext=#1d1d1f\nhighlight=#0a84ff\nhighlighttext=#ffffff\n"
        "border=#b8b8b8\nradius=7"},
};

// One template for every look; "@key@" stands for a palette entry, "@barlight@" and
// "@buttonlight@" for lighter shades of "bar" and "button".
const char kSheetTemplate[] = R"(
QMainWindow, QDialog { background: @window@; color: @text@; }
QLabel, QCheckBox, QRadioButton, QGroupBox { color: @text@; }
QGroupBox { border: 1px solid @border@; border-radius: @radius@px; margin-top: 9px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QToolBar { border: none; border-bottom: 1px solid @border@;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @barlight@, stop:1 @bar@); }
QToolBar QToolButton { color: @bartext@; border: 1px solid transparent;
    border-radius: @radius@px; }
QToolBar QToolButton:hover { border-color: @highlight@; }
QToolBar QToolButton:disabled { color: @border@; }
QPushButton { color: @buttontext@; border: 1px solid @border@; border-radius: @radius@px;
    padding: 3px 12px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @buttonlight@, stop:1 @button@); }
QPushButton:hover { border-color: @highlight@; }
QPushButton:pressed { background: @button@; }
QPushButton:disabled { color: @border@; }
QLineEdit, QComboBox, QSpinBox, QTreeView, QListView, QTextEdit, QPlainTextEdit {
    background: @base@; color: @text@; border: 1px solid @border@;
    selection-background-color: @highlight@; selection-color: @highlighttext@; }
QComboBox QAbstractItemView { background: @base@; color: @text@; }
QHeaderView::section { background: @bar@; color: @bartext@; border: none;
    border-right: 1px solid @border@; padding: 2px 4px; }
QTabWidget::pane { border: 1px solid @border@; }
QTabBar::tab { background: @button@; color: @buttontext@; border: 1px solid @border@;
    padding: 4px 10px; }
QTabBar::tab:selected { background: @highlight@; color: @highlighttext@; }
QMenu { background: @base@; color: @text@; border: 1px solid @border@; }
QMenu::item:selected { background: @highlight@; color: @highlighttext@; }
QStatusBar { background: @bar@; color: @bartext@; }
QProgressBar { background: @base@; color: @text@; border: 1px solid @border@;
    text-align: center; }
QProgressBar::chunk { background: @highlight@; }
QSlider::groove:horizontal { height: 4px; background: @border@; }
QSlider::handle:horizontal { width: 10px; margin: -5px 0; background: @highlight@;
    border-radius: 3px; }
)";

// "key=value" lines; "[section]" and ";" comment lines are skipped.
TPalette ParsePalette(const QString &text)
{
    TPalette palette;
    // Lines are split on '\n' only; the trim below also drops a '\r' left at the end of a line.
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('['))) {
            continue;
        }
        // A key needs at least one character before '=': a line such as "=x" (equals at 0) or one
        // with no '=' at all (-1) is skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) {
            // Keys are lower-cased and both sides trimmed, so " Bar = #245edb " is stored as "bar"
            // → "#245edb"; a repeated key replaces the earlier one, so the last line wins.
            palette.insert(line.left(equals).trimmed().toLower(), line.mid(equals + 1).trimmed());
        }
    }
    return palette;
}

// The style sheet of a complete palette; nothing when a key is missing or a colour is invalid.
std::optional<QString> SheetOfPalette(const TPalette &palette)
{
    QString sheet = QString::fromLatin1(kSheetTemplate);
    // Every key is checked before the sheet is returned; the first missing or invalid one ends
    // with nothing, so no half-filled sheet ever leaves here.
    for (const char *key : kPaletteKeys) {
        const QString name = QString::fromLatin1(key);
        const QString value = palette.value(name);
        // For "radius" an empty value fails and toUInt() must give at most 20; each other key must
        // be a colour name QColor accepts. A missing key reads as an empty string, which fails
        // both tests.
        const bool valid = name == QLatin1String("radius")
            ? value.toUInt() <= 20 && !value.isEmpty()
            : QColor::isValidColorName(value);
        if (!valid) {
            return std::nullopt;
        }
        // The '@' on both sides keeps "@bar@" from matching inside "@bartext@" or "@barlight@", so
        // the order of the keys does not matter; every occurrence is replaced.
        sheet.replace(QLatin1Char('@') + name + QLatin1Char('@'), value);
    }
    // The two gradient tops are derived after the loop, from colours already checked: lighter(125)
    // makes "bar" 25% brighter, and lighter(108) makes "button" 8% brighter.
    sheet.replace(QStringLiteral("@barlight@"),
        QColor::fromString(palette.value(QStringLiteral("bar"))).lighter(125).name());
    sheet.replace(QStringLiteral("@buttonlight@"),
        QColor::fromString(palette.value(QStringLiteral("button"))).lighter(108).name());
    return sheet;
}

// Linear search by exact, case-sensitive comparison; the returned pointer stays valid because the
// table is a function-local static that lives until the program ends.
const TSkinEntry *FindSkin(const QString &value)
{
    for (const TSkinEntry &entry : SkinTable()) {
        if (value == QLatin1String(entry.Value)) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<QString> SheetOfEntry(const TSkinEntry &entry)
{
    // A built-in name takes precedence over a theme file; a name missing from kBuiltInLooks gives
    // nothing rather than falling back to a file.
    if (entry.BuiltIn) {
        for (const TBuiltInLook &look : kBuiltInLooks) {
            if (qstrcmp(look.Name, entry.BuiltIn) == 0) {
                return SheetOfPalette(ParsePalette(QString::fromLatin1(look.Palette)));
            }
        }
        return std::nullopt;
    }
    // Theme files are looked up by name inside SkinsFolder and read as UTF-8 text; a file that
    // cannot be opened gives nothing.
    QFile file(QDir(SkinsFolder()).filePath(QString::fromLatin1(entry.ThemeFile)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    return SheetOfPalette(ParsePalette(QString::fromUtf8(file.readAll())));
}

// Every top-level QMainWindow that is minimised returns to its normal state, not only the window
// being skinned.
void RestoreMinimisedMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget) && widget->isMinimized()) {
            widget->showNormal();
        }
    }
}

bool Apply(QWidget *window, const QString &value, bool restoreForThemes)
{
    const TSkinEntry *entry = FindSkin(value);
    if (!entry) {
        return false;
    }
    // With restoreForThemes, every theme-file entry restores; without it, only "skin2" and "skin3"
    // do.
    const bool restore = restoreForThemes
        ? entry->ThemeFile != nullptr
        : value == QLatin1String("skin2") || value == QLatin1String("skin3");
    // The restore comes before the sheet is built, so it happens even when the theme file then
    // cannot be read and false is returned.
    if (restore) {
        RestoreMinimisedMainWindow();
    }
    const std::optional<QString> sheet = SheetOfEntry(*entry);
    if (!sheet) {
        return false;
    }
    // The sheet is set on the given window, so it cascades to that window's children, including
    // ones added later.
    window->setStyleSheet(*sheet);
    // The value is kept as the window's "skin" property only when a sheet was actually applied.
    window->setProperty("skin", value);
    return true;
}

} // namespace

// The order here is the skin menu's order, not the numeric order of the values.
const std::vector<TSkinEntry> &SkinTable()
{
    // Built once on first call. "skin17" has no menu text, so it is never offered in the menu but
    // is still honoured when read from the settings.
    static const std::vector<TSkinEntry> table = {
        {"skin2", QT_TRANSLATE_NOOP("Catalogue", "微软MSN皮肤"), nullptr, "msn.skn"},
        {"skin18", QT_TRANSLATE_NOOP("Catalogue", "冬天的色彩皮肤"), nullptr, "winter.skn"},
        {"skin3", QT_TRANSLATE_NOOP("Catalogue", "WMP10皮肤"), nullptr, "mp10.skn"},
        {"skin4", QT_TRANSLATE_NOOP("Catalogue", "WinXP标准皮肤"), "WinXP", nullptr},
        {"skin5", QT_TRANSLATE_NOOP("Catalogue", "Protein样式皮肤"), "Protein", nullptr},
        {"skin6", QT_TRANSLATE_NOOP("Catalogue", "RealOne风格皮肤"), nullptr, "RealOne.skn"},
        {"skin7", QT_TRANSLATE_NOOP("Catalogue", "深蓝色皮肤"), "DeepBlue", nullptr},
        {"skin8", QT_TRANSLATE_NOOP("Catalogue", "蓝色玻璃皮肤"), "BlueGlass", nullptr},
        {"skin9", QT_TRANSLATE_NOOP("Catalogue", "Vista风格皮肤"), nullptr, "Longhorn.skn"},
        {"skin1", QT_TRANSLATE_NOOP("Catalogue", "Mac苹果皮肤"), "MacOS", nullptr},
        {"skin10", QT_TRANSLATE_NOOP("Catalogue", "深绿色皮肤"), nullptr, "DeepGreen.skn"},
        {"skin11", QT_TRANSLATE_NOOP("Catalogue", "桔红色皮肤"), nullptr, "DeepOrange.skn"},
        {"skin12", QT_TRANSLATE_NOOP("Catalogue", "绿色玻璃皮肤"), nullptr, "GreenGlass.skn"},
        {"skin13", QT_TRANSLATE_NOOP("Catalogue", "时尚蓝色blue皮肤"), nullptr, "OneBlue.skn"},
        {"skin14", QT_TRANSLATE_NOOP("Catalogue", "时尚的Cyan皮肤"), nullptr, "OneCyan.skn"},
        {"skin15", QT_TRANSLATE_NOOP("Catalogue", "运动黑色皮肤"), nullptr, "SportsBlack.skn"},
        {"skin16", QT_TRANSLATE_NOOP("Catalogue", "XP绿色皮肤"), nullptr, "xpgreen.skn"},
        {"skin17", nullptr, nullptr, "royale.skn"},
    };
    return table;
}

QString SkinsFolder()
{
    return QDir(DataFolder()).filePath(QStringLiteral("skins"));
}

std::optional<QString> SkinSheet(const QString &value)
{
    const TSkinEntry *entry = FindSkin(value);
    // Unlike Apply, this touches no window and restores none.
    return entry ? SheetOfEntry(*entry) : std::nullopt;
}

bool ApplySkin(QWidget *window, const QString &settingsPath)
{
    // The value comes from section "skin", key "SetSkin". Anything not in the table, including
    // whatever IniRead gives for a missing key, makes Apply return false and leaves the window
    // unchanged.
    const QString value
        = QString::fromStdString(IniRead(settingsPath.toStdString(), "skin", "SetSkin"));
    // With false here, only "skin2" and "skin3" restore a minimised window when the stored look is
    // applied.
    return Apply(window, value, false);
}

bool ApplySkinValue(QWidget *window, const QString &value)
{
    return Apply(window, value, true);
}

} // namespace vm
