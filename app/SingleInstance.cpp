#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

namespace vm {

namespace {

constexpr char kObjectPath[] = "/Instance";
constexpr char kInterface[] = "org.vidmarn.Vidmarn.Instance";
// A message on the socket: a 4-byte big-endian length, then the files in UTF-8, each ended by
// a zero byte. The first program answers one byte once it has taken them.
constexpr quint32 kMaxMessage = 4 * 1024 * 1024;
constexpr char kAck = '1';
constexpr int kAnswerMs = 25000;

// The settings folder as one text, the same for every spelling of it.
QString SettingsFolder(const QString &settingsFile)
{
    const QFileInfo file(settingsFile);
    const QString canonical = QFileInfo(file.absolutePath()).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(file.absolutePath()) : canonical;
}

QString FolderHash(const QString &settingsFile)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(SettingsFolder(settingsFile).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

QByteArray Encode(const QStringList &files)
{
    QByteArray body;
    for (const QString &file : files) {
        body += file.toUtf8();
        body += '\0';
    }
    QByteArray message(4, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

QStringList Decode(const QByteArray &body)
{
    QStringList files;
    for (const QByteArray &file : body.split('\0')) {
        if (!file.isEmpty()) {
            files << QString::fromUtf8(file);
        }
    }
    return files;
}

} // namespace

TSingleInstance::TSingleInstance(const QString &settingsFile, QObject *parent)
    : QObject(parent), settingsFile_(settingsFile)
{
}

TSingleInstance::~TSingleInstance()
{
    if (server_) {
        server_->close(); // removes the socket file
    }
}

QString TSingleInstance::BusName(const QString &settingsFile)
{
    return QStringLiteral("org.vidmarn.Vidmarn.s") + FolderHash(settingsFile);
}

QString TSingleInstance::SocketPath(const QString &settingsFile)
{
    // Never under TMPDIR: a program started with another one would not find this one.
    QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QFileInfo(settingsFile).absolutePath();
    }
    return folder + QStringLiteral("/vidmarn-") + FolderHash(settingsFile)
        + QStringLiteral(".sock");
}

QStringList TSingleInstance::Absolute(const QStringList &paths)
{
    QStringList absolute;
    for (const QString &path : paths) {
        absolute << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return absolute;
}

TSingleInstance::TRole TSingleInstance::Claim(const QStringList &files)
{
    // A bus that works decides alone: its name's owner may only be slow to answer, and a second
    // owner on the socket would be a second program on the same task list.
    bool busUsable = false;
    const TRole role = ClaimBus(files, busUsable);
    if (busUsable) {
        return role;
    }
    bool handed = false;
    if (ClaimSocket(files, handed)) {
        return handed ? TRole::HandedOver : TRole::First;
    }
    return TRole::Alone;
}

void TSingleInstance::Open(const QStringList &files)
{
    // The caller's answer goes out first; the window may then show modal dialogs.
    QMetaObject::invokeMethod(
        this, [this, files] { emit Opened(files); }, Qt::QueuedConnection);
}

TSingleInstance::TRole TSingleInstance::ClaimBus(const QStringList &files, bool &busUsable)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return TRole::NoAnswer;
    }
    const QString name = BusName(settingsFile_);
    // An owner that ends while it is called leaves the name free: the next attempt takes it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The object is there before the name: a caller that finds the name finds the method.
        if (!bus.objectRegisteredAt(QLatin1String(kObjectPath))
            && !bus.registerObject(
                QLatin1String(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
            return TRole::NoAnswer;
        }
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned
            = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                QDBusConnectionInterface::DontAllowReplacement);
        if (!owned.isValid()) {
            bus.unregisterObject(QLatin1String(kObjectPath));
            return TRole::NoAnswer;
        }
        busUsable = true;
        if (owned.value() == QDBusConnectionInterface::ServiceRegistered) {
            return TRole::First;
        }
        bus.unregisterObject(QLatin1String(kObjectPath));
        QDBusMessage call = QDBusMessage::createMethodCall(
            name, QLatin1String(kObjectPath), QLatin1String(kInterface), QStringLiteral("Open"));
        call << files;
        const QDBusMessage answer = bus.call(call, QDBus::Block, kAnswerMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            return TRole::HandedOver;
        }
        qWarning("Vidmarn: the running program did not take the files: %s",
            qPrintable(answer.errorMessage()));
    }
    return TRole::NoAnswer;
}

bool TSingleInstance::ClaimSocket(const QStringList &files, bool &handed)
{
    const QString path = SocketPath(settingsFile_);
    QDir().mkpath(QFileInfo(path).absolutePath());
    socketLock_ = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    socketLock_->setStaleLockTime(0); // only a lock nobody answers for is stale
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (socketLock_->tryLock(0)) {
            QLocalServer::removeServer(path); // a killed program's socket
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server_->listen(path)) {
                delete server_;
                server_ = nullptr;
                socketLock_->unlock();
                return false;
            }
            connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::ReadClient);
            return true;
        }
        // The owner may be starting: its socket gets a few seconds to answer.
        const QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            if (SendToSocket(files)) {
                handed = true;
                return true;
            }
            QThread::msleep(50);
        }
        // Nobody answers for the lock (a killed program, or its number taken by another).
        QFile::remove(path + QStringLiteral(".lock"));
    }
    return false;
}

bool TSingleInstance::SendToSocket(const QStringList &files) const
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath(settingsFile_));
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    socket.write(Encode(files));
    if (!socket.waitForBytesWritten(kAnswerMs)) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(kAnswerMs)) {
            return false;
        }
    }
    char ack = 0;
    return socket.read(&ack, 1) == 1 && ack == kAck;
}

void TSingleInstance::ReadClient()
{
    while (QLocalSocket *client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        auto *buffer = new QByteArray;
        connect(client, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(client, &QLocalSocket::readyRead, this, [this, client, buffer] {
            *buffer += client->readAll();
            if (buffer->size() < 4) {
                return;
            }
            const quint32 size = qFromBigEndian<quint32>(buffer->constData());
            if (size > kMaxMessage) {
                client->abort();
                return;
            }
            if (static_cast<quint32>(buffer->size()) - 4 < size) {
                return;
            }
            const QStringList files = Decode(buffer->mid(4, static_cast<qsizetype>(size)));
            buffer->clear();
            client->write(&kAck, 1);
            client->flush();
            Open(files);
        });
    }
}

} // namespace vm
