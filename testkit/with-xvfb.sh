#!/usr/bin/env bash
# Runs a test program on a display of its own: Xvfb on a free display (1280x1024, 24 bits) with a system
# tray (trayer) that is up before the program starts, the xcb platform, and no D-Bus session, so that Qt
# shows its own tray balloons. Xvfb and trayer are stopped whatever the outcome; the program's exit code is
# the script's.
set -uo pipefail
waitSeconds=60

work=$(mktemp -d)
chmod 700 "$work"
xvfb=
tray=
test=
cleanup() {
    for pid in $test $tray $xvfb; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Xvfb chooses the display and writes its number once it accepts clients. Without -noreset the server resets
# whenever its last client leaves and drops every client still in its connection setup: each xwininfo below
# that ends before trayer is up would do so, and trayer, connecting at that moment, "cannot open display".
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for ((i = 0; i < waitSeconds * 10; ++i)); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(tr -d '\n' <"$work/display")"

trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true --transparent false \
    >"$work/trayer.log" 2>&1 &
tray=$!
for ((i = 0; i < waitSeconds * 10; ++i)); do
    xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")' && break
    kill -0 "$tray" 2>/dev/null || break
    sleep 0.1
done
if ! xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")'; then
    echo "with-xvfb.sh: trayer did not start on $DISPLAY" >&2
    cat "$work/trayer.log" >&2
    kill -0 "$xvfb" 2>/dev/null || echo "with-xvfb.sh: Xvfb has ended" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

# An address that no bus answers, rather than none, which would have D-Bus start a session bus of its own.
export DBUS_SESSION_BUS_ADDRESS=disabled:
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
"$@" &
test=$!
wait "$test"
