/*
 * Keeps the watch folders in one section of the settings file as numbered keys ("1.Folder",
 * "1.Settle", and so on) under a "Count" key. It also carries out what becomes of a converted
 * source. One table of member pointers into TConversionSettings drives reading, writing and
 * comparing the conversion choices alike, so a field added to it takes part in all three.
 * ReadWatchFolders gathers the section into a key map and lets ReadEntry pick out each numbered
 * entry; WriteWatchFolders emits the same keys. ApplyAfterConvert trashes the source, or moves it
 * under a free name.
 */
#include "catalogue/WatchSettings.h"

#include "SafeFiles.h"
#include "catalogue/SettingsFile.h"
#include "catalogue/WatchFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <type_traits>
#include <variant>

namespace fs = std::filesystem;

namespace vm {

namespace {

// The conversion choices of a watch folder, one key each ("<n>.<key>" in the section).
using TSettingsField = std::variant<std::string TConversionSettings::*,
    std::int32_t TConversionSettings::*, std::int64_t TConversionSettings::*,
    double TConversionSettings::*, bool TConversionSettings::*>;
// Each entry is stored as "<n>.<key>". The variant alternative held by the member pointer decides
// how the value is turned into text and back.
const std::pair<const char *, TSettingsField> kSettingsFields[] = {
    {"Format", &TConversionSettings::FormatIndex},
    {"OutputFile", &TConversionSettings::OutputFile},
    {"OutputExt", &TConversionSettings::OutputExt},
    {"AudioChannels", &TConversionSettings::AudioChannels},
    {"AudioSampleRate", &TConversionSettings::AudioSampleRate},
    {"FrameSize", &TConversionSettings::FrameSize},
    {"FrameRate", &TConversionSettings::FrameRate},
    {"VideoNorm", &TConversionSettings::VideoNorm},
    {"VideoFilters", &TConversionSettings::VideoFilters},
    {"Volume", &TConversionSettings::Volume},
    {"Loudness", &TConversionSettings::Loudness},
    {"TargetSizeMb", &TConversionSettings::TargetSizeMb},
    {"AspectRatio", &TConversionSettings::AspectRatio},
    {"VideoCodec", &TConversionSettings::VideoCodec},
    {"AudioCodec", &TConversionSettings::AudioCodec},
    {"OutputFormat", &TConversionSettings::OutputFormat},
    {"Target", &TConversionSettings::Target},
    {"VideoTag", &TConversionSettings::VideoTag},
    {"VideoBitrate", &TConversionSettings::VideoBitrate},
    {"AudioBitrate", &TConversionSettings::AudioBitrate},
    {"AudioOnly", &TConversionSettings::AudioOnly},
};

// The words stored under "<n>.After"; both reading and writing go through this table.
const std::pair<TAfterConvert, const char *> kAfterWords[] = {
    {TAfterConvert::Keep, "keep"}, {TAfterConvert::Move, "move"}, {TAfterConvert::Trash, "trash"}};

// The text form used both when writing the file and by operator==. Strings stay as they are, bools
// become "1" or "0", and numbers go through std::to_string, so a double 2.5 becomes "2.500000".
std::string FieldText(const TConversionSettings &settings, const TSettingsField &field)
{
    return std::visit(
        [&settings](auto member) -> std::string {
            const auto &value = settings.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>) {
                return value ? "1" : "0";
            } else {
                return std::to_string(value);
            }
        },
        field);
}

// A damaged number leaves the field at its reset value.
void SetField(TConversionSettings &settings, const TSettingsField &field, const std::string &text)
{
    std::visit(
        [&settings, &text](auto member) {
            auto &value = settings.*member;
            using TValue = std::decay_t<decltype(value)>;
            try {
                if constexpr (std::is_same_v<TValue, std::string>) {
                    value = text;
                } else if constexpr (std::is_same_v<TValue, bool>) {
                    // Only "1" reads as true; "true" or "yes" read as false.
                    value = text == "1";
                } else if constexpr (std::is_same_v<TValue, double>) {
                    // stod and stoll read the leading number and stop at the first other
                    // character, so "12abc" gives 12. Text with no leading number throws, and the
                    // catch leaves the field at its previous value.
                    value = std::stod(text);
                } else {
                    value = static_cast<TValue>(std::stoll(text));
                }
            } catch (const std::exception &) {
            }
        },
        field);
}

int NumberOr(const std::map<std::string, std::string> &keys, const std::string &key, int fallback)
{
    const auto found = keys.find(key);
    try {
        // A missing key gives the fallback. A present value that does not start with a number, or
        // does not fit an int, makes stoi throw and also gives the fallback.
        return found == keys.end() ? fallback : std::stoi(found->second);
    } catch (const std::exception &) {
        return fallback;
    }
}

std::string TextOf(const std::map<std::string, std::string> &keys, const std::string &key)
{
    const auto found = keys.find(key);
    // A missing key and an empty value read the same.
    return found == keys.end() ? std::string() : found->second;
}

TWatchFolderSetting ReadEntry(const std::map<std::string, std::string> &keys, const std::string &n)
{
    TWatchFolderSetting entry;
    entry.Folder = TextOf(keys, n + "Folder");
    entry.Recursive = TextOf(keys, n + "Recursive") == "1";
    // A negative stored settle is raised to 0. A missing or damaged one keeps the struct's default
    // of 10 seconds.
    entry.SettleSeconds = std::max(0, NumberOr(keys, n + "Settle", entry.SettleSeconds));
    entry.OutputFolder = TextOf(keys, n + "OutputFolder");
    const std::string after = TextOf(keys, n + "After");
    // A word not in kAfterWords leaves After at its default, Keep.
    for (const auto &[value, word] : kAfterWords) {
        if (after == word) {
            entry.After = value;
        }
    }
    entry.MoveFolder = TextOf(keys, n + "MoveFolder");
    for (const auto &[key, field] : kSettingsFields) {
        // Only keys that are present are applied, so a conversion field without a key keeps its
        // default-constructed value.
        if (keys.count(n + key)) {
            SetField(entry.Settings, field, keys.at(n + key));
        }
    }
    return entry;
}

} // namespace

bool TWatchFolderSetting::operator==(const TWatchFolderSetting &other) const
{
    if (Folder != other.Folder || Recursive != other.Recursive
        || SettleSeconds != other.SettleSeconds || OutputFolder != other.OutputFolder
        || After != other.After || MoveFolder != other.MoveFolder) {
        return false;
    }
    // The settings are compared through their text form. Only the fields in kSettingsFields count,
    // and doubles that agree to six decimals compare equal: 0.1234561 and 0.1234564 both give
    // "0.123456".
    for (const auto &[key, field] : kSettingsFields) {
        if (FieldText(Settings, field) != FieldText(other.Settings, field)) {
            return false;
        }
    }
    return true;
}

std::vector<TWatchFolderSetting> ReadWatchFolders(const std::string &settingsPath)
{
    std::map<std::string, std::string> keys;
    for (const auto &[key, value] : IniReadSection(settingsPath, kWatchSection)) {
        keys[key] = value;
    }
    std::vector<TWatchFolderSetting> folders;
    // Entries are read from 1 up to Count. A missing or damaged Count reads as 0, which gives no
    // folders.
    const int count = NumberOr(keys, "Count", 0);
    for (int i = 1; i <= count; ++i) {
        TWatchFolderSetting entry = ReadEntry(keys, std::to_string(i) + ".");
        // An entry without a folder is dropped, so the returned list can be shorter than Count,
        // with the later entries moving up.
        if (!entry.Folder.empty()) {
            folders.push_back(std::move(entry));
        }
    }
    return folders;
}

bool WriteWatchFolders(
    const std::string &settingsPath, const std::vector<TWatchFolderSetting> &folders)
{
    TIniKeys keys;
    // An empty list writes no Count key, which reads back as zero folders.
    if (!folders.empty()) {
        keys.emplace_back("Count", std::to_string(folders.size()));
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const TWatchFolderSetting &entry = folders[i];
        const std::string n = std::to_string(i + 1) + ".";
        keys.emplace_back(n + "Folder", entry.Folder);
        keys.emplace_back(n + "Recursive", entry.Recursive ? "1" : "0");
        keys.emplace_back(n + "Settle", std::to_string(entry.SettleSeconds));
        keys.emplace_back(n + "OutputFolder", entry.OutputFolder);
        // kAfterWords has one word for each of the three TAfterConvert values, so each entry gets
        // exactly one After key.
        for (const auto &[value, word] : kAfterWords) {
            if (entry.After == value) {
                keys.emplace_back(n + "After", word);
            }
        }
        keys.emplace_back(n + "MoveFolder", entry.MoveFolder);
        for (const auto &[key, field] : kSettingsFields) {
            keys.emplace_back(n + key, FieldText(entry.Settings, field));
        }
    }
    return IniWriteSection(settingsPath, kWatchSection, keys);
}

bool ParseAfterConvert(const std::string &text, TAfterConvert &after, std::string &moveFolder)
{
    // moveFolder is left untouched for keep and trash.
    if (text == "keep" || text == "trash") {
        after = text == "keep" ? TAfterConvert::Keep : TAfterConvert::Trash;
        return true;
    }
    // The prefix must be followed by a folder: "move:" alone is refused, while "move:out" gives
    // Move with moveFolder "out".
    if (text.rfind("move:", 0) == 0 && text.size() > 5) {
        after = TAfterConvert::Move;
        moveFolder = text.substr(5);
        return true;
    }
    return false;
}

std::string ApplyAfterConvert(
    TAfterConvert after, const std::string &moveFolder, const std::string &source)
{
    if (after == TAfterConvert::Trash) {
        // errno is read straight after MoveToTrash, which the header says sets it on failure.
        return MoveToTrash(source) ? std::string()
                                   : source + ": cannot move to the trash: " + std::strerror(errno);
    }
    if (after != TAfterConvert::Move) {
        return {};
    }
    // A move with no folder keeps the source and reports why.
    if (moveFolder.empty()) {
        return source + ": kept: no folder to move it to was chosen";
    }
    std::error_code error;
    // A failure to create the folder is not reported here; if the folder is still missing, the
    // rename below fails and its errno is reported.
    fs::create_directories(moveFolder, error);
    // The target starts as the source's own file name inside the move folder; FirstFreeName is
    // asked for a candidate that does not exist yet, so no existing file is chosen as the target.
    const std::string target
        = FirstFreeName(moveFolder + "/" + fs::path(source).filename().string(),
            [](const std::string &candidate) { return !fs::exists(candidate); });
    return RenameNoReplace(source, target)
        ? std::string()
        : source + ": cannot move to " + target + ": " + std::strerror(errno);
}

} // namespace vm
