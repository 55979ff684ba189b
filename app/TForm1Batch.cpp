// The main window: running the batch, its progress, pause, stop and end.
#include "TForm1.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "SystemServices.h"
#include "TimeText.h"
#include "catalogue/AddFlow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <utility>

namespace vm {

QString RowStatusText(TRowStatus status)
{
    switch (status) {
    case rsReady:
        return TForm1::tr("准备");
    case rsConverting:
        return TForm1::tr("转换中...");
    case rsMeasuring:
        return TForm1::tr("测量响度...");
    case rsFirstPass:
        return TForm1::tr("第一遍分析...");
    case rsPaused:
        return TForm1::tr("暂停");
    case rsStopped:
        return TForm1::tr("停止");
    case rsDone:
        return TForm1::tr("完成");
    case rsFailed:
        return TForm1::tr("失败");
    }
    return {};
}

TRowStatus TForm1::RowStatus(int row) const
{
    QTreeWidgetItem *item = lvTasks_->topLevelItem(row);
    return item ? static_cast<TRowStatus>(item->data(tcStatus, Qt::UserRole).toInt()) : rsReady;
}

void TForm1::SetItemStatus(QTreeWidgetItem *item, TRowStatus status)
{
    item->setText(tcStatus, RowStatusText(status));
    item->setData(tcStatus, Qt::UserRole, static_cast<int>(status));
}

void TForm1::SetRowStatus(int row, TRowStatus status)
{
    if (QTreeWidgetItem *item = lvTasks_->topLevelItem(row)) {
        SetItemStatus(item, status);
        QueueChanged();
    }
}

void TForm1::SetRowProgress(int row, int percent)
{
    if (QTreeWidgetItem *item = lvTasks_->topLevelItem(row)) {
        if (auto *bar = qobject_cast<QProgressBar *>(lvTasks_->itemWidget(item, tcProgress))) {
            bar->setValue(percent);
            bar->setFormat(QStringLiteral("%p%"));
        }
    }
}

void TForm1::RebuildTasks(const std::function<bool(int row)> &include)
{
    QDir().mkpath(outputFolder_);
    converter_.ClearTasks();
    taskRow_.clear();
    batchFolders_.clear();
    std::set<std::string> taken;
    const TBatchSources sources = ListedSources();
    for (int i = 0; i < TTaskSlots::kSlotCount; ++i) {
        TTaskSlot &slot = (*slots_)[i];
        if (slot.SlotMark != TSlotMark::Full || (include && !include(i))) {
            continue;
        }
        Log.clear();
        const QString folder = OutputFolderOfRow(i);
        QDir().mkpath(folder);
        batchRows_.push_back(i);
        TInputOptions input = slot.Input;
        // The record names the file the engine writes; the slot keeps its stored name.
        TOutputOptions output = slot.Output;
        const TAddResult added = AddConversionTask(
            converter_, input, output,
            [&] {
                return RebuildOutputName(TreeFolder(folder.toStdString(),
                                             KeepsFolderTree() ? slot.Subfolder : std::string()),
                    slot.Output.FileName, cboExisting_->currentIndex() == 1, taken, sources);
            },
            sources, folder.toStdString());
        if (added.Failure != TAddFailure::None) {
            // A stored task that cannot be made again (its source is gone): the row says so
            // and the batch goes on without it.
            Log << (added.Failure == TAddFailure::SourceIsOutput
                    ? QString::fromUtf8(kSourceIsOutputText)
                        + QString::fromStdString(added.OutputName)
                    : QString::fromStdString(added.Error));
            SetRowStatus(i, rsFailed);
            continue;
        }
        taskRow_.push_back(i);
        taken.insert(added.OutputName);
        batchFolders_.insert(
            batchFolders_.end(), added.MadeFolders.begin(), added.MadeFolders.end());
        WatchedRowStarts(i, added.OutputName);
    }
}

void TForm1::btnStartClick()
{
    if (paused_) {
        paused_ = false;
        SetState(wsRunning);
        converter_.Resume();
        return;
    }
    stopped_ = false;
    watchStarted_ = false;
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        SetRowProgress(row, 0); // also for a row that fails below
        SetRowStatus(row, rsReady);
    }
    RebuildTasks();
    StartTasks();
}

void TForm1::RetryFailedRows()
{
    if (state_ != wsReady) {
        return;
    }
    std::set<int> failed;
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        if (RowStatus(row) == rsFailed) {
            failed.insert(row);
            SetRowProgress(row, 0);
            SetRowStatus(row, rsReady);
        }
    }
    if (failed.empty()) {
        return;
    }
    stopped_ = false;
    watchStarted_ = false;
    RebuildTasks([&failed](int row) { return failed.count(row) > 0; });
    StartTasks();
}

void TForm1::StopAfterCurrent()
{
    if (state_ == wsRunning || state_ == wsPaused) {
        finishing_ = true;
        converter_.StopAfterRunning();
    }
}

void TForm1::StartTasks()
{
    for (int row : taskRow_) {
        SetRowProgress(row, 0);
        SetRowStatus(row, rsReady);
    }
    converter_.ThreadPriority = static_cast<TThreadPriority>(cboCpuUsage_->currentIndex());
    converter_.OnProgress
        = [this](TCustomConverter &, TProgressInfo *info) { ConverterProgress(*info); };
    converter_.OnTerminate = [this](TCustomConverter &, const TTerminateInfo &info) {
        // Arrives on a delivery thread: the window's work happens on the UI thread.
        QMetaObject::invokeMethod(
            this, [this, info] { ConverterTerminate(info); }, Qt::QueuedConnection);
    };
    SetState(wsRunning);
    if (converter_.TaskCount() == 0) {
        // Nothing could be started (every source is gone): the batch ends at once.
        ConverterTerminate(TTerminateInfo {-1, true, false, "", 0});
        return;
    }
    const int parallel = std::min(cboParallel_->currentIndex() + 1, converter_.TaskCount());
    StartBatchTimes(parallel);
    converter_.StartTask(parallel);
}

void TForm1::StartBatchTimes(int parallel)
{
    batchTimes_ = TBatchTimes(taskRow_.size());
    for (std::size_t task = 0; task < taskRow_.size(); ++task) {
        batchTimes_.SetSource(task, converter_.InputDuration(static_cast<int>(task)));
    }
    nextToStart_ = std::min(taskRow_.size(), static_cast<std::size_t>(parallel));
    for (std::size_t task = 0; task < nextToStart_; ++task) {
        batchTimes_.Started(task);
    }
}

void TForm1::ShowTimes(int task)
{
    const auto clock = [](double seconds) {
        return QString::fromStdString(
            FormatDuration(static_cast<std::int64_t>(std::max(0.0, seconds) * 1e6)).substr(0, 8));
    };
    const auto index = static_cast<std::size_t>(task);
    if (task >= 0 && !batchTimes_.IsEnded(index)) {
        QString tip = tr("速度 %1 倍").arg(batchTimes_.Speed(index), 0, 'f', 1);
        if (const double left = batchTimes_.FileLeftSeconds(index); left >= 0) {
            tip += tr("，剩余 %1").arg(clock(left));
        }
        if (QTreeWidgetItem *item = lvTasks_->topLevelItem(taskRow_[index])) {
            for (int column = 0; column < lvTasks_->columnCount(); ++column) {
                item->setToolTip(column, tip);
            }
        }
    }
    const TBatchTimes::TPosition position = batchTimes_.Position();
    QString text
        = tr("转换进度 %1/%2")
              .arg(std::min(position.Ended + std::max(position.Running, 1), position.Files))
              .arg(position.Files);
    if (position.LeftSeconds >= 0) {
        text += tr("，全部剩余约 %1").arg(clock(position.LeftSeconds));
    }
    statusBar()->showMessage(text);
    // The whole batch's share: files not started yet count with their sources' lengths.
    std::int64_t done = 0, total = 0;
    for (std::size_t file = 0; file < taskRow_.size(); ++file) {
        total += batchTimes_.LengthUs(file);
        done += batchTimes_.IsEnded(file) ? batchTimes_.LengthUs(file) : batchTimes_.DoneUs(file);
    }
    desktop_->ShowProgress(total > 0
            ? static_cast<double>(done) / static_cast<double>(total)
            : static_cast<double>(position.Ended) / std::max(position.Files, 1),
        position.Files - position.Ended);
}

// The launcher entry's progress goes; a user who is elsewhere hears of the end once.
void TForm1::AnnounceBatchEnd()
{
    desktop_->ClearProgress();
    const std::vector<int> rows = std::exchange(batchRows_, {});
    if (isActiveWindow() || rows.empty()) {
        return;
    }
    // Rows whose task could not be made again count as failed too.
    int converted = 0, failed = 0;
    for (const int row : rows) {
        converted += RowStatus(row) == rsDone ? 1 : 0;
        failed += RowStatus(row) == rsFailed ? 1 : 0;
    }
    desktop_->NotifyBatchEnd(converted, failed, outputFolder_);
}

void TForm1::btnPauseClick()
{
    paused_ = true;
    SetState(wsPaused);
    converter_.Pause();
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        if (RowStatus(row) == rsConverting || RowStatus(row) == rsMeasuring
            || RowStatus(row) == rsFirstPass) {
            SetRowStatus(row, rsPaused);
        }
    }
}

bool TForm1::ConfirmStop()
{
    return AskOkCancel(this, tr("提示信息"), tr("您确实要终止目前的转换工作吗？"));
}

void TForm1::btnStopClick()
{
    if (!ConfirmStop()) {
        return;
    }
    paused_ = false;
    stopped_ = true;
    toolStop_->setEnabled(false);
    converter_.Stop(true);
}

void TForm1::ConverterProgress(const TProgressInfo &info)
{
    if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskRow_.size())) {
        return;
    }
    const int row = taskRow_[static_cast<std::size_t>(info.TaskIndex)];
    // A task that normalises its loudness measures first: that pass fills the first half of
    // the bar under its own status, the conversion the second half.
    const TOutputOptions &output = (*slots_)[row].Output;
    const bool twoPasses = output.Loudness != 0 || output.Pass == 2;
    if (info.MeasuringLoudness || info.FirstPass) {
        if (info.TotalDuration > 0) {
            SetRowProgress(row,
                static_cast<int>(
                    std::min<std::int64_t>(50, info.CurrentDuration * 50 / info.TotalDuration)));
        }
        SetRowStatus(row, info.FirstPass ? rsFirstPass : rsMeasuring);
        return;
    }
    batchTimes_.Progress(
        static_cast<std::size_t>(info.TaskIndex), info.CurrentDuration, info.TotalDuration);
    ShowTimes(info.TaskIndex);
    if (info.TotalDuration > 0) {
        const std::int64_t percent
            = std::min<std::int64_t>(100, info.CurrentDuration * 100 / info.TotalDuration);
        SetRowProgress(row, static_cast<int>(twoPasses ? 50 + percent / 2 : percent));
    }
    if (QTreeWidgetItem *item = lvTasks_->topLevelItem(row)) {
        item->setText(tcTime, tr("%1   (秒)").arg(info.CurrentDuration / 1000000));
    }
    SetRowStatus(row, rsConverting);
}

void TForm1::ConverterTerminate(const TTerminateInfo &info)
{
    if (info.TaskIndex >= 0) {
        if (info.TaskIndex >= static_cast<int>(taskRow_.size())) {
            return;
        }
        const int row = taskRow_[static_cast<std::size_t>(info.TaskIndex)];
        batchTimes_.Ended(static_cast<std::size_t>(info.TaskIndex));
        if (nextToStart_ < taskRow_.size()) {
            batchTimes_.Started(nextToStart_++);
        }
        ShowTimes(info.TaskIndex);
        if (info.Exception) {
            SetRowStatus(row, rsFailed);
            if (IsWatchedRow(row)) {
                // Nobody may be at the window: the reason goes to the row, not into a box that
                // holds up the watch.
                Log << QString::fromStdString(info.ExceptionMsg);
                if (QTreeWidgetItem *item = lvTasks_->topLevelItem(row)) {
                    item->setToolTip(tcStatus, QString::fromStdString(info.ExceptionMsg));
                }
                WatchedRowEnded(row, TWatchOutcome::Failed);
            } else {
                ShowWarning(
                    this, QStringLiteral("Vidmarn"), QString::fromStdString(info.ExceptionMsg));
            }
        } else if (info.Finished) {
            SetRowProgress(row, 100);
            SetRowStatus(row, rsDone);
            WatchedRowEnded(row, TWatchOutcome::Converted);
            if (!info.Warning.empty()) {
                // Converted, but not quite as asked: the row says so in its tooltip.
                const QString warning = QString::fromStdString(info.Warning);
                Log << warning;
                if (QTreeWidgetItem *item = lvTasks_->topLevelItem(row)) {
                    item->setToolTip(tcStatus, warning);
                }
            }
        }
        return;
    }
    if (!stopped_ && !std::exchange(finishing_, false) && StartWatchedRows()) {
        return; // files that came meanwhile: the batch goes on with them
    }
    SetState(wsReady);
    statusBar()->clearMessage();
    // A subfolder whose outputs all failed, or never started, is not left empty.
    RemoveMadeFolders(std::exchange(batchFolders_, {}));
    AnnounceBatchEnd();
    if (!stopped_) {
        // Only a row whose task did not fail or stop may become "完成" here.
        const int row = lvTasks_->indexOfTopLevelItem(lvTasks_->currentItem());
        for (std::size_t task = 0; task < taskRow_.size(); ++task) {
            if (taskRow_[task] == row && converter_.TaskFinished(static_cast<int>(task))) {
                SetRowStatus(row, rsDone);
            }
        }
    } else {
        for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
            const TRowStatus status = RowStatus(row);
            if (status == rsConverting || status == rsMeasuring || status == rsFirstPass
                || status == rsPaused) {
                SetRowStatus(row, rsStopped);
            }
        }
    }
    if (!converter_.Working() || converter_.AllTerminated()) {
        converter_.ClearTasks();
    }
    if (watchStarted_) {
        return; // the after-all action is for the batches a user starts, not each watched file
    }
    if (cboAfterAll_->currentIndex() == 1) {
        ShutDownComputer();
    } else if (cboAfterAll_->currentIndex() == 2) {
        OpenFolder(outputFolder_);
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing cuts a running batch short: the same question as the stop button, and the batch
    // goes on when it is declined.
    const bool converting = (state_ == wsRunning || state_ == wsPaused) && !stopped_;
    if (converting && !ConfirmStop()) {
        event->ignore();
        return;
    }
    StoreWindowGeometry();
    watchTimer_->stop(); // the watch lasts as long as the window
    DetachPlayerEvents();
    converter_.OnCustomHook = nullptr;
    converter_.OnProgress = nullptr;
    converter_.OnTerminate = nullptr;
    converter_.Stop(true);
    FFLogger().SetOnLog({});
    event->accept();
}

} // namespace vm
