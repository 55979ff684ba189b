#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "TForm1.h"
#include "TForm7.h"
#include "TForm8.h"
#include "TestSupport.h"
#include "VidmarnApplication.h"
#include "catalogue/SettingsFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

QString Media(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_MEDIA")) + QLatin1Char('/')
        + QLatin1String(name);
}

} // namespace

class BatchWindowTest : public QObject
{
    Q_OBJECT

    vm::TVidmarnApplication *app_ = nullptr;
    QString output_;
    QString source_;
    QStringList warnings_;
    QStringList messages_;
    QStringList files_; // what the multiple-file dialog answers
    bool answerOk_ = true;
    int asked_ = 0;
    int openedFolders_ = 0;

    void Screenshot(const QString &name)
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
            + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        Form()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    int Progress(int row)
    {
        auto *bar
            = qobject_cast<QProgressBar *>(Tasks()->itemWidget(Tasks()->topLevelItem(row), 5));
        return bar ? bar->value() : -1;
    }

    // An empty list and slot table (what clearing the list leaves).
    void StartOver()
    {
        for (int i = Tasks()->topLevelItemCount() - 1; i >= 0; --i) {
            delete Tasks()->takeTopLevelItem(i);
        }
        Form()->TaskSlots().InitSlotTable();
    }

    // Adds files through the multiple-file flow with the defaults of a format.
    void AddManyWithDefaults(int format, const QStringList &files)
    {
        files_ = files;
        QTimer::singleShot(0, app_->Form7(), [this, format] {
            app_->Form1()->Settings().FormatIndex = format;
            QTimer::singleShot(0, app_->Form8(), [this] { app_->Form8()->ApplyOptionsClick(); });
            app_->Form7()->Next();
        });
        Form()->AddMultipleFiles();
    }

    vm::TForm1 *Form() { return app_->Form1(); }
    QTreeWidget *Tasks() { return Form()->findChild<QTreeWidget *>(QStringLiteral("lvTasks")); }

    // Adds one file through the chooser and the options window, confirming their defaults.
    void AddWithDefaults(int format)
    {
        QTimer::singleShot(0, app_->Form7(), [this, format] {
            app_->Form1()->Settings().FormatIndex = format;
            QTimer::singleShot(0, app_->Form8(), [this] { app_->Form8()->ApplyOptionsClick(); });
            app_->Form7()->Next();
        });
        Form()->AddSingleFile();
    }

private slots:
    void initTestCase()
    {
        app_ = static_cast<vm::TVidmarnApplication *>(QCoreApplication::instance());
        const QString scratch = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
            + QStringLiteral("/BatchWindowTest");
        QDir(scratch).removeRecursively();
        output_ = scratch + QStringLiteral("/out");
        QDir().mkpath(output_);
        source_ = scratch + QStringLiteral("/clip.avi");
        QFile::copy(Media("clip.avi"), source_);
        const std::string ini = vm::SettingsFilePath(vm::ProgramFolder().toStdString());
        vm::IniWrite(ini, "OutPath", "OutPath", output_.toStdString());
        vm::TSystemHooks hooks;
        hooks.OpenFile = [this](const QStringList &) { return source_; };
        hooks.Warn = [this](const QString &, const QString &text) { warnings_ << text; };
        hooks.OpenFolder = [this](const QString &) { ++openedFolders_; };
        hooks.AskOkCancel = [this](const QString &, const QString &) {
            ++asked_;
            return answerOk_;
        };
        hooks.OpenFiles = [this](const QStringList &) { return files_; };
        vm::SetSystemHooks(hooks);
        vm::SetMessageHandler([this](const QString &, const QString &text) { messages_ << text; });
        app_->CreateWindows();
        app_->Form1()->show();
        QVERIFY(QTest::qWaitForWindowExposed(app_->Form1()));
    }

    void addsRowsWithTheirOwnOutputNames()
    {
        AddWithDefaults(200);
        AddWithDefaults(200);
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        QCOMPARE(Tasks()->topLevelItem(1)->text(0), QStringLiteral("2"));
        QCOMPARE(Tasks()->topLevelItem(0)->text(3), QStringLiteral("MP3"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(6), QStringLiteral("准备"));
        QCOMPARE(Form()->State(), vm::wsReady);
        QCOMPARE(Form()->TaskSlots()[1].SlotMark, std::string("Full"));
        QCOMPARE(Form()->TaskSlots()[1].Output.FileName,
            (output_ + QStringLiteral("/clip(New_1).mp3")).toStdString());
        QVERIFY(Form()->Log.contains(QStringLiteral("装入成功.")));
    }

    void batchConvertsEveryRow()
    {
        Form()->btnStartClick();
        QCOMPARE(Form()->State(), vm::wsRunning);
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Tasks()->topLevelItem(1)->text(6), QStringLiteral("完成"), 10000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(6), QStringLiteral("完成"));
        QVERIFY(QFile::exists(output_ + QStringLiteral("/clip.mp3")));
        QVERIFY(QFile::exists(output_ + QStringLiteral("/clip(New_1).mp3")));
        QCOMPARE(openedFolders_, 1);
        QVERIFY(warnings_.isEmpty());
        // The batch logged its stream mapping: "#<thread>.<level>: text".
        const QStringList mapping = Form()->Log.filter(QStringLiteral(": Stream mapping:"));
        QVERIFY(!mapping.isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^#\\d+\\.6: Stream mapping:$"))
                    .match(mapping.first())
                    .hasMatch());
    }

    void threeFilesAtOnceConvertToTheirPreset()
    {
        QFile::copy(Media("sample.avi"), output_ + QStringLiteral("/../a.avi"));
        QFile::copy(Media("sample.avi"), output_ + QStringLiteral("/../b.avi"));
        QFile::copy(Media("sample.avi"), output_ + QStringLiteral("/../c.avi"));
        const QString dir = QFileInfo(output_).path();
        AddManyWithDefaults(300,
            {dir + QStringLiteral("/a.avi"), dir + QStringLiteral("/b.avi"),
                dir + QStringLiteral("/c.avi")});
        QCOMPARE(Tasks()->topLevelItemCount(), 5);
        QCOMPARE(Tasks()->topLevelItem(2)->text(1), dir + QStringLiteral("/c.avi"));
        QCOMPARE(Tasks()->topLevelItem(4)->text(1), dir + QStringLiteral("/a.avi"));
        QCOMPARE(Tasks()->topLevelItem(4)->text(0), QStringLiteral("5"));
        QCOMPARE(Tasks()->currentItem(), Tasks()->topLevelItem(4));
        Form()->btnStartClick();
        Screenshot(QStringLiteral("main-converting"));
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(Tasks()->topLevelItem(4)->text(6), QStringLiteral("完成"), 10000);
        QCOMPARE(Progress(2), 100);
        Screenshot(QStringLiteral("main-done"));
        const QString out = output_ + QStringLiteral("/b.avi");
        QVERIFY(QFile::exists(out));
        QCOMPARE(vm::test::Probe(out.toStdString(), "stream=codec_name,width,height", "v:0"),
            std::string("mpeg4\n640\n480"));
        QCOMPARE(
            vm::test::Probe(out.toStdString(), "stream=codec_name", "a:0"), std::string("mp3"));
    }

    void unreadableFilesAreRefusedWithTheirMessage()
    {
        const QString text = QFileInfo(output_).path() + QStringLiteral("/notes.avi");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        const int rows = Tasks()->topLevelItemCount();
        messages_.clear();
        source_ = text;
        AddWithDefaults(300);
        QCOMPARE(Tasks()->topLevelItemCount(), rows);
        QCOMPARE(messages_, QStringList {QStringLiteral("无法识别的音频或视频文件！") + text});
        QVERIFY(Form()->Log.filter(QStringLiteral("***文件打开失败 ")).size() == 1);
    }

    void pauseResumeAndStop()
    {
        // A fresh list with one long file.
        StartOver();
        source_ = Media("slow.avi");
        AddWithDefaults(300);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(0)->text(6), QStringLiteral("转换中..."), 30000);
        Form()->btnPauseClick();
        QCOMPARE(Tasks()->topLevelItem(0)->text(6), QStringLiteral("暂停"));
        QCOMPARE(Form()->State(), vm::wsPaused);
        Form()->btnStartClick(); // resumes
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(0)->text(6), QStringLiteral("转换中..."), 30000);
        answerOk_ = false;
        Form()->btnStopClick();
        QCOMPARE(asked_, 1);
        QCOMPARE(Form()->State(), vm::wsRunning); // Cancel changes nothing
        answerOk_ = true;
        const int opened = openedFolders_;
        Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 30000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(6), QStringLiteral("停止"));
        QCOMPARE(openedFolders_, opened + 1); // the after-all action runs after a stop too
        QVERIFY(!vm::test::Probe(
            (output_ + QStringLiteral("/slow.avi")).toStdString(), "stream=codec_name", "v:0")
                     .empty());
    }

    void aFailedTaskSaysSo()
    {
        StartOver();
        source_ = QFileInfo(output_).path() + QStringLiteral("/clip.avi");
        AddWithDefaults(200);
        AddWithDefaults(200);
        QFile::remove(source_);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(6), QStringLiteral("失败"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(6), QStringLiteral("失败"));
    }
    void closingDuringAConversionStopsIt()
    {
        StartOver();
        source_ = Media("slow.avi");
        AddWithDefaults(300);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(
            Tasks()->topLevelItem(0)->text(6), QStringLiteral("转换中..."), 30000);
        Form()->close();
        QVERIFY(!Form()->Converter().Tasks.Get(0).Running);
        const QStringList outputs = QDir(output_).entryList({QStringLiteral("slow*")});
        QVERIFY2(outputs.contains(QStringLiteral("slow(New_1).avi")),
            qPrintable(outputs.join(QLatin1Char(' ')) + Form()->Log.join(QLatin1Char('|'))));
        QVERIFY(!vm::test::Probe((output_ + QStringLiteral("/slow(New_1).avi")).toStdString(),
            "stream=codec_name", "v:0")
                     .empty());
    }
};

int main(int argc, char **argv)
{
    vm::TVidmarnApplication app(argc, argv);
    BatchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BatchWindowTest.moc"
