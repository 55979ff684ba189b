#include "MainThreadBridge.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vm {

void InstallMainThreadBridge()
{
    SetMainThread();
    SetMainThreadWaker([] {
        // Thread-safe: posts an event to the application object's (main) thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { ProcessMainThreadCalls(); }, Qt::QueuedConnection);
    });
}

void RemoveMainThreadBridge()
{
    SetMainThreadWaker({});
    CloseMainThreadQueue();
}

} // namespace vm
