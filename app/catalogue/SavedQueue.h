// SavedQueue: the main window's task list kept on disk, so that a restart, a crash or a power
// cut loses no row. One "[Task]" block per row, in row order, with the row's option records
// as "Record.Field=value" lines; only the fields that differ from a fresh record are written.
// Values escape "\" as "\\" and line breaks as "\n" and "\r". No toolkit needed.
#pragma once

#include "OptionRecords.h"

#include <string>
#include <vector>

namespace vm {

struct TQueuedTask
{
    TInputOptions Input;
    TOutputOptions Output;
    bool Done = false; // the row's last conversion finished
    std::string Subfolder; // the row's TTaskSlot::Subfolder
};

// "queue.ini" in the folder of the settings file.
std::string QueueFilePath(const std::string &settingsPath);

// Writes the whole list beside the file, flushes it to the disk and renames it over the old
// one, under the queue's lock (TStateFileLock): a reader finds the old list or the new one,
// never a part, whoever else saves. False when it cannot be written (the old file stays).
bool SaveQueue(const std::string &path, const std::vector<TQueuedTask> &tasks);

// The stored list; a missing or unreadable file is an empty list. Unknown names and values
// that do not parse leave the field at its default.
std::vector<TQueuedTask> LoadQueue(const std::string &path);

} // namespace vm
