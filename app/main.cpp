#include "ProcessLimits.h"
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
    vm::TVidmarnApplication application(argc, argv);
    application.CreateWindows();
    application.MainWindow()->show();
    return application.exec();
}
