/*
 * Drives the main window through TMainWindowDriver and checks several behaviours. Editing the task
 * list must keep the rows, the task slots and the converter's tasks in step. The info button and
 * the media information window must follow the selected source. The snapshot and output folder
 * choices must be written to the settings file. All test slots share one window, one scratch
 * folder and the HOME that initTestCase sets, so several of them begin by clearing the list.
 * InfoWindow queues its check on a zero-delay timer before it asks for the window, so the check
 * runs while the window is shown.
 */
#include "ConverterAccess.h"
#include "MainWindowDriver.h"
#include "TForm9.h"
#include "WindowTestMain.h"
#include "catalogue/SettingsFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using vm::test::MediaFile;

// One Qt test object holds a single driver for every slot, so the list, the selection and the
// settings carry over from one slot to the next.
class EditWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    // A fresh folder per run; copied sources and the chosen folders are placed under it.
    QString scratch_;
    // The HOME given to the application, so its default folders are created inside the scratch
    // folder.
    QString home_;

    vm::TForm1 *Form() { return driver_.Form(); }
    QTreeWidget *Tasks() { return driver_.Tasks(); }
    // Column 1 holds the source path, column 0 the row's number and column 6 its status text.
    QString Row(int row, int column = 1) { return Tasks()->topLevelItem(row)->text(column); }
    // Each row gets its own copy of clip.avi under a new name, so rows can be told apart by path.
    // QFile::copy does not overwrite, so a name that already exists keeps its old file.
    QString Copy(const char *name)
    {
        const QString file = scratch_ + QLatin1Char('/') + QLatin1String(name);
        QFile::copy(MediaFile("clip.avi"), file);
        return file;
    }
    void Select(int row) { Tasks()->setCurrentItem(Tasks()->topLevelItem(row)); }
    bool Shown(const char *name)
    {
        return Form()->findChild<QWidget *>(QLatin1String(name))->isVisible();
    }
    bool Enabled(const char *name)
    {
        return Form()->findChild<QWidget *>(QLatin1String(name))->isEnabled();
    }
    // The input file name stored in task slot i. Tests compare it with row order to prove that
    // slots move with rows.
    std::string Slot(int i) { return Form()->TaskSlots()[i].Input.FileName; }

    // The labels of the media information window for the selected row, "确定" pressed; empty
    // when the window did not open.
    QMap<QString, QString> InfoWindow()
    {
        // shown is captured by reference. The timer fires either while ShowTaskInfo shows the
        // window or at the processEvents below, and both happen before the return.
        QMap<QString, QString> shown;
        vm::TForm9 *info = driver_.App()->Form9();
        QTimer::singleShot(0, info, [&shown, info] {
            // A hidden window means ShowTaskInfo opened nothing, for example for a missing source,
            // so shown stays empty.
            if (!info->isVisible()) {
                return;
            }
            // Fifteen captions are read through ValueLabel, so each key in the result is a caption
            // and each value is the text shown beside it.
            for (const char *caption :
                {"文件名：", "文件格式：", "播放时长：", "文件大小：", "比特率：", "文件格式全名：",
                    "文件扩展名：", "视频分辨率：", "视频帧率：", "视频比特率：", "视频流信息：",
                    "音频采样率：", "音频声道：", "音频比特率：", "音频流信息："}) {
                const QString key = QString::fromUtf8(caption);
                shown.insert(key, info->ValueLabel(key)->text());
            }
            // Every label's text fits its widget: none is cut at a side, top or bottom.
            for (const QLabel *label : info->findChildren<QLabel *>()) {
                // contentsRect leaves out margins, so a label counts as cut when its one-line text
                // is wider, or its font taller, than the room inside them.
                const QRect room = label->contentsRect();
                const QFontMetrics metrics = label->fontMetrics();
                if (label->isVisible()
                    && (metrics.horizontalAdvance(label->text()) > room.width()
                        || metrics.height() > room.height())) {
                    // Clipped labels are all collected under one key that no caption can match.
                    // Each entry records the text, the space it needs and the space it has, as in
                    // "abc 40x17 in 30x17;".
                    shown[QStringLiteral("!cut")] += label->text() + QLatin1Char(' ')
                        + QString::number(metrics.horizontalAdvance(label->text()))
                        + QLatin1Char('x') + QString::number(metrics.height())
                        + QStringLiteral(" in ") + QString::number(room.width()) + QLatin1Char('x')
                        + QString::number(room.height()) + QLatin1Char(';');
                }
            }
            vm::test::SaveScreenshot(info, QStringLiteral("media-info"));
            // The window is closed from inside the timer, so no user input is needed.
            info->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        });
        // Describes the current row, which is why callers select a row first.
        Form()->ShowTaskInfo();
        QCoreApplication::processEvents(); // the check runs even when nothing opened
        return shown;
    }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("EditWindowTest"));
        home_ = scratch_ + QStringLiteral("/home"); // default folders land here
        QDir().mkpath(home_);
        // HOME is set before Start, so the window computes its default folders under home_.
        // snapshotSettings later expects Video_Directory there.
        qputenv("HOME", home_.toLocal8Bit());
        driver_.Start(scratch_);
    }

    void rowsAndSlotsStayInStep()
    {
        const QString a = Copy("a.avi"), b = Copy("b.avi"), c = Copy("c.avi");
        // Each source is added with entry 200. The rows end up in reverse order, so c is row 0 and
        // a is row 2.
        driver_.AddManyWithDefaults(200, {a, b, c}); // added last to first
        QCOMPARE(Tasks()->topLevelItemCount(), 3);
        QCOMPARE(Row(0), c);
        QCOMPARE(Row(2), a);

        Tasks()->clearSelection();
        Tasks()->setCurrentItem(nullptr);
        // With no current row, removal only shows a message and leaves all three rows.
        Form()->btnRemoveClick();
        QCOMPARE(driver_.Messages.last(), QStringLiteral("请先选择您需要删除的项目！"));
        QCOMPARE(Tasks()->topLevelItemCount(), 3);

        // Row 1 is b, the middle source.
        Select(1);
        QVERIFY(Shown("btnRemoveItem") && Enabled("ToolButton12"));
        Form()->btnRemoveClick();
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        QCOMPARE(Row(0), c);
        QCOMPARE(Row(1), a);
        // The rows are renumbered after b goes: a moves from position 3 to 2.
        QCOMPARE(Row(1, 0), QStringLiteral("2"));
        QCOMPARE(Slot(0), c.toStdString());
        QCOMPARE(Slot(1), a.toStdString());
        // The slot left at the end reads "kong" once the two remaining slots close up.
        QCOMPARE(SlotMarkText(Form()->TaskSlots()[2].SlotMark), std::string("kong"));
        QCOMPARE(SlotMarkText(Form()->TaskSlots()[500].SlotMark), std::string("DELETED"));
        QCOMPARE(Form()->Converter().TaskCount(), 2);
        QCOMPARE(vm::TConverterTestAccess::Task(Form()->Converter(), 1).InputOptions[0].FileName,
            a.toStdString());
        // The removal turns the remove controls off, while move and clear stay available for the
        // two remaining rows.
        QVERIFY(!Shown("btnRemoveItem") && !Enabled("ToolButton12"));
        QVERIFY(Shown("btnMoveUp") && Shown("btnClearList") && Enabled("ToolButton3"));

        Select(1);
        // Row 1 (a) swaps with row 0 (c). The selection and the slots follow it, so slot 0 now
        // holds a.
        Form()->MoveUp();
        QCOMPARE(Row(0), a);
        QCOMPARE(Row(0, 0), QStringLiteral("1"));
        QCOMPARE(Tasks()->currentItem(), Tasks()->topLevelItem(0));
        QCOMPARE(Slot(0), a.toStdString());
        QCOMPARE(Slot(1), c.toStdString());
        // The move must release the list, or later edits would find it busy.
        QVERIFY(!Form()->ListBusy);
        // MoveUp on row 0 and MoveDown on the last row leave the order as it is.
        Form()->MoveUp(); // the first row stays
        Select(1);
        Form()->MoveDown(); // so does the last
        QCOMPARE(Row(0), a);
        QCOMPARE(Slot(1), c.toStdString());

        // The batch converts the two remaining rows, in their new order.
        Form()->btnStartClick();
        // The conversion runs in the background, so the test polls the state for up to 60 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        const QFileInfo first(driver_.Output() + QStringLiteral("/a.mp3"));
        const QFileInfo second(driver_.Output() + QStringLiteral("/c.mp3"));
        QVERIFY(first.exists() && second.exists());
        QVERIFY(!QFile::exists(driver_.Output() + QStringLiteral("/b.mp3")));
        // a was moved to the top, so its output is written no later than c's.
        QVERIFY(first.lastModified() <= second.lastModified());

        // A finished row goes without a task to remove; clearing frees every slot.
        Select(0);
        // Column 6 reads "完成" once the row is converted. The removal below then has no converter
        // task left to drop.
        QCOMPARE(Row(0, 6), QStringLiteral("完成"));
        Form()->btnRemoveClick();
        QCOMPARE(Tasks()->topLevelItemCount(), 1);
        QCOMPARE(SlotMarkText(Form()->TaskSlots()[499].SlotMark), std::string("DELETED"));
        Form()->btnClearClick();
        QCOMPARE(Tasks()->topLevelItemCount(), 0);
        QCOMPARE(Form()->State(), vm::wsEmpty);
        // Clearing must reset every one of the kSlotCount slots, not only the ones that were used.
        for (int i = 0; i < vm::TTaskSlots::kSlotCount; ++i) {
            QCOMPARE(SlotMarkText(Form()->TaskSlots()[i].SlotMark), std::string("kong"));
        }
        QVERIFY(!Shown("btnMoveUp") && !Shown("btnClearList") && !Enabled("ToolButton3"));
    }

    // Removing the last row must also return the window to wsEmpty and empty the converter.
    void removingTheOnlyRowEmptiesTheWindow()
    {
        driver_.Source = Copy("only.avi");
        driver_.AddWithDefaults(200);
        Select(0);
        Form()->btnRemoveClick();
        QCOMPARE(Tasks()->topLevelItemCount(), 0);
        QCOMPARE(Form()->State(), vm::wsEmpty);
        QCOMPARE(SlotMarkText(Form()->TaskSlots()[500].SlotMark), std::string("DELETED"));
        QCOMPARE(Form()->Converter().TaskCount(), 0);
        QVERIFY(!Shown("btnMoveDown") && !Enabled("ToolButton2"));
    }

    // "信息" is on only while a row is selected: an empty list or no selection leaves it off.
    void theInfoButtonNeedsASelectedRow()
    {
        Form()->btnClearClick();
        QVERIFY(!Enabled("btnInfo"));
        driver_.Source = Copy("info.avi");
        driver_.AddWithDefaults(200); // the add selects its row
        QVERIFY(Enabled("btnInfo"));
        Tasks()->clearSelection();
        QVERIFY(!Enabled("btnInfo"));
        Select(0);
        QVERIFY(Enabled("btnInfo"));
        Form()->btnRemoveClick();
        QCOMPARE(Tasks()->topLevelItemCount(), 0);
        QVERIFY(!Enabled("btnInfo"));
        // A row added again without being selected is cleared at once. The button must then stay
        // off.
        driver_.AddWithDefaults(200);
        Form()->btnClearClick();
        QVERIFY(!Enabled("btnInfo"));
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-empty"));
    }

    void infoWindowDescribesTheSelectedSource()
    {
        Form()->btnClearClick();
        // A shared media file is used without copying, since nothing removes it.
        driver_.Source = MediaFile("stereo.mp3");
        driver_.AddWithDefaults(200);
        QMap<QString, QString> shown = InfoWindow();
        QCOMPARE(shown.value(QStringLiteral("文件名：")), QStringLiteral("stereo.mp3"));
        QCOMPARE(shown.value(QStringLiteral("文件扩展名：")), QStringLiteral(".mp3"));
        QCOMPARE(shown.value(QStringLiteral("音频声道：")), QStringLiteral("立体声"));
        QCOMPARE(shown.value(QStringLiteral("音频采样率：")), QStringLiteral("44100"));
        QCOMPARE(shown.value(QStringLiteral("视频流信息：")), QStringLiteral("无"));
        QCOMPARE(shown.value(QStringLiteral("视频分辨率：")), QStringLiteral("无"));
        QCOMPARE(shown.value(QStringLiteral("视频帧率：")), QStringLiteral("无"));
        // The duration and the bitrate both start with a space. The pattern accepts any rate from
        // 120 to 139 kb/s.
        QCOMPARE(shown.value(QStringLiteral("播放时长：")), QStringLiteral(" 00:00:02"));
        QVERIFY(QRegularExpression(QStringLiteral("^ 1[23]\\d kb/s$"))
                    .match(shown.value(QStringLiteral("比特率：")))
                    .hasMatch());

        // Audio is stream 0 here: the video line is still the video stream's.
        driver_.Source = MediaFile("audiofirst.mkv");
        // Entry 300 this time. The add selects the new row, so the info window describes the mkv
        // and not stereo.mp3.
        driver_.AddWithDefaults(300);
        shown = InfoWindow();
        QVERIFY2(shown.value(QStringLiteral("视频流信息：")).startsWith(QStringLiteral("Video: ")),
            qPrintable(shown.value(QStringLiteral("视频流信息："))));
        QVERIFY(shown.value(QStringLiteral("音频流信息：")).isEmpty()
            || !shown.value(QStringLiteral("音频流信息：")).contains(QStringLiteral("Video:")));
        QCOMPARE(shown.value(QStringLiteral("视频分辨率：")), QStringLiteral("160*120"));
        QCOMPARE(shown.value(QStringLiteral("视频帧率：")), QStringLiteral("25.00"));
        QCOMPARE(shown.value(QStringLiteral("音频声道：")), QStringLiteral("单声道"));

        // A source that is gone opens nothing.
        const QString gone = Copy("gone.avi");
        driver_.Source = gone;
        driver_.AddWithDefaults(300);
        // The row stays in the list, but its file is gone before the window is asked for.
        QFile::remove(gone);
        QVERIFY(InfoWindow().isEmpty());
        Form()->btnClearClick();
    }

    // What the window says of each kind of source, in this order: a 5.1 file first, so that
    // nothing of it stays on the windows of the files after it.
    void mediaInformationOfEachKindOfSource()
    {
        Form()->btnClearClick();
        const QString none = QStringLiteral("无");
        // An empty expected rate means only the numeric pattern below applies to that rate.
        struct
        {
            const char *file;
            QString channels, sampleRate, audioKbps, resolution, frameRate, videoKbps;
        } cases[] = {
            {"ac351.mkv", QStringLiteral("5.1声道"), QStringLiteral("48000"), {},
                QStringLiteral("160*120"), QStringLiteral("25.00"), {}},
            {"long60.mkv", none, none, none, QStringLiteral("64*48"), QStringLiteral("2.00"), {}},
            {"mono22k.wav", QStringLiteral("单声道"), QStringLiteral("22050"),
                QStringLiteral("352  kbps"), none, none, none},
            {"tone.wav", QStringLiteral("立体声"), QStringLiteral("44100"),
                QStringLiteral("1411  kbps"), none, none, none},
            {"aac71.m4a", QStringLiteral("7.1声道"), QStringLiteral("48000"), {}, none, none, none},
            {"stereo.mp3", QStringLiteral("立体声"), QStringLiteral("44100"), {}, none, none, none},
        };
        for (const auto &c : cases) {
            driver_.Source = MediaFile(c.file);
            driver_.AddWithDefaults(300);
            // The list starts empty, so the last row's count grows by one on each case.
            Select(Tasks()->topLevelItemCount() - 1);
            const QMap<QString, QString> shown = InfoWindow();
            const QByteArray where = c.file;
            QVERIFY2(!shown.isEmpty(), where);
            QCOMPARE(shown.value(QStringLiteral("文件名：")), QString::fromLatin1(c.file));
            QVERIFY2(!shown.contains(QStringLiteral("!cut")),
                qPrintable(where + ": " + shown.value(QStringLiteral("!cut"))));
            QCOMPARE(shown.value(QStringLiteral("音频声道：")), c.channels);
            QCOMPARE(shown.value(QStringLiteral("音频采样率：")), c.sampleRate);
            QCOMPARE(shown.value(QStringLiteral("视频分辨率：")), c.resolution);
            QCOMPARE(shown.value(QStringLiteral("视频帧率：")), c.frameRate);
            // Rates the probe knows are numbers; none of a present stream reads "0  kbps".
            for (const auto &[caption, expected] :
                {std::pair {QStringLiteral("音频比特率："), c.audioKbps},
                    std::pair {QStringLiteral("视频比特率："), c.videoKbps}}) {
                const QString text = shown.value(caption);
                // Both rate lines are checked against the pattern: "无", or a number not starting
                // with 0 followed by two spaces and "kbps". So "352  kbps" passes and "0  kbps"
                // fails.
                if (!expected.isEmpty()) {
                    QCOMPARE(text, expected);
                }
                QVERIFY2(text == none
                        || QRegularExpression(QStringLiteral("^[1-9]\\d*  kbps$"))
                               .match(text)
                               .hasMatch(),
                    qPrintable(where + ": " + text));
            }
            // Both stream lines must read something, even if only "无".
            for (const char *stream : {"视频流信息：", "音频流信息："}) {
                QVERIFY2(!shown.value(QString::fromUtf8(stream)).isEmpty(), where);
            }
            // Sources without video must show "无" on the video stream line and the video rate
            // line.
            if (c.resolution == none) {
                QCOMPARE(shown.value(QStringLiteral("视频流信息：")), none);
                QCOMPARE(shown.value(QStringLiteral("视频比特率：")), none);
            }
            // long60.mkv has no audio, so its audio stream line must also read "无".
            if (c.channels == none) {
                QCOMPARE(shown.value(QStringLiteral("音频流信息：")), none);
            }
        }
        Form()->btnClearClick();
    }

    void snapshotSettings()
    {
        const std::string ini = driver_.SettingsFile().toStdString();
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Picture"), std::string("BMP")); // from the start
        auto *settingsIcon = Form()->findChild<QToolButton *>(QStringLiteral("Image26"));
        vm::IniWrite(ini, "SnapShot", "Picture", "TIFF");
        // A right press makes the window reread the stored type. TIFF is not one of the offered
        // types, so BMP is written back.
        QTest::mousePress(settingsIcon, Qt::RightButton); // reads the type, opens no menu
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Picture"), std::string("BMP"));
        QCOMPARE(Form()->CheckedSnapshotType(), QStringLiteral("BMP"));
        vm::IniWrite(ini, "SnapShot", "Picture", "PNG");
        QTest::mousePress(settingsIcon, Qt::RightButton);
        QCOMPARE(Form()->CheckedSnapshotType(), QStringLiteral("PNG"));

        auto *menu = Form()->findChild<QMenu *>(QStringLiteral("pmSnapshot"));
        QStringList entries;
        QAction *jpg = nullptr;
        // The menu's top-level actions are walked along with the type submenu's entries. The
        // separator adds the empty entry expected below.
        for (QAction *action : menu->actions()) {
            entries << action->text();
            if (QMenu *types = action->menu()) {
                for (QAction *type : types->actions()) {
                    entries << type->text();
                    if (type->text() == QStringLiteral("JPG图片")) {
                        jpg = type;
                    }
                }
            }
        }
        QCOMPARE(entries,
            QStringList({QStringLiteral("打开快照目录"), QStringLiteral("设置快照目录"), QString(),
                QStringLiteral("快照保存类型"), QStringLiteral("BMP图片"),
                QStringLiteral("JPG图片"), QStringLiteral("GIF图片"), QStringLiteral("PNG图片")}));
        // Choosing the JPG entry writes "JPG" to the settings straight away.
        jpg->trigger();
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Picture"), std::string("JPG"));

        // The folder: the default is made and stored on first use; a chosen one replaces it.
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Dir"), std::string("Error"));
        // The first action opens the folder. With nothing stored yet, it creates
        // home_/Video_Directory/快照, opens it and stores that path.
        menu->actions().at(0)->trigger();
        const QString fallback = home_ + QStringLiteral("/Video_Directory/快照");
        QCOMPARE(driver_.OpenedFolders.last(), fallback);
        QVERIFY(QFileInfo(fallback).isDir());
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Dir"), fallback.toStdString());
        // driver_.Folder is the answer the folder dialog will give. An empty answer counts as a
        // cancelled dialog, which leaves the stored folder unchanged.
        driver_.Folder = scratch_;
        menu->actions().at(1)->trigger();
        QCOMPARE(driver_.FolderTitles.last(), QStringLiteral("选择快照文件存放目录"));
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Dir"), scratch_.toStdString());
        driver_.Folder.clear(); // cancelled
        menu->actions().at(1)->trigger();
        QCOMPARE(vm::IniRead(ini, "SnapShot", "Dir"), scratch_.toStdString());
    }

    void chooseAndOpenTheOutputFolder()
    {
        const std::string ini = driver_.SettingsFile().toStdString();
        auto *field = Form()->findChild<QLineEdit *>(QStringLiteral("edtOutputFolder"));
        // The first browse is cancelled, so the field keeps the driver's output folder.
        driver_.Folder.clear();
        Form()->findChild<QPushButton *>(QStringLiteral("btnBrowseFolder"))->click();
        QCOMPARE(driver_.FolderTitles.last(), QStringLiteral("选择输出文件存放目录"));
        QCOMPARE(field->text(), driver_.Output()); // cancelled: unchanged
        const QString chosen = scratch_ + QStringLiteral("/chosen");
        QDir().mkpath(chosen);
        driver_.Folder = chosen;
        Form()->findChild<QPushButton *>(QStringLiteral("btnBrowseFolder"))->click();
        // The chosen folder reaches the field, the window and the OutPath setting together.
        QCOMPARE(field->text(), chosen);
        QCOMPARE(Form()->OutputFolder(), chosen);
        QCOMPARE(vm::IniRead(ini, "OutPath", "OutPath"), chosen.toStdString());
        // Opening the folder must use the newly chosen path.
        Form()->findChild<QPushButton *>(QStringLiteral("btnOpenFolder"))->click();
        QCOMPARE(driver_.OpenedFolders.last(), chosen);
    }
};

int main(int argc, char **argv)
{
    // RunWindowTest runs the EditWindowTest slots with the command-line arguments and returns
    // their result.
    return vm::test::RunWindowTest<EditWindowTest>(argc, argv);
}

#include "EditWindowTest.moc"
