#include "MainWindowDriver.h"
#include "MessageBoxes.h"
#include "PreviewWindow.h"
#include "TestSupport.h"
#include "WindowTestMain.h"
#include "catalogue/SettingsFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <utility>

// The conversion preview windows: turned on from the add menu, one per converting task.
class ConversionPreviewTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;
    QProcess windowManager_; // openbox on this test's display, for the stacking checks

    // A property of the root window as xprop prints it.
    static QString RootProperty(const char *name)
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QLatin1String(name)});
        xprop.waitForFinished(10000);
        return QString::fromLocal8Bit(xprop.readAllStandardOutput());
    }

    // The managed windows from the bottom of the stack to the top, as the X server has them.
    static QList<WId> Stacking()
    {
        QList<WId> windows;
        const QString text = RootProperty("_NET_CLIENT_LIST_STACKING");
        auto ids = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(text);
        while (ids.hasNext()) {
            windows << ids.next().captured().toULongLong(nullptr, 16);
        }
        return windows;
    }

    struct TAsked
    {
        QString Text; // the box's text, a dialog's title
        qsizetype BoxAt = -1; // its place in the stack (higher is in front)
        qsizetype PreviewAt = -1; // the preview window's place
    };

    // Runs `ask` with real question boxes, answers its box with "取消" once the window manager
    // has stacked it (or after 20 s), and tells where it stood.
    // `whileUp` runs once the box shows.
    TAsked AskedOverPreview(QWidget *preview, const QString &screenshot,
        const std::function<void()> &ask, const std::function<void()> &whileUp = {})
    {
        TAsked asked;
        const QDeadlineTimer deadline(20000);
        QTimer poll;
        poll.setInterval(50);
        bool up = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            if (!std::exchange(up, true) && whileUp) {
                whileUp();
            }
            const QList<WId> order = Stacking();
            asked.BoxAt = order.indexOf(box->winId());
            asked.PreviewAt = order.indexOf(preview->winId());
            if ((asked.BoxAt < 0 || asked.PreviewAt < 0 || asked.BoxAt < asked.PreviewAt)
                && !deadline.hasExpired()) {
                return;
            }
            auto *question = qobject_cast<QMessageBox *>(box);
            asked.Text = question ? question->text() : box->windowTitle();
            vm::test::SaveScreenScreenshot(screenshot);
            poll.stop();
            if (question) {
                question->button(QMessageBox::Cancel)->click();
            } else {
                box->reject();
            }
        });
        poll.start();
        driver_.RealQuestions(true);
        ask();
        driver_.RealQuestions(false);
        return asked;
    }

    static QList<vm::TPreviewWindow *> PreviewWindows()
    {
        QList<vm::TPreviewWindow *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<vm::TPreviewWindow *>(widget);
                window && window->isVisible()) {
                windows << window;
            }
        }
        return windows;
    }

    // The mean of a small square of a picture, as grey.
    static int Grey(const QImage &picture, QPoint centre)
    {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                sum += qGray(picture.pixel(centre + QPoint(dx, dy)));
            }
        }
        return sum / 25;
    }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("ConversionPreviewTest"));
        driver_.Start(scratch_);
    }

    void theMenuEntryIsOffAtFirstAndStored()
    {
        auto *entry = driver_.Form()->findChild<QAction *>(QStringLiteral("actPreview"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("转换时预览"));
        QVERIFY(entry->isCheckable());
        QVERIFY(!entry->isChecked());
        QVERIFY(
            driver_.Form()->findChild<QMenu *>(QStringLiteral("pmAdd"))->actions().contains(entry));
        entry->setChecked(true);
        QCOMPARE(vm::IniRead(driver_.SettingsFile().toStdString(), "Preview", "Preview"),
            std::string("1"));
        QVERIFY(driver_.Form()->Converter().Preview());
    }

    void aConvertingTaskShowsItsFramesUntilItsWindowIsClosed()
    {
        // 120 s of black with a white top-left quadrant, made here.
        const std::string source = (scratch_ + QStringLiteral("/quadrant.avi")).toStdString();
        int code = -1;
        vm::test::RunCommand(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=black:s=64x64:r=25 "
            "-vf drawbox=x=0:y=0:w=32:h=32:color=white:t=fill -t 120 -c:v ffv1 "
            "-pix_fmt yuv420p '"
                + source + "'",
            &code);
        QCOMPARE(code, 0);
        driver_.Source = QString::fromStdString(source);
        driver_.AddWithDefaults(300);
        driver_.Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(PreviewWindows().size(), 1, 30000);
        vm::TPreviewWindow *window = PreviewWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage picture = window->Picture();
        QVERIFY(!picture.isNull());
        QCOMPARE(window->size(), picture.size()); // the client area is the frame
        QVERIFY(window->FrameNumber() > 0);
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"))
                     .match(window->windowTitle())
                     .hasMatch(),
            qPrintable(window->windowTitle()));
        vm::test::SaveScreenshot(window, QStringLiteral("conversion-preview"));
        // What the window shows is the source's picture: white top left, black bottom right.
        const QImage shown = window->grab().toImage();
        for (const QImage &image : {picture, shown}) {
            const int w = image.width();
            const int h = image.height();
            QVERIFY(Grey(image, QPoint(w / 4, h / 4)) > 200);
            QVERIFY(Grey(image, QPoint(3 * w / 4, 3 * h / 4)) < 50);
            QVERIFY(Grey(image, QPoint(3 * w / 4, h / 4)) < 50);
        }
        // Dragged by a point inside the picture.
        const QPoint before = window->pos();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(window, QPoint(40, 30));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(40, 30));
        QTRY_VERIFY(window->pos() != before);

        // Closing it ends the task's previews; the conversion goes on.
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(PreviewWindows().isEmpty(), 10000);
        // Frames keep coming (the progress moves on): none reopens a window.
        auto *progress = qobject_cast<QProgressBar *>(
            driver_.Tasks()->itemWidget(driver_.Tasks()->topLevelItem(0), vm::tcProgress));
        QVERIFY(progress);
        const int closedAt = progress->value();
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() > closedAt, 30000);
        QVERIFY(PreviewWindows().isEmpty());
        QCOMPARE(driver_.Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("转换中..."));
        driver_.Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(driver_.Form()->State(), vm::wsReady, 30000);

        // Stopping a batch whose window is open ends the window with its task.
        driver_.Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(PreviewWindows().size(), 1, 30000);
        driver_.Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(driver_.Form()->State(), vm::wsReady, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(PreviewWindows().isEmpty(), 10000);
    }

    // Under a window manager, the stop question of the stop button and of closing the window,
    // and the media information window, stand in front of the stay-on-top preview window;
    // "取消" keeps the batch running.
    void theMainWindowsBoxesStandInFrontOfThePreview()
    {
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            RootProperty("_NET_SUPPORTING_WM_CHECK").contains(QStringLiteral("window id")), 10000);
        // A source that takes long to convert, so the batch outlasts the questions.
        driver_.Form()->btnClearClick();
        driver_.Source = vm::test::MediaFile("slow.avi");
        driver_.AddWithDefaults(300);
        driver_.Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(PreviewWindows().size(), 1, 30000);
        vm::TPreviewWindow *preview = PreviewWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QTRY_VERIFY_WITH_TIMEOUT(Stacking().contains(preview->winId()), 10000);
        const QString stop = QStringLiteral("您确实要终止目前的转换工作吗？");
        const struct
        {
            const char *screenshot;
            QString text;
            std::function<void()> ask;
        } asks[] = {
            {"stop-question-over-preview", stop, [this] { driver_.Form()->btnStopClick(); }},
            {"close-question-over-preview", stop, [this] { QVERIFY(!driver_.Form()->close()); }},
            {"media-info-over-preview", QStringLiteral("视频信息提示"),
                [this] { driver_.Form()->ShowTaskInfo(); }},
        };
        for (const auto &[screenshot, text, ask] : asks) {
            const TAsked asked = AskedOverPreview(preview, QLatin1String(screenshot), ask);
            QCOMPARE(asked.Text, text);
            QVERIFY2(asked.PreviewAt >= 0 && asked.BoxAt > asked.PreviewAt,
                qPrintable(QStringLiteral("%1: box %2, preview %3")
                               .arg(QLatin1String(screenshot))
                               .arg(asked.BoxAt)
                               .arg(asked.PreviewAt)));
            QCOMPARE(driver_.Form()->State(), vm::wsRunning);
            QVERIFY(driver_.Form()->isVisible());
            // Back on top once the box is gone.
            QVERIFY(preview->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        }
        driver_.Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(driver_.Form()->State(), vm::wsReady, 30000);
    }

    // A preview window that opens while a box is up opens behind it, and stays on top again
    // once the box is gone.
    void aPreviewOpenedUnderABoxStaysBehindIt()
    {
        QVERIFY(windowManager_.state() == QProcess::Running);
        vm::TPreviewWindow late([] {});
        QImage frame(160, 120, QImage::Format_RGB888);
        frame.fill(Qt::white);
        const TAsked asked = AskedOverPreview(
            &late, QStringLiteral("question-over-a-later-preview"),
            [this] {
                vm::ExecMessageBox(driver_.Form(), QMessageBox::Information,
                    QStringLiteral("提示信息"), QStringLiteral("您确实要终止目前的转换工作吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel);
            },
            [&late, &frame] { late.ShowFrame(frame, 1, 0); });
        QVERIFY2(asked.PreviewAt >= 0 && asked.BoxAt > asked.PreviewAt,
            qPrintable(QStringLiteral("box %1, preview %2").arg(asked.BoxAt).arg(asked.PreviewAt)));
        QVERIFY(late.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    }

    void cleanupTestCase()
    {
        windowManager_.terminate();
        windowManager_.waitForFinished(10000);
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<ConversionPreviewTest>(argc, argv);
}

#include "ConversionPreviewTest.moc"
