// The main window's list editing: removing, clearing and moving rows with their slots, the
// output folder, and the media information of a row's source.
#include "TForm1.h"

#include "FFmpegErrors.h"
#include "MessageBoxes.h"
#include "SystemServices.h"
#include "TForm9.h"
#include "Translation.h"
#include "catalogue/AddFlow.h"
#include "catalogue/SavedQueue.h"
#include "catalogue/SettingsFile.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace vm {

// Reads the slot with the row's own index, so this holds only while list and table move together:
// btnRemoveClick removes from both and SwapRows swaps both.
QString TForm1::SourceOfRow(int row) const
{
    return QString::fromStdString((*slots_)[row].Input.FileName); // slot i holds row i
}

// An item that is current but not selected closes the preview. The remove controls are enabled
// only outside a running or paused batch. While ListBusy is set, during a remove or a move, the
// file name follows the current row but nothing is opened, so rows passing through do not each
// start a preview.
void TForm1::TaskSelected()
{
    QTreeWidgetItem *item = lvTasks_->currentItem();
    if (!item || !item->isSelected()) {
        ClosePreview(); // a click beside the rows
        return;
    }
    if (state_ != wsRunning && state_ != wsPaused) {
        toolRemove_->setEnabled(true);
        SetPair(btnRemoveItem_, btnRemoveItemOff_, true);
    }
    tbSeek_->setValue(0);
    PreviewFile = SourceOfRow(lvTasks_->indexOfTopLevelItem(item));
    if (!ListBusy) {
        PreviewSelected();
    }
}

void TForm1::btnRemoveClick()
{
    QTreeWidgetItem *item = lvTasks_->currentItem();
    if (!item || !item->isSelected()) {
        ShowInformation(this, tr("提示"), tr("请先选择您需要删除的项目！"));
        return;
    }
    ListBusy = true;
    ClosePreview();
    const int row = lvTasks_->indexOfTopLevelItem(item);
    // The tasks of the adds are still in the component, one per row; after a batch there are
    // none.
    if (RowStatus(row) == rsReady && converter_.TaskCount() >= lvTasks_->topLevelItemCount()) {
        // Only then do task indexes match row indexes. After RebuildTasks the component holds
        // tasks only for the rows it could rebuild, in taskRow_ order, so removing by row index
        // could take away another row's task.
        converter_.RemoveTask(row);
    }
    delete lvTasks_->takeTopLevelItem(row);
    // The slot goes with its row, keeping slot i at row i for every later index.
    slots_->Remove(row);
    QueueChanged();
    Renumber();
    const bool rowsLeft = lvTasks_->topLevelItemCount() > 0;
    SetState(rowsLeft ? wsReady : wsEmpty);
    toolRemove_->setEnabled(false);
    SetPair(btnRemoveItem_, btnRemoveItemOff_, false);
    // ListBusy is cleared only once list and table agree. The second close leaves no preview open
    // for whichever row became current while the item was taken out.
    ListBusy = false;
    ClosePreview();
}

// Resets the settings, the component's tasks, the rows, the preview file and the slot table.
// QueueChanged then schedules writing the now empty queue.
void TForm1::btnClearClick()
{
    settings_.ResetSettings();
    converter_.ClearTasks();
    ClosePreview();
    lvTasks_->clear();
    PreviewFile.clear();
    SetState(wsEmpty);
    slots_->InitSlotTable();
    QueueChanged();
}

// Exchanges only the column texts and the bars' values and formats; the items and their bar
// widgets stay where they are. The slot swap then keeps slot i at row i.
void TForm1::SwapRows(int a, int b)
{
    QTreeWidgetItem *first = lvTasks_->topLevelItem(a);
    QTreeWidgetItem *second = lvTasks_->topLevelItem(b);
    for (int column = 0; column < lvTasks_->columnCount(); ++column) {
        const QString text = first->text(column);
        first->setText(column, second->text(column));
        second->setText(column, text);
    }
    auto *firstBar = qobject_cast<QProgressBar *>(lvTasks_->itemWidget(first, tcProgress));
    auto *secondBar = qobject_cast<QProgressBar *>(lvTasks_->itemWidget(second, tcProgress));
    if (firstBar && secondBar) {
        const int value = firstBar->value();
        const QString format = firstBar->format();
        firstBar->setValue(secondBar->value());
        firstBar->setFormat(secondBar->format());
        secondBar->setValue(value);
        secondBar->setFormat(format);
    }
    slots_->Swap(a, b);
    QueueChanged();
}

// A timer that is already running is not restarted. A burst of edits is therefore saved once, when
// the first edit's interval ends, and a stream of edits cannot keep pushing the save back.
void TForm1::QueueChanged()
{
    if (!queueSave_->isActive()) {
        queueSave_->start();
    }
}

// Stopping the timer keeps a direct call from being followed by a second save. Each row becomes
// one record; its done flag is whether the row shows done, so failed or stopped rows are stored as
// not done. A failed write is only logged.
void TForm1::SaveTaskQueue()
{
    queueSave_->stop();
    std::vector<TQueuedTask> tasks;
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        const TTaskSlot &slot = (*slots_)[row]; // slot i holds row i
        tasks.push_back({slot.Input, slot.Output, RowStatus(row) == rsDone, slot.Subfolder});
    }
    if (!SaveQueue(QueueFilePath(settingsPath_.toStdString()), tasks)) {
        Log << tr("***任务列表无法保存: ")
                + QString::fromStdString(QueueFilePath(settingsPath_.toStdString()));
    }
}

void TForm1::RestoreTaskQueue()
{
    for (const TQueuedTask &task : LoadQueue(QueueFilePath(settingsPath_.toStdString()))) {
        // A negative result means the table is full; the remaining stored tasks are dropped.
        if (slots_->Add(task.Input, task.Output, task.Subfolder) < 0) {
            break; // a list longer than the table: the rows that fit
        }
        AppendRow(task.Input, task.Output);
        const int row = lvTasks_->topLevelItemCount() - 1;
        const QString source = QString::fromStdString(task.Input.FileName);
        if (!QFileInfo(source).isFile()) {
            const QString reason = Shown(kMissingSourceText) + source;
            Log << reason;
            // SetRowStatus starts the save timer along the way; the stop after the loop cancels
            // it.
            SetRowStatus(row, rsFailed);
            lvTasks_->topLevelItem(row)->setToolTip(tcStatus, reason);
        } else if (task.Done) {
            SetRowProgress(row, 100);
            SetRowStatus(row, rsDone);
        }
    }
    queueSave_->stop(); // what was read is what is stored
    if (lvTasks_->topLevelItemCount() > 0) {
        Renumber();
        SetState(wsReady);
    }
}

void TForm1::MoveUp()
{
    ListBusy = true;
    QTreeWidgetItem *item = lvTasks_->currentItem();
    // -1 when nothing is selected. Row 0 cannot move up, so the first row is left alone.
    const int row = item && item->isSelected() ? lvTasks_->indexOfTopLevelItem(item) : -1;
    if (row > 0) {
        SwapRows(row, row - 1);
        lvTasks_->setCurrentItem(lvTasks_->topLevelItem(row - 1));
        lvTasks_->setFocus();
        Renumber();
    }
    ListBusy = false;
}

void TForm1::MoveDown()
{
    ListBusy = true;
    QTreeWidgetItem *item = lvTasks_->currentItem();
    const int row = item && item->isSelected() ? lvTasks_->indexOfTopLevelItem(item) : -1;
    // The last row cannot move down. ListBusy keeps setCurrentItem from opening a preview of the
    // moved row.
    if (row >= 0 && row + 1 < lvTasks_->topLevelItemCount()) {
        SwapRows(row, row + 1);
        lvTasks_->setCurrentItem(lvTasks_->topLevelItem(row + 1));
        lvTasks_->setFocus();
        Renumber();
    }
    ListBusy = false;
}

void TForm1::ChooseOutputFolder()
{
    const QString folder = AskFolder(this, tr("选择输出文件存放目录"));
    // An empty answer means the dialog was cancelled; the current folder stays.
    if (folder.isEmpty()) {
        return;
    }
    edtOutputFolder_->setText(folder);
    // The edit, the folder that batches write to, and the settings file all take the new folder.
    outputFolder_ = folder;
    WriteOutputFolder(settingsPath_.toStdString(), folder.toStdString());
}

void TForm1::OpenOutputFolder()
{
    OpenFolder(edtOutputFolder_->text());
}

void TForm1::ShowTaskInfo()
{
    QTreeWidgetItem *item = lvTasks_->currentItem();
    if (!item || !item->isSelected()) {
        return;
    }
    const QString source = SourceOfRow(lvTasks_->indexOfTopLevelItem(item));
    if (!QFileInfo(source).isFile()) {
        return;
    }
    try {
        // A file the probe cannot read shows what the probe reports then.
        converter_.InspectFile(source.toStdString(),
            [this](TCustomAVProbe &probe, bool) { infoTexts_ = MediaInfoOf(probe); });
    } catch (const FFmpegException &) {
        return; // the libraries are not loaded: nothing to describe
    }
    if (dialogs_.Info) {
        ExecInFront(dialogs_.Info);
    }
}

} // namespace vm
