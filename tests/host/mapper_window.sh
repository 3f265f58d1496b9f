#!/usr/bin/env bash
# The key-by-velocity mapper in a real window under a virtual display with a
# window manager: xdotool drags a region's right edge two semitone columns to
# the right, and the tool prints what the mapper reported.
#
#   mapper_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
log="$SCRATCH/mapper.log"

"$SHOT" --mapper-window --size 900x300 >"$log" 2>&1 &
pid=$!
win=$(find_window '^ob-ui-shot mapper$' "$pid")
if [ -z "$win" ]; then echo "FAIL: no window appeared"; cat "$log"; exit 1; fi
for _ in $(seq 1 50); do grep -q "^window shown" "$log" && break; sleep 0.1; done
focus_window "$win" || true
sleep 0.5

# "region 0 at X Y W H" in window coordinates; "semitone S" in pixels.
read -r x y w h < <(sed -n 's/^region 0 at //p' "$log")
step=$(sed -n 's/^semitone //p' "$log" | cut -d. -f1)
if [ -z "${x:-}" ] || [ -z "$step" ]; then echo "FAIL: no region geometry"; cat "$log"; exit 1; fi

grab_x=$((x + w - 2)); grab_y=$((y + h / 2))
xdotool mousemove --window "$win" "$grab_x" "$grab_y"; sleep 0.2
xdotool mousedown 1; sleep 0.2
for i in 1 2 3 4; do
    xdotool mousemove --window "$win" $((grab_x + i * step / 2)) "$grab_y"; sleep 0.1
done
xdotool mousemove --window "$win" $((grab_x + 2 * step)) "$grab_y"; sleep 0.2
xdotool mouseup 1; sleep 0.3

expected="region 0 notes 36-42 velocities 1-127"
for _ in $(seq 1 30); do [ "$(grep '^region 0 notes' "$log" | tail -n 1)" = "$expected" ] && break; sleep 0.1; done
last=$(grep '^region 0 notes' "$log" | tail -n 1)
[ "$last" = "$expected" ] || { fail "last report \"$last\", wanted \"$expected\""; cat "$log"; }
grep '^region [12] notes' "$log" && fail "another region was reported"

wmctrl -i -c "$win" 2>/dev/null || kill "$pid"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { fail "the tool did not quit with its window"; kill -9 "$pid"; }
wait "$pid" 2>/dev/null

[ "$failures" -eq 0 ] && echo "mapper window: all passed"
exit "$failures"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
