/*
 * Checks the main window's preview pane against what the X server shows in its video surface: the
 * first picture after a row is selected, aspect changes, play, seek, stop, mute, a waveform for
 * sound-only files, and numbered snapshot files. The slots run in the order declared and share one
 * player. Each later slot starts from the state the one before left, e.g. the aspect, play and
 * stop slots work on the paused sample.avi that the first slot opened. Times from the player are
 * in microseconds, and the seek bar's maximum equals its width in pixels.
 */
#include "MainWindowDriver.h"
#include "WindowTestMain.h"
#include "catalogue/SettingsFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using vm::test::MediaFile;

// The preview pane: the player in the main window's video surface (a real X window).
class PreviewWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    // Also serves as HOME and holds the snapshot folder.
    QString scratch_;

    vm::TForm1 *Form() { return driver_.Form(); }
    vm::TVAVevaza &Player() { return Form()->Player(); }
    QSlider *SeekBar() { return Form()->findChild<QSlider *>(QStringLiteral("tbSeek")); }
    QWidget *Surface() { return Form()->findChild<QWidget *>(QStringLiteral("Panel2")); }

    // What the X server shows in the video surface.
    QImage SurfacePicture()
    {
        // Grabbed through the surface's native window id, so the picture is what is on screen, not
        // what Qt paints.
        return QGuiApplication::primaryScreen()->grabWindow(Surface()->winId()).toImage();
    }
    // Samples every fourth pixel in each direction, and any gray level above 16 counts as lit. An
    // empty picture counts as all black.
    static bool AllBlack(const QImage &picture)
    {
        for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4) {
                if (qGray(picture.pixel(x, y)) > 16) {
                    return false;
                }
            }
        }
        return true;
    }
    void AddAndSelect(const QString &file)
    {
        // Clearing first makes the new row the only one; the test then waits until the player has
        // it open and paused.
        Form()->btnClearClick();
        driver_.Source = file;
        driver_.AddWithDefaults(300); // the add selects the new row, which opens it
        QTRY_COMPARE_WITH_TIMEOUT(Player().State(), vm::psPause, 10000);
    }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("PreviewWindowTest"));
        // Set before the windows are created, so paths built from HOME fall inside the test's
        // folder.
        qputenv("HOME", scratch_.toLocal8Bit());
        driver_.Start(scratch_);
    }

    void selectingARowShowsItsFirstPicturePaused()
    {
        AddAndSelect(MediaFile("sample.avi"));
        QCOMPARE(SeekBar()->value(), 0);
        // One seek step per pixel of the bar.
        QCOMPARE(SeekBar()->maximum(), SeekBar()->width());
        // About 3 s, within 0.1 s.
        QVERIFY(qAbs(Form()->PreviewDuration - 3000000) < 100000);
        QTRY_VERIFY_WITH_TIMEOUT(!AllBlack(SurfacePicture()), 10000);
        const QImage shown = SurfacePicture();
        // The surface's fixed size in the main window; later pixel checks rely on it.
        QCOMPARE(shown.size(), QSize(313, 190));
        QGuiApplication::primaryScreen()
            ->grabWindow(Form()->winId())
            .save(QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
                + QStringLiteral("/screenshots/main-preview.png"));
        std::int64_t position = -1;
        Player().CurrentFrame(&position);
        QVERIFY(position < 100000);
    }

    void aspectFillRedrawsThePausedPicture()
    {
        // The picture's own 4:3 leaves bars in the 313 × 190 surface; filling covers them.
        const QImage own = SurfacePicture();
        // A 4:3 picture 190 high is about 253 wide. Centred in 313, it leaves a bar of about 30
        // pixels on each side, so x 25 and x 309 on the middle row fall inside the bars.
        QVERIFY(qGray(own.pixel(25, 95)) < 16 && qGray(own.pixel(309, 95)) < 16);
        Player().SetAspectRatio(-1);
        QTRY_VERIFY_WITH_TIMEOUT(qGray(SurfacePicture().pixel(25, 95)) >= 16, 5000);
        const QImage filled = SurfacePicture();
        // The redraw happens without leaving the paused state.
        QCOMPARE(Player().State(), vm::psPause);
        // Back to its own aspect: drawn narrower again (the bars keep what they had).
        Player().SetAspectRatio(0);
        // Only a change is checked, since the bars may still hold what the fill drew.
        QTRY_VERIFY_WITH_TIMEOUT(SurfacePicture() != filled, 5000);
    }

    void playThenDragTheSeekBarToTheMiddle()
    {
        Form()->PlayClick();
        QTRY_COMPARE_WITH_TIMEOUT(Player().State(), vm::psResume, 5000);
        const std::int64_t before = Player().CurrentPosition();
        QElapsedTimer clock;
        clock.start();
        // Presses near the left end, where the handle sits at the start, sets the value while the
        // button is held, and then releases.
        QTest::mousePress(SeekBar(), Qt::LeftButton, {}, QPoint(2, SeekBar()->height() / 2));
        SeekBar()->setValue(SeekBar()->maximum() / 2);
        QTest::mouseRelease(SeekBar(), Qt::LeftButton, {}, QPoint(2, SeekBar()->height() / 2));
        // Playback goes on from about half the duration: far sooner than playing there.
        QTRY_VERIFY_WITH_TIMEOUT(Player().CurrentPosition() >= 1400000, 5000);
        // The position must gain more than the elapsed time plus 0.1 s. E.g. after 200 ms it must
        // have moved by more than 300000 µs, which only a jump achieves.
        QVERIFY2(Player().CurrentPosition() - before > clock.elapsed() * 1000 + 100000,
            qPrintable(QStringLiteral("from %1 to %2 µs in %3 ms")
                           .arg(before)
                           .arg(Player().CurrentPosition())
                           .arg(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(Player().State(), vm::psResume, 2000);
    }

    void stopShowsTheStartAgainPaused()
    {
        Form()->StopClick();
        QTRY_COMPARE_WITH_TIMEOUT(Player().State(), vm::psPause, 10000);
        std::int64_t position = -1;
        // The stop must give a real frame again, at the file's start.
        QTRY_VERIFY_WITH_TIMEOUT(
            Player().CurrentFrame(&position).Width > 0 && position < 100000, 5000);
    }

    void muteTogglesTheSoundAndItsPicture()
    {
        auto *sound = Form()->findChild<QToolButton *>(QStringLiteral("Image14"));
        // The icon's cache key tells whether a different picture was set.
        const qint64 loud = sound->icon().cacheKey();
        sound->click();
        QVERIFY(Player().Mute);
        QVERIFY(sound->icon().cacheKey() != loud);
        sound->click();
        QVERIFY(!Player().Mute);
    }

    void soundOnlyFilesShowTheirWaveform()
    {
        Form()->btnClearClick();
        QTRY_VERIFY_WITH_TIMEOUT(AllBlack(SurfacePicture()), 5000); // cleared: black again
        driver_.Source = MediaFile("tone.wav");
        driver_.AddWithDefaults(200);
        QTRY_VERIFY_WITH_TIMEOUT(Player().IsOpen(), 5000);
        Form()->PlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(!AllBlack(SurfacePicture()), 5000);
        // A width of 0 means nothing came from a video frame, so the lit pixels are the drawn
        // waveform.
        QVERIFY(Player().CurrentFrame().Width == 0); // no picture to copy
    }

    void snapshotsAreNumberedFiles()
    {
        const std::string ini = driver_.SettingsFile().toStdString();
        const QString shots = scratch_ + QStringLiteral("/shots");
        QDir().mkpath(shots);
        // Written straight to the settings file; the type is changed between shots below, so each
        // snapshot follows the file as it is at that moment.
        vm::IniWrite(ini, "SnapShot", "Dir", shots.toStdString());
        vm::IniWrite(ini, "SnapShot", "Picture", "PNG");
        AddAndSelect(MediaFile("clip.avi"));
        QTRY_VERIFY_WITH_TIMEOUT(Player().CurrentFrame().Width > 0, 5000);
        for (int i = 0; i < 3; ++i) {
            Form()->TakeSnapshot();
        }
        // Names come from the source's base name and the lowest free numbers, 1 to 3.
        QCOMPARE(QDir(shots).entryList(QDir::Files),
            QStringList({QStringLiteral("clip_1.png"), QStringLiteral("clip_2.png"),
                QStringLiteral("clip_3.png")}));
        // Saved at the clip's 320 × 240 size, not at the 313 × 190 surface.
        QCOMPARE(QImage(shots + QStringLiteral("/clip_1.png")).size(), QSize(320, 240));
        QCOMPARE(Form()->statusBar()->currentMessage(),
            QStringLiteral("已经为您捕获视频快照，您可以点击“快照设置”按钮打开快照目录查看图片。"));
        // A free number is taken again; the other types are written in their formats.
        QFile::remove(shots + QStringLiteral("/clip_2.png"));
        // Number 2 is free again, so it is used before 4.
        Form()->TakeSnapshot();
        QVERIFY(QFileInfo::exists(shots + QStringLiteral("/clip_2.png")));
        for (const char *type : {"GIF", "JPG", "BMP"}) {
            vm::IniWrite(ini, "SnapShot", "Picture", type);
            Form()->TakeSnapshot();
            // No file of the new extension exists yet, so each type starts again at number 1.
            const QString file
                = shots + QStringLiteral("/clip_1.") + QString::fromLatin1(type).toLower();
            QVERIFY2(QImage(file).size() == QSize(320, 240), qPrintable(file));
        }

        // With nothing open nothing is saved.
        Form()->btnClearClick();
        // The file count before and after must match.
        const int files = static_cast<int>(QDir(shots).entryList(QDir::Files).size());
        Form()->TakeSnapshot();
        QCOMPARE(static_cast<int>(QDir(shots).entryList(QDir::Files).size()), files);
    }

    // While a file plays the seek bar moves with it; dragging its handle to the middle plays
    // on from the middle of the file.
    void theSeekBarFollowsThePlaybackAndADragSeeks()
    {
        AddAndSelect(MediaFile("long60.mkv"));
        // 60 s, within 1 s.
        QVERIFY(qAbs(Form()->PreviewDuration - 60000000) < 1000000);
        QSlider *bar = SeekBar();
        QCOMPARE(bar->value(), 0);
        Form()->PlayClick();
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 5000);
        const int moving = bar->value();
        // A second rise shows the bar keeps following the playback rather than moving once.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > moving, 5000);
        // Where the bar stands tells where the playback is (one step is 60 s / its width).
        const std::int64_t step = Form()->PreviewDuration / bar->maximum();
        QVERIFY(qAbs(Player().CurrentPosition() - bar->value() * step) < 1000000);

        // The handle's place on the screen for a value, from the bar's style.
        const auto handleAt = [bar](int value) {
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = Qt::Horizontal;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = value;
            option.sliderValue = value;
            option.subControls = QStyle::SC_All;
            return bar->style()
                ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar)
                .center();
        };
        const int middle = bar->maximum() / 2;
        // Pressing on the handle itself puts the slider down, so the moves that follow drag it.
        QTest::mousePress(bar, Qt::LeftButton, {}, handleAt(bar->value()));
        QVERIFY(bar->isSliderDown());
        for (int part = 1; part <= 4; ++part) {
            // Each move covers a growing share of what is left, computed from the bar's current
            // value. If the bar follows each move exactly, 40 toward 300 goes to 105, 202, 275 and
            // then 300.
            const int value = bar->value() + (middle - bar->value()) * part / 4;
            QTest::mouseMove(bar, handleAt(value));
        }
        // Two steps of slack for the rounding from pixels to values.
        QVERIFY2(qAbs(bar->value() - middle) <= 2, qPrintable(QString::number(bar->value())));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, handleAt(middle));
        // The target comes from where the handle was released, not from middle.
        const std::int64_t target = Form()->PreviewDuration * bar->value() / bar->maximum();
        QTRY_VERIFY_WITH_TIMEOUT(
            Player().State() == vm::psResume && qAbs(Player().CurrentPosition() - target) < 1000000,
            5000);
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-preview-seek"));
        // And the bar goes on from there.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(bar->value() - middle) <= 8, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > middle, 5000);
        // Leaves the player paused once the test is done.
        Form()->PauseClick();
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<PreviewWindowTest>(argc, argv);
}

#include "PreviewWindowTest.moc"
