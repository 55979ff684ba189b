/*
 * Reports a batch to the desktop over the session bus: progress and count on the launcher entry,
 * and a notification at the batch end whose action opens the output folder. ShowProgress and
 * ClearProgress each build a property map for SendLauncherUpdate. NotifyBatchEnd records the
 * folder, sends Notify asynchronously and learns the bubble's id only from the reply.
 * ActionInvoked compares clicks with that id, and clicks that arrive before the reply wait in
 * clickedEarly_.
 */
#include "DesktopSignals.h"

#include "SystemServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>

namespace vm {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// The installed desktop entry the launcher entry belongs to.
const QString kApplicationUri = QStringLiteral("application://vidmarn.desktop");
const QString kOpenFolderAction = QStringLiteral("open-folder");

} // namespace

TDesktopSignals::TDesktopSignals(QObject *parent) : QObject(parent)
{
    // The subscription takes ActionInvoked for every notification on the bus, not only this
    // program's, so ActionInvoked filters by action and id.
    QDBusConnection::sessionBus().connect(kNotifications, kNotificationsPath, kNotifications,
        QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
}

void TDesktopSignals::SendLauncherUpdate(const QVariantMap &properties)
{
    QDBusMessage update
        = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/vidmarn"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << kApplicationUri << properties;
    QDBusConnection::sessionBus().send(update);
}

void TDesktopSignals::ShowProgress(double share, int filesLeft)
{
    // The share is clamped, so 1.2 shows as 1. The count is hidden when filesLeft is zero or less.
    SendLauncherUpdate({{QStringLiteral("progress"), std::clamp(share, 0.0, 1.0)},
        {QStringLiteral("progress-visible"), true},
        {QStringLiteral("count"), static_cast<qint64>(filesLeft)},
        {QStringLiteral("count-visible"), filesLeft > 0}});
}

void TDesktopSignals::ClearProgress()
{
    SendLauncherUpdate(
        {{QStringLiteral("progress-visible"), false}, {QStringLiteral("count-visible"), false}});
}

void TDesktopSignals::NotifyBatchEnd(int converted, int failed, const QString &folder)
{
    folder_ = folder;
    awaitingId_ = true;
    clickedEarly_.clear();
    QDBusMessage notify = QDBusMessage::createMethodCall(
        kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"));
    // notification_ goes as the replaces id: 0 before any reply asks for a new bubble, and later
    // batches replace the last bubble sent. The -1 leaves the expiry to the server.
    notify << QStringLiteral("Vidmarn") << notification_ << QStringLiteral("vidmarn")
           << tr("转换完成")
           << tr("%n 个文件转换成功", nullptr, converted) + tr("，%n 个失败", nullptr, failed)
           << QStringList {kOpenFolderAction, tr("打开文件夹")} << QVariantMap() << -1;
    // The reply (the notification's id) comes later; without a service there is none.
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            const QDBusPendingReply<uint> reply = *call;
            awaitingId_ = false;
            if (reply.isValid()) {
                notification_ = reply.value();
                if (clickedEarly_.contains(notification_)) {
                    OpenFolder(folder_);
                }
            }
            // Early clicks are dropped even when the reply failed, so they can never match a later
            // notification's id.
            clickedEarly_.clear();
            call->deleteLater();
        });
}

void TDesktopSignals::ActionInvoked(uint id, const QString &action)
{
    // folder_ stays empty until the first NotifyBatchEnd, so no click opens anything before then.
    if (action != kOpenFolderAction || folder_.isEmpty()) {
        return;
    }
    if (awaitingId_) {
        // Ids of any notification are kept here; only the one equal to the reply's id opens the
        // folder.
        clickedEarly_.append(id);
    } else if (id == notification_) {
        OpenFolder(folder_);
    }
}

} // namespace vm
