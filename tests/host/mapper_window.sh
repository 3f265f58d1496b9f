#!/usr/bin/env bash
# The key-by-velocity mapper in a real window under a virtual display with a
# window manager: xdotool drags a region's right edge two semitone columns to
# the right and another's bottom edge past the grid's bottom, and the tool
# prints what the mapper reported.
#
#   mapper_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
start_tool "$SCRATCH/mapper.log" '^ob-ui-shot mapper$' "$SHOT" --mapper-window --size 900x300 \
    || finish "mapper window"
settle_window
focus_window "$win" || true

# "region 0 at X Y W H" in window coordinates; "semitone S" in pixels.
geometry "region 0" || finish "mapper window"
step=$(sed -n 's/^semitone //p' "$log" | cut -d. -f1)
[ -n "$step" ] || { fail "no semitone width"; finish "mapper window"; }

grab_x=$((x + w - 2)); grab_y=$((y + h / 2))
drag_from "$grab_x" "$grab_y" $((grab_x + 2 * step)) "$grab_y" 4

wait_last "region 0 notes" " 36-42 velocities 1-127"
grep '^region [12] notes' "$log" && fail "another region was reported"

# The upper snare's bottom edge dragged past the grid's bottom reaches
# velocity 1.
geometry "region 2" || finish "mapper window"
grab_x=$((x + w / 2)); grab_y=$((y + h - 2))
drag_from "$grab_x" "$grab_y" "$grab_x" $((grab_y + h + 40)) 6
wait_last "region 2 notes" " 48-53 velocities 1-127"

stop_tool
finish "mapper window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
