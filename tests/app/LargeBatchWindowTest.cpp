// A full task list in the main window under a low limit of open files: every row is added
// and converted, because a queued row holds no open file.
#include "MainWindowDriver.h"
#include "TestSupport.h"
#include "WindowTestMain.h"

#include <QFile>
#include <QTest>
#include <QTreeWidget>

#include <sys/resource.h>

class LargeBatchWindowTest : public QObject
{
    Q_OBJECT

    // 500 rows (the list's size); bench/batch.sh measures other counts with VIDMARN_BATCH_ROWS.
    const int kRows = qEnvironmentVariableIsSet("VIDMARN_BATCH_ROWS")
        ? qEnvironmentVariableIntValue("VIDMARN_BATCH_ROWS")
        : 500;
    // Far below one open file per row: the program's own libraries, the X connection and
    // the two files of the running task fit.
    static constexpr rlim_t kOpenFileLimit = 256;

    vm::test::TMainWindowDriver driver_;
    QString scratch_;
    rlimit saved_ {};

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("LargeBatchWindowTest"));
        const std::string tiny = (scratch_ + QStringLiteral("/tiny.wav")).toStdString();
        int exitCode = -1;
        vm::test::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.2 "
                             "-ac 1 -ar 8000 '"
                + tiny + "'",
            &exitCode);
        QCOMPARE(exitCode, 0);
        driver_.Start(scratch_);
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved_) == 0);
        rlimit low = saved_;
        low.rlim_cur = std::min(saved_.rlim_cur, kOpenFileLimit);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
    }

    void cleanupTestCase() { setrlimit(RLIMIT_NOFILE, &saved_); }

    void aFullListIsAddedAndConverted()
    {
        QStringList files;
        for (int i = 0; i < kRows; ++i) {
            const QString file = scratch_ + QStringLiteral("/t%1.wav").arg(i, 3, 10, QChar('0'));
            QVERIFY(QFile::copy(scratch_ + QStringLiteral("/tiny.wav"), file));
            files << file;
        }
        driver_.AddManyWithDefaults(200, files);
        QTreeWidget *tasks = driver_.Tasks();
        QCOMPARE(tasks->topLevelItemCount(), kRows);
        QVERIFY(driver_.Messages.isEmpty());

        driver_.Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(driver_.Form()->State(), vm::wsReady, 600000);
        int done = 0;
        for (int row = 0; row < kRows; ++row) {
            done += tasks->topLevelItem(row)->text(vm::tcStatus) == QStringLiteral("完成") ? 1 : 0;
        }
        QCOMPARE(done, kRows);
        QVERIFY(driver_.Warnings.isEmpty());
        for (const int row : {0, kRows / 2, kRows - 1}) {
            const std::string output
                = (driver_.Output() + QStringLiteral("/t%1.mp3").arg(row, 3, 10, QChar('0')))
                      .toStdString();
            QCOMPARE(vm::test::Probe(output, "stream=codec_name", "a:0"), std::string("mp3"));
        }
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<LargeBatchWindowTest>(argc, argv);
}

#include "LargeBatchWindowTest.moc"
