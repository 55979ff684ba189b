#include "ProcessLimits.h"
#include "VidmarnApplication.h"

#include <QMainWindow>

int main(int argc, char **argv)
{
    vm::RaiseOpenFileLimit();
    vm::TVidmarnApplication application(argc, argv);
    application.CreateWindows();
    application.MainWindow()->show();
    return application.exec();
}
