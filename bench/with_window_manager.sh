#!/bin/sh
# Runs a command on the display in DISPLAY with a window manager (openbox), as a player's
# desktop has one: full screen, for one, is the window manager's to carry out. The window
# manager ends with the display.
# Usage: bench/with_window_manager.sh COMMAND [ARGUMENT ...]
set -eu
ready=$(mktemp -u /tmp/tovrik-wm-ready.XXXXXX)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
waited=0
while [ ! -e "$ready" ]; do
    if [ "$waited" -ge 100 ]; then
        echo "with_window_manager.sh: the window manager (openbox) did not start" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done
rm -f "$ready"
exec "$@"
