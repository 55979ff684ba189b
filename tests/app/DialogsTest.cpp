/*
 * Checks the program's secondary windows: the hidden dialogs owned by the main window, the about
 * window, the skin table and menu, the defaults written on a first start, and the update check.
 * All slots share one driver, started in initTestCase after the converter libraries are loaded and
 * with HOME set to a scratch home folder. The update check talks to TTinyServer, a local HTTP
 * server that answers every request with its current Status and Body, or with an endless trickle.
 * The skin tests write SetSkin into the shared settings file, so what a later test sees depends on
 * the order of earlier ones.
 */
#include "MainWindowDriver.h"
#include "ProgramFolders.h"
#include "Skins.h"
#include "TForm4.h"
#include "TForm5.h"
#include "TForm6.h"
#include "TForm7.h"
#include "TForm8.h"
#include "TForm9.h"
#include "catalogue/SettingsFile.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "WindowTestMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <set>

namespace {

// A one-file web server: every request gets the same status and body.
class TTinyServer : public QObject
{
public:
    // Listening without a port lets the system pick one, and Origin() reads it back. request_ is
    // one buffer for every socket, so requests are expected one at a time.
    TTinyServer()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    // Headers end at the first blank line. Only then is the request answered,
                    // whatever body may follow.
                    if (!request_.contains("\r\n\r\n")) {
                        return;
                    }
                    // The path is the second word of the request line. For "GET /a HTTP/1.1" that
                    // is "/a", and a short line gives an empty string.
                    Paths << QString::fromLatin1(request_.split(' ').value(1));
                    request_.clear();
                    if (Trickle) {
                        StartTrickle(socket);
                        return;
                    }
                    // Content-Length and Connection: close let the client end the read without
                    // waiting. The server then closes its side.
                    socket->write(QByteArray("HTTP/1.1 ") + Status + "\r\nContent-Length: "
                        + QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once the peer is gone.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Origin() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
    }

    QByteArray Status = "200 OK";
    QByteArray Body;
    QStringList Paths;
    bool Trickle = false; // a long body sent a byte at a time, never idle for long

private:
    // Announces 100000 bytes and then sends one every 50 ms, about 5000 seconds in all. The timer
    // is a child of the socket, so it ends with the socket.
    void StartTrickle(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(50);
    }

    QTcpServer server_;
    QByteArray request_;
};

// A missing or unreadable file reads as an empty string.
QString ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;

    vm::TVidmarnApplication *App() { return driver_.App(); }
    vm::TForm1 *Form() { return driver_.Form(); }
    // Writes SetSkin under [skin], the value a new TForm1 reads at construction.
    void StoreSkin(const char *value)
    {
        vm::IniWrite(driver_.SettingsFile().toStdString(), "skin", "SetSkin", value);
    }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("DialogsTest"));
        qputenv("HOME", (scratch_ + QStringLiteral("/home")).toLocal8Bit());
        // The libraries are loaded before the driver starts the main window.
        QVERIFY(vm::TFFmpegLoader::Instance().LoadSet(vm::kConverterLibraries));
        driver_.Start(scratch_);
    }

    void everyDialogWaitsHiddenUnderTheMainWindow()
    {
        const QList<QDialog *> dialogs = {App()->Form4(), App()->Form5(), App()->Form6(),
            App()->Form7(), App()->Form8(), App()->Form9()};
        // Every dialog already exists at start, hidden, with the main window as its parent.
        for (QDialog *dialog : dialogs) {
            QVERIFY(dialog);
            QVERIFY2(!dialog->isVisible(), qPrintable(dialog->objectName()));
            QCOMPARE(dialog->parentWidget(), Form());
        }
        QCOMPARE(App()->Form9()->windowTitle(), QStringLiteral("视频信息提示"));
        QCOMPARE(App()->Form9()->size(), QSize(650, 455));
    }

    void aboutShowsTheNameAndVersion()
    {
        QStringList texts;
        // Queued before the trigger, this runs inside the about window's modal loop. It gathers
        // the labels, takes the screenshot and presses OK.
        QTimer::singleShot(0, App()->Form4(), [this, &texts] {
            for (QLabel *label : App()->Form4()->findChildren<QLabel *>()) {
                texts << label->text();
            }
            vm::test::SaveScreenshot(App()->Form4(), QStringLiteral("about"));
            App()->Form4()->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        });
        QAction *about = nullptr;
        // The entry is found by its text; if two matched, the last one would win.
        for (QAction *action : Form()->findChild<QMenu *>(QStringLiteral("pmHelp"))->actions()) {
            if (action->text() == QStringLiteral("关于软件")) {
                about = action;
            }
        }
        QVERIFY(about);
        about->trigger(); // returns once "确定" closed the window
        QVERIFY(texts.contains(QStringLiteral("Vidmarn")));
        QVERIFY(texts.contains(QStringLiteral("版本 1.63")));
        QVERIFY(!App()->Form4()->isVisible());
    }

    void skinsAreDistinctLooksOfTheirValues()
    {
        std::set<QString> sheets;
        // Every table value must give a sheet. Eighteen values and eighteen distinct sheets mean
        // no two skins look alike.
        for (const vm::TSkinEntry &entry : vm::SkinTable()) {
            const auto sheet = vm::SkinSheet(QString::fromLatin1(entry.Value));
            QVERIFY2(sheet.has_value(), entry.Value);
            sheets.insert(*sheet);
        }
        QCOMPARE(sheets.size(), std::size_t {18});
        QCOMPARE(vm::SkinTable().size(), std::size_t {18});
        // Values are matched exactly: a different case ("Skin2"), a number past the table
        // ("skin19"), other words and the empty string give no sheet.
        for (const char *other : {"Skin2", "skin19", "other", "Error", ""}) {
            QVERIFY2(!vm::SkinSheet(QString::fromLatin1(other)).has_value(), other);
        }
    }

    void storedSkinOfTheMainWindow()
    {
        // skin17 has no menu entry but is read; "Skin2" is not a value.
        StoreSkin("skin17");
        // The constructor applies the stored skin, and a value without a sheet leaves the style
        // sheet empty.
        vm::TForm1 royale(driver_.SettingsFile());
        QCOMPARE(royale.styleSheet(), *vm::SkinSheet(QStringLiteral("skin17")));
        QVERIFY(royale.styleSheet().contains(QStringLiteral("#22335e")));
        StoreSkin("Skin2");
        vm::TForm1 plain(driver_.SettingsFile());
        QVERIFY(plain.styleSheet().isEmpty());
    }

    void skinMenuStoresAndEveryWindowFollows()
    {
        auto *menu = Form()->findChild<QMenu *>(QStringLiteral("pmSkins"));
        // The menu has 17 entries for 18 skins. Entry index 8 stores skin9, and index 15 gives
        // skin15.
        QCOMPARE(menu->actions().size(), 17);
        QCOMPARE(menu->actions().at(8)->text(), QStringLiteral("Vista风格皮肤"));
        menu->actions().at(8)->trigger();
        QCOMPARE(vm::IniRead(driver_.SettingsFile().toStdString(), "skin", "SetSkin"),
            std::string("skin9"));
        const QString vista = *vm::SkinSheet(QStringLiteral("skin9"));
        QCOMPARE(Form()->styleSheet(), vista);
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-skin9"));

        // The options window takes the look when it is next shown.
        vm::TForm8 *options = App()->Form8();
        // The options window is given a reset format 300 setting and a real source before it is
        // shown.
        Form()->Settings().ResetSettings();
        Form()->Settings().FormatIndex = 300;
        Form()->Settings().SourceFile = vm::test::MediaFile("sample.avi").toStdString();
        options->show();
        QVERIFY(QTest::qWaitForWindowExposed(options));
        QCOMPARE(options->styleSheet(), vista);
        options->hide();

        // A dark look, for the eye.
        menu->actions().at(15)->trigger();
        // The main window also exposes its current skin value as the "skin" property.
        QCOMPARE(Form()->property("skin").toString(), QStringLiteral("skin15"));
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-skin15"));
    }

    void firstStartWritesTheDefaults()
    {
        const QString folder = scratch_ + QStringLiteral("/fresh");
        QDir().mkpath(folder);
        const QString ini = folder + QStringLiteral("/system.ini");
        // A new settings file in an empty folder gets only the output folder and the snapshot
        // type. The output folder is created under HOME as Video_Directory.
        vm::TForm1 fresh(ini);
        const QString outPath = scratch_ + QStringLiteral("/home/Video_Directory");
        QVERIFY(QFileInfo(outPath).isDir());
        QCOMPARE(ReadAll(ini),
            QStringLiteral("[OutPath]\nOutPath=") + outPath
                + QStringLiteral("\n[SnapShot]\nPicture=BMP\n"));
        QCOMPARE(fresh.CheckedSnapshotType(), QStringLiteral("BMP"));
    }

    void updateCheck()
    {
        TTinyServer server;
        // The program's update requests go to the local server. An empty origin at the end clears
        // this again.
        vm::SetUpdateServer(server.Origin());
        vm::TForm6 *update = App()->Form6();
        auto *status = update->findChild<QLabel *>(QStringLiteral("lblStatus"));
        auto *text = update->findChild<QPlainTextEdit *>(QStringLiteral("memInfo"));
        auto *progress = update->findChild<QProgressBar *>(QStringLiteral("pbUpdate"));
        auto *download = update->findChild<QPushButton *>(QStringLiteral("btnDownload"));
        update->show();
        QVERIFY(QTest::qWaitForWindowExposed(update));

        server.Body = "[version]\r\nnew=1.63\r\ndate=2026-01-01\r\n";
        // Each check finishes before CheckClick returns, so the requested path and the labels can
        // be read at once.
        update->CheckClick();
        QCOMPARE(server.Paths.last(), QStringLiteral("/rovoda/vidmarn_pu.txt"));
        // Offering the running version counts as no new version. Progress still ends at 100, and
        // download stays off.
        QCOMPARE(status->text(), QStringLiteral("没有检测到新版本,现在使用的为最新版本!"));
        QCOMPARE(progress->value(), 100);
        QVERIFY(!download->isEnabled());

        server.Body = "[version]\r\nnew=1.70\r\ndate=2026-12-01\r\nlinks1=https://example.org/"
                      "vidmarn-1.70.tar.gz\r\nsize=9.8 MB\r\n";
        update->CheckClick();
        QCOMPARE(status->text(), QStringLiteral("发现新版本程序,您可以升级下载新版本。"));
        QVERIFY(text->toPlainText().contains(QStringLiteral("最新版本:1.70")));
        QVERIFY(text->toPlainText().contains(QStringLiteral("软件大小:9.8 MB")));
        QVERIFY(download->isEnabled());
        vm::test::SaveScreenshot(update, QStringLiteral("update"));
        // The link goes through the driver, which records it in OpenedLinks.
        download->click();
        QCOMPARE(
            driver_.OpenedLinks.last(), QStringLiteral("https://example.org/vidmarn-1.70.tar.gz"));

        // Only web addresses are opened.
        for (const char *link : {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)",
                 "ftp://example.org/x", "https:///nohost", ""}) {
            server.Body = QByteArray("[version]\r\nnew=1.70\r\nlinks1=") + link + "\r\n";
            update->CheckClick();
            QCOMPARE(update->DownloadLink(), QString::fromUtf8(link));
            const qsizetype opened = driver_.OpenedLinks.size();
            driver_.Messages.clear();
            download->click();
            QCOMPARE(driver_.OpenedLinks.size(), opened);
            QCOMPARE(driver_.Messages,
                QStringList {QStringLiteral("下载链接无效,只能打开http或https网址：")
                    + QString::fromUtf8(link)});
        }
        // Section and key names match in any case, and spaces around keys and values are trimmed.
        // An upper-case HTTP scheme is accepted as it stands.
        server.Body = "[VERSION]\r\n New = 1.70 \r\nLINKS1 = HTTP://example.org/v.tgz\r\n";
        update->CheckClick();
        download->click();
        QCOMPARE(driver_.OpenedLinks.last(), QStringLiteral("HTTP://example.org/v.tgz"));

        // A server that keeps sending, slowly, is cut off at the limit for the whole download.
        vm::SetDownloadTimeLimit(1000);
        server.Trickle = true;
        update->CheckClick();
        QCOMPARE(status->text(), QStringLiteral("连接失败!可能网络忙或没连接到网络..."));
        server.Trickle = false;
        vm::SetDownloadTimeLimit(30000);

        // A refused download keeps the previous description.
        const QString described = ReadAll(vm::UpdateFilePath());
        server.Status = "404 Not Found";
        server.Body = "[version]\r\nnew=9.99\r\n";
        update->CheckClick();
        QCOMPARE(status->text(), QStringLiteral("连接失败!可能网络忙或没连接到网络..."));
        QCOMPARE(text->toPlainText(), QStringLiteral("连接失败!可能网络忙或没连接到网络..."));
        // A failed download leaves the stored update file as it was.
        QCOMPARE(ReadAll(vm::UpdateFilePath()), described);

        // Showing the window again starts over.
        update->hide();
        update->show();
        QCOMPARE(status->text(), QStringLiteral("状态信息:"));
        QVERIFY(text->toPlainText().isEmpty());
        QCOMPARE(progress->value(), 0);
        QVERIFY(!download->isEnabled());
        update->hide();
        vm::SetUpdateServer(QString());
    }
};

int main(int argc, char **argv)
{
    // The test object runs through the shared window-test main.
    return vm::test::RunWindowTest<DialogsTest>(argc, argv);
}

#include "DialogsTest.moc"
