// The main window converting the files it is given, N at a time, with a format's defaults:
// the files are added through the multiple-file add, then the batch runs from "转换" to its
// end. Prints that batch's wall time in seconds (the adds not counted). For
// bench/window-parallel.sh:
//     vidmarn_window_parallel FORMAT PARALLEL FILE...
// Needs an X server and VIDMARN_TEST_SCRATCH (its settings and outputs go below it).
#include "MainWindowDriver.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FORMAT PARALLEL FILE...\n", argv[0]);
        return 2;
    }
    vm::TVidmarnApplication app(argc, argv);
    const int format = std::atoi(argv[1]);
    const int parallel = std::atoi(argv[2]);
    QStringList files;
    for (int i = 3; i < argc; ++i) {
        files << QString::fromLocal8Bit(argv[i]);
    }
    vm::test::TMainWindowDriver driver;
    driver.Start(vm::test::FreshScratch(QStringLiteral("window-parallel")));
    vm::TForm1 *form = driver.Form();
    form->findChild<QComboBox *>(QStringLiteral("cboParallel"))->setCurrentIndex(parallel - 1);
    form->findChild<QComboBox *>(QStringLiteral("cboAfterAll"))->setCurrentIndex(0);
    driver.AddManyWithDefaults(format, files);
    if (driver.Tasks()->topLevelItemCount() != files.size()) {
        std::fprintf(stderr, "only %d of %lld files were added\n",
            driver.Tasks()->topLevelItemCount(), static_cast<long long>(files.size()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    form->btnStartClick();
    if (!QTest::qWaitFor([form] { return form->State() == vm::wsReady; }, 30 * 60 * 1000)) {
        std::fprintf(stderr, "the batch did not end\n");
        return 1;
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    for (int row = 0; row < files.size(); ++row) {
        if (driver.Tasks()->topLevelItem(row)->text(vm::tcStatus) != QStringLiteral("完成")) {
            std::fprintf(stderr, "row %d did not convert\n", row + 1);
            return 1;
        }
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
