// The main window as a desktop program: files and folders given on the command line (the
// desktop entry's "Open with"), the window's place kept between starts, the dialogs' start
// folders, and the picture of the main window the metainfo shows.
#include "MainWindowDriver.h"
#include "SystemServices.h"
#include "TForm7.h"
#include "TForm8.h"
#include "TestSupport.h"
#include "WindowTestMain.h"
#include "catalogue/SettingsFile.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Makes a one-second clip with the ffmpeg program.
bool MakeClip(const QString &path)
{
    // The code starts at -1 rather than 0, so the clip only counts as made once the run reports a
    // zero exit code.
    int code = -1;
    // Makes a 320x240 test pattern at 25 frames a second with a sine tone. -t 1 and -shortest stop
    // both streams at one second. The path is wrapped in single quotes so that spaces in the
    // scratch folder stay in one shell argument.
    vm::test::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                         "testsrc=size=320x240:rate=25 -f lavfi -i sine -t 1 -shortest '"
            + path.toStdString() + "'",
        &code);
    // A zero exit code alone is not enough: the file must also exist and hold bytes.
    return code == 0 && QFileInfo(path).size() > 0;
}

// QVERIFY in a void helper only returns from the helper. A failed open is recorded against the
// running test, nothing is written, and the caller carries on.
void WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The folder a real file dialog of `ask` starts in; the dialog is cancelled.
QString StartFolderOf(const std::function<void()> &ask)
{
    // Stays empty if `ask` never brings up a file dialog.
    QString folder;
    QTimer poll;
    // The modal dialog runs its own event loop, so this 10 ms poll fires inside `ask()`. Rejecting
    // the dialog is what lets `ask()` return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            poll.stop();
            folder = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    poll.start(10);
    ask();
    return folder;
}

} // namespace

// The slots share one driver, and only the first test starts it. Later tests rely on that window
// and on the two tasks it added, so the slots must run in their declared order.
class DesktopWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;

    // Short forms of the driver's main window and task list.
    vm::TForm1 *Form() { return driver_.Form(); }
    QTreeWidget *Tasks() { return driver_.Tasks(); }

private slots:
    // With HOME pointed at the scratch folder, QDir::homePath() and everything the program keeps
    // under home stay inside it. The driver is started by the first test, because the command-line
    // files must be set before the start.
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("DesktopWindowTest"));
        qputenv("HOME", scratch_.toLocal8Bit());
    }

    void commandLineFilesAndFoldersAreAddedWithOneMessageForTheRest()
    {
        const QString clip = scratch_ + QStringLiteral("/one/a.avi");
        const QString folder = scratch_ + QStringLiteral("/folder");
        const QString nested = folder + QStringLiteral("/sub/b.mkv");
        const QString notes = scratch_ + QStringLiteral("/one/notes.avi");
        const QString missing = scratch_ + QStringLiteral("/gone.mp4");
        QVERIFY(QDir().mkpath(QFileInfo(clip).path()));
        QVERIFY(QDir().mkpath(QFileInfo(nested).path()));
        QVERIFY(MakeClip(clip));
        QVERIFY(MakeClip(nested));
        WriteText(notes, "not a video");
        WriteText(folder + QStringLiteral("/readme.txt"), "not a type the dialog opens");

        // The chooser and the options window of the add confirmed with a format's defaults.
        bool confirmed = false;
        QTimer poll;
        // Plays the user: once the chooser (Form7) is visible, it picks format 300 and calls
        // Next(). The zero-delay ApplyOptionsClick on Form8 is queued first, so it is already
        // pending when the options window comes up.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!driver_.App()->Form7() || !driver_.App()->Form7()->isVisible()) {
                return;
            }
            poll.stop();
            confirmed = true;
            Form()->Settings().FormatIndex = 300;
            QTimer::singleShot(
                0, driver_.App()->Form8(), [this] { driver_.App()->Form8()->ApplyOptionsClick(); });
            driver_.App()->Form7()->Next();
        });
        poll.start(10);
        // Two playable clips (one nested two folders down), a text file with a video extension,
        // and a path that does not exist. readme.txt inside the folder is not of an opened type,
        // so it is not tried and must not be named.
        driver_.StartFiles = {clip, folder, notes, missing};
        driver_.Start(scratch_);
        // The chooser must have been confirmed before the single summary message can be counted.
        QTRY_VERIFY_WITH_TIMEOUT(confirmed, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(driver_.Messages.size(), 1, 10000);

        // Tasks follow the order of the command line, with the folder's clip after the lone file.
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcSource), clip);
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcSource), nested);
        // Task numbers start at 1, and format 300 shows as output type AVI.
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcNumber), QStringLiteral("1"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcOutputType), QStringLiteral("AVI"));
        const QString message = driver_.Messages.front();
        QVERIFY2(message.startsWith(QStringLiteral("无法识别的音频或视频文件！已跳过 2 个文件")),
            qPrintable(message));
        QVERIFY(message.contains(notes) && message.contains(missing));
        QVERIFY(!message.contains(QStringLiteral("readme.txt")));
        // The log holds exactly one open-failure line for the two skipped paths.
        QCOMPARE(Form()->Log.filter(QStringLiteral("***文件打开失败 ")).size(), 1);
        QCOMPARE(Form()->State(), vm::wsReady);

        // The picture of the main window that the metainfo names.
        Tasks()->setCurrentItem(Tasks()->topLevelItem(0));
        // The first row is selected so that the screenshot shows a current task.
        vm::test::SaveScreenshot(Form(), QStringLiteral("vidmarn-main"));
    }

    // A folder without media, only missing paths, and an add whose chooser is cancelled.
    void addsThatFindNothingOrAreCancelled()
    {
        const QString empty = scratch_ + QStringLiteral("/empty");
        QVERIFY(QDir().mkpath(empty + QStringLiteral("/deeper")));
        WriteText(empty + QStringLiteral("/deeper/list.txt"), "no media");
        const QString missing = scratch_ + QStringLiteral("/gone.mkv");
        const struct
        {
            QStringList paths;
            QString message;
        } cases[] = {
            {{empty}, QStringLiteral("没有找到可添加的音频或视频文件！")},
            {{missing}, QStringLiteral("无法识别的音频或视频文件！已跳过 1 个文件：\n") + missing},
        };
        for (const auto &[paths, message] : cases) {
            driver_.Messages.clear();
            Form()->AddFiles(paths); // no chooser: it would block here
            QCOMPARE(driver_.Messages, QStringList {message});
            // Neither case adds a task, so the count stays at the two from the first test.
            QCOMPARE(Tasks()->topLevelItemCount(), 2);
        }

        driver_.Messages.clear();
        // The rejection is queued before AddFiles, so it fires inside the chooser's loop. /one
        // holds a.avi, the only playable entry.
        QTimer::singleShot(0, driver_.App()->Form7(), [this] { driver_.App()->Form7()->reject(); });
        Form()->AddFiles({scratch_ + QStringLiteral("/one"), missing});
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        // A cancelled chooser ends the add silently: no message, not even for notes.avi or the
        // missing path.
        QVERIFY2(driver_.Messages.isEmpty(), qPrintable(driver_.Messages.join(QLatin1Char('|'))));
    }

    void theWindowKeepsItsPlaceBetweenStarts()
    {
        const QPoint place(137, 91);
        Form()->move(place);
        // QTRY because the platform may apply the move after move() returns.
        QTRY_COMPARE(Form()->pos(), place);
        // With no batch running, close() succeeds and writes the settings file. "Error" is the
        // value these checks take as an absent key.
        QVERIFY(Form()->close());
        const std::string settings = driver_.SettingsFile().toStdString();
        QVERIFY(vm::IniRead(settings, "Desktop", "MainWindow") != "Error");
        QCOMPARE(vm::IniRead(settings, "OutPath", "OutPath"), driver_.Output().toStdString());

        // A second window built from the same settings file must be placed before it is shown, and
        // must stay there once the platform maps it.
        vm::TForm1 next(driver_.SettingsFile());
        QCOMPARE(next.pos(), place);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QTRY_COMPARE(next.pos(), place);
        QCOMPARE(next.size(), Form()->size());
        next.close();
    }

    // "打开" beside the output folder and the update window's "开始下载" hand their folder
    // and link to the desktop's handler, xdg-open (here a stand-in that records its argument).
    void folderAndLinksOpenWithXdgOpen()
    {
        const QString bin = scratch_ + QStringLiteral("/bin");
        const QString record = scratch_ + QStringLiteral("/xdg-open.txt");
        QVERIFY(QDir().mkpath(bin));
        // The script appends its first argument to the record file, one line per call. It is put
        // first on PATH so that it is found before any real xdg-open.
        WriteText(bin + QStringLiteral("/xdg-open"),
            "#!/bin/sh\necho \"$1\" >>'" + record.toUtf8() + "'\n");
        QVERIFY(QFile::setPermissions(
            bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PATH", bin.toLocal8Bit() + ':' + qgetenv("PATH"));
        // Empty hooks make the program start xdg-open itself instead of answering through the
        // driver.
        vm::SetSystemHooks({});
        Form()->findChild<QPushButton *>(QStringLiteral("btnOpenFolder"))->click();
        vm::OpenLink(QStringLiteral("https://vidmarn.org/download/vidmarn.deb"));
        // The output folder goes out as a file URL, before the link, in call order.
        const QStringList expected {QUrl::fromLocalFile(driver_.Output()).toString(),
            QStringLiteral("https://vidmarn.org/download/vidmarn.deb")};
        QStringList opened;
        // The openings run as separate processes, so the record is re-read until both lines are
        // there.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile file(record);
                opened = file.open(QIODevice::ReadOnly)
                    ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                    : QStringList();
                return opened.size() >= 2;
            }(),
            10000);
        QCOMPARE(opened, expected);
    }

    void dialogsStartInTheLastFolderUsed()
    {
        const QString sources = scratch_ + QStringLiteral("/folder/sub");
        const QString chosen = scratch_ + QStringLiteral("/chosen");
        QVERIFY(QDir().mkpath(chosen));
        // A fresh start: the home folder.
        vm::SetSystemHooks({});
        // With no folder stored yet, a fresh open dialog starts in the home folder.
        QCOMPARE(StartFolderOf([] { vm::AskOpenFiles(nullptr, vm::TForm1::OpenFilters()); }),
            QDir::homePath());

        // These hooks answer the dialogs without showing them. The answers still store the
        // folders: the file's folder for the open dialogs and the chosen folder for folder
        // dialogs.
        vm::TSystemHooks answers;
        answers.OpenFiles
            = [&](const QStringList &) { return QStringList {sources + QStringLiteral("/b.mkv")}; };
        answers.ChooseFolder = [&](const QString &) { return chosen; };
        vm::SetSystemHooks(answers);
        vm::AskOpenFiles(nullptr, vm::TForm1::OpenFilters());
        vm::AskFolder(nullptr, QStringLiteral("选择输出文件存放目录"));

        vm::SetSystemHooks({});
        // Both open-file dialogs share the folder of the last opened file. Any folder dialog,
        // whatever its title, starts in the last chosen folder.
        QCOMPARE(
            StartFolderOf([] { vm::AskOpenFile(nullptr, vm::TForm1::OpenFilters()); }), sources);
        QCOMPARE(
            StartFolderOf([] { vm::AskOpenFiles(nullptr, vm::TForm1::OpenFilters()); }), sources);
        QCOMPARE(
            StartFolderOf([] { vm::AskFolder(nullptr, QStringLiteral("选择快照文件存放目录")); }),
            chosen);
        // Kept in the settings file for the next start; cancelled dialogs changed nothing.
        const std::string settings = driver_.SettingsFile().toStdString();
        QCOMPARE(vm::IniRead(settings, "Desktop", "OpenFolder"), sources.toStdString());
        QCOMPARE(vm::IniRead(settings, "Desktop", "BrowseFolder"), chosen.toStdString());
        // A folder that is gone: the home folder again.
        QVERIFY(QDir(chosen).removeRecursively());
        // A stored folder that no longer exists falls back to home.
        QCOMPARE(vm::FolderDialogFolder(), QDir::homePath());
    }

    // A folder and a text file dropped on the task list: the folder's two clips are added
    // through the chooser and the options window, the text file is named in one message.
    void droppedFilesAndFoldersAreAdded()
    {
        const QString folder = scratch_ + QStringLiteral("/dropped");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(MakeClip(folder + QStringLiteral("/c.avi")));
        QVERIFY(MakeClip(folder + QStringLiteral("/sub/d.mp4")));
        const QString text = scratch_ + QStringLiteral("/dropped.avi");
        WriteText(text, "a text, not a video");
        const int rows = Tasks()->topLevelItemCount();
        driver_.Messages.clear();

        // The folder holds c.avi and sub/d.mp4. The .avi-named text file is the one that must be
        // reported.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(text)});
        QWidget *target = Tasks()->viewport();
        // The view only gets a drop after it has accepted the drag-enter with these URLs.
        QDragEnterEvent enter(
            QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // The add runs once the drop has returned: its chooser is confirmed from a timer.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (driver_.App()->Form7() && driver_.App()->Form7()->isVisible()) {
                poll.stop();
                // Format 200 this time.
                Form()->Settings().FormatIndex = 200;
                QTimer::singleShot(0, driver_.App()->Form8(),
                    [this] { driver_.App()->Form8()->ApplyOptionsClick(); });
                driver_.App()->Form7()->Next();
            }
        });
        poll.start(10);
        QTRY_COMPARE_WITH_TIMEOUT(driver_.Messages.size(), 1, 20000);
        // New tasks are appended after the existing rows, in folder order with the subfolder's
        // clip last.
        QCOMPARE(Tasks()->topLevelItemCount(), rows + 2);
        QCOMPARE(
            Tasks()->topLevelItem(rows)->text(vm::tcSource), folder + QStringLiteral("/c.avi"));
        QCOMPARE(Tasks()->topLevelItem(rows + 1)->text(vm::tcSource),
            folder + QStringLiteral("/sub/d.mp4"));
        QVERIFY2(driver_.Messages.front().contains(text), qPrintable(driver_.Messages.front()));
    }
};

int main(int argc, char **argv)
{
    // The test object runs through the shared window-test main.
    return vm::test::RunWindowTest<DesktopWindowTest>(argc, argv);
}

#include "DesktopWindowTest.moc"
