#!/bin/sh
# own_display.sh COMMAND [ARGS...]: runs a window test on an X server of its own, so tests
# that run at the same time cannot cover its windows (the preview pane's checks read the
# screen), and on a session bus of its own, so what it says to the desktop (notifications,
# the launcher entry) reaches no real desktop and can be watched. The server picks a free
# display number and is stopped when the test ends.
set -u
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
server=$!
stop() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -f "$fdfile"
}
trap stop EXIT
trap 'exit 143' TERM INT
for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$fdfile" ]; then
    echo "own_display.sh: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$(head -n1 "$fdfile")"
export DISPLAY
dbus-run-session -- "$@"
