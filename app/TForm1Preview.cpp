// The main window's preview group: the video surface, the seek bar, the icon buttons and the
// snapshot settings menu with its stored folder and picture type.
#include "TForm1.h"

#include "SystemServices.h"
#include "catalogue/SettingsFile.h"

#include <QActionGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vm {

namespace {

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
    group->setFixedSize(329, 289);
    auto *box = new QVBoxLayout(group);
    box->setContentsMargins(8, 8, 8, 8);
    panel2_ = new QWidget(group);
    panel2_->setObjectName(QStringLiteral("Panel2"));
    panel2_->setFixedSize(313, 190);
    panel2_->setAutoFillBackground(true);
    QPalette black = panel2_->palette();
    black.setColor(QPalette::Window, Qt::black);
    panel2_->setPalette(black);
    panel2_->setStyleSheet(QStringLiteral("background: black;"));
    box->addWidget(panel2_);
    tbSeek_ = new QSlider(Qt::Horizontal, group);
    tbSeek_->setObjectName(QStringLiteral("tbSeek"));
    tbSeek_->setFixedWidth(313);
    tbSeek_->setTickPosition(QSlider::NoTicks);
    box->addWidget(tbSeek_);

    QStyle *look = style();
    auto *icons = new QHBoxLayout;
    icons->addWidget(IconButton(
        group, "Image3", look->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("播放")));
    icons->addWidget(IconButton(
        group, "Image4", look->standardIcon(QStyle::SP_MediaPause), QStringLiteral("暂停")));
    icons->addWidget(IconButton(
        group, "Image5", look->standardIcon(QStyle::SP_MediaStop), QStringLiteral("停止")));
    icons->addWidget(IconButton(
        group, "Image14", look->standardIcon(QStyle::SP_MediaVolume), QStringLiteral("声音/静音")));
    icons->addStretch();
    icons->addWidget(IconButton(group, "Image24",
        QIcon::fromTheme(
            QStringLiteral("camera-photo"), look->standardIcon(QStyle::SP_DialogSaveButton)),
        QStringLiteral("捕捉快照")));
    image26_ = IconButton(group, "Image26",
        QIcon::fromTheme(QStringLiteral("preferences-system"),
            look->standardIcon(QStyle::SP_FileDialogDetailedView)),
        QStringLiteral("快照设置"));
    image26_->installEventFilter(this);
    icons->addWidget(image26_);
    box->addLayout(icons);
    box->addStretch();

    pmSnapshot_ = new QMenu(this);
    pmSnapshot_->setObjectName(QStringLiteral("pmSnapshot"));
    pmSnapshot_->addAction(QStringLiteral("打开快照目录"), this, &TForm1::OpenSnapshotFolder);
    pmSnapshot_->addAction(QStringLiteral("设置快照目录"), this, &TForm1::ChooseSnapshotFolder);
    pmSnapshot_->addSeparator();
    QMenu *types = pmSnapshot_->addMenu(QStringLiteral("快照保存类型"));
    snapshotTypes_ = new QActionGroup(this);
    snapshotTypes_->setExclusive(true);
    for (const char *type : {"BMP", "JPG", "GIF", "PNG"}) {
        const QString value = QString::fromLatin1(type);
        QAction *entry = types->addAction(value + QStringLiteral("图片"), this,
            [this, value] { WriteSnapshotType(settingsPath_.toStdString(), value.toStdString()); });
        entry->setCheckable(true);
        entry->setData(value);
        snapshotTypes_->addAction(entry);
    }
    return group;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == image26_ && event->type() == QEvent::MouseButtonPress) {
        ReadSnapshotType();
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton) {
            image26_->setDown(true); // the highlighted picture while the menu is open
            pmSnapshot_->exec(press->globalPosition().toPoint());
            image26_->setDown(false);
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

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
    return checked ? checked->data().toString() : QString();
}

void TForm1::OpenSnapshotFolder()
{
    image26_->setDown(false);
    OpenFolder(QString::fromStdString(ResolveSnapshotFolder(settingsPath_.toStdString())));
}

void TForm1::ChooseSnapshotFolder()
{
    image26_->setDown(false);
    const QString folder = AskFolder(this, QStringLiteral("选择快照文件存放目录"));
    if (!folder.isEmpty()) {
        WriteSnapshotFolder(settingsPath_.toStdString(), folder.toStdString());
    }
}

} // namespace vm
