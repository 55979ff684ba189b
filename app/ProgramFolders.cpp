/*
 * Finds the program's folders from the executable's folder and lets the settings file be
 * redirected. DataFolder takes the executable's folder when it holds "skins", otherwise
 * ../share/vidmarn from it, so /usr/bin gives /usr/share/vidmarn.
 */
#include "ProgramFolders.h"

#include "catalogue/SettingsFile.h"

#include <QDir>

namespace vm {

namespace {
QString gSettingsPath; // main thread only; empty means the program's own file
}

QString ProgramFolder()
{
    return QString::fromStdString(ExecutableFolder());
}

QString DataFolder()
{
    const QDir beside(ProgramFolder());
    if (beside.exists(QStringLiteral("skins"))) {
        return beside.path();
    }
    return QDir::cleanPath(beside.filePath(QStringLiteral("../share/vidmarn")));
}

QString LibraryFolder()
{
    return QString::fromStdString(LibraryFolderIn(ExecutableFolder()));
}

QString SettingsPath()
{
    // A path given to SetSettingsPath wins; an empty one falls back to the file beside the
    // program.
    if (!gSettingsPath.isEmpty()) {
        return gSettingsPath;
    }
    return QString::fromStdString(SettingsFilePath(ProgramFolder().toStdString()));
}

void SetSettingsPath(const QString &path)
{
    gSettingsPath = path;
}

} // namespace vm
