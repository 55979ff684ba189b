// The main window: adding files (single and multiple).
#include "TForm1.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "TForm7.h"
#include "TForm8.h"
#include "catalogue/AddFlow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProgressBar>
#include <QTreeWidget>

namespace vm {

void TForm1::SetDialogs(const TDialogs &dialogs)
{
    dialogs_ = dialogs;
}

void TForm1::AddLogBlock(const QString &text)
{
    Log << QString() << text << QString();
}

bool TForm1::EnsureLibraries()
{
    if (converter_.LibrariesLoaded() || converter_.LoadLibraries(LibraryFolder().toStdString())) {
        return true;
    }
    Log << QString::fromStdString(converter_.LastError());
    return false;
}

bool TForm1::ProbeSource(const QString &file)
{
    if (converter_.Probe.LoadFile(file.toStdString())) {
        converter_.Probe.CloseFile();
        return true;
    }
    AddLogBlock(
        QStringLiteral("***文件打开失败 ") + QString::fromStdString(converter_.Probe.LastError()));
    ShowInformation(
        this, QStringLiteral("提示"), QStringLiteral("无法识别的音频或视频文件！") + file);
    return false;
}

std::set<std::string> TForm1::TakenOutputNames() const
{
    std::set<std::string> taken;
    for (int i = 0; i < TTaskSlots::kSlotCount; ++i) {
        if ((*slots_)[i].SlotMark == "Full") {
            taken.insert((*slots_)[i].Output.FileName);
        }
    }
    return taken;
}

bool TForm1::AddOneFile(const QString &file, bool single)
{
    settings_.SourceFile = file.toStdString();
    TInputOptions input = MakeInputRecord(settings_.SourceFile);
    if (!ProbeSource(file)) {
        return true; // the next file may still be added
    }
    if (single) {
        input.StartTime = settings_.ClipStart * 1000;
    }
    const int task = converter_.AddTask(input.FileName, &input);
    if (task < 0) {
        AddLogBlock(
            QStringLiteral("***打开文件失败: ") + QString::fromStdString(converter_.LastError()));
        return false;
    }
    const std::string candidate = single ? settings_.OutputFile
                                         : MultipleOutputName(outputFolder_.toStdString(),
                                             settings_.SourceFile, settings_.OutputFile);
    const std::string name
        = ResolveOutputName(candidate, cboExisting_->currentIndex() == 1, TakenOutputNames());
    TOutputOptions output = MakeOutputRecord(settings_, name, single);
    if (!single) {
        input.StartTime = settings_.ClipStart;
    }
    if (!converter_.SetOutputFile(task, name, &output)) {
        converter_.RemoveTask(task);
        AddLogBlock(QStringLiteral("***不能进行正常转换: ")
            + QString::fromStdString(converter_.LastError()));
        return true;
    }
    if (slots_->Add(input, output) < 0) {
        converter_.RemoveTask(task);
        ShowInformation(
            this, QStringLiteral("提示"), QStringLiteral("任务列表已满，请先清空列表再添加文件！"));
        return false;
    }
    AppendRow(input, output);
    AddLogBlock(QStringLiteral("装入成功."));
    SetState(wsReady);
    return true;
}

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
    if (dialogs_.Chooser->ChooserResult() == QStringLiteral("2")) {
        return;
    }
    const int rows = lvTasks_->topLevelItemCount();
    AddOneFile(file, true);
    if (lvTasks_->topLevelItemCount() > rows) { // a failed add leaves the list as it was
        Renumber();
        lvTasks_->setCurrentItem(lvTasks_->topLevelItem(lvTasks_->topLevelItemCount() - 1));
    }
}

void TForm1::AddMultipleFiles()
{
    DetachPlayerEvents();
    settings_.ResetSettings();
    if (!EnsureLibraries()) {
        return;
    }
    const QStringList files = AskOpenFiles(this, OpenFilters());
    if (files.isEmpty()) {
        return;
    }
    dialogs_.Options->SetOutputFolder(outputFolder_);
    dialogs_.Options->SetClipAllowed(false);
    dialogs_.Chooser->exec();
    if (dialogs_.Chooser->ChooserResult() == QStringLiteral("2")) {
        return;
    }
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (!QFileInfo::exists(*file) || !AddOneFile(*file, false)) {
            break;
        }
    }
    Renumber();
    if (lvTasks_->topLevelItemCount() > 0) {
        lvTasks_->setCurrentItem(lvTasks_->topLevelItem(lvTasks_->topLevelItemCount() - 1));
    }
}

void TForm1::AppendRow(const TInputOptions &input, const TOutputOptions &output)
{
    auto *row = new QTreeWidgetItem(lvTasks_);
    const QString source = QString::fromStdString(input.FileName);
    row->setText(1, source);
    row->setText(2, QFileInfo(source).suffix().toUpper());
    row->setText(3, QFileInfo(QString::fromStdString(output.FileName)).suffix().toUpper());
    row->setText(4, QStringLiteral("0"));
    row->setText(6, QStringLiteral("准备"));
    auto *bar = new QProgressBar(lvTasks_);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFormat(QString());
    lvTasks_->setItemWidget(row, 5, bar);
}

void TForm1::Renumber()
{
    for (int i = 0; i < lvTasks_->topLevelItemCount(); ++i) {
        lvTasks_->topLevelItem(i)->setText(0, QString::number(i + 1));
    }
}

} // namespace vm
