#include "ProcessLimits.h"
#include "TForm1.h"
#include "VidmarnApplication.h"

#include "ProgramVersion.h"

#include <QMainWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vidmarn %s\n", vm::kProgramVersion);
        return 0;
    }
    vm::RaiseOpenFileLimit();
    vm::LimitAllocationArenas();
    vm::TVidmarnApplication application(argc, argv);
    application.CreateWindows();
    // "vidmarn FILE..." (the desktop entry's %F): the files and folders are added once the
    // main window shows. Qt has taken its own options out of the arguments by now.
    application.Form1()->SetStartFiles(application.arguments().mid(1));
    application.MainWindow()->show();
    return application.exec();
}
