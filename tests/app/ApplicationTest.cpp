#include "MainThread.h"
#include "VidmarnApplication.h"

#include <QMainWindow>
#include <QTest>

#include <atomic>
#include <thread>

class ApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowOpensTitledVidmarn()
    {
        auto *app = static_cast<vm::TVidmarnApplication *>(QCoreApplication::instance());
        app->CreateWindows();
        QMainWindow *window = app->MainWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Vidmarn"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void workerCallsRunOnTheGuiThreadThroughTheEventLoop()
    {
        std::atomic<bool> ran {false};
        std::atomic<bool> onGuiThread {false};
        std::thread worker([&] {
            vm::RunInMainThread([&] {
                onGuiThread = QThread::currentThread() == qApp->thread();
                ran = true;
            });
        });
        // Only the event loop runs here: the bridge's waker must make it drain the queue.
        QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 10000);
        worker.join();
        QVERIFY(onGuiThread.load());
    }
};

int main(int argc, char **argv)
{
    vm::TVidmarnApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
