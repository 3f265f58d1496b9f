#!/usr/bin/env bash
# Starts the standalone program under a virtual display with a window manager,
# waits for its window, asks it to close as a user would, and checks that it
# quits cleanly.
set -u
app="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
"$APP" >"$SCRATCH/app.log" 2>&1 &
pid=$!
win=$(find_window '^Ombrellophone$' "$pid")
if [ -z "$win" ]; then
    echo "no window appeared"; cat "$SCRATCH/app.log"; kill "$pid" 2>/dev/null; exit 1
fi
echo "window $win is shown"
sleep 2
[ -n "${SHOT:-}" ] && import -window root "$SHOT" 2>/dev/null
# A close asked for while a loaded machine is still starting the program
# can go unanswered: it is asked again, three times in all.
for _ in 1 2 3; do
    kill -0 "$pid" 2>/dev/null || break
    wmctrl -i -c "$win"
    for _ in $(seq 1 40); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
    done
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not quit when its window was closed"; kill -9 "$pid"; exit 1
fi
wait "$pid"; rc=$?
echo "exit status $rc"
exit $rc
INNER
)
APP="$app" SHOT="${OB_SCREENSHOT:-}" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
