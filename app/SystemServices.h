// The operating-system services the windows use, each behind a hook tests can set, so that no
// test opens a dialog, a folder or shuts the machine down.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vm {

struct TSystemHooks
{
    std::function<QString(const QStringList &filters)> OpenFile; // "" when cancelled
    std::function<QStringList(const QStringList &filters)> OpenFiles; // empty when cancelled
    std::function<bool(const QString &caption, const QString &text)> AskOkCancel;
    std::function<void(const QString &caption, const QString &text)> Warn;
    std::function<void(const QString &folder)> OpenFolder;
    std::function<void(const QString &link)> OpenLink;
    std::function<QString(const QString &title)> ChooseFolder; // "" when cancelled
    std::function<void()> ShutDown;
};

// Installs test hooks (an empty member means the real service).
void SetSystemHooks(TSystemHooks hooks);

// The open dialogs start in the folder of the last file opened with them, the folder dialogs
// in the last folder chosen with them; both kept in the settings file (section "Desktop").
QString AskOpenFile(QWidget *parent, const QStringList &filters);
QStringList AskOpenFiles(QWidget *parent, const QStringList &filters);
bool AskOkCancel(QWidget *parent, const QString &caption, const QString &text);
void ShowWarning(QWidget *parent, const QString &caption, const QString &text);
// Opens a folder in the desktop's file manager (xdg-open).
void OpenFolder(const QString &folder);
// Opens a link (web address, "mailto:") with the desktop's handler.
void OpenLink(const QString &link);
// A folder-browse dialog for existing folders: the chosen folder, or "" when cancelled.
QString AskFolder(QWidget *parent, const QString &title);
// The folder the next open dialog (or folder dialog) starts in: the last one used when it still
// exists, else the home folder.
QString OpenDialogFolder();
QString FolderDialogFolder();

// Asks logind to power the machine off; a refusal is silently ignored.
void ShutDownComputer();

} // namespace vm
