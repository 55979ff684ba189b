/*
 * Drives the main conversion window end to end through a test driver, using real media files
 * copied into a scratch folder, with outputs expected under its "out" folder. QtTest runs the
 * private slots in declaration order and all of them share one window, so state carries over. The
 * first two tests work on the same two rows, and each later test clears the list before adding its
 * own. The driver collects messages, warnings and opened folders for checking, and it answers the
 * stop question from AnswerOk while counting each question in Asked. Conversions run while the
 * event loop turns, so most checks poll row status texts and the window state with timeouts.
 */
#include "ConverterAccess.h"
#include "MainWindowDriver.h"
#include "TestSupport.h"
#include "WindowTestMain.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using vm::test::MediaFile;

class BatchWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    // Folder where every test looks for outputs: the scratch folder plus "/out". Source files
    // placed beside it, in QFileInfo(output_).path(), produce outputs inside it.
    QString output_;

    // Forwards to the driver so that the tests read as actions on the window.
    vm::TForm1 *Form() { return driver_.Form(); }
    QTreeWidget *Tasks() { return driver_.Tasks(); }
    void AddWithDefaults(int format) { driver_.AddWithDefaults(format); }

    // A fresh list with one long file, converting; no question asked yet.
    void StartConvertingOneLongFile()
    {
        // Clearing the list first and zeroing Asked lets every caller count stop questions from
        // zero, whatever earlier tests left behind.
        Form()->btnClearClick();
        driver_.Asked = 0;
        driver_.Source = MediaFile("slow.avi");
        // Preset 300 writes an AVI output, so a stop leaves its partial file as slow.stopped.avi
        // in the output folder.
        AddWithDefaults(300);
        Form()->btnStartClick();
        // Returns only once row 0 shows the converting status, within 30 s, so callers always act
        // on a task that is really running.
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("转换中..."), 30000);
    }

private slots:
    void initTestCase()
    {
        // The source clip is copied into the scratch folder so that later tests can delete that
        // copy (aFailedTaskSaysSo does) without touching the shared media file.
        const QString scratch = vm::test::FreshScratch(QStringLiteral("BatchWindowTest"));
        output_ = scratch + QStringLiteral("/out");
        driver_.Source = scratch + QStringLiteral("/clip.avi");
        QFile::copy(MediaFile("clip.avi"), driver_.Source);
        // Source is already set when Start runs. The outputs of every later test are then looked
        // for under scratch/out.
        driver_.Start(scratch);
    }

    void addsRowsWithTheirOwnOutputNames()
    {
        // Preset 200 is the MP3 audio entry: its catalogue row preselects the MP3 encoder. Both
        // rows take the same source.
        AddWithDefaults(200);
        AddWithDefaults(200);
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        // Row numbers shown in the list are one-based, so the second row reads "2".
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcNumber), QStringLiteral("2"));
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcOutputType), QStringLiteral("MP3"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("准备"));
        QCOMPARE(Form()->State(), vm::wsReady);
        // A slot holding a task is marked Full; the TaskSlots tests pin the same marks.
        QCOMPARE(SlotMarkText(Form()->TaskSlots()[1].SlotMark), std::string("Full"));
        // Same source and same preset twice: the second output gets the (New_1) suffix so that no
        // two tasks share a file. The first keeps clip.mp3, as the next test checks.
        QCOMPARE(Form()->TaskSlots()[1].Output.FileName,
            (output_ + QStringLiteral("/clip(New_1).mp3")).toStdString());
        // Log keeps every line for the whole run, so the load-success line is still there.
        QVERIFY(Form()->Log.contains(QStringLiteral("装入成功.")));
    }

    void batchConvertsEveryRow()
    {
        // Starting switches the state to running at once, before any conversion has finished.
        Form()->btnStartClick();
        QCOMPARE(Form()->State(), vm::wsRunning);
        // Allows up to 60 s for the two rows added by the previous test to convert.
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        // Row 1's status is polled again after the state turns ready, rather than read only once.
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("完成"), 10000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("完成"));
        QVERIFY(QFile::exists(output_ + QStringLiteral("/clip.mp3")));
        QVERIFY(QFile::exists(output_ + QStringLiteral("/clip(New_1).mp3")));
        // Only one folder is opened for the whole batch, not one per row: this is the after-all
        // action.
        QCOMPARE(driver_.OpenedFolders.size(), 1);
        QVERIFY(driver_.Warnings.isEmpty());
        // The batch logged its stream mapping: "#<thread>.<level>: text".
        const QStringList mapping = Form()->Log.filter(QStringLiteral(": Stream mapping:"));
        QVERIFY(!mapping.isEmpty());
        // Example: "#2.6: Stream mapping:" matches. The level field must be 6 and nothing may
        // follow the final colon.
        QVERIFY(QRegularExpression(QStringLiteral("^#\\d+\\.6: Stream mapping:$"))
                    .match(mapping.first())
                    .hasMatch());
    }

    void threeFilesAtOnceConvertToTheirPreset()
    {
        // Three copies of one sample go into the scratch folder beside the output folder, so their
        // outputs a.avi, b.avi and c.avi land in out.
        QFile::copy(MediaFile("sample.avi"), output_ + QStringLiteral("/../a.avi"));
        QFile::copy(MediaFile("sample.avi"), output_ + QStringLiteral("/../b.avi"));
        QFile::copy(MediaFile("sample.avi"), output_ + QStringLiteral("/../c.avi"));
        const QString dir = QFileInfo(output_).path();
        // The three files are added in one call with preset 300, whose catalogue row preselects a
        // 640*480 frame size and the MP3 encoder.
        driver_.AddManyWithDefaults(300,
            {dir + QStringLiteral("/a.avi"), dir + QStringLiteral("/b.avi"),
                dir + QStringLiteral("/c.avi")});
        // Five rows: the two earlier ones plus the three new ones. The new rows appear in reverse
        // order, c at row 2 and a at row 4, and the last row becomes the current item.
        QCOMPARE(Tasks()->topLevelItemCount(), 5);
        QCOMPARE(Tasks()->topLevelItem(2)->text(vm::tcSource), dir + QStringLiteral("/c.avi"));
        QCOMPARE(Tasks()->topLevelItem(4)->text(vm::tcSource), dir + QStringLiteral("/a.avi"));
        QCOMPARE(Tasks()->topLevelItem(4)->text(vm::tcNumber), QStringLiteral("5"));
        QCOMPARE(Tasks()->currentItem(), Tasks()->topLevelItem(4));
        Form()->btnStartClick();
        // Screenshots are taken mid-batch and again at the end; no check reads them.
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-converting"));
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(4)->text(vm::tcStatus), QStringLiteral("完成"), 10000);
        // Row 2's progress reads 100 once the batch is done.
        QCOMPARE(driver_.Progress(2), 100);
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-done"));
        const QString out = output_ + QStringLiteral("/b.avi");
        QVERIFY(QFile::exists(out));
        // The probe returns one value per line. MPEG-4 video at 640x480 with MP3 audio matches
        // preset 300's preselection.
        QCOMPARE(vm::test::Probe(out.toStdString(), "stream=codec_name,width,height", "v:0"),
            std::string("mpeg4\n640\n480"));
        QCOMPARE(
            vm::test::Probe(out.toStdString(), "stream=codec_name", "a:0"), std::string("mp3"));
    }

    void unreadableFilesAreRefusedWithTheirMessage()
    {
        // A plain text file with a video extension, which the add must refuse.
        const QString text = QFileInfo(output_).path() + QStringLiteral("/notes.avi");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        const int rows = Tasks()->topLevelItemCount();
        // Messages is cleared so the comparison sees only this add's message: the refusal text
        // directly followed by the file path.
        driver_.Messages.clear();
        driver_.Source = text;
        AddWithDefaults(300);
        QCOMPARE(Tasks()->topLevelItemCount(), rows);
        QCOMPARE(
            driver_.Messages, QStringList {QStringLiteral("无法识别的音频或视频文件！") + text});
        // Log persists across tests, so exactly one open-failure line also shows that no earlier
        // test logged one.
        QVERIFY(Form()->Log.filter(QStringLiteral("***文件打开失败 ")).size() == 1);
    }

    void pauseResumeAndStop()
    {
        StartConvertingOneLongFile();
        // Pause takes effect at once: the status and state are read without waiting.
        Form()->btnPauseClick();
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("暂停"));
        QCOMPARE(Form()->State(), vm::wsPaused);
        // Start while paused resumes the same task, so its status returns to converting.
        Form()->btnStartClick(); // resumes
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("转换中..."), 30000);
        // The first stop is declined: the question is asked once and the batch keeps running.
        driver_.AnswerOk = false;
        Form()->btnStopClick();
        QCOMPARE(driver_.Asked, 1);
        QCOMPARE(Form()->State(), vm::wsRunning); // Cancel changes nothing
        driver_.AnswerOk = true;
        // Number of folders opened before the confirmed stop, so the check can show that the stop
        // adds exactly one.
        const qsizetype opened = driver_.OpenedFolders.size();
        Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 30000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("停止"));
        QCOMPARE(
            driver_.OpenedFolders.size(), opened + 1); // the after-all action runs after a stop too
        // Cut short: kept under the stopped name only.
        QVERIFY(!QFile::exists(output_ + QStringLiteral("/slow.avi")));
        // A non-empty probe of the first video stream shows that the stopped file still holds
        // video.
        QVERIFY(!vm::test::Probe((output_ + QStringLiteral("/slow.stopped.avi")).toStdString(),
            "stream=codec_name", "v:0")
                     .empty());
    }

    // Closing mid-batch asks the stop question; declined, the batch and the window go on.
    void closingDeclinedKeepsTheBatchRunning()
    {
        StartConvertingOneLongFile();
        driver_.AnswerOk = false;
        // close() returns false because the window ignores the close; the stop question is asked
        // once.
        QVERIFY(!Form()->close());
        QCOMPARE(driver_.Asked, 1);
        QVERIFY(Form()->isVisible());
        QCOMPARE(Form()->State(), vm::wsRunning);
        // Test access into the converter confirms that task 0 itself still runs, not just the
        // window state.
        QVERIFY(vm::TConverterTestAccess::Task(Form()->Converter(), 0).Running());
        // Still converting: the time column keeps moving.
        const QString time = Tasks()->topLevelItem(0)->text(vm::tcTime);
        // The time column must change within 30 s, which shows that converting goes on after the
        // declined close.
        QTRY_VERIFY_WITH_TIMEOUT(Tasks()->topLevelItem(0)->text(vm::tcTime) != time, 30000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("转换中..."));
        // A confirmed stop ends the batch for the tests that follow, and Asked reaches 2.
        driver_.AnswerOk = true;
        Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 30000);
        QCOMPARE(driver_.Asked, 2);
    }

    // The running row's tooltip gives its speed and time left, the status bar the batch's
    // position and time left; an output damaged while written makes its row "失败".
    void aRunningBatchShowsItsTimesAndChecksItsOutput()
    {
        // Preset 306 writes MP4 outputs. Two rows of the long file are added, and the second gets
        // its own suffixed name.
        Form()->btnClearClick();
        driver_.Source = MediaFile("slow.avi");
        AddWithDefaults(306);
        AddWithDefaults(306);
        Form()->btnStartClick();
        // The remaining-time part appears in the status bar only once an estimate exists, so the
        // test waits for it before reading the message.
        QTRY_VERIFY_WITH_TIMEOUT(
            Form()->statusBar()->currentMessage().contains(QStringLiteral("，全部剩余约 ")), 30000);
        // The batch position counts from 1: the first of two rows.
        QVERIFY(Form()->statusBar()->currentMessage().startsWith(QStringLiteral("转换进度 1/2")));
        // The running row's tooltip on column 1 starts with the speed text.
        QVERIFY(Tasks()->topLevelItem(0)->toolTip(1).startsWith(QStringLiteral("速度 ")));
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-status"));
        // The first output loses its head once it has reached the disk.
        const std::string output = (output_ + QStringLiteral("/slow.mp4")).toStdString();
        QString part;
        // The comma expression re-reads the part file's path on every poll. The wait ends once
        // that file passes 100000 bytes, so there is written data to damage.
        QTRY_VERIFY_WITH_TIMEOUT((part = QString::fromStdString(vm::test::PartFileOf(output)),
                                     QFileInfo(part).size() > 100000),
            30000);
        // Truncating the part file to zero mid-write is what makes row 0 fail its output check.
        QVERIFY(QFile::resize(part, 0));
        // Warnings is cleared so the count below sees only this damage.
        driver_.Warnings.clear();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 120000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("失败"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("完成"));
        // Exactly one warning, naming slow.mp4 and the written file. QVERIFY2 prints the warning's
        // text if the check fails.
        QCOMPARE(driver_.Warnings.size(), 1);
        QVERIFY2(driver_.Warnings.first().contains(QStringLiteral("slow.mp4: the written file ")),
            qPrintable(driver_.Warnings.first()));
        // Afterwards neither the part file nor a final slow.mp4 remains, and the status bar is
        // emptied.
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(output_ + QStringLiteral("/slow.mp4")));
        QVERIFY(Form()->statusBar()->currentMessage().isEmpty());
    }

    void aFailedTaskSaysSo()
    {
        Form()->btnClearClick();
        // Uses the scratch copy of the clip that initTestCase made.
        driver_.Source = QFileInfo(output_).path() + QStringLiteral("/clip.avi");
        AddWithDefaults(200);
        AddWithDefaults(200);
        // The source is deleted only after both rows are added, so both tasks fail at conversion
        // time rather than at add time.
        QFile::remove(driver_.Source);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("失败"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("失败"));
    }
    // While a batch runs the launcher entry shows its progress, cleared at the end; a user in
    // another window hears of the end once, with the counts. Watched on the test's own
    // session bus.
    void theDesktopHearsOfTheBatch()
    {
        // dbus-monitor writes to a file in the scratch folder and watches only the notification
        // and launcher-entry interfaces on the session bus.
        const QString log = QFileInfo(output_).path() + QStringLiteral("/bus.log");
        QProcess monitor;
        monitor.setStandardOutputFile(log);
        monitor.start(QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"),
                QStringLiteral("interface='org.freedesktop.Notifications'"),
                QStringLiteral("interface='com.canonical.Unity.LauncherEntry'")});
        // A first line in the log (the monitor's own NameAcquired) shows it is listening before
        // the batch starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, 10000); // its own NameAcquired
        Form()->btnClearClick();
        driver_.Source = MediaFile("sample.avi");
        AddWithDefaults(200);
        AddWithDefaults(200);
        // Another window takes activation, and the form must lose active status before the start.
        // The end-of-batch notice is for a user who is elsewhere.
        QWidget elsewhere; // the window the user is in meanwhile
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!Form()->isActiveWindow(), 10000);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        // Re-reads the whole log on every call. It returns an empty string if the file cannot be
        // opened.
        const auto said = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // Waits for the notice text that gives the counts: two files succeeded, none failed.
        QTRY_VERIFY_WITH_TIMEOUT(
            said().contains(QStringLiteral("2 个文件转换成功，0 个失败")), 10000);
        const QString text = said();
        // Exactly one Notify call is made for the whole batch.
        QCOMPARE(text.count(QStringLiteral("member=Notify")), 1);
        QVERIFY(text.contains(QStringLiteral("\"转换完成\"")));
        QVERIFY(text.contains(QStringLiteral("\"打开文件夹\"")));
        QVERIFY(text.contains(QStringLiteral("application://vidmarn.desktop")));
        // Progress shown while converting, hidden at the end.
        const qsizetype shown = text.indexOf(
            QRegularExpression(QStringLiteral("\"progress-visible\"\\s+variant\\s+boolean true")));
        const qsizetype hidden = text.lastIndexOf(
            QRegularExpression(QStringLiteral("\"progress-visible\"\\s+variant\\s+boolean false")));
        QVERIFY2(shown >= 0 && hidden > shown, qPrintable(text));
        // The monitor is killed and then reaped so it does not outlive the test.
        monitor.kill();
        monitor.waitForFinished();
    }

    // "重新转换失败的文件" converts the failed rows again, and only them.
    void retryConvertsOnlyTheFailedRows()
    {
        // Row 0, from a WAV file, succeeds. Row 1 comes from a copy that is deleted after the add,
        // so it fails.
        Form()->btnClearClick();
        const QString scratch = QFileInfo(output_).path();
        driver_.Source = MediaFile("tone.wav");
        AddWithDefaults(200);
        driver_.Source = scratch + QStringLiteral("/gone.avi");
        QFile::copy(MediaFile("clip.avi"), driver_.Source);
        AddWithDefaults(200);
        QFile::remove(driver_.Source);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("完成"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("失败"));
        const QString first = output_ + QStringLiteral("/tone.mp3");
        // tone.mp3's modification time is kept to prove that the retry leaves the successful row's
        // output untouched.
        const QDateTime written = QFileInfo(first).lastModified();
        // The source is restored so that the retried row can succeed.
        QFile::copy(MediaFile("clip.avi"), driver_.Source);
        // The retry action is found in the window by its object name.
        Form()->findChild<QAction *>(QStringLiteral("actRetryFailed"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("完成"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("完成"));
        // An unchanged time shows that row 0 was not converted again.
        QCOMPARE(QFileInfo(first).lastModified(), written);
        QVERIFY(QFile::exists(output_ + QStringLiteral("/gone.mp3")));
    }

    // The task list's context menu offers the same retry, on only while a row failed and no
    // batch runs.
    void theListsMenuRetriesTheFailedRows()
    {
        Form()->btnClearClick();
        // One row whose source is deleted before the start, so the row fails.
        driver_.Source = QFileInfo(output_).path() + QStringLiteral("/menu.avi");
        QFile::copy(MediaFile("clip.avi"), driver_.Source);
        AddWithDefaults(200);
        QFile::remove(driver_.Source);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("失败"));
        // The source is restored before the retry.
        QFile::copy(MediaFile("clip.avi"), driver_.Source);
        // The menu's retry as the menu showed it; the menu closed again.
        const auto menuRetry = [this] {
            // Emitting the signal opens the menu the way a right-click at (4,4) would. The emit
            // returns while the menu is still open.
            emit Tasks()->customContextMenuRequested(QPoint(4, 4));
            // unique_ptr takes over the action; it holds null if the menu made no such action.
            std::unique_ptr<QAction> retry(
                Form()->findChild<QAction *>(QStringLiteral("actRetryFailedRows")));
            if (retry) {
                // Detached so that closing or deleting the menu leaves the action alive. The
                // unique_ptr deletes it later.
                retry->setParent(nullptr); // outlives its menu
            }
            // The open popup is closed so that the next call opens a fresh menu.
            if (QWidget *menu = QApplication::activePopupWidget()) {
                menu->close();
            }
            return retry;
        };
        // In the first menu a failed row exists and no batch runs, so retry is enabled.
        std::unique_ptr<QAction> retry = menuRetry();
        QVERIFY(retry);
        QVERIFY(retry->isEnabled());
        retry->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("完成"));
        QVERIFY(QFile::exists(output_ + QStringLiteral("/menu.mp3")));
        // Reassigning deletes the earlier action. After the successful retry no row has failed, so
        // the fresh menu's retry is disabled.
        retry = menuRetry();
        QVERIFY(retry);
        QVERIFY(!retry->isEnabled());
    }

    // "当前文件完成后停止": the running file finishes, the next one is not started.
    void stopAfterCurrentFinishesTheRunningFile()
    {
        Form()->btnClearClick();
        driver_.Source = MediaFile("slow.avi");
        // Two rows of the long file, both with preset 300.
        AddWithDefaults(300);
        AddWithDefaults(300);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("转换中..."), 30000);
        // Triggered while row 0 is still converting.
        Form()->findChild<QAction *>(QStringLiteral("actStopAfterCurrent"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("完成"));
        // Row 1 never started, so it keeps its ready status.
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("准备"));
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-options"));
    }

    void closingDuringAConversionStopsIt()
    {
        // Earlier slow outputs are removed so that the listing below sees only what this close
        // leaves.
        for (const QString &earlier : QDir(output_).entryList({QStringLiteral("slow*")})) {
            QFile::remove(output_ + QLatin1Char('/') + earlier);
        }
        StartConvertingOneLongFile();
        // AnswerOk is still true from the last confirmed stop, so close succeeds after asking.
        QVERIFY(Form()->close());
        QCOMPARE(driver_.Asked, 1); // the stop question, answered "确定"
        // The task no longer runs right after close returns, so the stop is complete by the time
        // close comes back.
        QVERIFY(!vm::TConverterTestAccess::Task(Form()->Converter(), 0).Running());
        // What was written is kept under the stopped name (replacing the one an earlier stop
        // left), never under the name of a finished output.
        const QStringList outputs = QDir(output_).entryList({QStringLiteral("slow*.avi")});
        // On failure, the message lists the files found and the log joined with "|".
        QVERIFY2(outputs == QStringList {QStringLiteral("slow.stopped.avi")},
            qPrintable(outputs.join(QLatin1Char(' ')) + Form()->Log.join(QLatin1Char('|'))));
        QVERIFY(!vm::test::Probe((output_ + QStringLiteral("/slow.stopped.avi")).toStdString(),
            "stream=codec_name", "v:0")
                     .empty());
    }
};

int main(int argc, char **argv)
{
    // Runs the test class through the shared window-test runner.
    return vm::test::RunWindowTest<BatchWindowTest>(argc, argv);
}

#include "BatchWindowTest.moc"
