// A stand-in for logind on a private system bus, for the tests of the sleep inhibitor: it owns
// org.freedesktop.login1, answers Manager.Inhibit with one end of a pipe, and prints a line
// when a lock is taken ("inhibit WHAT WHO WHY MODE") and when its last copy is closed
// ("released"). Ends on SIGTERM.
#include <dbus/dbus.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t ending = 0;
std::vector<int> locks; // read ends of the pipes handed out

DBusHandlerResult Answer(DBusConnection *bus, DBusMessage *message, void *)
{
    if (!dbus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit")) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    const char *what = "", *who = "", *why = "", *mode = "";
    DBusError error;
    dbus_error_init(&error);
    dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
        DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    int ends[2];
    if (::pipe(ends) != 0) {
        return DBUS_HANDLER_RESULT_NEED_MEMORY;
    }
    DBusMessage *reply = dbus_message_new_method_return(message);
    dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
    dbus_connection_send(bus, reply, nullptr);
    dbus_connection_flush(bus);
    dbus_message_unref(reply);
    ::close(ends[1]); // the caller holds the only copy now
    locks.push_back(ends[0]);
    std::printf("inhibit %s %s %s %s\n", what, who, why, mode);
    std::fflush(stdout);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void ReportReleased()
{
    for (auto it = locks.begin(); it != locks.end();) {
        pollfd lock {*it, POLLIN, 0};
        if (::poll(&lock, 1, 0) > 0 && (lock.revents & (POLLHUP | POLLIN))) {
            ::close(*it);
            it = locks.erase(it);
            std::printf("released\n");
            std::fflush(stdout);
        } else {
            ++it;
        }
    }
}

} // namespace

int main()
{
    std::signal(SIGTERM, [](int) { ending = 1; });
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        std::fprintf(stderr, "no bus: %s\n", error.message);
        return 1;
    }
    if (dbus_bus_request_name(bus, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
        != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "name taken\n");
        return 1;
    }
    dbus_connection_add_filter(bus, Answer, nullptr, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    while (!ending && dbus_connection_read_write_dispatch(bus, 50)) {
        ReportReleased();
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
