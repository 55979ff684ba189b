// The main window: adding files (single and multiple).
#include "TForm1.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "TForm7.h"
#include "TForm8.h"
#include "Translation.h"
#include "catalogue/AddFlow.h"
#include "catalogue/SourceFiles.h"
#include "catalogue/TargetSize.h"

#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace vm {

// The Options and Chooser dialogs stored here are used by AddSingleFile and AddChosenFiles, so
// they must be set before either runs.
void TForm1::SetDialogs(const TDialogs &dialogs)
{
    dialogs_ = dialogs;
}

// The empty lines before and after set each message apart in the log.
void TForm1::AddLogBlock(const QString &text)
{
    Log << QString() << text << QString();
}

// The libraries load only once, and later calls return at once; on failure the loader's error
// becomes the last log line, which AddFiles shows to the user.
bool TForm1::EnsureLibraries()
{
    if (converter_.LibrariesLoaded() || converter_.LoadLibraries(LibraryFolder().toStdString())) {
        return true;
    }
    Log << QString::fromStdString(converter_.LastError());
    return false;
}

// While collectSkipped_ is set, as it is during AddFiles, an unreadable file joins skipped_ for
// one summary; otherwise it gets its own message box.
bool TForm1::ProbeSource(const QString &file, TFileStreamInfo *info)
{
    std::string error;
    if (vm::ProbeSource(converter_, file.toStdString(), error, info)) {
        return true;
    }
    AddLogBlock(Shown(kProbeFailedText) + QString::fromStdString(error));
    if (collectSkipped_) {
        skipped_ << file;
    } else {
        ShowInformation(this, tr("提示"), Shown(kUnreadableSourceText) + file);
    }
    return false;
}

// These are the output names of occupied slots, handed to ResolveOutputName so that two listed
// tasks never share an output.
std::set<std::string> TForm1::TakenOutputNames() const
{
    std::set<std::string> taken;
    for (int i = 0; i < TTaskSlots::kSlotCount; ++i) {
        if ((*slots_)[i].SlotMark == TSlotMark::Full) {
            taken.insert((*slots_)[i].Output.FileName);
        }
    }
    return taken;
}

// These are the sources of occupied slots; AddOneFile adds the new source and passes the set to
// AddConversionTask and the name resolver, which compare outputs against them.
TBatchSources TForm1::ListedSources() const
{
    TBatchSources sources;
    for (int i = 0; i < TTaskSlots::kSlotCount; ++i) {
        if ((*slots_)[i].SlotMark == TSlotMark::Full) {
            sources.Add((*slots_)[i].Input.FileName);
        }
    }
    return sources;
}

// With KeepsFolderTree off, an empty subfolder is passed, so files from an expanded folder are not
// sorted into subfolders.
std::string TForm1::OutputFolderFor(const std::string &subfolder) const
{
    return TreeFolder(outputFolder_.toStdString(), KeepsFolderTree() ? subfolder : std::string());
}

// The result tells a caller's loop whether to go on: true after an add or after a skip that has
// been reported (a stream, unreadable, refused or failing file); false only when the converter
// refuses the task or the list is full, which ends AddChosenFiles' loop.
bool TForm1::AddOneFile(const QString &file, bool single, const std::string &subfolder)
{
    if (TFileIdentity::Of(file.toStdString()).Stream) {
        // The list's tasks are opened again when the batch starts: a pipe would be read twice.
        AddLogBlock(Shown(kStreamSourceText) + file);
        ShowInformation(this, tr("提示"), Shown(kStreamSourceText) + file);
        return true;
    }
    // settings_.SourceFile is read both by MakeInputRecord and by the name lambda below, so it
    // must be set first.
    settings_.SourceFile = file.toStdString();
    TInputOptions input = MakeInputRecord(settings_.SourceFile);
    TFileStreamInfo info;
    if (!ProbeSource(file, &info)) {
        return true; // the next file may still be added
    }
    // ApplyTargetSizeFor uses the probed duration; a non-empty result is its refusal, and only
    // this file is skipped.
    if (const std::string refusal = ApplyTargetSizeFor(settings_, info.Duration);
        !refusal.empty()) {
        AddLogBlock(QString::fromStdString(refusal));
        ShowInformation(this, tr("提示"), tr("%1：%2").arg(file, QString::fromStdString(refusal)));
        return true;
    }
    // Only the single-file flow allows a clip (SetClipAllowed(true)).
    if (single) {
        input.StartTime = settings_.ClipStart * 1000;
    }
    TOutputOptions output = MakeOutputRecord(settings_, {}, single);
    TBatchSources sources = ListedSources();
    sources.Add(settings_.SourceFile);
    // AddConversionTask calls the lambda for the name: a single file takes the chooser's output
    // file as it is, while multiple files build one from the folder, the source and the settings;
    // ResolveOutputName then applies the existing-file choice (combo index 1) and the names
    // already taken.
    const TAddResult added = AddConversionTask(
        converter_, input, output,
        [&] {
            const std::string candidate = single ? settings_.OutputFile
                                                 : MultipleOutputName(OutputFolderFor(subfolder),
                                                     settings_.SourceFile, settings_.OutputFile);
            return ResolveOutputName(
                candidate, cboExisting_->currentIndex() == 1, TakenOutputNames(), sources);
        },
        sources, outputFolder_.toStdString());
    // The batch start makes the task again, in the output folder of then: the subfolders its
    // output needs are made there, not left empty here.
    RemoveMadeFolders(added.MadeFolders);
    if (added.Failure == TAddFailure::AddTask) {
        AddLogBlock(Shown(kAddTaskFailedText) + QString::fromStdString(added.Error));
        return false;
    }
    if (added.Failure == TAddFailure::SourceIsOutput) {
        const QString text = Shown(kSourceIsOutputText) + QString::fromStdString(added.OutputName);
        AddLogBlock(text);
        ShowInformation(this, tr("提示"), text);
        return true;
    }
    if (added.Failure == TAddFailure::Output) {
        AddLogBlock(Shown(kOutputFailedText) + QString::fromStdString(added.Error));
        return true;
    }
    if (!single) {
        input.StartTime = settings_.ClipStart;
    }
    // A negative index means no free slot: the converter task just made is removed so the
    // converter and the slot list stay in step.
    if (slots_->Add(input, output, subfolder) < 0) {
        converter_.RemoveTask(added.Task);
        ShowInformation(this, tr("提示"), tr("任务列表已满，请先清空列表再添加文件！"));
        return false;
    }
    AppendRow(input, output);
    AddLogBlock(tr("装入成功."));
    SetState(wsReady);
    return true;
}

// Unlike the multiple flow, a clip may be set, and only one file is asked for; a cancelled chooser
// adds nothing.
void TForm1::AddSingleFile()
{
    DetachPlayerEvents();
    settings_.ResetSettings();
    if (!EnsureLibraries()) {
        return;
    }
    const QString file = AskOpenFile(this, OpenFilters());
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        return;
    }
    settings_.SourceFile = file.toStdString();
    dialogs_.Options->SetOutputFolder(outputFolder_);
    dialogs_.Options->SetClipAllowed(true);
    dialogs_.Chooser->exec();
    if (dialogs_.Chooser->ChooserResult() == TChooserResult::Cancelled) {
        return;
    }
    // Comparing row counts tells whether the add succeeded, since AddOneFile returns true for
    // skipped files too.
    const int rows = lvTasks_->topLevelItemCount();
    AddOneFile(file, true);
    if (lvTasks_->topLevelItemCount() > rows) { // a failed add leaves the list as it was
        Renumber();
        lvTasks_->setCurrentItem(lvTasks_->topLevelItem(lvTasks_->topLevelItemCount() - 1));
    }
}

// The files keep the dialog's order, so AddChosenFiles adds them from last to first; they have no
// subfolders.
void TForm1::AddMultipleFiles()
{
    DetachPlayerEvents();
    settings_.ResetSettings();
    if (!EnsureLibraries()) {
        return;
    }
    std::vector<TSourceFile> files;
    for (const QString &file : AskOpenFiles(this, OpenFilters())) {
        files.push_back({file.toStdString(), {}});
    }
    if (files.empty()) {
        return;
    }
    AddChosenFiles(files);
}

// One chooser run sets the options for every file; false only when it is cancelled. The loop stops
// at the first vanished file or false from AddOneFile, and the files added before it stay listed.
bool TForm1::AddChosenFiles(const std::vector<TSourceFile> &files)
{
    dialogs_.Options->SetOutputFolder(outputFolder_);
    dialogs_.Options->SetClipAllowed(false);
    dialogs_.Chooser->exec();
    if (dialogs_.Chooser->ChooserResult() == TChooserResult::Cancelled) {
        return false;
    }
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const QString path = QString::fromStdString(file->Path);
        if (!QFileInfo::exists(path) || !AddOneFile(path, false, file->Subfolder)) {
            break;
        }
    }
    // Renumbering runs after the whole loop, and the last row is selected if any exist, even if
    // nothing new was added.
    Renumber();
    if (lvTasks_->topLevelItemCount() > 0) {
        lvTasks_->setCurrentItem(lvTasks_->topLevelItem(lvTasks_->topLevelItemCount() - 1));
    }
    return true;
}

// ExpandSourceTree turns the given paths into source files; each path it reports as absent is
// appended to missing.
std::vector<TSourceFile> TForm1::ExpandSources(const QStringList &paths, QStringList &missing)
{
    std::vector<std::string> given;
    for (const QString &path : paths) {
        given.push_back(path.toStdString());
    }
    std::vector<std::string> absent;
    std::vector<TSourceFile> files = ExpandSourceTree(given, absent);
    for (const std::string &path : absent) {
        missing << QString::fromStdString(path);
    }
    return files;
}

void TForm1::AddFolder()
{
    const QString folder = AskFolder(this, tr("选择要添加的文件夹"));
    if (!folder.isEmpty()) {
        AddFiles({folder});
    }
}

// This filter consumes drag enter, move and drop: accepting enter and move is what lets the drop
// arrive. Drops without a local file, or during a running or paused batch, are ignored.
bool TForm1::TaskListDropEvent(QEvent *event)
{
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove
        && event->type() != QEvent::Drop) {
        return false;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    QStringList paths;
    for (const QUrl &url : drop->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    if (paths.isEmpty() || state_ == wsRunning || state_ == wsPaused) {
        event->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        // The add's windows are modal: they open once the drop has ended.
        QTimer::singleShot(0, this, [this, paths] { AddFiles(paths); });
    }
    return true;
}

// Folder adds and drops come here; the files are listed in the order given, and unreadable or
// missing files are reported together at the end.
void TForm1::AddFiles(const QStringList &paths)
{
    DetachPlayerEvents();
    settings_.ResetSettings();
    if (!EnsureLibraries()) {
        ShowInformation(this, tr("提示"), Log.back()); // the loader's reason
        return;
    }
    QStringList missing;
    std::vector<TSourceFile> files = ExpandSources(paths, missing);
    // The multiple-file flow adds its files from the last to the first: reversed, the rows
    // come in the order given.
    std::reverse(files.begin(), files.end());
    // When only missing paths exist, the code goes on to report them as skipped.
    if (files.empty() && missing.isEmpty()) {
        ShowInformation(this, tr("提示"), tr("没有找到可添加的音频或视频文件！"));
        return;
    }
    // collectSkipped_ is set only around AddChosenFiles, so probe failures from other flows still
    // get their own message.
    collectSkipped_ = true;
    skipped_ = missing;
    // With no files but some missing paths, cancelled stays false and the summary below is shown.
    const bool cancelled = !files.empty() && !AddChosenFiles(files);
    collectSkipped_ = false;
    if (cancelled || skipped_.isEmpty()) { // a cancelled add tells nothing
        skipped_.clear();
        return;
    }
    // At most ten names are listed: for example, thirteen skipped files show ten names, then "……",
    // with the count 13.
    QStringList shown = skipped_.mid(0, 10);
    if (skipped_.size() > shown.size()) {
        shown << QStringLiteral("……");
    }
    ShowInformation(this, tr("提示"),
        Shown(kUnreadableSourceText)
            + tr("已跳过 %n 个文件：\n", nullptr, static_cast<int>(skipped_.size()))
            + shown.join(QLatin1Char('\n')));
    skipped_.clear();
}

// Each row gets its source, its upper-cased source and output suffixes, and a zero time; its
// progress bar starts at 0 with an empty format, so it shows no text.
void TForm1::AppendRow(const TInputOptions &input, const TOutputOptions &output)
{
    auto *row = new QTreeWidgetItem(lvTasks_);
    const QString source = QString::fromStdString(input.FileName);
    row->setText(tcSource, source);
    row->setText(tcSourceType, QFileInfo(source).suffix().toUpper());
    row->setText(
        tcOutputType, QFileInfo(QString::fromStdString(output.FileName)).suffix().toUpper());
    row->setText(tcTime, QStringLiteral("0"));
    SetItemStatus(row, rsReady);
    auto *bar = new QProgressBar(lvTasks_);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFormat(QString());
    lvTasks_->setItemWidget(row, tcProgress, bar);
    QueueChanged();
}

// Numbers are 1-based and follow the current row order.
void TForm1::Renumber()
{
    for (int i = 0; i < lvTasks_->topLevelItemCount(); ++i) {
        lvTasks_->topLevelItem(i)->setText(tcNumber, QString::number(i + 1));
    }
}

} // namespace vm
