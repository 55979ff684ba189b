// The main window's preview group: the player in the video surface, the seek bar, the icon
// buttons, snapshots and the snapshot settings menu with its stored folder and picture type.
#include "TForm1.h"

#include "PictureFile.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "VideoSurface.h"
#include "catalogue/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStatusBar>
#include <QThread>
#include <QTreeWidget>

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vm {

namespace {

// Gives the button a 24 by 24 icon and an object name, and uses the same hint as both tooltip and
// status bar tip.
QToolButton *IconButton(QWidget *parent, const char *name, const QIcon &icon, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true); // highlighted while the mouse is over it
    button->setToolTip(hint);
    button->setStatusTip(hint);
    return button;
}

} // namespace

QWidget *TForm1::BuildPreviewGroup()
{
    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("gbPreview"));
    // The group, the surface and the bar have fixed sizes. The bar's 313 pixel width later becomes
    // its maximum.
    group->setFixedSize(329, 289);
    auto *box = new QVBoxLayout(group);
    box->setContentsMargins(8, 8, 8, 8);
    videoSurface_ = new TVideoSurface(group);
    videoSurface_->setObjectName(QStringLiteral("Panel2"));
    videoSurface_->setFixedSize(313, 190);
    // When the surface is uncovered, the player redraws its current picture into it.
    videoSurface_->OnExposed = [this] { player_.Redraw(); };
    box->addWidget(videoSurface_);
    tbSeek_ = new QSlider(Qt::Horizontal, group);
    tbSeek_->setObjectName(QStringLiteral("tbSeek"));
    tbSeek_->setFixedWidth(313);
    tbSeek_->setTickPosition(QSlider::NoTicks);
    box->addWidget(tbSeek_);

    QStyle *look = style();
    auto *icons = new QHBoxLayout;
    auto *play = IconButton(group, "Image3", look->standardIcon(QStyle::SP_MediaPlay), tr("播放"));
    auto *pause
        = IconButton(group, "Image4", look->standardIcon(QStyle::SP_MediaPause), tr("暂停"));
    auto *stop = IconButton(group, "Image5", look->standardIcon(QStyle::SP_MediaStop), tr("停止"));
    btnMute_
        = IconButton(group, "Image14", look->standardIcon(QStyle::SP_MediaVolume), tr("声音/静音"));
    auto *snapshot = IconButton(group, "Image24",
        QIcon::fromTheme(
            QStringLiteral("camera-photo"), look->standardIcon(QStyle::SP_DialogSaveButton)),
        tr("捕捉快照"));
    for (QToolButton *button : {play, pause, stop, btnMute_}) {
        icons->addWidget(button);
    }
    icons->addStretch();
    icons->addWidget(snapshot);
    connect(play, &QToolButton::clicked, this, &TForm1::PlayClick);
    connect(pause, &QToolButton::clicked, this, &TForm1::PauseClick);
    connect(stop, &QToolButton::clicked, this, &TForm1::StopClick);
    connect(btnMute_, &QToolButton::clicked, this, &TForm1::MuteClick);
    connect(snapshot, &QToolButton::clicked, this, &TForm1::TakeSnapshot);
    // The window's eventFilter receives the bar's presses and releases, so playback can be paused
    // and then moved to the new position.
    tbSeek_->installEventFilter(this);
    // Sets the maximum to the bar's width, 313, so one step is one pixel. The duration stored here
    // scales positions both ways, in OpenPreview and in SeekToBar.
    player_.OnFileOpen = [this](TCustomPlayer &, std::int64_t duration, int, int, int &, int &) {
        PreviewDuration = duration;
        tbSeek_->setMaximum(tbSeek_->width());
        tbSeek_->setTickInterval(5);
        tbSeek_->setValue(0);
    };
    btnSnapshotSettings_ = IconButton(group, "Image26",
        QIcon::fromTheme(QStringLiteral("preferences-system"),
            look->standardIcon(QStyle::SP_FileDialogDetailedView)),
        tr("快照设置"));
    // The filter opens the menu on a left press or a context menu event, in place of an ordinary
    // click.
    btnSnapshotSettings_->installEventFilter(this);
    icons->addWidget(btnSnapshotSettings_);
    box->addLayout(icons);
    box->addStretch();

    pmSnapshot_ = new QMenu(this);
    pmSnapshot_->setObjectName(QStringLiteral("pmSnapshot"));
    pmSnapshot_->addAction(tr("打开快照目录"), this, &TForm1::OpenSnapshotFolder);
    pmSnapshot_->addAction(tr("设置快照目录"), this, &TForm1::ChooseSnapshotFolder);
    pmSnapshot_->addSeparator();
    QMenu *types = pmSnapshot_->addMenu(tr("快照保存类型"));
    snapshotTypes_ = new QActionGroup(this);
    snapshotTypes_->setExclusive(true);
    // Each entry stores its type name as data. ReadSnapshotType and CheckedSnapshotType compare
    // against that data, and choosing an entry writes the type to the settings at once.
    for (const char *type : {"BMP", "JPG", "GIF", "PNG"}) {
        const QString value = QString::fromLatin1(type);
        QAction *entry = types->addAction(tr("%1图片").arg(value), this,
            [this, value] { WriteSnapshotType(settingsPath_.toStdString(), value.toStdString()); });
        entry->setCheckable(true);
        entry->setData(value);
        snapshotTypes_->addAction(entry);
    }
    return group;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Drops on the list's viewport are checked first; any other event on the viewport falls
    // through to the base filter.
    if (watched == lvTasks_->viewport() && TaskListDropEvent(event)) {
        return true;
    }
    if (watched == tbSeek_) {
        if (event->type() == QEvent::MouseButtonPress) {
            player_.TogglePause();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // After a drag the player always plays on from the new position: the one the bar
            // has when it is let go, before the playback's next position moves it.
            QMetaObject::invokeMethod(
                this, [this, value = tbSeek_->value()] { SeekToBar(value); }, Qt::QueuedConnection);
        }
        // False lets the slider still handle the press and the drag itself.
        return false;
    }
    if (watched == btnSnapshotSettings_ && event->type() == QEvent::ContextMenu) {
        // The icon's context menu is the same menu (the right button, the menu key).
        ReadSnapshotType();
        btnSnapshotSettings_->setDown(true);
        // exec blocks until the menu closes, so the button is shown pressed for exactly as long as
        // the menu is open.
        pmSnapshot_->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
        btnSnapshotSettings_->setDown(false);
        return true;
    }
    if (watched == btnSnapshotSettings_ && event->type() == QEvent::MouseButtonPress) {
        ReadSnapshotType();
        const auto *press = static_cast<QMouseEvent *>(event);
        // Presses of other buttons are swallowed too, since the filter returns true for every
        // press, so the button never produces a click of its own.
        if (press->button() == Qt::LeftButton) {
            btnSnapshotSettings_->setDown(true); // the highlighted picture while the menu is open
            pmSnapshot_->exec(press->globalPosition().toPoint());
            btnSnapshotSettings_->setDown(false);
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Checks the entry whose data equals the stored type. A stored type that matches none of the
// entries leaves them all unchecked.
void TForm1::ReadSnapshotType()
{
    const QString type = QString::fromStdString(vm::ReadSnapshotType(settingsPath_.toStdString()));
    for (QAction *entry : snapshotTypes_->actions()) {
        entry->setChecked(entry->data().toString() == type);
    }
}

QString TForm1::CheckedSnapshotType() const
{
    QAction *checked = snapshotTypes_->checkedAction();
    // Empty when no entry is checked.
    return checked ? checked->data().toString() : QString();
}

// Clearing the callbacks keeps the previous file's position, state and hook events from reaching
// the window while another file opens or the window closes.
void TForm1::DetachPlayerEvents()
{
    player_.OnPosition = nullptr;
    player_.OnState = nullptr;
    player_.OnHook = nullptr;
}

void TForm1::PreviewSelected()
{
    DetachPlayerEvents();
    // The libraries are loaded from the library folder the first time a preview is needed.
    if (!player_.LibrariesLoaded() && !player_.LoadLibraries(LibraryFolder().toStdString())) {
        return; // no preview without the libraries; no message
    }
    if (player_.State() != psPause) {
        player_.Pause();
    }
    // Blocks the UI thread for 50 ms between pausing and opening.
    QThread::msleep(50);
    OpenPreview();
}

void TForm1::OpenPreview()
{
    // The seek bar follows the playback, except while the user holds it.
    player_.OnPosition = [this](TCustomPlayer &, std::int64_t position) {
        // A duration of zero or less is skipped, which also avoids dividing by it. With maximum
        // 313, a duration of 10,000,000 and a position of 5,000,000, the value is 156. The clamp
        // holds positions past the duration at 313.
        if (tbSeek_->isSliderDown() || PreviewDuration <= 0) {
            return;
        }
        const std::int64_t value = position * tbSeek_->maximum() / PreviewDuration;
        tbSeek_->setValue(static_cast<int>(std::clamp<std::int64_t>(value, 0, tbSeek_->maximum())));
    };
    videoSurface_->SetPlaying(true);
    // The player draws into the surface's native window. The surface is marked as playing before
    // the open and set back if the open fails, with the player's error logged.
    if (!player_.Open(PreviewFile.toStdString(), videoSurface_->winId(), true)) {
        videoSurface_->SetPlaying(false);
        Log << QString::fromStdString(player_.LastError());
    }
}

void TForm1::ClosePreview()
{
    player_.Close(true);
    videoSurface_->SetPlaying(false);
    videoSurface_->repaint(); // no stale picture
}

void TForm1::PlayClick()
{
    player_.Resume();
    lvTasks_->setFocus();
}

void TForm1::PauseClick()
{
    player_.Pause();
    lvTasks_->setFocus();
}

void TForm1::StopClick()
{
    // Acts only while a row is selected, since OpenPreview reopens PreviewFile.
    QTreeWidgetItem *item = lvTasks_->currentItem();
    if (!item || !item->isSelected()) {
        return;
    }
    player_.Close(true);
    OpenPreview(); // back at the start, paused
}

void TForm1::MuteClick()
{
    // The icon follows the new mute state.
    player_.Mute = !player_.Mute;
    btnMute_->setIcon(
        style()->standardIcon(player_.Mute ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TForm1::SeekToBar(int value)
{
    player_.Pause();
    // The max guards a zero maximum. With maximum 313, a release at 100 and a duration of
    // 10,000,000, the seek goes to 10,000,000 × 100 / 313 = 3,194,888.
    const std::int64_t maximum = std::max(tbSeek_->maximum(), 1);
    tbSeek_->setValue(value);
    player_.Seek(0, false, PreviewDuration * value / maximum);
    player_.Resume();
}

namespace {

// folder/base_n.ext for the first n whose file does not exist yet.
QString NextSnapshotName(const QString &folder, const QString &base, const QString &extension)
{
    // Counts up with no bound and stops at the first free name. If clip_1.png exists, clip_2.png
    // is returned.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1/%2_%3.%4").arg(folder, base).arg(n).arg(extension);
        if (!QFileInfo::exists(name)) {
            return name;
        }
    }
}

} // namespace

void TForm1::TakeSnapshot()
{
    const TBitmap24 &bitmap = player_.CurrentFrame();
    const std::string settings = settingsPath_.toStdString();
    const QString folder = QString::fromStdString(ResolveSnapshotFolder(settings));
    const QString type = QString::fromStdString(vm::ReadSnapshotType(settings));
    // A frame with no width means nothing is open.
    if (bitmap.Width <= 0) {
        return; // nothing open: nothing saved, played or shown
    }
    // Built from the preview file's complete base name and the type in lower case. movie.final.mp4
    // with PNG gives folder/movie.final_1.png.
    const QString name
        = NextSnapshotName(folder, QFileInfo(PreviewFile).completeBaseName(), type.toLower());
    bool saved = false;
    if (type == QStringLiteral("GIF")) {
        saved = SaveBitmapAsGif(bitmap, name.toStdString());
    } else {
        // GIF goes through its own writer. Other types wrap the frame's 24-bit BGR pixels and row
        // stride in a QImage without copying them, and the QImage is saved in the stored format.
        const QImage picture(bitmap.Pixels.data(), bitmap.Width, bitmap.Height, bitmap.Stride,
            QImage::Format_BGR888);
        saved = picture.save(name, type == QStringLiteral("JPG") ? "JPG" : type.toLatin1().data());
    }
    // A failed save is logged, and no sound or message follows.
    if (!saved) {
        Log << tr("快照保存失败: ") + name;
        return;
    }
    // The shutter sound plays only when the data folder holds the file.
    const QString sound = QDir(DataFolder()).filePath(QStringLiteral("sounds/cam.wav"));
    if (QFileInfo::exists(sound)) {
        snapshotSound_.Play(sound.toStdString());
    }
    statusBar()->showMessage(
        tr("已经为您捕获视频快照，您可以点击“快照设置”按钮打开快照目录查看图片。"));
}

void TForm1::OpenSnapshotFolder()
{
    // The button is let up before the folder window opens.
    btnSnapshotSettings_->setDown(false);
    OpenFolder(QString::fromStdString(ResolveSnapshotFolder(settingsPath_.toStdString())));
}

void TForm1::ChooseSnapshotFolder()
{
    btnSnapshotSettings_->setDown(false);
    const QString folder = AskFolder(this, tr("选择快照文件存放目录"));
    // A cancelled dialog leaves the stored snapshot folder as it was.
    if (!folder.isEmpty()) {
        WriteSnapshotFolder(settingsPath_.toStdString(), folder.toStdString());
    }
}

} // namespace vm
