// TForm1: the main window: toolbar and menus, the task list with its button pairs, the preview
// group, the option group and the four window states. The flows live in their own files:
// adding (TForm1Tasks.cpp), running (TForm1Batch.cpp), list editing and media information
// (TForm1Edit.cpp), the preview group and snapshot settings (TForm1Preview.cpp), the watch
// folders (TForm1Watch.cpp).
#pragma once

#include "Converter.h"
#include "DesktopSignals.h"
#include "FFPlay/SoundClip.h"
#include "FFPlay/TCustomPlayer.h"
#include "catalogue/AddFlow.h"
#include "catalogue/BatchTimes.h"
#include "catalogue/ConversionSettings.h"
#include "catalogue/Language.h"
#include "catalogue/MediaInfoTexts.h"
#include "catalogue/SleepInhibitor.h"
#include "catalogue/SourceFiles.h"
#include "catalogue/TaskSlots.h"
#include "catalogue/WatchSession.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QActionGroup;
class QCheckBox;
class QComboBox;
class QTimer;
class QMenu;
class QSlider;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QBoxLayout;
class QVBoxLayout;

namespace vm {

class TSourceNameDelegate;
class TVideoSurface;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;
class TWatchFoldersWindow;

// The dialogs the main window shows modally; any may be null (then that action does nothing,
// or, for the password window, a window of its own is made).
struct TDialogs
{
    TForm4 *About = nullptr;
    TForm5 *Password = nullptr;
    TForm6 *Update = nullptr;
    TForm7 *Chooser = nullptr;
    TForm8 *Options = nullptr;
    TForm9 *Info = nullptr;
};

enum TWindowState { wsEmpty, wsReady, wsRunning, wsPaused };

// The columns of the task list, in order.
enum TTaskColumn {
    tcNumber,
    tcSource,
    tcSourceType,
    tcOutputType,
    tcTime, // the converted time
    tcProgress, // holds a progress bar
    tcStatus,
    tcColumnCount
};

// What a task row's status column says; the row keeps the value beside its text.
enum TRowStatus {
    rsReady,
    rsConverting,
    rsMeasuring, // the loudness measuring pass
    rsFirstPass, // the first of two encoding passes
    rsPaused,
    rsStopped,
    rsDone,
    rsFailed
};

// The text of a status as the task list shows it.
QString RowStatusText(TRowStatus status);

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(const QString &settingsPath, QWidget *parent = nullptr);
    ~TForm1() override;

    // The main window's width at first start.
    static constexpr int kDefaultWidth = 1250;

    TWindowState State() const { return state_; }
    // What the source cell of a row shows now: its file name, cut in the middle if need be.
    QString VisibleSourceText(int row) const;
    void SetState(TWindowState state);
    TTaskSlots &TaskSlots() { return *slots_; }
    TConversionSettings &Settings() { return settings_; }
    QString OutputFolder() const { return outputFolder_; }
    // The open dialogs' filters, in order ("label (patterns)").
    static QStringList OpenFilters();

    // Gives the window the stored look ("skin1" … "skin18"); other values change nothing.
    void ApplySkin();
    // A skin menu entry: the look at once, and the value stored.
    void ChooseSkin(const QString &value);

    QStringList Log; // the window's text log (no visible place)
    bool ListBusy = false; // rows are being removed or moved: a selection opens no preview
    QString PreviewFile; // the source of the selected row
    std::int64_t PreviewDuration = 0; // microseconds

    void SetDialogs(const TDialogs &dialogs);
    // The media information texts TForm9 shows (filled by ShowTaskInfo).
    const TMediaInfoTexts &InfoTexts() const { return infoTexts_; }
    // The picture type entry of the snapshot menu that is ticked ("BMP" …).
    QString CheckedSnapshotType() const;
    TConverter &Converter() { return converter_; }

    // Files and folders (searched recursively for the open dialog's file types) given to the
    // program, added as "添加多个视频文件" adds the files of its dialog once the main window is
    // first shown (after the password check). Files that cannot be added are counted in one
    // message.
    void SetStartFiles(const QStringList &paths) { startFiles_ = paths; }
    void AddFiles(const QStringList &paths);
    // The files of `paths`, in their order: files as they are, folders as the files below them
    // that match the open dialog's first filter (sorted), each with its subfolder below the
    // folder. Paths that do not exist go to `missing`.
    static std::vector<TSourceFile> ExpandSources(const QStringList &paths, QStringList &missing);
    // "保持文件夹结构": the files found below an added folder go into the same subfolders of
    // the output folder (read at each add and at the batch start).
    bool KeepsFolderTree() const;

    // The watch folders the window watches now (stored in the settings file).
    const std::vector<TWatchFolderSetting> &WatchFolders() const { return watch_->Folders(); }
    // The watch folders' window, once "监视文件夹..." made it (else null).
    TWatchFoldersWindow *WatchWindow() const { return watchWindow_; }

public slots:
    void AddSingleFile();
    void AddMultipleFiles();
    // A folder and its subfolders, asked for with the folder dialog, added as AddFiles adds.
    void AddFolder();
    void btnStartClick();
    // Puts the failed rows back to "准备" and converts them (only them).
    void RetryFailedRows();
    // Lets the running files finish and starts no more.
    void StopAfterCurrent();
    void AnnounceBatchEnd();
    // "监视文件夹...": the watch folders' window.
    void ShowWatchFolders();
    void btnPauseClick();
    void btnStopClick();
    // List editing.
    void btnRemoveClick();
    void btnClearClick();
    void MoveUp();
    void MoveDown();
    void ChooseOutputFolder();
    void OpenOutputFolder();
    void ShowTaskInfo();
    // The preview.
    void PlayClick();
    void PauseClick();
    void StopClick();
    void MuteClick();
    void TakeSnapshot();
    // Snapshot settings.
    void ReadSnapshotType();
    void OpenSnapshotFolder();
    void ChooseSnapshotFolder();

    // On the first showing: with the password lock on, the password window decides whether
    // the program goes on (false: the main window closes).
    bool CheckPassword();

protected:
    // Files and folders dropped on the task list are added as AddFiles adds them: true when
    // the event was a drag or a drop.
    bool TaskListDropEvent(QEvent *event);
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Adding (TForm1Tasks.cpp).
    bool EnsureLibraries();
    bool ProbeSource(const QString &file, TFileStreamInfo *info);
    void AddLogBlock(const QString &text);
    // `subfolder`: where a file found below an added folder lay (TSourceFile::Subfolder).
    bool AddOneFile(const QString &file, bool single, const std::string &subfolder = {});
    // The multiple-file flow once the files are known: chooser, options, then each file.
    // False when the chooser was cancelled.
    bool AddChosenFiles(const std::vector<TSourceFile> &files);
    // The folder the output of a source found in `subfolder` goes to now.
    std::string OutputFolderFor(const std::string &subfolder) const;
    std::set<std::string> TakenOutputNames() const;
    // The sources of the listed tasks: no output may be written over one of them.
    TBatchSources ListedSources() const;
    void AppendRow(const TInputOptions &input, const TOutputOptions &output);
    void Renumber();
    // Running (TForm1Batch.cpp).
    // The tasks of the listed rows that `include` accepts (every row when empty).
    void RebuildTasks(const std::function<bool(int row)> &include = {});
    // Starts the batch with the tasks RebuildTasks made.
    void StartTasks();
    void ConverterProgress(const TProgressInfo &info);
    // The batch's times from its start; the row's speed and time left in its tooltip, the
    // batch's position and time left in the status bar.
    void StartBatchTimes(int parallel);
    void ShowTimes(int task);
    // The stop question of the stop button and of closing mid-batch: true to stop.
    bool ConfirmStop();
    void ConverterTerminate(const TTerminateInfo &info);
    void SetRowStatus(int row, TRowStatus status);
    static void SetItemStatus(QTreeWidgetItem *item, TRowStatus status);
    TRowStatus RowStatus(int row) const;
    void SetRowProgress(int row, int percent);
    // List editing (TForm1Edit.cpp).
    void TaskSelected();
    QString SourceOfRow(int row) const;
    void SwapRows(int a, int b);
    void ClosePreview();

    // The task list kept on disk (queue.ini beside the settings): every change is written
    // shortly after it happens, and at the latest when the window goes.
    void QueueChanged();
    void SaveTaskQueue();
    void RestoreTaskQueue();

    void RestoreWindowGeometry();
    void StoreWindowGeometry();

    void BuildToolbar();
    // "语言 / Language": the language of the next start, stored in the settings file.
    void AddLanguageMenu(QMenu *menu);
    void ChooseLanguage(TLanguage language);
    void BuildTaskGroup(QBoxLayout *layout);
    void BuildOptionGroup(QVBoxLayout *layout);
    // The preview group (TForm1Preview.cpp).
    QWidget *BuildPreviewGroup();
    void DetachPlayerEvents();
    void PreviewSelected();
    void OpenPreview();
    // Seeks to a value of the seek bar and plays on.
    void SeekToBar(int value);
    void SetPair(QPushButton *active, QPushButton *inert, bool on);
    // The task list's context menu.
    void ShowTaskMenu(const QPoint &at);

    // Watch folders (TForm1Watch.cpp): a look every second while the window runs; ready files
    // become rows and convert, joining a running batch at its end.
    void StartWatching();
    void SetWatchFolders(const std::vector<TWatchFolderSetting> &folders);
    void LookAtWatchFolders();
    // A row for a ready file; false when it got none (not media, refused, list full, listed).
    bool AddWatchedFile(const TWatchArrival &arrival);
    // Starts the watched rows that wait; false when none does.
    bool StartWatchedRows();
    // The end of a watched row's conversion: kept in the ledger, its source kept, moved or
    // trashed.
    void WatchedRowEnded(int row, TWatchOutcome outcome);
    bool IsWatchedRow(int row) const;
    // A watched row's task was made, to this output: the ledger keeps it before it runs.
    void WatchedRowStarts(int row, const std::string &output);
    // Where a row's output goes: its watch folder's output folder, else the window's.
    QString OutputFolderOfRow(int row) const;

    QString settingsPath_;
    QString outputFolder_;
    TWindowState state_ = wsEmpty;
    TConversionSettings settings_;
    std::unique_ptr<TTaskSlots> slots_;
    // Held while the batch runs (SetState).
    std::unique_ptr<TSleepInhibitor> sleepInhibitor_;
    // The launcher entry's progress and the notification at the batch end.
    TDesktopSignals *desktop_;

    QToolButton *toolAdd_, *toolRemove_, *toolClear_, *toolStart_, *toolPause_, *toolStop_;
    QTreeWidget *lvTasks_;
    TSourceNameDelegate *sourceNames_ = nullptr; // the source column's painter
    QPushButton *btnMoveUp_, *btnMoveUpOff_, *btnMoveDown_, *btnMoveDownOff_;
    QPushButton *btnRemoveItem_, *btnRemoveItemOff_, *btnClearList_, *btnClearListOff_;
    QPushButton *btnInfo_;
    QLineEdit *edtOutputFolder_;
    QPushButton *btnBrowseFolder_, *btnOpenFolder_;
    QComboBox *cboExisting_, *cboAfterAll_, *cboCpuUsage_, *cboParallel_;
    QCheckBox *chkKeepFolders_; // "保持文件夹结构", stored in the settings file
    TVideoSurface *videoSurface_; // the preview's picture, object name "Panel2"
    QSlider *tbSeek_;
    QToolButton *btnMute_; // "Image14"
    QToolButton *btnSnapshotSettings_; // "Image26": the snapshot menu
    QMenu *pmSnapshot_;
    QActionGroup *snapshotTypes_;

    TConverter converter_;
    TVAVevaza player_; // the preview
    TSoundClip snapshotSound_;
    std::vector<int> taskRow_; // the row of each task of the running batch (UI thread)
    // The folders the running batch's adds made for their outputs, outermost first (UI thread).
    std::vector<std::string> batchFolders_;
    // Every row the batch took, its task made or not, until the batch end is told (UI thread).
    std::vector<int> batchRows_;
    // The running batch's times: tasks start in order, the first ones at once and each later
    // one as an earlier one ends; nextToStart_ is the next (UI thread).
    TBatchTimes batchTimes_;
    std::size_t nextToStart_ = 0;
    bool paused_ = false; // the batch is paused: "开始" resumes it (UI thread)
    bool stopped_ = false; // the user stopped the running batch (UI thread)
    bool shownOnce_ = false;
    QStringList startFiles_; // added after the first showing (UI thread)
    QTimer *queueSave_; // pending write of the task list (UI thread)
    bool collectSkipped_ = false; // unreadable files go to skipped_, not a box each (UI thread)
    QStringList skipped_; // (UI thread)
    TDialogs dialogs_;
    TMediaInfoTexts infoTexts_;
    std::unique_ptr<TWatchSession> watch_; // the folders watched now (UI thread)
    QTimer *watchTimer_ = nullptr;
    TWatchFoldersWindow *watchWindow_ = nullptr;
    // The rows a watch folder added whose end is not recorded yet, by source (UI thread).
    std::map<std::string, TWatchArrival> watchedRows_;
    bool watchStarted_ = false; // the running batch was started by the watch (UI thread)
    // "当前文件完成后停止" was asked: no watched rows join this batch at its end (UI thread).
    bool finishing_ = false;

public:
    TVAVevaza &Player() { return player_; }
};

} // namespace vm
