// Real window programs (the build's vidmarn) started side by side with one settings folder: the
// first owns the task list, later starts hand their files to it and end, a killed first one is
// taken over. Each case runs on a private session bus this test starts, and again without any
// bus (the local socket). The programs' dialogs are answered with the keyboard through the X
// server's test extension, as a user at the keyboard would.
#include "SingleInstance.h"
#include "catalogue/SavedQueue.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Waits until `done` holds, running the event loop; false at the deadline.
bool WaitFor(const std::function<bool()> &done, int ms = 60000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// The X server the programs show on: the focused window's caption, keys pressed through the
// test extension, a program's main window asked to close as a window manager asks.
class TXServer
{
public:
    TXServer() : display_(XOpenDisplay(nullptr)), xtest_(dlopen("libXtst.so.6", RTLD_NOW))
    {
        if (xtest_) {
            fakeKey_ = reinterpret_cast<FakeKey>(dlsym(xtest_, "XTestFakeKeyEvent"));
        }
        // A window may be gone by the time it is asked about (a dialog closing): the request
        // fails and the answer is empty, where Xlib would end the process.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~TXServer()
    {
        if (display_) {
            XCloseDisplay(display_);
        }
        if (xtest_) {
            dlclose(xtest_);
        }
    }
    bool Usable() const { return display_ && fakeKey_; }

    QString Caption(Window window) const
    {
        ::Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QString caption;
        if (XGetWindowProperty(display_, window, Intern("_NET_WM_NAME"), 0, 1024, False,
                Intern("UTF8_STRING"), &type, &format, &count, &after, &data)
                == Success
            && data) {
            caption = QString::fromUtf8(
                reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
        }
        if (data) {
            XFree(data);
        }
        return caption;
    }

    // The caption of the window that has the keyboard (or of its nearest named parent).
    QString FocusCaption() const
    {
        Window window = None;
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        while (window != None && window != PointerRoot) {
            const QString caption = Caption(window);
            if (!caption.isEmpty()) {
                return caption;
            }
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, window, &root, &parent, &children, &count)) {
                break;
            }
            if (children) {
                XFree(children);
            }
            window = parent == root ? None : parent;
        }
        return {};
    }

    void PressReturn()
    {
        const KeyCode code = XKeysymToKeycode(display_, XK_Return);
        fakeKey_(display_, code, True, 0);
        fakeKey_(display_, code, False, 0);
        XFlush(display_);
    }

    // Sends WM_DELETE_WINDOW to the top-level windows of `pid` captioned `caption`.
    int Close(qint64 pid, const QString &caption)
    {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        int closed = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count; ++i) {
            if (Pid(children[i]) != pid || Caption(children[i]) != caption) {
                continue;
            }
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = Intern("WM_PROTOCOLS");
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, children[i], False, NoEventMask, &event);
            ++closed;
        }
        if (children) {
            XFree(children);
        }
        XFlush(display_);
        return closed;
    }

private:
    using FakeKey = int (*)(Display *, unsigned int, Bool, unsigned long);

    ::Atom Intern(const char *name) const { return XInternAtom(display_, name, False); }

    qint64 Pid(Window window) const
    {
        ::Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(display_, window, Intern("_NET_WM_PID"), 0, 1, False, XA_CARDINAL,
                &type, &format, &count, &after, &data)
                == Success
            && data && count == 1 && format == 32) {
            pid = static_cast<qint64>(*reinterpret_cast<unsigned long *>(data));
        }
        if (data) {
            XFree(data);
        }
        return pid;
    }

    Display *display_;
    void *xtest_;
    FakeKey fakeKey_ = nullptr;
};

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(x_.Usable(), "no X server with the test extension");
        QVERIFY(QFileInfo::exists(QStringLiteral(VIDMARN_PROGRAM)));
    }

    void cleanup()
    {
        programs_.clear(); // kills what still runs
        if (busPid_ > 0) {
            ::kill(static_cast<pid_t>(busPid_), SIGTERM);
            busPid_ = -1;
        }
    }

    void laterStartsHandTheirFilesToTheFirst_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("killFirst");
        QTest::newRow("session bus") << true << false;
        QTest::newRow("session bus, first killed") << true << true;
        QTest::newRow("local socket") << false << false;
        QTest::newRow("local socket, first killed") << false << true;
    }

    void laterStartsHandTheirFilesToTheFirst()
    {
        QFETCH(bool, bus);
        QFETCH(bool, killFirst);
        // A folder name a bus address takes without escapes.
        Prepare(
            QString::fromLatin1(QTest::currentDataTag())
                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-")),
            bus);
        const QString clip1 = scratch_ + QStringLiteral("/clips/first clip.avi");
        const QString clip2 = scratch_ + QStringLiteral("/clips/片段 2.avi");
        QVERIFY(QFile::copy(Media("sample.avi"), clip1));
        QVERIFY(QFile::copy(Media("sample.avi"), clip2));

        // The first program adds the file of its own command line.
        QProcess *first = Start({clip1});
        QVERIFY(WaitUntilOwner(first));
        AnswerAddDialogs();
        QVERIFY2(WaitFor([&] { return QueueFiles() == QStringList {clip1}; }),
            qPrintable(QueueFiles().join(QLatin1Char('|'))));

        QProcess *owner = first;
        if (killFirst) {
            first->kill(); // SIGKILL: its name or socket is left to the next program
            QVERIFY(first->waitForFinished(30000));
            // A second program with a file (a relative name) takes over and adds it to the
            // task list it restored.
            owner = Start({QStringLiteral("片段 2.avi")}, scratch_ + QStringLiteral("/clips"));
            QVERIFY(WaitUntilOwner(owner));
        } else {
            // A start without files only raises the first window.
            QProcess *raiser = Start({});
            QVERIFY(raiser->waitForFinished(60000));
            QCOMPARE(raiser->exitStatus(), QProcess::NormalExit);
            QCOMPARE(raiser->exitCode(), 0);
            // The command line converts beside the window and leaves its task list alone.
            QFile queue(QString::fromStdString(vm::QueueFilePath(settings_.toStdString())));
            QVERIFY(queue.open(QIODevice::ReadOnly));
            const QByteArray before = queue.readAll();
            queue.close();
            auto *cli = new QProcess(this);
            cli->setProcessEnvironment(environment_);
            cli->start(scratch_ + QStringLiteral("/prefix/bin/vidmarn-cli"),
                {QStringLiteral("-f"), QStringLiteral("200"), clip1});
            QVERIFY(cli->waitForFinished(120000));
            QVERIFY2(cli->exitStatus() == QProcess::NormalExit && cli->exitCode() == 0,
                cli->readAllStandardError().constData());
            QVERIFY(!QDir(scratch_ + QStringLiteral("/out")).isEmpty(QDir::Files));
            QVERIFY(queue.open(QIODevice::ReadOnly));
            QCOMPARE(queue.readAll(), before);
            queue.close();
            QCOMPARE(first->state(), QProcess::Running);
            // A start with a file (a relative name) hands it to the first.
            QProcess *third
                = Start({QStringLiteral("片段 2.avi")}, scratch_ + QStringLiteral("/clips"));
            QVERIFY(third->waitForFinished(60000));
            QCOMPARE(third->exitStatus(), QProcess::NormalExit);
            QCOMPARE(third->exitCode(), 0);
        }
        AnswerAddDialogs();
        QVERIFY2(WaitFor([&] {
            return QueueFiles() == (QStringList {clip1, clip2});
        }),
            qPrintable(QueueFiles().join(QLatin1Char('|'))));
        if (killFirst) {
            // Once taken over, a later start goes to the new owner.
            QProcess *raiser = Start({});
            QVERIFY(raiser->waitForFinished(60000));
            QCOMPARE(raiser->exitCode(), 0);
        }
        // Exactly one program runs: the owner.
        for (const auto &program : programs_) {
            QCOMPARE(program.get() == owner, program->state() != QProcess::NotRunning);
        }

        QVERIFY(
            WaitFor([&] { return x_.Close(owner->processId(), QStringLiteral("Vidmarn")) > 0; }));
        QVERIFY(owner->waitForFinished(60000));
        QCOMPARE(owner->exitStatus(), QProcess::NormalExit);
        QCOMPARE(owner->exitCode(), 0);
        QCOMPARE(QueueFiles(), (QStringList {clip1, clip2}));
    }

private:
    static QString Media(const char *name)
    {
        return QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_MEDIA")) + QLatin1Char('/')
            + QLatin1String(name);
    }

    // A fresh scratch folder; the program installed into it (so its settings live in the
    // scratch's configuration folder); a private bus, or none.
    void Prepare(const QString &name, bool bus)
    {
        scratch_ = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH"))
            + QStringLiteral("/SingleInstanceTest/") + name;
        QDir(scratch_).removeRecursively();
        for (const char *folder :
            {"prefix/bin", "prefix/share", "home", "config/Vidmarn", "out", "clips"}) {
            QVERIFY(QDir().mkpath(scratch_ + QLatin1Char('/') + QLatin1String(folder)));
        }
        // A runtime folder of the test's own with a short name (a socket's name is short);
        // SocketPath reads it in this process too.
        runtime_
            = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vmrun-XXXXXX"));
        QVERIFY(runtime_->isValid());
        qputenv("XDG_RUNTIME_DIR", runtime_->path().toLocal8Bit());
        // The program's own files (skins, help) from the build's bin folder, as installed.
        program_ = scratch_ + QStringLiteral("/prefix/bin/vidmarn");
        QVERIFY(QFile::link(QFileInfo(QStringLiteral(VIDMARN_PROGRAM)).absolutePath(),
            scratch_ + QStringLiteral("/prefix/share/vidmarn")));
        for (const auto &[from, to] : {std::pair {VIDMARN_PROGRAM, program_},
                 std::pair {VIDMARN_CLI, scratch_ + QStringLiteral("/prefix/bin/vidmarn-cli")}}) {
            if (::link(from, to.toLocal8Bit().constData()) != 0) {
                QVERIFY(QFile::copy(QString::fromLocal8Bit(from), to));
            }
        }
        settings_ = scratch_ + QStringLiteral("/config/Vidmarn/system.ini");
        QFile ini(settings_);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[OutPath]\nOutPath=" + (scratch_ + QStringLiteral("/out\n")).toUtf8());
        ini.close();

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("HOME"), scratch_ + QStringLiteral("/home"));
        environment_.insert(
            QStringLiteral("XDG_CONFIG_HOME"), scratch_ + QStringLiteral("/config"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
        if (!bus) {
            environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                QStringLiteral("unix:path=") + scratch_ + QStringLiteral("/no-bus"));
            busAddress_.clear();
            return;
        }
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"),
                QStringLiteral("--address=unix:path=") + scratch_ + QStringLiteral("/bus")});
        QVERIFY(daemon.waitForFinished(30000));
        const QStringList lines
            = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 2, qPrintable(daemon.readAllStandardError()));
        busAddress_ = lines[0].trimmed();
        busPid_ = lines[1].trimmed().toLongLong();
        QVERIFY(busPid_ > 0);
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    }

    QProcess *Start(const QStringList &arguments, const QString &folder = {})
    {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment_);
        program->setProcessChannelMode(QProcess::ForwardedChannels);
        program->setWorkingDirectory(folder.isEmpty() ? scratch_ : folder);
        program->start(program_, arguments);
        program->waitForStarted(30000);
        programs_.push_back(std::move(program));
        return programs_.back().get();
    }

    // The program owns the instance: the bus name, or the socket (which answers).
    bool WaitUntilOwner(QProcess *program)
    {
        if (!busAddress_.isEmpty()) {
            QDBusConnection bus = QDBusConnection::connectToBus(
                busAddress_, QStringLiteral("test-") + QString::number(program->processId()));
            const QString name = vm::TSingleInstance::BusName(settings_);
            return WaitFor([&] {
                const QDBusReply<uint> pid = bus.interface()->servicePid(name);
                return pid.isValid() && static_cast<qint64>(pid.value()) == program->processId();
            });
        }
        // The lock file names its holder's process on its first line; the socket follows it.
        const QString socket = vm::TSingleInstance::SocketPath(settings_);
        return WaitFor([&] {
            QFile lock(socket + QStringLiteral(".lock"));
            if (!lock.open(QIODevice::ReadOnly)) {
                return false;
            }
            return lock.readLine().trimmed().toLongLong() == program->processId()
                && QFileInfo(socket).lastModified() >= QFileInfo(lock).lastModified();
        });
    }

    // The chooser and the options window of an add, each confirmed with Return once it has the
    // keyboard.
    void AnswerAddDialogs()
    {
        for (const QString &caption :
            {QStringLiteral("选择转换格式"), QStringLiteral("选项设置")}) {
            QVERIFY2(WaitFor([&] { return x_.FocusCaption() == caption; }),
                qPrintable(
                    caption + QStringLiteral(" never had the keyboard; ") + x_.FocusCaption()));
            x_.PressReturn();
            QVERIFY(WaitFor([&] { return x_.FocusCaption() != caption; }));
        }
    }

    QStringList QueueFiles() const
    {
        QStringList files;
        for (const vm::TQueuedTask &task :
            vm::LoadQueue(vm::QueueFilePath(settings_.toStdString()))) {
            files << QString::fromStdString(task.Input.FileName);
        }
        return files;
    }

    TXServer x_;
    QString scratch_;
    QString program_;
    QString settings_;
    std::unique_ptr<QTemporaryDir> runtime_;
    QString busAddress_;
    qint64 busPid_ = -1;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> programs_;
};

QTEST_GUILESS_MAIN(SingleInstanceTest)

#include "SingleInstanceTest.moc"
