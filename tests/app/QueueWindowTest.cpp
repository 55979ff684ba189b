#include "MainWindowDriver.h"
#include "WindowTestMain.h"
#include "catalogue/SavedQueue.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeWidget>

using vm::test::MediaFile;

class QueueWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;

    vm::TForm1 *Form() { return driver_.Form(); }
    QTreeWidget *Tasks() { return driver_.Tasks(); }
    QString Source(const char *name)
    {
        return scratch_ + QLatin1Char('/') + QString::fromUtf8(name);
    }
    std::string QueuePath() { return vm::QueueFilePath(driver_.SettingsFile().toStdString()); }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("QueueWindowTest"));
        for (const char *name : {"片段.avi", "gone.avi", "third.avi", "later.avi"}) {
            QVERIFY(QFile::copy(MediaFile("clip.avi"), Source(name)));
        }
        driver_.Start(scratch_);
    }

    // Three rows with different presets, converted, then one more waiting: a window made
    // while the first still runs (as after a crash) shows the same list with the same
    // settings; a row whose source has gone since says so, and the list converts again.
    void theTaskListComesBackAfterARestart()
    {
        const std::pair<const char *, int> rows[]
            = {{"片段.avi", 300}, {"gone.avi", 200}, {"third.avi", 306}};
        for (const auto &[name, format] : rows) {
            driver_.Source = Source(name);
            driver_.AddWithDefaults(format);
        }
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        driver_.Source = Source("later.avi");
        driver_.AddWithDefaults(19);
        QCOMPARE(Tasks()->topLevelItemCount(), 4);
        QVERIFY(QFile::remove(Source("gone.avi")));
        // Written shortly after the last change, without the window going.
        QTRY_COMPARE_WITH_TIMEOUT(vm::LoadQueue(QueuePath()).size(), std::size_t {4}, 5000);

        vm::TForm1 next(driver_.SettingsFile());
        auto *list = next.findChild<QTreeWidget *>(QStringLiteral("lvTasks"));
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(next.State(), vm::wsReady);
        for (int row = 0; row < 4; ++row) {
            QVERIFY(next.TaskSlots()[row].Input == Form()->TaskSlots()[row].Input);
            QVERIFY(next.TaskSlots()[row].Output == Form()->TaskSlots()[row].Output);
            for (int column : {0, 1, 2, 3}) {
                QCOMPARE(list->topLevelItem(row)->text(column),
                    Tasks()->topLevelItem(row)->text(column));
            }
        }
        const QStringList statuses {QStringLiteral("完成"), QStringLiteral("失败"),
            QStringLiteral("完成"), QStringLiteral("准备")};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(list->topLevelItem(row)->text(6), statuses[row]);
        }
        QCOMPARE(list->topLevelItem(1)->toolTip(6),
            QStringLiteral("***源文件已不存在: ") + Source("gone.avi"));
        QVERIFY(next.Log.contains(list->topLevelItem(1)->toolTip(6)));

        next.btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(next.State(), vm::wsReady, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(3)->text(6), QStringLiteral("完成"), 10000);
        QCOMPARE(list->topLevelItem(1)->text(6), QStringLiteral("失败"));
        QVERIFY(QFile::exists(QString::fromStdString(next.TaskSlots()[3].Output.FileName)));
    }

    // Clearing the list leaves nothing to come back.
    void aClearedListStaysEmpty()
    {
        Form()->btnClearClick();
        QTRY_VERIFY_WITH_TIMEOUT(vm::LoadQueue(QueuePath()).empty(), 5000);
        vm::TForm1 next(driver_.SettingsFile());
        QCOMPARE(next.findChild<QTreeWidget *>(QStringLiteral("lvTasks"))->topLevelItemCount(), 0);
        QCOMPARE(next.State(), vm::wsEmpty);
    }

    // A row found below an added folder comes back with its subfolder, and its output is
    // written into that subfolder of the output folder, made at the batch start.
    void aRestoredRowKeepsItsSubfolder()
    {
        Form()->btnClearClick();
        driver_.Source = Source("later.avi");
        driver_.AddWithDefaults(200);
        QTRY_COMPARE_WITH_TIMEOUT(vm::LoadQueue(QueuePath()).size(), std::size_t {1}, 5000);
        std::vector<vm::TQueuedTask> stored = vm::LoadQueue(QueuePath());
        stored[0].Subfolder = "a/b";
        QVERIFY(vm::SaveQueue(QueuePath(), stored));

        vm::TForm1 next(driver_.SettingsFile());
        QCOMPARE(next.TaskSlots()[0].Subfolder, std::string("a/b"));
        QVERIFY(!QDir(driver_.Output() + QStringLiteral("/a")).exists());
        next.btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(next.State(), vm::wsReady, 60000);
        // The slot keeps the name it was stored with; the subfolder is added at each start.
        QCOMPARE(QString::fromStdString(next.TaskSlots()[0].Output.FileName),
            driver_.Output() + QStringLiteral("/later.mp3"));
        QVERIFY(QFile::exists(driver_.Output() + QStringLiteral("/a/b/later.mp3")));
        Form()->btnClearClick();
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<QueueWindowTest>(argc, argv);
}
#include "QueueWindowTest.moc"
