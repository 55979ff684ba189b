/*
 * Drives the format chooser (TForm7), the options window (TForm8) and the password window (TForm5)
 * directly, without a main window. The chooser and the options window share one settings object,
 * and initTestCase installs a message handler that collects every message text into messages_, so
 * the slots can check what a user would have been told. The slots run in declaration order, and
 * the first relies on the chooser's own starting choice, format 300. The password slots each point
 * the key store at a folder of their own under the scratch folder and set the root back at the
 * end.
 */
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MessageBoxes.h"
#include "TForm5.h"
#include "TForm7.h"
#include "TForm8.h"
#include "VidmarnApplication.h"
#include "WindowTestMain.h"
#include "catalogue/AddFlow.h"
#include "catalogue/SettingsFile.h"

#include <cmath>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Joins the folder named by VIDMARN_TEST_MEDIA with the file name; an unset variable yields
// "/name".
QString Media(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_MEDIA")) + QLatin1Char('/')
        + QLatin1String(name);
}

// Saves a picture of a window under the build tree's screenshot folder.
void Screenshot(QWidget *window, const QString &name)
{
    // mkpath creates the folder on each call if needed; grab() paints the widget itself, not the
    // screen area it covers.
    const QString folder
        = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH")) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Picks the encoder of that label as a user would.
void PickEncoder(QComboBox *codec, const char *label)
{
    // findText matches the whole label. A failing QVERIFY returns only from this helper, marking
    // the test failed.
    const int index = codec->findText(QString::fromUtf8(label));
    QVERIFY(index >= 0);
    codec->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's pick, so it is
    // emitted here to run what the window does when a user picks an encoder.
    emit codec->activated(index);
}

} // namespace

namespace {

// While alive, the calling thread works without the capabilities that let root read and search
// every folder, so that permissions hold for it as for any user; they come back at the end.
class TWithoutDacOverride
{
public:
    // Reads this thread's capabilities in the version 3 layout, which spreads the 64 capability
    // bits over two data structs.
    TWithoutDacOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0; // this thread
        // When the read fails, nothing is lowered and Dropped() stays false.
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        // Both capabilities lie in the first 32-bit word, and only its effective set is lowered;
        // the permitted set is kept, so the saved set can be restored later.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        lowered[0].effective &= ~mask;
        // Records success, so that the destructor restores only what this constructor lowered.
        dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~TWithoutDacOverride()
    {
        if (dropped_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    // Copying is deleted because each copy's destructor would restore the capabilities again.
    TWithoutDacOverride(const TWithoutDacOverride &) = delete;
    TWithoutDacOverride &operator=(const TWithoutDacOverride &) = delete;
    // False when the capabilities could not be read or set; callers that run as root treat that as
    // a failure.
    bool Dropped() const { return dropped_; }

private:
    // pid 0 in the header names the calling thread for both capget and capset.
    __user_cap_header_struct header_ {};
    __user_cap_data_struct saved_[2] {};
    bool dropped_ = false;
};

} // namespace

// Each slot shows one of the windows on the shared settings and checks what they hold after an
// apply, a refusal or a cancel.
class WindowsTest : public QObject
{
    Q_OBJECT

    vm::TConversionSettings settings_;
    // Built before the chooser, which is given it, and destroyed after the chooser in
    // cleanupTestCase.
    std::unique_ptr<vm::TForm8> options_;
    std::unique_ptr<vm::TForm7> chooser_;
    // Every message text the windows put out, in order, filled by the handler installed in
    // initTestCase.
    QStringList messages_;

    // Shows the options window for a format on sample.avi with the clip fields allowed.
    bool ShowOptions(int format)
    {
        // The window is not hidden first, so each caller closes it by applying or rejecting before
        // the next call.
        settings_.ResetSettings();
        settings_.FormatIndex = format;
        settings_.SourceFile = Media("sample.avi").toStdString();
        options_->SetClipAllowed(true);
        options_->show();
        return QTest::qWaitForWindowExposed(options_.get());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(vm::TFFmpegLoader::Instance().LoadSet(vm::kConverterLibraries));
        vm::SetMessageHandler(
            [this](const QString &, const QString &text) { messages_.append(text); });
        options_ = std::make_unique<vm::TForm8>(settings_);
        options_->SetOutputFolder(QStringLiteral("/out"));
        // The chooser gets the shared settings and the options window it goes on to.
        chooser_ = std::make_unique<vm::TForm7>(settings_, *options_);
    }

    void cleanupTestCase()
    {
        // The chooser goes first, since it was given the options window.
        chooser_.reset();
        options_.reset();
        vm::SetMessageHandler({});
    }

    void chooserStartsOnTheAviTabWithFormat300()
    {
        // No format has been picked yet: the chooser's first entry on its first tab sets format
        // 300.
        QCOMPARE(settings_.FormatIndex, 300);
        QCOMPARE(chooser_->windowTitle(), QStringLiteral("选择转换格式"));
        QCOMPARE(chooser_->Tabs()->currentIndex(), 0);
        // The first tab lists 19 formats.
        QCOMPARE(chooser_->List(0)->count(), 19);
        QCOMPARE(chooser_->List(0)->currentItem()->text(), QStringLiteral("电脑上使用的AVI视频"));
        QVERIFY(chooser_->List(3)->selectedItems().isEmpty());
    }

    void tabSwitchSelectsTheFirstEntry()
    {
        chooser_->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser_.get()));
        Screenshot(chooser_.get(), QStringLiteral("chooser"));
        // Switching tabs selects the new tab's first entry: tab 3 starts with format 200.
        chooser_->Tabs()->setCurrentIndex(3);
        QCOMPARE(settings_.FormatIndex, 200);
        chooser_->Tabs()->setCurrentIndex(2);
        // Row 8 of tab 2 is format 9.
        chooser_->List(2)->setCurrentRow(8);
        QCOMPARE(settings_.FormatIndex, 9);
        // A click on blank space clears the selection and says so; "下一步" refuses then.
        messages_.clear();
        QListWidget *list = chooser_->List(2);
        // A click 5 pixels from the viewport's bottom right corner lands below the last entry,
        // which clears the selection and puts out one message.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            QPoint(list->viewport()->width() - 5, list->viewport()->height() - 5));
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(
            messages_.first(), QStringLiteral("请选择一个要转换的类型,然后点击“下一步”按钮！"));
        // With nothing selected, "下一步" puts out a second message and leaves the chooser open.
        chooser_->Next();
        QCOMPARE(messages_.size(), 2);
        QVERIFY(chooser_->isVisible());
        // Returning to tab 0 selects format 300 again before the cancel, which the check after it
        // relies on.
        chooser_->Tabs()->setCurrentIndex(0);
        chooser_->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        QVERIFY(chooser_->ChooserResult() == vm::TChooserResult::Cancelled);
        QCOMPARE(settings_.FormatIndex, 300);
    }

    void optionsWindowFillsAndAppliesFormat300()
    {
        QVERIFY(ShowOptions(300));
        Screenshot(options_.get(), QStringLiteral("options-300"));
        auto *codec = options_->findChild<QComboBox *>(QStringLiteral("cboVideoCodec"));
        // Format 300 offers 7 video encoders and preselects Divx 5.
        QCOMPARE(codec->count(), 7);
        QCOMPARE(codec->currentText(), QStringLiteral("Divx 5 视频压缩器"));
        // The stop time starts at the source's length: "03" for the 3 s sample.
        QCOMPARE(options_->findChild<QLineEdit *>(QStringLiteral("edtStopSec"))->text(),
            QStringLiteral("03"));
        options_->findChild<QCheckBox *>(QStringLiteral("chkVFlip"))->setChecked(true);
        options_->findChild<QCheckBox *>(QStringLiteral("chkNegate"))->setChecked(true);
        // Letters are refused in the time fields.
        messages_.clear();
        options_->findChild<QCheckBox *>(QStringLiteral("chkClip"))->setChecked(true);
        auto *startSec = options_->findChild<QLineEdit *>(QStringLiteral("edtStartSec"));
        // A letter is refused with one message, and the field keeps "00".
        QTest::keyClick(startSec, Qt::Key_A);
        QCOMPARE(messages_, QStringList {QStringLiteral("对不起，这里只能输入数字！")});
        QCOMPARE(startSec->text(), QStringLiteral("00"));
        // 00:00:00 → 00:00:04 is beyond the 3 s source.
        options_->findChild<QLineEdit *>(QStringLiteral("edtStopSec"))
            ->setText(QStringLiteral("04"));
        // Stop 00:00:04 is past the 3 s source, so the apply is refused and the window stays open.
        options_->ApplyOptionsClick();
        QCOMPARE(
            messages_.last(), QStringLiteral("截取时间设置错误，不允许停止时间大于时间长度！"));
        QVERIFY(options_->isVisible());
        options_->findChild<QLineEdit *>(QStringLiteral("edtStopSec"))
            ->setText(QStringLiteral("02"));
        // Stop 02 is accepted: ClipLength is 2000 ms, the encoder maps to mpeg4 with tag DX50, the
        // two checkboxes give "vflip,negate" in that order, and the output goes to /out under the
        // source's name.
        options_->ApplyOptionsClick();
        QVERIFY(!options_->isVisible());
        QCOMPARE(settings_.VideoCodec, std::string("mpeg4"));
        QCOMPARE(settings_.VideoTag, std::string("DX50"));
        QCOMPARE(settings_.VideoFilters, std::string("vflip,negate"));
        QCOMPARE(settings_.ClipLength, 2000);
        QCOMPARE(settings_.OutputFile, std::string("/out/sample.avi"));
    }

    void optionsWindowForTheDvdPreset()
    {
        settings_.ResetSettings();
        settings_.FormatIndex = 19;
        settings_.SourceFile = Media("sample.avi").toStdString();
        // With clipping not allowed, the clip checkbox is disabled.
        options_->SetClipAllowed(false);
        options_->show();
        QVERIFY(QTest::qWaitForWindowExposed(options_.get()));
        Screenshot(options_.get(), QStringLiteral("options-19"));
        QCOMPARE(options_->findChild<QComboBox *>(QStringLiteral("cboVideoCodec"))->currentText(),
            QStringLiteral("PAL_DVD视频压缩器"));
        QVERIFY(!options_->findChild<QCheckBox *>(QStringLiteral("chkClip"))->isEnabled());
        // Format 19 sets the DVD target and PAL norm, and the output name gets "_PAL" and ".mpg".
        options_->ApplyOptionsClick();
        QCOMPARE(settings_.Target, std::string("dvd"));
        QCOMPARE(settings_.VideoNorm, std::string("PAL"));
        QCOMPARE(settings_.OutputFile, std::string("/out/sample_PAL.mpg"));
        // The disc's own sound, preselected.
        QCOMPARE(options_->findChild<QComboBox *>(QStringLiteral("cboAudioCodec"))->currentText(),
            QStringLiteral("AC3音频编码器"));
        QCOMPARE(settings_.AudioCodec, std::string("ac3"));
    }

    // The encoding aids: the loudness choice, off at each opening, goes into the settings and
    // from there into the task's output record; audio-only presets offer it too.
    void loudnessChoiceTravelsInTheSettings()
    {
        // Format 200 takes only sound and still offers the loudness list.
        QVERIFY(ShowOptions(200));
        auto *loudness = options_->findChild<QComboBox *>(QStringLiteral("cboLoudness"));
        QVERIFY(loudness && loudness->isEnabled());
        QCOMPARE(loudness->count(), 4);
        QCOMPARE(loudness->currentText(), QStringLiteral("不调整"));
        // Index 2 is -16 LUFS, which lands in the settings and the output record as -16.
        loudness->setCurrentIndex(2);
        QCOMPARE(loudness->currentText(), QStringLiteral("-16 LUFS（手机、流媒体）"));
        Screenshot(options_.get(), QStringLiteral("options-aids"));
        options_->ApplyOptionsClick();
        QVERIFY(!options_->isVisible());
        QCOMPARE(settings_.Loudness, -16);
        QCOMPARE(vm::MakeOutputRecord(settings_, "/out/a.mp3", false).Loudness, -16);
        // Reopened for another format, the list is back on "不调整" and an apply stores 0.
        QVERIFY(ShowOptions(300));
        QCOMPARE(loudness->currentText(), QStringLiteral("不调整"));
        options_->ApplyOptionsClick();
        QCOMPARE(settings_.Loudness, 0);
    }

    // The target size is checked against the source when it is known: too small a size keeps
    // the window open with the smallest size that works; a good one sets the video bit rate.
    void targetSizeSetsTheVideoBitRate()
    {
        QVERIFY(ShowOptions(300));
        auto *size = options_->findChild<QLineEdit *>(QStringLiteral("edtTargetSize"));
        QVERIFY(size && size->text().isEmpty());
        // The letter is dropped as it is typed, so "0.0x1" ends as "0.01".
        QTest::keyClicks(size, QStringLiteral("0.0x1"));
        QCOMPARE(size->text(), QStringLiteral("0.01")); // digits and one point only
        messages_.clear();
        // 0.01 MB is too small for the source: the window stays open with one message that begins
        // with the smallest size that works.
        options_->ApplyOptionsClick();
        QVERIFY(options_->isVisible());
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(
            messages_.first().startsWith(QStringLiteral("目标文件大小太小，这段视频至少需要 ")),
            qPrintable(messages_.first()));
        size->setText(QStringLiteral("1"));
        options_->ApplyOptionsClick();
        QVERIFY(!options_->isVisible());
        // Worked: 8e6 × 0.98 / 3 ≈ 2613333 bit/s for the whole file, less 128000 for sound, leaves
        // about 2485333 bit/s for video, within 20000.
        QCOMPARE(settings_.TargetSizeMb, 1.0);
        // 1 MB over the 3 s source, 2 % for AVI, 128 kbit/s of sound.
        QVERIFY(std::abs(settings_.VideoBitrate - (8e6 * 0.98 / 3 - 128000)) < 20000);
    }

    void passwordWindowOneAttemptNoMasterPassword()
    {
        const QString root
            = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH")) + QStringLiteral("/keystore");
        // A fresh key store has no key file, so the lock is off.
        QDir(root).removeRecursively();
        vm::SetKeyStoreRoot(root);
        QVERIFY(!vm::PasswordLockOn());

        QDir().mkpath(QFileInfo(vm::KeyFilePath()).path());
        // A key file whose section lacks the ps key turns the lock on, and the empty password
        // matches it.
        vm::IniWrite(vm::KeyFilePath().toStdString(), "Check_PsP", "other", "x");
        QVERIFY(vm::PasswordLockOn());
        QVERIFY(vm::TForm5::PasswordMatches(QString())); // no value: the empty password

        // The stored value is the scrambled password, as the window compares against it.
        vm::IniWrite(vm::KeyFilePath().toStdString(), "Check_PsP", "ps",
            vm::Scramble(QStringLiteral("secret")).toStdString());
        vm::TForm5 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The right password is accepted.
        form.PasswordField()->setText(QStringLiteral("secret"));
        form.OkClick();
        QCOMPARE(form.result(), int(QDialog::Accepted));

        messages_.clear();
        // Showing the window again clears the field.
        form.show();
        QVERIFY(form.PasswordField()->text().isEmpty());
        // A password differing only in case is rejected, with the error message.
        form.PasswordField()->setText(QStringLiteral("secreT"));
        form.OkClick();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(messages_, QStringList {QStringLiteral("输入的密码错误,请和本机管理人员联系！")});
        QVERIFY(!vm::TForm5::PasswordMatches(QStringLiteral("kelwor")));
        // The key store root is set back for the slots that follow.
        vm::SetKeyStoreRoot(QStringLiteral("/etc/vidmarn"));
    }

    // The lock is off only where the key file is certainly not there.
    void theLockIsOffOnlyWithoutAKeyFile()
    {
        const QString root = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
            + QStringLiteral("/keystore-access");
        QDir(root).removeRecursively();
        vm::SetKeyStoreRoot(root);
        const QString folder = QFileInfo(vm::KeyFilePath()).path();
        // above is the folder that holds the key folder.
        const QString above = QFileInfo(folder).path();
        enum TLayout { NoStore, EmptyFolder, FileAsFolder, KeyFile, ClosedFolder, ClosedAbove };
        const struct
        {
            const char *what;
            TLayout layout;
            bool on;
        } cases[] = {
            {"no key store", NoStore, false},
            {"a key folder without the key", EmptyFolder, false},
            {"a file where the key folder should be", FileAsFolder, true},
            {"the key file", KeyFile, true},
            {"a key folder that cannot be searched", ClosedFolder, true},
            {"a folder above it that cannot be searched", ClosedAbove, true},
        };
        for (const auto &c : cases) {
            QDir(root).removeRecursively();
            if (c.layout != NoStore) {
                // For FileAsFolder only the parent is made, and then a plain file takes the key
                // folder's path.
                QDir().mkpath(c.layout == FileAsFolder ? above : folder);
            }
            if (c.layout == FileAsFolder) {
                QFile file(folder);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            if (c.layout == KeyFile || c.layout == ClosedFolder || c.layout == ClosedAbove) {
                // The key holds the empty password, so a failure to read it cannot be mistaken for
                // a wrong password.
                vm::IniWrite(vm::KeyFilePath().toStdString(), "Check_PsP", "ps",
                    vm::StoredPasswordValue(QString()).toStdString());
            }
            const QString closed = c.layout == ClosedFolder ? folder
                : c.layout == ClosedAbove                   ? above
                                                            : QString();
            if (!closed.isEmpty()) {
                // With no permissions at all, the folder cannot be searched, so the key file under
                // it cannot be checked for.
                QVERIFY(QFile::setPermissions(closed, QFileDevice::Permissions()));
            }
            bool on = false;
            vm::TPasswordCheck check = vm::TPasswordCheck::Accepted;
            {
                // Inside this block the thread runs without the capabilities that let root pass
                // folder permissions; they come back at the block's end, before the permissions
                // are restored.
                const TWithoutDacOverride asAUser;
                // As root, the drop must succeed, or the closed cases would read straight through.
                QVERIFY2(::geteuid() != 0 || asAUser.Dropped(), c.what);
                on = vm::PasswordLockOn();
                check = vm::TForm5::CheckPassword(QString());
            }
            if (!closed.isEmpty()) {
                // Owner permissions come back so that the next removeRecursively can delete the
                // tree.
                QFile::setPermissions(closed,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                // Locked, and the empty password the key holds does not open what cannot be read.
                QCOMPARE(check, vm::TPasswordCheck::KeyUnreadable);
            }
            // Each case is named by c.what in the failure message.
            QVERIFY2(on == c.on, c.what);
        }
        QDir(root).removeRecursively();
        vm::SetKeyStoreRoot(QStringLiteral("/etc/vidmarn"));
    }

    // "预览视频" opens the source: it is on only when there is a source file to open.
    void thePreviewButtonNeedsASourceFile()
    {
        // The button's state is checked on a fresh opening for each source.
        auto *preview = options_->findChild<QPushButton *>(QStringLiteral("btnPreview"));
        QVERIFY(preview);
        const struct
        {
            QString source;
            bool on;
        } cases[] = {
            {Media("sample.avi"), true},
            {QString(), false},
            {Media("no-such-file.avi"), false},
            {Media("."), false}, // a folder
            {Media("tone.wav"), true},
        };
        for (const auto &c : cases) {
            QVERIFY(ShowOptions(300));
            // ShowOptions resets the source to sample.avi, so the window is closed, the source is
            // changed and it is opened again on that source.
            options_->reject();
            settings_.SourceFile = c.source.toStdString();
            options_->show();
            QVERIFY(QTest::qWaitForWindowExposed(options_.get()));
            QVERIFY2(preview->isEnabled() == c.on, qPrintable(c.source));
            if (c.source.isEmpty()) {
                Screenshot(options_.get(), QStringLiteral("options-no-source"));
            }
            options_->reject();
        }
    }

    void timeFieldsTakeEditingKeysAndRefuseOnlyOtherCharacters()
    {
        QVERIFY(ShowOptions(300));
        options_->findChild<QCheckBox *>(QStringLiteral("chkClip"))->setChecked(true);
        auto *field = options_->findChild<QLineEdit *>(QStringLiteral("edtStopSec"));
        field->setFocus();
        field->setText(QStringLiteral("03"));
        messages_.clear();
        // Moving, deleting and modifier keys pass without a word.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Delete);
        // End, then Left puts the cursor before "3", and Delete removes it: "03" becomes "0".
        QCOMPARE(field->text(), QStringLiteral("0"));
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_Right);
        QTest::keyClick(field, Qt::Key_2);
        // Home, then Right puts the cursor after "0", and typing 2 gives "02".
        QCOMPARE(field->text(), QStringLiteral("02"));
        // Modifier and arrow keys must pass without a message.
        for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Up, Qt::Key_Down}) {
            QTest::keyClick(field, key);
        }
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('|'))));
        // Typed and pasted characters that are not digits are refused.
        const char *const refused = "对不起，这里只能输入数字！";
        QTest::keyClick(field, Qt::Key_Minus);
        QCOMPARE(messages_, QStringList {QString::fromUtf8(refused)});
        // Pasting "1a" over the whole text is refused as a whole: a second message, and the text
        // stays "02".
        QGuiApplication::clipboard()->setText(QStringLiteral("1a"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(field->text(), QStringLiteral("02"));
        // A paste of digits only replaces the selection.
        QGuiApplication::clipboard()->setText(QStringLiteral("01"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("01"));
        // Esc closes the window as in any dialog, without the message.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(messages_.size(), 2);
        QVERIFY(!options_->isVisible());
    }

    void everyPasswordOpensTheLockExactlyWithItself()
    {
        const QString root = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
            + QStringLiteral("/keystore-table");
        QDir(root).removeRecursively();
        vm::SetKeyStoreRoot(root);
        QDir().mkpath(QFileInfo(vm::KeyFilePath()).path());
        const std::string key = vm::KeyFilePath().toStdString();
        // Capitals scramble to control characters: "F" to a line feed, "A" to a carriage return.
        const QStringList passwords = {QStringLiteral("secret"), QStringLiteral("SECRET"),
            QStringLiteral("20261212"), QStringLiteral("F"), QStringLiteral("Fred"),
            QStringLiteral("OPENA"), QStringLiteral("密码锁"), QStringLiteral(" a b ")};
        // Each password is stored in turn and tried against all eight plus the empty one, 72
        // checks, where only the password itself may match.
        for (const QString &password : passwords) {
            vm::IniWrite(key, "Check_PsP", "ps", vm::StoredPasswordValue(password).toStdString());
            for (const QString &attempt : passwords + QStringList {QString()}) {
                QVERIFY2(vm::TForm5::PasswordMatches(attempt) == (attempt == password),
                    qPrintable(password + QStringLiteral(" / ") + attempt));
            }
        }
        // A wrong password: the error box, and the window refuses.
        messages_.clear();
        // After the loop the stored password is " a b ", so "secret" is wrong here.
        vm::TForm5 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PasswordField()->setText(QStringLiteral("secret"));
        form.OkClick();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(messages_, QStringList {QStringLiteral("输入的密码错误,请和本机管理人员联系！")});
        // The wrong-password box uses the error icon.
        QCOMPARE(vm::LastMessageIcon(), vm::TMessageIcon::Error);

        // A key file that cannot be understood keeps the lock closed, for the empty password too.
        const QByteArray broken[]
            = {QByteArray("[Other]\nps=\n"), QByteArray("[Check_PsP]\nps=hex:zz\n"),
                QByteArray("\xEF\xBB\xBF [check_psp] \n PS = hex:zz\n")};
        // Three contents: the section missing, and a ps value the reader cannot take, plain and
        // with a byte-order mark, padding and other case. Each keeps the lock on and makes the
        // empty password KeyUnreadable.
        for (const QByteArray &content : broken) {
            QFile file(vm::KeyFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
            file.close();
            QVERIFY(vm::PasswordLockOn());
            QCOMPARE(vm::TForm5::CheckPassword(QString()), vm::TPasswordCheck::KeyUnreadable);
            messages_.clear();
            // The window is shown again with an empty field, and OK is refused with the
            // unreadable-file message.
            form.show();
            form.OkClick();
            QCOMPARE(form.result(), int(QDialog::Rejected));
            QVERIFY(messages_.value(0).startsWith(QStringLiteral("无法读取密码设置文件：")));
        }
        // The same key written by hand in another case, with blanks and a byte-order mark.
        QFile file(vm::KeyFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // CRLF line ends, a byte-order mark, blanks and another case are all read through: "Fred"
        // matches and the empty password does not.
        file.write("\xEF\xBB\xBF [check_psp] \r\n PS = "
            + vm::StoredPasswordValue(QStringLiteral("Fred")).toLatin1() + " \r\n");
        file.close();
        QVERIFY(vm::TForm5::PasswordMatches(QStringLiteral("Fred")));
        QVERIFY(!vm::TForm5::PasswordMatches(QString()));
        // Only a non-root user is kept out by file permissions.
        if (::geteuid() != 0) { // root reads every file
            // An unreadable key file makes even the right password KeyUnreadable.
            QVERIFY(file.setPermissions(QFileDevice::Permissions()));
            QCOMPARE(vm::TForm5::CheckPassword(QStringLiteral("Fred")),
                vm::TPasswordCheck::KeyUnreadable);
            // Owner read and write come back so that the file can be rewritten or removed later.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        vm::SetKeyStoreRoot(QStringLiteral("/etc/vidmarn"));
    }

    void encoderPickChangesTheBitRateList()
    {
        settings_.ResetSettings();
        settings_.FormatIndex = 1;
        settings_.SourceFile = Media("sample.avi").toStdString();
        options_->show();
        QVERIFY(QTest::qWaitForWindowExposed(options_.get()));
        auto *codec = options_->findChild<QComboBox *>(QStringLiteral("cboVideoCodec"));
        auto *bitrate = options_->findChild<QComboBox *>(QStringLiteral("cboVideoBitrate"));
        // Format 1 starts on the 528 kbps entry.
        QCOMPARE(bitrate->currentText(), QStringLiteral("528 kbps(中等质量)"));
        // Picking encoder index 5 as a user would refills the bit rate list with 15 entries and
        // preselects 3000 kbps.
        codec->setCurrentIndex(5);
        emit codec->activated(5);
        QCOMPARE(bitrate->count(), 15);
        QCOMPARE(bitrate->currentText(), QStringLiteral("3000 kbps(高质量)"));
        options_->reject();
    }

    void encoderPickKeepsTheOtherPicks()
    {
        // Format 300 changes no list; format 1 refills only its bit rates.
        for (const int format : {300, 1}) {
            settings_.ResetSettings();
            settings_.FormatIndex = format;
            settings_.SourceFile = Media("sample.avi").toStdString();
            options_->show();
            QVERIFY(QTest::qWaitForWindowExposed(options_.get()));
            auto *codec = options_->findChild<QComboBox *>(QStringLiteral("cboVideoCodec"));
            auto *bitrate = options_->findChild<QComboBox *>(QStringLiteral("cboVideoBitrate"));
            auto *size = options_->findChild<QComboBox *>(QStringLiteral("cboFrameSize"));
            // Bit rate index 6 and frame size index 2 stand in for the user's own picks before the
            // encoder changes.
            bitrate->setCurrentIndex(6);
            size->setCurrentIndex(2);
            const QString pickedRate = bitrate->currentText();
            const QString pickedSize = size->currentText();
            PickEncoder(codec, "MPEG4 视频压缩器");
            QCOMPARE(size->currentText(), pickedSize);
            // Under format 1 the new encoder refills the bit rate list, which returns to its
            // default, while the frame size is kept under both formats.
            QCOMPARE(bitrate->currentText(),
                format == 1 ? QStringLiteral("528 kbps(中等质量)") : pickedRate);
            options_->reject();
        }
    }

    void aRefusedConfirmLeavesNothingForTheNext()
    {
        auto stopSec
            = [this] { return options_->findChild<QLineEdit *>(QStringLiteral("edtStopSec")); };
        // A disc preset, and an encoder with a tag then one without.
        struct TCase
        {
            int Format;
            const char *SecondEncoder; // picked after the refusal, nullptr for none
            const char *OutputFile;
            const char *VideoTag;
        };
        // Format 19 with no second encoder; format 300 switches from its default tagged encoder to
        // MPEG4, which must leave no DX50 tag behind.
        const TCase cases[] = {
            {19, nullptr, "/out/sample_PAL.mpg", ""},
            {300, "MPEG4 视频压缩器", "/out/sample.avi", ""},
        };
        for (const TCase &c : cases) {
            QVERIFY(ShowOptions(c.Format));
            options_->findChild<QCheckBox *>(QStringLiteral("chkClip"))->setChecked(true);
            stopSec()->setText(QStringLiteral("04")); // beyond the 3 s source
            // The first apply is refused, since stop 04 is past the 3 s source.
            options_->ApplyOptionsClick();
            QVERIFY(options_->isVisible());
            stopSec()->setText(QStringLiteral("02"));
            if (c.SecondEncoder) {
                PickEncoder(options_->findChild<QComboBox *>(QStringLiteral("cboVideoCodec")),
                    c.SecondEncoder);
            }
            // The second apply must write only what the window now shows: the output name, an
            // empty tag and a 2000 ms clip, with nothing carried over from the refused attempt.
            options_->ApplyOptionsClick();
            QVERIFY(!options_->isVisible());
            QCOMPARE(settings_.OutputFile, std::string(c.OutputFile));
            QCOMPARE(settings_.VideoTag, std::string(c.VideoTag));
            QCOMPARE(settings_.ClipLength, 2000);
        }
    }
};

int main(int argc, char **argv)
{
    // RunWindowTest registers the exit-time thread check, builds the application and runs every
    // slot of the test object.
    return vm::test::RunWindowTest<WindowsTest>(argc, argv);
}

#include "WindowsTest.moc"
