// The main window: watch folders. A look every second while the window runs; a ready file
// becomes a row through the add path's records and converts at once, or joins a running batch
// at its end; once converted and checked, the ledger keeps it and its source is kept, moved or
// trashed as its folder says.
#include "TForm1.h"

#include "WatchFoldersWindow.h"
#include "catalogue/SettingsFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTimer>
#include <QTreeWidget>

namespace vm {

namespace {

constexpr int kWatchLookMs = 1000;

} // namespace

void TForm1::StartWatching()
{
    const std::string settings = settingsPath_.toStdString();
    watch_ = std::make_unique<TWatchSession>(ReadWatchFolders(settings), WatchLedgerPath(settings));
    watchTimer_ = new QTimer(this);
    watchTimer_->setInterval(kWatchLookMs);
    connect(watchTimer_, &QTimer::timeout, this, &TForm1::LookAtWatchFolders);
    watchTimer_->start();
}

void TForm1::ShowWatchFolders()
{
    if (!watchWindow_) {
        watchWindow_ = new TWatchFoldersWindow(settings_, dialogs_.Chooser, dialogs_.Options, this);
        watchWindow_->OnChanged
            = [this](const std::vector<TWatchFolderSetting> &folders) { SetWatchFolders(folders); };
    }
    if (!EnsureLibraries()) { // the options window's lists come from the libraries' encoders
        return;
    }
    watchWindow_->SetFolders(watch_->Folders(), outputFolder_);
    watchWindow_->show();
    watchWindow_->raise();
    watchWindow_->activateWindow();
}

void TForm1::SetWatchFolders(const std::vector<TWatchFolderSetting> &folders)
{
    const std::string settings = settingsPath_.toStdString();
    if (!WriteWatchFolders(settings, folders)) {
        Log << tr("监视文件夹的设置无法保存：") + settingsPath_;
    }
    // Files already listed keep their rows; the new watchers find them again and pass them by.
    watch_ = std::make_unique<TWatchSession>(folders, WatchLedgerPath(settings));
    watchTimer_->start();
}

void TForm1::LookAtWatchFolders()
{
    // An add's windows write the shared settings and the list: the watch waits for them.
    if (watch_->Folders().empty() || QApplication::activeModalWidget() || ListBusy) {
        return;
    }
    if (!EnsureLibraries()) { // the probe of a ready file needs them
        watchTimer_->stop(); // until the folders are set again
        Log << tr("监视文件夹已停止：无法载入FFmpeg库");
        return;
    }
    bool added = false;
    for (const TWatchArrival &arrival : watch_->TakeArrivals()) {
        added = AddWatchedFile(arrival) || added;
    }
    if (!added) {
        return;
    }
    Renumber();
    if (state_ == wsEmpty || state_ == wsReady) {
        StartWatchedRows();
    }
}

bool TForm1::AddWatchedFile(const TWatchArrival &arrival)
{
    if (const auto listed = watchedRows_.find(arrival.Path); listed != watchedRows_.end()) {
        bool stillListed = false;
        for (int row = 0; row < lvTasks_->topLevelItemCount() && !stillListed; ++row) {
            stillListed = SourceOfRow(row).toStdString() == arrival.Path;
        }
        if (stillListed) {
            return false; // waiting or converting
        }
        watchedRows_.erase(listed); // its row was removed: the changed file comes anew
    }
    // A row the kept list brought back for this very file takes it.
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        if (RowStatus(row) == rsReady && SourceOfRow(row).toStdString() == arrival.Path) {
            watchedRows_.emplace(arrival.Path, arrival);
            return true;
        }
    }
    TBatchSources sources = ListedSources();
    sources.Add(arrival.Path);
    TWatchedTask task;
    try {
        task = MakeWatchedTask(
            converter_, arrival, cboExisting_->currentIndex() == 1, TakenOutputNames(), sources);
    } catch (const std::exception &e) { // the probe without its libraries
        Log << QString::fromStdString(arrival.Path + ": " + e.what());
        return false;
    }
    if (!task.Refusal.empty()) {
        Log << QString::fromStdString(task.Refusal);
        const std::string reason = watch_->Finish(
            arrival, task.NotMedia ? TWatchOutcome::Skipped : TWatchOutcome::Failed);
        if (!reason.empty()) {
            Log << QString::fromStdString(reason);
        }
        return false;
    }
    if (slots_->Add(task.Input, task.Output) < 0) {
        // Found again by the next start's scan, once the list has room.
        Log << tr("任务列表已满，监视文件夹的文件未加入：") + QString::fromStdString(arrival.Path);
        return false;
    }
    AppendRow(task.Input, task.Output);
    watchedRows_.emplace(arrival.Path, arrival);
    if (state_ == wsEmpty) {
        SetState(wsReady);
    }
    return true;
}

bool TForm1::StartWatchedRows()
{
    std::set<int> rows;
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        if (RowStatus(row) == rsReady && IsWatchedRow(row)) {
            rows.insert(row);
        }
    }
    if (rows.empty()) {
        return false;
    }
    stopped_ = false;
    watchStarted_ = true;
    RebuildTasks([&rows](int row) { return rows.count(row) > 0; });
    for (const int row : rows) {
        if (RowStatus(row) == rsFailed) { // its task could not be made again
            WatchedRowEnded(row, TWatchOutcome::Failed);
        }
    }
    StartTasks();
    return true;
}

bool TForm1::IsWatchedRow(int row) const
{
    return watchedRows_.count(SourceOfRow(row).toStdString()) > 0;
}

void TForm1::WatchedRowEnded(int row, TWatchOutcome outcome)
{
    const auto found = watchedRows_.find(SourceOfRow(row).toStdString());
    if (found == watchedRows_.end()) {
        return;
    }
    const std::string reason = watch_->Finish(found->second, outcome);
    if (!reason.empty()) {
        Log << QString::fromStdString(reason);
        if (QTreeWidgetItem *item = lvTasks_->topLevelItem(row)) {
            item->setToolTip(tcStatus, QString::fromStdString(reason));
        }
    }
    watchedRows_.erase(found);
}

void TForm1::WatchedRowStarts(int row, const std::string &output)
{
    const auto found = watchedRows_.find(SourceOfRow(row).toStdString());
    if (found != watchedRows_.end() && !watch_->Started(found->second, output)) {
        Log << tr("监视文件夹的记录无法写入：") + QString::fromStdString(found->second.Path);
    }
}

QString TForm1::OutputFolderOfRow(int row) const
{
    const auto found = watchedRows_.find(SourceOfRow(row).toStdString());
    return found == watchedRows_.end() ? outputFolder_
                                       : QString::fromStdString(found->second.Folder.OutputFolder);
}

} // namespace vm
