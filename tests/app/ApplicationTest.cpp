/*
 * Checks the application as at a first start: initTestCase points HOME and the settings path at a
 * fresh scratch folder before any window exists. The slots then check, in declaration order, the
 * main window's caption and centring, the Chinese text of Qt's own dialogs, the open dialog's
 * file-type list and caption, the main window's controls in each state, and RunInMainThread called
 * from a worker thread. mainWindowOpensTitledVidmarn calls CreateWindows. freshStartState, which
 * runs later, reads Form1 without calling it.
 */
#include "MainThread.h"
#include "MainWindowDriver.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "TForm1.h"
#include "VidmarnApplication.h"
#include "WindowTestMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <thread>

// A window's caption as the X server holds it (null without xprop).
QString ShownTitle(QWidget *window)
{
    // Returns a null QString when xprop cannot be found, which callers take as "cannot check".
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(xprop,
        {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_NAME")});
    // Waits up to 10 s. The output reads as a property name, " = ", and the title in double
    // quotes.
    process.waitForFinished(10000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const qsizetype quote = out.indexOf(QLatin1Char('"'));
    // Takes what follows the first quote and chops the closing quote. Output with no quote gives
    // an empty string that is not null, so the caller still compares it.
    return quote < 0 ? QString(QStringLiteral("")) : out.mid(quote + 1).chopped(1);
}

class ApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A first start: no settings file, default folders under a home of the test's own.
        const QString scratch = vm::test::FreshScratch(QStringLiteral("ApplicationTest"));
        // Set before CreateWindows, so the default output folder lands under the scratch folder as
        // HOME/Video_Directory, which freshStartState checks.
        qputenv("HOME", scratch.toLocal8Bit());
        vm::SetSettingsPath(scratch + QStringLiteral("/system.ini"));
    }

    void mainWindowOpensTitledVidmarn()
    {
        auto *app = static_cast<vm::TVidmarnApplication *>(QCoreApplication::instance());
        app->CreateWindows();
        QMainWindow *window = app->MainWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Vidmarn"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Centred on the desktop.
        const QPoint offset
            = window->frameGeometry().center() - window->screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
            qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        // The screenshot goes under the folder given by VIDMARN_TEST_SCRATCH.
        const QString folder = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
            + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        window->grab().save(folder + QStringLiteral("/main.png"));
    }

    void qtsOwnDialogsSpeakChinese()
    {
        const auto chinese = [](const QString &text) {
            // A text counts as Chinese if any of its characters is in the CJK Unified Ideographs
            // block, U+4E00 to U+9FFF.
            return std::any_of(text.begin(), text.end(),
                [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
        };
        QDialogButtonBox buttons(
            QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
        for (QAbstractButton *button : buttons.buttons()) {
            QVERIFY2(chinese(button->text()), qPrintable(button->text()));
        }
        QFileDialog files;
        // Without the native dialog, Qt builds its own labels as child widgets that findChild can
        // reach.
        files.setOption(QFileDialog::DontUseNativeDialog);
        for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            auto *label = files.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(label);
            QVERIFY2(chinese(label->text()), qPrintable(label->text()));
        }
    }

    void openDialogShowsItsLabelsOnceUnderItsOwnCaption()
    {
        QStringList labels;
        QString title;
        QString shownTitle;
        QTimer poll;
        // AskOpenFile blocks in a modal dialog. This 10 ms poll runs inside it, catches the dialog
        // as the active modal widget, reads its file types and captions, and rejects it so that
        // AskOpenFile returns an empty path.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            poll.stop();
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; types && i < types->count(); ++i) {
                labels << types->itemText(i);
            }
            title = dialog->windowTitle();
            shownTitle = ShownTitle(dialog);
            dialog->reject();
        });
        poll.start(10);
        QVERIFY(vm::AskOpenFile(nullptr, vm::TForm1::OpenFilters()).isEmpty());
        // 20 file-type entries: "all supported" first, "all files" second, and DV last.
        QCOMPARE(labels.size(), 20);
        QCOMPARE(labels.value(0), QStringLiteral("所有支持的文件类型"));
        QCOMPARE(labels.value(1), QStringLiteral("所有的文件 (*.*)"));
        QCOMPARE(labels.value(3), QStringLiteral("MPEG文件 (*.mpg;*.mpeg)"));
        QCOMPARE(labels.value(19), QStringLiteral("DV视频文件 (*.dv;*.dif)"));
        QCOMPARE(title, QStringLiteral("打开"));
        // Null means xprop was missing, and the caption check is skipped.
        if (!shownTitle.isNull()) {
            QCOMPARE(shownTitle, QStringLiteral("打开")); // nothing appended by Qt
        }
    }

    void freshStartState()
    {
        auto *app = static_cast<vm::TVidmarnApplication *>(QCoreApplication::instance());
        vm::TForm1 *form = app->Form1();
        QCOMPARE(form->State(), vm::wsEmpty);
        auto *tasks = form->findChild<QTreeWidget *>(QStringLiteral("lvTasks"));
        QCOMPARE(tasks->topLevelItemCount(), 0);
        QCOMPARE(tasks->columnCount(), 7);
        QCOMPARE(tasks->headerItem()->text(vm::tcStatus), QStringLiteral("状态"));
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("cboAfterAll"))->currentText(),
            QStringLiteral("打开文件夹查看转换的文件"));
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("cboExisting"))->currentText(),
            QStringLiteral("自动生成相应的新文件名"));
        // Index 3 is the default of cboCpuUsage. Index 0 is the default of cboParallel.
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("cboCpuUsage"))->currentIndex(), 3);
        // Shown, so that a user with cores to spare converts several files at once.
        QVERIFY(form->findChild<QComboBox *>(QStringLiteral("cboParallel"))->isVisible());
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("cboParallel"))->currentIndex(), 0);
        // In the empty state, these five buttons are off and ToolButton1 is on.
        for (const char *name :
            {"ToolButton3", "ToolButton5", "ToolButton4", "ToolButton12", "ToolButton2"}) {
            QVERIFY2(!form->findChild<QToolButton *>(QString::fromLatin1(name))->isEnabled(), name);
        }
        QVERIFY(form->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->isEnabled());
        QVERIFY(form->findChild<QPushButton *>(QStringLiteral("btnMoveUp"))->isVisible());
        QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("btnRemoveItem"))->isVisible());
        QVERIFY(form->findChild<QPushButton *>(QStringLiteral("btnRemoveItemOff"))->isVisible());
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("edtOutputFolder"))->text(),
            QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/Video_Directory"));
        QCOMPARE(form->Settings().FormatIndex, 300); // the chooser selects its first entry

        // SetState alone switches which buttons are enabled. The slot ends back at the empty
        // state.
        form->SetState(vm::wsRunning);
        QVERIFY(form->findChild<QToolButton *>(QStringLiteral("ToolButton5"))->isEnabled());
        QVERIFY(!form->findChild<QToolButton *>(QStringLiteral("ToolButton1"))->isEnabled());
        form->SetState(vm::wsPaused);
        QVERIFY(form->findChild<QToolButton *>(QStringLiteral("ToolButton3"))->isEnabled());
        form->SetState(vm::wsEmpty);
    }

    void workerCallsRunOnTheGuiThreadThroughTheEventLoop()
    {
        std::atomic<bool> ran {false};
        std::atomic<bool> onGuiThread {false};
        // The worker calls RunInMainThread from a plain std::thread. The flags are atomics because
        // they are written and read across threads.
        std::thread worker([&] {
            vm::RunInMainThread([&] {
                onGuiThread = QThread::currentThread() == qApp->thread();
                ran = true;
            });
        });
        // Only the event loop runs here: the bridge's waker must make it drain the queue.
        QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 10000);
        // Joined only after the call has run, so the worker has ended before the thread check.
        worker.join();
        QVERIFY(onGuiThread.load());
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<ApplicationTest>(argc, argv);
}

#include "ApplicationTest.moc"
