#!/usr/bin/env bash
# The preset editor in a real window under a virtual display with a window
# manager: xdotool drags the first region's right edge two semitone columns
# to the right (slowly, across several of the panel's 500 ms ticks), then
# clicks the undo button once; the tool prints every change of the first
# sample's key and velocity range.
#
#   sample_editor_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
log="$SCRATCH/editor.log"

"$SHOT" --sample-editor-window --demo --size 1024x668 >"$log" 2>&1 &
pid=$!
win=$(find_window '^ob-ui-shot preset editor$' "$pid")
if [ -z "$win" ]; then echo "FAIL: no window appeared"; cat "$log"; exit 1; fi
for _ in $(seq 1 100); do grep -q "^window shown" "$log" && break; sleep 0.1; done
sleep 0.5
# The first window found may be one the framework replaces while it starts:
# ask again once the panel is up.
win=$(find_window '^ob-ui-shot preset editor$' "$pid")
echo "window $win: $(xdotool search --name '^ob-ui-shot preset editor$' | tr '\n' ' ')"

# "region 0 at X Y W H", "semitone S" and "undo at X Y" in window coordinates.
read -r x y w h < <(sed -n 's/^region 0 at //p' "$log")
step=$(sed -n 's/^semitone //p' "$log" | cut -d. -f1)
read -r ux uy < <(sed -n 's/^undo at //p' "$log")
if [ -z "${x:-}" ] || [ -z "$step" ] || [ -z "${ux:-}" ]; then echo "FAIL: no geometry"; cat "$log"; exit 1; fi
original=$(grep '^sample 0 ' "$log" | head -n 1)

grab_x=$((x + w - 2)); grab_y=$((y + h / 2))
xdotool mousemove --window "$win" "$grab_x" "$grab_y"; sleep 0.2
xdotool mousedown 1; sleep 0.3
for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$win" $((grab_x + i * step / 4)) "$grab_y"; sleep 0.15
done
xdotool mousemove --window "$win" $((grab_x + 2 * step)) "$grab_y"; sleep 0.2
xdotool mouseup 1; sleep 0.8

dragged="sample 0 loNote 36 hiNote 42 loVel 1 hiVel 127"
for _ in $(seq 1 30); do [ "$(grep '^sample 0 ' "$log" | tail -n 1)" = "$dragged" ] && break; sleep 0.1; done
last=$(grep '^sample 0 ' "$log" | tail -n 1)
[ "$last" = "$dragged" ] || { fail "after the drag \"$last\", wanted \"$dragged\""; cat "$log"; }

# One click on undo takes the whole drag back.
xdotool mousemove --window "$win" "$ux" "$uy"; sleep 0.2
xdotool click 1; sleep 0.5
for _ in $(seq 1 30); do [ "$(grep '^sample 0 ' "$log" | tail -n 1)" = "$original" ] && break; sleep 0.1; done
last=$(grep '^sample 0 ' "$log" | tail -n 1)
[ "$last" = "$original" ] || { fail "after one undo \"$last\", wanted \"$original\""; cat "$log"; }

close_window "$win" "$pid" || fail "the tool did not quit with its window"
[ "$failures" -eq 0 ] && echo "preset editor window: all passed"
exit "$failures"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
