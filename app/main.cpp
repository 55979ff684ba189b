#include "ProcessLimits.h"
#include "ProgramFolders.h"
#include "SingleInstance.h"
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
    // "vidmarn [--lang en|zh] FILE..." (the desktop entry's %F). Qt has taken its own options
    // out of the arguments by now. One program per settings folder owns the task list: a later
    // start hands its files to the first one and ends.
    const QStringList files = vm::TSingleInstance::Absolute(application.ProgramArguments().mid(1));
    vm::TSingleInstance instance(vm::SettingsPath());
    switch (instance.Claim(files)) {
    case vm::TSingleInstance::TRole::HandedOver:
        return 0;
    case vm::TSingleInstance::TRole::NoAnswer:
        std::fprintf(stderr,
            "vidmarn: another Vidmarn with these settings is running but does "
            "not answer\n");
        return 1;
    case vm::TSingleInstance::TRole::First:
    case vm::TSingleInstance::TRole::Alone:
        break;
    }
    QObject::connect(&instance, &vm::TSingleInstance::Opened, &application,
        &vm::TVidmarnApplication::OpenHandedFiles);
    application.CreateWindows();
    // The program's own files are added once the main window shows.
    application.Form1()->SetStartFiles(files);
    application.MainWindow()->show();
    return application.exec();
}
