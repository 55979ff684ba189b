/*
 * Builds the modal About dialog at a fixed size: a style play icon, the product name in bold at
 * eight points above the default size, the version from kProgramVersion, two description lines,
 * and the row from AddAcceptRow. The skin is applied on each show.
 */
#include "TForm4.h"

#include "DialogButtons.h"
#include "ProgramFolders.h"
#include "ProgramVersion.h"
#include "Skins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vm {

TForm4::TForm4(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(tr("关于软件"));
    setModal(true);
    setFixedSize(380, 220);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(64, 64));
    row->addWidget(picture, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *name = new QLabel(QStringLiteral("Vidmarn"), this);
    name->setObjectName(QStringLiteral("lblProduct"));
    QFont big = name->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    name->setFont(big);
    texts->addWidget(name);
    auto *version = new QLabel(tr("版本 %1").arg(QString::fromLatin1(kProgramVersion)), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    texts->addWidget(version);
    texts->addWidget(new QLabel(tr("视频、音频和图片文件的批量转换工具"), this));
    texts->addWidget(new QLabel(tr("基于 FFmpeg、SDL 和 Qt"), this));
    texts->addStretch();
    row->addLayout(texts, 1);
    layout->addLayout(row);
    AddAcceptRow(this, layout);
}

void TForm4::showEvent(QShowEvent *event)
{
    // The skin is applied on each show before the base handler, so a changed skin appears when the
    // window opens again.
    ApplySkin(this, SettingsPath());
    QDialog::showEvent(event);
}

} // namespace vm
