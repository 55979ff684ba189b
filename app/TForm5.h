// TForm5: the start-up password window, "密码窗口". The lock is on while the key file
// <root>/Software/Microsoft/Windows/CurrentVersion/Check_PsP.ini exists (root: /etc/vidmarn);
// its value "ps" in section [Check_PsP] holds the password, every character XOR 0x4C, written
// as "hex:" and four hex digits per character (a plain value is read as it is). One attempt;
// anything but the right password ends the program, and so does a key file that cannot be
// read, lacks its section or holds a value that does not decode.
#pragma once

#include <QDialog>

class QLineEdit;

namespace vm {

// The folder of the system-wide key store (tests point it elsewhere).
void SetKeyStoreRoot(const QString &root);
QString KeyFilePath();
// The lock is on unless the key file is certainly absent (looking for it fails with ENOENT):
// a key store that cannot be read keeps it on. Reading never creates it.
bool PasswordLockOn();
// Each character XOR 0x4C.
QString Scramble(const QString &text);
// The value "ps" to store for a password: "hex:" and its scrambled characters in hex.
QString StoredPasswordValue(const QString &password);

enum class TPasswordCheck { Accepted, Refused, KeyUnreadable };

class TForm5 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);

    QLineEdit *PasswordField() const { return password_; }
    // The text against the stored password (a missing value reads as empty).
    static TPasswordCheck CheckPassword(const QString &text);
    // True when the text matches the stored password.
    static bool PasswordMatches(const QString &text);

    void showEvent(QShowEvent *event) override;
    void reject() override;

public slots:
    void OkClick();

private:
    QLineEdit *password_;
};

} // namespace vm
