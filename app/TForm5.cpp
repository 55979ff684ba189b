#include "TForm5.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "Skins.h"
#include "catalogue/SettingsFile.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vm {

namespace {
QString gKeyStoreRoot = QStringLiteral("/etc/vidmarn"); // main thread only
}

void SetKeyStoreRoot(const QString &root)
{
    gKeyStoreRoot = root;
}

QString KeyFilePath()
{
    return gKeyStoreRoot
        + QStringLiteral("/Software/Microsoft/Windows/CurrentVersion/Check_PsP.ini");
}

bool PasswordLockOn()
{
    return QFileInfo(KeyFilePath()).isFile();
}

QString Scramble(const QString &text)
{
    QString scrambled;
    for (QChar c : text) {
        scrambled += QChar(static_cast<char16_t>(c.unicode() ^ 0x4C));
    }
    return scrambled;
}

bool TForm5::PasswordMatches(const QString &text)
{
    std::string stored = IniRead(KeyFilePath().toStdString(), "Check_PsP", "ps");
    if (stored == "Error") {
        stored.clear(); // a missing value reads as empty
    }
    // There is no master password: only the stored one opens the lock.
    return Scramble(text) == QString::fromStdString(stored);
}

TForm5::TForm5(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("密码窗口"));
    setModal(true);
    setFixedSize(360, 207);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    row->addWidget(picture);
    auto *fields = new QVBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("请输入您设置的密码："), this));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("edtPassword"));
    password_->setEchoMode(QLineEdit::Password);
    fields->addWidget(password_);
    row->addLayout(fields);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TForm5::OkClick);
    connect(quit, &QPushButton::clicked, this, &TForm5::reject);
}

void TForm5::showEvent(QShowEvent *event)
{
    ApplySkin(this, SettingsPath());
    password_->clear();
    QDialog::showEvent(event);
}

void TForm5::OkClick()
{
    if (PasswordMatches(password_->text())) {
        accept();
        return;
    }
    ShowInformation(
        this, QStringLiteral("错误"), QStringLiteral("输入的密码错误,请和本机管理人员联系！"));
    QDialog::reject();
}

void TForm5::reject()
{
    // "退出", the window menu and Escape all keep the lock closed.
    QDialog::reject();
}

} // namespace vm
