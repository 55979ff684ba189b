// The main window's watch folders: one set up through its window, files arriving and becoming
// rows that convert (joining a batch that runs), their sources trashed as the desktop does,
// and the setting kept across a restart, with nothing converted twice.
#include "MainWindowDriver.h"
#include "TForm7.h"
#include "TForm8.h"
#include "WatchFoldersWindow.h"
#include "WindowTestMain.h"
#include "catalogue/WatchSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using vm::test::MediaFile;

class WatchWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;
    QString watched_;
    QString output_;

    vm::TForm1 *Form() { return driver_.Form(); }
    QTreeWidget *Tasks() { return driver_.Tasks(); }
    vm::TWatchFoldersWindow *Window() { return Form()->WatchWindow(); }
    template<typename T> T *Control(const char *name)
    {
        return Window()->findChild<T *>(QLatin1String(name));
    }

    // The row of a source, or -1.
    static int RowOf(QTreeWidget *list, const QString &source)
    {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(vm::tcSource) == source) {
                return row;
            }
        }
        return -1;
    }
    QString Status(QTreeWidget *list, const QString &source)
    {
        const int row = RowOf(list, source);
        return row < 0 ? QString() : list->topLevelItem(row)->text(vm::tcStatus);
    }
    QString Ledger()
    {
        QFile file(scratch_ + QStringLiteral("/watch.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Copies a test file into the watched folder under a name of its own.
    QString Arrive(const char *media, const QString &name)
    {
        const QString path = watched_ + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(MediaFile(media), path + QStringLiteral(".copying"));
        QFile::rename(path + QStringLiteral(".copying"), path); // dropped whole
        return path;
    }
    // Starts the user's own slow file and pauses the batch once it converts: its row, or -1
    // when it did not start.
    int PausedBatch()
    {
        driver_.Source = MediaFile("slow.avi");
        driver_.AddWithDefaults(300);
        const int row = Tasks()->topLevelItemCount() - 1;
        Form()->btnStartClick();
        if (!QTest::qWaitFor(
                [&] {
                    return Tasks()->topLevelItem(row)->text(vm::tcStatus)
                        == QStringLiteral("转换中...");
                },
                30000)) {
            return -1;
        }
        Form()->btnPauseClick();
        return row;
    }
    // A file arriving while the batch is paused: its path once it is listed as "准备" with the
    // batch still paused, else empty.
    QString ArriveWhilePaused(const QString &name)
    {
        const QString path = Arrive("clip.avi", name);
        const bool listed = QTest::qWaitFor(
            [&] { return Status(Tasks(), path) == QStringLiteral("准备"); }, 20000);
        return listed && Form()->State() == vm::wsPaused ? path : QString();
    }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("WatchWindowTest"));
        watched_ = scratch_ + QStringLiteral("/camera");
        QDir().mkpath(watched_);
        // The desktop trash of this test only.
        qputenv("XDG_DATA_HOME", (scratch_ + QStringLiteral("/data")).toUtf8());
        driver_.Start(scratch_);
        output_ = driver_.Output();
    }

    // "监视文件夹..." opens the window; "添加..." asks for the folder, then the chooser and the
    // options window as an add does; the choices made in the window are stored at once.
    void aWatchedFolderIsSetUpThroughItsWindow()
    {
        QVERIFY(Form()->WatchFolders().empty());
        Form()->findChild<QAction *>(QStringLiteral("actWatchFolders"))->trigger();
        QVERIFY(Window());
        QVERIFY(QTest::qWaitForWindowExposed(Window()));
        driver_.Folder = watched_;
        vm::TVidmarnApplication *app = driver_.App();
        QTimer::singleShot(0, app->Form7(), [app] {
            app->Form1()->Settings().FormatIndex = 200;
            QTimer::singleShot(0, app->Form8(), [app] { app->Form8()->ApplyOptionsClick(); });
            app->Form7()->Next();
        });
        Control<QPushButton>("btnAddWatch")->click();
        QCOMPARE(driver_.FolderTitles.size(), 1);
        QCOMPARE(Window()->Folders().size(), std::size_t {1});
        Control<QCheckBox>("chkRecursive")->setChecked(true);
        Control<QSpinBox>("spnSettle")->setValue(1);
        Control<QComboBox>("cboWatchAfter")->setCurrentIndex(2); // the desktop trash

        QCOMPARE(Form()->WatchFolders().size(), std::size_t {1});
        const vm::TWatchFolderSetting &folder = Form()->WatchFolders().front();
        QCOMPARE(QString::fromStdString(folder.Folder), watched_);
        QVERIFY(folder.Recursive);
        QCOMPARE(folder.SettleSeconds, 1);
        QCOMPARE(folder.Settings.FormatIndex, 200);
        QCOMPARE(QString::fromStdString(folder.Settings.OutputExt), QStringLiteral(".mp3"));
        QCOMPARE(QString::fromStdString(folder.OutputFolder), output_);
        QVERIFY(folder.After == vm::TAfterConvert::Trash);
        const auto stored = vm::ReadWatchFolders(driver_.SettingsFile().toStdString());
        QCOMPARE(stored.size(), std::size_t {1});
        QVERIFY(stored.front() == folder);
        auto *list = Control<QTreeWidget>("lvWatch");
        QCOMPARE(list->topLevelItem(0)->text(0), watched_);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("是"));
        QCOMPARE(list->topLevelItem(0)->text(4), QStringLiteral("移到回收站"));
        vm::test::SaveScreenshot(Window(), QStringLiteral("vidmarn-watch-folders"));
        Window()->close();
    }

    // Files dropped in the folder and a subfolder become rows and convert by themselves; their
    // sources go to the trash, restorable; a download in progress waits, a text named like a
    // video is skipped once, and a batch started by the watch opens no folder.
    void arrivingFilesBecomeRowsAndConvert()
    {
        const QString first = Arrive("clip.avi", QStringLiteral("a.avi"));
        const QString second = Arrive("tone.wav", QStringLiteral("day 2/b.wav"));
        Arrive("clip.avi", QStringLiteral("c.avi.part"));
        QFile notes(watched_ + QStringLiteral("/notes.avi"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a video");
        notes.close();

        QTRY_COMPARE_WITH_TIMEOUT(Status(Tasks(), first), QStringLiteral("完成"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Status(Tasks(), second), QStringLiteral("完成"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        QVERIFY(QFile::exists(output_ + QStringLiteral("/a.mp3")));
        QVERIFY(QFile::exists(output_ + QStringLiteral("/b.mp3")));
        const QString trash = scratch_ + QStringLiteral("/data/Trash");
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(first), 5000);
        QVERIFY(!QFile::exists(second));
        QVERIFY(QFile::exists(trash + QStringLiteral("/files/b.wav")));
        QFile info(trash + QStringLiteral("/info/a.avi.trashinfo"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(info.readAll()).contains(QStringLiteral("Path=") + first));
        QVERIFY(QFile::exists(watched_ + QStringLiteral("/c.avi.part")));
        // The text settles on its own clock: the batch of the two media files may end first.
        QTRY_COMPARE_WITH_TIMEOUT(Ledger().count(QStringLiteral("skipped\t")), 1, 10000);
        const QString ledger = Ledger();
        QCOMPARE(ledger.count(QStringLiteral("converted\t")), 2);
        QVERIFY(ledger.contains(watched_ + QStringLiteral("/notes.avi")));
        QVERIFY(driver_.OpenedFolders.isEmpty());
        QVERIFY(driver_.Warnings.isEmpty());
    }

    // A file that comes while the user's batch runs is listed at once and converts when the
    // batch's own rows are done, without a start of its own. (The batch is held paused while
    // the file comes, so that it cannot end first.)
    void aFileArrivingMidBatchJoinsIt()
    {
        const int userRow = PausedBatch();
        QVERIFY(userRow >= 0);
        const QString late = ArriveWhilePaused(QStringLiteral("late.avi"));
        QVERIFY(!late.isEmpty());
        Form()->btnStartClick(); // resumes
        QTRY_COMPARE_WITH_TIMEOUT(Status(Tasks(), late), QStringLiteral("完成"), 120000);
        QCOMPARE(Tasks()->topLevelItem(userRow)->text(vm::tcStatus), QStringLiteral("完成"));
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 10000);
        QVERIFY(QFile::exists(output_ + QStringLiteral("/late.mp3")));
    }

    // A file that comes while the batch is paused is listed and waits; after "当前文件完成后停止"
    // it does not join the batch's end but waits for the next start, which the next file
    // that comes makes.
    void stopAfterCurrentHoldsTheWatchedRows()
    {
        const int userRow = PausedBatch();
        QVERIFY(userRow >= 0);
        const QString held = ArriveWhilePaused(QStringLiteral("held.avi"));
        QVERIFY(!held.isEmpty());
        Form()->findChild<QAction *>(QStringLiteral("actStopAfterCurrent"))->trigger();
        Form()->btnStartClick(); // resumes
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 120000);
        QCOMPARE(Tasks()->topLevelItem(userRow)->text(vm::tcStatus), QStringLiteral("完成"));
        QCOMPARE(Status(Tasks(), held), QStringLiteral("准备"));
        const QString next = Arrive("tone.wav", QStringLiteral("next.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(Tasks(), next), QStringLiteral("完成"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Status(Tasks(), held), QStringLiteral("完成"), 60000);
    }

    // The folder keeps being watched by a window made anew with the same settings file: an
    // unchanged file converted before is not converted again, a new one is.
    void theWatchSurvivesARestart()
    {
        Form()->findChild<QAction *>(QStringLiteral("actWatchFolders"))->trigger();
        Control<QComboBox>("cboWatchAfter")->setCurrentIndex(0); // keep the sources
        Window()->close();
        const QString kept = Arrive("tone.wav", QStringLiteral("kept.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(Tasks(), kept), QStringLiteral("完成"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 10000);
        QVERIFY(QFile::exists(kept));
        const std::vector<vm::TWatchFolderSetting> before = Form()->WatchFolders();
        Form()->close(); // the program ends: its watch with it

        vm::TForm1 next(driver_.SettingsFile());
        QVERIFY(next.WatchFolders() == before);
        auto *list = next.findChild<QTreeWidget *>(QStringLiteral("lvTasks"));
        const int restored = list->topLevelItemCount();
        const QString fresh = Arrive("tone.wav", QStringLiteral("fresh.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(Status(list, fresh), QStringLiteral("完成"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(next.State(), vm::wsReady, 10000);
        QCOMPARE(list->topLevelItemCount(), restored + 1);
        QVERIFY(QFile::exists(output_ + QStringLiteral("/fresh.mp3")));
        QVERIFY(!QFile::exists(output_ + QStringLiteral("/kept(New_1).mp3")));
        QCOMPARE(Ledger().count(QStringLiteral("converted\t")), 7);
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<WatchWindowTest>(argc, argv);
}
#include "WatchWindowTest.moc"
