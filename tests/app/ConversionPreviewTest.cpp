#include "MainWindowDriver.h"
#include "PreviewWindow.h"
#include "TestSupport.h"
#include "catalogue/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

// The conversion preview windows: turned on from the add menu, one per converting task.
class ConversionPreviewTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;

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
};

int main(int argc, char **argv)
{
    vm::TVidmarnApplication app(argc, argv);
    ConversionPreviewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ConversionPreviewTest.moc"
