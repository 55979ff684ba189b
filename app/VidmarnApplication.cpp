#include "VidmarnApplication.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThreadBridge.h"
#include "ProgramFolders.h"

#include <QMainWindow>

namespace vm {

TVidmarnApplication::TVidmarnApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Vidmarn"));
    setApplicationDisplayName(QStringLiteral("Vidmarn"));
    // The loader's creation sets the floating-point environment FFmpeg expects.
    TFFmpegLoader::Instance().SetLibraryPath(LibraryFolder().toStdString());
    InstallMainThreadBridge();
}

TVidmarnApplication::~TVidmarnApplication()
{
    mainWindow_.reset();
    RemoveMainThreadBridge();
}

void TVidmarnApplication::CreateWindows()
{
    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setObjectName(QStringLiteral("Form1"));
    mainWindow_->setWindowTitle(QStringLiteral("Vidmarn"));
    mainWindow_->resize(800, 600);
}

} // namespace vm
