// What the main window tells the desktop about a batch, heard on a private session bus by a
// stand-in for the notification daemon: the launcher entry's progress and files left while
// the batch runs, cleared at its end; one bubble at the end, with the counts, only when the
// user is in another window; a later bubble replaces the last one; its action opens the output
// folder, and an action of another program's bubble does not.
#include "MainWindowDriver.h"
#include "TestSupport.h"
#include "WindowTestMain.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

using vm::test::MediaFile;

namespace {

// A session bus of the test's own (dbus-daemon with the test's configuration) and the
// notification daemon's stand-in on it; both end with the object.
class TPrivateSessionBus
{
public:
    explicit TPrivateSessionBus(const std::string &dir) : dir_(dir)
    {
        FILE *config = std::fopen((dir + "/bus.conf").c_str(), "w");
        std::fprintf(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=%s/session_bus</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
            "<allow own=\"*\"/><allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
            "<allow receive_sender=\"*\"/></policy></busconfig>\n",
            dir.c_str());
        std::fclose(config);
        busPid_ = vm::test::RunCommand(
            "dbus-daemon --config-file='" + dir + "/bus.conf' --fork --print-pid --nopidfile");
        Address = "unix:path=" + dir + "/session_bus";
        vm::test::RunCommand("DBUS_SESSION_BUS_ADDRESS='" + Address + "' " + NOTIFICATIONS_STAND_IN
            + " > '" + dir + "/desktop.log' 2>&1 & echo $! > '" + dir
            + "/stand_in.pid'; for i in $(seq 100); do grep -q ready '" + dir
            + "/desktop.log' && break; sleep 0.1; done");
    }
    ~TPrivateSessionBus()
    {
        vm::test::RunCommand("kill $(cat '" + dir_ + "/stand_in.pid') " + busPid_ + " 2>/dev/null");
    }
    // What the stand-in heard, one line each.
    QStringList Heard() const
    {
        QFile file(QString::fromStdString(dir_ + "/desktop.log"));
        return file.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            : QStringList();
    }

    std::string Address;

private:
    std::string dir_;
    std::string busPid_;
};

TPrivateSessionBus *gBus = nullptr;

} // namespace

class NotificationWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;
    QWidget elsewhere_; // the window the user is in meanwhile

    vm::TForm1 *Form() { return driver_.Form(); }
    QStringList Heard(const QString &kind) const
    {
        return gBus->Heard().filter(QRegularExpression(QStringLiteral("^") + kind + ' '));
    }
    void UserElsewhere(bool elsewhere)
    {
        QWidget *active = elsewhere ? &elsewhere_ : static_cast<QWidget *>(Form());
        active->show();
        active->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(active->isActiveWindow(), 10000);
    }
    // A batch of `files` (the defaults of format 200); a source named "gone" is removed after
    // its add, so its row fails. Returns once the launcher entry was cleared at its end.
    void ConvertBatch(const QStringList &files)
    {
        Form()->btnClearClick();
        for (const QString &file : files) {
            driver_.Source = scratch_ + QLatin1Char('/') + file;
            QFile::copy(MediaFile("sample.avi"), driver_.Source);
            driver_.AddWithDefaults(200);
        }
        QFile::remove(scratch_ + QStringLiteral("/gone.avi"));
        const qsizetype cleared = Heard(QStringLiteral("launcher")).filter(Cleared()).size();
        Form()->btnStartClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(
            Heard(QStringLiteral("launcher")).filter(Cleared()).size(), cleared + 1, 10000);
    }
    static QRegularExpression Cleared()
    {
        return QRegularExpression(QStringLiteral("progress-visible=0 count-visible=0$"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(
            gBus->Heard().contains(QStringLiteral("ready")), qPrintable(gBus->Heard().join('\n')));
        driver_.Start(scratch_ = vm::test::FreshScratch(QStringLiteral("NotificationWindowTest")));
        // The after-all action would open the folder too: it does nothing here.
        Form()->findChild<QComboBox *>(QStringLiteral("cboAfterAll"))->setCurrentIndex(0);
    }

    void aUserElsewhereHearsOfTheEndOnceWithTheCounts()
    {
        UserElsewhere(true);
        ConvertBatch(
            {QStringLiteral("one.avi"), QStringLiteral("two.avi"), QStringLiteral("gone.avi")});
        QTRY_COMPARE_WITH_TIMEOUT(Heard(QStringLiteral("notify")).size(), 1, 10000);
        QCOMPARE(Heard(QStringLiteral("notify")).first(),
            QStringLiteral("notify Vidmarn 0 转换完成|2 个文件转换成功，1 个失败|"
                           "open-folder,打开文件夹"));
        // Its action opens the output folder; the other program's bubble's does nothing.
        QTRY_COMPARE_WITH_TIMEOUT(driver_.OpenedFolders, QStringList {driver_.Output()}, 10000);

        // While the files converted the entry showed the batch's progress and the files left.
        const QStringList launcher = Heard(QStringLiteral("launcher"));
        QVERIFY2(
            launcher.filter(QStringLiteral("progress-visible=1 count=2 count-visible=1")).size()
                > 0,
            qPrintable(launcher.join('\n')));
        QVERIFY2(
            launcher.filter(QStringLiteral("progress-visible=1 count=1 count-visible=1")).size()
                > 0,
            qPrintable(launcher.join('\n')));
        // The share is the whole batch's: with n of the two (equal) files left, at most
        // 3 - n of them are converted.
        double last = 0;
        for (const QString &line : launcher.filter(QStringLiteral("progress-visible=1"))) {
            const double progress = line.section(QStringLiteral("progress="), 1).toDouble();
            const int left = line.section(QStringLiteral("count="), 1).toInt();
            QVERIFY2(progress >= last && progress <= (3 - left) / 2.0 + 0.001, qPrintable(line));
            last = progress;
        }
        QVERIFY(launcher.last().contains(Cleared()));
        for (const QString &line : launcher) {
            QVERIFY(line.startsWith(QStringLiteral("launcher application://vidmarn.desktop ")));
        }
    }

    // A user at the window sees the end there: no bubble.
    void aUserAtTheWindowGetsNoBubble()
    {
        UserElsewhere(false);
        ConvertBatch({QStringLiteral("three.avi")});
        QCOMPARE(Heard(QStringLiteral("notify")).size(), 1);
    }

    // The next end replaces the last bubble rather than stacking a second one.
    void aLaterBubbleReplacesTheLast()
    {
        UserElsewhere(true);
        ConvertBatch({QStringLiteral("four.avi")});
        QTRY_COMPARE_WITH_TIMEOUT(Heard(QStringLiteral("notify")).size(), 2, 10000);
        QVERIFY2(Heard(QStringLiteral("notify"))
                     .last()
                     .startsWith(
                         QStringLiteral("notify Vidmarn 7 转换完成|1 个文件转换成功，0 个失败|")),
            qPrintable(Heard(QStringLiteral("notify")).last()));
    }
};

int main(int argc, char **argv)
{
    // The bus comes before the application, which connects to it when the window is made.
    const QString dir = vm::test::FreshScratch(QStringLiteral("NotificationWindowBus"));
    TPrivateSessionBus bus(dir.toStdString());
    gBus = &bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address.c_str(), 1);
    vm::test::CheckThreadsEndedAtExit();
    int status = 0;
    {
        vm::TVidmarnApplication app(argc, argv);
        NotificationWindowTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}
#include "NotificationWindowTest.moc"
