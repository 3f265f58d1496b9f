#!/usr/bin/env bash
# A computer key held on the main view's keyboard (ob-ui-shot --editor
# --window, which prints every note the keyboard state receives) plays one
# note however long it is held, through the display's autorepeat, and ends
# its note however it is let go: after an octave step while it is held, and in
# another window after the editor lost the focus. Clicks on a key, on the
# keyboard's scroll button and on the wheels leave the focus on the view.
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

# ends_off NOTE: the last line of NOTE says it ended.
ends_off() { [ "$(grep -E "^note (on|off) $1$" "$log" | tail -n 1)" = "note off $1" ]; }

# a held well past the display's repeat delay (660 ms) plays one note and
# ends it once: the display repeats the key all along.
xdotool keydown a
wait_for "note on 72"
sleep 1.5
xdotool keyup a
wait_for "note off 72"
[ "$(count_lines "note on 72")" -eq 1 ] && [ "$(count_lines "note off 72")" -eq 1 ] \
    || fail "a held a stopped and started again: $(count_lines "note on 72") starts, $(count_lines "note off 72") ends"

# An octave step while a is held ends a's note; a let go after it starts
# and ends nothing more.
xdotool keydown a
wait_for "note on 72" 2
xdotool key x
xdotool keyup a
xdotool key a
wait_for "note off 84"
ends_off 72 || fail "72 sounds on after the octave step and the let-go"

# Clicks on the keyboard and the wheels (the editor's default size, 812 x
# 375: the wheels at x 20 and 45, the scroll-down button at 66, the keys
# from 75) play and scroll but leave the keys to the view: Return then
# scrolls nothing, and the computer keyboard still plays. click_key clicks
# the key at 300 355 and waits for its note to end.
click_key() {
    local ended
    ended=$(count_matches "^note off [0-9]+$")
    xdotool mousemove --window "$win" 300 355 sleep 0.3 click 1
    wait_match "^note off [0-9]+$" $((ended + 1))
}
click_key
for x in 66 20 45; do xdotool mousemove --window "$win" "$x" 315 sleep 0.3 click 1 sleep 0.3; done
click_key
[ "$(count_lines "editor lost the focus")" -eq 0 ] || fail "a click on the keyboard or a wheel took the focus from the view"
xdotool key Return
click_key
clicked=$(grep -E "^note on [0-9]+$" "$log" | tail -n 3)
[ "$(echo "$clicked" | head -n 1)" != "$(echo "$clicked" | sed -n 2p)" ] || fail "the scroll button did not scroll"
[ "$(echo "$clicked" | sed -n 2p)" = "$(echo "$clicked" | sed -n 3p)" ] || fail "Return scrolled the keyboard"

# Another window takes the focus while s is held and hears it let go.
xdotool keydown s
wait_for "note on 86"
xmessage -geometry 200x80+0+0 "held key window" & other=$!
owin=$(find_window '^xmessage$' "$other")
if [ -n "$owin" ] && focus_window "$owin"; then
    wait_for "editor lost the focus"
    xdotool keyup s
    waiting ends_off 86 || fail "86 sounds on after the let-go in another window"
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
