// A stand-in for the desktop's notification daemon on a private session bus, for the tests of
// what the window tells the desktop. It owns org.freedesktop.Notifications and prints a line
// for every bubble asked for and every launcher entry update seen on the bus:
//   notify APP REPLACES-ID SUMMARY|BODY|ACTION-KEY,ACTION-LABEL,...
//   launcher URI progress=P progress-visible=0|1 count=N count-visible=0|1
// Each bubble gets the next id from 7 on; after answering, the stand-in invokes the bubble's
// first action twice: first for an id it never gave (as a broadcast for another program's
// bubble), then for the bubble's own. Prints "ready" once it owns its name; ends on SIGTERM.
#include <dbus/dbus.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t ending = 0;
std::uint32_t nextId = 7;

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";

void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Collects the strings of an array argument, stopping at the first item that is not a string; an
// empty array gives an empty list.
std::vector<std::string> Strings(DBusMessageIter *array)
{
    std::vector<std::string> strings;
    DBusMessageIter item;
    dbus_message_iter_recurse(array, &item);
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
        const char *text = nullptr;
        dbus_message_iter_get_basic(&item, &text);
        strings.emplace_back(text);
        dbus_message_iter_next(&item);
    }
    return strings;
}

// Sends, flushes at once and releases the message; Notify and Capabilities use it for replies, and
// InvokeAction uses it for its signal.
void Reply(DBusConnection *bus, DBusMessage *reply)
{
    dbus_connection_send(bus, reply, nullptr);
    dbus_connection_flush(bus);
    dbus_message_unref(reply);
}

// ActionInvoked is a signal with no destination, so every listener on the bus gets it along with
// the bubble's id and action key.
void InvokeAction(DBusConnection *bus, std::uint32_t id, const char *action)
{
    DBusMessage *signal = dbus_message_new_signal(kPath, kService, "ActionInvoked");
    dbus_message_append_args(
        signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID);
    Reply(bus, signal);
}

void Notify(DBusConnection *bus, DBusMessage *message)
{
    DBusMessageIter args;
    dbus_message_iter_init(message, &args);
    // Notify's first five arguments in order (app, replaces id, icon, summary, body). A uint32 is
    // written as decimal text, a string is copied as it is, and any other type leaves the field
    // empty. The icon is read but never printed.
    std::string fields[5]; // app, replaces id, icon, summary, body
    for (std::string &field : fields) {
        if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32) {
            std::uint32_t number = 0;
            dbus_message_iter_get_basic(&args, &number);
            field = std::to_string(number);
        } else if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
            const char *text = nullptr;
            dbus_message_iter_get_basic(&args, &text);
            field = text;
        }
        dbus_message_iter_next(&args);
    }
    // Actions arrive as key and label pairs and are printed joined by commas, e.g.
    // "open-folder,打开文件夹".
    const std::vector<std::string> actions
        = dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY ? Strings(&args)
                                                                   : std::vector<std::string> {};
    std::string line
        = "notify " + fields[0] + " " + fields[1] + " " + fields[3] + "|" + fields[4] + "|";
    for (std::size_t i = 0; i < actions.size(); ++i) {
        line += (i ? "," : "") + actions[i];
    }
    // An example: the first bubble gets 7 and the second gets 8, whatever replaces id the caller
    // sent.
    const std::uint32_t id = nextId++;
    DBusMessage *reply = dbus_message_new_method_return(message);
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    // The reply goes out before the action signals, so the caller has its id before it sees an
    // action to match against it.
    Reply(bus, reply);
    Say(line);
    if (!actions.empty()) {
        // id + 100 is above nextId, so no bubble has been given it yet; a caller that checks ids
        // must ignore this one.
        InvokeAction(bus, id + 100, actions[0].c_str());
        InvokeAction(bus, id, actions[0].c_str());
    }
}

void Capabilities(DBusConnection *bus, DBusMessage *message)
{
    DBusMessage *reply = dbus_message_new_method_return(message);
    const char *capabilities[] = {"actions", "body"};
    const char **list = capabilities;
    // The count 2 must match the array's length.
    dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, 2, DBUS_TYPE_INVALID);
    Reply(bus, reply);
}

// One value of the launcher entry's properties, as text.
std::string VariantText(DBusMessageIter *variant)
{
    DBusMessageIter value;
    dbus_message_iter_recurse(variant, &value);
    switch (dbus_message_iter_get_arg_type(&value)) {
    case DBUS_TYPE_DOUBLE: {
        double number = 0;
        dbus_message_iter_get_basic(&value, &number);
        char text[32];
        // Three decimals, so 0.5 becomes "0.500" and a test can compare exact text.
        std::snprintf(text, sizeof text, "%.3f", number);
        return text;
    }
    case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t on = false;
        dbus_message_iter_get_basic(&value, &on);
        return on ? "1" : "0";
    }
    case DBUS_TYPE_INT64: {
        dbus_int64_t number = 0;
        dbus_message_iter_get_basic(&value, &number);
        return std::to_string(number);
    }
    default:
        return "?";
    }
}

void LauncherUpdate(DBusMessage *message)
{
    DBusMessageIter args, entries;
    dbus_message_iter_init(message, &args);
    const char *uri = "";
    // Update's arguments are the entry's URI string followed by a dictionary of property variants.
    dbus_message_iter_get_basic(&args, &uri);
    dbus_message_iter_next(&args);
    std::string line = std::string("launcher ") + uri;
    const char *order[] = {"progress", "progress-visible", "count", "count-visible"};
    std::string values[4];
    dbus_message_iter_recurse(&args, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char *key = "";
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        // Keys outside the four are skipped. If a key comes twice, its last value is kept.
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(key, order[i]) == 0) {
                values[i] = VariantText(&entry);
            }
        }
        dbus_message_iter_next(&entries);
    }
    // Values are printed in the fixed order of order[], not the order they arrived in, and a key
    // that was not sent is left out. E.g. a message with count 2 and progress 0.25 prints
    // "launcher URI progress=0.250 count=2".
    for (int i = 0; i < 4; ++i) {
        if (!values[i].empty()) {
            line += std::string(" ") + order[i] + "=" + values[i];
        }
    }
    Say(line);
}

DBusHandlerResult Answer(DBusConnection *bus, DBusMessage *message, void *)
{
    if (dbus_message_is_method_call(message, kService, "Notify")) {
        Notify(bus, message);
    } else if (dbus_message_is_method_call(message, kService, "GetCapabilities")) {
        Capabilities(bus, message);
    } else if (dbus_message_is_signal(message, "com.canonical.Unity.LauncherEntry", "Update")) {
        LauncherUpdate(message);
    } else {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace

int main()
{
    std::signal(SIGTERM, [](int) { ending = 1; });
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "no bus: %s\n", error.message);
        return 1;
    }
    // Signals without a destination reach only connections with a matching rule; without it, no
    // launcher lines would be printed.
    dbus_bus_add_match(bus, "type='signal',interface='com.canonical.Unity.LauncherEntry'", &error);
    // DO_NOT_QUEUE makes the request fail at once when another connection already owns the name,
    // instead of waiting for it.
    if (dbus_bus_request_name(bus, kService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
        != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "name taken\n");
        return 1;
    }
    dbus_connection_add_filter(bus, Answer, nullptr, nullptr);
    // Printed only after the filter is in place, so the test's wait for "ready" also means
    // requests will be answered.
    Say("ready");
    // The 50 ms timeout means the SIGTERM flag is checked at least that often. The loop also ends
    // when the connection to the bus is lost.
    while (!ending && dbus_connection_read_write_dispatch(bus, 50)) { }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
