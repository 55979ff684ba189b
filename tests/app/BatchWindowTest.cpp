#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "TForm1.h"
#include "TForm7.h"
#include "TForm8.h"
#include "VidmarnApplication.h"
#include "catalogue/SettingsFile.h"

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
    int openedFolders_ = 0;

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
        hooks.AskOkCancel = [](const QString &, const QString &) { return true; };
        vm::SetSystemHooks(hooks);
        vm::SetMessageHandler([](const QString &, const QString &) {});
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
    }

    void aFailedTaskSaysSo()
    {
        QFile::remove(source_);
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QCOMPARE(Tasks()->topLevelItem(0)->text(6), QStringLiteral("失败"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(6), QStringLiteral("失败"));
    }
};

int main(int argc, char **argv)
{
    vm::TVidmarnApplication app(argc, argv);
    BatchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BatchWindowTest.moc"
