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
start_tool "$SCRATCH/editor.log" '^ob-ui-shot preset editor$' \
    "$SHOT" --sample-editor-window --demo --size 1024x668 || finish "preset editor window"
settle_window

# "region 0 at X Y W H", "semitone S" and "undo at X Y" in window coordinates.
geometry "region 0" || finish "preset editor window"
locate "undo" || finish "preset editor window"
undo="$pos"
step=$(sed -n 's/^semitone //p' "$log" | cut -d. -f1)
[ -n "$step" ] || { fail "no semitone width"; finish "preset editor window"; }
original=$(grep "^sample 0 " "$log" | head -n 1)

grab_x=$((x + w - 2)); grab_y=$((y + h / 2))
drag_from "$grab_x" "$grab_y" $((grab_x + 2 * step)) "$grab_y" 8 0.15
wait_last "sample 0 " "loNote 36 hiNote 42 loVel 1 hiVel 127"

# One click on undo takes the whole drag back.
# shellcheck disable=SC2086
click_at $undo
wait_last "sample 0 " "${original#sample 0 }"

stop_tool
finish "preset editor window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
