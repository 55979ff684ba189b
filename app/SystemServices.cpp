#include "SystemServices.h"

#include <QDBusInterface>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace vm {

namespace {
TSystemHooks gHooks; // main thread only
}

void SetSystemHooks(TSystemHooks hooks)
{
    gHooks = std::move(hooks);
}

QString AskOpenFile(QWidget *parent, const QStringList &filters)
{
    if (gHooks.OpenFile) {
        return gHooks.OpenFile(filters);
    }
    return QFileDialog::getOpenFileName(parent, QStringLiteral("打开"), QString(),
        filters.join(QStringLiteral(";;")), nullptr, QFileDialog::HideNameFilterDetails);
}

QStringList AskOpenFiles(QWidget *parent, const QStringList &filters)
{
    if (gHooks.OpenFiles) {
        return gHooks.OpenFiles(filters);
    }
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("打开"), QString(),
        filters.join(QStringLiteral(";;")), nullptr, QFileDialog::HideNameFilterDetails);
}

bool AskOkCancel(QWidget *parent, const QString &caption, const QString &text)
{
    if (gHooks.AskOkCancel) {
        return gHooks.AskOkCancel(caption, text);
    }
    return QMessageBox::information(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void ShowWarning(QWidget *parent, const QString &caption, const QString &text)
{
    if (gHooks.Warn) {
        gHooks.Warn(caption, text);
        return;
    }
    QMessageBox::warning(parent, caption, text);
}

void OpenFolder(const QString &folder)
{
    if (gHooks.OpenFolder) {
        gHooks.OpenFolder(folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void OpenLink(const QString &link)
{
    if (gHooks.OpenLink) {
        gHooks.OpenLink(link);
        return;
    }
    QDesktopServices::openUrl(QUrl(link));
}

QString AskFolder(QWidget *parent, const QString &title)
{
    if (gHooks.ChooseFolder) {
        return gHooks.ChooseFolder(title);
    }
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

void ShutDownComputer()
{
    if (gHooks.ShutDown) {
        gHooks.ShutDown();
        return;
    }
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QDBusConnection::systemBus());
    if (logind.isValid()) {
        logind.call(QStringLiteral("PowerOff"), false);
    }
}

} // namespace vm
