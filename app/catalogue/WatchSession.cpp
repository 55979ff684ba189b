/*
 * Ties each stored watch folder to its own folder watcher, and all of them to one shared ledger.
 * It also builds a ready file's conversion records from the folder's stored choices. TakeArrivals
 * polls every watcher and passes the ready files through the ledger, handing back those still to
 * be converted. The caller then records the start with Started and the end with Finish, so the
 * ledger holds a Started entry while a conversion runs. folders_ and watchers_ are filled in one
 * loop, so index i names the same folder in both.
 */
#include "catalogue/WatchSession.h"

#include "catalogue/TargetSize.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vm {

std::string WatchLedgerPath(const std::string &settingsPath)
{
    // A settings file "/a/b/vm.ini" gives "/a/b/watch.ini". A bare name such as "vm.ini" has an
    // empty parent, which gives just "watch.ini", relative to the working directory.
    return (fs::path(settingsPath).parent_path() / "watch.ini").string();
}

TWatchSession::TWatchSession(
    std::vector<TWatchFolderSetting> folders, const std::string &ledgerPath)
    : folders_(std::move(folders)), ledger_(ledgerPath)
{
    for (const TWatchFolderSetting &folder : folders_) {
        TWatchRules rules;
        rules.Folder = folder.Folder;
        rules.Recursive = folder.Recursive;
        rules.Settle = std::chrono::seconds(folder.SettleSeconds);
        // What the folder's conversions write never comes back as a source.
        rules.Excluded = {folder.OutputFolder};
        if (folder.After == TAfterConvert::Move) {
            // The move folder is excluded as well, so a source moved there after its conversion is
            // not found again as a new arrival when that folder lies inside the watched one.
            rules.Excluded.push_back(folder.MoveFolder);
        }
        // Pushed in the order of folders_; TakeArrivals relies on this to pair watchers_[i] with
        // folders_[i].
        watchers_.push_back(std::make_unique<TFolderWatcher>(rules));
    }
}

TWatchSession::~TWatchSession() = default;

std::vector<TWatchArrival> TWatchSession::TakeArrivals()
{
    std::vector<TWatchArrival> arrivals;
    for (std::size_t i = 0; i < watchers_.size(); ++i) {
        watchers_[i]->Look();
        for (TWatchedFile &file : watchers_[i]->TakeReady()) {
            bool resumed = false;
            // An empty result (never handled, or changed since) means the file is to be converted.
            // Any recorded outcome drops the file, except that one Find just settled from Started
            // to Converted still owes its after-conversion step.
            if (!ledger_.Find(file.Path, file.Stamp, &resumed)) {
                // The arrival carries its own copy of the folder's choices. file.Path is moved
                // here and is not read again in this branch.
                arrivals.push_back(TWatchArrival {folders_[i], std::move(file.Path), file.Stamp});
            } else if (resumed) {
                ApplyAfterConvert(folders_[i].After, folders_[i].MoveFolder, file.Path);
            }
        }
    }
    return arrivals;
}

bool TWatchSession::Started(const TWatchArrival &arrival, const std::string &output)
{
    return ledger_.RecordStarted(arrival.Path, arrival.Stamp, output);
}

std::string TWatchSession::Finish(const TWatchArrival &arrival, TWatchOutcome outcome)
{
    // The outcome first: a program killed before the source moved converts it no second time.
    if (!ledger_.Record(arrival.Path, arrival.Stamp, outcome)) {
        // Returning before the after-conversion step leaves the source where it is when its
        // outcome could not be kept.
        return arrival.Path + ": the watch folders' ledger cannot be written";
    }
    // Failed and Skipped leave the source in place; only an output that passed the check leads to
    // keep, move or trash.
    if (outcome != TWatchOutcome::Converted) {
        return {};
    }
    return ApplyAfterConvert(arrival.Folder.After, arrival.Folder.MoveFolder, arrival.Path);
}

TWatchedTask MakeWatchedTask(TConverter &converter, const TWatchArrival &arrival, bool overwrite,
    const std::set<std::string> &taken, const TBatchSources &sources)
{
    TWatchedTask task;
    TFileStreamInfo info;
    if (std::string error; !ProbeSource(converter, arrival.Path, error, &info)) {
        // The source cannot be read as media. Per the header, a task marked this way is skipped
        // until the file changes; Input and Output stay default.
        task.NotMedia = true;
        task.Refusal = kUnreadableSourceText + arrival.Path + ": " + error;
        return task;
    }
    TConversionSettings settings = arrival.Folder.Settings;
    settings.SourceFile = arrival.Path;
    // The target size needs the probed duration. A non-empty refusal ends the task before any
    // record is made.
    if (const std::string refusal = ApplyTargetSizeFor(settings, info.Duration); !refusal.empty()) {
        task.Refusal = arrival.Path + ": " + refusal;
        return task;
    }
    task.Input = MakeInputRecord(arrival.Path);
    task.Input.StartTime = settings.ClipStart; // as a multiple-file add leaves it
    // The output name is built inside the folder's output folder from the source path and the
    // settings' output name. ResolveOutputName then settles it against `taken` and `sources`, with
    // `overwrite` passed on.
    const std::string name = ResolveOutputName(
        MultipleOutputName(arrival.Folder.OutputFolder, arrival.Path, settings.OutputFile),
        overwrite, taken, sources);
    task.Output = MakeOutputRecord(settings, name, false);
    return task;
}

} // namespace vm
