// The main window's watch folders as the settings file keeps them (a section of their own), and
// what becomes of a watched source once its output passed the check. No toolkit.
#pragma once

#include "catalogue/ConversionSettings.h"

#include <string>
#include <vector>

namespace vm {

// What is done with a watched source whose output passed the check.
enum class TAfterConvert {
    Keep,
    Move, // into TWatchFolderSetting::MoveFolder
    Trash // the desktop trash, restorable from the file manager
};

struct TWatchFolderSetting
{
    std::string Folder;
    bool Recursive = false; // "包括子文件夹"
    int SettleSeconds = 10; // unchanged this long before a file counts as copied
    // What the format chooser and the options window left for this folder.
    TConversionSettings Settings;
    std::string OutputFolder;
    TAfterConvert After = TAfterConvert::Keep;
    std::string MoveFolder;
    bool operator==(const TWatchFolderSetting &other) const;
};

// The section of the settings file that holds the watch folders.
inline constexpr char kWatchSection[] = "WatchFolders";

// The watch folders stored in the settings file, in their order; none when the section is
// missing. An entry without a folder is dropped.
std::vector<TWatchFolderSetting> ReadWatchFolders(const std::string &settingsPath);
// Replaces the stored watch folders (the section as a whole, the other sections kept). False
// when the file cannot be written.
bool WriteWatchFolders(
    const std::string &settingsPath, const std::vector<TWatchFolderSetting> &folders);

// "keep", "trash", "move:DIR" (the command line's --after); false for another text.
bool ParseAfterConvert(const std::string &text, TAfterConvert &after, std::string &moveFolder);

// Keeps, moves or trashes a converted source. A moved file that meets a name in the folder
// takes the first free "(New_n)" name; a move without a folder keeps the file. The reason when it
// could not be done, else "".
std::string ApplyAfterConvert(
    TAfterConvert after, const std::string &moveFolder, const std::string &source);

} // namespace vm
