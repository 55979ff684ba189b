#include "ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>

namespace vm {

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString LibraryFolder()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("LibAV"));
}

} // namespace vm
