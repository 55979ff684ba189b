/*
 * Asks logind over the system bus for an inhibitor lock and keeps the descriptor it returns, so
 * that sleep is held off while that descriptor stays open. AskForLock opens its own private
 * connection, sends one blocking Inhibit call and hands back the descriptor or a reason.
 * TSleepInhibitor stores that descriptor in fd_. Hold takes a new one only when none is held, and
 * Release or the destructor closes it. A failure is passed to say_ only the first time, although
 * later Hold calls try again.
 */
#include "catalogue/SleepInhibitor.h"

#include "catalogue/Language.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <memory>

namespace vm {

namespace {

constexpr int kReplyTimeoutMs = 5000;

struct TConnectionClose
{
    void operator()(DBusConnection *connection) const
    {
        // libdbus requires a private connection to be closed before its last reference is dropped.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct TMessageUnref
{
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using TConnectionPtr = std::unique_ptr<DBusConnection, TConnectionClose>;
using TMessagePtr = std::unique_ptr<DBusMessage, TMessageUnref>;

// A DBusError that frees itself.
struct TBusError
{
    DBusError Error;
    TBusError() { dbus_error_init(&Error); }
    ~TBusError() { dbus_error_free(&Error); }
    TBusError(const TBusError &) = delete;
    TBusError &operator=(const TBusError &) = delete;
    // The call can fail without setting the error, for example when no reply arrives, so a fixed
    // text stands in.
    std::string Text() const { return dbus_error_is_set(&Error) ? Error.message : "no reply"; }
};

// The descriptor logind hands out for the lock, or −1 with the reason.
int AskForLock(std::string &reason)
{
    TBusError error;
    // A private connection: it is closed here, and never takes the process down with it.
    const TConnectionPtr bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.Error));
    if (!bus) {
        reason = "no system bus (" + error.Text() + ")";
        return -1;
    }
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    const TMessagePtr call(dbus_message_new_method_call("org.freedesktop.login1",
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit"));
    // append_args reads each string through the address of its pointer, so these must be named
    // variables.
    const char *what = "sleep:idle", *who = "Vidmarn",
               *why = CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "正在转换视频")),
               *mode = "block";
    if (!call
        || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
            DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
        reason = "out of memory";
        return -1;
    }
    // This blocks for at most kReplyTimeoutMs (5 seconds) waiting for logind's answer.
    const TMessagePtr reply(dbus_connection_send_with_reply_and_block(
        bus.get(), call.get(), kReplyTimeoutMs, &error.Error));
    int fd = -1;
    if (!reply
        || !dbus_message_get_args(
            reply.get(), &error.Error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
        reason = "logind did not give an inhibitor lock (" + error.Text() + ")";
        return -1;
    }
    // The caller owns this descriptor, and closing it ends the inhibition.
    return fd;
}

} // namespace

TSleepInhibitor::TSleepInhibitor(std::function<void(const std::string &)> say)
    : say_(std::move(say))
{
}

TSleepInhibitor::~TSleepInhibitor()
{
    Release();
}

bool TSleepInhibitor::Hold()
{
    if (fd_ >= 0) {
        return true;
    }
    std::string reason;
    fd_ = AskForLock(reason);
    // fd_ is -1 after a failure, so the next Hold asks logind again, but the reason is reported
    // only once.
    if (fd_ < 0 && !said_) {
        said_ = true;
        if (say_) {
            say_("The computer may sleep during the conversion: " + reason);
        }
    }
    return fd_ >= 0;
}

void TSleepInhibitor::Release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace vm
