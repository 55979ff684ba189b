/*
 * Routes each desktop service (file and folder dialogs, message boxes, opening folders and links,
 * power-off) through the matching member of one global TSystemHooks. When that member is empty, it
 * falls back to the real Qt or logind call. The open dialogs and the folder dialog also remember
 * where they were last used, under two keys of the settings file's "Desktop" section, and start
 * there the next time.
 */
#include "SystemServices.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "catalogue/SettingsFile.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace vm {

namespace {
// Default-constructed with every member empty, so until SetSystemHooks is called each service is
// the real one.
TSystemHooks gHooks; // main thread only

// The settings keys of the dialogs' start folders; the designed sections stay untouched.
const char kDesktopSection[] = "Desktop";
const char kOpenFolderKey[] = "OpenFolder";
const char kBrowseFolderKey[] = "BrowseFolder";

QString StoredFolder(const char *key)
{
    const std::string stored = IniRead(SettingsPath().toStdString(), kDesktopSection, key);
    const QString folder = QString::fromStdString(stored);
    // The stored folder is used only when the read did not give "Error", is not empty and still is
    // a folder; otherwise the home folder is used.
    if (stored != "Error" && !folder.isEmpty() && QFileInfo(folder).isDir()) {
        return folder;
    }
    return QDir::homePath();
}

void StoreFolder(const char *key, const QString &folder)
{
    // An empty folder, as from a cancelled dialog, never overwrites the last one stored.
    if (!folder.isEmpty()) {
        IniWrite(SettingsPath().toStdString(), kDesktopSection, key, folder.toStdString());
    }
}

} // namespace

QString OpenDialogFolder()
{
    return StoredFolder(kOpenFolderKey);
}

QString FolderDialogFolder()
{
    return StoredFolder(kBrowseFolderKey);
}

void SetSystemHooks(TSystemHooks hooks)
{
    gHooks = std::move(hooks);
}

QString AskOpenFile(QWidget *parent, const QStringList &filters)
{
    const QString file = gHooks.OpenFile
        ? gHooks.OpenFile(filters)
        : QFileDialog::getOpenFileName(parent,
            QCoreApplication::translate("vm::SystemServices", "打开"), OpenDialogFolder(),
            filters.join(QStringLiteral(";;")), nullptr, QFileDialog::HideNameFilterDetails);
    // The next start folder is the chosen file's folder: "/v/a.avi" stores "/v".
    if (!file.isEmpty()) {
        StoreFolder(kOpenFolderKey, QFileInfo(file).absolutePath());
    }
    return file;
}

QStringList AskOpenFiles(QWidget *parent, const QStringList &filters)
{
    const QStringList files = gHooks.OpenFiles
        ? gHooks.OpenFiles(filters)
        : QFileDialog::getOpenFileNames(parent,
            QCoreApplication::translate("vm::SystemServices", "打开"), OpenDialogFolder(),
            filters.join(QStringLiteral(";;")), nullptr, QFileDialog::HideNameFilterDetails);
    if (!files.isEmpty()) {
        // With several files chosen, only the first one's folder is stored.
        StoreFolder(kOpenFolderKey, QFileInfo(files.front()).absolutePath());
    }
    return files;
}

bool AskOkCancel(QWidget *parent, const QString &caption, const QString &text)
{
    if (gHooks.AskOkCancel) {
        return gHooks.AskOkCancel(caption, text);
    }
    // Any answer but Ok gives false.
    return ExecMessageBox(parent, QMessageBox::Information, caption, text,
               QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void ShowWarning(QWidget *parent, const QString &caption, const QString &text)
{
    if (gHooks.Warn) {
        gHooks.Warn(caption, text);
        return;
    }
    ExecMessageBox(parent, QMessageBox::Warning, caption, text);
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
    const QString folder = gHooks.ChooseFolder ? gHooks.ChooseFolder(title)
                                               : QFileDialog::getExistingDirectory(parent, title,
                                                   FolderDialogFolder(), QFileDialog::ShowDirsOnly);
    // This runs on cancel too; StoreFolder ignores the empty result.
    StoreFolder(kBrowseFolderKey, folder);
    return folder;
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
        // The false argument asks logind not to prompt for authorisation. The reply is not
        // checked, and without a reachable logind nothing happens.
        logind.call(QStringLiteral("PowerOff"), false);
    }
}

} // namespace vm
