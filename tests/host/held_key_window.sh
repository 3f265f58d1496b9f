#!/usr/bin/env bash
# A computer key held on the main view's keyboard (ob-ui-shot --editor
# --window, which prints every note the keyboard state receives) ends its
# note however it is let go: after an octave step while it is held, and in
# another window after the editor lost the focus.
#
#   held_key_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --window || finish "held key window"
settle_window || finish "held key window"
focus_window "$win" || fail "the window could not be focused"
wait_for "editor has the focus"

# An octave step while a is held ends a's note; a let go after it starts
# and ends nothing more.
xdotool keydown a
wait_for "note on 72"
xdotool key x
wait_for "note off 72"
xdotool keyup a
xdotool key a
wait_for "note off 84"
[ "$(count_lines "note on 72")" -eq 1 ] || fail "a played 72 again after the octave step"

# Another window takes the focus while s is held and hears it let go.
xdotool keydown s
wait_for "note on 86"
xmessage -geometry 200x80+0+0 "held key window" & other=$!
owin=$(find_window '^xmessage$' "$other")
if [ -n "$owin" ] && focus_window "$owin"; then
    wait_for "editor lost the focus"
    xdotool keyup s
    wait_for "note off 86"
else
    fail "no other window took the focus"
    xdotool keyup s
fi
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null

stop_tool
finish "held key window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
