#!/usr/bin/env bash
# Starts the standalone program under a virtual display with a window manager,
# waits for its window, asks it to close as a user would, and checks that it
# quits cleanly.
set -u
app="$1"
scratch="$2"
rm -rf "$scratch"; mkdir -p "$scratch/config" "$scratch/tmp"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch/tmp"

inner=$(cat <<'INNER'
set -u
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$APP" >"$SCRATCH/app.log" 2>&1 &
pid=$!
win=""
for _ in $(seq 1 60); do
    win=$(xdotool search --name '^Ombrellophone$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
if [ -z "$win" ]; then
    echo "no window appeared"; cat "$SCRATCH/app.log"; kill "$pid" 2>/dev/null; kill "$wm"; exit 1
fi
echo "window $win is shown"
sleep 2
[ -n "${SHOT:-}" ] && import -window root "$SHOT" 2>/dev/null
wmctrl -i -c "$win"
for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not quit when its window was closed"; kill -9 "$pid"; kill "$wm"; exit 1
fi
wait "$pid"; rc=$?
kill "$wm" 2>/dev/null
echo "exit status $rc"
exit $rc
INNER
)
APP="$app" SCRATCH="$scratch" SHOT="${OB_SCREENSHOT:-}" xvfb-run -a -s "-screen 0 1280x800x24" bash -c "$inner"
