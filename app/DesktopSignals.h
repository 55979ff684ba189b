// What the desktop shows of a batch besides the window: the launcher entry's progress and count
// of files left (com.canonical.Unity.LauncherEntry, shown by KDE Plasma and the common docks)
// and one notification at the batch end (org.freedesktop.Notifications), with an action that
// opens the output folder. Both on the session bus; nothing happens without one.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace vm {

class TDesktopSignals : public QObject
{
    Q_OBJECT

public:
    explicit TDesktopSignals(QObject *parent = nullptr);

    // The batch's progress (0 to 1) and the files not yet converted.
    void ShowProgress(double share, int filesLeft);
    void ClearProgress();
    // "转换完成" with the counts; its action "打开文件夹" opens `folder`.
    void NotifyBatchEnd(int converted, int failed, const QString &folder);

private slots:
    void ActionInvoked(uint id, const QString &action);

private:
    void SendLauncherUpdate(const QVariantMap &properties);

    uint notification_ = 0; // the id of the last notification sent
    QString folder_; // the folder its action opens
    // Between a Notify and its reply: the bus can hand over a click on the new bubble before
    // the reply that names it, so the ids clicked meanwhile wait for it.
    bool awaitingId_ = false;
    QList<uint> clickedEarly_;
};

} // namespace vm
