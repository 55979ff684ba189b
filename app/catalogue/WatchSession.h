// Watch folders for a program with its own event loop (the main window): a watcher per folder,
// the ledger the command line shares, the records of a ready file's task made from its folder's
// stored choices, and what is done once its output passed the check. No toolkit; every call on
// the one thread that owns the session; nothing blocks.
#pragma once

#include "Converter.h"
#include "OptionRecords.h"
#include "catalogue/AddFlow.h"
#include "catalogue/WatchFolder.h"
#include "catalogue/WatchSettings.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vm {

// A file of a watch folder that is ready to convert.
struct TWatchArrival
{
    TWatchFolderSetting Folder; // the folder's choices as they were when the file came
    std::string Path;
    TFileStamp Stamp;
};

// The ledger of the watch folders ("watch.ini") beside a settings file.
std::string WatchLedgerPath(const std::string &settingsPath);

class TWatchSession
{
public:
    TWatchSession(std::vector<TWatchFolderSetting> folders, const std::string &ledgerPath);
    ~TWatchSession();
    TWatchSession(const TWatchSession &) = delete;
    TWatchSession &operator=(const TWatchSession &) = delete;

    const std::vector<TWatchFolderSetting> &Folders() const { return folders_; }
    // Looks at every folder without waiting; the files that became ready since and that the
    // ledger has no outcome for as they are now, in folder order, each once (a file that
    // changes later comes again). A file whose conversion a killed program finished is
    // recorded as converted and its after-conversion step done here.
    std::vector<TWatchArrival> TakeArrivals();
    // Keeps in the ledger that the file's conversion begins, to the output named: a program
    // killed before it recorded the end converts it no second time. False when it cannot.
    bool Started(const TWatchArrival &arrival, const std::string &output);
    // Keeps the outcome in the ledger; a converted file is then kept, moved or trashed as its
    // folder says. The reason of what could not be done, else "".
    std::string Finish(const TWatchArrival &arrival, TWatchOutcome outcome);

private:
    std::vector<TWatchFolderSetting> folders_;
    std::vector<std::unique_ptr<TFolderWatcher>> watchers_; // one per folder, same order
    TWatchLedger ledger_;
};

// The records of a ready file's task, as a multiple-file add makes them from the folder's
// stored choices, its output named in the folder's output folder around `taken` and `sources`
// (ResolveOutputName). The task itself is made when the batch starts.
struct TWatchedTask
{
    TInputOptions Input;
    TOutputOptions Output;
    std::string Refusal; // why the file cannot be converted; "" when it can
    bool NotMedia = false; // the probe cannot read it: skipped until it changes
};
TWatchedTask MakeWatchedTask(TConverter &converter, const TWatchArrival &arrival, bool overwrite,
    const std::set<std::string> &taken, const TBatchSources &sources);

} // namespace vm
