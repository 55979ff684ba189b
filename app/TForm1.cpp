/*
 * Builds and runs the main conversion window: a toolbar with pop-up menus, the task list with its
 * button row, and the output options. All of these are created in the constructor in a fixed
 * order, before the stored output folder, the task queue and folder watching are brought in.
 * SetState decides which controls are enabled and whether sleep is held off, so every state change
 * goes through it. Settings are read once at start and written back as each control changes. The
 * logger and the converter call back into the window, so the destructor cuts those links before
 * its members go.
 */
#include "TForm1.h"

#include "FFmpegLogger/TFFLogger.h"
#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "Skins.h"
#include "SourceColumn.h"
#include "SystemServices.h"
#include "TForm4.h"
#include "TForm5.h"
#include "TForm6.h"
#include "Translation.h"
#include "catalogue/SettingsFile.h"
#include "catalogue/SourceFiles.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace vm {

namespace {

// The window whose log receives the logger's lines (main thread only).
TForm1 *gLogWindow = nullptr;

// The main window's size and position between starts, beside the designed settings keys.
const char kGeometrySection[] = "Desktop";
// Shares the "Desktop" section with the dialogs' start folders; the value is the base64 text of
// saveGeometry().
const char kGeometryKey[] = "MainWindow";

// Where the help menu points.
const char kProductSite[] = "https://vidmarn.org";
const char kSupportMail[] = "support@vidmarn.org";

// Makes a toolbar button with the current style's standard icon at 56 pixels and the caption below
// it, in a fixed 70×76 box; the hint appears in the status bar while the pointer is over the
// button.
QToolButton *ToolButton(QToolBar *bar, const char *name, const QString &caption,
    QStyle::StandardPixmap icon, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(bar->style()->standardIcon(icon));
    button->setIconSize(QSize(56, 56));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(70, 76);
    button->setStatusTip(hint);
    bar->addWidget(button);
    return button;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// The sleep inhibitor's messages go into the window's log; desktop_ is a child of the window and
// is destroyed with it.
TForm1::TForm1(const QString &settingsPath, QWidget *parent)
    : QMainWindow(parent),
      settingsPath_(settingsPath),
      slots_(std::make_unique<TTaskSlots>()),
      sleepInhibitor_(std::make_unique<TSleepInhibitor>(
          [this](const std::string &line) { Log << QString::fromStdString(line); })),
      desktop_(new TDesktopSignals(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vidmarn"));
    // Wide enough by default for the source column to show file names of 40 characters, Chinese
    // too; never narrower than every control needs, nor wider than the screen.
    setMinimumSize(851, 588 + 110);
    // The minimum height is also the starting height.
    QSize size(kDefaultWidth, 588 + 110);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Bounded by the screen first, then widened to the minimum, so the minimum wins: on an
        // 800×600 free area the window still starts at 851×698.
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize());
        resize(size);
        // rect() is read after resize, so it is the new size that gets centred.
        move(screen->availableGeometry().center() - rect().center()); // centred on the desktop
    } else {
        resize(size);
    }
    // Runs after the default size and position are set, so a stored geometry overrides them and a
    // missing one leaves them as they are.
    RestoreWindowGeometry();
    // The sheet is set before any child exists; it still reaches the children because a window's
    // style sheet cascades to widgets added later.
    ApplySkin();
    settings_.OutputFile.clear();
    slots_->InitSlotTable();

    BuildToolbar();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *middle = new QHBoxLayout;
    BuildTaskGroup(middle);
    middle->addWidget(BuildPreviewGroup(), 0, Qt::AlignTop);
    layout->addLayout(middle, 1);
    BuildOptionGroup(layout);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("sbStatus"));

    // Every message of FFmpeg and of the components: "#", thread id, ".", level, ": ", text.
    gLogWindow = this;
    // Every logger line is written to this window's log; the destructor removes this callback only
    // while gLogWindow is this window.
    FFLogger().SetOnLog(
        [this](const void *, std::uint32_t threadId, TLogLevel level, const std::string &text) {
            Log << QStringLiteral("#%1.%2: %3")
                       .arg(threadId)
                       .arg(static_cast<int>(level))
                       .arg(QString::fromStdString(text));
        });

    outputFolder_ = QString::fromStdString(ReadOutputFolder(settingsPath_.toStdString()));
    edtOutputFolder_->setText(outputFolder_);
    // wsEmpty shows the inert move buttons, so the two SetPair calls below must stay after this
    // line, or the active move buttons would be hidden again.
    SetState(wsEmpty);
    // At start the move pairs are on although the list is empty.
    SetPair(btnMoveUp_, btnMoveUpOff_, true);
    SetPair(btnMoveDown_, btnMoveDownOff_, true);
    ReadSnapshotType();
    ListBusy = false;
    // A single-shot 100 ms timer: each start while it is pending begins the wait again, so a burst
    // of changes leads to a single SaveTaskQueue.
    queueSave_ = new QTimer(this);
    queueSave_->setSingleShot(true);
    queueSave_->setInterval(100);
    connect(queueSave_, &QTimer::timeout, this, &TForm1::SaveTaskQueue);
    // The queue is restored only once every control, the timer and the output folder exist.
    RestoreTaskQueue();
    StartWatching();
}

TForm1::~TForm1()
{
    // A save still waiting on the timer is done now, or those changes would be lost with the
    // timer.
    if (queueSave_->isActive()) {
        SaveTaskQueue();
    }
    // A window destroyed without being closed must not leave the logger writing into it.
    converter_.OnProgress = nullptr;
    converter_.OnTerminate = nullptr;
    // The callbacks are emptied before Stop(true), so stopping cannot call into a window that is
    // being destroyed.
    converter_.Stop(true);
    // The task list's signals reach this window's handlers no more: the list and its model
    // are destroyed after this window's own part is gone.
    lvTasks_->disconnect(this);
    lvTasks_->model()->disconnect(this);
    // The logger is detached only if it still points at this window, so a later window that took
    // over the logger keeps it.
    if (gLogWindow == this) {
        FFLogger().SetOnLog({});
        gLogWindow = nullptr;
    }
}

// Gives the open dialogs' filter strings, in dialog order; the first one, for all supported types,
// is the filter a dialog starts with.
QStringList TForm1::OpenFilters()
{
    // The label the dialog shows, then the patterns it filters with. The dialogs hide the
    // patterns, so a label that names its patterns shows them once.
    static const char *const kFilters[][2] = {
        {QT_TR_NOOP("所有支持的文件类型"), kSupportedPatterns},
        {QT_TR_NOOP("所有的文件 (*.*)"), "*"},
        {QT_TR_NOOP("AVI文件 (*.avi)"), "*.avi"},
        {QT_TR_NOOP("MPEG文件 (*.mpg;*.mpeg)"), "*.mpg *.mpeg"},
        {QT_TR_NOOP("Windows Media文件 (*.wmv;*.asf;*.asx)"), "*.wmv *.asf *.asx"},
        {QT_TR_NOOP("Dat文件 (*.dat)"), "*.dat"},
        {QT_TR_NOOP("DVD光盘VOB文件 (*.vob)"), "*.vob"},
        {QT_TR_NOOP("Real类型文件 (*.rm;*.rmvb)"), "*.rm *.rmvb"},
        {QT_TR_NOOP("MP4类型文件 (*.mp4;*.m4v)"), "*.mp4 *.m4v"},
        {QT_TR_NOOP("手机3GP文件 (*.3gp;*.3gpp)"), "*.3gp *.3gpp"},
        {QT_TR_NOOP("手机3GPP2文件 (*.3g2;*.3gp2)"), "*.3g2 *.3gp2"},
        {QT_TR_NOOP("Flash文件 (*.swf)"), "*.swf"},
        {QT_TR_NOOP("Quick Time文件 (*.mov;*.qt)"), "*.mov *.qt"},
        {QT_TR_NOOP("FLV类型文件 (*.flv)"), "*.flv"},
        {QT_TR_NOOP("Raw视频文件 (*.yuv)"), "*.yuv"},
        {QT_TR_NOOP("Raw h261类型文件 (*.h261)"), "*.h261"},
        {QT_TR_NOOP("Raw h264类型文件 (*.h264)"), "*.h264"},
        {QT_TR_NOOP("MJPEG类型文件 (*.mjpeg)"), "*.mjpeg"},
        {QT_TR_NOOP("MKV视频文件 (*.mkv)"), "*.mkv"},
        {QT_TR_NOOP("DV视频文件 (*.dv;*.dif)"), "*.dv *.dif"},
    };
    QStringList filters;
    for (const auto &[label, patterns] : kFilters) {
        // Each entry becomes the translated label plus its patterns in parentheses: "*.mpg *.mpeg"
        // gives the label followed by " (*.mpg *.mpeg)", and the dialog filters by the patterns in
        // those final parentheses.
        filters << tr(label) + QStringLiteral(" (") + QString::fromUtf8(patterns)
                + QLatin1Char(')');
    }
    return filters;
}

void TForm1::ApplySkin()
{
    vm::ApplySkin(this, settingsPath_);
}

// The look changes at once, and the value is stored so that ApplySkin finds it at the next start.
void TForm1::ChooseSkin(const QString &value)
{
    ApplySkinValue(this, value);
    IniWrite(settingsPath_.toStdString(), "skin", "SetSkin", value.toStdString());
}

void TForm1::BuildToolbar()
{
    auto *bar = addToolBar(QStringLiteral("toolbar"));
    bar->setMovable(false);
    toolAdd_ = ToolButton(bar, "ToolButton1", tr("       添加      "),
        QStyle::SP_FileDialogNewFolder, tr("添加要转换的视频音频文件"));
    toolAdd_->setFixedWidth(100); // room for the padded caption
    auto *pmAdd = new QMenu(toolAdd_);
    pmAdd->setObjectName(QStringLiteral("pmAdd"));
    pmAdd->addAction(tr("添加一个视频文件"), this, &TForm1::AddSingleFile);
    pmAdd->addAction(tr("添加多个视频文件"), this, &TForm1::AddMultipleFiles);
    pmAdd->addAction(tr("添加文件夹"), this, &TForm1::AddFolder);
    pmAdd->addAction(tr("监视文件夹..."), this, &TForm1::ShowWatchFolders)
        ->setObjectName(QStringLiteral("actWatchFolders"));
    pmAdd->addSeparator();
    // A preview window per converting task; off unless the settings file says "1".
    QAction *preview = pmAdd->addAction(tr("转换时预览"));
    preview->setObjectName(QStringLiteral("actPreview"));
    preview->setCheckable(true);
    // The action is checked from the settings before the toggled handler is connected, so this
    // first setChecked writes nothing back; that is also why the converter gets the starting value
    // through the explicit call below.
    preview->setChecked(IniRead(settingsPath_.toStdString(), "Preview", "Preview") == "1");
    converter_.SetPreview(preview->isChecked());
    connect(preview, &QAction::toggled, this, [this](bool on) {
        converter_.SetPreview(on);
        IniWrite(settingsPath_.toStdString(), "Preview", "Preview", on ? "1" : "0");
    });
    toolAdd_->setMenu(pmAdd);
    // InstantPopup makes a click anywhere on add, skins or help open the menu. Start and stop
    // below use MenuButtonPopup instead, where the main part runs the action and only the arrow
    // opens the menu.
    toolAdd_->setPopupMode(QToolButton::InstantPopup);
    toolRemove_ = ToolButton(
        bar, "ToolButton12", tr("移除"), QStyle::SP_TrashIcon, tr("从列表中删除选中的文件"));
    toolClear_ = ToolButton(
        bar, "ToolButton2", tr("清空"), QStyle::SP_DialogResetButton, tr("清空转换列表"));
    bar->addSeparator();
    toolStart_
        = ToolButton(bar, "ToolButton3", tr("转换"), QStyle::SP_MediaPlay, tr("开始转换视频"));
    toolPause_
        = ToolButton(bar, "ToolButton5", tr("暂停"), QStyle::SP_MediaPause, tr("暂停视频转换"));
    toolStop_
        = ToolButton(bar, "ToolButton4", tr("停止"), QStyle::SP_MediaStop, tr("停止视频转换"));
    connect(toolStart_, &QToolButton::clicked, this, &TForm1::btnStartClick);
    // The arrows beside start and stop: convert the failed rows again; finish the running
    // files and start no more.
    auto *pmStart = new QMenu(toolStart_);
    pmStart->setObjectName(QStringLiteral("pmStart"));
    pmStart->addAction(tr("重新转换失败的文件"), this, &TForm1::RetryFailedRows)
        ->setObjectName(QStringLiteral("actRetryFailed"));
    toolStart_->setMenu(pmStart);
    toolStart_->setPopupMode(QToolButton::MenuButtonPopup);
    auto *pmStop = new QMenu(toolStop_);
    pmStop->setObjectName(QStringLiteral("pmStop"));
    pmStop->addAction(tr("当前文件完成后停止"), this, &TForm1::StopAfterCurrent)
        ->setObjectName(QStringLiteral("actStopAfterCurrent"));
    toolStop_->setMenu(pmStop);
    toolStop_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(toolPause_, &QToolButton::clicked, this, &TForm1::btnPauseClick);
    connect(toolStop_, &QToolButton::clicked, this, &TForm1::btnStopClick);
    connect(toolRemove_, &QToolButton::clicked, this, &TForm1::btnRemoveClick);
    connect(toolClear_, &QToolButton::clicked, this, &TForm1::btnClearClick);
    bar->addSeparator();
    auto *toolSkins = ToolButton(
        bar, "ToolButton7", tr("皮肤"), QStyle::SP_DesktopIcon, tr("更换软件外观皮肤"));
    auto *pmSkins = new QMenu(toolSkins);
    pmSkins->setObjectName(QStringLiteral("pmSkins"));
    for (const TSkinEntry &skin : SkinTable()) {
        // Entries without menu text are left out; each action captures its value by copy, so the
        // value stays valid after the loop.
        if (skin.MenuText) {
            const QString value = QString::fromLatin1(skin.Value);
            pmSkins->addAction(Shown(skin.MenuText), this, [this, value] { ChooseSkin(value); });
        }
    }
    toolSkins->setMenu(pmSkins);
    toolSkins->setPopupMode(QToolButton::InstantPopup);
    auto *toolHelp
        = ToolButton(bar, "ToolButton11", tr("帮助"), QStyle::SP_DialogHelpButton, tr("软件帮助"));
    auto *pmHelp = new QMenu(toolHelp);
    pmHelp->setObjectName(QStringLiteral("pmHelp"));
    // F1 opens help.html in the data folder as a file URL through OpenLink, so a test hook sees
    // this call too.
    pmHelp->addAction(tr("帮助系统?"), QKeySequence(Qt::Key_F1), this, [] {
        OpenLink(QUrl::fromLocalFile(QDir(DataFolder()).filePath(QStringLiteral("help.html")))
                     .toString());
    });
    // Dialogs that were never created are null, and the menu entry then does nothing.
    auto showModal = [this](QDialog *dialog) {
        if (dialog) {
            ExecInFront(dialog);
        }
    };
    pmHelp->addAction(tr("网上升级..."), this, [this, showModal] { showModal(dialogs_.Update); });
    pmHelp->addSeparator();
    pmHelp->addAction(tr("软件网站"), this, [] { OpenLink(QString::fromLatin1(kProductSite)); });
    pmHelp->addAction(tr("作者联系信箱"), this,
        [] { OpenLink(QStringLiteral("mailto:") + QString::fromLatin1(kSupportMail)); });
    pmHelp->addSeparator();
    AddLanguageMenu(pmHelp);
    pmHelp->addSeparator();
    pmHelp->addAction(tr("关于软件"), this, [this, showModal] { showModal(dialogs_.About); });
    toolHelp->setMenu(pmHelp);
    toolHelp->setPopupMode(QToolButton::InstantPopup);
}

void TForm1::AddLanguageMenu(QMenu *menu)
{
    // Named in both languages, and each language in its own, so that anyone finds them.
    QMenu *languages = menu->addMenu(QStringLiteral("语言 / Language"));
    languages->setObjectName(QStringLiteral("pmLanguage"));
    // A QActionGroup is exclusive by default, so only one language can show as checked.
    auto *group = new QActionGroup(languages);
    for (const auto &[language, name] :
        {std::pair {TLanguage::lgChinese, "中文"}, std::pair {TLanguage::lgEnglish, "English"}}) {
        QAction *entry = languages->addAction(QString::fromUtf8(name));
        entry->setObjectName(
            QStringLiteral("actLanguage_") + QLatin1String(LanguageCode(language)));
        entry->setCheckable(true);
        entry->setChecked(language == ShownLanguage());
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, language] { ChooseLanguage(language); });
    }
}

void TForm1::ChooseLanguage(TLanguage language)
{
    // Only the setting changes; nothing on screen is retranslated.
    IniWrite(settingsPath_.toStdString(), kLanguageSection, kLanguageKey, LanguageCode(language));
    // The texts are the new language's at the next start; this box already speaks it.
    ShowInformation(this, QStringLiteral("Vidmarn"),
        language == TLanguage::lgChinese ? QStringLiteral("下次启动 Vidmarn 时将使用中文。")
                                         : QStringLiteral("Vidmarn will be in English from its "
                                                          "next start."));
}

void TForm1::BuildTaskGroup(QBoxLayout *layout)
{
    auto *group = new QGroupBox(this);
    auto *box = new QVBoxLayout(group);
    lvTasks_ = new QTreeWidget(group);
    lvTasks_->setObjectName(QStringLiteral("lvTasks"));
    lvTasks_->setRootIsDecorated(false);
    lvTasks_->setUniformRowHeights(true);
    lvTasks_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTasks_->setHeaderLabels({tr("序号"), tr("视频源文件"), tr("源格式"), tr("目标格式"),
        tr("当前时间"), tr("转换进度"), tr("状态")});
    // One width per column, in header order; the source column's width is only where it starts,
    // since that column stretches.
    const int widths[tcColumnCount] = {40, 120, 48, 60, 72, 80, 84};
    for (int i = 0; i < tcColumnCount; ++i) {
        lvTasks_->setColumnWidth(i, widths[i]);
    }
    // The source column takes what the others leave, so every column shows at once; it shows
    // the file names, the paths in their tooltips.
    lvTasks_->header()->setStretchLastSection(false);
    lvTasks_->header()->setMinimumSectionSize(30);
    // With the last section not stretching, the status column keeps its width and the source
    // column takes whatever room is left.
    lvTasks_->header()->setSectionResizeMode(tcSource, QHeaderView::Stretch);
    // The delegate is a child of the list, so it lives exactly as long as the list does.
    sourceNames_ = new TSourceNameDelegate(lvTasks_);
    lvTasks_->setItemDelegateForColumn(tcSource, sourceNames_);
    lvTasks_->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    lvTasks_->setAcceptDrops(true);
    // Events of the list's viewport, where drops land, pass through this window's eventFilter
    // first.
    lvTasks_->viewport()->installEventFilter(this);
    lvTasks_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvTasks_, &QTreeWidget::customContextMenuRequested, this, &TForm1::ShowTaskMenu);
    box->addWidget(lvTasks_);
    auto *row = new QHBoxLayout;
    btnMoveUp_ = Button(group, "btnMoveUp", tr("上移"));
    // Each button has an inert twin with the same caption; SetPair shows exactly one of each pair.
    btnMoveUpOff_ = Button(group, "btnMoveUpOff", tr("上移"));
    btnMoveDown_ = Button(group, "btnMoveDown", tr("下移"));
    btnMoveDownOff_ = Button(group, "btnMoveDownOff", tr("下移"));
    btnRemoveItem_ = Button(group, "btnRemoveItem", tr("移除"));
    btnRemoveItemOff_ = Button(group, "btnRemoveItemOff", tr("移除"));
    btnClearList_ = Button(group, "btnClearList", tr("清空"));
    btnClearListOff_ = Button(group, "btnClearListOff", tr("清空"));
    btnInfo_ = Button(group, "btnInfo", tr("信息"));
    // The twins are grey but not disabled; they are never connected, so clicks on them do nothing.
    for (QPushButton *inert :
        {btnMoveUpOff_, btnMoveDownOff_, btnRemoveItemOff_, btnClearListOff_}) {
        inert->setStyleSheet(QStringLiteral("color: gray;"));
    }
    for (QPushButton *button : {btnMoveUp_, btnMoveUpOff_, btnMoveDown_, btnMoveDownOff_,
             btnRemoveItem_, btnRemoveItemOff_, btnClearList_, btnClearListOff_, btnInfo_}) {
        row->addWidget(button);
    }
    row->addStretch();
    box->addLayout(row);
    layout->addWidget(group, 1);
    connect(btnMoveUp_, &QPushButton::clicked, this, &TForm1::MoveUp);
    connect(btnMoveDown_, &QPushButton::clicked, this, &TForm1::MoveDown);
    connect(btnRemoveItem_, &QPushButton::clicked, this, &TForm1::btnRemoveClick);
    connect(btnClearList_, &QPushButton::clicked, this, &TForm1::btnClearClick);
    connect(btnInfo_, &QPushButton::clicked, this, &TForm1::ShowTaskInfo);
    connect(lvTasks_, &QTreeWidget::itemDoubleClicked, this, &TForm1::ShowTaskInfo);
    connect(lvTasks_, &QTreeWidget::itemSelectionChanged, this, &TForm1::TaskSelected);
    // "信息" describes the selected row: without one it has nothing to show.
    const auto updateInfo = [this] {
        const QTreeWidgetItem *item = lvTasks_->currentItem();
        btnInfo_->setEnabled(item && item->isSelected());
    };
    // Called once now, so the button starts disabled while the list is empty.
    updateInfo();
    connect(lvTasks_, &QTreeWidget::itemSelectionChanged, this, updateInfo);
    connect(lvTasks_, &QTreeWidget::currentItemChanged, this, updateInfo);
    // Row removal and model reset re-check too, so the button does not stay enabled for a row that
    // is gone.
    connect(lvTasks_->model(), &QAbstractItemModel::rowsRemoved, this, updateInfo);
    connect(lvTasks_->model(), &QAbstractItemModel::modelReset, this, updateInfo);
}

void TForm1::BuildOptionGroup(QVBoxLayout *layout)
{
    auto *group = new QGroupBox(this);
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(tr("输出文件存放目录："), group), 0, 0);
    edtOutputFolder_ = new QLineEdit(group);
    edtOutputFolder_->setObjectName(QStringLiteral("edtOutputFolder"));
    edtOutputFolder_->setReadOnly(true);
    grid->addWidget(edtOutputFolder_, 0, 1, 1, 2);
    btnBrowseFolder_ = Button(group, "btnBrowseFolder", tr("浏览..."));
    btnOpenFolder_ = Button(group, "btnOpenFolder", tr("打开"));
    grid->addWidget(btnBrowseFolder_, 0, 3);
    grid->addWidget(btnOpenFolder_, 0, 4);
    connect(btnBrowseFolder_, &QPushButton::clicked, this, &TForm1::ChooseOutputFolder);
    connect(btnOpenFolder_, &QPushButton::clicked, this, &TForm1::OpenOutputFolder);
    auto combo = [group](const char *name, const QStringList &items) {
        auto *box = new QComboBox(group);
        box->setObjectName(QString::fromLatin1(name));
        box->addItems(items);
        return box;
    };
    cboExisting_ = combo("cboExisting", {tr("自动生成相应的新文件名"), tr("直接覆盖该文件")});
    cboAfterAll_ = combo(
        "cboAfterAll", {tr("无任何操作"), tr("直接关闭计算机"), tr("打开文件夹查看转换的文件")});
    cboCpuUsage_ = combo(
        "cboCpuUsage", {tr("闲置时进行"), tr("CPU占用最低"), tr("CPU占用一般"), tr("正常转换")});
    QStringList counts;
    // Ten entries from one plural-aware translation; index i means i + 1 files, so index 0 is one
    // file at a time.
    for (int i = 1; i <= 10; ++i) {
        counts << tr("%n个文件", nullptr, i);
    }
    cboParallel_ = combo("cboParallel", counts);
    grid->addWidget(new QLabel(tr("如果输出文件存在："), group), 1, 0);
    grid->addWidget(cboExisting_, 1, 1);
    grid->addWidget(new QLabel(tr("全部文件转换完毕后："), group), 1, 2);
    grid->addWidget(cboAfterAll_, 1, 3, 1, 2);
    // Several files at once, and how much of the machine they take.
    grid->addWidget(new QLabel(tr("同时进行转换的文件个数："), group), 2, 0);
    grid->addWidget(cboParallel_, 2, 1);
    grid->addWidget(new QLabel(tr("转换时CPU占用："), group), 2, 2);
    grid->addWidget(cboCpuUsage_, 2, 3, 1, 2);
    // Defaults: open the output folder when all files are done, normal CPU use, and one file at a
    // time.
    cboAfterAll_->setCurrentIndex(2);
    cboCpuUsage_->setCurrentIndex(3);
    cboParallel_->setCurrentIndex(0);
    // Files found below an added folder keep their subfolders in the output folder.
    chkKeepFolders_ = new QCheckBox(tr("保持文件夹结构"), group);
    chkKeepFolders_->setObjectName(QStringLiteral("chkKeepFolders"));
    // Checked from the settings before its handler is connected, so this starting value is not
    // written back.
    chkKeepFolders_->setChecked(ReadKeepFolderTree(settingsPath_.toStdString()));
    connect(chkKeepFolders_, &QCheckBox::toggled, this,
        [this](bool on) { WriteKeepFolderTree(settingsPath_.toStdString(), on); });
    grid->addWidget(chkKeepFolders_, 3, 0, 1, 2);
    layout->addWidget(group);
}

bool TForm1::KeepsFolderTree() const
{
    return chkKeepFolders_->isChecked();
}

void TForm1::ShowTaskMenu(const QPoint &at)
{
    auto *menu = new QMenu(lvTasks_);
    menu->setObjectName(QStringLiteral("pmTasks"));
    // Deleted when closed, so building a new menu for each request leaves nothing behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *retry = menu->addAction(tr("重新转换失败的文件"), this, &TForm1::RetryFailedRows);
    retry->setObjectName(QStringLiteral("actRetryFailedRows"));
    bool failed = false;
    // Any row with status rsFailed turns the retry entry on.
    for (int row = 0; row < lvTasks_->topLevelItemCount(); ++row) {
        failed = failed || RowStatus(row) == rsFailed;
    }
    // Retrying is offered only in wsReady and only when there is at least one failed row.
    retry->setEnabled(state_ == wsReady && failed);
    // The request gives a point in viewport coordinates, so it is mapped to the screen from the
    // viewport.
    menu->popup(lvTasks_->viewport()->mapToGlobal(at));
}

void TForm1::RestoreWindowGeometry()
{
    const std::string stored = IniRead(settingsPath_.toStdString(), kGeometrySection, kGeometryKey);
    // "Error" or an empty value leaves the default size and position set in the constructor.
    if (stored != "Error" && !stored.empty()) {
        // A geometry from another screen layout is moved back onto a screen by Qt.
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(stored)));
    }
}

void TForm1::StoreWindowGeometry()
{
    IniWrite(settingsPath_.toStdString(), kGeometrySection, kGeometryKey,
        saveGeometry().toBase64().toStdString());
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show schedules this; showing the window again after hiding it does nothing
    // here.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Queued so that the password dialog and the added files come after the window is on
        // screen, not inside the show event.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // std::exchange empties startFiles_ as it hands them over, so the files are added
                // once; a refused password adds none.
                if (CheckPassword() && !startFiles_.isEmpty()) {
                    AddFiles(std::exchange(startFiles_, {}));
                }
            },
            Qt::QueuedConnection);
    }
}

bool TForm1::CheckPassword()
{
    if (!PasswordLockOn()) {
        return true;
    }
    // A dialog made here is deleted on return; one found in dialogs_ is reused and kept.
    std::unique_ptr<TForm5> own;
    TForm5 *password = dialogs_.Password;
    if (!password) {
        own = std::make_unique<TForm5>(this);
        password = own.get();
    }
    if (password->exec() == QDialog::Accepted) {
        return true;
    }
    // A refused password closes the main window.
    close();
    return false;
}

QString TForm1::VisibleSourceText(int row) const
{
    // Out-of-range rows give an empty string rather than an invalid index.
    if (row < 0 || row >= lvTasks_->topLevelItemCount()) {
        return {};
    }
    return sourceNames_->VisibleText(lvTasks_, lvTasks_->model()->index(row, tcSource));
}

void TForm1::SetPair(QPushButton *active, QPushButton *inert, bool on)
{
    active->setVisible(on);
    inert->setVisible(!on);
}

void TForm1::SetState(TWindowState state)
{
    state_ = state;
    // The machine stays awake while files convert, not while they are paused or done.
    if (state == wsRunning) {
        // Every state but wsRunning releases the hold, wsPaused included.
        sleepInhibitor_->Hold();
    } else {
        sleepInhibitor_->Release();
    }
    // Adding files and changing options are allowed only when nothing is running or paused. For
    // example, wsPaused enables start and stop, and disables pause, add and the option controls.
    const bool idle = state == wsEmpty || state == wsReady;
    toolAdd_->setEnabled(idle);
    toolRemove_->setEnabled(state == wsReady);
    toolClear_->setEnabled(state == wsReady);
    SetPair(btnRemoveItem_, btnRemoveItemOff_, state == wsReady);
    SetPair(btnClearList_, btnClearListOff_, state == wsReady);
    SetPair(btnMoveUp_, btnMoveUpOff_, state == wsReady);
    SetPair(btnMoveDown_, btnMoveDownOff_, state == wsReady);
    // Start also resumes from wsPaused.
    toolStart_->setEnabled(state == wsReady || state == wsPaused);
    toolPause_->setEnabled(state == wsRunning);
    toolStop_->setEnabled(state == wsRunning || state == wsPaused);
    for (QWidget *control : std::initializer_list<QWidget *> {
             btnBrowseFolder_, cboExisting_, cboCpuUsage_, cboParallel_, chkKeepFolders_}) {
        control->setEnabled(idle);
    }
}

} // namespace vm
