// One running window program per user and settings folder. The first program owns a name on
// the session bus ("org.vidmarn.Vidmarn.s<hash of the settings folder>", object "/Instance",
// method Open(files)); the bus frees the name when its owner ends, however it ends. Without a
// session bus it listens on a local socket in $XDG_RUNTIME_DIR beside a lock file (QLockFile),
// which a later program takes over once the socket no longer answers. A later program hands
// its files (absolute paths; none: just raise the window) to the first and ends.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace vm {

class TSingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vidmarn.Vidmarn.Instance")
public:
    // settingsFile: the settings file whose folder the instance owns.
    explicit TSingleInstance(const QString &settingsFile, QObject *parent = nullptr);
    ~TSingleInstance() override;

    enum class TRole {
        First, // this program owns the instance and receives the others' files
        HandedOver, // a running program took the files
        NoAnswer, // another program owns the bus name but did not answer in time
        Alone // no bus and no socket could be used: this program runs on its own
    };
    // Becomes the first program, or hands `files` to it.
    TRole Claim(const QStringList &files);

    // The bus name and socket path of a settings file (tests).
    static QString BusName(const QString &settingsFile);
    static QString SocketPath(const QString &settingsFile);
    // The paths as the first program needs them: absolute against this program's folder.
    static QStringList Absolute(const QStringList &paths);

signals:
    // A later program was started with these files (empty: it only asks for the window).
    void Opened(const QStringList &files);

public slots:
    // The bus method a later program calls.
    Q_SCRIPTABLE void Open(const QStringList &files);

private:
    // NoAnswer when there is no usable session bus as well (then the socket decides).
    TRole ClaimBus(const QStringList &files, bool &busUsable);
    bool ClaimSocket(const QStringList &files, bool &handed);
    bool SendToSocket(const QStringList &files) const;
    void ReadClient();

    QString settingsFile_;
    std::unique_ptr<QLockFile> socketLock_;
    QLocalServer *server_ = nullptr;
};

} // namespace vm
