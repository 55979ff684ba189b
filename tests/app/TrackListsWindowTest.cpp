// The options window's "音轨：" and "字幕：" lists: filled from the source's tracks (a film with
// two sound tracks and two subtitle tracks, made here with the ffmpeg CLI), offering "全部音轨"
// where the output's container holds several; the choice lands in the settings, the task's
// output record and the saved queue. Screenshots under the scratch folder's "screenshots".
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainWindowDriver.h"
#include "MessageBoxes.h"
#include "TForm8.h"
#include "TestSupport.h"
#include "VidmarnApplication.h"
#include "WindowTestMain.h"
#include "catalogue/AddFlow.h"
#include "catalogue/SavedQueue.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <memory>

// The test object, whose members live across all slots: one options window built over settings_,
// the two sources it is shown on, and the scratch folder that holds the made film, the queue file
// and the screenshots.
class TrackListsWindowTest : public QObject
{
    Q_OBJECT

    QString scratch_;
    // film_ is the film made in initTestCase with two sound and two subtitle tracks; single_ is a
    // test media file that the second slot expects to list no numbered track and no subtitle.
    std::string film_, single_;
    vm::TConversionSettings settings_;
    // Created once in initTestCase over settings_, and destroyed in cleanupTestCase before the
    // message handler is cleared.
    std::unique_ptr<vm::TForm8> options_;

    QComboBox *Combo(const char *name)
    {
        // Looks the combo box up by object name among the window's descendants; findChild yields
        // nullptr when no child has that name.
        return options_->findChild<QComboBox *>(QString::fromLatin1(name));
    }

    QStringList Items(const char *name)
    {
        // Collects every entry's text in list order, so that a whole list can be checked with one
        // QCOMPARE.
        QStringList items;
        for (int i = 0; i < Combo(name)->count(); ++i) {
            items << Combo(name)->itemText(i);
        }
        return items;
    }

    bool ShowOptions(int format, const std::string &source)
    {
        // The window is hidden before the settings change, so that the show() below opens it anew
        // on the reset settings and the given format and source.
        options_->hide();
        settings_.ResetSettings();
        settings_.FormatIndex = format;
        settings_.SourceFile = source;
        options_->SetClipAllowed(true);
        options_->show();
        // Returns false when the window is not exposed within QTest's timeout; every caller wraps
        // the call in QVERIFY.
        return QTest::qWaitForWindowExposed(options_.get());
    }

private slots:
    void initTestCase()
    {
        // The converter libraries must load before the window can read the source's tracks; the
        // whole test stops here if they don't.
        QVERIFY(vm::TFFmpegLoader::Instance().LoadSet(vm::kConverterLibraries));
        // Messages are swallowed so that no message box can block the test.
        vm::SetMessageHandler([](const QString &, const QString &) {});
        scratch_ = vm::test::FreshScratch(QStringLiteral("TrackListsWindowTest"));
        film_ = scratch_.toStdString() + "/film.mkv";
        const std::string srt = scratch_.toStdString() + "/film.srt";
        // A subtitle file with one cue, used below as both subtitle inputs.
        vm::test::RunCommand(
            "printf '1\\n00:00:01,000 --> 00:00:02,000\\n你好\\n' > '" + srt + "'");
        int code = -1;
        // Inputs 0 to 4 are a 2 s grey picture, two sine tones and the subtitle file twice, all
        // mapped; the first tone gets 2 channels and the second 6, the first subtitle stays SRT
        // and the second becomes ASS, and the language and title metadata become the list texts,
        // e.g. "1: eng English stereo (2 声道)".
        vm::test::RunCommand(
            "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=320x240:r=25:d=2 "
            "-f lavfi -i sine=d=2 -f lavfi -i sine=f=880:d=2 -i '"
                + srt + "' -i '" + srt
                + "' -map 0 -map 1 -map 2 -map 3 -map 4 -c:v mpeg4 -c:a aac -ac:a:0 2 -ac:a:1 6 "
                  "-c:s:0 srt -c:s:1 ass -metadata:s:a:0 language=eng "
                  "-metadata:s:a:0 'title=English stereo' -metadata:s:a:1 language=jpn "
                  "-metadata:s:s:0 language=chi -metadata:s:s:0 title=中文 "
                  "-metadata:s:s:1 language=eng '"
                + film_ + "'",
            &code);
        // A non-zero exit code from ffmpeg means no film, and every later check would be
        // meaningless.
        QCOMPARE(code, 0);
        single_ = vm::test::MediaPath("sample.avi");
        options_ = std::make_unique<vm::TForm8>(settings_);
        options_->SetOutputFolder(scratch_);
    }

    void cleanupTestCase()
    {
        options_.reset();
        vm::SetMessageHandler({});
    }

    void listsShowTheSourcesTracks()
    {
        // An MKV format holds several sound tracks, so the list ends with "全部音轨": automatic, then
        // one numbered entry per track, then all tracks, 4 entries for 2 tracks.
        QVERIFY(ShowOptions(107, film_)); // 手机MKV视频格式
        QCOMPARE(Items("cboAudioTracks"),
            (QStringList {QStringLiteral("自动（界面语言优先）"),
                QStringLiteral("1: eng English stereo (2 声道)"), QStringLiteral("2: jpn (6 声道)"),
                QStringLiteral("全部音轨")}));
        // Automatic and none, then each track with its codec name, then one burn-in entry per
        // track: 2 + 2 + 2 = 6 entries.
        QCOMPARE(Items("cboSubtitles"),
            (QStringList {QStringLiteral("自动"), QStringLiteral("无"),
                QStringLiteral("1: chi 中文 (subrip)"), QStringLiteral("2: eng (ass)"),
                QStringLiteral("烧录到画面：1: chi 中文"), QStringLiteral("烧录到画面：2: eng")}));
        QCOMPARE(Combo("cboAudioTracks")->currentIndex(), 0);
        QCOMPARE(Combo("cboSubtitles")->currentIndex(), 0);
        // The popup is a window of its own, so the whole screen is captured rather than the
        // options window.
        Combo("cboAudioTracks")->showPopup();
        vm::test::SaveScreenScreenshot(QStringLiteral("options-sound-tracks"));
        Combo("cboAudioTracks")->hidePopup();

        // The choice goes into the settings, the task's output record and the saved queue.
        Combo("cboAudioTracks")->setCurrentIndex(3);
        // Index 4 is "烧录到画面：1: chi 中文", stored as "burn:#1"; index 3 of the sound list is "全部音轨",
        // stored as "all".
        Combo("cboSubtitles")->setCurrentIndex(4);
        vm::test::SaveScreenshot(options_.get(), QStringLiteral("options-burn-in"));
        options_->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        // QTRY polls until the window has closed or the default timeout passes.
        QTRY_VERIFY(!options_->isVisible());
        QCOMPARE(settings_.AudioTracks, std::string("all"));
        QCOMPARE(settings_.Subtitles, std::string("burn:#1"));
        vm::TQueuedTask task;
        task.Output = vm::MakeOutputRecord(settings_, scratch_.toStdString() + "/film.mkv", true);
        QCOMPARE(task.Output.AudioTracks, std::string("all"));
        QCOMPARE(task.Output.Subtitles, std::string("burn:#1"));
        const std::string queue = scratch_.toStdString() + "/queue.ini";
        // The task is saved and loaded back, and exactly one task must return with both values
        // unchanged.
        QVERIFY(vm::SaveQueue(queue, {task}));
        const std::vector<vm::TQueuedTask> loaded = vm::LoadQueue(queue);
        QCOMPARE(loaded.size(), std::size_t {1});
        QCOMPARE(loaded[0].Output.AudioTracks, std::string("all"));
        QCOMPARE(loaded[0].Output.Subtitles, std::string("burn:#1"));
    }

    // AVI holds one sound track: no "全部音轨"; a source with one track and no subtitles offers
    // the automatic entries only; an audio-only format takes no subtitles.
    void listsFollowTheContainerAndTheSource()
    {
        // The same two-track film under an AVI format: automatic plus two tracks make 3 entries,
        // with no all-tracks entry.
        QVERIFY(ShowOptions(300, film_));
        QVERIFY(!Items("cboAudioTracks").contains(QStringLiteral("全部音轨")));
        QCOMPARE(Items("cboAudioTracks").size(), 3);
        // reject() closes the window without writing the settings.
        options_->reject();

        QVERIFY(ShowOptions(107, single_));
        QCOMPARE(Items("cboAudioTracks"), (QStringList {QStringLiteral("自动（界面语言优先）")}));
        QCOMPARE(
            Items("cboSubtitles"), (QStringList {QStringLiteral("自动"), QStringLiteral("无")}));
        // Applying with only the automatic entries available stores empty strings for both
        // choices.
        options_->ApplyOptionsClick();
        QCOMPARE(settings_.AudioTracks, std::string());
        QCOMPARE(settings_.Subtitles, std::string());

        // Format 200 takes no subtitles, so the subtitle list is disabled.
        QVERIFY(ShowOptions(200, film_));
        QVERIFY(!Combo("cboSubtitles")->isEnabled());
        options_->reject();
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<TrackListsWindowTest>(argc, argv);
}

#include "TrackListsWindowTest.moc"
