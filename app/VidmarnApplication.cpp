#include "VidmarnApplication.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThreadBridge.h"
#include "PreviewWindow.h"
#include "ProgramFolders.h"
#include "Translation.h"

#include "TForm1.h"
#include "TForm4.h"
#include "TForm5.h"
#include "TForm6.h"
#include "TForm7.h"
#include "TForm8.h"
#include "TForm9.h"

#include <QIcon>
#include <QMainWindow>

#include <clocale>
#include <utility>

namespace vm {

TVidmarnApplication::TVidmarnApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Vidmarn"));
    // The desktop entry and the icon theme name the program's windows on the desktop.
    setDesktopFileName(QStringLiteral("vidmarn"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("vidmarn")));
    // No display name: Qt would append it to every window's caption.
    // QApplication took the user's locale for the C library too; FFmpeg parses and prints
    // numbers with it ("25.00", "0.5"), which a decimal comma breaks. Texts stay the user's.
    std::setlocale(LC_NUMERIC, "C");
    arguments_ = arguments();
    languageArgument_ = TakeLanguageArgument(arguments_);
    // The loader's creation sets the floating-point environment FFmpeg expects.
    TFFmpegLoader::Instance().SetLibraryPath(LibraryFolder().toStdString());
    InstallMainThreadBridge();
    SetPreviewerFactory(MakeWindowPreviewer); // the conversion preview windows
    handedRetry_.setSingleShot(true);
    handedRetry_.setInterval(250);
    connect(&handedRetry_, &QTimer::timeout, this, &TVidmarnApplication::AddHandedFiles);
}

TVidmarnApplication::~TVidmarnApplication()
{
    form9_.reset();
    form7_.reset();
    form8_.reset();
    form6_.reset();
    form5_.reset();
    form4_.reset();
    form1_.reset();
    SetPreviewerFactory({});
    RemoveMainThreadBridge();
}

void TVidmarnApplication::OpenHandedFiles(const QStringList &files)
{
    RaiseMainWindow();
    handedFiles_ << files;
    AddHandedFiles();
}

void TVidmarnApplication::RaiseMainWindow()
{
    if (!form1_) {
        return;
    }
    form1_->setWindowState(form1_->windowState() & ~Qt::WindowMinimized);
    form1_->show();
    form1_->raise();
    QWidget *front = activeModalWidget() ? activeModalWidget() : form1_.get();
    front->raise();
    front->activateWindow();
}

void TVidmarnApplication::AddHandedFiles()
{
    if (handedFiles_.isEmpty()) {
        return;
    }
    const bool busy = !form1_ || !form1_->isVisible() || activeModalWidget()
        || form1_->State() == wsRunning || form1_->State() == wsPaused;
    if (busy) {
        handedRetry_.start();
        return;
    }
    form1_->AddFiles(std::exchange(handedFiles_, {}));
    if (!handedFiles_.isEmpty()) { // handed over while the add ran
        handedRetry_.start();
    }
}

void TVidmarnApplication::UseLanguage(TLanguage language)
{
    InstallTranslations(language, programTexts_, qtTexts_);
}

QMainWindow *TVidmarnApplication::MainWindow() const
{
    return form1_.get();
}

void TVidmarnApplication::CreateWindows()
{
    // The main window first; the dialogs stay hidden until they are shown modally. The options
    // window exists before the chooser, which hands over to it.
    UseLanguage(WindowLanguage(SettingsPath(), languageArgument_));
    form1_ = std::make_unique<TForm1>(SettingsPath());
    form4_ = std::make_unique<TForm4>(form1_.get());
    form5_ = std::make_unique<TForm5>(form1_.get());
    form6_ = std::make_unique<TForm6>(form1_.get());
    form8_ = std::make_unique<TForm8>(form1_->Settings(), form1_.get());
    form8_->SetOutputFolder(form1_->OutputFolder());
    form7_ = std::make_unique<TForm7>(form1_->Settings(), *form8_, form1_.get());
    form9_ = std::make_unique<TForm9>(form1_->InfoTexts(), form1_.get());
    TDialogs dialogs;
    dialogs.About = form4_.get();
    dialogs.Password = form5_.get();
    dialogs.Update = form6_.get();
    dialogs.Chooser = form7_.get();
    dialogs.Options = form8_.get();
    dialogs.Info = form9_.get();
    form1_->SetDialogs(dialogs);
}

} // namespace vm
