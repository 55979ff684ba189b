#include "VidmarnApplication.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThreadBridge.h"
#include "ProgramFolders.h"

#include "TForm1.h"
#include "TForm7.h"
#include "TForm8.h"
#include "catalogue/SettingsFile.h"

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
    form7_.reset();
    form8_.reset();
    form1_.reset();
    RemoveMainThreadBridge();
}

QMainWindow *TVidmarnApplication::MainWindow() const
{
    return form1_.get();
}

void TVidmarnApplication::CreateWindows()
{
    // The main window first; the dialogs stay hidden until they are shown modally.
    form1_ = std::make_unique<TForm1>(
        QString::fromStdString(SettingsFilePath(ProgramFolder().toStdString())));
    form8_ = std::make_unique<TForm8>(form1_->Settings(), form1_.get());
    form8_->SetOutputFolder(form1_->OutputFolder());
    form7_ = std::make_unique<TForm7>(form1_->Settings(), *form8_, form1_.get());
    form1_->SetDialogs(form7_.get(), form8_.get());
}

} // namespace vm
