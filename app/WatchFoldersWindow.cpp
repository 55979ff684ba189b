/*
 * Edits a list of watched folders, each a TWatchFolderSetting shown as one tree row and, when
 * selected, in the editor group below. folders_ and the tree's rows stay index-aligned.
 * ShowSelected copies the selected folder into the editor with filling_ set, and EditorChanged
 * writes the edits back. A folder's format comes from running the shared chooser and options
 * dialogs on shared_, whose result is copied into the folder's settings. Every change is reported
 * through OnChanged with the whole list.
 */
#include "WatchFoldersWindow.h"

#include "DialogButtons.h"
#include "SystemServices.h"
#include "TForm7.h"
#include "TForm8.h"
#include "Translation.h"
#include "catalogue/FormatCatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vm {

namespace {

// The tree's column indexes in display order; wcColumnCount is their count.
enum TWatchColumn { wcFolder, wcRecursive, wcFormat, wcOutput, wcAfter, wcColumnCount };

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

QPushButton *Button(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit *FolderEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

TWatchFoldersWindow::TWatchFoldersWindow(
    TConversionSettings &shared, TForm7 *chooser, TForm8 *options, QWidget *parent)
    : QDialog(parent), shared_(shared), chooser_(chooser), options_(options)
{
    setObjectName(QStringLiteral("WatchFolders"));
    setWindowTitle(tr("监视文件夹"));
    resize(760, 460);
    auto *layout = new QVBoxLayout(this);
    BuildList(layout);
    BuildEditor(layout);
    AddAcceptRow(this, layout, tr("关闭"));
    // With the list still empty, this leaves the editor disabled.
    ShowSelected();
}

void TWatchFoldersWindow::BuildList(QVBoxLayout *layout)
{
    lvWatch_ = new QTreeWidget(this);
    lvWatch_->setObjectName(QStringLiteral("lvWatch"));
    lvWatch_->setRootIsDecorated(false);
    lvWatch_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvWatch_->setHeaderLabels(
        {tr("监视的文件夹"), tr("子文件夹"), tr("目标格式"), tr("输出文件夹"), tr("转换后")});
    // Only the folder column stretches; the last column is not stretched, so the extra width goes
    // to the folder.
    lvWatch_->header()->setSectionResizeMode(wcFolder, QHeaderView::Stretch);
    lvWatch_->header()->setStretchLastSection(false);
    layout->addWidget(lvWatch_, 1);
    auto *row = new QHBoxLayout;
    auto *btnAdd = Button(this, "btnAddWatch", tr("添加..."));
    btnRemove_ = Button(this, "btnRemoveWatch", tr("删除"));
    row->addWidget(btnAdd);
    row->addWidget(btnRemove_);
    row->addStretch();
    layout->addLayout(row);
    connect(btnAdd, &QPushButton::clicked, this, &TWatchFoldersWindow::AddFolder);
    connect(btnRemove_, &QPushButton::clicked, this, &TWatchFoldersWindow::RemoveFolder);
    connect(lvWatch_, &QTreeWidget::itemSelectionChanged, this, &TWatchFoldersWindow::ShowSelected);
}

void TWatchFoldersWindow::BuildEditor(QVBoxLayout *layout)
{
    auto *group = new QGroupBox(tr("选中的文件夹"), this);
    auto *grid = new QGridLayout(group);
    edtFolder_ = FolderEdit(group, "edtWatchFolder");
    btnFolder_ = Button(group, "btnWatchFolder", tr("浏览..."));
    chkRecursive_ = new QCheckBox(tr("包括子文件夹"), group);
    chkRecursive_->setObjectName(QStringLiteral("chkRecursive"));
    spnSettle_ = new QSpinBox(group);
    spnSettle_->setObjectName(QStringLiteral("spnSettle"));
    spnSettle_->setRange(1, 3600);
    spnSettle_->setSuffix(tr(" 秒"));
    lblFormat_ = new QLabel(group);
    lblFormat_->setObjectName(QStringLiteral("lblWatchFormat"));
    btnFormat_ = Button(group, "btnWatchFormat", tr("选择格式..."));
    edtOutput_ = FolderEdit(group, "edtWatchOutput");
    btnOutput_ = Button(group, "btnWatchOutput", tr("浏览..."));
    cboAfter_ = new QComboBox(group);
    cboAfter_->setObjectName(QStringLiteral("cboWatchAfter"));
    // The index is cast to and from TAfterConvert in ShowRow, ShowSelected and EditorChanged, so
    // these entries must follow that enum's order.
    cboAfter_->addItems({tr("保留源文件"), tr("移动到文件夹"), tr("移到回收站")});
    edtMoveFolder_ = FolderEdit(group, "edtWatchMoveFolder");
    btnMoveFolder_ = Button(group, "btnWatchMoveFolder", tr("浏览..."));
    grid->addWidget(new QLabel(tr("文件夹："), group), 0, 0);
    grid->addWidget(edtFolder_, 0, 1);
    grid->addWidget(btnFolder_, 0, 2);
    grid->addWidget(chkRecursive_, 1, 1);
    grid->addWidget(new QLabel(tr("文件不再变化后等待："), group), 2, 0);
    grid->addWidget(spnSettle_, 2, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(tr("目标格式："), group), 3, 0);
    grid->addWidget(lblFormat_, 3, 1);
    grid->addWidget(btnFormat_, 3, 2);
    grid->addWidget(new QLabel(tr("输出文件夹："), group), 4, 0);
    grid->addWidget(edtOutput_, 4, 1);
    grid->addWidget(btnOutput_, 4, 2);
    grid->addWidget(new QLabel(tr("转换成功后源文件："), group), 5, 0);
    grid->addWidget(cboAfter_, 5, 1, Qt::AlignLeft);
    grid->addWidget(edtMoveFolder_, 6, 1);
    grid->addWidget(btnMoveFolder_, 6, 2);
    layout->addWidget(group);
    for (QLineEdit *edit : {edtFolder_, edtOutput_, edtMoveFolder_}) {
        // editingFinished rather than textChanged, so a path is written back once, when editing
        // ends, not at each keystroke.
        connect(edit, &QLineEdit::editingFinished, this, &TWatchFoldersWindow::EditorChanged);
    }
    connect(chkRecursive_, &QCheckBox::toggled, this, &TWatchFoldersWindow::EditorChanged);
    connect(spnSettle_, &QSpinBox::valueChanged, this, &TWatchFoldersWindow::EditorChanged);
    connect(cboAfter_, &QComboBox::currentIndexChanged, this, &TWatchFoldersWindow::EditorChanged);
    connect(btnFormat_, &QPushButton::clicked, this, &TWatchFoldersWindow::ChooseFormat);
    connect(btnFolder_, &QPushButton::clicked, this,
        [this] { ChooseEditorFolder(edtFolder_, tr("选择要监视的文件夹")); });
    connect(btnOutput_, &QPushButton::clicked, this,
        [this] { ChooseEditorFolder(edtOutput_, tr("选择输出文件夹")); });
    connect(btnMoveFolder_, &QPushButton::clicked, this,
        [this] { ChooseEditorFolder(edtMoveFolder_, tr("选择转换后源文件存放的文件夹")); });
}

// Replaces the list and rebuilds one row per folder, then selects the first so the editor shows
// it; an empty list leaves the editor disabled.
void TWatchFoldersWindow::SetFolders(
    const std::vector<TWatchFolderSetting> &folders, const QString &outputFolder)
{
    folders_ = folders;
    outputFolder_ = outputFolder;
    lvWatch_->clear();
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        new QTreeWidgetItem(lvWatch_);
        ShowRow(static_cast<int>(i));
    }
    if (!folders_.empty()) {
        lvWatch_->setCurrentItem(lvWatch_->topLevelItem(0));
    }
    ShowSelected();
}

int TWatchFoldersWindow::Selected() const
{
    QTreeWidgetItem *item = lvWatch_->currentItem();
    // The current item can stay set after the selection is cleared; requiring isSelected makes
    // that case -1, so the editor disables.
    return item && item->isSelected() ? lvWatch_->indexOfTopLevelItem(item) : -1;
}

void TWatchFoldersWindow::ShowRow(int index)
{
    // index must be valid in folders_, and its tree item must already exist.
    const TWatchFolderSetting &folder = folders_[static_cast<std::size_t>(index)];
    QTreeWidgetItem *item = lvWatch_->topLevelItem(index);
    item->setText(wcFolder, Text(folder.Folder));
    item->setText(wcRecursive, folder.Recursive ? tr("是") : tr("否"));
    const TCatalogueEntry *entry = FindCatalogueEntry(folder.Settings.FormatIndex);
    item->setText(wcFormat, entry ? Shown(entry->Name) : QString());
    item->setText(wcOutput, Text(folder.OutputFolder));
    // Uses the combo's own text, so the column reads like the editor; for Move, "：" and the move
    // folder are appended.
    item->setText(wcAfter, cboAfter_->itemText(static_cast<int>(folder.After)));
    if (folder.After == TAfterConvert::Move) {
        item->setText(
            wcAfter, item->text(wcAfter) + QStringLiteral("：") + Text(folder.MoveFolder));
    }
}

void TWatchFoldersWindow::ShowSelected()
{
    const int index = Selected();
    const bool on = index >= 0;
    for (QWidget *control : std::initializer_list<QWidget *> {edtFolder_, btnFolder_, chkRecursive_,
             spnSettle_, btnFormat_, edtOutput_, btnOutput_, cboAfter_, edtMoveFolder_,
             btnMoveFolder_, btnRemove_}) {
        control->setEnabled(on);
    }
    // Setting the controls fires toggled, valueChanged and currentIndexChanged; filling_ makes
    // EditorChanged ignore them, so a half-filled editor is never written back.
    filling_ = true;
    const TWatchFolderSetting shown
        = on ? folders_[static_cast<std::size_t>(index)] : TWatchFolderSetting {};
    edtFolder_->setText(Text(shown.Folder));
    chkRecursive_->setChecked(shown.Recursive);
    spnSettle_->setValue(shown.SettleSeconds);
    lblFormat_->setText(on ? lvWatch_->topLevelItem(index)->text(wcFormat) : QString());
    edtOutput_->setText(Text(shown.OutputFolder));
    cboAfter_->setCurrentIndex(static_cast<int>(shown.After));
    edtMoveFolder_->setText(Text(shown.MoveFolder));
    // The move folder can be edited only for a selected folder whose choice is Move.
    edtMoveFolder_->setEnabled(on && shown.After == TAfterConvert::Move);
    btnMoveFolder_->setEnabled(on && shown.After == TAfterConvert::Move);
    filling_ = false;
}

void TWatchFoldersWindow::EditorChanged()
{
    const int index = Selected();
    if (filling_ || index < 0) {
        return;
    }
    TWatchFolderSetting &folder = folders_[static_cast<std::size_t>(index)];
    // Works on a copy, so the stored folder stays unchanged until the edit has been checked.
    TWatchFolderSetting edited = folder;
    edited.Folder = edtFolder_->text().toStdString();
    edited.Recursive = chkRecursive_->isChecked();
    edited.SettleSeconds = spnSettle_->value();
    edited.OutputFolder = edtOutput_->text().toStdString();
    edited.After = static_cast<TAfterConvert>(cboAfter_->currentIndex());
    edited.MoveFolder = edtMoveFolder_->text().toStdString();
    // An empty folder or output path rejects the whole edit: ShowSelected reloads every field from
    // the stored folder, discarding the other edits as well.
    if (edited.Folder.empty() || edited.OutputFolder.empty()) {
        ShowSelected(); // a folder is never left without either
        return;
    }
    edtMoveFolder_->setEnabled(edited.After == TAfterConvert::Move);
    btnMoveFolder_->setEnabled(edited.After == TAfterConvert::Move);
    // Nothing is redrawn or reported when the edit changes nothing, such as leaving a field
    // without typing.
    if (edited == folder) {
        return;
    }
    folder = edited;
    ShowRow(index);
    Changed();
}

// An empty answer from the folder dialog leaves the field as it was.
void TWatchFoldersWindow::ChooseEditorFolder(QLineEdit *edit, const QString &title)
{
    const QString folder = AskFolder(this, title);
    if (!folder.isEmpty()) {
        edit->setText(folder);
        EditorChanged();
    }
}

// Returns false without the dialogs. Otherwise it overwrites shared_ with its reset values and no
// source, turns the clip range off, and runs the chooser modally; unless the chooser reports
// Cancelled, all of shared_ is copied into `into`.
bool TWatchFoldersWindow::RunChooser(TConversionSettings &into, const QString &outputFolder)
{
    if (!chooser_ || !options_) {
        return false;
    }
    shared_.ResetSettings();
    shared_.SourceFile.clear();
    options_->SetOutputFolder(outputFolder);
    options_->SetClipAllowed(false); // every file of the folder: no range of one
    chooser_->exec();
    if (chooser_->ChooserResult() == TChooserResult::Cancelled) {
        return false;
    }
    into = shared_;
    return true;
}

// A new folder starts with the window's output folder and is added only if the chooser is not
// cancelled; its row is appended and selected.
void TWatchFoldersWindow::AddFolder()
{
    const QString folder = AskFolder(this, tr("选择要监视的文件夹"));
    if (folder.isEmpty()) {
        return;
    }
    TWatchFolderSetting added;
    added.Folder = folder.toStdString();
    added.OutputFolder = outputFolder_.toStdString();
    if (!RunChooser(added.Settings, outputFolder_)) {
        return;
    }
    folders_.push_back(added);
    new QTreeWidgetItem(lvWatch_);
    ShowRow(static_cast<int>(folders_.size()) - 1);
    lvWatch_->setCurrentItem(lvWatch_->topLevelItem(static_cast<int>(folders_.size()) - 1));
    ShowSelected();
    Changed();
}

void TWatchFoldersWindow::ChooseFormat()
{
    const int index = Selected();
    if (index < 0) {
        return;
    }
    TWatchFolderSetting &folder = folders_[static_cast<std::size_t>(index)];
    shared_.FormatIndex = folder.Settings.FormatIndex; // the chooser opens at the folder's format
    // The folder's own output folder goes to the options window; on cancel folder.Settings is left
    // untouched, because RunChooser assigns it only on success.
    if (!RunChooser(folder.Settings, Text(folder.OutputFolder))) {
        return;
    }
    ShowRow(index);
    ShowSelected();
    Changed();
}

void TWatchFoldersWindow::RemoveFolder()
{
    const int index = Selected();
    if (index < 0) {
        return;
    }
    // The entry and its row are removed at the same index, keeping the two aligned; the taken item
    // is deleted here because the tree no longer owns it.
    folders_.erase(folders_.begin() + index);
    delete lvWatch_->takeTopLevelItem(index);
    ShowSelected();
    Changed();
}

// Sends the whole list; without a handler the change is only kept in folders_.
void TWatchFoldersWindow::Changed()
{
    if (OnChanged) {
        OnChanged(folders_);
    }
}

} // namespace vm
