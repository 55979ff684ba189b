#include "TForm5.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "Skins.h"
#include "catalogue/SettingsFile.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>

#include <sys/stat.h>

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
    // Only a key file that is certainly not there leaves the program open: a folder that
    // cannot be searched, or any other failure to look, keeps it locked.
    struct ::stat status = {};
    if (::stat(QFile::encodeName(KeyFilePath()).constData(), &status) == 0) {
        return true;
    }
    return errno != ENOENT;
}

QString Scramble(const QString &text)
{
    QString scrambled;
    for (QChar c : text) {
        scrambled += QChar(static_cast<char16_t>(c.unicode() ^ 0x4C));
    }
    return scrambled;
}

QString StoredPasswordValue(const QString &password)
{
    QString value = QStringLiteral("hex:");
    for (QChar c : Scramble(password)) {
        value += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return value;
}

namespace {

// The scrambled password of a stored value: "hex:" and four hex digits per character, or any
// other text as it is. False for a "hex:" value that does not decode.
bool DecodeStoredValue(const QString &value, QString &scrambled)
{
    if (!value.startsWith(QStringLiteral("hex:"))) {
        scrambled = value;
        return true;
    }
    const QString digits = value.mid(4);
    if (digits.size() % 4 != 0) {
        return false;
    }
    scrambled.clear();
    for (qsizetype i = 0; i < digits.size(); i += 4) {
        bool ok = false;
        const uint code = digits.mid(i, 4).toUInt(&ok, 16);
        if (!ok) {
            return false;
        }
        scrambled += QChar(static_cast<char16_t>(code));
    }
    return true;
}

} // namespace

TPasswordCheck TForm5::CheckPassword(const QString &text)
{
    std::string stored;
    switch (IniLookup(KeyFilePath().toStdString(), "Check_PsP", "ps", stored)) {
    case TIniLookup::Found:
        break;
    case TIniLookup::NoKey:
        stored.clear(); // a missing value reads as empty
        break;
    case TIniLookup::NoSection:
    case TIniLookup::Unreadable:
        return TPasswordCheck::KeyUnreadable; // the lock stays closed
    }
    QString scrambled;
    if (!DecodeStoredValue(QString::fromStdString(stored), scrambled)) {
        return TPasswordCheck::KeyUnreadable;
    }
    // There is no master password: only the stored one opens the lock.
    return Scramble(text) == scrambled ? TPasswordCheck::Accepted : TPasswordCheck::Refused;
}

bool TForm5::PasswordMatches(const QString &text)
{
    return CheckPassword(text) == TPasswordCheck::Accepted;
}

TForm5::TForm5(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(tr("密码窗口"));
    setModal(true);
    setFixedSize(360, 207);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    row->addWidget(picture);
    auto *fields = new QVBoxLayout;
    fields->addWidget(new QLabel(tr("请输入您设置的密码："), this));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("edtPassword"));
    password_->setEchoMode(QLineEdit::Password);
    fields->addWidget(password_);
    row->addLayout(fields);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto *quit = new QPushButton(tr("退出"), this);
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
    switch (CheckPassword(password_->text())) {
    case TPasswordCheck::Accepted:
        accept();
        return;
    case TPasswordCheck::Refused:
        ShowError(this, tr("错误"), tr("输入的密码错误,请和本机管理人员联系！"));
        break;
    case TPasswordCheck::KeyUnreadable:
        ShowError(this, tr("错误"),
            tr("无法读取密码设置文件：") + KeyFilePath()
                + tr("\n程序保持锁定,请和本机管理人员联系！"));
        break;
    }
    QDialog::reject();
}

void TForm5::reject()
{
    // "退出", the window menu and Escape all keep the lock closed.
    QDialog::reject();
}

} // namespace vm
